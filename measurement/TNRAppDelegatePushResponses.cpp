// A tapped notification or action button: the router, the per-action handlers, the page
// targets, the campaign event and the payload alert.
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/NotificationCenter.h"
#include "foundation/StringUtils.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRAppDelegatePush.h"
#include "measurement/TNRPushLog.h"
#include "playback/PrerollManager.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TNRLinkRules.h"
#include "shell/TabBarController.h"
#include "store/ManagedObject.h"
#include "toolkit/AppFeedback.h"
#include "ui/AlertController.h"
#include "ui/Application.h"

namespace tunora {

using foundation::Value;
using push_log::defaults;
using push_log::pushLog;
using Handler = TNRPushActions::Handler;
using Route = TNRPushActions::Route;

namespace {

// Posted by the go-to handlers for station, podcast and page before they open their target.
// Observers match on this text.
constexpr const char* kRemoveFullscreenPlayer = "removeFullscreenPlayer";

// For the campaign event, which carries the same keys whether or not the payload has a value for
// them.
std::string textOrEmpty(const Value& userInfo, std::string_view key) {
    return TNRPushActions::payloadText(userInfo, key).value_or("");
}

// Reads one of the recent subdomains from user defaults. Lowercasing comes before validId, so a
// stored "RadioX" is checked and returned as "radiox". Callers treat nullopt as having nothing
// recent.
std::optional<std::string> recentSubdomain(const char* key) {
    auto text = defaults().stringForKey(key);
    if (!text || text->empty()) return std::nullopt;
    return TNRLinkRules::validId(foundation::StringUtils::lowercase(*text));
}

}  // namespace

void TNRAppDelegatePush::handleNotificationAction(std::string_view actionIdentifier,
                                                  const Value& userInfo) {
    // The action identifier has precedence: when it names a handler, the category of the payload
    // is not looked at. A tap whose identifier has no handler falls through to the category below.
    if (auto handler = TNRPushActions::handlerForActionIdentifier(actionIdentifier)) {
        runHandler(*handler, userInfo);
        return;
    }
    pushLog().debug("Using default action for notification handling.");
    // A missing category is looked up as an empty text, and shown as "(null)" in the messages
    // further down.
    const auto category = TNRPushActions::payloadCategory(userInfo);
    if (auto handler = TNRPushActions::handlerForCategory(category.value_or(""))) {
        runHandler(*handler, userInfo);
        return;
    }
    pushLog().debug("No default handling available for " + std::string(actionIdentifier) + " and " +
                    category.value_or("(null)"));
    // Others get only the log line; the alert is for debug runs and test devices and includes the
    // whole payload.
    if (TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice())
        AppFeedback::sharedInstance().showAlertWithTitle(
            category.value_or("(null)"),
            "No default handling available for category '" + category.value_or("(null)") +
                "'. Put category in aps.category. Received " + userInfo.description());
}

// Maps a handler value to its method. There is no default case, so a value added to Handler
// without a case here would do nothing when tapped. The refusals are not reachable from here; they
// are wired directly to the alert buttons.
void TNRAppDelegatePush::runHandler(Handler handler, const Value& userInfo) {
    switch (handler) {
        case Handler::ListenToStation:
            return handleListenToStationActionWithNotification(userInfo);
        case Handler::ListenToEpisode:
            return handleListenToEpisodeActionWithNotification(userInfo);
        case Handler::GoToEpisode:
            return handleGoToEpisodeActionWithNotification(userInfo);
        case Handler::GoToStation:
            return handleGoToStationActionWithNotification(userInfo);
        case Handler::FavouriteStation:
            return handleFavouriteStationActionWithNotification(userInfo);
        case Handler::GoToPodcast:
            return handleGoToPodcastActionWithNotification(userInfo);
        case Handler::FavouritePodcast:
            return handleFavouritePodcastActionWithNotification(userInfo);
        case Handler::ListenToRecentStation:
            return handleListenToRecentStationActionWithNotification(userInfo);
        case Handler::ListenToRecentPodcast:
            return handleListenToRecentPodcastActionWithNotification(userInfo);
        case Handler::ListenToRecentEpisode:
            return handleListenToRecentEpisodeActionWithNotification(userInfo);
        case Handler::ListenToRecentFavoriteStation:
            return handleListenToRecentFavoriteStationActionWithNotification(userInfo);
        case Handler::ListenToRecentFavoritePodcast:
            return handleListenToRecentFavoritePodcastActionWithNotification(userInfo);
        case Handler::GoToRecentFavoriteStation:
            return handleGoToRecentFavoriteStationActionWithNotification(userInfo);
        case Handler::GoToRecentFavoritePodcast:
            return handleGoToRecentFavoritePodcastActionWithNotification(userInfo);
        case Handler::GoToPage:
            return handleGoToPageActionWithNotification(userInfo);
    }
}

// --- handlers ---

namespace {
// Runs before a handler looks at its payload, so the tap is counted in the campaign event even
// when the handler then gives up for want of a name.
void begin(Handler handler, TNRAppDelegatePush& push, const Value& userInfo) {
    pushLog().debug(TNRPushActions::logLine(handler));
    push.trackGoogleAnalyticsForNotification(userInfo, TNRPushActions::userActionName(handler));
}
}  // namespace

void TNRAppDelegatePush::handleListenToStationActionWithNotification(const Value& userInfo) {
    begin(Handler::ListenToStation, *this, userInfo);
    // The subdomain is read under "stationName"; without it there is nothing to play or show.
    const auto subdomain = TNRPushActions::payloadSubdomain(userInfo, "stationName");
    if (!subdomain) {
        pushLog().debug("No stationName in notification, no action taken.");
        return;
    }
    // Only whether a station comes back matters here; listenToStation looks it up again when it
    // runs.
    auto lookUp = [this](const std::string& name) {
        return EntityManager::sharedInstance().stationWithSubdomain(
            name, app().managedObjectContext(), false, false, std::nullopt, false, 0);
    };
    if (lookUp(*subdomain)) return listenToStation(userInfo, *subdomain);
    // Not stored: it may be a match, whose station the directory does not know; asking the
    // directory first would store a nameless station and report it as not found.
    fetchMatchStations([this, userInfo, name = *subdomain] { listenToStation(userInfo, name); });
}

void TNRAppDelegatePush::fetchMatchStations(std::function<void()> then) { then(); }

void TNRAppDelegatePush::listenToStation(const Value& userInfo, const std::string& subdomain) {
    // The look-up has three outcomes: a match station leads to the list of matches, another known
    // station to its own page, and no station to no page at all.
    auto station = EntityManager::sharedInstance().stationWithSubdomain(
        subdomain, app().managedObjectContext(), false, false, std::nullopt, false, 0);
    if (station && station->valueForKey("isBundesliga").boolValue()) {
        pushLog().debug("Not showing Bundesliga station on play but list of matches.");
        // A second campaign_details event, besides the one begin has sent. Its medium and campaign
        // are fixed texts and do not come from the payload.
        auto& hub = TNRAnalyticsHelper::sharedInstance();
        hub.logTapButtonName(std::string("bundesliga_carousel_notification"));
        hub.logEventWithName("campaign_details",
                             Value::dictionary({{"source", "push"},
                                                {"medium", "teaser_carousel_bundesliga"},
                                                {"campaign", "teaser_carousel_bundesliga"}}));
        showMatchList();
    } else if (station) {
        showStationForNotification(userInfo, 0);
    }
    // Outside the branches on purpose of control flow: playback starts for a match, for a known
    // station and for one that was not found, using the subdomain alone.
    app().playStationWithSubdomain(subdomain, 0);
}

// Common body of the two episode handlers. They differ in the handler, which sets the log line and
// the event term, and in play, which decides whether playback starts before the page opens.
void TNRAppDelegatePush::handleEpisode(const Value& userInfo, Handler handler, bool play) {
    begin(handler, *this, userInfo);
    const auto id = TNRPushActions::payloadText(userInfo, "episodeName");
    if (!id) {
        pushLog().debug("No episodeName in notification, no action taken.");
        // The payload is shown on debug runs and test devices only, to help whoever composes the
        // notification; elsewhere the tap ends with the log line.
        if (TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice())
            AppFeedback::sharedInstance().showAlertWithTitle(std::string("No episodeName (id)"),
                                                             userInfo.description());
        return;
    }
    // Stored before playback and the page, so whatever those two set off already finds the id of
    // the pushed episode. It is written for a plain go-to as well.
    defaults().setObject(Value(*id), "EPISODE_ID_FROM_PUSH_NOTIFICATION");
    if (play) app().playEpisodeWithId(*id);
    showEpisodeForNotification(userInfo);
}

void TNRAppDelegatePush::handleListenToEpisodeActionWithNotification(const Value& userInfo) {
    handleEpisode(userInfo, Handler::ListenToEpisode, true);
}

// Opens the page without starting playback, yet still records the episode id as coming from a
// push.
void TNRAppDelegatePush::handleGoToEpisodeActionWithNotification(const Value& userInfo) {
    handleEpisode(userInfo, Handler::GoToEpisode, false);
}

void TNRAppDelegatePush::handleGoToStationActionWithNotification(const Value& userInfo) {
    pushLog().debug(TNRPushActions::logLine(Handler::GoToStation));
    // The order is log, post, event, page, which is why begin is not used here. The app delegate
    // is given as the sender, so an observer that filters by sender must register with that
    // object.
    foundation::NotificationCenter::defaultCenter().post(
        foundation::Notification(kRemoveFullscreenPlayer, &app()));
    trackGoogleAnalyticsForNotification(userInfo,
                                        TNRPushActions::userActionName(Handler::GoToStation));
    // Type 0 makes the shared step read "stationName", and also start playback if the payload asks
    // for it.
    showStationForNotification(userInfo, 0);
}

void TNRAppDelegatePush::handleGoToPodcastActionWithNotification(const Value& userInfo) {
    pushLog().debug(TNRPushActions::logLine(Handler::GoToPodcast));
    foundation::NotificationCenter::defaultCenter().post(
        foundation::Notification(kRemoveFullscreenPlayer, &app()));
    trackGoogleAnalyticsForNotification(userInfo,
                                        TNRPushActions::userActionName(Handler::GoToPodcast));
    // The station step with type 1: it reads "podcastName", opens the podcast and, with autoplay,
    // picks an episode.
    showStationForNotification(userInfo, 1);
}

void TNRAppDelegatePush::handleFavouriteStationActionWithNotification(const Value& userInfo) {
    begin(Handler::FavouriteStation, *this, userInfo);
    // Adds the favourite without opening a page or starting playback. The second argument is the
    // type, 0 for a station.
    if (auto subdomain = TNRPushActions::payloadSubdomain(userInfo, "stationName"))
        EntityManager::sharedInstance().addFavoriteStation(*subdomain, 0);
    else
        pushLog().debug("No stationName in notification, no action taken.");
}

void TNRAppDelegatePush::handleFavouritePodcastActionWithNotification(const Value& userInfo) {
    begin(Handler::FavouritePodcast, *this, userInfo);
    // Podcasts go through addFavoriteStation too; type 1 is what marks the entry as a podcast.
    if (auto subdomain = TNRPushActions::payloadSubdomain(userInfo, "podcastName"))
        EntityManager::sharedInstance().addFavoriteStation(*subdomain, 1);
    else
        pushLog().debug("No podcastName in notification, no action taken.");
}

void TNRAppDelegatePush::handleListenToRecentStationActionWithNotification(const Value& userInfo) {
    begin(Handler::ListenToRecentStation, *this, userInfo);
    const auto s = recentSubdomain("recentStationSubdomain");
    // Called even without a recent station: showStationForName then logs and returns, which is why
    // only the playback below needs its own check.
    showStationForName(s, 0);
    if (s) app().playStationWithSubdomain(*s, 0);
}

void TNRAppDelegatePush::handleListenToRecentPodcastActionWithNotification(const Value& userInfo) {
    begin(Handler::ListenToRecentPodcast, *this, userInfo);
    const auto s = recentSubdomain("recentPodcastSubdomain");
    // Same steps as for the recent station, with type 1 for both the page and the playback.
    showStationForName(s, 1);
    if (s) app().playStationWithSubdomain(*s, 1);
}

void TNRAppDelegatePush::handleListenToRecentEpisodeActionWithNotification(const Value& userInfo) {
    begin(Handler::ListenToRecentEpisode, *this, userInfo);
    const auto id = defaults().stringForKey("recentPodcastEpisode");
    // Both a missing and an empty id stop here, before the page and the player would be given it.
    // The id is used as stored, without the lowercasing that subdomains get.
    if (!id || id->empty()) {
        pushLog().debug("No recent episode, no action taken.");
        return;
    }
    // The page needs the tab bar controller, the playback does not; without the controller the
    // episode still plays.
    if (auto tabs = app().tabBarController()) tabs->showEpisodeWithId(*id);
    app().playEpisodeWithId(*id);
}

void TNRAppDelegatePush::handleListenToRecentFavoriteStationActionWithNotification(
    const Value& userInfo) {
    begin(Handler::ListenToRecentFavoriteStation, *this, userInfo);
    const auto s = recentSubdomain("recentFavoriteStationSubdomain");
    // Checked before both calls, since each takes a plain text and neither is meant to run without
    // a favourite.
    if (!s) {
        pushLog().debug("No recent favorite station, no action taken.");
        return;
    }
    // Playback comes before the page here, the other way round from the recent station. The page
    // is opened through the app delegate and not through showStationForName, so this method does
    // not itself ask for the mini player.
    app().playStationWithSubdomain(*s, 0);
    app().showStationForSubdomain(*s, 0);
}

void TNRAppDelegatePush::handleListenToRecentFavoritePodcastActionWithNotification(
    const Value& userInfo) {
    begin(Handler::ListenToRecentFavoritePodcast, *this, userInfo);
    const auto s = recentSubdomain("recentFavoritePodcastSubdomain");
    if (!s) {
        pushLog().debug("No recent favorite podcast, no action taken.");
        return;
    }
    // As for the favourite station, with type 1 in both calls; the two arguments must agree, or
    // page and playback would refer to different kinds of entry.
    app().playStationWithSubdomain(*s, 1);
    app().showStationForSubdomain(*s, 1);
}

void TNRAppDelegatePush::handleGoToRecentFavoriteStationActionWithNotification(
    const Value& userInfo) {
    begin(Handler::GoToRecentFavoriteStation, *this, userInfo);
    // Shows the favourite without playing it. With none stored, the user still lands somewhere
    // useful, on the list of own stations; the two empty fields mean that the target has no
    // further details.
    if (const auto s = recentSubdomain("recentFavoriteStationSubdomain"))
        app().showStationForSubdomain(*s, 0);
    else
        openPageTarget({Route::MyStuffStations, std::nullopt, std::nullopt});
}

void TNRAppDelegatePush::handleGoToRecentFavoritePodcastActionWithNotification(
    const Value& userInfo) {
    begin(Handler::GoToRecentFavoritePodcast, *this, userInfo);
    // Without a favourite podcast, its list page, as for stations.
    if (const auto s = recentSubdomain("recentFavoritePodcastSubdomain"))
        app().showStationForSubdomain(*s, 1);
    else
        openPageTarget({Route::MyStuffPodcasts, std::nullopt, std::nullopt});
}

void TNRAppDelegatePush::handleGoToPageActionWithNotification(const Value& userInfo) {
    pushLog().debug(TNRPushActions::logLine(Handler::GoToPage));
    // Posted ahead of the event and the page, as in the station and podcast handlers.
    foundation::NotificationCenter::defaultCenter().post(
        foundation::Notification(kRemoveFullscreenPlayer, &app()));
    trackGoogleAnalyticsForNotification(userInfo,
                                        TNRPushActions::userActionName(Handler::GoToPage));
    const auto page = TNRPushActions::pageTargetForPayload(userInfo);
    // The scope is written before the page opens so that the search page can find it in user
    // defaults. A search target without a scope leaves the earlier stored value in place.
    if (page.route == Route::Search && page.searchScope)
        defaults().setObject(Value(*page.searchScope), "SearchScope");
    openPageTarget(page);
    // Requested after the page, and for whatever route the payload gave.
    showMiniPlayer();
}

// --- shared steps ---

void TNRAppDelegatePush::showMiniPlayer() {
    // Does nothing while there is no tab bar controller, so the steps below can call it without a
    // check.
    if (auto tabs = app().tabBarController()) tabs->showStickyPlayerAnimated(true);
}

void TNRAppDelegatePush::showStationForName(std::optional<std::string> subdomain, unsigned type) {
    // Lets handlers pass on an optional without testing it. Neither the page nor the mini player
    // is touched in this case.
    if (!subdomain || subdomain->empty()) {
        pushLog().debug("No stationName in notification, no action taken.");
        return;
    }
    // type is 0 for a station and 1 for a podcast. Subdomains from recentSubdomain are lowercase
    // already; doing it again changes nothing for them and covers other callers.
    if (auto tabs = app().tabBarController())
        tabs->showStationForSubdomain(foundation::StringUtils::lowercase(*subdomain), type);
    showMiniPlayer();
}

void TNRAppDelegatePush::showStationForNotification(const Value& userInfo, unsigned type) {
    // The type chooses the payload key, so a podcast notification that fills only "stationName"
    // opens nothing.
    const auto subdomain =
        TNRPushActions::payloadSubdomain(userInfo, type == 1 ? "podcastName" : "stationName");
    showStationForName(subdomain, type);
    // The page has been handled by now; the rest is playback, and it needs both a subdomain and a
    // true AUTOPLAY_ON in the payload.
    if (!subdomain || !userInfo["AUTOPLAY_ON"].boolValue()) return;
    if (type == 1) {
        // A podcast is started through its latest episode from the entity manager, not through its
        // own subdomain.
        auto episode = EntityManager::sharedInstance().latestEpisodeForPodcastSubdomain(*subdomain);
        // A null Value stands in for a missing episode, so the one test below covers no episode,
        // no id and an empty id. In each case the podcast page stays open and only a log line is
        // written.
        const Value id = episode ? episode->valueForKey("id") : Value();
        if (id.isString() && !id.string().empty())
            app().playEpisodeWithId(id.string());
        else
            pushLog().debug("No stored episode of " + *subdomain + " to play.");
    } else {
        app().playStationWithSubdomain(*subdomain, 0);
    }
}

void TNRAppDelegatePush::showEpisodeForNotification(const Value& userInfo) {
    const auto id = TNRPushActions::payloadText(userInfo, "episodeName");
    // Returns without a log line; handleEpisode has already reported a missing id by the time it
    // would call this.
    if (!id) return;
    if (auto tabs = app().tabBarController()) tabs->showEpisodeWithId(*id);
    showMiniPlayer();
}

void TNRAppDelegatePush::trackGoogleAnalyticsForNotification(const Value& userInfo,
                                                             std::string_view userAction) {
    // Copies the utm fields of the payload into the event: utm_campaign "spring" becomes campaign
    // "spring", and an absent field becomes "". The term is not from the payload but names what
    // the user did, which is how a listen is told from a refusal of the same notification.
    TNRAnalyticsHelper::sharedInstance().logEventWithName(
        "campaign_details", Value::dictionary({{"source", "push"},
                                               {"content", textOrEmpty(userInfo, "utm_content")},
                                               {"campaign", textOrEmpty(userInfo, "utm_campaign")},
                                               {"medium", textOrEmpty(userInfo, "utm_medium")},
                                               {"term", Value(userAction)}}));
}

// --- refusals of the payload alert ---

void TNRAppDelegatePush::refusal(const Value& userInfo, std::string_view log,
                                 std::string_view userAction) {
    // Declining has no effect besides this log line and the campaign event: nothing is opened,
    // played or stored here.
    pushLog().debug(log);
    trackGoogleAnalyticsForNotification(userInfo, userAction);
}

// The refusals share one signature with the real handlers so that both fit the same button table
// in alertControllerForNotification. Each one supplies its own log text and event term.
void TNRAppDelegatePush::handleDontListenToStationActionWithNotification(const Value& u) {
    refusal(u, "User selected don't listen to station.", "DONT_LISTEN_TO_STATION_ACTION");
}
void TNRAppDelegatePush::handleDontListenToEpisodeActionWithNotification(const Value& u) {
    refusal(u, "User selected don't listen to episode.", "DONT_LISTEN_TO_EPISODE_ACTION");
}
void TNRAppDelegatePush::handleDontGoToEpisodeActionWithNotification(const Value& u) {
    refusal(u, "User selected don't go to episode.", "DONT_GO_TO_EPISODE_ACTION");
}
// The term says SHOW, though the method and its category say GO_TO. Evaluations have to look for
// DONT_SHOW_STATION_ACTION, and the podcast refusal below follows the same pattern.
void TNRAppDelegatePush::handleDontGoToStationActionWithNotification(const Value& u) {
    refusal(u, "User selected don't show station.", "DONT_SHOW_STATION_ACTION");
}
void TNRAppDelegatePush::handleDontGoToPodcastActionWithNotification(const Value& u) {
    refusal(u, "User selected don't show podcast.", "DONT_SHOW_PODCAST_ACTION");
}
// Unlike the station and podcast refusals, this term keeps the GO_TO wording.
void TNRAppDelegatePush::handleDontGoToPageActionWithNotification(const Value& u) {
    refusal(u, "User selected don't go to page.", "DONT_GO_TO_PAGE_ACTION");
}
void TNRAppDelegatePush::handleDontListenToRecentStationActionWithNotification(const Value& u) {
    refusal(u, "User selected don't listen to recent station.",
            "DONT_LISTEN_TO_RECENT_STATION_ACTION");
}
void TNRAppDelegatePush::handleDontListenToRecentPodcastActionWithNotification(const Value& u) {
    refusal(u, "User selected don't listen to recent podcast.",
            "DONT_LISTEN_TO_RECENT_PODCAST_ACTION");
}
void TNRAppDelegatePush::handleDontListenToRecentEpisodeActionWithNotification(const Value& u) {
    refusal(u, "User selected don't listen to recent episode.",
            "DONT_LISTEN_TO_RECENT_EPISODE_ACTION");
}
// The terms for recent favourites include both RECENT and FAVORITE, which keeps them apart from
// the terms for the recently heard station and podcast above.
void TNRAppDelegatePush::handleDontListenToRecentFavoriteStationActionWithNotification(
    const Value& u) {
    refusal(u, "User selected don't listen to recent favorite station.",
            "DONT_LISTEN_TO_RECENT_FAVORITE_STATION_ACTION");
}
void TNRAppDelegatePush::handleDontListenToRecentFavoritePodcastActionWithNotification(
    const Value& u) {
    refusal(u, "User selected don't listen to recent favorite podcast.",
            "DONT_LISTEN_TO_RECENT_FAVORITE_PODCAST_ACTION");
}
void TNRAppDelegatePush::handleDontGoToRecentFavoriteStationActionWithNotification(const Value& u) {
    refusal(u, "User selected don't go to recent favorite station.",
            "DONT_GO_TO_RECENT_FAVORITE_STATION_ACTION");
}
void TNRAppDelegatePush::handleDontGoToRecentFavoritePodcastActionWithNotification(const Value& u) {
    refusal(u, "User selected don't go to recent podcast station.",
            "DONT_GO_TO_RECENT_FAVORITE_PODCAST_ACTION");
}

// --- payload alert ---

void TNRAppDelegatePush::showAlertForRemoteNotification(const Value& userInfo) {
    pushLog().debug("Handling remote notification " + userInfo.description() + ".");
    // Null when the payload lacks a text or has an unknown category; no alert is shown then, but
    // the badge below is still cleared.
    auto alert = alertControllerForNotification(userInfo);
    if (alert) {
        // Holds its own reference to the alert, which keeps it alive after this method returns and
        // until it is presented.
        auto present = [alert] { AppFeedback::sharedInstance().presentAlertController(alert); };
        // While a preroll is on display the alert is put off by a fixed delay of 60 instead of
        // being laid over it. The state is read once, now, and not again when the delay is over.
        if (PrerollManager::audioVideoDisplayRunning())
            foundation::dispatch::mainAfter(60, present);
        else
            foundation::dispatch::mainAsync(present);
    }
    // Runs at once and does not wait for a delayed alert, so the badge can be gone before the
    // alert appears.
    ui::Application::shared().setApplicationIconBadgeNumber(0);
}

std::shared_ptr<ui::AlertController> TNRAppDelegatePush::alertControllerForNotification(
    const Value& userInfo) {
    const Value& aps = userInfo["aps"];
    const auto title = TNRPushActions::payloadText(aps["alert"], "title");
    const auto body = TNRPushActions::payloadText(aps["alert"], "body");
    const auto category = TNRPushActions::payloadCategory(userInfo);
    // All three are required: title and body fill the alert, and the category decides on its
    // buttons. A notification with only a title, for example, gives no alert.
    if (!title || !body || !category) return nullptr;

    using Member = void (TNRAppDelegatePush::*)(const Value&);
    // Pairs a label with a member function instead of a Handler value, because the refusals have
    // no case in runHandler.
    struct Button {
        std::string title;
        Member handler;
    };
    // The labels are shared between categories: "listen" serves stations, podcasts and episodes
    // alike, and the episode page uses the label for a page.
    const std::string listen = textListenToSuggestedStation(),
                      dontListen = textListenNotToSuggestedStation(),
                      show = textGoToSuggestedStation(), dontShow = textGoNotToSuggestedStation(),
                      page = textGoToPage(), dontPage = textGoNotToPage(),
                      favourite = textFavouriteSuggestedStation();
    using P = TNRAppDelegatePush;
    std::vector<Button> buttons;
    const std::string& c = *category;
    // Each list must end with the refusal, because the loop below gives the last button the Cancel
    // style. The station and podcast go-to categories have three buttons, with the favourite in
    // the middle; the others have two. A new category needs its entry here and, for a direct tap,
    // a handler known to TNRPushActions.
    if (c == "LISTEN_TO_STATION_CATEGORY")
        buttons = {{listen, &P::handleListenToStationActionWithNotification},
                   {dontListen, &P::handleDontListenToStationActionWithNotification}};
    else if (c == "LISTEN_TO_EPISODE_CATEGORY")
        buttons = {{listen, &P::handleListenToEpisodeActionWithNotification},
                   {dontListen, &P::handleDontListenToEpisodeActionWithNotification}};
    else if (c == "GO_TO_EPISODE_CATEGORY")
        buttons = {{page, &P::handleGoToEpisodeActionWithNotification},
                   {dontPage, &P::handleDontGoToEpisodeActionWithNotification}};
    else if (c == "GO_TO_STATION_CATEGORY")
        buttons = {{show, &P::handleGoToStationActionWithNotification},
                   {favourite, &P::handleFavouriteStationActionWithNotification},
                   {dontShow, &P::handleDontGoToStationActionWithNotification}};
    else if (c == "GO_TO_PODCAST_CATEGORY")
        buttons = {{show, &P::handleGoToPodcastActionWithNotification},
                   {favourite, &P::handleFavouritePodcastActionWithNotification},
                   {dontShow, &P::handleDontGoToPodcastActionWithNotification}};
    else if (c == "GO_TO_PAGE_CATEGORY")
        buttons = {{page, &P::handleGoToPageActionWithNotification},
                   {dontPage, &P::handleDontGoToPageActionWithNotification}};
    else if (c == "LISTEN_TO_RECENT_STATION_CATEGORY")
        buttons = {{listen, &P::handleListenToRecentStationActionWithNotification},
                   {dontListen, &P::handleDontListenToRecentStationActionWithNotification}};
    else if (c == "LISTEN_TO_RECENT_PODCAST_CATEGORY")
        buttons = {{listen, &P::handleListenToRecentPodcastActionWithNotification},
                   {dontListen, &P::handleDontListenToRecentPodcastActionWithNotification}};
    else if (c == "LISTEN_TO_RECENT_EPISODE_CATEGORY")
        buttons = {{listen, &P::handleListenToRecentEpisodeActionWithNotification},
                   {dontListen, &P::handleDontListenToRecentEpisodeActionWithNotification}};
    else if (c == "LISTEN_TO_RECENT_FAVORITE_STATION_CATEGORY")
        buttons = {{listen, &P::handleListenToRecentFavoriteStationActionWithNotification},
                   {dontListen, &P::handleDontListenToRecentFavoriteStationActionWithNotification}};
    else if (c == "GO_TO_RECENT_FAVORITE_STATION_CATEGORY")
        buttons = {{show, &P::handleGoToRecentFavoriteStationActionWithNotification},
                   {dontShow, &P::handleDontGoToRecentFavoriteStationActionWithNotification}};
    else if (c == "GO_TO_RECENT_FAVORITE_PODCAST_CATEGORY")
        buttons = {{show, &P::handleGoToRecentFavoritePodcastActionWithNotification},
                   {dontShow, &P::handleDontGoToRecentFavoritePodcastActionWithNotification}};
    else if (c == "LISTEN_TO_RECENT_FAVORITE_PODCAST_CATEGORY")
        buttons = {{listen, &P::handleListenToRecentFavoritePodcastActionWithNotification},
                   {dontListen, &P::handleDontListenToRecentFavoritePodcastActionWithNotification}};
    // No branch matched, so the category has no buttons. Returning null avoids an alert that the
    // user could not dismiss.
    if (buttons.empty()) {
        pushLog().debug("Unknown category " + c);
        return nullptr;
    }
    auto alert = ui::AlertController::create(*title, *body, ui::AlertControllerStyle::Alert);
    // The actions are stored in the alert and may be called much later; a weak reference keeps
    // them from prolonging the life of the app delegate.
    std::weak_ptr<TNRAppDelegate> weak = app().weak_from_this();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // Marks the last entry: with three buttons, i is 2 and 2 + 1 equals 3, so the third gets
        // Cancel and the first two Default.
        const bool refusing = i + 1 == buttons.size();
        alert->addAction(ui::AlertAction::create(
            buttons[i].title,
            refusing ? ui::AlertActionStyle::Cancel : ui::AlertActionStyle::Default,
            [weak, userInfo, member = buttons[i].handler](ui::AlertAction&) {
                // Each action has its own copy of the payload and of the member pointer, since
                // buttons is gone by the time of a tap. If the delegate no longer exists, the tap
                // only closes the alert.
                if (auto self = weak.lock())
                    (static_cast<TNRAppDelegatePush&>(*self).*member)(userInfo);
            }));
    }
    // Built but not presented; showing it, now or after a preroll, is up to the caller.
    return alert;
}

}  // namespace tunora
