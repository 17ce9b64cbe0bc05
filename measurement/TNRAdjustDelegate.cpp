/*
 * Receives the attribution client's callbacks and writes each to its log; only the deep link
 * callback does more, reading and writing user defaults and reporting to the analytics hub.
 */
#include "measurement/TNRAdjustDelegate.h"

#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRAnalyticsHelperState.h"
#include "services/CallLog.h"

namespace tunora {

void TNRAdjustDelegate::adjustAttributionChanged(const foundation::Value& attribution) {
    adjustLog().debug("adjustAttributionChanged message: '" + attribution.description() + "'");
}
void TNRAdjustDelegate::adjustEventTrackingSucceeded(const services::AdjustResponseData& data) {
    adjustLog().debug("adjustEventTrackingSucceeded message: '" + data.message + "'");
}
void TNRAdjustDelegate::adjustEventTrackingFailed(const services::AdjustResponseData& data) {
    adjustLog().debug("adjustEventTrackingFailed message: '" + data.message + "'");
}
// The device identifier is redacted before it reaches the log, unlike the message, which is
// written as it came.
void TNRAdjustDelegate::adjustSessionTrackingSucceeded(const services::AdjustResponseData& data) {
    adjustLog().debug("adjustSessionTrackingSucceeded message: '" + data.message +
                      "', adid: " + services::redactedIdentifier(data.adid));
}
void TNRAdjustDelegate::adjustSessionTrackingFailed(const services::AdjustResponseData& data) {
    adjustLog().debug("adjustSessionTrackingFailed message: '" + data.message + "'");
}

bool TNRAdjustDelegate::adjustDeeplinkResponse(const std::string& url) {
    adjustLog().debug("adjustDeeplinkResponse message: '" + url + "'");
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    // The flag is only read here, so another deep link while it is still set reports the event
    // again.
    if (defaults.boolForKey("TNRFirstTimeUser")) {
        hub.speak("first_time_user_with_deeplink", true, "TNRAnalyticsRemoteConfigFeedback");
        hub.logEventWithName("first_time_user_with_deeplink");
    }
    // Cleared for every deep link, not just for a first-time user's.
    defaults.setBool(false, "TNRCheckedForFirebaseDeferredLink");
    return true;
}

void TNRAdjustDelegate::adjustConversionValueUpdated(long long value) {
    adjustLog().debug("adjustConversionValueUpdated: '" + std::to_string(value) + "'");
}

}  // namespace tunora
