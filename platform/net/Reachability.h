#pragma once
// Whether a host (or the internet) can be reached, and over what: Wi-Fi-like or a metered,
// cellular-like link. Followed from NetworkManager over D-Bus where it runs, else from the
// kernel's routes (netlink); tests set the state. Changes post
// kNetworkReachabilityChangedNotification (object: the Reachability) on the main run loop.
#include <cstdint>
#include <memory>
#include <string>

namespace net {

inline constexpr const char* kNetworkReachabilityChangedNotification =
    "kNetworkReachabilityChangedNotification";

enum class NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

// The platform's reachability flags (the bits the status rules read).
enum ReachabilityFlags : std::uint32_t {
    kReachabilityFlagsTransientConnection = 1u << 0,
    kReachabilityFlagsReachable = 1u << 1,
    kReachabilityFlagsConnectionRequired = 1u << 2,
    kReachabilityFlagsConnectionOnTraffic = 1u << 3,
    kReachabilityFlagsInterventionRequired = 1u << 4,
    kReachabilityFlagsConnectionOnDemand = 1u << 5,
    kReachabilityFlagsIsWWAN = 1u << 18,
};

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    static std::shared_ptr<Reachability> reachabilityWithHostName(const std::string& hostName);
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    ~Reachability();

    // Starts posting change notifications on the main run loop.
    bool startNotifier();
    void stopNotifier();
    NetworkStatus currentReachabilityStatus() const;
    bool connectionRequired() const;
    std::uint32_t flags() const;
    const std::string& hostName() const { return host_; }

    static NetworkStatus networkStatusForFlags(std::uint32_t flags);

    // Starts following the system (once) and updates every notifier from it.
    static void refreshFromSystem();
    // Tests: sets the state (and stops reading the system).
    static void setNetworkStateForTesting(bool reachable, bool metered);
    // Tests: forgets the set state and follows the system again.
    static void clearNetworkStateForTesting();

    explicit Reachability(std::string host);

private:
    std::string host_;
    int listener_ = 0;
};

}  // namespace net
