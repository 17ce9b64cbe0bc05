// The application delegate as the notification centre's delegate, and the alarm screen.
#include "foundation/Dispatch.h"
#include "notify/UserNotificationCenter.h"
#include "playback/AlarmManager.h"
#include "shell/ShellLog.h"
#include "shell/TNRAppDelegate.h"

namespace tunora {

void TNRAppDelegate::userNotificationCenter(notify::UserNotificationCenter&,
                                            const notify::Notification& notification,
                                            std::function<void(unsigned)> completionHandler) {
    // In the foreground the alarm is not shown: it rings at once.
    if (notification.request.identifier == AlarmManager::AlarmNotificationIdentifier)
        AlarmManager::sharedInstance().handleAlarmClockNotification();
    completionHandler(notify::PresentationOptionNone);
}

void TNRAppDelegate::userNotificationCenter(notify::UserNotificationCenter&,
                                            const notify::NotificationResponse& response,
                                            std::function<void()> completionHandler) {
    if (response.notification.request.identifier == AlarmManager::AlarmNotificationIdentifier)
        AlarmManager::sharedInstance().handleAlarmClockNotification();
    completionHandler();
}

void TNRAppDelegate::showAlarm() {
    // STAND-IN: the alarm screen comes with the settings and alarm screens.
    foundation::dispatch::mainAsync(
        [] { shell_log::generalLog().info("Alarm screen requested (not built yet)"); });
}

}  // namespace tunora
