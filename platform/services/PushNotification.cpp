/*
 * Turns a raw push payload into a notification, rejecting one that has neither text to show nor a
 * silent-delivery flag.
 */
#include "services/PushNotification.h"

namespace services {

std::optional<PushNotification> PushNotification::fromPayload(const foundation::Value& payload,
                                                              std::string fallbackIdentifier) {
    if (!payload.isDictionary() || !payload["aps"].isDictionary()) return std::nullopt;
    const auto& aps = payload["aps"];
    PushNotification n;
    n.userInfo = payload;
    // The payload's own identifier counts only when it is a non-empty string; otherwise the
    // caller's fallback is used.
    n.identifier = payload["_"].isString() && !payload["_"].string().empty()
                       ? payload["_"].string()
                       : std::move(fallbackIdentifier);
    if (aps["category"].isString()) n.categoryIdentifier = aps["category"].string();
    const auto& alert = aps["alert"];
    if (alert.isString()) {
        n.body = alert.string();
    } else if (alert.isDictionary()) {
        if (alert["title"].isString()) n.title = alert["title"].string();
        if (alert["body"].isString()) n.body = alert["body"].string();
    }
    // Text outranks the flag: a body of "Hi" with content-available 1 is not silent, while a badge
    // with content-available 0 and no text is dropped below.
    n.isSilent = n.title.empty() && n.body.empty() && aps["content-available"].integerValue() == 1;
    if (n.title.empty() && n.body.empty() && !n.isSilent) return std::nullopt;
    return n;
}

}  // namespace services
