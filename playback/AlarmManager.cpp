/*
 * Keeps one alarm (time, station, weekdays, on or off) in memory and in the user defaults, and
 * turns it into a single pending notification for its next occurrence. Changes to the time, the
 * days or the switch plan that notification again while the alarm is on. When the alarm goes off,
 * executeAlarm() asks for the station to be played and watches its stream; a bundled sound rings
 * if there is no station, the stream fails or it takes too long. Callbacks reach the object
 * through weak pointers, so it must be owned by a shared_ptr, as sharedInstance() does.
 */
#include "playback/AlarmManager.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "av/AudioPlayer.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Calendar.h"
#include "foundation/Clock.h"
#include "foundation/DateFormatter.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/StringFormat.h"
#include "foundation/UserDefaults.h"
#include "notify/CalendarNotificationTrigger.h"
#include "notify/UserNotificationCenter.h"
#include "playback/Player.h"
#include "playback/PlayerNotifications.h"
#include "shell/TNRAppDelegate.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"

namespace tunora {

namespace {

// Guards the instance pointer, not the state of the alarm itself.
std::mutex gAlarmManagerMutex;
std::shared_ptr<AlarmManager> gAlarmManagerInstance;

const foundation::Logger& alarmManagerGeneralLog() {
    static const foundation::Logger l("de.tunora.tunora", "General");
    return l;
}
foundation::UserDefaults& alarmManagerDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// Index 0 is Monday and 6 is Sunday. The saved weekday indexes follow this order, so moving an
// entry would change the meaning of days already stored. The constructor adds "_s" to a key for
// the short name.
constexpr const char* kDayKeys[7] = {
    "tnr_label_monday", "tnr_label_tuesday",  "tnr_label_wednesday", "tnr_label_thursday",
    "tnr_label_friday", "tnr_label_saturday", "tnr_label_sunday"};
// How long the fallback sound rings at most (whole runs of it).
constexpr double kFallbackRingSeconds = 300;
constexpr unsigned kRadio = 0;

}  // namespace

// Ties observers to a lifetime: dropping the last reference to a Watch unregisters everything it
// collected, so no path has to remove tokens by hand.
struct AlarmManager::Watch {
    std::vector<foundation::NotificationCenter::ObserverToken> tokens;
    ~Watch() {
        for (auto& t : tokens) foundation::NotificationCenter::defaultCenter().removeObserver(t);
    }
};

// Created on first use with make_shared, since weak_from_this() yields nothing without a shared
// owner. The constructor runs with the mutex held and must not call sharedInstance() itself. The
// returned reference does not keep the object alive if a test swaps the instance.
AlarmManager& AlarmManager::sharedInstance() {
    std::lock_guard<std::mutex> lock(gAlarmManagerMutex);
    if (!gAlarmManagerInstance) gAlarmManagerInstance = std::make_shared<AlarmManager>();
    return *gAlarmManagerInstance;
}

// Passing null makes the next sharedInstance() build a new object from the user defaults. The old
// instance may be destroyed in this assignment, with the mutex held, so its destructor must not
// call sharedInstance() either.
void AlarmManager::setSharedInstanceForTesting(std::shared_ptr<AlarmManager> instance) {
    std::lock_guard<std::mutex> lock(gAlarmManagerMutex);
    gAlarmManagerInstance = std::move(instance);
}

// Restores the saved state but schedules nothing; reconcileAtLaunch() does that.
AlarmManager::AlarmManager() : dateFormatter_(std::make_unique<foundation::DateFormatter>()) {
    dateFormatter_->setDateFormat("HH:mm");
    for (const char* key : kDayKeys) {
        dayNames_.push_back(foundation::LocalizedString(key));
        dayShortNames_.push_back(foundation::LocalizedString(std::string(key) + "_s"));
    }
    auto& d = alarmManagerDefaults();
    const foundation::Value time = d.objectForKey(CurrentAlarmTimeKey);
    // With no saved time the alarm starts at the current one, which is not stored until the time
    // is set or the switch is used.
    currentAlarmTime_ = time.isDate() ? time.date() : foundation::Clock::current().now();
    subdomain_ = d.stringForKey(CurrentAlarmStationIdKey);
    const foundation::Value days = d.arrayForKey(SelectedAlarmWeekdaysKey);
    // A missing list leaves the days empty, which the scheduling reads as every day.
    if (days.isArray())
        for (const auto& v : days.arrayValue()) selectedRepeatDays_.push_back(v.integerValue());
    alarmIsActive_ = d.boolForKey(AlarmIsActiveKey);
}

// The timer and the observers hold weak pointers and could not reach a destroyed object, but they
// would stay registered without endWatch().
AlarmManager::~AlarmManager() {
    if (fallback_) fallback_->stop();
    endWatch();
}

void AlarmManager::postUpdate() {
    foundation::NotificationCenter::defaultCenter().post(AlarmUpdateNotification);
}

// Turning the alarm on also replaces a request that is already pending. A refusal arrives later,
// through requestRefused(), so listeners first hear of an active alarm and may then get a second
// update that it is off.
void AlarmManager::setAlarmIsActive(bool active) {
    alarmIsActive_ = active;
    auto& d = alarmManagerDefaults();
    // Stored here too, because the time may still be the one the constructor took from the clock;
    // unsaved, it would be a different time after the next start.
    d.setObject(currentAlarmTime_, CurrentAlarmTimeKey);
    d.setBool(active, Player::AudioSessionNeededForAlarmClockKey);
    d.setBool(active, AlarmIsActiveKey);
    Player::sharedInstance().ensureAudioSessionForAlarmClock();
    if (active) {
        scheduleAlarmTimer();
        // Without a station name the alarm is still set, just not reported.
        if (auto name = alarmStationName())
            TNRAppDelegate::sharedInstance().trackPushProviderCustomFieldUserSetAlarm(*name);
    } else {
        cancelAlarmNotification();
        stopFallbackSound();
    }
    postUpdate();
}

// Scheduling uses the hour and minute of this date and ignores its day.
void AlarmManager::setCurrentAlarmTime(foundation::Date time) {
    currentAlarmTime_ = time;
    alarmManagerDefaults().setObject(time, CurrentAlarmTimeKey);
    if (alarmIsActive_) scheduleAlarmTimer();
    postUpdate();
}

// No station removes the key instead of storing an empty one. executeAlarm() reads the subdomain
// when the alarm goes off and rings the fallback sound if there is none.
void AlarmManager::setCurrentAlarmSubdomain(std::optional<std::string> subdomain) {
    subdomain_ = std::move(subdomain);
    if (subdomain_)
        alarmManagerDefaults().setObject(*subdomain_, CurrentAlarmStationIdKey);
    else
        alarmManagerDefaults().removeObjectForKey(CurrentAlarmStationIdKey);
    postUpdate();
}

// Setting a day that is already set, or clearing one that is not, leaves the list as it was, so it
// gains no duplicates. Days stay in the order they were chosen; readers that need them in week
// order sort or scan for themselves.
void AlarmManager::updateDayIndex(long long index, bool isSelected) {
    auto it = std::find(selectedRepeatDays_.begin(), selectedRepeatDays_.end(), index);
    if (isSelected && it == selectedRepeatDays_.end()) selectedRepeatDays_.push_back(index);
    if (!isSelected && it != selectedRepeatDays_.end()) selectedRepeatDays_.erase(it);
    foundation::Array days;
    for (long long day : selectedRepeatDays_) days.push_back(day);
    alarmManagerDefaults().setObject(foundation::Value(std::move(days)), SelectedAlarmWeekdaysKey);
    // A pending request keeps its date: move it to the first day of the new set.
    if (alarmIsActive_) scheduleAlarmTimer();
}

bool AlarmManager::isDayIndexSelected(long long index) const {
    return std::find(selectedRepeatDays_.begin(), selectedRepeatDays_.end(), index) !=
           selectedRepeatDays_.end();
}

// Goes through the week instead of the list, so days chosen as 4, 0 come out with Monday before
// Friday. An empty string means no day is selected, which for the schedule is every day.
std::string AlarmManager::selectedRepeatDayShortNames() const {
    std::string out;
    for (long long i = 0; i < 7; ++i) {
        if (!isDayIndexSelected(i)) continue;
        if (!out.empty()) out += ", ";
        out += dayShortNames_[static_cast<std::size_t>(i)];
    }
    return out;
}

// Finds the next occurrence: today if the day is chosen and the time is still ahead, otherwise the
// next chosen day, up to a week away. An empty list of weekdays means every day.
foundation::Date AlarmManager::getScheduleDateForAlarmTime(
    foundation::Date alarmTime, const std::vector<long long>& weekdays) const {
    const auto calendar = foundation::Calendar::current();
    const foundation::Date now = foundation::Clock::current().now();
    const auto today = calendar.components(now);
    const long long todayIndex = weekdayIndex(today.weekday.value_or(1));
    const auto alarm = calendar.components(alarmTime);
    const int hour = static_cast<int>(alarm.hour.value_or(0));
    const int minute = static_cast<int>(alarm.minute.value_or(0));
    const foundation::Date atToday = calendar.dateBySettingHour(hour, minute, 10, now);
    const bool everyDay = weekdays.empty();
    const bool todayChosen =
        everyDay || std::find(weekdays.begin(), weekdays.end(), todayIndex) != weekdays.end();
    // Compared in whole minutes, and the current minute counts as past: at 7:30 an alarm for 7:30
    // is 450 against 450 and moves on. That lets executeAlarm() plan the next occurrence while the
    // alarm's own minute is still running.
    const long alarmMinutes = hour * 60L + minute;
    const long nowMinutes = today.hour.value_or(0) * 60L + today.minute.value_or(0);
    if (todayChosen && alarmMinutes > nowMinutes) return atToday;
    if (everyDay) return calendar.dateByAddingUnit(foundation::CalendarUnitDay, 1, atToday);
    std::vector<long long> sorted = weekdays;
    std::sort(sorted.begin(), sorted.end());
    // The fallback is the earliest chosen day of next week. With days 0 and 4 and today 2, the
    // loop finds 4, two days ahead. With today 5 it finds nothing and 0 + 7 stays, again two days
    // ahead. If today is the one chosen day and its time is past, the result is seven days.
    long long target = sorted.front() + 7;
    for (long long day : sorted) {
        if (day > todayIndex) {
            target = day;
            break;
        }
    }
    return calendar.dateByAddingUnit(foundation::CalendarUnitDay,
                                     static_cast<long>(target - todayIndex), atToday);
}

// Empty without a station, a context, a matching record or a name that is a string. The record is
// read inside the context's block, and performAndWait returns after the block is done, so filling
// the local by reference works.
std::optional<std::string> AlarmManager::alarmStationName() const {
    if (!subdomain_) return std::nullopt;
    auto& entities = EntityManager::sharedInstance();
    auto context = entities.mainContext();
    if (!context) return std::nullopt;
    std::optional<std::string> name;
    context->performAndWait([&] {
        if (auto station = entities.stationWithSubdomain(*subdomain_, context, kRadio)) {
            const foundation::Value v = station->valueForKey("name");
            if (v.isString()) name = v.string();
        }
    });
    return name;
}

// The alarm uses one fixed identifier, so this finds the pending request whichever run of the
// program made it.
void AlarmManager::cancelAlarmNotification() {
    notify::UserNotificationCenter::currentNotificationCenter()
        .removePendingNotificationRequestsWithIdentifiers({AlarmNotificationIdentifier});
}

// Replaces the pending request with one for the next occurrence. A missing station name becomes
// "?" in the text and does not stop the alarm from being set.
void AlarmManager::scheduleAlarmTimer() {
    cancelAlarmNotification();
    const std::string name = alarmStationName().value_or("?");
    const foundation::Date date =
        getScheduleDateForAlarmTime(currentAlarmTime_, selectedRepeatDays_);
    const auto c = foundation::Calendar::current().components(date);
    // Year, month and day make this a single date, so every further occurrence needs a new call,
    // which executeAlarm() makes. The seconds of the computed date are left out.
    foundation::DateComponents match;
    match.year = c.year;
    match.month = c.month;
    match.day = c.day;
    match.hour = c.hour;
    match.minute = c.minute;
    notify::NotificationContent content;
    content.body = foundation::stringWithFormat(
        "%@: %@", {foundation::LocalizedString("tnr_btn_alarm"), name});
    content.sound = notify::NotificationSound::soundNamed(FallbackSoundName);
    // Shown on the desktop it must wake the listener: it stays and rings until answered.
    content.interruptionLevel = notify::NotificationInterruptionLevel::Critical;
    auto request = notify::NotificationRequest::requestWithIdentifier(
        AlarmNotificationIdentifier, std::move(content),
        notify::CalendarNotificationTrigger::triggerWithDateMatchingComponents(match, false));
    alarmManagerGeneralLog().debug(foundation::stringWithFormat(
        "Scheduling alarm for: %@", {foundation::Value(currentAlarmTime_)}));
    // Numbers the request so that its answer can be told from that of a later one. If request 5 is
    // refused after request 6 was made, requestRefused(5) sees 6 and does nothing.
    const unsigned long long generation = ++scheduleGeneration_;
    std::weak_ptr<AlarmManager> weak = weak_from_this();
    notify::UserNotificationCenter::currentNotificationCenter().addNotificationRequest(
        std::move(request), [weak, generation](std::optional<foundation::Error> error) {
            if (!error) return;
            alarmManagerGeneralLog().debug(error->message);
            // The answer may come on another thread, so the state is changed on the main queue,
            // and just if the manager still exists.
            foundation::dispatch::mainAsync([weak, generation] {
                if (auto self = weak.lock()) self->requestRefused(generation);
            });
        });
}

// Switches the alarm off so that it does not look set with no request behind it. It avoids
// setAlarmIsActive(false), which would also silence a fallback sound that may be ringing while the
// next occurrence is being planned.
void AlarmManager::requestRefused(unsigned long long generation) {
    // Only the latest request counts; an earlier refusal was overtaken.
    if (generation != scheduleGeneration_ || !alarmIsActive_) return;
    alarmManagerGeneralLog().info("Alarm request refused: the alarm is off");
    alarmIsActive_ = false;
    alarmManagerDefaults().setBool(false, AlarmIsActiveKey);
    alarmManagerDefaults().setBool(false, Player::AudioSessionNeededForAlarmClockKey);
    postUpdate();
}

// Brings the pending request and the audio session flag back in line with the saved switch. A
// request left from an earlier run is replaced when the alarm is on and removed when it is off.
void AlarmManager::reconcileAtLaunch() {
    alarmManagerDefaults().setBool(alarmIsActive_, Player::AudioSessionNeededForAlarmClockKey);
    if (alarmIsActive_)
        scheduleAlarmTimer();
    else
        cancelAlarmNotification();
}

void AlarmManager::handleAlarmClockNotification() { executeAlarm(); }

// Plays the station, or rings at once if there is none to play. Both ways plan the next occurrence
// while the alarm is on.
void AlarmManager::executeAlarm() {
    foundation::Value info;
    if (subdomain_) {
        auto& entities = EntityManager::sharedInstance();
        if (auto context = entities.mainContext()) {
            context->performAndWait([&] {
                if (auto station = entities.stationWithSubdomain(*subdomain_, context, kRadio))
                    info = PlayingInfo::playInfoWithStationListName(
                        station, std::nullopt, foundation::Value(), foundation::Value(), true);
            });
        }
    }
    // Still no dictionary when the subdomain, the context or the station is missing. Past this
    // point subdomain_ is known to be set, which the dereference below relies on.
    if (!info.isDictionary()) {
        alarmManagerGeneralLog().info("Alarm: no alarm station to play");
        if (alarmIsActive_) scheduleAlarmTimer();
        ringFallback("no station");
        return;
    }
    // The watch starts before the play request goes out, because a status posted while that
    // request is being handled would otherwise be missed.
    watchAlarmStart();
    // Sent with this object as the sender, by which ringFallback() tells the alarm's own request
    // from one of the listener.
    foundation::NotificationCenter::defaultCenter().post(PlayRequest::PlayNotification, this, info);
    TNRAppDelegate::sharedInstance().showStationForSubdomain(*subdomain_, kRadio);
    // The next occurrence; a disarmed alarm that still rang (a request of an older
    // process) does not come back.
    if (alarmIsActive_) scheduleAlarmTimer();
}

// Waits for the stream to play, to fail or to run out of time. An earlier watch ends first, so
// there is one at a time.
void AlarmManager::watchAlarmStart() {
    endWatch();
    watch_ = std::make_shared<Watch>();
    std::weak_ptr<AlarmManager> weak = weak_from_this();
    // A copy: choosing another station later does not change which stream this watch waits for.
    const std::string subdomain = subdomain_.value_or("");
    watch_->tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
        PlayerNotification::StreamStatusChanged, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [weak, subdomain](const foundation::Notification& n) {
            auto self = weak.lock();
            // The observer accepts any sender, so changes of other stations arrive here too and
            // are dropped.
            if (!self || n.userInfo["subdomain"].stringValue() != subdomain) return;
            const auto status = n.userInfo["streamStatus"].integerValue();
            if (status == StreamIsPlaying) {
                // The station woke the listener; the watch ends after this delivery.
                self->stopFallbackSound();
                // Ending the watch removes the observer whose callback is running, so it is put
                // off until this delivery is over.
                foundation::dispatch::mainAsync([weak] {
                    if (auto s = weak.lock()) s->endWatch();
                });
            } else if (status == StreamFailedPlaying) {
                // The watch stays in place, so a stream that recovers still silences the sound.
                self->ringFallback("the alarm station failed");
            }
        }));
    // Fires once. The text in the log spells out its 20 s and does not follow FallbackDelay.
    watchTimer_ = foundation::Timer::scheduledTimer(
        foundation::RunLoop::main(), FallbackDelay, false, [weak](foundation::Timer&) {
            if (auto self = weak.lock()) self->ringFallback("no stream within 20 s");
        });
}

// Harmless when nothing is being watched. A ringing sound goes on, but the play and pause
// observers from ringFallback() are dropped with the rest.
void AlarmManager::endWatch() {
    if (watchTimer_) watchTimer_->invalidate();
    watchTimer_.reset();
    watch_.reset();
}

bool AlarmManager::isRingingFallback() const { return ringing_; }

// Reached from a missing station, a failed stream and the timer. The timer is stopped first in
// each case, and a sound already ringing is not started again. If the file cannot be found or
// opened, this logs the error and nothing rings.
void AlarmManager::ringFallback(std::string_view why) {
    if (watchTimer_) watchTimer_->invalidate();
    if (ringing_) return;
    alarmManagerGeneralLog().info("Alarm: ringing the fallback sound (" + std::string(why) + ")");
    auto path = foundation::Bundle::mainBundle().pathForResource("fallback-ringtone", "caf");
    if (!path) {
        alarmManagerGeneralLog().error("Alarm: fallback sound missing");
        return;
    }
    auto player = av::AudioPlayer::initWithContentsOfFile(*path);
    if (!player) {
        alarmManagerGeneralLog().error("Alarm: fallback sound unusable: " + player.error().message);
        return;
    }
    fallback_ = player.value();
    const double run = fallback_->duration();
    // Counts the repeats after the first run, rounded up to whole runs. A sound of 29 s gives 300
    // / 29 = 10.3, so 11 runs and 10 repeats. A length of zero is kept out of the division and
    // plays once.
    fallback_->setNumberOfLoops(
        run > 0 ? static_cast<int>(std::ceil(kFallbackRingSeconds / run)) - 1 : 0);
    std::weak_ptr<AlarmManager> weak = weak_from_this();
    // Clears the flag when the sound ends by itself, so that a later alarm can ring. The manager
    // owns the player, so a strong pointer here would keep both alive.
    fallback_->setFinishedHandler([weak](bool) {
        if (auto self = weak.lock()) self->ringing_ = false;
    });
    // If playback does not start, the flag stays false and no observers are added.
    ringing_ = fallback_->play();
    if (!ringing_) return;
    // Any play or pause request of the listener silences it.
    if (!watch_) watch_ = std::make_shared<Watch>();
    for (const char* name : {PlayRequest::PlayNotification, PlayRequest::PauseNotification}) {
        watch_->tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, foundation::NotificationCenter::Delivery::PostingThread,
            [weak](const foundation::Notification& n) {
                auto self = weak.lock();
                // The alarm's own play request must not silence the alarm.
                if (self && n.sender != self.get()) self->stopFallbackSound();
            }));
    }
}

// Does nothing audible if no sound was started. The flag is cleared here directly, without waiting
// for the finished handler.
void AlarmManager::stopFallbackSound() {
    if (fallback_) fallback_->stop();
    ringing_ = false;
}

}  // namespace tunora
