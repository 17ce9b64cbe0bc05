// The application delegate's entry points: app links, web links, push-provider links, quick
// actions, user activities and play-media intents, and the play and show operations they
// share. Every id a link carries passes the id rules before it reaches the store or a path.
#include <algorithm>

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "media/NowPlayingInfoCenter.h"
#include "playback/PlayerNotifications.h"
#include "shell/PlayableDetails.h"
#include "shell/ShellLog.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TNRLinkRules.h"
#include "shell/TabBarController.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/NSURLRadio.h"
#include "ui/Application.h"
#include "ui/SafariViewController.h"
#include "ui/UserActivity.h"

namespace tunora {
using shell_log::defaults;
using shell_log::generalLog;

namespace {

std::string lower(std::string s) {
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Splits at each dot and keeps empty parts: "a.b" gives a and b, "a." gives a and an empty label.
// An empty host gives one empty label, so callers may read the first element without a size test.
std::vector<std::string> labels(const std::string& host) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The comparison includes the size itself so that the label after a trailing dot is still
    // added; after the last label, start is size + 1 and the loop ends.
    while (start <= host.size()) {
        auto dot = host.find('.', start);
        if (dot == std::string::npos) dot = host.size();
        out.push_back(host.substr(start, dot - start));
        start = dot + 1;
    }
    return out;
}

// A link that is neither the app's own nor a web link of the brand's site is never parsed:
// said in the log (scheme and host only; the rest may carry anything).
void logRefusedLink(const foundation::URL& url) {
    generalLog().info("Link refused: a " + lower(url.scheme()) + " link to \"" +
                      lower(url.host().value_or("")) + "\" is not a web link of the brand's site");
}

constexpr const char* kPlayStationActivity = "de.tunora.playStation";
constexpr const char* kPlayMediaIntent = "INPlayMediaIntent";
constexpr const char* kSearchContinuation = "com.apple.corespotlightquery";

}  // namespace

// Accepts s/id, p/id, p/show/id and action/name. A playable link is only recorded in deepLink_ and
// deepLinkPlayableId_ for the caller to pass on, whereas an action is carried out right here.
bool TNRAppDelegate::parseLinkPath(const foundation::URL& normal, bool* isAction) {
    const auto c = TNRLinkRules::pathSegments(normal);
    *isAction = false;
    if (c.empty()) return false;
    const std::string& first = c[0];
    if (first == "action") {
        if (c.size() < 2) return false;
        *isAction = true;
        const std::string& name = c[1];
        if (name == "show_sleeptimer") {
            showSleepTimer();
            return true;
        }
        if (name == "delete_ppid") {
            TNRAnalyticsHelper::sharedInstance().deletePPID();
            return true;
        }
        // An unknown action leaves the action flag set but returns false, so callers must look at
        // the result before the flag.
        return false;
    }
    // Picks the segment that holds the id: for p/news/42 it is the third, 42, and for s/rock the
    // second, rock. Other shapes, such as s/a/b, are turned down.
    std::size_t idIndex = 0;
    if (c.size() == 2 && (first == "s" || first == "p"))
        idIndex = 1;
    else if (c.size() == 3 && first == "p")
        idIndex = 2;
    else
        return false;
    // Checked before anything is stored, so a link with an invalid id leaves the previously
    // recorded link and id untouched.
    const auto id = TNRLinkRules::validId(c[idIndex]);
    if (!id) return false;
    deepLink_ = normal;
    deepLinkPlayableId_ = *id;
    return true;
}

// More than a question, despite its name: a true result means that the link has been recorded or
// its action has already run. Calling it twice for an accepted action link would run the action
// twice.
bool TNRAppDelegate::canHandleDeepLinkWithURL(const foundation::URL& url) {
    // Reset first, so that a link refused before parsing does not inherit the flag of an earlier
    // action link.
    lastLinkWasAction_ = false;
    const auto normal = NSURLRadio::normalURLwithoutSEO(url);
    // Web links only, and only of the brand's own domains (the verified associated domains);
    // the app's own schemes have their own entries and reach this as web links.
    if (!TNRLinkRules::isBrandWebLink(normal)) {
        logRefusedLink(normal);
        return false;
    }
    return parseLinkPath(normal, &lastLinkWasAction_);
}

// With a tab bar controller the link is followed at once; before one exists, as during a cold
// start, it is kept in deepLink_.
void TNRAppDelegate::handOverDeepLink(const foundation::URL& url) {
    if (auto tabs = tabBarController())
        tabs->performDeepLinkingWithUrl(url);
    else
        deepLink_ = url;
}

// Sorts links by scheme. tnrfreeapp links are rewritten as web links of the brand, the two product
// schemes are served by host, and the rest must pass canHandleDeepLinkWithURL. The result tells
// whether the link was taken.
bool TNRAppDelegate::openURL(ui::Application*, const foundation::URL& incoming,
                             const foundation::Value&) {
    const bool firstTime = defaults().boolForKey("TNRFirstTimeUser");
    foundation::URL u = incoming;
    const std::string scheme = lower(u.scheme());
    if (scheme == "tnrfreeapp") {
        std::string text = u.absoluteString();
        const std::string prefix = "tnrfreeapp://";
        if (lower(text.substr(0, prefix.size())) == prefix)
            text = TNRLinkRules::brandWebBase() + text.substr(prefix.size());
        if (auto rewritten = foundation::URL::fromString(text)) {
            u = *rewritten;
            // If this check fails, control leaves the branch with the rewritten URL and ends at
            // the general check below, which refuses it as well.
            if (canHandleDeepLinkWithURL(u)) {
                if (firstTime) defaults().setBool(true, "TNRFirstTimeUserViaDeepLink");
                handOverDeepLink(u);
                defaults().setBool(true, "TNRCheckedForFirebaseDeferredLink");
                return true;
            }
        }
    } else if (scheme == "tunora" || scheme == ui::Application::SisterProductScheme) {
        const std::string host = lower(u.host().value_or(""));
        if (host == TNRLinkRules::widgetHost()) {
            // The station is the last path segment, whatever precedes it, and is stored only if it
            // passes the id rules.
            const auto segments = TNRLinkRules::pathSegments(u);
            if (!segments.empty())
                if (auto id = TNRLinkRules::validId(segments.back())) todayStation_ = *id;
            // The widget's tap brings the application forward, which plays the station; a
            // link followed inside the active application (an in-app message's button) has
            // no activation to wait for.
            if (todayStation_ &&
                ui::Application::shared().applicationState() == ui::ApplicationState::Active)
                playTodayStation(*todayStation_);
        } else if (host == "station" || host.rfind("list.stations", 0) == 0) {
            // Reached for the host "station" and for hosts that begin with "list.stations", since
            // rfind from position 0 can match only at the start. The link goes on unchanged,
            // without a pass through parseLinkPath, so deepLinkPlayableId_ is not set here.
            handOverDeepLink(u);
        }
        // Links of these schemes count as taken even when their host matches none of the cases.
        return true;
    }
    if (!canHandleDeepLinkWithURL(u)) return false;
    // An action ran during the parse and leaves nothing for the root controller.
    if (lastLinkWasAction_) return true;
    // Decided on the normalised text, the same form the parse worked on: a path such as /p/news
    // makes it a podcast, /s/rock a station.
    const bool podcast =
        NSURLRadio::normalURLwithoutSEO(u).absoluteString().find("/p/") != std::string::npos;
    // The id is the one the successful parse has just stored; refused links and actions have
    // returned before this point.
    TNRAnalyticsHelper::sharedInstance().logEventWithName(
        "widget_tap", foundation::Value::dictionary(
                          {{"stream_type", foundation::Value(podcast ? "podcast" : "station")},
                           {"stream_id", foundation::Value(deepLinkPlayableId_.value_or(""))}}));
    handOverDeepLink(u);
    return true;
}

// The route for web pages opened from outside. Unlike canHandleDeepLinkWithURL it also knows
// station subdomains, lets pages without a playable through to the tabs, and only records an
// action's name instead of running it.
bool TNRAppDelegate::handleIncomingURL(const foundation::URL& url) {
    const auto normal = NSURLRadio::normalURLwithoutSEO(url);
    const auto host = normal.host();
    // Only web links of the brand's domains and their subdomains open in the app; the
    // desktop takes other web links and refuses other schemes.
    if (!TNRLinkRules::isBrandWebLink(normal)) {
        logRefusedLink(normal);
        ui::Application::shared().openOnDesktop(normal);
        return false;
    }
    const auto c = TNRLinkRules::pathSegments(normal);
    const bool episode = c.size() == 3 && c[0] == "p";
    const bool playable = c.size() == 2 && (c[0] == "s" || c[0] == "p");
    const bool action = c.size() >= 2 && c[0] == "action";
    // The host is optional and is dereferenced here, which relies on the brand check above having
    // turned away links without one; keep this order.
    const auto l = labels(lower(*host));
    const std::string word = TNRLinkRules::brandWord();
    // Needs at least three labels with the brand word second. With the brand word x, the host
    // rock.x.com qualifies, x.com has too few labels, and a.rock.x.com has rock in second place.
    const bool brandSecond = l.size() > 2 && l[1] == word;
    if (l.size() > 2 && l[0] == "corporate" && brandSecond) {
        ui::Application::shared().openOnDesktop(normal);
        return false;
    }
    // The path is looked at before the host: a link to s/jazz on the subdomain rock opens jazz,
    // not rock.
    if (episode || playable) {
        auto id = TNRLinkRules::validId(c[episode ? 2 : 1]);
        if (!id) return false;
        deepLink_ = normal;
        deepLinkPlayableId_ = *id;
    } else if (action) {
        auto name = TNRLinkRules::validId(c[1]);
        if (!name) return false;
        deepLinkAction_ = *name;
    } else if (brandSecond && l[0] != "www") {
        // A station's own subdomain of the brand's site.
        auto id = TNRLinkRules::validHostId(l[0]);
        if (!id) return false;
        deepLink_ = normal;
        deepLinkPlayableId_ = *id;
    }
    // Also reached when none of the cases matched, for example by the site's start page; the
    // recorded playable id then stays as it was.
    handOverDeepLink(normal);
    return true;
}

// The completion handler runs once at the end on each of the three routes, without waiting for a
// page to appear.
void TNRAppDelegate::receivedDeepLink(const foundation::URL& url,
                                      std::function<void()> completionHandler) {
    // Called before the survey test and with its usual effects: a playable link is recorded, an
    // action carried out.
    const bool ok = canHandleDeepLinkWithURL(url);
    const std::string host = lower(url.host().value_or(""));
    const auto& survey = TNRLinkRules::surveyHosts();
    // Survey hosts take precedence over the parse result, and the lower-cased host must match an
    // entry exactly.
    if (std::find(survey.begin(), survey.end(), host) != survey.end()) {
        showMazeSurveyForURL(url);
    } else if (ok) {
        // Without a tab bar controller nothing more is needed for a playable link, because the
        // parse has already left it in deepLink_.
        if (auto tabs = tabBarController()) tabs->performDeepLinkingWithUrl(url);
    } else {
        // Not ours: the URL-opening layer decides (web and mail links go to the desktop).
        ui::Application::shared().openURL(url);
    }
    if (completionHandler) completionHandler();
}

void TNRAppDelegate::performActionForShortcutItem(ui::Application*,
                                                  const ui::ApplicationShortcutItem& item,
                                                  std::function<void(bool)> completion) {
    handleShortcutItem(item, std::move(completion));
}

// Serves three item types and reports any other to the completion handler as not handled.
void TNRAppDelegate::handleShortcutItem(const ui::ApplicationShortcutItem& item,
                                        std::function<void(bool)> completion) {
    generalLog().debug("shortcutitem " + item.type());
    bool handled = true;
    if (item.type() == "de.tunora.tunora.openalarm") {
        foundation::NotificationCenter::defaultCenter().post(
            foundation::Notification("TNRShowAlarmNotification"));
    } else if (item.type() == "de.tunora.tunora.opensearch") {
        showSearch();
    } else if (item.type() == "de.tunora.tunora.openfavorites") {
        showMyRadioFavoritesAnimated(true);
    } else {
        handled = false;
    }
    if (completion) completion(handled);
    // The pending shortcut and its handler are dropped so that they cannot be served a second
    // time. This stays last because item is a reference and could refer to the stored one.
    shortcutItem_.reset();
    shortcutCompletionHandler_ = nullptr;
}

// Each activity type has its own branch, and types not listed return false. For a station
// activity, true means that the work was queued, not that playback has begun.
bool TNRAppDelegate::continueUserActivity(ui::Application*, const ui::UserActivity& activity,
                                          std::function<void(const foundation::Value&)>) {
    const std::string& type = activity.activityType();
    const auto& info = activity.userInfo();
    if (type == kPlayStationActivity) {
        const auto episodeRaw = info["episodeId"];
        const auto stationRaw = info["stationSubdomain"];
        generalLog().debug(
            "UserActivity for station: " + info["stationName"].stringValue() +
            " episode: " + (episodeRaw.isString() ? episodeRaw.string().str() : "n/a"));
        std::optional<std::string> episode, station;
        // An episode id goes before the station. If it is present but invalid the activity is
        // refused, even when the station beside it is valid; an empty one falls back to the
        // station.
        if (episodeRaw.isString() && !episodeRaw.string().empty()) {
            episode = TNRLinkRules::validId(episodeRaw.string());
            if (!episode) return false;
        } else {
            station = TNRLinkRules::validId(stationRaw.stringValue());
            if (!station) return false;
        }
        std::weak_ptr<TNRAppDelegate> weak = weak_from_this();
        // Behind the store-setup queue, so a cold start finishes preparing the store first.
        RadioRestAPI::sharedInstance().sequentialCoreDataSetupOperationQueue().addOperation(
            [weak, episode, station] {
                // The setup queue is used only for waiting; the tabs and the player are then
                // driven from the main queue. The ids travel as copies because the activity may be
                // gone by then.
                foundation::dispatch::mainAsync([weak, episode, station] {
                    auto self = weak.lock();
                    if (!self) return;
                    auto tabs = self->tabBarController();
                    if (episode) {
                        if (tabs) tabs->showEpisodeWithId(*episode);
                        self->playEpisodeWithId(*episode);
                    } else {
                        if (tabs) tabs->showStationForSubdomain(*station, 0);
                        self->playStationWithSubdomain(*station, 0);
                    }
                });
            });
        return true;
    }
    if (type == kPlayMediaIntent) {
        // Shown and played at once, without the detour through the setup queue that station
        // activities take.
        auto id = TNRLinkRules::validId(info["identifier"].stringValue());
        if (!id) return false;
        // The same two values as elsewhere in the delegate: 1 for a podcast, 0 for a station.
        const unsigned kind = info["isPodcastShow"].boolValue() ? 1 : 0;
        if (auto tabs = tabBarController()) tabs->showStationForSubdomain(*id, kind);
        playStationWithSubdomain(*id, kind);
        return true;
    }
    if (type == kSearchContinuation) {
        generalLog().debug("searchQuery " + info["kCSSearchQueryString"].stringValue());
        return true;
    }
    if (type == ui::UserActivity::BrowsingWeb) {
        if (const auto& page = activity.webpageURL()) {
            generalLog().debug("Incoming URL is " + page->absoluteString());
            // The attribution client resolves short links; a brand link resolves to itself.
            generalLog().debug("resolvedURL URL is " + page->absoluteString());
            handleIncomingURL(*page);
        }
        return false;
    }
    return false;
}

void TNRAppDelegate::handleIntent(std::string_view identifier, bool isPodcastShow,
                                  std::function<void(int)> completion) {
    if (auto id = TNRLinkRules::validId(identifier))
        playStationWithSubdomain(*id, isPodcastShow ? 1 : 0);
    if (completion) completion(4);
}

void TNRAppDelegate::showMazeSurveyForURL(const foundation::URL& url) {
    auto tabs = tabBarController();
    auto* container = tabs ? tabs->selectedTabContainer() : nullptr;
    // The survey is presented on the selected tab's container; before the tabs exist there is
    // nowhere to show it, and the link is dropped.
    if (!container) return;
    auto safari = ui::SafariViewController::create(url);
    container->presentViewController(safari, true);
}

// Checks the id itself, so callers may pass raw text; an invalid id is logged as an empty one is.
// The fetch is started before the page is shown.
void TNRAppDelegate::showStationForSubdomain(std::string_view subdomain, unsigned type) {
    const auto id = TNRLinkRules::validId(subdomain);
    if (!id) {
        generalLog().debug("Cannot show station for empty subdomain");
        return;
    }
    foundation::trace::mark("link.show-station");
    RadioRestAPI::sharedInstance().fetchStationForSubdomain(*id, type);
    if (auto tabs = tabBarController()) tabs->showStationForSubdomain(*id, type);
}

// Looks in the store first and lets the second look-up create the station only if the first finds
// nothing. A stored station with usable details is announced at once, while others play when their
// details arrive.
void TNRAppDelegate::playStationWithSubdomain(std::string_view subdomain, unsigned type) {
    const auto id = TNRLinkRules::validId(subdomain);
    if (!id) {
        generalLog().debug("Cannot play station for empty subdomain");
        return;
    }
    generalLog().info("Play request for " + *id);
    foundation::trace::mark("link.play-station");
    auto& entities = EntityManager::sharedInstance();
    auto context = managedObjectContext();
    // Captures by reference, which holds only because it is called within this method; it must not
    // be stored or queued.
    auto playStored = [&](const std::shared_ptr<store::ManagedObject>& station) {
        // A radio known only from a list has no streams yet: its details play on arrival, as
        // for a station created here, instead of failing now.
        if (!station->valueForKey("isPodcastStation").boolValue() &&
            !PlayableDetails::hasCurrentDetails(station, context)) {
            foundation::trace::mark("link.details-request");
            PlayableDetails::requestWithAutoplay(*id, type);
            return;
        }
        // Playback is requested by notification, with the delegate as sender and the station's
        // playing information attached.
        foundation::NotificationCenter::defaultCenter().post(foundation::Notification(
            PlayRequest::PlayNotification, this, PlayingInfo::playInfo(station)));
    };
    if (auto station = entities.stationWithSubdomain(
            *id, context, false, false, std::optional<foundation::Date>(), false, type)) {
        playStored(station);
        return;
    }
    // A station created here carries autoplay and starts once its details arrive, so posting a
    // play request for it as well would ask twice.
    auto station = entities.stationWithSubdomain(*id, context, true, true,
                                                 std::optional<foundation::Date>(), true, type);
    // A list's save can store the station between the two look-ups: the second then finds that
    // row, which neither asks for its details nor plays on their arrival.
    if (station && !station->valueForKey("autoplay").boolValue()) playStored(station);
}

// Follows the pattern of playStationWithSubdomain, but a stored episode is announced without a
// check of its details.
void TNRAppDelegate::playEpisodeWithId(std::string_view episodeId) {
    const auto id = TNRLinkRules::validId(episodeId);
    if (!id) {
        generalLog().debug("Cannot play an episode without a valid id");
        return;
    }
    auto& entities = EntityManager::sharedInstance();
    auto context = managedObjectContext();
    if (auto episode = entities.episodeForId(*id, false, false, context)) {
        foundation::NotificationCenter::defaultCenter().post(foundation::Notification(
            PlayRequest::PlayNotification, this, PlayingInfo::playInfoForEpisode(episode)));
        return;
    }
    // The result is not used: for an episode that was not in the store, no play request is posted
    // from here.
    entities.episodeForId(*id, true, true, context);
}

// Works as a toggle between pause and the last station. It reports the gesture as handled in each
// case, even when no recent station is stored.
bool TNRAppDelegate::accessibilityPerformMagicTap() {
    // What plays (the now-playing information is published) is paused; otherwise the last
    // played station starts.
    auto& center = media::NowPlayingInfoCenter::defaultCenter();
    const auto& info = center.nowPlayingInfo();
    if (info.isDictionary() && info.count() > 0) {
        foundation::NotificationCenter::defaultCenter().post(PlayRequest::PauseNotification, this);
        // Emptying the information is what turns the toggle: the next tap finds nothing published
        // and starts the recent station.
        center.setNowPlayingInfo(foundation::Value());
        return true;
    }
    if (const auto recent = defaults().stringForKey("recentStationSubdomain"))
        playStationWithSubdomain(*recent, 0);
    return true;
}

}  // namespace tunora
