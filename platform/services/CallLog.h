#pragma once
// The ordered record of what a service client was asked to do and what it sent: name,
// arguments, the clock's monotonic time and the calling thread. Tests read it; identifiers
// are recorded redacted, never in clear. Only the most recent calls are kept (kCapacity),
// so a long run does not grow with every event.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"

namespace services {

struct CallLogEntry {
    std::string name;
    foundation::Value arguments;
    double time = 0;     // monotonic seconds of the clock (virtual in tests)
    std::string thread;  // "main" or "worker"
};

class CallLog {
public:
    static constexpr std::size_t kCapacity = 2000;

    void record(std::string name, foundation::Value arguments = {});
    std::vector<CallLogEntry> entries() const;
    // The names in order, for compact comparisons.
    std::vector<std::string> names() const;
    // The last entry of that name.
    std::optional<CallLogEntry> last(std::string_view name) const;
    std::size_t count(std::string_view name) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<CallLogEntry> entries_;
};

// An identifier as logs may show it: a short stable digest, so two log lines about the
// same identifier can be matched without revealing it. Empty stays empty.
std::string redactedIdentifier(std::string_view identifier);

}  // namespace services
