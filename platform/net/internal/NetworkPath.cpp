/*
 * Keeps the current PathState and its listeners behind one mutex and calls the listeners when
 * set() stores a different state.
 */
#include "net/internal/NetworkPath.h"

namespace net::internal {

NetworkPath& NetworkPath::shared() {
    static NetworkPath path;
    return path;
}

PathState NetworkPath::current() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void NetworkPath::set(PathState state) {
    // Copied so that the calls run unlocked: a listener may use current() or removeListener()
    // without deadlock, but one removed meanwhile can still be called.
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        if (state_ == state) return;
        state_ = state;
        for (auto& [id, l] : listeners_) listeners.push_back(l);
    }
    for (auto& l : listeners) l(state);
}

int NetworkPath::addListener(Listener listener) {
    std::lock_guard lock(mutex_);
    int id = nextId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void NetworkPath::removeListener(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const auto& p) { return p.first == id; });
}

}  // namespace net::internal
