#pragma once
// The analytics client: events and user properties under the consent-mode statuses the
// application hands it. Each accepted event is written as one line of JSON to the event
// file and sent in batches to the collector. Call from any thread.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"
#include "services/AnalyticsSettings.h"
#include "services/CallLog.h"

namespace services {

class Analytics {
public:
    // Consent types and statuses, as the consent platform maps them.
    static constexpr const char* ConsentTypeAnalyticsStorage = "analytics_storage";
    static constexpr const char* ConsentTypeAdStorage = "ad_storage";
    static constexpr const char* ConsentTypeAdUserData = "ad_user_data";
    static constexpr const char* ConsentTypeAdPersonalization = "ad_personalization";
    static constexpr const char* ConsentStatusGranted = "granted";
    static constexpr const char* ConsentStatusDenied = "denied";

    // Configures the client once per launch. The launch arguments carry the debug switch:
    // "-FIRDebugEnabled" or "-FIRDebugDisabled", each followed by "1".
    static void configure(AnalyticsSettings settings = {},
                          const std::vector<std::string>& launchArguments = {});
    static bool isConfigured();
    static bool isDebugEnabled();

    // Events with analytics storage denied, or collection disabled, are dropped (the call log
    // says so). While the settings wait for consent and none is known, events are held.
    static void logEvent(std::string_view name, const foundation::Value& parameters = {});
    // A null value removes the property.
    static void setUserProperty(std::optional<std::string> value, std::string_view name);
    // Unknown types are ignored; a status other than "granted" counts as denied. The statuses
    // are kept for later runs; held events leave with them or are dropped.
    static void setConsent(const std::map<std::string, std::string>& statuses);
    // Whether consent is known (not waiting, a stored answer, or setConsent this run).
    static bool isConsentKnown();
    // Forgets the kept statuses (the consent platform is no longer used).
    static void forgetStoredConsent();
    static std::map<std::string, std::string> consent();
    static void setAnalyticsCollectionEnabled(bool enabled);
    // The installation's instance id; empty while analytics storage is denied or consent is
    // not known yet.
    static std::string appInstanceID();

    // Sends what is pending now.
    static void flush();
    // The event file (one JSON object per line).
    static std::string eventFilePath();

    static CallLog& callLog();
    // Forgets configuration, consent, properties and pending events (not the file).
    static void resetForTesting();
};

}  // namespace services
