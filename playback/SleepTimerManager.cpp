/*
 * Counts down by ticks of a repeating one-second timer: currentSeconds_ holds what is left,
 * userSeconds_ the chosen duration it returns to. startTimer schedules the timer, its callback
 * enters updateTimer, and at zero stopTimer clears the countdown before a pause of the player is
 * queued. Going to the background saves the end as a date, and coming back turns that date into
 * seconds again, since ticks missed while suspended are not made up. The mutex guards the shared
 * pointer, not the state behind it.
 */
#include "playback/SleepTimerManager.h"

#include <cmath>
#include <mutex>

#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/StringFormat.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/LiveSleepManager.h"
#include "playback/Player.h"
#include "shell/TNRAppDelegate.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "ui/Application.h"

namespace tunora {
namespace {
std::mutex gSleepTimerManagerMutex;
std::shared_ptr<SleepTimerManager> gSleepTimerManagerInstance;

const foundation::Logger& sleepTimerManagerLog() {
    static const foundation::Logger l("de.tunora.tunora", "General");
    return l;
}

foundation::UserDefaults& sleepTimerManagerDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

void postUpdate() {
    foundation::NotificationCenter::defaultCenter().post(
        SleepTimerManager::SleepTimerUpdateNotification);
}
}  // namespace

// Besides owning the tokens, this object marks the manager's lifetime: the callbacks hold it
// weakly and touch the captured this only while it can still be locked.
struct SleepTimerManager::Observers {
    std::vector<foundation::NotificationCenter::ObserverToken> tokens;
};

// The non-recursive mutex stays locked while the stored duration is applied, so nothing reached
// from setUserSeconds may call sharedInstance again.
SleepTimerManager& SleepTimerManager::sharedInstance() {
    std::lock_guard<std::mutex> lock(gSleepTimerManagerMutex);
    if (!gSleepTimerManagerInstance) {
        gSleepTimerManagerInstance = std::make_shared<SleepTimerManager>();
        // Read as an unsigned 32-bit value, as it was stored.
        const auto stored =
            static_cast<std::uint32_t>(sleepTimerManagerDefaults().integerForKey(UserSecondsKey));
        gSleepTimerManagerInstance->setUserSeconds(static_cast<std::int32_t>(stored));
    }
    return *gSleepTimerManagerInstance;
}

// An injected instance is used as it is, without loading the stored duration; null makes the next
// sharedInstance call build a fresh one.
void SleepTimerManager::setSharedInstanceForTesting(std::shared_ptr<SleepTimerManager> instance) {
    std::lock_guard<std::mutex> lock(gSleepTimerManagerMutex);
    gSleepTimerManagerInstance = std::move(instance);
}

SleepTimerManager::SleepTimerManager() : observers_(std::make_shared<Observers>()) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto& mainQueue = foundation::OperationQueue::main();
    // The observers hold the manager weakly: they outlive nothing of it.
    std::weak_ptr<Observers> alive = observers_;
    observers_->tokens.push_back(center.addObserver(ui::Application::DidEnterBackgroundNotification,
                                                    nullptr, mainQueue,
                                                    [this, alive](const foundation::Notification&) {
                                                        if (alive.lock()) enteringBackground();
                                                    }));
    observers_->tokens.push_back(
        center.addObserver(ui::Application::WillEnterForegroundNotification, nullptr, mainQueue,
                           [this, alive](const foundation::Notification&) {
                               if (alive.lock()) enteringForeground();
                           }));
}

SleepTimerManager::~SleepTimerManager() {
    if (sleepTimer_) sleepTimer_->invalidate();
    dropDefaultsObservers();
}

void SleepTimerManager::dropDefaultsObservers() {
    for (auto& t : observers_->tokens)
        foundation::NotificationCenter::defaultCenter().removeObserver(t);
    observers_->tokens.clear();
}

bool SleepTimerManager::liveActivitiesAllowed() {
    return TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice();
}

// Resets the remaining time as well: with 40 s left of 600, setting 900 makes the next tick leave
// 899. Zero is stored but not passed on to the live activity.
void SleepTimerManager::setUserSeconds(std::int32_t seconds) {
    userSeconds_ = seconds;
    currentSeconds_ = seconds;
    sleepTimerManagerDefaults().setInteger(seconds, UserSecondsKey);
    if (userSeconds_ == 0 || !liveActivitiesAllowed()) return;
    if (auto name = currentStationName())
        LiveSleepManager::shared().updateLiveCountdownWithPlayable(*name, userSeconds_);
}

// Ends an earlier countdown first, without a notification, so that two timers do not tick the same
// counter. The countdown runs without a station too; the push attribute and the live activity need
// its name.
void SleepTimerManager::startTimer() {
    currentSeconds_ = userSeconds_;
    stopTimer(false);
    sleepTimer_ = foundation::Timer::scheduledTimer(
        foundation::RunLoop::main(), 1.0, true,
        [alive = std::weak_ptr<Observers>(observers_), this](foundation::Timer&) {
            if (alive.lock()) updateTimer();
        });
    timerIsRunning_ = true;
    sleepTimerManagerLog().debug(foundation::stringWithFormat(
        "Sleep timer started with %@ seconds", {static_cast<long long>(currentSeconds_)}));
    if (!Player::sharedInstance().currentStationSubdomain()) return;
    const auto name = currentStationName();
    if (!name) return;
    TNRAppDelegate::sharedInstance().trackPushProviderCustomField(*name,
                                                                  PushFieldUserSetSleeptimer);
    if (liveActivitiesAllowed())
        LiveSleepManager::shared().startLiveCountdownWithPlayable(*name, currentSeconds_);
}

// The seconds and the running flag are settled before the notification, so listeners see the idle
// state. Removing the target date keeps this countdown's end from being applied to a later one.
void SleepTimerManager::stopTimer(bool notify) {
    currentSeconds_ = userSeconds_;
    if (sleepTimer_) sleepTimer_->invalidate();
    sleepTimer_.reset();
    timerIsRunning_ = false;
    if (notify) postUpdate();
    sleepTimerManagerDefaults().removeObjectForKey(TargetDateKey);
    LiveSleepManager::shared().stopAllLiveCountdowns();
}

// With 2 chosen, the first tick leaves 1 and the second reaches 0 and stops. stopTimer puts the
// chosen duration back, so after a countdown of 900 listeners read 15:00, not 00:00.
void SleepTimerManager::updateTimer() {
    currentSeconds_ = std::max(currentSeconds_ - 1, 0);
    if (currentSeconds_ == 0) {
        stopTimer();
        timerIsRunning_ = false;
        sleepTimerManagerLog().debug("Sleep timer ran out: pausing the player");
        // After the tick has returned.
        foundation::OperationQueue::main().addOperation([] { Player::pause(); });
    }
    postUpdate();
}

// With 120 s left at 10:00:00 the stored end is 10:02:00; an idle timer stores nothing.
void SleepTimerManager::enteringBackground() {
    if (!timerIsRunning_) return;
    sleepTimerManagerDefaults().setObject(
        foundation::Value(foundation::Clock::current().now().dateByAddingTimeInterval(
            static_cast<double>(currentSeconds_))),
        TargetDateKey);
}

void SleepTimerManager::enteringForeground() {
    if (!timerIsRunning_) return;
    const foundation::Value target = sleepTimerManagerDefaults().objectForKey(TargetDateKey);
    if (!target.isDate()) return;
    // Fractions are cut off: 59.6 s become 59, and 0.6 s become 0, which counts as run out.
    const double left =
        std::trunc(target.date().timeIntervalSinceDate(foundation::Clock::current().now()));
    if (left >= 1) {
        currentSeconds_ = static_cast<std::int32_t>(left);
        return;
    }
    // Ran out while suspended: nothing plays any more to be paused.
    currentSeconds_ = 0;
    stopTimer();
}

// Empty when no station is current, there is no context, the station is not found or its name is
// not a string. The block can fill name by reference because performAndWait returns after the
// block has run.
std::optional<std::string> SleepTimerManager::currentStationName() {
    const auto subdomain = Player::sharedInstance().currentStationSubdomain();
    if (!subdomain) return std::nullopt;
    auto& entities = EntityManager::sharedInstance();
    auto context = entities.mainContext();
    if (!context) return std::nullopt;
    std::optional<std::string> name;
    context->performAndWait([&] {
        auto station =
            entities.stationWithSubdomain(*subdomain, context, false, Player::kTypeRadio);
        if (!station) return;
        const foundation::Value v = station->valueForKey("name");
        if (v.isString()) name = v.string();
    });
    return name;
}

// 65 s gives 01:05 and 3725 s gives 62:05, as there is no hours field.
std::string SleepTimerManager::currentTimeString() const {
    return foundation::stringWithFormat("%02i:%02i",
                                        {static_cast<long long>(currentSeconds_ / 60),
                                         static_cast<long long>(currentSeconds_ % 60)});
}

// Integer division drops a started minute: 90 s shows as 1, 59 s as 0.
std::string SleepTimerManager::userMinutesString() const {
    const std::string format = foundation::Bundle::mainBundle().localizedStringForKey(
        "tnr_label_sleeptimer_timeover_minutes", "%i min");
    return foundation::stringWithFormat(format, {static_cast<long long>(userSeconds_ / 60)});
}

}  // namespace tunora
