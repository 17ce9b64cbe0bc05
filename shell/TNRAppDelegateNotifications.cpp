// The alarm's notification and the pages a push opens.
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

}  // namespace tunora
