#pragma once
// A private X display for one test: Xvfb picks a free display number (-displayfd), accepts
// only clients holding the cookie of its own authority file, and is stopped with the object.
// start() points this process at it (DISPLAY, XAUTHORITY, SDL's x11 driver) so that a window
// host opened afterwards lands there; a child gets environment() instead.
//
// Where Xvfb is not installed, start() fails with a reason for the test to skip with:
//   testsupport::XvfbDisplay display;
//   if (auto why = display.start(); !why.empty()) GTEST_SKIP() << why;
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class XvfbDisplay {
public:
    struct Options {
        int width = 1280;
        int height = 1024;
        int depth = 24;
        // Seconds to wait for the server to announce its display.
        double startTimeout = 30;
        // Set DISPLAY, XAUTHORITY and SDL_VIDEODRIVER in this process while it runs.
        bool pointThisProcess = true;
    };

    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Empty when the display runs; otherwise why not ("Xvfb is not installed ...").
    std::string start() { return start(Options{}); }
    std::string start(const Options& options);
    void stop();

    bool isRunning() const { return pid_ > 0; }
    // ":N"
    const std::string& name() const { return name_; }
    const std::string& authorityFile() const { return authFile_; }
    // DISPLAY, XAUTHORITY and SDL's settings for a window host on this display, KEY=VALUE
    // for a child process.
    std::vector<std::string> environment() const;

    // Whether an Xvfb program is on the PATH.
    static bool isAvailable();

private:
    pid_t pid_ = -1;
    std::string name_, dir_, authFile_;
    std::vector<std::pair<std::string, std::string>> savedEnv_;
    bool pointed_ = false;
};

}  // namespace testsupport
