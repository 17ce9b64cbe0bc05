#pragma once
// The seam between the messaging client and the system's notification centre. The notify
// layer (or the application) implements it: it asks for authorisation, shows what arrives
// and hands the system's callbacks (presentation, responses, background notifications,
// the device token) to the application, which forwards them to AppIntegration.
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
    // The system's registration for remote notifications finished with this token.
    virtual void registeredForRemoteNotifications(const foundation::Data& /*deviceToken*/) {}
    // A notification with an alert arrived: show it through the notification centre.
    virtual void deliverNotification(const PushNotification& notification) = 0;
    // A silent notification arrived: the application's background-notification callback.
    virtual void deliverBackgroundNotification(const foundation::Value& userInfo) = 0;
};

}  // namespace services
