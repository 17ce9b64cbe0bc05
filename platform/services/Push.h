#pragma once
// The push part of the messaging client: notification options and categories, the
// user-notifications switch, registration with the system through the delivery seam, the
// registration delegate and the device token.
#include <memory>
#include <optional>
#include <vector>

#include "foundation/Value.h"
#include "services/PushCategory.h"
#include "services/PushDeliveryHandler.h"
#include "services/RegistrationDelegate.h"

namespace services {

namespace internal {
class AirshipCore;
}

class Push {
public:
    explicit Push(internal::AirshipCore& core) : core_(core) {}

    unsigned notificationOptions() const { return options_; }
    // New options register again when notifications are enabled (one authorisation request
    // with them, then the registration callbacks).
    void setNotificationOptions(unsigned options);
    const std::vector<PushCategory>& customCategories() const { return categories_; }
    void setCustomCategories(std::vector<PushCategory> categories) {
        categories_ = std::move(categories);
    }
    bool userPushNotificationsEnabled() const { return enabled_; }
    // Switching on asks for authorisation with the options and registers (updateRegistration).
    void setUserPushNotificationsEnabled(bool enabled);
    // Registers the categories and options again when notifications are enabled; asked
    // while a registration runs, it runs again once that one has finished.
    void updateRegistration();

    void setRegistrationDelegate(std::weak_ptr<RegistrationDelegate> delegate) {
        registrationDelegate_ = std::move(delegate);
    }
    // The seam to the notification centre; the messaging client keeps it.
    void setDeliveryHandler(std::shared_ptr<PushDeliveryHandler> handler) {
        handler_ = std::move(handler);
    }
    std::shared_ptr<PushDeliveryHandler> deliveryHandler() const { return handler_; }

    unsigned authorizedNotificationSettings() const { return authorized_; }
    PushAuthorizationStatus authorizationStatus() const { return status_; }
    // The device token the application forwarded, as lower-case hex; empty before.
    const std::string& deviceToken() const { return token_; }

    // From AppIntegration.
    void didRegisterForRemoteNotifications(const foundation::Data& token);
    void didFailToRegisterForRemoteNotifications(const foundation::Error& error);

private:
    internal::AirshipCore& core_;
    unsigned options_ =
        PushNotificationOptionAlert | PushNotificationOptionBadge | PushNotificationOptionSound;
    std::vector<PushCategory> categories_;
    bool enabled_ = false;
    bool registering_ = false;
    bool registrationQueued_ = false;
    unsigned authorized_ = 0;
    PushAuthorizationStatus status_ = PushAuthorizationStatus::NotDetermined;
    std::string token_;
    std::weak_ptr<RegistrationDelegate> registrationDelegate_;
    std::shared_ptr<PushDeliveryHandler> handler_;
};

}  // namespace services
