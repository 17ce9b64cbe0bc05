#pragma once
// The cellular radio access technology per service. Desktops have no cellular radio: the
// map is empty unless set, by tests or by TUNORA_RADIO_ACCESS_TECHNOLOGY
// ("CTRadioAccessTechnologyLTE", or "service=technology" pairs separated by ',').
// Changes post kServiceRadioAccessTechnologyDidChangeNotification on the setting thread.
#include <map>
#include <string>

namespace net {

inline constexpr const char* kServiceRadioAccessTechnologyDidChangeNotification =
    "CTServiceRadioAccessTechnologyDidChangeNotification";

inline constexpr const char* kRadioAccessTechnologyGPRS = "CTRadioAccessTechnologyGPRS";
inline constexpr const char* kRadioAccessTechnologyEdge = "CTRadioAccessTechnologyEdge";
inline constexpr const char* kRadioAccessTechnologyWCDMA = "CTRadioAccessTechnologyWCDMA";
inline constexpr const char* kRadioAccessTechnologyHSDPA = "CTRadioAccessTechnologyHSDPA";
inline constexpr const char* kRadioAccessTechnologyHSUPA = "CTRadioAccessTechnologyHSUPA";
inline constexpr const char* kRadioAccessTechnologyCDMA1x = "CTRadioAccessTechnologyCDMA1x";
inline constexpr const char* kRadioAccessTechnologyCDMAEVDORev0 =
    "CTRadioAccessTechnologyCDMAEVDORev0";
inline constexpr const char* kRadioAccessTechnologyCDMAEVDORevA =
    "CTRadioAccessTechnologyCDMAEVDORevA";
inline constexpr const char* kRadioAccessTechnologyCDMAEVDORevB =
    "CTRadioAccessTechnologyCDMAEVDORevB";
inline constexpr const char* kRadioAccessTechnologyeHRPD = "CTRadioAccessTechnologyeHRPD";
inline constexpr const char* kRadioAccessTechnologyLTE = "CTRadioAccessTechnologyLTE";
inline constexpr const char* kRadioAccessTechnologyNRNSA = "CTRadioAccessTechnologyNRNSA";
inline constexpr const char* kRadioAccessTechnologyNR = "CTRadioAccessTechnologyNR";

class TelephonyNetworkInfo {
public:
    // Service identifier -> technology, ordered by service identifier.
    std::map<std::string, std::string> serviceCurrentRadioAccessTechnology() const;

    // Replaces the technologies; posts the change notification when they differ.
    static void setServiceCurrentRadioAccessTechnology(std::map<std::string, std::string> value);
    // Parses the environment variable's form; an entry without a service gets "0000000100000001".
    static std::map<std::string, std::string> parse(const std::string& text);
};

}  // namespace net
