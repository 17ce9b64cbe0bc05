#pragma once
// The user's answer to a notification: a tap on its body (the default action), one of its
// category's buttons, or a dismissal.
#include <string>

#include "notify/Notification.h"

namespace notify {

struct NotificationResponse {
    // The action keys of a tap on the body and of a dismissal (the desktop server's own
    // key for the body is "default" as well).
    static constexpr const char* DefaultActionIdentifier = "default";
    static constexpr const char* DismissActionIdentifier = "dismiss";

    Notification notification;
    std::string actionIdentifier;
};

}  // namespace notify
