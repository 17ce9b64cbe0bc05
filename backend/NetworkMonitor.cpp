/*
 * Tracks connectivity by listening to reachability and cellular notifications and turning them
 * into two notifications of its own. A reachability change passes through reachabilityChanged() to
 * updateWithReachability(), which reads the internet object, stores the status and posts only if
 * it differs. A cellular change is logged and passed on through the main thread's notification
 * queue, and the monitor observes that notification itself to log the speed. Names and speeds come
 * from one lookup table, read afresh on each query instead of being cached.
 */
#include "backend/NetworkMonitor.h"

#include <any>
#include <map>

#include "backend/TNRAPI.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NotificationQueue.h"
#include "foundation/RunLoop.h"
#include "net/Reachability.h"
#include "net/TelephonyNetworkInfo.h"

namespace tunora {

namespace {

const foundation::Logger& networkMonitorLog() {
    static const foundation::Logger log("tunora", "NetworkMonitor");
    return log;
}

// What is known of one radio technology: the generation name to display and whether it counts as
// fast.
struct RadioTech {
    const char* name;
    bool fast;
};

// Only GPRS and Edge count as slow. The transparent comparator std::less<> lets find() take a
// string_view without building a string first.
const std::map<std::string, RadioTech, std::less<>>& radioTechs() {
    static const std::map<std::string, RadioTech, std::less<>> table = {
        {net::kRadioAccessTechnologyGPRS, {"2G", false}},
        {net::kRadioAccessTechnologyEdge, {"2.5G", false}},
        {net::kRadioAccessTechnologyWCDMA, {"3G", true}},
        {net::kRadioAccessTechnologyHSDPA, {"3.5G", true}},
        {net::kRadioAccessTechnologyHSUPA, {"3G", true}},
        {net::kRadioAccessTechnologyCDMA1x, {"3G", true}},
        {net::kRadioAccessTechnologyCDMAEVDORev0, {"3G", true}},
        {net::kRadioAccessTechnologyCDMAEVDORevA, {"3G", true}},
        {net::kRadioAccessTechnologyCDMAEVDORevB, {"3G", true}},
        {net::kRadioAccessTechnologyeHRPD, {"3.5G", true}},
        {net::kRadioAccessTechnologyLTE, {"4G", true}},
        {net::kRadioAccessTechnologyNRNSA, {"5G", true}},
        {net::kRadioAccessTechnologyNR, {"5G", true}},
    };
    return table;
}

// Text for the log only. The early return means that "Connection Required" is added only to a
// reachable status.
std::string statusText(const net::Reachability& r) {
    const auto status = r.currentReachabilityStatus();
    if (status == net::NetworkStatus::NotReachable) return "Access Not Available";
    std::string text =
        status == net::NetworkStatus::ReachableViaWiFi ? "Reachable WiFi" : "Reachable WWAN";
    return r.connectionRequired() ? text + ", Connection Required" : text;
}

}  // namespace

// The instance is created on first use and never deleted, so its observers stay registered until
// the process ends. The host to watch is that of the API URL for the app's language.
NetworkMonitor& NetworkMonitor::sharedInstance() {
    static NetworkMonitor* instance = [] {
        std::string language;
        const auto localizations = foundation::Bundle::mainBundle().preferredLocalizations();
        if (!localizations.empty()) {
            language = localizations.front();
            // Cuts the localization down to its language, whichever separator it uses: "pt_BR" and
            // "pt-BR" both become "pt". Without a separator find() returns npos and substr() keeps
            // the whole string.
            language = language.substr(0, language.find('_'));
            language = language.substr(0, language.find('-'));
        }
        const auto url = TNRAPI::apiUrlForKey(language);
        return new NetworkMonitor(hostNameForBaseURL(url.value_or("")));
    }();
    return *instance;
}

NetworkMonitor::NetworkMonitor(std::string apiHostName)
    : telephony_(std::make_unique<net::TelephonyNetworkInfo>()) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    networkMonitorLog().debug("Initial cell connection: " + currentRadioTechnology());
    // The observers are registered before the notifiers start, so that a change reported right
    // after the start is not missed. The first two accept any sender; the third accepts only this
    // monitor's own notification.
    radioTechToken_ = center.addObserver(
        net::kServiceRadioAccessTechnologyDidChangeNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [this](const foundation::Notification&) { radioAccessTechnologyDidChange(); });
    reachabilityToken_ =
        center.addObserver(net::kNetworkReachabilityChangedNotification, nullptr,
                           foundation::NotificationCenter::Delivery::PostingThread,
                           [this](const foundation::Notification& n) { reachabilityChanged(n); });
    radioDidChangeToken_ = center.addObserver(
        kRadioDidChangeNotification, this, foundation::NotificationCenter::Delivery::PostingThread,
        [this](const foundation::Notification&) { cellularDidChange(); });

    // The host comes first, while internet_ is still null, so its update only logs. The internet
    // update then sets the first real status. As netStatus_ starts at 0, starting on Wi-Fi posts a
    // change to 1, while starting offline posts nothing.
    host_ = net::Reachability::reachabilityWithHostName(apiHostName);
    if (host_) {
        host_->startNotifier();
        updateWithReachability(*host_);
    }
    internet_ = net::Reachability::reachabilityForInternetConnection();
    if (internet_) {
        internet_->startNotifier();
        updateWithReachability(*internet_);
    }
    cellularDidChange();
}

// The handlers hold a raw pointer to this object, so they are removed before the notifiers are
// stopped and the members go away.
NetworkMonitor::~NetworkMonitor() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.removeObserver(reachabilityToken_);
    center.removeObserver(radioTechToken_);
    center.removeObserver(radioDidChangeToken_);
    if (host_) host_->stopNotifier();
    if (internet_) internet_->stopNotifier();
}

void NetworkMonitor::reachabilityChanged(const foundation::Notification& notification) {
    // The pointer form of any_cast returns null for another type instead of throwing. The check
    // below also covers a shared pointer that holds nothing.
    const auto* reachability =
        std::any_cast<std::shared_ptr<net::Reachability>>(&notification.object);
    if (!reachability || !*reachability) {
        networkMonitorLog().debug("3rd party reachability implementation " +
                                  std::string(notification.object.type().name()) +
                                  " is trying to mess with the original.");
        return;
    }
    // Only our own two objects count.
    if (reachability->get() != host_.get() && reachability->get() != internet_.get()) return;
    updateWithReachability(**reachability);
}

// Either object can trigger this, but the status is always read from internet_. A host change can
// therefore refresh the status but never supplies it.
void NetworkMonitor::updateWithReachability(const net::Reachability& reachability) {
    networkMonitorLog().debug("network status: " + statusText(reachability));
    if (&reachability == host_.get()) {
        networkMonitorLog().debug(reachability.connectionRequired()
                                      ? "Cellular data network is active."
                                      : "Cellular data network is available.");
    }
    if (!internet_) return;
    // The cast relies on the enum values matching the 0, 1 and 2 documented for netStatus().
    const int status = static_cast<int>(internet_->currentReachabilityStatus());
    if (status == netStatus_) return;
    // Stored before posting, so that an observer that calls netStatus() in its handler gets the
    // new value.
    netStatus_ = status;
    foundation::NotificationCenter::defaultCenter().post(kNetworkStatusDidChangeNotification, this);
}

void NetworkMonitor::radioAccessTechnologyDidChange() {
    networkMonitorLog().debug("Radio Access Technology did change to: " + currentRadioTechnology());
    // Changes arrive on the thread that saw them; the notification goes out once, from the
    // main thread's queue.
    auto post = [this] {
        foundation::NotificationQueue::defaultQueue().enqueueNotification(
            foundation::Notification(kRadioDidChangeNotification, this),
            foundation::PostingStyle::ASAP, foundation::NotificationNoCoalescing);
    };
    if (foundation::RunLoop::isMainThread())
        post();
    else
        foundation::dispatch::mainAsync(post);
}

// Only logs. An empty technology is reported as "fast", because a technology missing from the
// table counts as fast.
void NetworkMonitor::cellularDidChange() {
    const auto technology = currentRadioTechnology();
    const char* speed = radioTechnologyIsFast(technology) ? "fast" : "slow";
    networkMonitorLog().debug("Radio Access Technology did change to " + technology + " " + speed);
    if (!technology.empty())
        networkMonitorLog().debug("Radio Access Technology is " + technology + " " + speed);
}

// There may be an entry per cellular service, as with two SIM cards; only the first one is used.
// Without an entry the result is an empty string.
std::string NetworkMonitor::currentRadioTechnology() const {
    const auto technologies = telephony_->serviceCurrentRadioAccessTechnology();
    return technologies.empty() ? std::string() : technologies.begin()->second;
}

// A status other than 0 or 1 is treated as cellular: status 2 on LTE gives "4G", and a technology
// missing from the table gives "unknown".
std::string NetworkMonitor::networkConnectionName() const {
    if (netStatus_ == 1) return "WLAN";
    if (netStatus_ == 0) return "no network";
    return nameForRadioTech(currentRadioTechnology());
}

bool NetworkMonitor::radioTechnologyIsFast() const {
    return radioTechnologyIsFast(currentRadioTechnology());
}

// An unlisted technology counts as fast, so a newer one is not taken for a slow connection.
bool NetworkMonitor::radioTechnologyIsFast(std::string_view technology) {
    auto it = radioTechs().find(technology);
    return it == radioTechs().end() || it->second.fast;
}

std::string NetworkMonitor::nameForRadioTech(std::string_view technology) {
    auto it = radioTechs().find(technology);
    return it == radioTechs().end() ? "unknown" : it->second.name;
}

std::string NetworkMonitor::hostNameForBaseURL(std::string_view url) {
    if (auto scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    url = url.substr(0, url.find('/'));
    if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    if (!url.empty() && url.front() != '[') url = url.substr(0, url.find(':'));
    return std::string(url);
}

}  // namespace tunora
