#pragma once
// Whether the device is online, over Wi-Fi or cellular, and which cellular generation it
// uses. The status follows the internet reachability (the network state); the API host's
// reachability is only logged, so an unreachable host never masks a working network.
#include <memory>
#include <string>
#include <string_view>

#include "foundation/NotificationCenter.h"

namespace net {
class Reachability;
class TelephonyNetworkInfo;
}  // namespace net

namespace foundation {
struct Notification;
}

namespace tunora {

class NetworkMonitor {
public:
    // Posted on the main thread once per change of the cellular technology; object the monitor.
    static constexpr const char* kRadioDidChangeNotification = "radioDidChange";
    // Posted on the main thread once per change of netStatus; object the monitor.
    static constexpr const char* kNetworkStatusDidChangeNotification =
        "NetworkMonitorStatusDidChange";

    static NetworkMonitor& sharedInstance();

    // Watches the given API host and the internet; call on the main thread.
    explicit NetworkMonitor(std::string apiHostName);
    ~NetworkMonitor();
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    // 0 not reachable, 1 Wi-Fi, 2 cellular.
    int netStatus() const { return netStatus_; }
    // "WLAN", "no network", or the name of the current cellular technology.
    std::string networkConnectionName() const;
    bool radioTechnologyIsFast() const;

    static bool radioTechnologyIsFast(std::string_view technology);
    static std::string nameForRadioTech(std::string_view technology);
    // The host of a base URL ("https://api.example.org/v2/" -> "api.example.org").
    static std::string hostNameForBaseURL(std::string_view url);

    const std::shared_ptr<net::Reachability>& hostReachability() const { return host_; }
    const std::shared_ptr<net::Reachability>& internetReachability() const { return internet_; }

private:
    void reachabilityChanged(const foundation::Notification& notification);
    void updateWithReachability(const net::Reachability& reachability);
    void radioAccessTechnologyDidChange();
    void cellularDidChange();
    std::string currentRadioTechnology() const;

    std::shared_ptr<net::Reachability> host_;
    std::shared_ptr<net::Reachability> internet_;
    std::unique_ptr<net::TelephonyNetworkInfo> telephony_;
    int netStatus_ = 0;
    foundation::NotificationCenter::ObserverToken reachabilityToken_;
    foundation::NotificationCenter::ObserverToken radioTechToken_;
    foundation::NotificationCenter::ObserverToken radioDidChangeToken_;
};

}  // namespace tunora
