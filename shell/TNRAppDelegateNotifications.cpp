// The alarm's notification and the alarm screen.
#include "foundation/Dispatch.h"
#include "playback/AlarmManager.h"
#include "shell/ShellLog.h"
#include "shell/TNRAppDelegate.h"

namespace tunora {

void TNRAppDelegate::handleAlarmClockNotification() {
    AlarmManager::sharedInstance().handleAlarmClockNotification();
}

void TNRAppDelegate::showAlarm() {
    // STAND-IN: the alarm screen comes with the settings and alarm screens.
    foundation::dispatch::mainAsync(
        [] { shell_log::generalLog().info("Alarm screen requested (not built yet)"); });
}

}  // namespace tunora
