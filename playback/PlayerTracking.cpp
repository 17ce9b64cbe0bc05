// The player's part in asking for the tracking permission: after a configured number of
// successful starts (with tracking consent), once, after a configured delay.
#include <algorithm>
#include <string>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRTrackingPermission.h"
#include "playback/Player.h"

namespace tunora {

void Player::requestTrackingAfterConfiguredStreams() {
    auto& d = foundation::UserDefaults::standardUserDefaults();
    if (!d.boolForKey("CmpAllowsTracking")) return;
    constexpr const char* kRemaining = "TNRRemainingSuccessfulStreamStartsBeforeAskingATT";
    const foundation::Value stored = d.objectForKey(kRemaining);
    if (stored.isNil()) return;
    const long long remaining = stored.integerValue();
    if (remaining <= 0) return;
    if (remaining == 1) {
        const double delay = std::max(0.0, d.doubleForKey("TNRSecondsDelayForATT"));
        foundation::Logger("de.tunora.tunora", "General")
            .debug("Asking for the tracking permission in " + std::to_string(delay) + " s");
        foundation::dispatch::mainAfter(
            delay, [] { TNRTrackingPermission::sharedInstance().requestTrackingPermission(); });
    }
    d.setInteger(remaining - 1, kRemaining);
}

}  // namespace tunora
