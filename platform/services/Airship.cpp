/*
 * Puts a thin, stateless facade over one messaging core that lives from take-off to landing.
 * Take-off creates the core and asks it to register the channel; the accessors then hand out the
 * core's parts. They use the core without checking for it, so they need a successful take-off
 * first.
 */
#include "services/Airship.h"

#include "foundation/Log.h"
#include "services/internal/AirshipCore.h"

namespace services {

using internal::AirshipCore;
using internal::airshipCore;

bool Airship::takeOff(const AirshipConfig& config, const foundation::Value& launchOptions) {
    if (internal::currentAirshipCore()) {
        internal::messagingLogger().error("Take-off called twice; ignoring the second");
        return false;
    }
    if (!config.isValid()) {
        internal::messagingLogger().error("Take-off without an application key");
        return false;
    }
    // The core must be in place before the next lines, which reach it through airshipCore().
    internal::currentAirshipCore() = std::make_unique<AirshipCore>(config);
    airshipCore()->log.record(
        "takeOff", foundation::Value::dictionary(
                       {{"features", static_cast<long long>(config.enabledFeatures)},
                        {"launchOptions", launchOptions.isNil() ? foundation::Value::dictionary()
                                                                : launchOptions}}));
    airshipCore()->registerChannelIfNeeded();
    return true;
}

bool Airship::isFlying() { return airshipCore() != nullptr; }

// The facade holds no state, so this reference outlives a landing and serves the next take-off
// too.
Airship& Airship::shared() {
    static Airship* facade = new Airship;
    return *facade;
}

Push& Airship::push() { return airshipCore()->push; }
Channel& Airship::channel() { return airshipCore()->channel; }
PrivacyManager& Airship::privacyManager() { return airshipCore()->privacyManager; }
InAppMessaging& Airship::inAppMessaging() { return airshipCore()->inAppMessaging; }

void Airship::trackScreen(std::string_view screen) {
    airshipCore()->upload("screen_tracking", foundation::Value::dictionary({{"screen", screen}}),
                          AirshipFeatureAnalytics);
}

void Airship::setDeepLinkDelegate(std::weak_ptr<DeepLinkDelegate> delegate) {
    airshipCore()->deepLinkDelegate = std::move(delegate);
}

CallLog& Airship::callLog() { return airshipCore()->log; }

void Airship::land() {
    if (auto* core = airshipCore()) {
        // Both flags are set while the core still exists; the reset below destroys it and lets
        // takeOff() succeed again.
        core->landed = true;
        *core->alive = false;
    }
    internal::currentAirshipCore().reset();
}

}  // namespace services
