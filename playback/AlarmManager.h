#pragma once
// The alarm clock: the armed flag, time of day, station and repeat weekdays, kept in the
// standard user defaults; one local notification at the next alarm moment; and, when it
// arrives, the station started through the ordinary play request with no pre-roll. A
// fallback sound rings when no stream plays within 20 s of the alarm or the play fails.
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"

namespace foundation {
class DateFormatter;
class Timer;
struct Notification;
}  // namespace foundation
namespace av {
class AudioPlayer;
}

namespace tunora {

class AlarmManager : public std::enable_shared_from_this<AlarmManager> {
public:
    static constexpr const char* CurrentAlarmTimeKey = "TNRCurrentAlarmTime";
    static constexpr const char* CurrentAlarmStationIdKey = "TNRCurrentAlarmStationId";
    static constexpr const char* SelectedAlarmWeekdaysKey = "TNRSelectedAlarmWeekdays";
    // The armed flag, kept so that a new process shows and schedules what the listener set.
    static constexpr const char* AlarmIsActiveKey = "TNRAlarmIsActive";
    static constexpr const char* AlarmNotificationIdentifier = "TNRAlarmTimeReachedNotification";
    // Posted synchronously on the default centre, no sender, no user info.
    static constexpr const char* AlarmUpdateNotification = "AlarmUpdate";
    static constexpr const char* FallbackSoundName = "fallback-ringtone.caf";
    // Seconds after the alarm within which a stream must be playing.
    static constexpr double FallbackDelay = 20;

    static AlarmManager& sharedInstance();
    static void setSharedInstanceForTesting(std::shared_ptr<AlarmManager> instance);

    // Restores the settings and the armed flag; schedules nothing (see reconcileAtLaunch).
    AlarmManager();
    ~AlarmManager();
    AlarmManager(const AlarmManager&) = delete;
    AlarmManager& operator=(const AlarmManager&) = delete;

    bool alarmIsActive() const { return alarmIsActive_; }
    void setAlarmIsActive(bool active);
    const std::vector<std::string>& availableRepeatDayNames() const { return dayNames_; }
    const std::vector<std::string>& availableRepeatDayShortNames() const { return dayShortNames_; }
    // Weekday indices (0 Monday ... 6 Sunday) in the order chosen; empty = every day.
    const std::vector<long long>& selectedRepeatDays() const { return selectedRepeatDays_; }
    foundation::Date currentAlarmTime() const { return currentAlarmTime_; }
    void setCurrentAlarmTime(foundation::Date time);
    const std::optional<std::string>& currentAlarmSubdomain() const { return subdomain_; }
    void setCurrentAlarmSubdomain(std::optional<std::string> subdomain);
    // "HH:mm", for the screens.
    const foundation::DateFormatter& dateFormatter() const { return *dateFormatter_; }

    void updateDayIndex(long long index, bool isSelected);
    bool isDayIndexSelected(long long index) const;
    // Short names of the selected days, Monday first, joined by ", "; "" when none.
    std::string selectedRepeatDayShortNames() const;

    void executeAlarm();
    void handleAlarmClockNotification();
    void scheduleAlarmTimer();
    void cancelAlarmNotification();
    // The next alarm moment after now in the current calendar (second 10 of the minute).
    foundation::Date getScheduleDateForAlarmTime(foundation::Date alarmTime,
                                                 const std::vector<long long>& weekdays) const;
    // Makes the notification centre match the stored armed flag: armed schedules the next
    // occurrence afresh, disarmed removes any request a previous process left.
    void reconcileAtLaunch();

    // The fallback sound (none until it rang once).
    const std::shared_ptr<av::AudioPlayer>& fallbackPlayer() const { return fallback_; }
    bool isRingingFallback() const;
    void stopFallbackSound();

    // Weekday index of a calendar weekday (1 Sunday ... 7 Saturday).
    static long long weekdayIndex(long weekday) { return (weekday + 5) % 7; }

private:
    std::optional<std::string> alarmStationName() const;
    void watchAlarmStart();
    void endWatch();
    void ringFallback(std::string_view why);
    void requestRefused(unsigned long long generation);
    void postUpdate();

    bool alarmIsActive_ = false;
    std::vector<std::string> dayNames_, dayShortNames_;
    std::vector<long long> selectedRepeatDays_;
    foundation::Date currentAlarmTime_;
    std::optional<std::string> subdomain_;
    std::unique_ptr<foundation::DateFormatter> dateFormatter_;
    unsigned long long scheduleGeneration_ = 0;
    // After a ring: the 20 s watch and the observers of the play's outcome.
    std::shared_ptr<foundation::Timer> watchTimer_;
    struct Watch;
    std::shared_ptr<Watch> watch_;
    std::shared_ptr<av::AudioPlayer> fallback_;
    bool ringing_ = false;
};

}  // namespace tunora
