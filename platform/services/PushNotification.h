#pragma once
// A remote notification as the messaging client hands it to the notification centre, and
// the person's answer to it.
#include <optional>
#include <string>

#include "foundation/Value.h"

namespace services {

struct PushNotification {
    std::string identifier;  // the request identifier (the push id)
    std::string categoryIdentifier;
    std::string title, body;
    foundation::Value userInfo;  // the whole payload: "aps" and the custom keys
    bool isSilent = false;       // "content-available" without an alert

    // Reads a delivered payload; nothing when it is not a dictionary with an "aps" one.
    static std::optional<PushNotification> fromPayload(const foundation::Value& payload,
                                                       std::string fallbackIdentifier);
};

struct PushNotificationResponse {
    // The action identifier of a tap on the notification's body.
    static constexpr const char* DefaultActionIdentifier =
        "com.apple.UNNotificationDefaultActionIdentifier";
    static constexpr const char* DismissActionIdentifier =
        "com.apple.UNNotificationDismissActionIdentifier";

    PushNotification notification;
    std::string actionIdentifier = DefaultActionIdentifier;
};

}  // namespace services
