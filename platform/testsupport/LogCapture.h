#pragma once
// The messages logged while it lives (the log's sink is taken for that time): the errors,
// and every message that passed the level.
#include <algorithm>
#include <mutex>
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
            std::lock_guard lock(mutex_);
            if (level >= foundation::LogLevel::Error) errors.emplace_back(message);
            all_.emplace_back(message);
        });
    }
    // How often exactly this message was logged.
    long count(std::string_view message) const {
        std::lock_guard lock(mutex_);
        return std::count(all_.begin(), all_.end(), message);
    }
    ~LogCapture() { foundation::log::setSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> all_;
};

}  // namespace testsupport
