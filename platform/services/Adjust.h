#pragma once
// The attribution client: a session at start (answering the device identifier and, for a
// new install, a deferred deep link), events by token, partner sharing, the push token and
// the tracking status. Calls before the start are dropped, as the real client drops them
// when it was never started. Use from the main thread.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"
#include "services/AdjustConfig.h"
#include "services/AdjustDelegate.h"
#include "services/CallLog.h"

namespace services {

struct AdjustEvent {
    std::string eventToken;
    explicit AdjustEvent(std::string token) : eventToken(std::move(token)) {}
};

struct AdjustThirdPartySharing {
    // Null leaves the partners' sharing as it is; true or false switches it.
    std::optional<bool> isEnabled;
};

class Adjust {
public:
    static void appDidLaunch(const AdjustConfig& config);
    static bool isStarted();
    static void trackEvent(const AdjustEvent& event);
    static void trackThirdPartySharing(const AdjustThirdPartySharing& sharing);
    static void setDeviceToken(const foundation::Data& token);
    // Reads the tracking-authorisation status again and reports a change to the service.
    static void checkForNewAttStatus();
    // The device identifier the service gave; empty until the first session answered.
    static std::string adid();
    static std::string environment();

    static CallLog& callLog();
    static void resetForTesting();
};

}  // namespace services
