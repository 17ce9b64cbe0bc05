#pragma once
// What a notification shows and carries. The mutable and immutable forms are one type here.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "notify/NotificationAttachment.h"
#include "notify/NotificationSound.h"

namespace notify {

// How a notification asks for attention. Critical: it stays on the desktop until answered and
// its sound rings until then (an alarm).
enum class NotificationInterruptionLevel { Active, Critical };

struct NotificationContent {
    std::string title;
    std::string subtitle;
    std::string body;
    std::optional<NotificationSound> sound;  // none: silent
    foundation::Value userInfo;              // a dictionary or null
    std::string threadIdentifier;
    std::string categoryIdentifier;
    std::vector<NotificationAttachment> attachments;
    std::optional<long> badge;
    NotificationInterruptionLevel interruptionLevel = NotificationInterruptionLevel::Active;

    bool operator==(const NotificationContent&) const = default;
};

using MutableNotificationContent = NotificationContent;

}  // namespace notify
