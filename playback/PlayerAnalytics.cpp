// What the player reports around a stream start: start, stop and error events, the
// successful-start counter behind the rating prompt, the tracking request after a number
// of starts, and the slow-network warning while a stream keeps loading.
#include <algorithm>

#include "av/Player.h"
#include "av/PlayerItem.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/StringFormat.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/Player.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/AppFeedback.h"
#include "ui/Application.h"

namespace tunora {
namespace {
using foundation::Value;

// Turns state changes of the stream into usage reports, a rating prompt and slow-network toasts.
// The hooks at the end drive it: a start raises the counter, schedules the debounced start report
// and checks the rating thresholds, a failure zeroes the counter, and waiting for data arms a
// repeating timer that pauses playback after several firings. The report functions work on the
// shared Player and are tied together by its flags: a sent start marks later starts as retries,
// and a sent stop blocks further stops. Counters, thresholds and the last rated build are kept in
// the user defaults.
const foundation::Logger& playerAnalyticsLog() {
    static const foundation::Logger l("de.tunora.tunora", "Player");
    return l;
}

std::string playerAnalyticsFmt(std::string_view text, const std::vector<Value>& args) {
    return foundation::stringWithFormat(text, args);
}

foundation::UserDefaults& playerAnalyticsDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

void speak(std::string_view text) {
    TNRAnalyticsHelper::sharedInstance().speak(text, true, Player::PlayFeedbackKey);
}

// The stored boolean of a managed object, read on the main context.
bool readBool(const std::shared_ptr<store::ManagedObject>& object, const char* key) {
    // A missing object reads as false, so callers can pass episodeMO_ or stationMO_ without
    // checking them first.
    if (!object) return false;
    bool value = false;
    // Capturing value by reference works because performAndWait returns only after the block has
    // run.
    auto read = [&] { value = object->valueForKey(key).boolValue(); };
    if (auto context = EntityManager::sharedInstance().mainContext())
        context->performAndWait(read);
    else
        read();
    return value;
}

// In seconds; replaces a configured interval whose whole-number value is 14 or less.
constexpr double kMinimumSlowNetworkInterval = 15;
// With the 15 second interval the firings come at about 15, 30, 45 and 60 seconds, so playback is
// paused after roughly a minute of loading.
constexpr int kSlowNetworkFiringsBeforePause = 4;
}  // namespace

// --- start, stop and error reports ---

void Player::analyticsSendPlay() {
    // Debounces the start report: each call cancels the pending timer and starts a new one, so
    // several starts in quick succession give one report, AnalyticsPlayDebounce after the last of
    // them.
    auto& p = sharedInstance();
    if (p.analyticsPlayTimer_) p.analyticsPlayTimer_->invalidate();
    // Only for the player that asked (the observer lives exactly as long as it).
    std::weak_ptr<void> alive = std::shared_ptr<void>(p.observer_);
    p.analyticsPlayTimer_ = foundation::Timer::scheduledTimer(
        foundation::RunLoop::main(), AnalyticsPlayDebounce, false, [alive](foundation::Timer&) {
            if (alive.lock()) debouncedAnalyticsSendPlay();
        });
}

void Player::debouncedAnalyticsSendPlay() {
    auto& p = sharedInstance();
    // The one-shot timer has fired, so its handle is dropped; the next analyticsSendPlay then has
    // nothing to cancel.
    p.analyticsPlayTimer_.reset();
    const bool isPodcast = isPlayingPodcast();
    const bool playingDownload = isPodcast && readBool(p.episodeMO_, "downloaded");
    std::optional<std::string> id = p.currentStationSubdomain();
    // Stations with this flag are all reported under one shared id in place of their own
    // subdomain.
    if (readBool(p.stationMO_, "isBundesliga")) id = "bundesliga_match";
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    // After a first reported start isAutoRetry_ is true, so a second start without a reset ends
    // here and is logged as ignored. isAutoRetryWithAudioStartTracking_ lets one such start
    // through; it is cleared below once that start has been sent.
    if (p.isAutoRetry_ && !p.isAutoRetryWithAudioStartTracking_) {
        playerAnalyticsLog().debug(
            playerAnalyticsFmt("Analytics: Because of auto retry not sending audiostart for %@",
                               {id ? Value(*id) : Value()}));
        speak("Dropping audiostart");
        hub.logEventWithName("ignored_audiostart");
        return;
    }
    if (p.isAutoRetry_)
        playerAnalyticsLog().debug(
            playerAnalyticsFmt("Analytics: Although auto retry sending audiostart for %@",
                               {id ? Value(*id) : Value()}));
    hub.logStreamStartForStationId(id, isPodcast, playingDownload);
    // Later starts of this item (after a stall) count as retries until a switch or a
    // listener's play.
    p.isAutoRetry_ = true;
    p.isAutoRetryWithAudioStartTracking_ = false;
}

void Player::analyticsSendStop() {
    auto& p = sharedInstance();
    const auto subdomain = p.currentStationSubdomain();
    // A stop is reported once per stopReported_ cycle, and only while there is a station subdomain
    // and a loaded item to read the time from.
    if (p.stopReported_ || !subdomain || !p.avPlayer_ || !p.avPlayer_->currentItem()) return;
    const double time = p.avPlayer_->currentItem()->currentTime();
    // The finite check must come before the cast, since converting NaN or infinity to an integer
    // is undefined. Fractions are cut off: 59.8 gives 59, and 0.9 gives 0, which the next line
    // drops.
    const long long seconds = std::isfinite(time) ? static_cast<long long>(time) : 0;
    if (seconds <= 0) return;
    const bool isPodcast = isPlayingPodcast();
    const bool playingDownload = isPodcast && readBool(p.episodeMO_, "downloaded");
    // Podcasts are reported under the episode id, but the guard above still requires a subdomain
    // for them.
    const std::optional<std::string> id = isPodcast ? p.currentEpisodeId() : subdomain;
    playerAnalyticsLog().debug(playerAnalyticsFmt("Analytics: Sending stop for %@ duration %@",
                                                  {id ? Value(*id) : Value(), seconds}));
    // Set only after the guards have passed, so a call in the first second of playback does not
    // use up the one report.
    p.stopReported_ = true;
    TNRAnalyticsHelper::sharedInstance().logStreamPauseForStationId(
        id, isPodcast, playingDownload, static_cast<unsigned long long>(seconds),
        currentPercentage());
}

void Player::analyticsSendErrorWithCode(const std::string& code,
                                        const std::string& debugDescription,
                                        const std::string& streamName) {
    auto& p = sharedInstance();
    // Only errors while an automatic retry is starting go unreported; a stream that
    // started and failed later is reported whatever flags its start left behind.
    if (p.isAutoRetry_ && p.isAutomaticRetryStart_) {
        playerAnalyticsLog().debug(playerAnalyticsFmt(
            "Analytics: Because of auto retry not sending error for %@ with message %@",
            {streamName, debugDescription}));
        return;
    }
    // streamName appears in the log lines only; the report itself identifies the stream by its URL
    // and by the episode id or subdomain.
    playerAnalyticsLog().debug(playerAnalyticsFmt("Analytics: Sending error for %@ with message %@",
                                                  {streamName, debugDescription}));
    const bool podcast = isPlayingPodcast();
    TNRAnalyticsHelper::sharedInstance().logAudioErrorWithParameters(Value::dictionary({
        {"stream_type", podcast ? "episode" : "station"},
        {"stream_url", p.currentStreamURL_.value_or("?")},
        {"stream_id",
         podcast ? p.currentEpisodeId().value_or("") : p.currentStationSubdomain().value_or("")},
        {"error_code", code},
        {"error_description", debugDescription},
    }));
}

// --- counters and prompts ---

void Player::incrementNumberOfSuccessfulStreamStarts() {
    const long long starts = playerAnalyticsDefaults().integerForKey(SuccessfulStreamStartsKey) + 1;
    playerAnalyticsDefaults().setInteger(starts, SuccessfulStreamStartsKey);
    playerAnalyticsLog().debug(playerAnalyticsFmt(
        "Rating: Incrementing number of successful stream starts to %@", {starts}));
}

void Player::resetNumberOfSuccessfulStreamStarts() {
    // Stores 0 instead of removing the key, so the rating check still finds a value and compares
    // it rather than stopping at a missing count.
    playerAnalyticsDefaults().setInteger(0, SuccessfulStreamStartsKey);
    playerAnalyticsLog().debug("Rating: Resetting number of successful stream starts to zero");
}

// Asks for a rating at most once per recorded build, and only when both the stream starts and the
// app starts have reached their thresholds. It relies on the current start having been counted
// already.
void Player::requestAppRatingDependingOnTriggerCounts() {
    auto& d = playerAnalyticsDefaults();
    const Value lastRated = d.objectForKey(LastRatedAppBuildKey);
    const std::string build = RadioRestAPI::sharedInstance().buildNumber();
    if (lastRated.isString())
        playerAnalyticsLog().debug(
            playerAnalyticsFmt("Rating: Last rated app build is %@", {lastRated}));
    else
        playerAnalyticsLog().debug("Rating: No value for last rated app build available");
    // A stored value that is not a string counts as never rated, so the check goes on to the
    // counts.
    if (lastRated.isString() && lastRated.string() == build) {
        playerAnalyticsLog().debug(
            playerAnalyticsFmt("Rating: Current build %@ has already asked for rating", {build}));
        return;
    }
    playerAnalyticsLog().debug(
        playerAnalyticsFmt("Rating: Current build %@ has not yet asked for rating", {build}));
    struct Count {
        const char* key;
        const char* missing;
        const char* present;
        long long value = 0;
    };
    // The order matters: each count is followed by its threshold, and the comparison below
    // addresses them by index.
    Count counts[] = {
        {SuccessfulStreamStartsKey,
         "Rating: No value for number of successful stream starts in a row available",
         "Rating: successfulStreamStarts %@"},
        {NecessaryStreamStartsKey,
         "Rating: No value for number of necessary successful stream starts available",
         "Rating: necessaryStreamStarts %@"},
        {AppStartsKey, "Rating: No value for number of app starts available",
         "Rating: appStarts %@"},
        {NecessaryAppStartsKey, "Rating: No value for number of necessary app starts available",
         "Rating: necessaryAppStarts %@"},
    };
    // One missing value ends the check without a prompt; no default is assumed for a threshold.
    for (auto& c : counts) {
        const Value v = d.objectForKey(c.key);
        if (v.isNil()) {
            playerAnalyticsLog().debug(c.missing);
            return;
        }
        c.value = v.integerValue();
        playerAnalyticsLog().debug(playerAnalyticsFmt(c.present, {c.value}));
    }
    // Reaching a threshold is enough. With 5 starts of 5 needed and 3 app starts of 10 needed, the
    // first half holds and the second fails, so there is no prompt.
    const bool rate = counts[0].value >= counts[1].value && counts[2].value >= counts[3].value;
    playerAnalyticsLog().debug(
        playerAnalyticsFmt("Rating: Should%@ rate this app", {rate ? "" : " not"}));
    if (!rate) return;
    const long long delay = d.integerForKey(SecondsDelayForAppRatingKey);
    playerAnalyticsLog().debug(
        playerAnalyticsFmt("Rating: Triggering rating in %@ seconds", {delay}));
    // A negative configured delay is treated as 0. The build string is captured by value because
    // the block runs after this function has returned.
    foundation::dispatch::mainAfter(static_cast<double>(std::max(0LL, delay)), [build] {
        playerAnalyticsDefaults().setObject(Value(build), LastRatedAppBuildKey);
        speak("Triggering app rating");
        ui::Application::shared().requestReview();
    });
    // Logged when the prompt is scheduled, not when the delay has passed.
    TNRAnalyticsHelper::sharedInstance().logEventWithName("rta_prompt");
}

// --- slow-network warning ---

void Player::startSlowNetworkWarningTimer() {
    // Repeated waiting reports keep the running timer; restarting it each time would push the
    // warning back and it might never fire.
    if (slowNetworkWarningTimer_) return;
    const Value configured = playerAnalyticsDefaults().objectForKey(SlowNetworkTimerSecondsKey);
    double interval = configured.doubleValue();
    // A value of 14 is replaced by 15, while 20 is used as configured.
    if (configured.integerValue() <= 14) {
        playerAnalyticsLog().debug(playerAnalyticsFmt(
            "Slow Network Warning Timer: Timer is configured with only %@ seconds. "
            "Thus using 15 seconds.",
            {configured.integerValue()}));
        interval = kMinimumSlowNetworkInterval;
    }
    playerAnalyticsLog().debug(playerAnalyticsFmt(
        "Slow Network Warning Timer: Start slow network timer with interval %@", {interval}));
    // The callback uses this, so it first checks through the weak observer that the player still
    // exists.
    std::weak_ptr<void> alive = std::shared_ptr<void>(observer_);
    slowNetworkWarningTimer_ = foundation::Timer::scheduledTimer(
        foundation::RunLoop::main(), interval, true, [this, alive](foundation::Timer&) {
            if (alive.lock()) fireSlowNetworkWarningTimer();
        });
    slowNetworkWarningTimer_->setTolerance(0.5);
}

void Player::fireSlowNetworkWarningTimer() {
    // Counts firings within one run of the timer. The first three only show the toast; the fourth
    // also pauses the player and ends the timer, which sets the count back to zero.
    ++slowNetworkWarningCount_;
    if (slowNetworkWarningCount_ >= kSlowNetworkFiringsBeforePause) {
        pause();
        stopSlowNetworkWarningTimer();
    }
    // Still loading: "Still buffering" (not on Wi-Fi); given up: the alternatives.
    AppFeedback::sharedInstance().showSlowNetworkToast();
}

void Player::stopSlowNetworkWarningTimer() {
    // Calling this with no timer running does nothing, so the hooks can call it without checking.
    // The count needs no reset in that case, as it rises only while a timer fires.
    if (!slowNetworkWarningTimer_) return;
    playerAnalyticsLog().debug("Slow Network Warning Timer: Invalidate slow network timer");
    slowNetworkWarningTimer_->invalidate();
    slowNetworkWarningTimer_.reset();
    slowNetworkWarningCount_ = 0;
}

// --- hooks of the state observation ---

void Player::streamDidStartPlaying() {
    // Data is flowing again, so the warning is cancelled and its count starts afresh at the next
    // wait. The counter is then raised before the rating check, so that the start that reaches the
    // threshold can itself trigger the prompt.
    stopSlowNetworkWarningTimer();
    // The tracking request follows in the observation itself (PlayerTracking.cpp).
    incrementNumberOfSuccessfulStreamStarts();
    analyticsSendPlay();
    requestAppRatingDependingOnTriggerCounts();
    // The start under way succeeded: later errors of this stream are its own.
    isAutomaticRetryStart_ = false;
}

// Returns true only when the player is waiting for data, and arms the slow-network timer in that
// case. For another reason it logs and returns false, leaving a timer that already runs untouched.
bool Player::streamIsWaiting() {
    if (!avPlayer_) return false;
    const std::string reason = avPlayer_->reasonForWaitingToPlay();
    if (reason == av::Player::WaitingToMinimizeStallsReason ||
        reason == av::Player::WaitingWhileEvaluatingBufferingRateReason) {
        startSlowNetworkWarningTimer();
        return true;
    }
    playerAnalyticsLog().debug(playerAnalyticsFmt("Waiting to play: %@", {reason}));
    return false;
}

void Player::streamDidFail() {
    // A failure sets the count back to zero, so the rating threshold measures successful starts in
    // a row.
    resetNumberOfSuccessfulStreamStarts();
    stopSlowNetworkWarningTimer();
}

}  // namespace tunora
