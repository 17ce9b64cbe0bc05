/*
 * Filters messages by level, lets a redactor rewrite them, then hands them to an optional sink and
 * to either the journal or stderr. Level and stderr switch are atomics, so a dropped message costs
 * no lock; sink and redactor are functions, each behind its own mutex.
 */
#include "foundation/Log.h"

#include <shared_mutex>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef TUNORA_HAVE_JOURNAL
#include <syslog.h>
#include <systemd/sd-journal.h>
#endif

namespace foundation {

namespace {

// Matches the lowercase names exactly; an unset variable or other text gives Info.
LogLevel levelFromEnvironment() {
    const char* env = std::getenv("TUNORA_LOG_LEVEL");
    if (!env) return LogLevel::Info;
    if (!std::strcmp(env, "debug")) return LogLevel::Debug;
    if (!std::strcmp(env, "error")) return LogLevel::Error;
    if (!std::strcmp(env, "fault")) return LogLevel::Fault;
    return LogLevel::Info;
}

std::atomic<int> gMinimum{static_cast<int>(levelFromEnvironment())};
std::atomic<bool> gStderr{true};
std::mutex gSinkMutex;
log::Sink gSink;

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Error:
            return "error";
        case LogLevel::Fault:
            return "fault";
    }
    return "?";
}

#ifdef TUNORA_HAVE_JOURNAL
bool journalRuns() {
    static const bool runs = [] {
        // systemd sets this variable when it connects a service's output to the journal. It is
        // read once per process.
        const char* stream = std::getenv("JOURNAL_STREAM");
        return stream && *stream;
    }();
    return runs;
}

int syslogPriority(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return LOG_DEBUG;
        case LogLevel::Info:
            return LOG_INFO;
        case LogLevel::Error:
            return LOG_ERR;
        case LogLevel::Fault:
            return LOG_CRIT;
    }
    return LOG_INFO;
}
#endif

}  // namespace

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

namespace {
std::shared_mutex gRedactorMutex;
log::Redactor& redactor() {
    // Allocated and not deleted, so code that logs while static objects are destroyed still finds
    // it.
    static auto* r = new log::Redactor;
    return *r;
}
}  // namespace

void Logger::log(LogLevel level, std::string_view original) const {
    if (static_cast<int>(level) < gMinimum.load(std::memory_order_relaxed)) return;
    std::string rewritten;
    // message may come to point into rewritten, which therefore has to live until the last output
    // below.
    std::string_view message = original;
    {
        // Threads can redact at the same time, while setRedactor() waits for them. A redactor must
        // not log or call setRedactor(), as this lock is still held.
        std::shared_lock lock(gRedactorMutex);
        if (redactor()) {
            rewritten = redactor()(original);
            message = rewritten;
        }
    }
    {
        std::lock_guard lock(gSinkMutex);
        // Runs under gSinkMutex, so calls come one at a time, and a sink that logs or calls
        // setSink() would lock the mutex twice.
        if (gSink) gSink(level, subsystem_, category_, message);
    }
#ifdef TUNORA_HAVE_JOURNAL
    if (journalRuns()) {
        // The view need not end in a zero byte, so its length is passed along; nullptr ends the
        // field list.
        sd_journal_send("MESSAGE=%.*s", static_cast<int>(message.size()), message.data(),
                        "PRIORITY=%d", syslogPriority(level), "TUNORA_SUBSYSTEM=%s",
                        subsystem_.c_str(), "TUNORA_CATEGORY=%s", category_.c_str(), nullptr);
        // stderr may itself lead to the journal here, and the message would then appear twice.
        return;
    }
#endif
    if (gStderr.load(std::memory_order_relaxed)) {
        std::fprintf(stderr, "[%s:%s] %s: %.*s\n", subsystem_.c_str(), category_.c_str(),
                     levelName(level), static_cast<int>(message.size()), message.data());
    }
}

namespace log {

void setMinimumLevel(LogLevel level) { gMinimum.store(static_cast<int>(level)); }
LogLevel minimumLevel() { return static_cast<LogLevel>(gMinimum.load()); }

void setSink(Sink sink) {
    std::lock_guard lock(gSinkMutex);
    gSink = std::move(sink);
}

void setStderrEnabled(bool enabled) { gStderr.store(enabled); }

void setRedactor(Redactor r) {
    std::unique_lock lock(gRedactorMutex);
    redactor() = std::move(r);
}

}  // namespace log

}  // namespace foundation
