/*
 * Passes the system's notification callbacks on to the messaging core that internal::airshipCore()
 * returns. Each method asks for the core again and does nothing when it gets null, so a callback
 * arriving then is dropped, not queued. Token results go to the core's push part, an incoming or
 * about-to-show notification is only recorded in the call log, and an answered one is reported and
 * may open a deep link.
 */
#include "services/AppIntegration.h"

#include "services/internal/AirshipCore.h"

namespace services {

void AppIntegration::didRegisterForRemoteNotificationsWithDeviceToken(
    const foundation::Data& token) {
    if (auto* core = internal::airshipCore()) core->push.didRegisterForRemoteNotifications(token);
}

void AppIntegration::didFailToRegisterForRemoteNotificationsWithError(
    const foundation::Error& error) {
    if (auto* core = internal::airshipCore())
        core->push.didFailToRegisterForRemoteNotifications(error);
}

void AppIntegration::userNotificationCenterWillPresentNotification(
    const PushNotification& notification,
    const std::function<void(unsigned)>& /*completionHandler*/) {
    if (auto* core = internal::airshipCore())
        core->log.record(
            "willPresentNotification",
            foundation::Value::dictionary(
                {{"id", notification.identifier}, {"category", notification.categoryIdentifier}}));
}

void AppIntegration::userNotificationCenterDidReceiveNotificationResponse(
    const PushNotificationResponse& response, const std::function<void()>& /*completionHandler*/) {
    auto* core = internal::airshipCore();
    if (!core) return;
    core->sendResponse(response);
    // The response has already been reported, so a dismissed notification still counts but opens
    // nothing. The type is checked before string() is read.
    const auto& link = response.notification.userInfo["^d"];
    if (link.isString() && !link.string().empty() &&
        response.actionIdentifier != PushNotificationResponse::DismissActionIdentifier) {
        core->openDeepLink(link.string());
    }
}

void AppIntegration::didReceiveRemoteNotification(
    const foundation::Value& userInfo, const std::function<void(int)>& /*fetchCompletionHandler*/) {
    // Records only the number of payload keys, not their contents.
    if (auto* core = internal::airshipCore())
        core->log.record(
            "didReceiveRemoteNotification",
            foundation::Value::dictionary({{"keys", static_cast<long long>(userInfo.count())}}));
}

}  // namespace services
