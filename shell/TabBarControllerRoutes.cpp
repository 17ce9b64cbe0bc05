// The root controller's part of links: running a parsed deep link once, and the routes that
// show one station, podcast or episode on the selected tab.
#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/URL.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/Player.h"
#include "playback/PlayerNotifications.h"
#include "shell/PlayableDetails.h"
#include "shell/PlayableDetailsInput.h"
#include "shell/ShellLog.h"
#include "shell/ShellScenes.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TNRLinkRules.h"
#include "shell/TabBarController.h"
#include "shell/TabRootRouting.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/NSURLRadio.h"
#include "ui/NavigationController.h"
#include "ui/PopupBarController.h"
#include "ui/Storyboard.h"

namespace tunora {
using shell_log::generalLog;

namespace {

// Null for an empty pointer as well as for a controller of another class, so callers need one test
// for both.
ui::NavigationController* asNav(const std::shared_ptr<ui::ViewController>& c) {
    return dynamic_cast<ui::NavigationController*>(c.get());
}

// Used to choose the detail page. The routes and lookups below take plain numbers instead: 0 for a
// station, 1 for a podcast, 2 for an episode.
enum class Kind { Station, Podcast, Episode };

// The entity name is tested first, so isPodcastStation is read only from objects that are not
// episodes.
Kind kindOf(const store::ManagedObject& object) {
    if (object.entityName() == "PodcastEpisode") return Kind::Episode;
    if (object.valueForKey("isPodcastStation").boolValue()) return Kind::Podcast;
    return Kind::Station;
}

// The results are storyboard identifiers, used by showPlayableMO to instantiate the page, so they
// must match the scenes in that storyboard.
const char* sceneFor(Kind kind) {
    switch (kind) {
        case Kind::Episode:
            return "EpisodeDetails";
        case Kind::Podcast:
            return "PodcastDetails";
        case Kind::Station:
            break;
    }
    return "StationDetails";
}

// Whether the detail page on top already shows this object.
bool showsObject(ui::ViewController* top, const std::shared_ptr<store::ManagedObject>& object) {
    // Compares object identity, not ids. A missing page, or one that does not implement
    // PlayableDetailsInput, counts as not showing the object.
    auto* page = dynamic_cast<PlayableDetailsInput*>(top);
    return page && page->shownObject() == object;
}

}  // namespace

// The pointer is borrowed: radioNavController_ keeps ownership, so callers should not store it.
// The same holds for the other tab getters.
ui::NavigationController* TabBarController::radioNavController() const {
    return asNav(radioNavController_);
}
ui::NavigationController* TabBarController::podcastNavController() const {
    return asNav(podcastNavController_);
}
ui::NavigationController* TabBarController::favoritesNavController() const {
    return asNav(favoritesNavController_);
}
// Asks the root page of the favourites tab, the first in its navigation stack. Returns 0 when the
// tab, its root or the routing interface is missing, which callers cannot tell from a real index
// 0.
long TabBarController::favoritesSegmentIndex() const {
    auto* nav = favoritesNavController();
    if (!nav || nav->viewControllers().empty()) return 0;
    auto* root = dynamic_cast<TabRootRouting*>(nav->viewControllers().front().get());
    return root ? root->beforeSearchSegmentIndex() : 0;
}

ui::NavigationController* TabBarController::searchNavController() const {
    return asNav(searchNavController_);
}

// Takes the pending link's id and action from the app delegate, clears them, then acts on one of
// them. An id wins; the action is looked at only when there is no id.
void TabBarController::performDeepLinkingWithUrl(const foundation::URL& url) {
    auto& app = TNRAppDelegate::sharedInstance();
    // Copied into locals because the delegate's own values are cleared a few lines down.
    const auto playableId = app.deepLinkPlayableId();
    const auto action = app.deepLinkAction();
    // Cleared first: a link runs once, even when running it fails on the way.
    app.setDeepLink(std::nullopt);
    app.setDeepLinkPlayableId(std::nullopt);
    app.setDeepLinkAction(std::nullopt);

    if (playableId) {
        const auto normal = NSURLRadio::normalURLwithoutSEO(url);
        const bool podcast = normal.absoluteString().find("/p/") != std::string::npos;
        const auto segments = TNRLinkRules::pathSegments(normal);
        // The number of path segments separates the two podcast forms: "p", podcast id, episode id
        // makes three and means an episode, while "p", podcast id makes two and means the podcast
        // itself.
        const bool episode = podcast && segments.size() == 3;
        if (podcast) {
            // The podcast's id passes the same rules as every other id a link carries.
            const auto podcastId =
                segments.size() >= 2 ? TNRLinkRules::validId(segments[1]) : std::nullopt;
            if (!podcastId) {
                generalLog().debug("Deep link without a valid podcast id: " + url.absoluteString());
                return;
            }
            // Requested for podcast and episode links alike, with 1 as the podcast type. For an
            // episode the id is that of its podcast, not the playable id.
            RadioRestAPI::sharedInstance().fetchStationForSubdomain(*podcastId, 1);
        }
        if (episode)
            showEpisodeWithId(*playableId);
        else
            showStationForSubdomain(*playableId, podcast ? 1 : 0);
        const auto query = normal.query().value_or("");
        // rfind() at position 0 is a prefix test: "autoplay" and "autoplay=1" match,
        // "x=1&autoplay" does not.
        if (query.rfind("autoplay", 0) == 0)
            playDeepLinkedPlayable(*playableId, episode ? 2u : (podcast ? 1u : 0u));
        return;
    }
    // Action names other than the two below are ignored without a log entry.
    if (!action) return;
    if (*action == "show_sleeptimer")
        app.showSleepTimer();
    else if (*action == "delete_ppid")
        TNRAnalyticsHelper::sharedInstance().deletePPID();
}

// Plays the linked item at once if its details are already stored, otherwise leaves playing to a
// request that autoplays later. Expects kind 0, 1 or 2 as performDeepLinkingWithUrl passes it.
void TabBarController::playDeepLinkedPlayable(const std::string& id, unsigned kind) {
    auto& player = Player::sharedInstance();
    // Called before anything else here because the list name, predicate and sort order read from
    // the player below go into the play info.
    player.restoreConfig();
    auto& entities = EntityManager::sharedInstance();
    auto context = TNRAppDelegate::sharedInstance().managedObjectContext();
    foundation::Value info;
    if (kind == 2) {
        auto episode = entities.episodeForId(id, context);
        if (!episode || !PlayableDetails::hasDetails(episode)) {
            // Bare: fetched with autoplay, played when its details arrive.
            PlayableDetails::requestWithAutoplay(id, 2);
            return;
        }
        // The episode is played within the player's last episode list; a list name that is not a
        // string is passed on as absent.
        info = PlayingInfo::playInfoForEpisodeListName(
            episode,
            player.lastEpisodeListName().isString()
                ? std::optional<std::string>(player.lastEpisodeListName().string())
                : std::nullopt,
            player.lastEpisodeListPredicate(), player.lastEpisodeListSortDescriptors(), nullptr,
            true);
    } else {
        auto station = entities.stationWithSubdomain(id, context, kind);
        // Stricter than the episode branch: a station or podcast needs current details, not just
        // any. The same kind goes into the request, so a podcast is not fetched as a station.
        if (!station || !PlayableDetails::hasCurrentDetails(station, context)) {
            PlayableDetails::requestWithAutoplay(id, kind);
            return;
        }
        info = PlayingInfo::playInfoWithStationListName(
            station,
            player.stationListName().isString()
                ? std::optional<std::string>(player.stationListName().string())
                : std::nullopt,
            player.stationListPredicate(), foundation::Value(), kind == 1);
    }
    // Playback is asked for by notification, with this controller as sender and the play info as
    // payload, rather than by calling the player.
    foundation::NotificationCenter::defaultCenter().post(
        foundation::Notification(PlayRequest::PlayNotification, this, info));
}

// Validates the id, looks the episode up and leaves a null result to showPlayableMO, which ignores
// it.
void TabBarController::showEpisodeWithId(std::string_view episodeId) {
    const auto id = TNRLinkRules::validId(episodeId);
    if (!id) {
        generalLog().debug("Cannot show an episode without a valid id");
        return;
    }
    auto context = TNRAppDelegate::sharedInstance().managedObjectContext();
    showPlayableMO(EntityManager::sharedInstance().episodeForId(*id, true, false, context));
}

// Shows a station (type 0) or podcast (type 1). The id is checked before the lookup and before it
// is written to the info log.
void TabBarController::showStationForSubdomain(std::string_view subdomain, unsigned type) {
    const auto id = TNRLinkRules::validId(subdomain);
    if (!id) {
        generalLog().debug("Cannot show station for empty subdomain");
        return;
    }
    generalLog().info("Show station " + *id + " type " + std::to_string(type));
    auto context = TNRAppDelegate::sharedInstance().managedObjectContext();
    auto station = EntityManager::sharedInstance().stationWithSubdomain(
        *id, context, true, true, std::optional<foundation::Date>(), false, type);
    // These stations get no page. The method reports nothing back, so an autoplay link still goes
    // on to playDeepLinkedPlayable afterwards.
    if (station && station->valueForKey("isBundesliga").boolValue()) {
        generalLog().debug("Never show show Bundesliga station details.");
        return;
    }
    showPlayableMO(station);
}

// Pushes the matching detail page onto the selected tab, after closing the full-screen player if
// it is open. The controller must be owned by a shared_ptr, as shared_from_this() requires.
void TabBarController::showPlayableMO(const std::shared_ptr<store::ManagedObject>& playable) {
    if (!playable) return;
    std::weak_ptr<TabBarController> weak =
        std::static_pointer_cast<TabBarController>(shared_from_this());
    // May run later, when the popup has closed. The weak pointer lets the controller go in the
    // meantime, while the object to show is held by the capture.
    auto push = [weak, playable] {
        auto self = weak.lock();
        if (!self) return;
        const auto scene = sceneFor(kindOf(*playable));
        auto board = ui::Storyboard::storyboardWithName(ShellScenes::kRadioStoryboard);
        auto page = board ? board->instantiateViewControllerWithIdentifier(scene) : nullptr;
        if (!page) return;
        // The page gets its object before it is pushed. Each kind has its own setter, and the
        // switch must agree with sceneFor() so that the page and its input match.
        if (auto* input = dynamic_cast<PlayableDetailsInput*>(page.get())) {
            switch (kindOf(*playable)) {
                case Kind::Episode:
                    input->setEpisodeMO(playable);
                    break;
                case Kind::Podcast:
                    input->setPodcastMO(playable);
                    break;
                case Kind::Station:
                    input->setStationMO(playable);
                    break;
            }
        }
        // Read when the push runs, so the page lands on the tab selected at that moment.
        auto* nav = dynamic_cast<ui::NavigationController*>(self->selectedTabContainer());
        if (!nav) return;
        // Opening the same link twice in a row does not stack a second copy; the new page is
        // dropped. Only the top page is compared, so an equal one deeper in the stack does not
        // count.
        if (showsObject(nav->topViewController(), playable)) return;
        nav->pushViewController(page, true);
    };
    // The popup takes the push as its completion, so the page is not pushed underneath the open
    // player.
    if (TNRAppDelegate::sharedInstance().fullscreenPlayerVisible())
        popupBarController().closePopup(true, push);
    else
        push();
}

}  // namespace tunora
