#pragma once
// The application's side of the notification centre. Each completion handler must be
// called once; the centre ignores further calls, and one dropped without a call completes
// with nothing presented.
#include <functional>

#include "notify/Notification.h"
#include "notify/NotificationOptions.h"
#include "notify/NotificationResponse.h"

namespace notify {

class UserNotificationCenter;

class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // A notification arrives while the application runs: how to present it
    // (PresentationOptions; 0 shows nothing).
    virtual void userNotificationCenter(UserNotificationCenter& center,
                                        const Notification& notification,
                                        std::function<void(unsigned)> completionHandler) {
        (void)center;
        (void)notification;
        completionHandler(PresentationOptionNone);
    }
    // The user answered a notification.
    virtual void userNotificationCenter(UserNotificationCenter& center,
                                        const NotificationResponse& response,
                                        std::function<void()> completionHandler) {
        (void)center;
        (void)response;
        completionHandler();
    }
};

}  // namespace notify
