/*
 * Holds a snapshot of the authorization status and the three settings derived from it; a
 * default-constructed one reads as not yet asked, with alert, sound and badge NotSupported.
 */
#pragma once
// What the user allowed.
#include "notify/NotificationOptions.h"

namespace notify {

enum class NotificationSetting : int { NotSupported = 0, Disabled = 1, Enabled = 2 };

struct NotificationSettings {
    AuthorizationStatus authorizationStatus = AuthorizationStatus::NotDetermined;
    NotificationSetting alertSetting = NotificationSetting::NotSupported;
    NotificationSetting soundSetting = NotificationSetting::NotSupported;
    NotificationSetting badgeSetting = NotificationSetting::NotSupported;
};

}  // namespace notify
