#pragma once
// The network path read from the kernel's routing table, refreshed whenever a netlink route
// or link message arrives (for hosts without NetworkManager).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/internal/NetworkPath.h"

namespace net::internal {

class RouteWatcher {
public:
    using Callback = std::function<void(PathState)>;
    // Reports the current state at once, then after every change (on its own thread).
    // Null when no netlink socket can be opened.
    static std::unique_ptr<RouteWatcher> start(Callback onChange);
    ~RouteWatcher();

    // The state for /proc/net/route and /proc/net/ipv6_route texts: reachable with a default
    // route; modem links (ww*) count as metered.
    static PathState stateFromRoutes(std::string_view ipv4Routes, std::string_view ipv6Routes);
    // Whether a netlink datagram carries a route or link message.
    static bool touchesRoutes(const void* data, std::size_t length);
    static PathState readSystem();

    struct Impl;

private:
    explicit RouteWatcher(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace net::internal
