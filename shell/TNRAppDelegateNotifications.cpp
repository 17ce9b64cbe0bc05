// The alarm's notification and the pages a push opens.
#include "football/Strapi.h"
#include "foundation/Dispatch.h"
#include "playback/AlarmManager.h"
#include "shell/TNRAppDelegate.h"

namespace tunora {

void TNRAppDelegate::handleAlarmClockNotification() {
    AlarmManager::sharedInstance().handleAlarmClockNotification();
}

void TNRAppDelegate::openPageTarget(const TNRPushActions::PageTarget& page) {
    using Route = TNRPushActions::Route;
    if (page.route == Route::Unknown || page.route == Route::UnknownSubtarget) return;
    performRoute(TNRPushActions::routeName(page.route), page.argument.value_or(""));
}

void TNRAppDelegate::showMatchList() { showDiscoverBundesliga(); }

void TNRAppDelegate::fetchMatchStations(std::function<void()> then) {
    // A failed fetch still goes on: the name is then looked for as a station.
    Strapi::shared().fetchBundesligaMatches(
        [then = std::move(then)](std::optional<std::vector<Match>>,
                                 std::optional<foundation::Error>) {
            foundation::dispatch::mainAsync(then);
        });
}

}  // namespace tunora
