/*
 * Translates between the messaging client's push types and the notify layer's types, in both
 * directions. Authorisation, registration and delivery go out through center() or remote(), which
 * pick the object given at construction or else the process-wide one. The static converters work
 * the other way and turn what the application's delegate receives into push types. Apart from the
 * two optional pointers the object keeps no state, so calls do not depend on each other.
 */
#include "services/NotificationCenterDelivery.h"

#include "foundation/Log.h"
#include "notify/NotificationRequest.h"
#include "notify/RemoteNotifications.h"
#include "notify/UserNotificationCenter.h"

namespace services {

namespace {
const foundation::Logger& notificationCenterDeliveryLog() {
    static const foundation::Logger log("com.tunora.services", "Messaging");
    return log;
}
}  // namespace

NotificationCenterDelivery::NotificationCenterDelivery() = default;

// Only the addresses are stored, so both objects must outlive this one.
NotificationCenterDelivery::NotificationCenterDelivery(notify::UserNotificationCenter& center,
                                                       notify::RemoteNotifications& remote)
    : center_(&center), remote_(&remote) {}

notify::UserNotificationCenter& NotificationCenterDelivery::center() const {
    return center_ ? *center_ : notify::UserNotificationCenter::currentNotificationCenter();
}

notify::RemoteNotifications& NotificationCenterDelivery::remote() const {
    return remote_ ? *remote_ : notify::RemoteNotifications::sharedInstance();
}

// Builds one notify category per push category, in the same order. The action option bits are
// passed on unchanged, so PushActionOptions has to keep the same bit meanings as the notify layer.
std::vector<notify::NotificationCategory> NotificationCenterDelivery::notificationCategories(
    const std::vector<PushCategory>& categories) {
    std::vector<notify::NotificationCategory> out;
    for (const auto& c : categories) {
        std::vector<notify::NotificationAction> actions;
        for (const auto& a : c.actions)
            actions.push_back(
                notify::NotificationAction::actionWithIdentifier(a.identifier, a.title, a.options));
        out.push_back(notify::NotificationCategory::categoryWithIdentifier(
            c.identifier, std::move(actions), {}, notify::NotificationCategoryOptionNone));
    }
    return out;
}

void NotificationCenterDelivery::requestAuthorization(unsigned options,
                                                      const std::vector<PushCategory>& categories,
                                                      std::function<void(unsigned)> completion) {
    // Categories are handed over before the answer is known, so they are set even when
    // authorisation is then refused.
    center().setNotificationCategories(notificationCategories(categories));
    center().requestAuthorizationWithOptions(
        options, [options, completion](bool granted, std::optional<foundation::Error> error) {
            if (error)
                notificationCenterDeliveryLog().info("Notification authorisation failed: " +
                                                     error->description());
            // The centre answers only yes or no, so a grant is reported as every bit that was
            // asked for: options 5 completes with 5 or with 0. An error is logged but does not
            // decide the result, and the caller is answered in either case.
            completion(granted ? options : 0);
        });
}

void NotificationCenterDelivery::registerForRemoteNotifications() {
    remote().registerForRemoteNotifications();
}

void NotificationCenterDelivery::deliverNotification(const PushNotification& notification) {
    notify::NotificationContent content;
    content.title = notification.title;
    content.body = notification.body;
    content.userInfo = notification.userInfo;
    content.categoryIdentifier = notification.categoryIdentifier;
    // The null trigger is what makes the request immediate. The callback only logs a failure; the
    // caller of deliverNotification is not told.
    center().addNotificationRequest(
        notify::NotificationRequest::requestWithIdentifier(notification.identifier,
                                                           std::move(content), nullptr),
        [](std::optional<foundation::Error> error) {
            if (error)
                notificationCenterDeliveryLog().info("Push not shown: " + error->description());
        });
}

void NotificationCenterDelivery::deliverBackgroundNotification(const foundation::Value& userInfo) {
    // The fetch result is dropped because nothing here waits for the application to finish its
    // background work.
    remote().deliverRemoteNotification(userInfo, [](notify::BackgroundFetchResult) {});
}

// Reverses the field mapping of deliverNotification, so a push shown through the centre comes back
// with the same identifier, texts, category and userInfo.
PushNotification NotificationCenterDelivery::pushNotification(
    const notify::Notification& notification) {
    const auto& request = notification.request;
    PushNotification n;
    n.identifier = request.identifier;
    n.title = request.content.title;
    n.body = request.content.body;
    n.categoryIdentifier = request.content.categoryIdentifier;
    n.userInfo = request.content.userInfo;
    return n;
}

PushNotificationResponse NotificationCenterDelivery::pushNotificationResponse(
    const notify::NotificationResponse& response) {
    // Starts from the raw action identifier, so a custom button's identifier passes through
    // unchanged. Only the notify layer's default and dismiss identifiers are swapped for the
    // constants that PushNotificationResponse defines.
    PushNotificationResponse r{pushNotification(response.notification), response.actionIdentifier};
    if (response.actionIdentifier == notify::NotificationResponse::DefaultActionIdentifier)
        r.actionIdentifier = PushNotificationResponse::DefaultActionIdentifier;
    else if (response.actionIdentifier == notify::NotificationResponse::DismissActionIdentifier)
        r.actionIdentifier = PushNotificationResponse::DismissActionIdentifier;
    return r;
}

}  // namespace services
