/*
 * Runs the podcast discover page: a fixed set of embedded modules, a group of recommendation
 * carousels built at run time and a banner row, all in one vertical stack. One table of embeds
 * drives the segues declared by the constructor and the containers built in loadView, and
 * prepareForSegue then configures the module behind each identifier. Notifications and appearance
 * calls lead to updateModuleVisibiltyAnimated, which shows or hides containers by what the store
 * and the user defaults hold, and to updateDynamicGroup, which rebuilds the recommendations.
 * shown_ decides whether rebuilt modules start live, and alive_ guards the queued blocks and
 * observers.
 */
#include "screens/browse/PodcastDiscoverVC.h"

#include <algorithm>

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"
#include "lists/PlayableTableVC.h"
#include "lists/StandardTableViewController.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/browse/BrowseLog.h"
#include "screens/browse/DynamicListGroups.h"
#include "screens/browse/LibraryPageLayout.h"
#include "screens/browse/PageBannerSlot.h"
#include "screens/browse/TilleModuleSubcategoriesVC.h"
#include "shell/TNRAppDelegate.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Animation.h"
#include "ui/Application.h"
#include "ui/CollectionView.h"
#include "ui/CollectionViewController.h"
#include "ui/LayoutConstraint.h"
#include "ui/NavigationController.h"
#include "ui/RefreshControl.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/StackView.h"
#include "ui/Storyboard.h"
#include "ui/StoryboardSegue.h"
#include "ui/TableView.h"
#include "ui/TableViewController.h"

namespace tunora {
namespace {

// Serves both as the name of the dynamic group and, spelled out again in
// showPodcastListForSystemName, as the defaults key of the list names known to belong to it.
constexpr const char* kPodcastDiscoverVCRecommendations = "PodcastRecommendations";
constexpr const char* kPodcastDiscoverVCSponsorUpdate = "PodcastDiscoverSponsorUpdate";
constexpr const char* kPodcastDiscoverVCConsentUpdated = "TNRConsentUpdated";
constexpr const char* kPlaylistsTitle = "TNRPodcastPlaylists";
// Scenes other screens provide; their containers stay empty until they are registered.
constexpr const char* kTeaserScene = "PodcastTeaserVC";
constexpr const char* kCategoriesScene = "TilleModuleSubcategoriesVC";

// Ties a segue identifier to its scene and to the page member that holds its container. The
// pointer to member lets loops over the table fill or hide the right container without a branch
// per module.
struct PodcastDiscoverVCEmbed {
    const char* identifier;
    const char* scene;
    std::shared_ptr<ui::View> PodcastDiscoverVC::*container;
};

std::string podcastDiscoverVCLocalized(const char* key) { return foundation::LocalizedString(key); }

foundation::UserDefaults& podcastDiscoverVCDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

}  // namespace

// The table read by the constructor and by loadView. A new module needs a row here, a place in the
// list of arranged subviews in loadView and its setup in prepareForSegue. The order of the rows
// does not decide the order on the page.
struct PodcastDiscoverEmbeds {
    static const std::vector<PodcastDiscoverVCEmbed>& all() {
        static const std::vector<PodcastDiscoverVCEmbed> embeds = {
            {"SponsoredPlayable", PlayableTableVC::kScene, &PodcastDiscoverVC::sponsored_},
            {"PodcastTeaser", kTeaserScene, &PodcastDiscoverVC::teaser_},
            {"LocalPodcasts", PlayableTableVC::kScene, &PodcastDiscoverVC::local_},
            {"Top100Podcasts", PlayableTableVC::kScene, &PodcastDiscoverVC::top100_},
            {"TrendingPodcasts", PlayableTableVC::kScene, &PodcastDiscoverVC::trending_},
            {"PodcastPlaylists", PlayableTableVC::kScene, &PodcastDiscoverVC::playlists_},
            {"Topics", kCategoriesScene, &PodcastDiscoverVC::topics_},
            {"Languages", StandardTableViewController::kScene, &PodcastDiscoverVC::languages_}};
        return embeds;
    }
};

// Embeds are declared before any view exists, and loadView relies on that when it fetches their
// hosts. An embed whose scene is not registered still gets a host but no segue, so its container
// exists and stays empty.
PodcastDiscoverVC::PodcastDiscoverVC() {
    std::vector<PageEmbeds::Embed> embeds;
    for (const auto& e : PodcastDiscoverEmbeds::all())
        embeds.push_back({e.identifier, PlayableTableVC::kStoryboard, e.scene});
    embeds_.declare(*this, embeds, PageEmbeds::sceneIsRegistered);
}

PodcastDiscoverVC::~PodcastDiscoverVC() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Some of these tokens are set only after the view has loaded or the segment has appeared, so
    // a page destroyed earlier still has empty ones.
    for (const auto& t :
         {showList_, dynamicGroupUpdate_, sponsorUpdate_, localPodcastsUpdate_, becameActive_})
        if (t) center.removeObserver(t);
    for (const auto& t : vcObserver_) center.removeObserver(t);
    // This token belongs to the user defaults and not to the notification center, so it is removed
    // there.
    if (playlistsTitle_) podcastDiscoverVCDefaults().removeObserver(playlistsTitle_);
}

// Creates the containers, the banner slot and the order of the page. Everything that reads stack_,
// recoSlot_ or banner_ depends on this having run, which is why other methods test isViewLoaded or
// call loadViewIfNeeded.
void PodcastDiscoverVC::loadView() {
    layout_ = std::make_shared<LibraryPageLayout>(
        LibraryPageLayout::Options{.nonNegativeSlots = true, .layOutContentFirst = true});
    scroll_ = layout_->scroll;
    stack_ = layout_->stack;
    recoStack_ = std::make_shared<ui::StackView>();
    recoStack_->setAxis(ui::StackViewAxis::Vertical);
    recoStack_->setSpacing(24);
    // As on the radio page: a host hangs from its container's top and only asks, below
    // required, to reach its bottom, so a hidden container collapses cleanly; a container
    // never solves to a negative height.
    auto slot = [this](const std::shared_ptr<ui::View>& host) { return layout_->slot(host); };
    // Each host is wrapped in a slot, and the slot is stored in the member named by the table.
    // From here on members such as local_ and top100_ mean the slot, with the host inside it.
    for (const auto& e : PodcastDiscoverEmbeds::all())
        this->*e.container = slot(embeds_.hostFor(e.identifier));
    // The recommendations have no embed. Their slot wraps a stack that updateDynamicGroup fills,
    // which is why the visibility code treats recoSlot_ apart from the others.
    recoSlot_ = slot(recoStack_);
    // Top to bottom; the recommendations and the trending carousel move by mode (placement).
    // The banner is centred in its row at its own size; the row is the ad container.
    rectAd_ = ui::View::create();
    rectAdBanner_ = ui::View::create();
    rectAdBanner_->setTranslatesAutoresizingMaskIntoConstraints(false);
    rectAd_->addSubview(rectAdBanner_);
    ui::LayoutConstraint::activateConstraints(
        {rectAdBanner_->topAnchor().constraintEqualToAnchor(rectAd_->topAnchor()),
         rectAdBanner_->bottomAnchor().constraintEqualToAnchor(rectAd_->bottomAnchor()),
         rectAdBanner_->centerXAnchor().constraintEqualToAnchor(rectAd_->centerXAnchor())});
    // The banner row takes no part in the layout until loadRectAd shows it.
    rectAd_->setHidden(true);
    rectAd_->setAccessibilityIdentifier("PodcastDiscoverVC.rectAdContainer");
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>{
             sponsored_, teaser_, local_, top100_, rectAd_, trending_, playlists_, recoSlot_,
             topics_, languages_})
        stack_->addArrangedSubview(v);
    PageBannerSlot::Config config;
    config.placement = TNRBannerPlacement::DiscoverPodcast;
    config.screenName = kScreenName;
    config.logLines = [](bool leaderboard, const std::string& unit) {
        return std::vector<std::string>{std::string("GAD: Requesting ad for ") +
                                        (leaderboard ? "Leader Board" : "Medium Rect") +
                                        " on Podcast Discover (non native GADBannerView) " + unit};
    };
    // The slot is given the inner view, so the banner is centred there while rectAd_ spans the
    // row.
    banner_ = std::make_shared<PageBannerSlot>(std::move(config), rectAdBanner_);
    // Containers of scenes not provided yet stay out of sight.
    for (const auto& e : PodcastDiscoverEmbeds::all())
        if (!ui::Storyboard::hasScene(PlayableTableVC::kStoryboard, e.scene))
            (this->*e.container)->setHidden(true);
    layout_->activate();
    setView(layout_->root);
}

// layout_ is null until loadView has run.
void PodcastDiscoverVC::viewDidLayoutSubviews() {
    if (layout_) layout_->layout();
}

// Nothing is held back here, since the constructor has already settled which segues exist.
bool PodcastDiscoverVC::shouldPerformSegueWithIdentifier(const std::string&, const std::any&) {
    return true;
}

// Used for the embedded module and for the temporary one that showPodcastListForSystemName makes,
// so a list opened by a link has the same setup as the one on the page.
void PodcastDiscoverVC::configureTop100Podcasts(PlayableTableVC& module) {
    module.setSystemName(std::string("PODCASTS_TOP"));
    const auto name = RadioRestAPI::sharedInstance().bundleSpecificTop100Name();
    module.setListName(name);
    module.setIsLongVersion(false);
    module.setFetchLimit(3);
    module.setNeedsNowPlaying(true);
    module.setModuleContentType(2);
    module.setModuleListType(16);
    module.setShowIndices(true);
    module.setShowLoadingStateIfNeeded(true);
    module.setIsPartOfSegmentedController(true);
    module.setAnalyticsModule(name);
    module.setUniquePartOfRequest(std::string("podcasts/category/podcasts/charts"));
    module.setFetchServerDataBlock(
        [] { RadioRestAPI::sharedInstance().fetchRankedPodcastTop100(); });
}

// Shared with showPodcastListForSystemName in the same way as the top 100 setup, so changes here
// reach the carousel and the list opened by name.
void PodcastDiscoverVC::configureTrendingPodcasts(PlayableTableVC& module) {
    module.setSystemName(std::string("TRENDING_PODCASTS"));
    const auto name = podcastDiscoverVCLocalized("tnr_label_trending_podcasts");
    module.setListName(name);
    module.setAnalyticsModule(name);
    module.setIsLongVersion(false);
    module.setIsCarousel(true);
    module.setFetchLimit(8);
    module.setNeedsNowPlaying(false);
    module.setModuleContentType(2);
    module.setModuleListType(17);
    module.setShowLoadingStateIfNeeded(true);
}

// Configures a module when its embed segue runs. The destination's type is tested along with the
// identifier, so a scene of an unexpected type is left unconfigured. Modules that the page must
// activate later are also kept in members here.
void PodcastDiscoverVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    const auto& id = segue.identifier();
    const auto destination = segue.destinationViewController();
    // The modules size their hosts by their content; a safe-area inset would change that
    // height with every layout pass.
    if (auto* table = dynamic_cast<ui::TableViewController*>(destination.get()))
        table->tableView().setContentInsetAdjustmentBehavior(
            ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    if (auto* grid = dynamic_cast<ui::CollectionViewController*>(destination.get()))
        grid->collectionView().setContentInsetAdjustmentBehavior(
            ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    if (id == "Topics") {
        if (auto grid = std::dynamic_pointer_cast<TilleModuleSubcategoriesVC>(destination)) {
            grid->setTagCategory("podcastCategories");
            grid->setModuleContentType(2);
            grid->setTagType("categories");
            grid->setIsPartOfSegmentedController(false);
            grid->setAnalyticsModule("tiles_" + grid->tagType());
            grid->setSystemName(std::string("podcasts_by_categories"));
        }
        // Kept even when the destination is of another type, in which case it has not been
        // configured.
        topicsTileVC_ = destination;
        return;
    }
    if (auto table = std::dynamic_pointer_cast<StandardTableViewController>(destination)) {
        if (id != "Languages") return;
        table->setModuleContentType(0);
        table->setIsLongVersion(false);
        table->setFetchLimit(6);
        table->setTagCategory("podcastLanguages");
        table->setTagIsPodcast(true);
        table->setTagType("languages");
        const auto name = podcastDiscoverVCLocalized("tnr_label_languages");
        table->setListName(name);
        table->setAnalyticsModule(name);
        table->setIsPartOfSegmentedController(true);
        languagesTableVC_ = table;
        return;
    }
    auto module = std::dynamic_pointer_cast<PlayableTableVC>(destination);
    if (!module) return;
    if (id == "Top100Podcasts") {
        configureTop100Podcasts(*module);
        top100Podcasts_ = module;
        return;
    }
    if (id == "TrendingPodcasts") {
        configureTrendingPodcasts(*module);
        return;
    }
    // Common to the three modules below. The top 100 and trending modules have returned by now
    // because their own setup differs, for instance in setNeedsNowPlaying for the top 100.
    module->setIsLongVersion(false);
    module->setNeedsNowPlaying(false);
    if (id == "SponsoredPlayable") {
        module->setModuleListType(10);
        module->setModuleContentType(1);
        module->setFetchEntityName(std::string("Station"));
        // The same condition as in shouldShowHighlightSponsor. The two must stay alike, or the
        // container could be shown without an entry or hidden with one.
        module->setFetchPredicate(
            store::Predicate::predicateWithFormat("isPodcastDiscoverSponsoredStation == YES"));
        module->setSortDescriptors({store::SortDescriptor("name", true)});
        module->setFetchLimit(1);
        module->setAnalyticsModule(std::string("sponsored_playable"));
        module->setIsPartOfSegmentedController(true);
        sponsoredPlayable_ = module;
    } else if (id == "LocalPodcasts") {
        module->setModuleListType(19);
        module->setModuleContentType(2);
        // The same list decides in shouldShowLocalPodcast whether the container is visible.
        // Without a list the module gets no elements here and its container is hidden.
        if (auto set = EntityManager::sharedInstance().listLocalPodcasts())
            module->setPlayableElements(PlayableElements(std::move(*set)));
        module->setFetchLimit(8);
        const auto name = podcastDiscoverVCLocalized("tnr_label_podcasts_of_local_stations");
        module->setListName(name);
        module->setAnalyticsModule(name);
        module->setIsCarousel(true);
        module->setShowLoadingStateIfNeeded(true);
        module->setIsPartOfSegmentedController(true);
        localPodcasts_ = module;
    } else if (id == "PodcastPlaylists") {
        module->setModuleListType(18);
        module->setModuleContentType(2);
        module->setFetchEntityName(std::string("Station"));
        module->setFetchPredicate(store::Predicate::predicateWithFormat("isPlaylist = %@", {true}));
        module->setSortDescriptors({store::SortDescriptor("playlistPosition", true)});
        module->setFetchLimit(3);
        // With no stored title the module starts with an empty name, and the observer below sets
        // it once a title is written.
        const auto title =
            podcastDiscoverVCDefaults().stringForKey(kPlaylistsTitle).value_or(std::string());
        module->setListName(title);
        module->setAnalyticsModule(title);
        module->setIsCarousel(false);
        module->setShowLoadingStateIfNeeded(true);
        // A new title for the playlists is taken as it is written.
        std::weak_ptr<PlayableTableVC> weak = module;
        // Should the segue run again, the previous observer is dropped first, so one write does
        // not update two modules.
        if (playlistsTitle_) podcastDiscoverVCDefaults().removeObserver(playlistsTitle_);
        playlistsTitle_ = podcastDiscoverVCDefaults().addObserverForKey(
            kPlaylistsTitle, [weak](const foundation::Value&, const foundation::Value& now) {
                auto m = weak.lock();
                if (!m || !now.isString()) return;
                // The views are changed on the main queue. The module can be gone before the
                // operation runs, so only a weak pointer is captured and it is locked again
                // inside. A value that is not a string has already been ignored, which leaves the
                // old title in place.
                foundation::OperationQueue::main().addOperation([weak, title = now.stringValue()] {
                    if (auto m = weak.lock()) {
                        m->setListName(title);
                        m->setAnalyticsModule(title);
                        m->setTitle(title);
                    }
                });
            });
    }
}

// The pending list name is removed at once, ahead of the queued work, so the first build of the
// recommendations does not find it. The rest waits for the next turn of the main queue and gives
// up if the page is gone by then.
void PodcastDiscoverVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // A deep-link list still waiting from an earlier run would open unasked: only this
    // run's links wait for their list.
    podcastDiscoverVCDefaults().removeObjectForKey(kPendingListKey);
    std::weak_ptr<const char> alive = alive_;
    foundation::OperationQueue::main().addOperation([this, alive] {
        if (alive.expired()) return;
        if (shouldShowDynamicGroup(kPodcastDiscoverVCRecommendations))
            updateDynamicGroup(kPodcastDiscoverVCRecommendations);
        auto& center = foundation::NotificationCenter::defaultCenter();
        auto& main = foundation::OperationQueue::main();
        configureRefreshControl();
        // This observer and the next one last until the destructor and not just for one
        // appearance, so a list can be asked for while the page is off screen. The tests keep them
        // from being added twice.
        if (!showList_)
            showList_ = center.addObserver(
                "ShowDiscoverPodcastList", nullptr, main,
                [this, alive](const foundation::Notification& n) {
                    if (alive.expired()) return;
                    const auto& name = n.userInfo.valueForKeyPath("podcastListSystemName");
                    if (name.isString()) showPodcastListForSystemName(name.stringValue());
                });
        if (!becameActive_)
            becameActive_ = center.addObserver(
                ui::Application::DidBecomeActiveNotification, nullptr, main,
                [this, alive](const foundation::Notification&) {
                    // With the fullscreen player over the page no banner is loaded now; the
                    // "FullscreenPlayerDidClose" observer catches up when the player closes.
                    if (alive.expired() ||
                        TNRAppDelegate::sharedInstance().fullscreenPlayerVisible())
                        return;
                    loadRectAdIfCurrent("app did become active");
                });
    });
}

void PodcastDiscoverVC::configureRefreshControl() {
    refresh_ = ui::RefreshControl::create();
    std::weak_ptr<const char> alive = alive_;
    refresh_->addTarget(this, ui::ControlEventValueChanged, [this, alive](ui::Control&, unsigned) {
        if (!alive.expired()) handleRefreshControl();
    });
    scroll_->setRefreshControl(refresh_);
}

// The throttling is lifted before the requests are made, since requests made first could still be
// held back by it. The spinner ends as soon as the calls have returned and does not wait for
// answers; new content reaches the page through notifications.
void PodcastDiscoverVC::handleRefreshControl() {
    auto& api = RadioRestAPI::sharedInstance();
    api.resetThrottlingForURLsContaining("podcasts/");
    api.fetchPodcastsOfLocalStations();
    api.fetchPodcastTop100();
    api.fetchRankedPodcastTop100();
    api.fetchRecommendedStationListsForStationType(1);
    api.fetchPodcastsTrending();
    if (refresh_) refresh_->endRefreshing();
}

void PodcastDiscoverVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    updateModuleVisibiltyAnimated(false);
    updateModuleVisibilityWithModuleContainer(playlists_, shouldShowPodcastPlaylists(), false);
    RadioRestAPI::sharedInstance().fetchRecommendedStationListsForStationType(1);
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto& main = foundation::OperationQueue::main();
    std::weak_ptr<const char> alive = alive_;
    // Unlike the tokens in vcObserver_, this one outlives the disappearance, so each appearance
    // replaces the token from the one before.
    if (dynamicGroupUpdate_) center.removeObserver(dynamicGroupUpdate_);
    // Stays while the page is off screen: the group is rebuilt for its next appearance.
    dynamicGroupUpdate_ = center.addObserver(
        "DynamicGroupUpdate", nullptr, main, [this, alive](const foundation::Notification& n) {
            if (alive.expired()) return;
            const auto& name = n.userInfo.valueForKeyPath("dynamicGroupName");
            if (!name.isString()) return;
            const auto group = name.stringValue();
            // The store coalesces these posts on their name: a post for another group may
            // stand for this page's group too.
            if (group != kPodcastDiscoverVCRecommendations &&
                dynamic_groups::isCurrent(kPodcastDiscoverVCRecommendations,
                                          recommendationsAreSearchResults(),
                                          recommendations_.modules()))
                return;
            updateDynamicGroup(kPodcastDiscoverVCRecommendations);
            updateModuleVisibilityWithModuleContainer(
                recoSlot_, shouldShowDynamicGroup(kPodcastDiscoverVCRecommendations), true);
        });
    // These observers serve a visible page and are dropped again in viewWillDisappear. Clearing
    // them here as well keeps a repeated appearance from doubling them.
    for (const auto& t : vcObserver_) center.removeObserver(t);
    vcObserver_.clear();
    vcObserver_.push_back(center.addObserver("FullscreenPlayerDidClose", nullptr, main,
                                             [this, alive](const foundation::Notification&) {
                                                 if (!alive.expired())
                                                     loadRectAdIfCurrent("FullScreenPlayer closed");
                                             }));
    vcObserver_.push_back(center.addObserver(kPodcastDiscoverVCConsentUpdated, nullptr, main,
                                             [this, alive](const foundation::Notification&) {
                                                 if (!alive.expired())
                                                     loadRectAdIfCurrent("consent update");
                                             }));
    vcObserver_.push_back(center.addObserver("PodcastTeaserUpdated", nullptr, main,
                                             [this, alive](const foundation::Notification&) {
                                                 if (!alive.expired())
                                                     updateModuleVisibiltyAnimated(true);
                                             }));
}

void PodcastDiscoverVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const auto& t : vcObserver_) center.removeObserver(t);
    vcObserver_.clear();
}

// Leaving the screen also ends the segment. segmentDidDisAppear can run a second time without harm
// to the observer, because the token is emptied after it is removed.
void PodcastDiscoverVC::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    segmentDidDisAppear();
}

// Switches the kept modules and the recommendations on or off together. The lambda is generic
// because the members differ in type, and it skips null ones, which belong to scenes that were not
// embedded.
void PodcastDiscoverVC::activation(bool on) {
    auto each = [on](auto& m) {
        if (!m) return;
        if (on)
            m->activateController();
        else
            m->deactivateController();
    };
    each(sponsoredPlayable_);
    each(localPodcasts_);
    each(top100Podcasts_);
    each(languagesTableVC_);
    if (on)
        recommendations_.activateAll();
    else
        recommendations_.deactivateAll();
}

// The start of the page's active time, undone by segmentDidDisAppear. It records the screen name
// that loadRectAdIfCurrent compares later, so banner reloads caused by notifications depend on
// this having run.
void PodcastDiscoverVC::segmentDidAppear() {
    browse_log::general().debug("PodcastDiscoverVC segmentDidAppear");
    // Set before the activation, so a rebuild of the recommendations from now on starts its
    // modules live.
    shown_ = true;
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.setUsedAnalyticsScreen(kScreenName);
    hub.logIVWForScreen(kScreenName);
    hub.logScreenViewForScreen(kScreenName);
    activation(true);
    auto& center = foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<const char> alive = alive_;
    if (!sponsorUpdate_)
        sponsorUpdate_ = center.addObserver(kPodcastDiscoverVCSponsorUpdate, nullptr,
                                            foundation::NotificationCenter::Delivery::PostingThread,
                                            [this, alive](const foundation::Notification&) {
                                                if (!alive.expired())
                                                    updateModuleVisibiltyAnimated(true);
                                            });
    podcastDiscoverVCDefaults().setInteger(1, "PodcastInitialSegmentIndex");
    // Added once and kept until the destructor, whereas sponsorUpdate_ is removed whenever the
    // segment disappears.
    if (!localPodcastsUpdate_)
        localPodcastsUpdate_ = center.addObserver(
            "LocalPodcastsUpdate", nullptr, foundation::NotificationCenter::Delivery::PostingThread,
            [this, alive](const foundation::Notification&) {
                if (!alive.expired()) updateModuleVisibiltyAnimated(true);
            });
    RadioRestAPI::sharedInstance().fetchPodcastsTrending();
    // Calls loadRectAd directly, without the tests of loadRectAdIfCurrent. It is queued, so the
    // current appearance work ends first and the page is checked again before use.
    foundation::OperationQueue::main().addOperation([this, alive] {
        if (alive.expired()) return;
        browse_log::general().debug(
            "GAD: Banner Ad on PodcastDisover: Triggering load because of screen appear");
        loadRectAd();
    });
}

void PodcastDiscoverVC::traitCollectionDidChange(const ui::TraitCollection& previous) {
    ui::ViewController::traitCollectionDidChange(previous);
    const auto now = traitCollection();
    // Changes to other traits, such as the colour style, leave the banner alone. A change from
    // compact to regular width, for example, goes on to load a banner for the new width.
    if (previous.horizontalSizeClass == now.horizontalSizeClass &&
        previous.verticalSizeClass == now.verticalSizeClass)
        return;
    browse_log::general().debug(
        "GAD: Banner Ad on PodcastDisover: Triggering load because of trait collection change");
    // The slot reads the page's width once the new size is laid out.
    std::weak_ptr<const char> alive = alive_;
    foundation::OperationQueue::main().addOperation([this, alive] {
        if (!alive.expired()) loadRectAd();
    });
}

// The entry for reloads caused by events from elsewhere. It lets them through only while the view
// is in a window and this page was the last to report itself as the analytics screen. isViewLoaded
// is asked first, so the test itself does not go on to a view that does not exist yet.
void PodcastDiscoverVC::loadRectAdIfCurrent(const char* because) {
    if (!isViewLoaded() || !view()->window()) return;
    if (TNRAnalyticsHelper::sharedInstance().usedAnalyticsScreen() != kScreenName) return;
    browse_log::general().debug(
        std::string("GAD: Banner Ad on PodcastDisover: Triggering load because of ") + because);
    loadRectAd();
}

// loadView creates banner_, so the view is loaded first. shared_from_this requires that the page
// is already owned by a shared pointer, which rules out calls from the constructor.
void PodcastDiscoverVC::loadRectAd() {
    loadViewIfNeeded();
    banner_->load(view()->frame().width(),
                  std::static_pointer_cast<ui::ViewController>(shared_from_this()));
    // Comes after the load because the row is shown only if rectAdBanner_ has a subview by then;
    // with an empty banner view the call hides the row despite the true passed here.
    updateModuleVisibilityWithModuleContainer(rectAd_, true, false);
    // The row's new height reaches the scroll view's content size with the next layout.
    view()->setNeedsLayout();
}

// The counterpart of segmentDidAppear: modules rebuilt from now on stay inactive, and a screen
// view still pending for this page is withdrawn. The other long-lived observers remain, so the
// content keeps following the store while the page is away.
void PodcastDiscoverVC::segmentDidDisAppear() {
    browse_log::general().debug("PodcastDiscoverVC segmentDidDisAppear");
    shown_ = false;
    TNRAnalyticsHelper::sharedInstance().withdrawPendingScreenView(kScreenName);
    activation(false);
    if (sponsorUpdate_)
        foundation::NotificationCenter::defaultCenter().removeObserver(sponsorUpdate_);
    sponsorUpdate_ = {};
}

// Decides afresh for the five containers whose content can come and go. The top 100, trending,
// topics and languages containers are not touched, so these keep the state that loadView gave
// them.
void PodcastDiscoverVC::updateModuleVisibiltyAnimated(bool animated) {
    if (!isViewLoaded()) return;
    updateModuleVisibilityWithModuleContainer(sponsored_, shouldShowHighlightSponsor(), animated);
    updateModuleVisibilityWithModuleContainer(
        recoSlot_, shouldShowDynamicGroup(kPodcastDiscoverVCRecommendations), animated);
    updateModuleVisibilityWithModuleContainer(local_, shouldShowLocalPodcast(), animated);
    updateModuleVisibilityWithModuleContainer(teaser_, shouldShowPodcastTeaserContainer(),
                                              animated);
    updateModuleVisibilityWithModuleContainer(playlists_, shouldShowPodcastPlaylists(), animated);
}

void PodcastDiscoverVC::updateModuleVisibilityWithModuleContainer(
    const std::shared_ptr<ui::View>& container, bool show, bool animated) {
    if (!container) return;
    // A container whose module is not provided stays hidden.
    if (container->subviews().empty() || container->subviews().front()->subviews().empty())
        show = show && container == recoSlot_;
    if (layout_) layout_->setSlotVisible(container, show, animated);
    // The mode flag may have changed since the last call, so the order is checked with every
    // visibility update. When the order already fits, nothing is moved.
    placeRecommendations();
}

// Orders the page by mode. With search results the recommendations follow the sponsored module and
// trending follows the playlists; otherwise the recommendations follow the playlists. From the
// order made in loadView, the first mode moves the recommendations from position 7 to 1 and then
// trending from 6 to 7, behind the playlists.
void PodcastDiscoverVC::placeRecommendations() {
    auto indexOf = [this](const std::shared_ptr<ui::View>& v) {
        const auto& views = stack_->arrangedSubviews();
        return static_cast<std::size_t>(std::find(views.begin(), views.end(), v) - views.begin());
    };
    auto moveAfter = [&](const std::shared_ptr<ui::View>& v,
                         const std::shared_ptr<ui::View>& anchor, const char* what) {
        stack_->removeArrangedSubview(v.get());
        // The view has been taken out before the anchor is looked up, because its removal shifts
        // the views behind it. With trending at 6 and the playlists at 7, the playlists drop to 6
        // and trending goes in at 7. If the anchor is not in the stack, indexOf gives the number
        // of views, and the minimum turns that into an insertion at the end.
        const std::size_t at = std::min(indexOf(anchor) + 1, stack_->arrangedSubviews().size());
        stack_->insertArrangedSubview(v, at);
        browse_log::general().debug(std::string(what) + " moved to position " + std::to_string(at));
    };
    if (recommendationsAreSearchResults()) {
        if (indexOf(recoSlot_) != indexOf(sponsored_) + 1)
            moveAfter(recoSlot_, sponsored_, "Podcast recommendations");
        if (indexOf(trending_) != indexOf(playlists_) + 1)
            moveAfter(trending_, playlists_, "Podcast trending");
    } else if (indexOf(recoSlot_) != indexOf(playlists_) + 1) {
        moveAfter(recoSlot_, playlists_, "Podcast recommendations");
    }
}

bool PodcastDiscoverVC::shouldShowHighlightSponsor() {
    return EntityManager::sharedInstance().fetchElementCountForEntity(
               "Station", store::Predicate::predicateWithFormat(
                              "isPodcastDiscoverSponsoredStation == YES")) > 0;
}

// Covers both a missing list and an empty one.
bool PodcastDiscoverVC::shouldShowLocalPodcast() {
    const auto set = EntityManager::sharedInstance().listLocalPodcasts();
    return set && set->count() > 0;
}

// Expects a dictionary with a non-empty "items" array under this key. Anything else, including no
// entry at all, keeps the teaser hidden.
bool PodcastDiscoverVC::shouldShowPodcastTeaserContainer() {
    const auto teaser = podcastDiscoverVCDefaults().objectForKey("PodcastTeaser");
    if (!teaser.isDictionary()) return false;
    const auto& items = teaser["items"];
    return items.isArray() && !items.arrayValue().empty();
}

bool PodcastDiscoverVC::shouldShowPodcastPlaylists() {
    return EntityManager::sharedInstance().podcastPlaylistsCount() != 0;
}

bool PodcastDiscoverVC::shouldShowDynamicGroup(const std::string& group) {
    return dynamic_groups::hasMembers(group);
}

// Read from the defaults at every call, so a change takes effect with the next visibility update
// or rebuild and needs no observer of its own.
bool PodcastDiscoverVC::recommendationsAreSearchResults() {
    return podcastDiscoverVCDefaults().boolForKey(
        "TNRDynamicGroupPodcastRecommendationsAreSearchResults");
}

// Replaces the carousels in recoStack_ and passes shown_ on, so that modules built while the page
// is active start live and others wait for activation. Visibility is left to the caller: the
// "DynamicGroupUpdate" observer sets it right after this call.
void PodcastDiscoverVC::updateDynamicGroup(const std::string& group) {
    const bool searchResults = recommendationsAreSearchResults();
    if (group != kPodcastDiscoverVCRecommendations || !isViewLoaded()) return;
    recommendations_.rebuild(*this, *recoStack_,
                             dynamic_groups::buildModules(group, searchResults, true), shown_);
    // Both are marked: the stack has to arrange its changed content, and the page's own layout
    // pass then updates the scroll view through layout_.
    stack_->setNeedsLayout();
    view()->setNeedsLayout();
}

// Pushes the list that the module makes and not the module itself, so a temporary module will do
// as the source. Without a navigation controller or a list nothing happens.
void PodcastDiscoverVC::pushLongVersionOf(PlayableTableVC& module) {
    auto* nav = navigationController();
    auto full = module.longListInstance();
    if (!nav || !full) return;
    nav->pushViewController(full, true);
}

// Opens a list by its system name in three steps. The two fixed lists get a temporary module, a
// name in the dynamic group uses the module already on the page, and a group name without a module
// is stored as pending. A name that fits none of these is ignored.
void PodcastDiscoverVC::showPodcastListForSystemName(const std::string& systemName) {
    browse_log::general().debug("show podcast list " + systemName);
    if (systemName == "PODCASTS_TOP" || systemName == "TRENDING_PODCASTS") {
        auto module = PlayableTableVC::instantiate();
        if (systemName == "PODCASTS_TOP")
            configureTop100Podcasts(*module);
        else
            configureTrendingPodcasts(*module);
        pushLongVersionOf(*module);
        return;
    }
    const auto known = podcastDiscoverVCDefaults().objectForKey("PodcastRecommendations");
    bool dynamic = false;
    // With a stored array, membership in it decides, even for a name that starts with "CATEGORY_".
    // Without one the prefix decides: "CATEGORY_X" is dropped, while any other name is taken as
    // one of the group.
    if (known.isArray()) {
        for (const auto& v : known.arrayValue())
            if (v.isString() && v.stringValue() == systemName) dynamic = true;
    } else {
        dynamic = !systemName.starts_with("CATEGORY_");
    }
    if (!dynamic) return;
    std::shared_ptr<PlayableTableVC> match;
    for (const auto& m : recommendations_.modules())
        if (m->systemName() == systemName) match = m;  // the last one with the name
    if (match) {
        pushLongVersionOf(*match);
        return;
    }
    // The list is not built yet, so its name is kept under a single key and a later request
    // replaces an earlier one. viewDidLoad clears the key, so a name does not outlast the page
    // that stored it into a new one.
    podcastDiscoverVCDefaults().setObject(foundation::Value(systemName), kPendingListKey);
}

}  // namespace tunora
