#pragma once
// Requests, notifications and categories as property-list values, for the centre's file.
#include <optional>

#include "foundation/Value.h"
#include "notify/Notification.h"
#include "notify/NotificationCategory.h"

namespace notify::internal {

constexpr const char* kErrorDomain = "NotificationErrorDomain";

foundation::Value encodeRequest(const NotificationRequest& request);
// None when the value is not a request this centre wrote (a damaged or foreign entry).
std::optional<NotificationRequest> decodeRequest(const foundation::Value& value);
foundation::Value encodeCategory(const NotificationCategory& category);
std::optional<NotificationCategory> decodeCategory(const foundation::Value& value);

}  // namespace notify::internal
