#pragma once
// The network path as NetworkManager reports it over D-Bus (State, PrimaryConnection,
// Metered), followed through its PropertiesChanged signal.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/internal/NetworkPath.h"

namespace net::internal {

class NetworkManagerWatcher {
public:
    using Callback = std::function<void(PathState)>;
    // Connects to the bus at `busAddress` (empty: the system bus) and reports the current
    // state at once, then every change (on the bus thread). Null when NetworkManager does
    // not answer there.
    static std::unique_ptr<NetworkManagerWatcher> connect(const std::string& busAddress,
                                                          Callback onChange);
    ~NetworkManagerWatcher();
    PathState current() const;

    // Reachable from "connected site" (a default route) on, with a primary connection;
    // metered for "yes" and "guess yes".
    static PathState stateFrom(std::uint32_t state, const std::string& primaryConnection,
                               std::uint32_t metered);

    struct Impl;

private:
    explicit NetworkManagerWatcher(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace net::internal
