/*
 * Turns what NetworkManager publishes on D-Bus into a PathState. connect() subscribes to
 * PropertiesChanged, reads State, PrimaryConnection and Metered once, stores them in Impl and
 * reports the result on the calling thread. From then on the bus thread merges signals into the
 * same three fields and reports again. Both threads touch those fields under the mutex, and the
 * callback runs with the mutex released.
 */
#include "net/internal/NetworkManagerWatcher.h"

#include <sdbus-c++/sdbus-c++.h>

#include <map>
#include <mutex>
#include <vector>

#include "foundation/Log.h"

namespace net::internal {

namespace {

constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kPath = "/org/freedesktop/NetworkManager";
constexpr const char* kInterface = "org.freedesktop.NetworkManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// The states are ordered numbers, so the comparison in stateFrom() also accepts the higher
// "connected global" state.
constexpr std::uint32_t kConnectedSite = 60;
constexpr std::uint32_t kMeteredYes = 1;
constexpr std::uint32_t kMeteredGuessYes = 3;

const foundation::Logger& networkManagerWatcherLog() {
    static const foundation::Logger log("net", "Reachability");
    return log;
}

}  // namespace

// Lives on the heap because the signal handler keeps a raw pointer to it; that address stays the
// same when the unique_ptr moves into the watcher.
struct NetworkManagerWatcher::Impl {
    std::unique_ptr<sdbus::IProxy> proxy;
    Callback onChange;
    mutable std::mutex mutex;
    std::uint32_t state = 0;
    // "/" is how D-Bus says "no object", so the defaults read as unreachable until the first
    // values are stored.
    std::string primary = "/";
    std::uint32_t metered = 0;

    // Takes the mutex itself, which is not recursive: a caller must not hold it.
    PathState current() const {
        std::lock_guard lock(mutex);
        return stateFrom(state, primary, metered);
    }

    // A signal carries just the properties that changed, so the others keep their last value.
    // State 70 arriving alone, for example, is combined with the stored primary connection and
    // metered value.
    void changed(const std::string& interface, const std::map<std::string, sdbus::Variant>& values,
                 const std::vector<std::string>&) {
        if (interface != kInterface) return;
        bool relevant = false;
        {
            std::lock_guard lock(mutex);
            for (const auto& [name, value] : values) {
                try {
                    if (name == "State") {
                        state = value.get<std::uint32_t>();
                        relevant = true;
                    } else if (name == "PrimaryConnection") {
                        primary = value.get<sdbus::ObjectPath>();
                        relevant = true;
                    } else if (name == "Metered") {
                        metered = value.get<std::uint32_t>();
                        relevant = true;
                    }
                } catch (const sdbus::Error&) {
                    // A value of an unexpected type keeps the last one.
                }
            }
        }
        // Called after the lock scope has ended, because current() locks again. Equal results are
        // not filtered here: a step from 60 to 70 reports the same PathState twice.
        if (relevant) onChange(current());
    }
};

NetworkManagerWatcher::NetworkManagerWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

NetworkManagerWatcher::~NetworkManagerWatcher() {
    // Ends the bus thread before the state it reports into goes away.
    if (impl_) impl_->proxy.reset();
}

std::unique_ptr<NetworkManagerWatcher> NetworkManagerWatcher::connect(const std::string& busAddress,
                                                                      Callback onChange) {
    auto impl = std::make_unique<Impl>();
    impl->onChange = std::move(onChange);
    try {
        auto connection = busAddress.empty()
                              ? sdbus::createSystemBusConnection()
                              : sdbus::createSessionBusConnectionWithAddress(busAddress);
        auto proxy = sdbus::createProxy(std::move(connection), kService, kPath);
        // A raw pointer is enough because Impl owns the proxy and the watcher's destructor resets
        // the proxy before Impl's other members go away.
        Impl* raw = impl.get();
        proxy->uponSignal("PropertiesChanged")
            .onInterface(kProperties)
            .call([raw](const std::string& interface,
                        const std::map<std::string, sdbus::Variant>& values,
                        const std::vector<std::string>& invalidated) {
                raw->changed(interface, values, invalidated);
            });
        proxy->finishRegistration();
        // The handler is registered before these reads, so a change announced while they run still
        // reaches changed().
        std::uint32_t state = proxy->getProperty("State").onInterface(kInterface);
        sdbus::ObjectPath primary = proxy->getProperty("PrimaryConnection").onInterface(kInterface);
        std::uint32_t metered = proxy->getProperty("Metered").onInterface(kInterface);
        {
            // Needed even though connect() has not returned: the bus thread may already be in
            // changed().
            std::lock_guard lock(impl->mutex);
            impl->state = state;
            impl->primary = primary;
            impl->metered = metered;
        }
        // If a call above throws, unwinding destroys the local proxy while impl, declared outside
        // the try block, still exists for its handler.
        impl->proxy = std::move(proxy);
    } catch (const sdbus::Error& e) {
        networkManagerWatcherLog().debug("NetworkManager not available: " + e.getMessage());
        return nullptr;
    }
    impl->onChange(impl->current());
    return std::unique_ptr<NetworkManagerWatcher>(new NetworkManagerWatcher(std::move(impl)));
}

PathState NetworkManagerWatcher::current() const { return impl_->current(); }

// Metered is reported only together with reachable. State 70 with a real connection path and
// metered 3 gives {true, true}; the same values with path "/" give {false, false}.
PathState NetworkManagerWatcher::stateFrom(std::uint32_t state,
                                           const std::string& primaryConnection,
                                           std::uint32_t metered) {
    bool reachable =
        state >= kConnectedSite && !primaryConnection.empty() && primaryConnection != "/";
    return PathState{reachable,
                     reachable && (metered == kMeteredYes || metered == kMeteredGuessYes)};
}

}  // namespace net::internal
