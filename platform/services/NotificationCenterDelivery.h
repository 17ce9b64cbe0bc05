#pragma once
// The messaging client's delivery through the notify layer: categories and authorisation go
// to the notification centre, pushes become immediate notification requests (so the
// application's centre delegate sees them), silent pushes and the device token go through
// the remote-notification registration. The application's delegates forward what they
// receive to AppIntegration, converted with the helpers below.
#include <vector>

#include "notify/Notification.h"
#include "notify/NotificationCategory.h"
#include "notify/NotificationResponse.h"
#include "services/PushDeliveryHandler.h"

namespace notify {
class RemoteNotifications;
class UserNotificationCenter;
}  // namespace notify

namespace services {

class NotificationCenterDelivery : public PushDeliveryHandler {
public:
    // The process's centre and remote-notification registration unless given: looked up at each
    // use, since the push provider outlives a centre that is replaced.
    NotificationCenterDelivery();
    NotificationCenterDelivery(notify::UserNotificationCenter& center,
                               notify::RemoteNotifications& remote);

    void requestAuthorization(unsigned options, const std::vector<PushCategory>& categories,
                              std::function<void(unsigned granted)> completion) override;
    void registerForRemoteNotifications() override;
    void deliverNotification(const PushNotification& notification) override;
    void deliverBackgroundNotification(const foundation::Value& userInfo) override;

    static std::vector<notify::NotificationCategory> notificationCategories(
        const std::vector<PushCategory>& categories);
    // What the application's centre delegate hands to AppIntegration.
    static PushNotification pushNotification(const notify::Notification& notification);
    static PushNotificationResponse pushNotificationResponse(
        const notify::NotificationResponse& response);

private:
    notify::UserNotificationCenter& center() const;
    notify::RemoteNotifications& remote() const;

    notify::UserNotificationCenter* center_ = nullptr;
    notify::RemoteNotifications* remote_ = nullptr;
};

}  // namespace services
