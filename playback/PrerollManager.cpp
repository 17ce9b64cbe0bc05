/*
 * Stands between a play request and the player: it answers the request notifications, sends radios
 * that cannot play to the alternatives sheet and passes the rest to Player::switchToStation. Once
 * the item is prepared, playAfterPreroll either starts it or opens an ad phase. A phase raises the
 * app-wide flag, starts a timeout and asks the ad player for an ad; a closing status or the
 * timeout clears the flag and starts the stream, guarded so that both together start it once. The
 * ad-free allowance lives in the user defaults, so it survives a restart. start() must run before
 * requests or ad statuses can arrive.
 */
#include "playback/PrerollManager.h"

#include <mutex>

#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/StringFormat.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/Player.h"
#include "services/AdViewController.h"
#include "services/IMAViewController.h"
#include "shell/TNRAppDelegate.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"

namespace tunora {
using foundation::Value;

namespace {
// Guards creation and replacement of the shared gate, not the gate's own state, which is used on
// the main thread.
std::mutex gPrerollManagerMutex;
std::shared_ptr<PrerollManager> gPrerollManagerInstance;
// Shared by all gates, not a member, so the static audioVideoDisplayRunning() can answer without
// creating one.
bool gAdDisplayRunning = false;

const foundation::Logger& prerollManagerGeneralLog() {
    static const foundation::Logger l("de.tunora.tunora", "General");
    return l;
}
const foundation::Logger& prerollManagerPlayerLog() {
    static const foundation::Logger l("de.tunora.tunora", "Player");
    return l;
}
foundation::UserDefaults& prerollManagerDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// Log text for a status. The table is indexed by the numeric value, so its order must follow the
// status enumeration; 8 and above give nullptr, which the caller logs as "?".
const char* statusName(unsigned status) {
    static constexpr const char* kNames[] = {"TNRAdStatusNoAd",         "TNRAdStatusError",
                                             "TNRAdStatusReceived",     "TNRAdStatusLoading",
                                             "TNRAdStatusPlaying",      "TNRAdStatusTapped",
                                             "TNRAdStatusAudioStopped", "TNRAdStatusFinished"};
    return status < 8 ? kNames[status] : nullptr;
}
}  // namespace

struct PrerollManager::Observers {
    std::vector<foundation::NotificationCenter::ObserverToken> tokens;
};

PrerollManager& PrerollManager::sharedInstance() {
    std::lock_guard<std::mutex> lock(gPrerollManagerMutex);
    if (!gPrerollManagerInstance) {
        // Creation and start are separate steps because start() takes weak_from_this(), which
        // yields a usable pointer only once a shared_ptr owns the gate. It could not work from the
        // constructor.
        gPrerollManagerInstance = create(std::make_shared<services::IMAViewController>());
        gPrerollManagerInstance->start();
    }
    return *gPrerollManagerInstance;
}

void PrerollManager::setSharedInstanceForTesting(std::shared_ptr<PrerollManager> instance) {
    std::lock_guard<std::mutex> lock(gPrerollManagerMutex);
    gPrerollManagerInstance = std::move(instance);
    // The flag outlives the gate that raised it, so a swap resets it; otherwise the new gate would
    // refuse play requests.
    gAdDisplayRunning = false;
}

std::shared_ptr<PrerollManager> PrerollManager::create(
    std::shared_ptr<services::AdViewController> adPlayer) {
    auto gate = std::make_shared<PrerollManager>();
    gate->adPlayer_ = std::move(adPlayer);
    return gate;
}

PrerollManager::PrerollManager() : observers_(std::make_unique<Observers>()) {}

// Stops the timer and removes the registrations, which the notification center would otherwise
// keep beyond the gate's life.
PrerollManager::~PrerollManager() {
    invalidateAdTimer();
    for (auto& t : observers_->tokens)
        foundation::NotificationCenter::defaultCenter().removeObserver(t);
}

void PrerollManager::start() {
    gAdDisplayRunning = false;
    auto& center = foundation::NotificationCenter::defaultCenter();
    using Delivery = foundation::NotificationCenter::Delivery;
    // Handlers hold the gate weakly: a strong pointer in the center would keep it alive, and the
    // destructor that unregisters them would not run.
    std::weak_ptr<PrerollManager> weak = weak_from_this();
    auto on = [&](const char* name,
                  void (PrerollManager::*handler)(const foundation::Notification&)) {
        // Delivery on the posting thread means the handler runs within the post, so requests have
        // to be posted on the main thread.
        observers_->tokens.push_back(
            center.addObserver(name, nullptr, Delivery::PostingThread,
                               [weak, handler](const foundation::Notification& n) {
                                   if (auto self = weak.lock()) ((*self).*handler)(n);
                               }));
    };
    on(PlayRequest::PlayNotification, &PrerollManager::handlePlay);
    on(PlayRequest::PauseNotification, &PrerollManager::handlePause);
    on(PlayRequest::ShowTimerNotification, &PrerollManager::handleShowTimer);
    on(PlayRequest::ShowAlarmNotification, &PrerollManager::handleShowAlarm);
    if (adPlayer_) adPlayer_->setPrerollStatusDelegate(weak_from_this());
}

bool PrerollManager::audioVideoDisplayRunning() { return gAdDisplayRunning; }

bool PrerollManager::hasRunningAdTimer() const { return adTimer_ && adTimer_->isValid(); }

void PrerollManager::setShowAlternativesHandler(AlternativesHandler handler) {
    alternatives_ = std::move(handler);
}

void PrerollManager::showAlternativesForStation(std::shared_ptr<store::ManagedObject> station) {
    if (alternatives_) return alternatives_(std::move(station));
    // Only the shell's tab bar controller installs the sheet; without it there is none.
    prerollManagerGeneralLog().info(
        "Alternatives sheet requested (no tab bar controller installed)");
}

void PrerollManager::setPresentAdHandler(std::function<void()> handler) {
    presentAd_ = std::move(handler);
}

void PrerollManager::handleShowAlarm(const foundation::Notification&) {
    TNRAppDelegate::sharedInstance().showAlarm();
}

void PrerollManager::invalidateAdTimer() {
    if (adTimer_) adTimer_->invalidate();
}

// Resolves a play request. A radio without a valid stream or with a local block goes to the
// alternatives; everything else is passed to the player, including a radio that is not in the
// store, since nothing is known against it.
void PrerollManager::handlePlay(const foundation::Notification& n) {
    foundation::trace::mark("gate.play-request");
    // Taken anew from each request, so an ad-free mark that playAfterPreroll set for the previous
    // item does not carry over.
    noPrerollAd_ = n.userInfo["noPrerollAd"].boolValue();
    invalidateAdTimer();
    if (gAdDisplayRunning) {
        prerollManagerGeneralLog().debug("Preroll: ad in progress, ignoring play request");
        return;
    }
    const Value& station = n.userInfo["station"];
    if (!station.isDictionary()) return;
    const std::string subdomain = station["subdomain"].stringValue();
    const auto type = static_cast<unsigned>(station["type"].integerValue());
    std::optional<std::string> episodeId;
    if (n.userInfo["episodeId"].isString()) episodeId = n.userInfo["episodeId"].string();

    bool invalid = false, blocked = false;
    std::shared_ptr<store::ManagedObject> stationMO;
    if (type == Player::kTypeRadio) {
        auto& entities = EntityManager::sharedInstance();
        if (auto context = entities.mainContext()) {
            stationMO = entities.stationWithSubdomain(subdomain, context, type);
            // Decided on the stored row: details a background save just stored may not be
            // merged into the main context yet.
            if (stationMO && PlayingInfo::isRadioWithoutValidStream(stationMO))
                context->performAndWait([&] { context->refreshObject(stationMO, true); });
        }
        // Evaluated after the possible refresh, so a radio whose stream was missing only in the
        // stale object counts as valid here.
        if (stationMO) {
            invalid = PlayingInfo::isRadioWithoutValidStream(stationMO);
            blocked = PlayingInfo::isRadioWithLocalBlock(stationMO);
            prerollManagerPlayerLog().debug(foundation::stringWithFormat(
                "Popup: Radio %@ %@ valid streams", {subdomain, invalid ? "has no" : "has"}));
            prerollManagerPlayerLog().debug(foundation::stringWithFormat(
                "Popup: Radio %@ %@ locally blocked", {subdomain, blocked ? "is" : "is not"}));
        }
    }
    // Requests from the calling-all-stations list skip this check and reach the player even when
    // the radio is invalid or blocked.
    if ((invalid || blocked) &&
        station.valueForKeyPath("dataSource.stationListName").stringValue() !=
            PlayRequest::CallingAllStationsListName) {
        showAlternativesForStation(stationMO);
        return;
    }
    Player::switchToStation(station, episodeId);
}

// With something loaded or loading the toggle pauses; otherwise it is treated as a play request. A
// toggle without user info then ends at the dictionary check in handlePlay and starts nothing.
void PrerollManager::handlePause(const foundation::Notification& n) {
    // A toggle on an item still loading (its preparation may be queued yet) stops it.
    auto& player = Player::sharedInstance();
    if (player.playState() != Player::PlayStateIdle ||
        player.streamPlayingStatus() == StreamIsLoading) {
        invalidateAdTimer();
        Player::pause();
        return;
    }
    handlePlay(n);
}

// Second half of a request, run once the item is prepared. Each check can only turn the ad off; if
// none does, the ad phase starts and the stream waits for its end.
void PrerollManager::playAfterPreroll() {
    foundation::trace::mark("gate.after-preparation");
    if (gAdDisplayRunning) {
        prerollManagerGeneralLog().debug("Preroll: ad in progress, ignoring play request");
        return;
    }
    auto& d = prerollManagerDefaults();
    // Both allowances must be left. One start and 120 seconds play without an ad, three starts and
    // 0 seconds do not.
    if (!noPrerollAd_ && d.integerForKey(RemainingAdFreeStreamStartsKey) > 0 &&
        d.integerForKey(RemainingAdFreeStreamingSecondsKey) > 0)
        noPrerollAd_ = true;
    if (!noPrerollAd_ &&
        !TNRAnalyticsHelper::sharedInstance().consentAllows("CmpAllowsGoogleAdvertisingProducts")) {
        prerollManagerGeneralLog().debug("Preroll: no consent for advertising, no ad requested");
        noPrerollAd_ = true;
    }
    if (!noPrerollAd_) {
        scheduleAdFor(Player::sharedInstance().station());
        return;
    }
    Player::play();
}

void PrerollManager::scheduleAdFor(const Value& station) {
    // The flag goes up before the ad player can answer, so that an at-once answer closes
    // this phase rather than an earlier one.
    gAdDisplayRunning = true;
    // Re-arms startStreamAfterAd for this phase. Outside a phase it stays true, so a late status
    // from the ad player starts no second stream.
    streamStartedThisPhase_ = false;
    Player::sharedInstance().startAudioSession();
    startAdTimeoutHandling();
    if (adPlayer_) adPlayer_->startAdForStation(station);
}

// Limits the wait for the ad to start. A setting of 0 means no limit: the phase then ends only by
// a status of the ad player.
void PrerollManager::startAdTimeoutHandling() {
    const long long seconds = prerollManagerDefaults().integerForKey(PrerollStartTimeoutKey);
    if (seconds == 0) return;
    std::weak_ptr<PrerollManager> weak = weak_from_this();
    invalidateAdTimer();
    adTimer_ = foundation::Timer::scheduledTimer(static_cast<double>(seconds), false,
                                                 [weak](foundation::Timer&) {
                                                     if (auto self = weak.lock())
                                                         self->adLoadingTimeout();
                                                 });
    adTimer_->setTolerance(0.5);
}

// Ends a phase whose ad did not begin in time, as the Playing status would have cancelled the
// timer.
void PrerollManager::adLoadingTimeout() {
    prerollManagerGeneralLog().info(
        "Preroll: the ad had data but did not start in time and reported no error");
    // Cleared before the ad player is told to skip. Should it answer at once with a closing
    // status, handleAdStatus starts the stream and the call below does nothing.
    gAdDisplayRunning = false;
    invalidateAdTimer();
    if (adPlayer_) adPlayer_->skipVideoAdWithReason("preroll_timeout");
    startStreamAfterAd();
}

void PrerollManager::startStreamAfterAd() {
    if (streamStartedThisPhase_) return;
    streamStartedThisPhase_ = true;
    Player::playFromAdScheduler();
}

// Drives the phase from the ad player's reports. Closing statuses start the stream, Playing stops
// the timeout and shows the ad, and the remaining ones are logged without changing the phase.
void PrerollManager::handleAdStatus(unsigned status) {
    if (const char* name = statusName(status))
        prerollManagerGeneralLog().debug(std::string("AdStatus: ") + name);
    else
        prerollManagerGeneralLog().debug("AdStatus: ?");
    switch (status) {
        case services::AdStatusNoAd:
        case services::AdStatusError:
        case services::AdStatusFinished:
            // The ad phase ends; the stream follows once, whatever ended it.
            gAdDisplayRunning = false;
            // Without this the timeout could still fire during the stream and ask the ad player to
            // skip.
            invalidateAdTimer();
            startStreamAfterAd();
            break;
        case services::AdStatusPlaying:
            invalidateAdTimer();
            prerollManagerDefaults().setObject(Value(foundation::Clock::current().now()),
                                               RecentPrerollTimeStampKey);
            TNRAppDelegate::sharedInstance().trackPushProviderCustomEventPrerollStarted();
            if (presentAd_)
                presentAd_();
            else
                prerollManagerGeneralLog().debug(
                    "Preroll: no presenter for the ad player installed");
            break;
        case services::AdStatusTapped:
            prerollManagerGeneralLog().debug("Preroll: User tapped more info");
            break;
        default:
            break;
    }
}

// --- allowance ---

void PrerollManager::grantAdFreeBonusForPushUser() {
    setNumberOfAdFreeStreamStartsToAtLeast(1);
    setSecondsOfAdFreeStreamingToAtLeast(120);
}

// Raises the allowance to a minimum and does not add to it: with 3 starts left, a grant of 1
// changes nothing; with 0 left it gives 1.
void PrerollManager::setNumberOfAdFreeStreamStartsToAtLeast(long long starts) {
    if (prerollManagerDefaults().integerForKey(RemainingAdFreeStreamStartsKey) < starts)
        prerollManagerDefaults().setInteger(starts, RemainingAdFreeStreamStartsKey);
    else
        prerollManagerGeneralLog().debug("User already has enough free stream starts");
}

void PrerollManager::setSecondsOfAdFreeStreamingToAtLeast(long long seconds) {
    if (prerollManagerDefaults().integerForKey(RemainingAdFreeStreamingSecondsKey) < seconds)
        prerollManagerDefaults().setInteger(seconds, RemainingAdFreeStreamingSecondsKey);
    else
        prerollManagerGeneralLog().debug("User already has enough free streaming seconds");
}

// Stops at zero, so the count is not driven negative.
void PrerollManager::decreaseNumberOfFreeStreamStarts() {
    const long long starts = prerollManagerDefaults().integerForKey(RemainingAdFreeStreamStartsKey);
    if (starts >= 1)
        prerollManagerDefaults().setInteger(starts - 1, RemainingAdFreeStreamStartsKey);
}

// Stores the start time only while at least one second is left; stopCountingFreeStreamingTime
// takes the missing time as nothing to charge.
void PrerollManager::startCountingFreeStreamingTime() {
    if (prerollManagerDefaults().integerForKey(RemainingAdFreeStreamingSecondsKey) >= 1)
        prerollManagerDefaults().setObject(Value(foundation::Clock::current().now()),
                                           StreamStartTimeKey);
}

void PrerollManager::stopCountingFreeStreamingTime() {
    auto& d = prerollManagerDefaults();
    const Value start = d.objectForKey(StreamStartTimeKey);
    // Removed before any early return, so one start time is charged at most once, even if stop is
    // called twice.
    d.removeObjectForKey(StreamStartTimeKey);
    if (!start.isDate()) return;
    const Value remaining = d.objectForKey(RemainingAdFreeStreamingSecondsKey);
    if (remaining.integerValue() < 1) return;
    const double elapsed = foundation::Clock::current().now().timeIntervalSinceDate(start.date());
    // 120 seconds less 45.5 elapsed leaves 74.5. A stream longer than the allowance leaves a
    // negative value, which the checks treat as used up.
    d.setDouble(remaining.doubleValue() - elapsed, RemainingAdFreeStreamingSecondsKey);
}

}  // namespace tunora
