/*
 * Moves the analytics hub's current screen to a modal screen and later back, using the shared
 * TNRAnalyticsHelper for both.
 */
#include "screens/settings/CoveredScreen.h"

#include "measurement/TNRAnalyticsHelper.h"

namespace tunora::CoveredScreen {

void logAppeared(const std::string& screen) {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    // No module is set here; giveBack sets both, so callers must save the module as well.
    hub.setUsedAnalyticsScreen(screen);
    hub.logIVWForScreen(screen);
    hub.logScreenViewForScreen(screen);
}

void giveBack(const std::string& coveredScreen, const std::string& coveredModule) {
    if (coveredScreen.empty()) return;
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.logScreenViewForScreen(coveredScreen);
    hub.logIVWForScreen(coveredScreen);
    hub.setUsedAnalyticsScreen(coveredScreen);
    hub.setUsedAnalyticsModule(coveredModule);
}

}  // namespace tunora::CoveredScreen
