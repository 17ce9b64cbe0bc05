// The application delegate's lifecycle handlers and the per-version and per-locale
// bookkeeping they keep.
#include "backend/PodcastDownloadOperation.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayableContentObservers.h"
#include "foundation/Dispatch.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/Player.h"
#include "playback/PlayerNotifications.h"
#include "playback/PrerollManager.h"
#include "playback/SleepTimerManager.h"
#include "shell/ShellLog.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/ManagedObject.h"
#include "ui/Application.h"

namespace tunora {
using shell_log::defaults;
using shell_log::generalLog;

namespace {

// Cleared both on entering the background and on termination, so a list name set in one foreground
// session is gone in the next.
constexpr const char* kDynamicPodcastList = "systemNameOfDynamicPodcastListToShowWhenAvailable";

}  // namespace

// On a return from the background this runs before applicationDidBecomeActive, so consent is
// requested before that handler starts its fetches.
void TNRAppDelegate::applicationWillEnterForeground(ui::Application*) {
    step("logScreenViewOnForegrounding");
    TNRAnalyticsHelper::sharedInstance().logScreenViewOnForegrounding();
    step("forcePureConsentLayerIfNeeded");
    forcePureConsentLayerIfNeeded();
    // The data source can be null; without one there are no observers to switch off.
    if (auto& source = EntityManager::sharedInstance().carplayDataSource())
        source->deactiveObservers();
}

// Runs on each activation, also after a short interruption that never reached the background, so
// its steps must bear being repeated within one run of the application.
void TNRAppDelegate::applicationDidBecomeActive(ui::Application*) {
    step("incrementNumberOfAppStarts");
    incrementNumberOfAppStarts();
    step("resetInvalidDataAfterChangedLocales");
    // Stands before the fetches below: after a change of locale it lifts the throttling for all
    // URLs, and the requests that follow should already find it lifted.
    resetInvalidDataAfterChangedLocales();
    auto& api = RadioRestAPI::sharedInstance();
    step("fetchLocalStations");
    api.fetchLocalStations();
    step("sponsoredAdsRefresh");
    api.refreshSponsoredAdsOnActivation();
    step("fetchTags");
    api.fetchTags();
    step("updateFirebaseUserProperties");
    updateFirebaseUserProperties();
    step("applicationIconBadgeNumber");
    ui::Application::shared().setApplicationIconBadgeNumber(0);
    step("shouldAskAndRegisterForNotificationOnStart");
    shouldAskAndRegisterForNotificationOnStart();
    // Filled by openURL from a widget link. When the application is not yet active at that moment,
    // the station waits here for the activation.
    if (todayStation_) {
        step("todayStation");
        // A copy, because playTodayStation takes a reference and resets todayStation_ before it
        // returns.
        const std::string subdomain = *todayStation_;
        playTodayStation(subdomain);
    }
    step("importDataFromPropertyLists");
    // The queued import holds only a weak reference, so it does not keep the delegate alive and
    // does nothing if the delegate is gone when its turn comes.
    std::weak_ptr<TNRAppDelegate> weak = weak_from_this();
    // Uses the same queue as the removal of search results after a locale change, which was added
    // earlier in this activation and so stands ahead of the import.
    api.sequentialCoreDataSetupOperationQueue().addOperation([weak] {
        if (auto self = weak.lock()) self->importDataFromPropertyLists();
    });
}

// Starts the sound by one of three ways (already playing, podcast, station), then shows the page
// and forgets the pending station in all three. Called on activation, and directly by openURL when
// the application is already active.
void TNRAppDelegate::playTodayStation(const std::string& subdomain) {
    auto& player = Player::sharedInstance();
    // The published status stands for the audio rate: playing means the rate is above 0.
    const bool playing = player.streamPlayingStatus() == StreamIsPlaying &&
                         player.currentStationSubdomain() == subdomain;
    // A subdomain the store does not know gives a null radio and is treated as a station, not as a
    // podcast.
    auto radio = EntityManager::sharedInstance().radioForSubdomain(subdomain);
    const bool podcast = radio && radio->valueForKey("isPodcastStation").boolValue();
    if (playing) {
        generalLog().debug("station is already playing, no need to start it again");
    } else if (podcast) {
        // A podcast is played through one of its episodes. If none is found, or its id is not a
        // non-empty string, nothing starts, yet the podcast's page still opens.
        if (auto episode =
                EntityManager::sharedInstance().lastPlayedOrNewestEpisodeForPodcastSubdomain(
                    subdomain)) {
            const auto id = episode->valueForKey("id");
            if (id.isString() && !id.string().empty()) playEpisodeWithId(id.string());
        }
    } else {
        playStationWithSubdomain(subdomain, 0);
    }
    // The station's page is built in the next turn: the stream's preparation, which the play
    // queued, goes first, so that its connection does not wait for the page.
    foundation::dispatch::mainAsync([weak = weak_from_this(), subdomain, type = podcast ? 1u : 0u] {
        // Runs after this method has returned, hence the captured copy of the subdomain and the
        // renewed check of the delegate. Type 1 stands for a podcast, 0 for a station.
        if (auto self = weak.lock()) self->showStationForSubdomain(subdomain, type);
    });
    // Must stay behind the last use of the subdomain parameter: openURL passes the string inside
    // todayStation_ itself, and the reset destroys it. Without the reset the next activation would
    // start the station again.
    todayStation_.reset();
    TNRAnalyticsHelper::sharedInstance().logTapButtonName(std::string("today_widget"));
}

void TNRAppDelegate::applicationWillResignActive(ui::Application*) {
    step("exportRecentlyPlayed");
    EntityManager::sharedInstance().exportRecentlyPlayed();
}

// Saves first and tidies afterwards: settings, favourites and recents are written, then come the
// clean-ups, the reports and the context, and the defaults are flushed at the very end so that the
// flush covers the writes before it.
void TNRAppDelegate::applicationDidEnterBackground(ui::Application*) {
    auto& d = defaults();
    auto& entities = EntityManager::sharedInstance();
    auto& api = RadioRestAPI::sharedInstance();
    step("dismissConsentLayer");
    // A consent layer left open is closed here; applicationWillEnterForeground requests consent
    // again on the way back.
    if (auto tabs = tabBarController())
        if (auto consent = tabs->presentedConsentVC()) consent->dismissViewControllerAnimated(true);
    step("resetFlags");
    d.removeObjectForKey(kDynamicPodcastList);
    d.setBool(false, "TNRFeedbackAttachments");
    // The first-time state ends with the first move to the background. From then on openURL no
    // longer marks links as first-time ones, and forcePureConsentLayerIfNeeded no longer waits for
    // the onboarding.
    d.setBool(false, "TNRFirstTimeUser");
    d.setBool(false, "TNRFirstTimeUserViaDeepLink");
    step("saveCurrentLocale");
    // Gives resetInvalidDataAfterChangedLocales the value it compares with on the next activation.
    saveCurrentLocale();
    step("updateSystemUpcomingContentSuggestions");
    Player::sharedInstance().updateSystemUpcomingContentSuggestions();
    step("sendPodcastSubscriptions");
    api.sendPodcastSubscriptions();
    step("saveConfig");
    Player::sharedInstance().saveConfig();
    step("saveFavoritesAndRecents");
    entities.saveFavoritesToUserDefaultsAndCloud();
    entities.saveRecentStationsToUserDefaultsAndCloud();
    entities.saveRecentEpisodesToUserDefaultsAndCloud();
    entities.saveUserSettingsToSharedDefaults();
    step("rememberLastTab");
    rememberLastTab();
    step("cleanUps");
    entities.cleanRecentStations();
    api.refreshPlayedStations();
    entities.checkAutoDeletion();
    step("pushProviderReports");
    entities.reportRadioFavoritesCount();
    entities.reportPodcastFavoritesCount();
    entities.reportPlaylistStatus();
    entities.reportRecentFavoriteNames();
    TNRAnalyticsHelper::sharedInstance().trackAirshipUserInterests();
    step("saveContext");
    // Follows the clean-ups, so that what they changed in the context is part of this save.
    saveContext();
    step("ensureAudioSessionForAlarmClock");
    Player::sharedInstance().ensureAudioSessionForAlarmClock();
    step("updateFirebaseUserProperties");
    updateFirebaseUserProperties();
    step("resets");
    entities.cleanEpisodeDuplicates();
    api.resetDuplicateImageDownloadDetection();
    // Pairs with fetchLocalStations in applicationDidBecomeActive, which is called again on the
    // next activation.
    api.resetLocalStationsThrottling();
    api.refreshFavoritePodcastLogos();
    entities.deleteSearchResultImages();
    entities.removeOrphanedStreams();
    d.synchronize();  // what was set on the way to the background is on disk
}

// Repeats the part of the background work that must not be lost and adds the player's shutdown.
// Progress is stored before the pause, and the context is saved after both.
void TNRAppDelegate::applicationWillTerminate(ui::Application*) {
    auto& d = defaults();
    step("stopSleepTimer");
    SleepTimerManager::sharedInstance().stopTimer();
    step("resetFlags");
    d.setBool(false, "TNRFirstTimeUser");
    d.setBool(false, "TNRFirstTimeUserViaDeepLink");
    d.removeObjectForKey(kDynamicPodcastList);
    step("saveCurrentLocale");
    saveCurrentLocale();
    step("saveEpisodeProgress");
    Player::sharedInstance().saveEpisodeProgressForced(true);
    step("pausePlayer");
    Player::pause();
    step("exportRecentlyPlayed");
    EntityManager::sharedInstance().exportRecentlyPlayed();
    step("stopCountingFreeStreamingTime");
    PrerollManager::stopCountingFreeStreamingTime();
    step("saveContext");
    saveContext();
    step("analyticsSendStop");
    Player::analyticsSendStop();
    // Last, so that the flags and the locale set above are included in the flush.
    d.synchronize();
}

void TNRAppDelegate::applicationDidReceiveMemoryWarning(ui::Application*) {
    generalLog().debug("MemoryWarning");
}

// The session's identifier doubles as the episode's object id, which is how a finished transfer
// finds its episode again. The completion handler is either called here or handed to the
// operation, not both.
void TNRAppDelegate::handleEventsForBackgroundURLSession(const std::string& identifier,
                                                         std::function<void()> completionHandler) {
    auto episode = EntityManager::sharedInstance().episodeForObjectIDString(identifier,
                                                                            managedObjectContext());
    if (!episode) {
        // The episode is gone: nothing may be written under a missing name; the transfer's
        // file is dropped with the session.
        generalLog().debug("episode gone for " + identifier + ": download discarded");
        // Gets no completion handler, because it is called below once the cancellation has been
        // requested; passing it on as well could run it twice.
        auto op = PodcastDownloadOperation::resurrectForSessionIdentifier(identifier, nullptr);
        if (op) op->cancelDownload();
        if (completionHandler) completionHandler();
        return;
    }
    generalLog().debug("episode " + episode->valueForKey("id").stringValue());
    // The completion handler is moved into the operation and must not be used in this method
    // afterwards.
    auto op = PodcastDownloadOperation::initWithPodcastURL(
        episode->valueForKey("podcastURLString").stringValue(),
        episode->valueForKey("fileName").stringValue(), identifier, std::move(completionHandler));
    // The operation is registered before it takes up the session, so it can already be found there
    // when the session's events arrive.
    RadioRestAPI::sharedInstance().setResurrectedDownloadOP(op);
    op->backgroundSessionForIdentifier(identifier);
}

// Compares the stored version and build with the running ones, resets what depends on them if
// either differs, then stores the running ones for the next comparison.
void TNRAppDelegate::reconfigureAppOnAppVersionChange() {
    auto& d = defaults();
    // The placeholder cannot equal a real release number, so a first launch with nothing stored
    // counts as a change.
    const std::string v0 =
        d.stringForKey("TNRLastAppVersionIdentifier").value_or("no_previous_version_available");
    const std::string b0 =
        d.stringForKey("TNRLastAppBuildIdentifier").value_or("no_previous_build_available");
    auto& api = RadioRestAPI::sharedInstance();
    const std::string v = api.releaseNumber(), b = api.buildNumber();
    generalLog().debug(v0 == v ? "Version: App version is unchanged " + v
                               : "Version: App version has changed from " + v0 + " to " + v);
    generalLog().debug(b0 == b ? "Version: App build is unchanged " + b
                               : "Version: App build has changed from " + b0 + " to " + b);
    // The build alone is enough: with 5.1 (100) stored and 5.1 (101) running, the versions match
    // but the resets still run.
    if (v0 != v || b0 != b) {
        resetAppRatingTriggers();
        api.resetThrottlingForAllURLs();
        api.refreshPlayedStations();
    }
    d.setObject(foundation::Value(v), "TNRLastAppVersionIdentifier");
    d.setObject(foundation::Value(b), "TNRLastAppBuildIdentifier");
}

// Counts activations rather than launches, since applicationDidBecomeActive calls it each time: a
// stored 4 becomes 5.
void TNRAppDelegate::incrementNumberOfAppStarts() {
    const long long n = defaults().integerForKey("TNRNumberOfAppStartsForThisVersion") + 1;
    generalLog().debug("Rating: Incrementing number of app starts to " + std::to_string(n));
    defaults().setInteger(n, "TNRNumberOfAppStartsForThisVersion");
}

void TNRAppDelegate::resetAppRatingTriggers() {
    generalLog().debug("Version: Resetting app rating triggers on version change");
    defaults().setInteger(0, "TNRNumberOfSuccessfulStreamStartsInARowForThisVersion");
    // Starts at 1 where the stream counter starts at 0; the next activation raises it to 2.
    defaults().setInteger(1, "TNRNumberOfAppStartsForThisVersion");
}

// The stored locale is renewed only on entering the background or on termination. After a change,
// each activation until then finds the difference again and repeats the resets.
void TNRAppDelegate::resetInvalidDataAfterChangedLocales() {
    const auto last = defaults().stringForKey("TNRLastLocaleIdentifier");
    // Nothing has been stored before the first move to the background, so there is no earlier
    // locale whose data could be out of date.
    if (!last) return;
    const std::string current = foundation::Locale::current().identifier();
    if (*last == current) {
        generalLog().debug("Locale is unchanged " + current);
        return;
    }
    generalLog().debug("Locale is changed from " + *last + " to " + current);
    auto& api = RadioRestAPI::sharedInstance();
    api.resetThrottlingForAllURLs();
    // Queued rather than run at once, so the removal keeps its place ahead of the property-list
    // import that the same activation adds later.
    api.sequentialCoreDataSetupOperationQueue().addOperation(
        [] { EntityManager::sharedInstance().removeSearchResults(); });
}

void TNRAppDelegate::saveCurrentLocale() {
    defaults().setObject(foundation::Value(foundation::Locale::current().identifier()),
                         "TNRLastLocaleIdentifier");
}

void TNRAppDelegate::rememberLastTab() {
    auto tabs = tabBarController();
    // Without a tab bar controller the tab remembered earlier stays as it is.
    if (!tabs) return;
    defaults().setInteger(static_cast<long long>(tabs->selectedIndex()), "lastTab");
    defaults().synchronize();
}

void TNRAppDelegate::forcePureConsentLayerIfNeeded() {
    auto& d = defaults();
    // Holds back only while both conditions are met: a first-time user with unfinished onboarding
    // is left alone, while a first-time user who has finished it, or a returning user, goes on to
    // the request.
    if (d.boolForKey("TNRFirstTimeUser") && !d.boolForKey("TNROnboardingDone")) return;
    TNRAnalyticsHelper::sharedInstance().requestConsentIfCmpActive();
}

}  // namespace tunora
