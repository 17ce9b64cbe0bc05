/*
 * Runs push registration, one round at a time. A changed setting leads to updateRegistration,
 * which asks the delivery handler for authorisation; the answer is applied on the main queue,
 * reported to the delegate and, if something was granted, followed by remote registration. The
 * device token arrives later through didRegisterForRemoteNotifications, which stores and uploads
 * it. Requests made during a round are merged into a single follow-up.
 */
#include "services/Push.h"

#include <cstdio>

#include "foundation/Dispatch.h"
#include "services/internal/AirshipCore.h"

namespace services {

namespace {
std::string hexOf(const foundation::Data& token) {
    std::string hex;
    for (auto b : token) {
        char buf[3];
        // Two digits keep the leading zero, so bytes 10 and 255 give "0aff"; the third char of the
        // buffer holds the terminator.
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    return hex;
}
}  // namespace

void Push::setUserPushNotificationsEnabled(bool enabled) {
    core_.log.record("setUserPushNotificationsEnabled",
                     foundation::Value::dictionary({{"enabled", enabled}}));
    // Enabling twice does not ask again. Switching off only clears the flag: the last
    // authorisation and token are kept.
    const bool changed = enabled != enabled_;
    enabled_ = enabled;
    if (enabled && changed) updateRegistration();
}

void Push::setNotificationOptions(unsigned options) {
    const bool changed = options != options_;
    options_ = options;
    if (changed && enabled_) updateRegistration();
}

void Push::updateRegistration() {
    foundation::Value categories = foundation::Value::array();
    for (const auto& c : categories_) categories.append(c.identifier);
    core_.log.record("updateRegistration",
                     foundation::Value::dictionary({{"options", static_cast<long long>(options_)},
                                                    {"categories", categories},
                                                    {"enabled", enabled_}}));
    if (!enabled_) return;
    if (registering_) {
        // The running registration used what was set before: one more follows it.
        registrationQueued_ = true;
        return;
    }
    // Setting a handler does not start registration by itself, so updateRegistration has to be
    // called again afterwards.
    if (!handler_) {
        core_.log.record("registrationDeferred",
                         foundation::Value::dictionary({{"reason", "no delivery handler"}}));
        return;
    }
    registering_ = true;
    // Captured by the callbacks and checked before any member is touched, since the answer may
    // come after the client is gone.
    auto alive = core_.alive;
    handler_->requestAuthorization(options_, categories_, [this, alive](unsigned granted) {
        // The handler may answer on another thread or before requestAuthorization returns. Posting
        // to the main queue puts the state changes and delegate calls there in both cases.
        foundation::dispatch::mainAsync([this, alive, granted] {
            if (!*alive) return;
            registering_ = false;
            const unsigned before = authorized_;
            authorized_ = granted;
            // Nothing granted counts as denied; otherwise the provisional bit decides, whatever
            // other bits are set.
            status_ = granted == 0 ? PushAuthorizationStatus::Denied
                      : (granted & PushNotificationOptionProvisional)
                          ? PushAuthorizationStatus::Provisional
                          : PushAuthorizationStatus::Authorized;
            core_.log.record(
                "registrationFinished",
                foundation::Value::dictionary({{"authorized", static_cast<long long>(granted)},
                                               {"status", static_cast<int>(status_)}}));
            auto delegate = registrationDelegate_.lock();
            if (delegate) {
                delegate->notificationRegistrationFinished(authorized_, categories_, status_);
                // A first refusal leaves the value at 0, so only the finished callback is sent; a
                // first grant sends both.
                if (before != authorized_)
                    delegate->notificationAuthorizedSettingsDidChange(authorized_);
            }
            if (granted != 0 && handler_) handler_->registerForRemoteNotifications();
            if (registrationQueued_) {
                // Cleared before the call so that the new round starts with no follow-up pending.
                registrationQueued_ = false;
                updateRegistration();
            }
        });
    });
}

void Push::didRegisterForRemoteNotifications(const foundation::Data& token) {
    token_ = hexOf(token);
    // The log gets a redacted token, while the upload below needs the full one.
    core_.log.record("deviceTokenRegistered",
                     foundation::Value::dictionary({{"token", redactedIdentifier(token_)}}));
    core_.upload("device_token", foundation::Value::dictionary({{"token", token_}}),
                 AirshipFeaturePush);
    // The delegate receives the raw bytes, not the hex text.
    if (auto delegate = registrationDelegate_.lock()) delegate->apnsRegistrationSucceeded(token);
}

void Push::didFailToRegisterForRemoteNotifications(const foundation::Error& error) {
    core_.log.record("deviceTokenFailed",
                     foundation::Value::dictionary({{"error", error.description()}}));
    if (auto delegate = registrationDelegate_.lock()) delegate->apnsRegistrationFailed(error);
}

}  // namespace services
