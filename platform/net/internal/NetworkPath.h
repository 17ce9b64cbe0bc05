#pragma once
// The process-wide view of the network path: reachable or not, metered or not. Fed by the
// reachability monitor (or by tests); read by the network thread.
#include <functional>
#include <mutex>
#include <vector>

namespace net::internal {

struct PathState {
    bool reachable = true;
    bool metered = false;
    // Set by tests to pretend a state; a system-derived state never blocks loopback hosts.
    bool injected = false;
    bool operator==(const PathState&) const = default;
};

class NetworkPath {
public:
    static NetworkPath& shared();
    PathState current() const;
    // Listeners run on the calling thread after the state changed.
    void set(PathState state);
    using Listener = std::function<void(PathState)>;
    int addListener(Listener listener);
    void removeListener(int id);

private:
    mutable std::mutex mutex_;
    PathState state_;
    std::vector<std::pair<int, Listener>> listeners_;
    int nextId_ = 1;
};

}  // namespace net::internal
