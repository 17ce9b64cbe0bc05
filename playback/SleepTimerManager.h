#pragma once
// The sleep timer: counts a chosen number of seconds down once a second on the main run
// loop, announces every tick as SleepTimerUpdate and pauses the player at zero. The chosen
// duration is kept in the user defaults; while the application is in the background the
// end date is kept too, so a suspended application catches up when it comes back. On test
// devices a running countdown is also shown as a live activity. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace foundation {
class Timer;
}

namespace tunora {

class SleepTimerManager {
public:
    static constexpr const char* SleepTimerUpdateNotification = "SleepTimerUpdate";
    static constexpr const char* UserSecondsKey = "TNRSleepTimerUserSeconds";
    static constexpr const char* TargetDateKey = "TNRSleepTimerTargetDate";
    // Push attribute naming the station a sleep timer was set for.
    static constexpr const char* PushFieldUserSetSleeptimer = "user_set_sleeptimer";

    // Created once; takes the stored duration.
    static SleepTimerManager& sharedInstance();
    static void setSharedInstanceForTesting(std::shared_ptr<SleepTimerManager> instance);

    SleepTimerManager();
    virtual ~SleepTimerManager();
    SleepTimerManager(const SleepTimerManager&) = delete;
    SleepTimerManager& operator=(const SleepTimerManager&) = delete;

    std::int32_t userSeconds() const { return userSeconds_; }
    // Sets the duration (a running countdown goes on from it) and stores it.
    void setUserSeconds(std::int32_t seconds);
    std::int32_t currentSeconds() const { return currentSeconds_; }
    bool timerIsRunning() const { return timerIsRunning_; }
    const std::shared_ptr<foundation::Timer>& sleepTimer() const { return sleepTimer_; }

    void startTimer();
    void stopTimer() { stopTimer(true); }
    void stopTimer(bool notify);
    // The 1 s tick.
    void updateTimer();
    void enteringBackground();
    void enteringForeground();

    // Name of the radio station that plays, when it is in the store.
    virtual std::optional<std::string> currentStationName();
    // "mm:ss" of the remaining seconds (minutes may have more digits).
    std::string currentTimeString() const;
    // The localised "n minutes" of the chosen duration.
    std::string userMinutesString() const;

private:
    // Live activities are shown on test devices only.
    bool liveActivitiesAllowed();
    void dropDefaultsObservers();

    std::int32_t userSeconds_ = 0;
    std::int32_t currentSeconds_ = 0;
    std::shared_ptr<foundation::Timer> sleepTimer_;
    bool timerIsRunning_ = false;
    struct Observers;
    std::shared_ptr<Observers> observers_;
};

}  // namespace tunora
