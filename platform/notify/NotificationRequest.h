#pragma once
// A notification to show: an identifier (a new request with the same identifier replaces
// the pending one), its content and its trigger (none: at once).
#include <string>
#include <string_view>

#include "notify/NotificationContent.h"
#include "notify/NotificationTrigger.h"

namespace notify {

struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
    NotificationTriggerPtr trigger;

    static NotificationRequest requestWithIdentifier(std::string_view identifier,
                                                     NotificationContent content,
                                                     NotificationTriggerPtr trigger) {
        return NotificationRequest{std::string(identifier), std::move(content),
                                   std::move(trigger)};
    }
};

}  // namespace notify
