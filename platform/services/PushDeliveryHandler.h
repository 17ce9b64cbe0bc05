#pragma once
// The seam between the messaging client and the system's notification centre
// (NotificationCenterDelivery implements it on the notify layer): it asks for authorisation,
// shows what arrives, and the system's callbacks (presentation, responses, background
// notifications, the device token) reach the application, which forwards them to
// AppIntegration.
#include <functional>
#include <vector>

#include "foundation/Value.h"
#include "services/PushCategory.h"
#include "services/PushNotification.h"

namespace services {

class PushDeliveryHandler {
public:
    virtual ~PushDeliveryHandler() = default;
    // Registers the categories and asks for the options (bits of PushNotificationOptions);
    // completes with the options granted. The default grants them all (quiet delivery).
    virtual void requestAuthorization(unsigned options, const std::vector<PushCategory>& categories,
                                      std::function<void(unsigned granted)> completion) {
        (void)categories;
        completion(options);
    }
    // Registers with the system for remote notifications; the system hands the device token
    // to the application, which forwards it to AppIntegration.
    virtual void registerForRemoteNotifications() {}
    // A notification with an alert arrived: show it through the notification centre.
    virtual void deliverNotification(const PushNotification& notification) = 0;
    // A silent notification arrived: the application's background-notification callback.
    virtual void deliverBackgroundNotification(const foundation::Value& userInfo) = 0;
};

}  // namespace services
