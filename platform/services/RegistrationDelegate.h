/*
 * Defines the permission bits and authorization states together with the interface through which
 * the outcome of registering for pushes is reported.
 */
#pragma once
// Registration callbacks of the messaging client, on the main run loop.
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Value.h"
#include "services/PushCategory.h"

namespace services {

// Bit flags, so a set of them travels as one unsigned: badge, sound and alert together are 1 + 2 +
// 4 = 7.
enum PushNotificationOptions : unsigned {
    PushNotificationOptionNone = 0,
    PushNotificationOptionBadge = 1,
    PushNotificationOptionSound = 2,
    PushNotificationOptionAlert = 4,
    PushNotificationOptionProvisional = 64,
};

enum class PushAuthorizationStatus {
    NotDetermined = 0,
    Denied = 1,
    Authorized = 2,
    Provisional = 3
};

// Each callback has an empty body, so an implementer overrides just the ones it needs. A signature
// that drifts from these would compile as a separate method and not be called; mark overrides with
// override.
class RegistrationDelegate {
public:
    virtual ~RegistrationDelegate() = default;
    virtual void notificationRegistrationFinished(unsigned /*authorizedSettings*/,
                                                  const std::vector<PushCategory>& /*categories*/,
                                                  PushAuthorizationStatus /*status*/) {}
    virtual void notificationAuthorizedSettingsDidChange(unsigned /*authorizedSettings*/) {}
    virtual void apnsRegistrationSucceeded(const foundation::Data& /*deviceToken*/) {}
    virtual void apnsRegistrationFailed(const foundation::Error& /*error*/) {}
};

}  // namespace services
