/*
 * Defines the authorization states as a scoped enum and the option sets as unscoped enums over
 * unsigned, so that flags joined with | fit the plain unsigned option fields of actions and
 * categories.
 */
#pragma once
// The option sets and states of user notifications, with the platform's values (callers
// store and compare these numbers).

namespace notify {

// One state at a time, not bits: Provisional is 3 but does not mean Denied and Authorized
// together.
enum class AuthorizationStatus : int {
    NotDetermined = 0,
    Denied = 1,
    Authorized = 2,
    Provisional = 3,
    Ephemeral = 4,
};

enum AuthorizationOptions : unsigned {
    AuthorizationOptionNone = 0,
    AuthorizationOptionBadge = 1u << 0,
    AuthorizationOptionSound = 1u << 1,
    AuthorizationOptionAlert = 1u << 2,
    AuthorizationOptionCarPlay = 1u << 3,
    AuthorizationOptionCriticalAlert = 1u << 4,
    AuthorizationOptionProvidesAppNotificationSettings = 1u << 5,
    AuthorizationOptionProvisional = 1u << 6,
};

// Bits differ from AuthorizationOptions after the first three: 8 is List here but CarPlay there.
enum PresentationOptions : unsigned {
    PresentationOptionNone = 0,
    PresentationOptionBadge = 1u << 0,
    PresentationOptionSound = 1u << 1,
    PresentationOptionAlert = 1u << 2,
    PresentationOptionList = 1u << 3,
    PresentationOptionBanner = 1u << 4,
};

enum NotificationActionOptions : unsigned {
    NotificationActionOptionNone = 0,
    NotificationActionOptionAuthenticationRequired = 1u << 0,
    NotificationActionOptionDestructive = 1u << 1,
    NotificationActionOptionForeground = 1u << 2,
};

enum NotificationCategoryOptions : unsigned {
    NotificationCategoryOptionNone = 0,
    NotificationCategoryOptionCustomDismissAction = 1u << 0,
};

}  // namespace notify
