#pragma once
// Where the application forwards the system's notification callbacks to the messaging
// client. None of them calls a completion handler it is given: the application calls its
// own.
#include <functional>

#include "foundation/Result.h"
#include "foundation/Value.h"
#include "services/PushNotification.h"

namespace services {

class AppIntegration {
public:
    static void didRegisterForRemoteNotificationsWithDeviceToken(const foundation::Data& token);
    static void didFailToRegisterForRemoteNotificationsWithError(const foundation::Error& error);
    // A notification about to be shown while the application is in front.
    static void userNotificationCenterWillPresentNotification(
        const PushNotification& notification,
        const std::function<void(unsigned)>& completionHandler);
    // The person answered a notification: reported to the service; a deep link in the
    // payload ("^d") goes to the deep-link delegate.
    static void userNotificationCenterDidReceiveNotificationResponse(
        const PushNotificationResponse& response, const std::function<void()>& completionHandler);
    static void didReceiveRemoteNotification(
        const foundation::Value& userInfo, const std::function<void(int)>& fetchCompletionHandler);
};

}  // namespace services
