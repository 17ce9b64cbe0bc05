#pragma once
// The error messages logged while it lives (the log's sink is taken for that time).
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Log.h"

namespace testsupport {

struct LogCapture {
    std::vector<std::string> errors;
    LogCapture() {
        foundation::log::setSink([this](foundation::LogLevel level, std::string_view,
                                        std::string_view, std::string_view message) {
            if (level >= foundation::LogLevel::Error) errors.emplace_back(message);
        });
    }
    ~LogCapture() { foundation::log::setSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
};

}  // namespace testsupport
