/*
 * Keeps one process-wide network state up to date and lets Reachability objects read it and
 * announce its changes. System changes arrive through publish(), which stores them in the shared
 * NetworkPath unless a test has taken over. Each started object listens to that path and passes a
 * change on to the main queue as a notification. Status reads go from the path to flags and from
 * flags to a NetworkStatus; the host name plays no part in them.
 */
#include "net/Reachability.h"

#include <atomic>
#include <memory>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "net/internal/NetworkManagerWatcher.h"
#include "net/internal/NetworkPath.h"
#include "net/internal/RouteWatcher.h"

namespace net {

namespace {

const foundation::Logger& reachabilityLog() {
    static const foundation::Logger log("net", "Reachability");
    return log;
}

std::atomic<bool> gOverridden{false};

// Both watchers report here, so this one check keeps late system updates from overwriting a state
// set by a test.
void publish(internal::PathState state) {
    if (!gOverridden) internal::NetworkPath::shared().set(state);
}

// The system's view, started once: NetworkManager where it runs, else the kernel's routes.
struct SystemMonitor {
    std::unique_ptr<internal::NetworkManagerWatcher> networkManager;
    // Stays null while NetworkManager is followed; otherwise holding it here keeps the route
    // watcher alive.
    std::unique_ptr<internal::RouteWatcher> routes;

    SystemMonitor() {
        networkManager = internal::NetworkManagerWatcher::connect({}, publish);
        if (networkManager) {
            reachabilityLog().debug("following NetworkManager");
            return;
        }
        routes = internal::RouteWatcher::start(publish);
        // With neither watcher running nothing reports changes, so one reading is published now
        // and later ones come only through refreshFromSystem().
        if (!routes) publish(internal::RouteWatcher::readSystem());
    }
    internal::PathState current() const {
        if (networkManager) return networkManager->current();
        return internal::RouteWatcher::readSystem();
    }
    static SystemMonitor& shared() {
        static SystemMonitor monitor;
        return monitor;
    }
};

}  // namespace

Reachability::Reachability(std::string host) : host_(std::move(host)) {}

Reachability::~Reachability() { stopNotifier(); }

std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(const std::string& hostName) {
    if (hostName.empty()) return nullptr;
    // Refreshing before the object exists means its first status read already reflects the system,
    // even if no notifier is ever started.
    refreshFromSystem();
    return std::make_shared<Reachability>(hostName);
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    refreshFromSystem();
    return std::make_shared<Reachability>("0.0.0.0");
}

void Reachability::refreshFromSystem() {
    if (gOverridden) return;
    publish(SystemMonitor::shared().current());
}

void Reachability::setNetworkStateForTesting(bool reachable, bool metered) {
    gOverridden = true;
    internal::NetworkPath::shared().set({reachable, metered, true});
}

void Reachability::clearNetworkStateForTesting() {
    // The flag has to be cleared first, or publish() would drop the system's state.
    gOverridden = false;
    publish(SystemMonitor::shared().current());
}

bool Reachability::startNotifier() {
    // A listener_ of 0 means not started; a second start keeps the one registration, so changes
    // are not announced twice.
    if (listener_) return true;
    // The listener holds only a weak pointer, so it does not keep the object alive. The object
    // must be owned by a shared_ptr, otherwise the pointer is empty and nothing gets posted.
    std::weak_ptr<Reachability> weak = weak_from_this();
    listener_ = internal::NetworkPath::shared().addListener([weak](internal::PathState) {
        foundation::dispatch::mainAsync([weak] {
            // The object may have died between the change and this run on the main queue, so it is
            // locked again here.
            auto self = weak.lock();
            if (!self) return;
            foundation::Notification n(kNetworkReachabilityChangedNotification, self.get());
            n.object = self;
            foundation::NotificationCenter::defaultCenter().post(n);
        });
    });
    return true;
}

void Reachability::stopNotifier() {
    if (!listener_) return;
    internal::NetworkPath::shared().removeListener(listener_);
    listener_ = 0;
}

std::uint32_t Reachability::flags() const {
    internal::PathState p = internal::NetworkPath::shared().current();
    if (!p.reachable) return 0;
    // A reachable metered link gives 2 + 262144 = 262146, an unmetered one just 2.
    return kReachabilityFlagsReachable | (p.metered ? kReachabilityFlagsIsWWAN : 0u);
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    return networkStatusForFlags(flags());
}

bool Reachability::connectionRequired() const {
    return flags() & kReachabilityFlagsConnectionRequired;
}

NetworkStatus Reachability::networkStatusForFlags(std::uint32_t f) {
    reachabilityLog().debug("reachability flags " + std::to_string(f));
    if (!(f & kReachabilityFlagsReachable)) return NetworkStatus::NotReachable;
    // The WWAN bit is tested before the connection bits, so it decides even when a connection is
    // still required.
    if (f & kReachabilityFlagsIsWWAN) return NetworkStatus::ReachableViaWWAN;
    if (!(f & kReachabilityFlagsConnectionRequired)) return NetworkStatus::ReachableViaWiFi;
    // A connection that comes up by itself counts as reachable: 2 + 4 + 32 = 38 gives Wi-Fi, but
    // adding the intervention bit (54) or lacking on-demand and on-traffic (6) gives NotReachable.
    if ((f & (kReachabilityFlagsConnectionOnDemand | kReachabilityFlagsConnectionOnTraffic)) &&
        !(f & kReachabilityFlagsInterventionRequired))
        return NetworkStatus::ReachableViaWiFi;
    return NetworkStatus::NotReachable;
}

}  // namespace net
