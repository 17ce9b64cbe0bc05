/*
 * Keeps a bounded list of recorded calls and answers queries about it with copies. One mutex
 * guards the list in every method, so a worker can record while the main thread reads, and a
 * returned entry stays valid after a later clear. The digest function at the end stands apart and
 * shares no state with the list.
 */
#include "services/CallLog.h"

#include <cstdio>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"

namespace services {

void CallLog::record(std::string name, foundation::Value arguments) {
    CallLogEntry entry{std::move(name), std::move(arguments),
                       foundation::Clock::current().monotonic(),
                       foundation::RunLoop::isMainThread() ? "main" : "worker"};
    // Clock and thread are read before the lock is taken, so two threads racing here may be stored
    // in an order that differs from their times.
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    while (entries_.size() > kCapacity) entries_.pop_front();
}

std::vector<CallLogEntry> CallLog::entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::vector<std::string> CallLog::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.name);
    return out;
}

std::optional<CallLogEntry> CallLog::last(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->name == name) return *it;
    return std::nullopt;
}

std::size_t CallLog::count(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : entries_) n += e.name == name;
    return n;
}

void CallLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::string redactedIdentifier(std::string_view identifier) {
    if (identifier.empty()) return {};
    // 32-bit FNV-1a: xor the byte in, then multiply, with unsigned wrap-around intended. Changing
    // either step or constant breaks matching with earlier log lines.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : identifier) {
        h ^= c;
        h *= 16777619u;
    }
    char buf[24];
    std::snprintf(buf, sizeof buf, "id#%08x", h);
    return buf;
}

}  // namespace services
