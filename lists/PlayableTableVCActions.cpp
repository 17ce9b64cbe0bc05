// What the module does when the listener taps a row, a carousel item or a row's control,
// swipes a row or drags it: play requests, detail screens, downloads, favourites, the
// episode playlist, and the reports to analytics, the search analytics and the ad server.
#include <algorithm>

#include "backend/GeoLocationManager.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/StringFormat.h"
#include "lists/BundesligaListCell.h"
#include "lists/EpisodeListCell.h"
#include "lists/ListsLog.h"
#include "lists/PlayableTableVC.h"
#include "lists/PlayableTableVCShared.h"
#include "lists/PlayingInfoSwipeActions.h"
#include "lists/PodcastListCell.h"
#include "lists/StationListCell.h"
#include "measurement/NativeCustomTemplateAd.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRSponsoredNativeAd.h"
#include "playback/AlarmManager.h"
#include "playback/PlayerNotifications.h"
#include "services/CustomNativeAd.h"
#include "shell/PlayableDetailsInput.h"
#include "shell/ShellScenes.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/EntityDescription.h"
#include "store/FetchedResultsController.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/ManagedObjectID.h"
#include "toolkit/AnimatedButton.h"
#include "toolkit/AppFeedback.h"
#include "toolkit/PlayPauseButton.h"
#include "ui/AlertController.h"
#include "ui/AnimationView.h"
#include "ui/CollectionView.h"
#include "ui/NavigationController.h"
#include "ui/PopupBar.h"
#include "ui/PopupBarController.h"
#include "ui/Storyboard.h"
#include "ui/Switch.h"
#include "ui/TableView.h"

namespace tunora {

namespace {

using foundation::Value;

// The delay given to mainAfter before the popup bar accepts touches again after a page is pushed.
constexpr double kPopupGuard = 1.0;
constexpr const char* kRowActionSaveFailed = "Saving after a row action failed";
constexpr const char* kPlayableTableVCActionsRadioStoryboard = "Radio";

// Decides between pause and play in playButtonTouched, and makes playEpisode leave a running
// episode alone.
bool isActive(const PlayableTableVC::ObjectPtr& item) { return PlayingInfo::isPlaying(item); }

void post(const char* name, const void* sender, Value info = {}) {
    foundation::NotificationCenter::defaultCenter().post(name, sender, std::move(info));
}

// The nearest enclosing table cell of a view.
ui::TableViewCell* enclosingCell(ui::View& view) {
    // The walk starts at the view itself, so a cell passed in is its own answer. It ends with null
    // once a view without a superview has been checked.
    for (ui::View* v = &view; v; v = v->superview())
        if (auto* cell = dynamic_cast<ui::TableViewCell*>(v)) return cell;
    return nullptr;
}

}  // namespace

// --- helpers ---

PlayableTableVC::ObjectPtr PlayableTableVC::itemForControl(ui::View& control,
                                                           std::optional<ui::IndexPath>* out) {
    // The row is looked up from the touched control at the moment of the touch, not from an index
    // stored in the cell, so it stays right after rows have moved. When the control sits in no
    // cell, the function returns before writing to out, and the caller's optional keeps its old
    // value. A cell the table has no path for sets out to empty and gives null.
    auto* cell = enclosingCell(control);
    if (!cell) return nullptr;
    auto ip = tableView().indexPathForCell(cell);
    if (out) *out = ip;
    return ip ? itemAtIndexPath(*ip) : nullptr;
}

// Bundles the item with the list it was started from: the list's name, its filter, its sort order
// and, where known, the explicit order of its elements. An orderedSet passed in wins over
// playableElements_. A null item gives an empty Value, so callers need not check first.
Value PlayableTableVC::playInfoWithListContext(const ObjectPtr& item, bool noPrerollAd,
                                               const std::vector<ObjectPtr>* orderedSet) {
    if (!item) return {};
    Value predicate;
    // Without a fetch predicate, or with an empty one, this stays a default Value. Otherwise the
    // format text is passed on with an empty argument list.
    if (fetchPredicate_ && !fetchPredicate_->isEmpty())
        predicate = PlayingInfo::listPredicate(fetchPredicate_->predicateFormat(), Value::array());
    Value sort = Value::array();
    for (const auto& d : sortDescriptors_)
        sort.append(PlayingInfo::sortDescriptor(d.key(), d.ascending()));
    // Declared outside the if because orderedSet may point at it until the calls below have
    // returned. Moving it into the inner block would leave that pointer dangling.
    std::vector<ObjectPtr> elements;
    if (!orderedSet && playableElements_) {
        elements = playableElements_->array();
        orderedSet = &elements;
    }
    if (PlayingInfo::isEpisode(item))
        return PlayingInfo::playInfoForEpisodeListName(item, listName_, predicate, sort, orderedSet,
                                                       noPrerollAd);
    return PlayingInfo::playInfoWithStationListName(item, listName_, predicate, sort, orderedSet,
                                                    noPrerollAd);
}

// The identifier picks both the storyboard page and the setter that feeds it. Station pages also
// receive the play information and the list order, episode pages just the episode, and any other
// identifier, such as MyDownloadedEpisodesVC, is fed through setPodcastMO. Nothing is shown when
// the page cannot be created or there is no navigation controller.
void PlayableTableVC::pushDetails(const char* identifier, const ObjectPtr& item,
                                  bool playAfterAppear) {
    auto board = ui::Storyboard::storyboardWithName(kPlayableTableVCActionsRadioStoryboard);
    auto page = board ? board->instantiateViewControllerWithIdentifier(identifier) : nullptr;
    if (!page) return;
    if (auto* input = dynamic_cast<PlayableDetailsInput*>(page.get())) {
        // Copied into a std::string so that the comparisons below compare text and not pointer
        // addresses.
        const std::string id = identifier;
        if (id == "StationDetails") {
            input->setStationMO(item);
            input->setPlayAfterAppear(playAfterAppear);
            input->setPlayInfoAfterAppear(playInfoWithListContext(item, false, nullptr));
            if (playableElements_) input->setOrderedSetAfterAppear(playableElements_->array());
        } else if (id == "EpisodeDetails") {
            input->setEpisodeMO(item);
        } else {
            input->setPodcastMO(item);
        }
    }
    auto* nav = navigationController();
    if (!nav) return;
    // The hidden state belongs to the navigation controller, not to a single page. The bar is
    // therefore brought back before the push, or the detail page would come up without it.
    if (moduleListType_ == 22 && nav->isNavigationBarHidden())
        nav->setNavigationBarHidden(false, true);
    nav->pushViewController(page, true);
    preventFullscreenPopupMessingWithScreen();
}

// Switches off touches on the popup bar around a page change and schedules switching them on
// again. The timer holds the tab controller weakly, so a pending timer does not keep it alive and
// does nothing once it is gone.
void PlayableTableVC::preventFullscreenPopupMessingWithScreen() {
    auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
    if (!tabs) return;
    auto& bar = tabs->popupBarController().popupBar();
    bar.setUserInteractionEnabled(false);
    std::weak_ptr<TabBarController> weak = tabs;
    foundation::dispatch::mainAfter(kPopupGuard, [weak] {
        if (auto t = weak.lock())
            t->popupBarController().popupBar().setUserInteractionEnabled(true);
    });
}

// Gates the search tracking in the row control handlers. Both conditions are needed: list type 22
// with another segment showing does not count as a search.
bool PlayableTableVC::isSearch() const { return moduleListType_ == 22 && searchSegment_; }

// Common end point for a search that led somewhere: it reports the term, the action and the screen
// name, with an empty name if the module has none, and then announces the term with this
// controller as sender.
void PlayableTableVC::trackSuccessfulSearchForUserAction(std::string_view action) {
    auto& analytics = TNRAnalyticsHelper::sharedInstance();
    analytics.pushSearchPositiveEventForTerm(searchTerm_, std::string(action),
                                             analytics.screenNameForModule(*this).value_or(""));
    post("SearchTerm", this);
}

// --- sponsored entries ---

std::shared_ptr<NativeCustomTemplateAd> PlayableTableVC::nativeCustomTemplateAd() {
    // Maps the list type to the slot of its sponsored entry. Type 10 is used under two tabs, so
    // the selected tab decides: index 1 gives the podcast ad, while another index or a missing tab
    // controller gives the radio ad. Other list types get null, which makes the two recording
    // methods below do nothing.
    auto& api = RadioRestAPI::sharedInstance();
    if (moduleListType_ == 8) return api.nativeAdHomeStation();
    if (moduleListType_ == 9) return api.nativeAdRadioDetailsStation();
    if (moduleListType_ == 10) {
        auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
        return tabs && tabs->selectedIndex() == 1 ? api.nativeAdPodcastDiscoverStation()
                                                  : api.nativeAdRadioDiscoverStation();
    }
    return nullptr;
}

void PlayableTableVC::recordSponsordImpression() {
    // A dynamic_cast of a null pointer yields null, so this one check covers both a missing ad and
    // an ad of another class.
    auto* ad = dynamic_cast<TNRSponsoredNativeAd*>(nativeCustomTemplateAd().get());
    if (!ad) return;
    // An ad without a subdomain names no entry to show, so no impression is counted for it.
    if (const auto subdomain = ad->stringForKey("Subdomain"); subdomain && !subdomain->empty()) {
        lists_log::general().debug(foundation::stringWithFormat(
            "Native Ads: Record impression for sponsored %@", {*subdomain}));
        ad->rowDidAppear();
    }
}

// Reports a click in two steps: it installs a handler that logs the click to analytics, then
// performs the click on the ad. The handler goes in first so that it is in place when the click
// happens. It captures copies of the two strings and neither the ad nor this controller, so it may
// run after both are gone.
void PlayableTableVC::recordTouchOnSponsoredAd() {
    auto* ad = dynamic_cast<TNRSponsoredNativeAd*>(nativeCustomTemplateAd().get());
    if (!ad) return;
    const std::string subdomain = ad->stringForKey("Subdomain").value_or("");
    const std::string type = ad->stringForKey("Type").value_or("");
    if (auto custom = ad->customNativeAd())
        custom->setCustomClickHandler([subdomain, type](const std::string&) {
            lists_log::general().debug(foundation::stringWithFormat(
                "Native Ads: Record click on asset for %@", {subdomain}));
            // The match is exact and case-sensitive: "Station" is logged as "station", while an
            // empty or unfamiliar type stays "unknown type". A podcast needs a store lookup to
            // tell a playlist from a plain podcast, and one that is not stored is logged as
            // "podcast".
            std::string contentType = "unknown type";
            if (type == "Station") contentType = "station";
            if (type == "Episode") contentType = "episode";
            if (type == "Podcast") {
                auto podcast =
                    EntityManager::sharedInstance().podcastStationForSubdomain(subdomain);
                contentType = podcast && PlayingInfo::isPodcastPlaylist(podcast)
                                  ? "podcast_playlist"
                                  : "podcast";
            }
            TNRAnalyticsHelper::sharedInstance().logActionOnSponsoredItemId(subdomain, contentType);
        });
    ad->performClickOnAssetWithKey("Subdomain");
}

// --- row taps ---

void PlayableTableVC::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto& analytics = TNRAnalyticsHelper::sharedInstance();
    auto& api = RadioRestAPI::sharedInstance();
    // Bundesliga rows open no page. A tap plays the item directly, and just while the row's live
    // stack is visible. If the table has no cell for the path, the cast gives null and the tap
    // does nothing.
    if (isBundesliga_) {
        auto* row = dynamic_cast<BundesligaListCell*>(table.cellForRowAtIndexPath(ip).get());
        auto item = itemAtIndexPath(ip);
        if (row && item && !row->liveStack().isHidden())
            post(PlayRequest::PlayNotification, this,
                 PlayingInfo::playInfoWithStationListName(item, std::string("Bundesliga"), Value(),
                                                          Value(), nullptr, false));
        return;
    }
    if (isSearchResult()) trackSuccessfulSearchForShowDetailAction();
    // While editing, a tap changes the selection and nothing else. The return has to come before
    // deselectRowAtIndexPath, which would undo the selection just made.
    if (table.isEditing()) {
        allItemsSelected_ = false;
        updateEditingBars();
        return;
    }
    table.deselectRowAtIndexPath(ip, true);
    // With no rows available and the loading state enabled, the tapped row is a placeholder with
    // no item behind it.
    if (numberOfAvailableRowsInSection(ip.section) == 0 && showLoadingStateIfNeeded_) return;
    auto item = itemAtIndexPath(ip);
    if (!item) return;
    const std::string subdomain = playable_table::text(item->valueForKey("subdomain"));
    bool playedStation = false;
    // Opens an item as a podcast or a station, according to what the item itself is. Both are
    // fetched first, with 1 for a podcast and 0 for a station. The station page is told to play
    // once it has appeared, and playedStation records that for the analytics at the end.
    auto asStation = [&](const ObjectPtr& s) {
        const bool podcast = PlayingInfo::isPodcast(s);
        api.fetchStationForSubdomain(playable_table::text(s->valueForKey("subdomain")),
                                     podcast ? 1 : 0);
        if (podcast) {
            pushDetails("PodcastDetails", s, false);
        } else {
            pushDetails("StationDetails", s, true);
            playedStation = true;
        }
    };
    // The order of these branches matters. List types 23 and 5 are settled before the content type
    // is looked at, and the content type before the sponsored check. A list of type 5 with content
    // type 2, for example, opens MyDownloadedEpisodesVC and not PodcastDetails.
    if (moduleListType_ == 23) {
        AlarmManager::sharedInstance().setCurrentAlarmSubdomain(subdomain);
        // Reloaded so that the rows are drawn again with the new alarm choice. No page is pushed
        // here, so the popup guard that pushDetails normally sets is called directly.
        table.reloadData();
        preventFullscreenPopupMessingWithScreen();
    } else if (moduleListType_ == 5) {
        pushDetails("MyDownloadedEpisodesVC", item, false);
    } else if (moduleContentType_ == 3) {
        // In list type 2 the tap also starts playback. playEpisode ignores an episode that is
        // already playing, so tapping it again opens the details without pausing it.
        if (moduleListType_ == 2) playEpisode(item);
        pushDetails("EpisodeDetails", item, false);
    } else if (moduleContentType_ == 2) {
        // Searching backwards from position 0 tests for a prefix: "playlist_news" matches,
        // "my_playlist_news" does not. A playlist has its member podcasts' episodes fetched one by
        // one, and any other podcast is fetched by its own subdomain.
        if (subdomain.rfind("playlist_", 0) == 0) {
            // The relationship is checked on the entity first, because not every item that reaches
            // this branch need have it.
            if (item->entity().relationshipNamed("playlistPodcasts"))
                for (const auto& p : item->objectsValueForKey("playlistPodcasts"))
                    api.fetchPodcastEpisodesForPodcast(
                        playable_table::text(p->valueForKey("subdomain")), 0, 1);
        } else {
            api.fetchStationForSubdomain(subdomain, 1);
        }
        pushDetails("PodcastDetails", item, false);
    } else if (playable_table::isSponsoredList(moduleListType_)) {
        // The ad server counts the click before anything is opened.
        recordTouchOnSponsoredAd();
        // Set for every sponsored tap. The isRadio check at the end narrows it, so a sponsored
        // podcast is still logged as an action and not as a play.
        playedStation = true;
        const std::string episodeId = playable_table::text(item->valueForKey("sponsoredEpisodeId"));
        if (!episodeId.empty()) {
            auto& em = EntityManager::sharedInstance();
            auto episode = em.episodeForId(episodeId);
            // An episode already in the store starts playing at once. Otherwise a second lookup is
            // made with the main context. In both cases the details open for whatever episode was
            // obtained, and nothing opens if there is none.
            if (episode)
                post(PlayRequest::PlayNotification, this, PlayingInfo::playInfoForEpisode(episode));
            else
                episode = em.episodeForId(episodeId, true, true, em.mainContext());
            if (episode) pushDetails("EpisodeDetails", episode, false);
        } else if (PlayingInfo::isPodcast(item)) {
            // The podcast's newest stored episode is played with a list context built here, in
            // place of the module's own filter: the episodes of this subdomain, newest first, with
            // equal dates ordered by title. The final true leaves out the preroll ad. The podcast
            // page opens afterwards, whether or not an episode was found.
            if (auto latest =
                    EntityManager::sharedInstance().latestEpisodeForPodcastSubdomain(subdomain))
                post(PlayRequest::PlayNotification, this,
                     PlayingInfo::playInfoForEpisodeListName(
                         latest, listName_,
                         PlayingInfo::listPredicate("station.subdomain = %@",
                                                    Value::array({subdomain})),
                         Value::array({PlayingInfo::sortDescriptor("published", false),
                                       PlayingInfo::sortDescriptor("title", true)}),
                         nullptr, true));
            asStation(item);
        } else {
            asStation(item);
        }
    } else {
        // A station row of a plain list that names a sponsored episode opens the station like
        // any other: no episode is looked up for it outside the sponsored lists.
        asStation(item);
    }
    // Counted as a play just when a station page was opened to play, or the row was sponsored, and
    // the item is a radio station. All other taps that get this far are logged as a plain action.
    if (playedStation && PlayingInfo::isRadio(item))
        analytics.logPlayForModule(*this, subdomain, false);
    else
        analytics.logActionForModule(*this);
}

void PlayableTableVC::didSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath& ip) {
    const long available = numberOfAvailableRowsInSection(0);
    if (available == 0 && showLoadingStateIfNeeded_) return;
    long index = ip.row;
    // Until location access has been asked for, the first item of list type 11 is the permission
    // prompt, so the stations sit one place further along. A tap on item 0 asks for access, and a
    // tap on item 3 opens element 2. Without the decrement the neighbouring station would open.
    if (moduleListType_ == 11 &&
        !GeoLocationManager::sharedInstance().askedForLocationAuthorisation()) {
        if (index == 0) {
            GeoLocationManager::sharedInstance().requestLocationAccess();
            return;
        }
        --index;
    }
    // The explicit element list wins over the fetched results. For the latter the index is checked
    // against the current count, so a tap on an item that has since dropped out gives null and
    // ends here.
    ObjectPtr item;
    if (playableElements_)
        item = playableElements_->at(static_cast<std::size_t>(index));
    else if (auto* frc = fetchedResultsController())
        if (index >= 0 && static_cast<std::size_t>(index) < frc->fetchedObjects().size())
            item = frc->fetchedObjects()[static_cast<std::size_t>(index)];
    if (!item) return;
    auto& analytics = TNRAnalyticsHelper::sharedInstance();
    auto board = ui::Storyboard::storyboardWithName(kPlayableTableVCActionsRadioStoryboard);
    // Content type 2 makes every item a podcast. In mixed lists the item itself decides.
    const bool podcast = moduleContentType_ == 2 || PlayingInfo::isPodcast(item);
    auto page = board ? board->instantiateViewControllerWithIdentifier(podcast ? "PodcastDetails"
                                                                               : "StationDetails")
                      : nullptr;
    if (!page) return;
    if (auto* input = dynamic_cast<PlayableDetailsInput*>(page.get())) {
        if (podcast) {
            input->setPodcastMO(item);
        } else {
            input->setStationMO(item);
            input->setPlayAfterAppear(true);
            input->setPlayInfoAfterAppear(playInfoWithListContext(item, false, nullptr));
        }
    }
    if (podcast)
        analytics.logActionForModule(*this);
    else
        analytics.logPlayForModule(*this, playable_table::text(item->valueForKey("subdomain")),
                                   false);
    if (auto* nav = navigationController()) {
        nav->pushViewController(page, true);
    } else {
        // Shown outside the tabs (a sheet over the full-screen player): close the player,
        // leave the sheet and push on the selected tab.
        auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
        if (!tabs) return;
        if (TNRAppDelegate::sharedInstance().fullscreenPlayerVisible())
            tabs->popupBarController().closePopup(true);
        auto* container = dynamic_cast<ui::NavigationController*>(tabs->selectedTabContainer());
        if (!container) return;
        // The tab's container is looked up again when the push runs, since that may be after the
        // sheet's dismissal. The closure owns the page, which keeps it alive until then, but holds
        // the tab controller weakly.
        std::weak_ptr<TabBarController> weak = tabs;
        auto push = [weak, page] {
            if (auto t = weak.lock())
                if (auto* nav = dynamic_cast<ui::NavigationController*>(t->selectedTabContainer()))
                    nav->pushViewController(page, true);
        };
        // With a sheet on screen the push waits for its dismissal to finish. Without one it runs
        // straight away.
        if (presentingViewController())
            dismissViewControllerAnimated(true, push);
        else
            push();
    }
    preventFullscreenPopupMessingWithScreen();
}

// --- row controls ---

void PlayableTableVC::playButtonTouched(ui::View& sender) {
    // Toggles playback of the row's item. A sponsored row that names an episode is first switched
    // to that episode, so the playing check, the logged id and the posted request all refer to the
    // episode and not to the row's station.
    auto& analytics = TNRAnalyticsHelper::sharedInstance();
    analytics.setUsedModule(*this);
    auto item = itemForControl(sender);
    bool replaced = false;
    if (playable_table::isSponsoredList(moduleListType_) && item) {
        const std::string episodeId = playable_table::text(item->valueForKey("sponsoredEpisodeId"));
        if (!episodeId.empty()) {
            auto& em = EntityManager::sharedInstance();
            auto episode = em.episodeForId(episodeId);
            // Not in the store yet: created to play once it has been fetched, as the row tap
            // does; no request goes out without a play request to carry.
            if (!episode) {
                em.episodeForId(episodeId, true, true, em.mainContext());
                lists_log::general().debug("Sponsored episode " + episodeId +
                                           " not stored yet; it plays once fetched");
                return;
            }
            item = episode;
            replaced = true;
        }
    }
    if (!item) {
        lists_log::general().error("Play button without an item");
        return;
    }
    // Read once and used for the analytics, the ad click and the choice of notification, so that
    // all three agree on whether this tap pauses or plays.
    const bool active = isActive(item);
    if (active) {
        analytics.logActionForModule(*this);
        if (isSearch()) trackSuccessfulSearchForPauseAction();
    } else {
        // An episode is logged under its parent's id: parentId first, then the subdomain of its
        // station, then "?" as a last resort. With an empty parentId and a station "abc", "abc" is
        // logged. The podcast flag stays true for episodes, while other items are asked.
        std::string id;
        bool podcast = true;
        if (PlayingInfo::isEpisode(item)) {
            id = playable_table::text(item->valueForKey("parentId"));
            if (id.empty())
                if (auto station = item->objectValueForKey("station"))
                    id = playable_table::text(station->valueForKey("subdomain"));
            if (id.empty()) id = "?";
        } else {
            id = playable_table::text(item->valueForKey("subdomain"));
            podcast = PlayingInfo::isPodcast(item);
        }
        analytics.logPlayForModule(*this, id, podcast);
        if (isSearch()) trackSuccessfulSearchForPlayAction();
    }
    tableShouldSkipReloadWhileLoading_ = false;
    Value info;
    if (moduleContentType_ == 3) {
        // Declared at this level because ordered may point at it until the play information is
        // built. The short form of list type 12 passes the latest 100 episodes as the order. In
        // other cases ordered stays null and playInfoWithListContext falls back to
        // playableElements_.
        std::vector<ObjectPtr> latest;
        const std::vector<ObjectPtr>* ordered = nullptr;
        if (!isLongVersion_ && moduleListType_ == 12) {
            latest = EntityManager::sharedInstance().listLatestEpisodesCount(100);
            ordered = &latest;
        }
        info = playInfoWithListContext(item, false, ordered);
    } else if (playable_table::isSponsoredList(moduleListType_)) {
        // Pausing is not an ad click, so just the start of playback is counted. A row switched to
        // its episode is played without list context, and a sponsored station keeps the context
        // but skips the preroll ad.
        if (!active) recordTouchOnSponsoredAd();
        info = replaced ? PlayingInfo::playInfoForEpisode(item)
                        : playInfoWithListContext(item, true, nullptr);
    } else {
        info = playInfoWithListContext(item, false, nullptr);
    }
    post(active ? PlayRequest::PauseNotification : PlayRequest::PlayNotification, this, info);
}

// Starts an episode and, unlike the play button, never pauses: one that is already playing is left
// as it is.
void PlayableTableVC::playEpisode(const ObjectPtr& episode) {
    TNRAnalyticsHelper::sharedInstance().setUsedModule(*this);
    if (!episode || isActive(episode)) return;
    post(PlayRequest::PlayNotification, this, playInfoWithListContext(episode, false, nullptr));
}

PlayableTableVC::ObjectPtr PlayableTableVC::episodeForButton(ui::View& button) {
    return itemForControl(button);
}

// One button with three meanings, chosen by the episode's state: a downloaded episode asks for
// confirmation before removal, a running download is cancelled, and anything else starts a
// download.
void PlayableTableVC::episodeDownloadButtonTouched(ui::View& sender) {
    auto& analytics = TNRAnalyticsHelper::sharedInstance();
    analytics.logActionForModule(*this);
    std::optional<ui::IndexPath> ip;
    auto episode = itemForControl(sender, &ip);
    if (!episode) {
        lists_log::general().debug("No episodeMO found");
        return;
    }
    // Refreshed before the downloaded and downloading flags are read, because the choice below
    // rests on them.
    if (auto context = EntityManager::sharedInstance().mainContext())
        context->refreshObject(episode, true);
    analytics.setUsedModule(*this);
    const std::string id = playable_table::text(episode->valueForKey("id"));
    if (id.empty()) {
        lists_log::general().debug("Episode without id");
        return;
    }
    const bool downloaded = episode->valueForKey("downloaded").boolValue();
    const bool downloading = episode->valueForKey("downloading").boolValue();
    // The flag is true just for a tap that starts a download. With either state already set it is
    // false, which covers both removing and cancelling.
    analytics.logDownloadForEpisodeId(id, !downloaded && !downloading);
    if (downloaded) {
        lists_log::general().debug("Episode is already downloaded " + id);
        if (isSearch()) trackSuccessfulSearchForRemoveDownloadAction();
        confirmDeleteForEpisode(episode);
    } else if (downloading) {
        lists_log::general().debug("Episode is downloading: " + id);
        if (isSearch()) trackSuccessfulSearchForCancelDownloadAction();
        RadioRestAPI::sharedInstance().cancelEpisodeDownloadForObjectIDString(
            episode->objectID().URIRepresentation(), false);
        playable_table::saveMainContext(kRowActionSaveFailed);
        post("EpisodeDownloadDeleted", this);
    } else {
        if (isSearch()) trackSuccessfulSearchForDownloadAction();
        // The id is registered before the animation starts, so the episode already counts as
        // downloading while the request itself is still waiting for the animation to end.
        addDownloadingEpisode(id);
        const Value info = PlayingInfo::playInfoForEpisode(episode);
        // May run after the animation, when the controller could be gone. The weak copy of
        // lifetime_ is tested before this is touched.
        auto start = [info, alive = std::weak_ptr<const char>(lifetime_), this] {
            if (alive.expired()) return;
            post("TNRStartDownloadNotification", this, info);
        };
        auto* row =
            ip ? dynamic_cast<EpisodeListCell*>(tableView().cellForRowAtIndexPath(*ip).get())
               : nullptr;
        auto animation = row ? row->downloadButton().animation() : nullptr;
        // The request goes out when the button has reached its running frame. If the row has no
        // cell or no animation there is nothing to wait for, and it goes out at once.
        if (animation)
            animation->playToFrame(playable_table::kDownloadRunningFrame,
                                   [start](bool) { start(); });
        else
            start();
    }
}

void PlayableTableVC::confirmDeleteForEpisode(const ObjectPtr& episode) {
    if (!episode) return;
    auto alert = ui::AlertController::create(playable_table::localized("remove download?"),
                                             playable_table::text(episode->valueForKey("title")),
                                             ui::AlertControllerStyle::Alert);
    // The alert keeps the episode's ID, not its row: rows move while it is open.
    const auto objectID = episode->objectID();
    std::weak_ptr<const char> alive = lifetime_;
    alert->addAction(ui::AlertAction::create(
        playable_table::localized("remove download"), ui::AlertActionStyle::Destructive,
        [this, alive, objectID](ui::AlertAction&) {
            auto context = EntityManager::sharedInstance().mainContext();
            ObjectPtr e;
            if (context)
                if (auto found = context->existingObjectWithID(objectID); found.ok())
                    e = found.value();
            if (!e) {
                lists_log::general().debug("The download to remove is gone");
                return;
            }
            // The state is read again on confirmation, since a download may have started while the
            // alert was open. In that case it is cancelled, and the fields below are left alone.
            if (e->valueForKey("downloading").boolValue()) {
                RadioRestAPI::sharedInstance().cancelEpisodeDownloadForObjectIDString(
                    e->objectID().URIRepresentation());
            } else {
                // Clears the progress, flags, date and stored data together, so that the episode
                // reads as not downloaded. manuallyDeleted records that the listener removed it.
                e->setValueForKey("downloadProgress", Value(0));
                e->setValueForKey("downloaded", Value(false));
                e->setValueForKey("downloadedDate", nullptr);
                e->setValueForKey("downloading", Value(false));
                e->setValueForKey("data", nullptr);
                e->setValueForKey("manuallyDeleted", Value(true));
            }
            playable_table::saveMainContext(kRowActionSaveFailed);
            // The removal is completed even if the controller has gone in the meantime. Then just
            // the sender is left out of the notification.
            post("EpisodeDownloadDeleted", alive.expired() ? nullptr : this);
        }));
    alert->addAction(ui::AlertAction::create(playable_table::localized("tnr_btn_cancel"),
                                             ui::AlertActionStyle::Cancel));
    AppFeedback::sharedInstance().presentAlertController(alert);
}

void PlayableTableVC::podcastFavButtonTouched(ui::View& sender) {
    auto& analytics = TNRAnalyticsHelper::sharedInstance();
    analytics.logActionForModule(*this);
    analytics.setUsedModule(*this);
    std::optional<ui::IndexPath> ip;
    auto item = itemForControl(sender, &ip);
    if (!item || !ip) return;
    // Read before the toggle, because the search tracking, the ad click and the direction of the
    // animation all depend on the state before the tap.
    const bool wasFavourite = PlayingInfo::isStationBookmark(item);
    if (isSearch()) {
        if (wasFavourite)
            trackSuccessfulSearchForUnfavoriteAction();
        else
            trackSuccessfulSearchForFavoriteAction();
    }
    // Adding a sponsored entry to the favourites counts as an ad click, removing it does not.
    if (!wasFavourite && playable_table::isSponsoredList(moduleListType_))
        recordTouchOnSponsoredAd();
    auto* button = dynamic_cast<AnimatedButton*>(&sender);
    if (button && button->animation()) button->animation()->stop();
    PlayingInfo::toggleBookmark(item);
    std::weak_ptr<const char> alive = lifetime_;
    const auto row = *ip;
    // Queued on the main queue so that it runs after this handler has returned. The cell is
    // fetched again by its path, since toggling the bookmark may have led to the row being rebuilt
    // and the touched button may no longer be the one on show.
    foundation::OperationQueue::main().addOperation([this, alive, row, wasFavourite] {
        if (alive.expired()) return;
        auto cell = tableView().cellForRowAtIndexPath(row);
        AnimatedButton* fav = nullptr;
        if (auto* p = dynamic_cast<PodcastListCell*>(cell.get())) fav = &p->favButton();
        if (auto* s = dynamic_cast<StationListCell*>(cell.get())) fav = s->favButton();
        if (!fav || !fav->animation()) return;
        const double total = fav->totalFrames();
        // The favourite frame as a share of the whole animation, with 0 when there are no frames
        // to divide by. If that frame were 30 of 60, the mark would be 0.5: adding plays from 0 to
        // 0.5, removing from 0.5 to 1.
        const double mark = total > 0 ? playable_table::kFavoriteFrame / total : 0;
        if (wasFavourite)
            fav->animation()->playFromProgress(mark, 1.0);
        else
            fav->animation()->playFromProgress(0, mark);
    });
}

void PlayableTableVC::autoDownloadSwitchChanged(ui::View& sender) {
    auto* toggle = dynamic_cast<ui::Switch*>(&sender);
    auto podcast = itemForControl(sender);
    if (!toggle || !podcast) return;
    // The switch reports a changed value, so isOn already holds the new setting.
    podcast->setValueForKey("autoDownload", Value(toggle->isOn()));
    TNRAnalyticsHelper::sharedInstance().logSettingForStreamId(
        playable_table::text(podcast->valueForKey("subdomain")), 2, std::string("auto_download"),
        std::string(toggle->isOn() ? "on" : "off"));
}

void PlayableTableVC::handleEpisodeShareBtn(ui::View& sender) {
    TNRAnalyticsHelper::sharedInstance().logActionForModule(*this);
    auto episode = episodeForButton(sender);
    if (isSearch()) trackSuccessfulSearchForShareAction();
    if (!episode) return;
    // shared_from_this requires the touched view to be owned by a shared_ptr.
    TNRAppDelegate::sharedInstance().sharePlayable(
        episode, 3, std::static_pointer_cast<ui::View>(sender.shared_from_this()));
}

// Has to be called before the toggle, because it derives the action from the current state: an
// episode that is in the playlist now is about to be removed.
void PlayableTableVC::trackAddToPlaylistActionForEpisode(const ObjectPtr& episode) {
    if (!isSearch()) return;
    if (PlayingInfo::isEpisodeInUserPlaylist(episode))
        trackSuccessfulSearchForRemoveFromPlaylistAction();
    else
        trackSuccessfulSearchForAddToPlaylistAction();
}

void PlayableTableVC::toggleUserPlaylist(ui::View& sender) {
    TNRAnalyticsHelper::sharedInstance().logActionForModule(*this);
    auto episode = episodeForButton(sender);
    if (!episode) return;
    trackAddToPlaylistActionForEpisode(episode);
    PlayingInfo::toggleEpisodeUserPlaylist(episode);
}

// Connects a cell's controls to the handlers above, according to the cell's class. The station
// cell hands out pointers that may be null, which wire skips, while the other cells hand out
// references.
void PlayableTableVC::wireRowControls(ui::TableViewCell& cell) {
    std::weak_ptr<const char> alive = lifetime_;
    auto wire = [&](ui::Control* control, void (PlayableTableVC::*action)(ui::View&),
                    unsigned events = ui::ControlEventTouchUpInside) {
        if (!control) return;
        // Cells are reused, so this may run many times for the same control. Without removing the
        // earlier target for all events, one tap would call the handler once per wiring.
        control->removeTarget(this, ~0u);
        control->addTarget(this, events, [this, alive, action](ui::Control& sender, unsigned) {
            // The handler holds a raw this, so it checks the lifetime token first, in case a cell
            // outlives the controller.
            if (!alive.expired()) (this->*action)(sender);
        });
    };
    if (auto* s = dynamic_cast<StationListCell*>(&cell)) {
        wire(s->playButton(), &PlayableTableVC::playButtonTouched);
        wire(s->favButton(), &PlayableTableVC::podcastFavButtonTouched);
    } else if (auto* p = dynamic_cast<PodcastListCell*>(&cell)) {
        wire(&p->playButton(), &PlayableTableVC::playButtonTouched);
        wire(&p->favButton(), &PlayableTableVC::podcastFavButtonTouched);
        // A switch reports its new setting through the value-changed event, not through the
        // touch-up event that the buttons use by default.
        wire(&p->downloadSwitch(), &PlayableTableVC::autoDownloadSwitchChanged,
             ui::ControlEventValueChanged);
    } else if (auto* e = dynamic_cast<EpisodeListCell*>(&cell)) {
        wire(&e->playButton(), &PlayableTableVC::playButtonTouched);
        wire(&e->downloadButton(), &PlayableTableVC::episodeDownloadButtonTouched);
        wire(&e->shareEpisodeButton(), &PlayableTableVC::handleEpisodeShareBtn);
        wire(&e->playlistToggleButton(), &PlayableTableVC::toggleUserPlaylist);
    } else if (auto* f = dynamic_cast<BundesligaListCell*>(&cell)) {
        wire(&f->playButton(), &PlayableTableVC::playButtonTouched);
    }
}

// --- swipes and moves ---

void PlayableTableVC::afterDestructiveSwipe(bool leaveEditing, const char* notification) {
    // Common ending for swipes that remove a row. The change is saved before the results are
    // fetched again, so that the new rows reflect it, and listeners are told last, when the table
    // is already up to date.
    playable_table::saveMainContext(kRowActionSaveFailed);
    // Rows fed by the fetched-results controller follow at once, before the table drops the
    // swiped row, so that both count the same rows.
    if (fetchedResultsController_) resetFetchedResultsControllerAndReload();
    if (leaveEditing) setEditingMode(false);
    if (notification) post(notification, this);
}

ui::SwipeActionsConfiguration::Ptr
PlayableTableVC::trailingSwipeActionsConfigurationForRowAtIndexPath(ui::TableView&,
                                                                    const ui::IndexPath& ip) {
    // Picks the swipe actions by list type, from the special cases down to the favourite action.
    // Bundesliga lists return null, while other rows without actions return an empty
    // configuration. The callbacks hold the controller weakly, because an action can finish after
    // it has gone.
    TNRAnalyticsHelper::sharedInstance().setUsedModule(*this);
    if (isBundesliga_) return nullptr;
    auto item = itemAtIndexPath(ip);
    std::weak_ptr<PlayableTableVC> weak = weakSelf();
    auto logAction = [weak] {
        if (auto self = weak.lock()) TNRAnalyticsHelper::sharedInstance().logActionForModule(*self);
    };
    auto empty = ui::SwipeActionsConfiguration::create({});
    if (playable_table::inList(moduleListType_, {2, 13})) {
        if (!item) return empty;
        auto hide = PlayingInfo::swipeHideEpisodeActionShouldAnimate(item, true, [weak] {
            auto self = weak.lock();
            if (!self) return;
            playable_table::saveMainContext(kRowActionSaveFailed);
            // The short form resets its rows in every case and also queues LastPlayedUpdate,
            // coalesced by name. The long form resets just when a fetched-results controller feeds
            // it.
            if (!self->isLongVersion()) {
                self->resetFetchedResultsControllerAndReload();
                EntityManager::sharedInstance().enqueueNotificationCoalescedOnName(
                    "LastPlayedUpdate");
            } else if (self->fetchedResultsController_) {
                self->resetFetchedResultsControllerAndReload();
            }
        });
        auto playlist = PlayingInfo::swipeToggleUserPlaylistActionWithCompletionBlock(item, {});
        return ui::SwipeActionsConfiguration::create({hide, playlist});
    }
    if (!item) return empty;
    if (playable_table::inList(moduleListType_, {24, 12, 7}) ||
        (playable_table::inList(moduleListType_, {18, 22}) && moduleContentType_ == 3))
        return ui::SwipeActionsConfiguration::create(
            {PlayingInfo::swipeToggleUserPlaylistActionWithCompletionBlock(item, logAction)});
    // What passes this point is outside a carousel and has content type 1 or list type 4, 5 or 6.
    // List type 14 with content type 1 goes on, for example, but with content type 2 it gets no
    // actions.
    if (isCarousel_ ||
        (moduleContentType_ != 1 && !playable_table::inList(moduleListType_, {4, 5, 6})))
        return empty;
    // Deleting the only row is not animated. With three rows shouldAnimate is true, with one it is
    // false.
    const bool last = numberOfAvailableRowsInSection(ip.section) <= 1;
    auto leave = [weak] {
        if (auto self = weak.lock()) self->afterDestructiveSwipe(true, "EpisodeDownloadDeleted");
    };
    if (moduleListType_ == 5)
        return ui::SwipeActionsConfiguration::create(
            {PlayingInfo::swipeDeletePodcastActionShouldAnimate(item, !last, leave)});
    if (moduleListType_ == 6)
        return ui::SwipeActionsConfiguration::create(
            {PlayingInfo::swipeDeleteEpisodeActionShouldAnimate(item, !last, leave),
             PlayingInfo::swipeToggleUserPlaylistActionWithCompletionBlock(item, {})});
    if (moduleListType_ == 14)
        return ui::SwipeActionsConfiguration::create(
            {PlayingInfo::swipeRemoveRecentStationActionWithCompletionBlock(
                 item,
                 [weak] {
                     if (auto self = weak.lock())
                         self->afterDestructiveSwipe(true, "LastPlayedUpdate");
                 }),
             PlayingInfo::swipeFavoriteActionWithAnimatedRowDeletion(item, false, logAction)});
    // The row is animated away just in the long form of list types 3 and 4. Elsewhere the
    // favourite changes and the row stays.
    const bool animated = isLongVersion_ && playable_table::inList(moduleListType_, {3, 4});
    return ui::SwipeActionsConfiguration::create(
        {PlayingInfo::swipeFavoriteActionWithAnimatedRowDeletion(item, animated, logAction)});
}

void PlayableTableVC::moveRowAtIndexPath(ui::TableView& table, const ui::IndexPath& from,
                                         const ui::IndexPath& to) {
    lists_log::general().debug(foundation::stringWithFormat(
        "move from %i to %i", {static_cast<long long>(from.row), static_cast<long long>(to.row)}));
    // Just the row numbers are compared, so a drop on the row's own place changes nothing, saves
    // nothing and keeps the selection.
    if (from.row == to.row) return;
    (void)table;
    deselectAll();
    // Just a list backed by playableElements_ has an order of its own to change. The selection has
    // been cleared by now either way.
    if (!playableElements_) return;
    playableElements_->moveObject(static_cast<std::size_t>(from.row),
                                  static_cast<std::size_t>(to.row));
    // The new order is saved first. After that the play information is brought into line with it
    // and the favourites are written to the user defaults and the cloud.
    playable_table::saveMainContext(kRowActionSaveFailed);
    updatePlayInfoAfterListChange();
    EntityManager::sharedInstance().saveFavoritesToUserDefaultsAndCloud();
}

}  // namespace tunora

namespace tunora {
// Gives callbacks a handle that does not keep the controller alive. The cast is needed because
// shared_from_this returns a base class pointer. The controller must already be owned by a
// shared_ptr, so this cannot be called from its constructor.
std::weak_ptr<PlayableTableVC> PlayableTableVC::weakSelf() {
    return std::static_pointer_cast<PlayableTableVC>(shared_from_this());
}
}  // namespace tunora
