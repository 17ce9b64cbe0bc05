#pragma once
// Starts desktop programs (xdg-open, xdg-email, clipboard tools) for the system stand-ins.
// Programs get an argument vector and never go through a shell, so a URL or a subject
// cannot change what runs. Tests install their own launcher that records the calls.
#include <memory>
#include <string>
#include <vector>

namespace ui {

class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // Starts argv[0] (looked up in PATH) with `input` written to its standard input; does
    // not wait for it to finish. True when the program started.
    virtual bool launch(const std::vector<std::string>& argv, const std::string& input = {});
    // Whether `program` is an executable in PATH.
    virtual bool isAvailable(const std::string& program) const;
};

}  // namespace ui
