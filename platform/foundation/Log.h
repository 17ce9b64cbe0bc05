#pragma once
// The unified log: subsystem, category and level; to stderr, and to the journal where
// one runs. Messages are plain text (callers format them).
#include <functional>
#include <string>
#include <string_view>

namespace foundation {

enum class LogLevel { Debug = 0, Info = 1, Error = 2, Fault = 3 };

class Logger {
public:
    Logger(std::string subsystem, std::string category);

    void debug(std::string_view message) const { log(LogLevel::Debug, message); }
    void info(std::string_view message) const { log(LogLevel::Info, message); }
    void error(std::string_view message) const { log(LogLevel::Error, message); }
    void fault(std::string_view message) const { log(LogLevel::Fault, message); }
    void log(LogLevel level, std::string_view message) const;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

private:
    std::string subsystem_;
    std::string category_;
};

namespace log {
// Messages below this level are dropped (default Info; TUNORA_LOG_LEVEL=debug|info|error|fault).
void setMinimumLevel(LogLevel level);
LogLevel minimumLevel();
// A sink that sees every message that passes the level (tests, diagnostics). Empty to remove.
using Sink = std::function<void(LogLevel, std::string_view subsystem, std::string_view category,
                                std::string_view message)>;
void setSink(Sink sink);
// Rewrites every message before it goes anywhere (the program masks URLs with it). Empty
// to remove.
using Redactor = std::function<std::string(std::string_view message)>;
void setRedactor(Redactor redactor);
// Whether messages also go to stderr (default yes).
void setStderrEnabled(bool enabled);
}  // namespace log

}  // namespace foundation
