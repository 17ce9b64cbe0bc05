/*
 * Builds a radio page from three embedded modules, a group of podcast modules made at run time
 * from the favourite stations, and an ad row kept among them. loadView lays out the slots,
 * prepareForSegue configures the embeds, and notifications refresh visibility and the group.
 * updateDynamicPodcastsGroup only schedules; debouncedUpdateDynamicPodcastsGroup reads the store
 * and rebuilds. shown_ follows the segment callbacks and tells a rebuild whether its modules start
 * active. Visibility updates, rebuilds and ad loads end in moveMedRectToThirdPosition, because
 * each can change which views are visible.
 */
#include "screens/browse/MyRadioVC.h"

#include <unordered_set>

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/OperationQueue.h"
#include "lists/PlayableTableVC.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/browse/ActionModuleViewController.h"
#include "screens/browse/BrowseLog.h"
#include "screens/browse/LibraryPageLayout.h"
#include "screens/browse/PageBannerSlot.h"
#include "screens/browse/PageEmbeds.h"
#include "shell/TNRAppDelegate.h"
#include "shell/UIViewControllerRadioNavigation.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableOrderedSet.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Animation.h"
#include "ui/Application.h"
#include "ui/Image.h"
#include "ui/LayoutConstraint.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/ScrollView.h"
#include "ui/StackView.h"
#include "ui/Storyboard.h"
#include "ui/StoryboardSegue.h"
#include "ui/TableView.h"
#include "ui/TableViewController.h"

namespace tunora {
namespace {

constexpr const char* kGroupSelector = "debouncedUpdateDynamicPodcastsGroup";
// How many favourites one store fetch asks about; also its batch size, so a stretch comes back in
// a single batch.
constexpr std::size_t kGroupWalkStretch = 100;

std::string myRadioVCLocalized(const char* key) { return foundation::LocalizedString(key); }

// The identifiers are matched again in loadView and prepareForSegue, and a PlayableTableVC with an
// identifier not handled there is given no list name.
const std::vector<PageEmbeds::Embed> kMyRadioVCEmbeds = {
    {"LastPlayedStations", PlayableTableVC::kStoryboard, PlayableTableVC::kScene},
    {"FavoriteStations", PlayableTableVC::kStoryboard, PlayableTableVC::kScene},
    {"DiscoverRadio", "Radio", ActionModuleViewController::kScene}};

}  // namespace

MyRadioVC::MyRadioVC() { embeds_.declare(*this, kMyRadioVCEmbeds); }

// The delayed group update is cancelled along with the observers. becameActive_ is set only in
// viewDidLoad, hence the test; vcObserver_ still has tokens only if viewWillDisappear didn't run.
MyRadioVC::~MyRadioVC() {
    foundation::dispatch::cancelPreviousPerformRequests(this);
    auto& center = foundation::NotificationCenter::defaultCenter();
    if (becameActive_) center.removeObserver(becameActive_);
    for (const auto& t : vcObserver_) center.removeObserver(t);
}

void MyRadioVC::loadView() {
    layout_ = std::make_shared<LibraryPageLayout>();
    scroll_ = layout_->scroll;
    stack_ = layout_->stack;
    lastPlayed_ = layout_->slot(embeds_.hostFor("LastPlayedStations"));
    favorites_ = layout_->slot(embeds_.hostFor("FavoriteStations"));
    discover_ = layout_->slot(embeds_.hostFor("DiscoverRadio"));
    // Holds the podcast modules made at run time, and sits in a slot of its own so that the whole
    // group can be hidden as one view.
    podcastsStack_ = std::make_shared<ui::StackView>();
    podcastsStack_->setAxis(ui::StackViewAxis::Vertical);
    podcastsStack_->setSpacing(24);
    podcastsSlot_ = layout_->slot(podcastsStack_);
    // The banner is centred in its row at its own size; the row is the ad container.
    rectAd_ = ui::View::create();
    rectAdBanner_ = ui::View::create();
    rectAdBanner_->setTranslatesAutoresizingMaskIntoConstraints(false);
    rectAd_->addSubview(rectAdBanner_);
    // With top and bottom tied to the row, the banner's height sets the row's height; no leading
    // or trailing edge is tied, so its width stays free.
    ui::LayoutConstraint::activateConstraints(
        {rectAdBanner_->topAnchor().constraintEqualToAnchor(rectAd_->topAnchor()),
         rectAdBanner_->bottomAnchor().constraintEqualToAnchor(rectAd_->bottomAnchor()),
         rectAdBanner_->centerXAnchor().constraintEqualToAnchor(rectAd_->centerXAnchor())});
    for (const auto& v : {lastPlayed_, favorites_, discover_, podcastsSlot_, rectAd_})
        stack_->addArrangedSubview(v);
    // Stays hidden until loadRectAd asks for a banner, so no empty gap shows and the placement
    // doesn't count it.
    rectAd_->setHidden(true);
    layout_->root->setAccessibilityIdentifier(kScene);
    lastPlayed_->setAccessibilityIdentifier("MyRadioVC.lastPlayedStationsContainer");
    favorites_->setAccessibilityIdentifier("MyRadioVC.favoriteStationsContainer");
    discover_->setAccessibilityIdentifier("MyRadioVC.discoverRadioContainer");
    rectAd_->setAccessibilityIdentifier("MyRadioVC.rectAdContainer");
    layout_->activate();
    setView(layout_->root);

    PageBannerSlot::Config config;
    config.placement = TNRBannerPlacement::MyRadio;
    config.screenName = kScreenName;
    config.logLines = [](bool leaderboard, const std::string& unit) {
        return std::vector<std::string>{std::string("GAD: Requesting ad for ") +
                                        (leaderboard ? "Leader Board" : "Medium Rect") +
                                        " on MyRadio (non native GADBannerView) " + unit};
    };
    config.logsBeforeTestSuffix = true;
    banner_ = std::make_shared<PageBannerSlot>(std::move(config), rectAdBanner_);
}

void MyRadioVC::viewDidLayoutSubviews() {
    if (layout_) layout_->layout();
}

void MyRadioVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    const auto& id = segue.identifier();
    const auto destination = segue.destinationViewController();
    if (auto* table = dynamic_cast<ui::TableViewController*>(destination.get()))
        table->tableView().setContentInsetAdjustmentBehavior(
            ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    if (auto module = std::dynamic_pointer_cast<PlayableTableVC>(destination)) {
        module->setIsPartOfSegmentedController(true);
        module->setIsLongVersion(false);
        std::string name;
        if (id == "LastPlayedStations") {
            name = myRadioVCLocalized("tnr_label_recentlyListened_stations");
            module->setIsCarousel(true);
            module->setModuleListType(14);
            module->setModuleContentType(1);
            module->setFetchLimit(8);
            module->setNeedsNowPlaying(false);
            module->setFetchEntityName(std::string("Station"));
            // The same predicate feeds the count in updateModuleVisibiltyAnimated, so the slot is
            // shown just when there is a station for this list.
            module->setFetchPredicate(EntityManager::sharedInstance().recentRadiosPredicate());
            module->setSortDescriptors({store::SortDescriptor("lastPlayed", false)});
            lastPlayedVC_ = module;
        } else if (id == "FavoriteStations") {
            name = myRadioVCLocalized("tnr_label_my_favorites");
            module->setHasShowMoreFooter(true);
            module->setHeaderShowAllStr(myRadioVCLocalized("tnr_label_showAll"));
            module->setFetchLimit(6);
            module->setNeedsNowPlaying(true);
            module->setModuleContentType(1);
            module->setModuleListType(3);
            favoritesVC_ = module;
        } else {
            // An unknown identifier leaves before the naming below; the module keeps only the
            // general settings made above.
            return;
        }
        module->setListName(name);
        module->setAnalyticsModule(name);
        return;
    }
    if (auto action = std::dynamic_pointer_cast<ActionModuleViewController>(destination);
        action && id == "DiscoverRadio") {
        action->view()->setTranslatesAutoresizingMaskIntoConstraints(false);
        const auto discover =
            ActionModuleViewController::action(*this, &MyRadioVC::handleDiscoverRadio);
        const auto search =
            ActionModuleViewController::action(*this, &MyRadioVC::handleSearchStations);
        // Set up once, as the texts and handlers don't depend on the favourites; only the slot's
        // visibility changes later.
        action->setupWithIconImg(
            ui::Image::named("action_modul_icon_fav"),
            myRadioVCLocalized("tnr_label_actionmodul_radio_favorites_empty_title"),
            myRadioVCLocalized("tnr_label_actionmodul_radio_favorites_empty_details"),
            myRadioVCLocalized("tnr_label_discover"), discover.first, discover.second,
            myRadioVCLocalized("tnr_label_search_stations"), search.first, search.second);
        action->setAnalyticsModule(std::string("action_radio_discover"));
        action->setIsPartOfSegmentedController(true);
        discoverVC_ = action;
    }
}

void MyRadioVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto* nav = navigationController())
        nav->navigationBar().setBackgroundColor(UIColorRadio::grey100FixColor());
    std::weak_ptr<const char> alive = alive_;
    // Lives from here to the destructor, unlike the observers in vcObserver_, so it also fires
    // while another page is on screen; reloadAdIfCurrent sorts that out.
    becameActive_ = foundation::NotificationCenter::defaultCenter().addObserver(
        ui::Application::DidBecomeActiveNotification, nullptr, foundation::OperationQueue::main(),
        [this, alive](const foundation::Notification&) {
            if (alive.expired()) return;
            // Under the fullscreen player the ad would load unseen; FullscreenPlayerDidClose
            // brings the reload once the player is gone.
            if (TNRAppDelegate::sharedInstance().fullscreenPlayerVisible()) return;
            reloadAdIfCurrent();
        });
}

// Loads an ad only if the view is in a window and this page is the one last recorded as the used
// analytics screen. segmentDidAppear records it, so another screen that has since recorded itself
// stops the load here.
void MyRadioVC::reloadAdIfCurrent() {
    if (!isViewLoaded() || !view()->window()) return;
    if (TNRAnalyticsHelper::sharedInstance().usedAnalyticsScreen() != kScreenName) return;
    loadRectAd();
}

void MyRadioVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (navigationController()) UIViewControllerRadio::makeNavBarTranslucent(*this, false);
    updateModuleVisibiltyAnimated(false);
    updateDynamicPodcastsGroup();
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto& main = foundation::OperationQueue::main();
    std::weak_ptr<const char> alive = alive_;
    // Wraps each handler in the same lifetime test and keeps its token for viewWillDisappear. The
    // handlers capture this directly, so run must not be called once alive has expired.
    auto observe = [&](const char* name, std::function<void()> run) {
        vcObserver_.push_back(center.addObserver(
            name, nullptr, main, [alive, run = std::move(run)](const foundation::Notification&) {
                if (!alive.expired()) run();
            }));
    };
    observe("LastPlayedUpdate", [this] { updateModuleVisibiltyAnimated(true); });
    // Changed favourites call for a fetch of their podcasts as well as a local refresh;
    // FamilyPodcastsUpdated below does the local part alone.
    observe("TNRFavoritesUpdatedNotification", [this] {
        RadioRestAPI::sharedInstance().fetchPodcastsForRadioFavorites();
        updateModuleVisibiltyAnimated(true);
        updateDynamicPodcastsGroup();
    });
    observe("FamilyPodcastsUpdated", [this] {
        updateModuleVisibiltyAnimated(true);
        updateDynamicPodcastsGroup();
    });
    observe("FullscreenPlayerDidClose", [this] { reloadAdIfCurrent(); });
}

void MyRadioVC::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    updateDynamicPodcastsGroup();
}

void MyRadioVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const auto& t : vcObserver_) center.removeObserver(t);
    vcObserver_.clear();
}

// Besides segmentDidDisAppear this is the second place that clears shown_; left at true, a group
// rebuilt off screen would start active.
void MyRadioVC::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // The container sends no segmentDidDisAppear when its tab is left.
    shown_ = false;
}

void MyRadioVC::traitCollectionDidChange(const ui::TraitCollection& previous) {
    ui::ViewController::traitCollectionDidChange(previous);
    const auto now = traitCollection();
    // Other trait changes, such as a switch between light and dark, leave the size classes alone
    // and need no new banner.
    if (previous.horizontalSizeClass == now.horizontalSizeClass &&
        previous.verticalSizeClass == now.verticalSizeClass)
        return;
    // The classes change before the resize reaches the page: the slot reads the page's
    // width once the new size is laid out.
    std::weak_ptr<const char> alive = alive_;
    foundation::OperationQueue::main().addOperation([this, alive] {
        if (!alive.expired()) loadRectAd();
    });
}

void MyRadioVC::segmentDidAppear() {
    browse_log::general().debug("MyRadio segmentDidAppear");
    // Set before the group update is scheduled: the rebuild reads shown_ to decide whether new
    // modules start active.
    shown_ = true;
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.setUsedAnalyticsScreen(kScreenName);
    hub.logIVWForScreen(std::string(kScreenName));
    hub.logScreenViewForScreen(std::string(kScreenName));
    if (lastPlayedVC_) lastPlayedVC_->activateController();
    if (favoritesVC_) favoritesVC_->activateController();
    if (discoverVC_) discoverVC_->activateController();
    updateDynamicPodcastsGroup();
    // Activates the modules that exist now; those the scheduled update builds later start active
    // through shown_ instead.
    podcastOfRadios_.activateAll();
    std::weak_ptr<const char> alive = alive_;
    // Queued rather than called, so the width loadRectAd reads is the one left after the current
    // work on the main queue.
    foundation::OperationQueue::main().addOperation([this, alive] {
        if (!alive.expired()) loadRectAd();
    });
    RadioRestAPI::sharedInstance().fetchPodcastsForRadioFavorites();
}

void MyRadioVC::segmentDidDisAppear() {
    browse_log::general().debug("MyRadio segmentDidDisAppear");
    shown_ = false;
    if (lastPlayedVC_) lastPlayedVC_->deactivateController();
    if (favoritesVC_) favoritesVC_->deactivateController();
    if (discoverVC_) discoverVC_->deactivateController();
    podcastOfRadios_.deactivateAll();
}

void MyRadioVC::updateModuleVisibiltyAnimated(bool animated) {
    if (!isViewLoaded()) return;
    auto& em = EntityManager::sharedInstance();
    updateModuleVisibilityWithModuleContainer(
        lastPlayed_, em.fetchElementCountForEntity("Station", em.recentRadiosPredicate()) > 0,
        animated);
    const auto favs = em.favoriteStations();
    // Discover and favourites take turns: exactly one of the two is asked to show, and a missing
    // set counts as no favourites.
    const bool hasFavorites = favs && favs->count() > 0;
    updateModuleVisibilityWithModuleContainer(discover_, !hasFavorites, animated);
    updateModuleVisibilityWithModuleContainer(favorites_, hasFavorites, animated);
    moveMedRectToThirdPosition();
}

void MyRadioVC::updateModuleVisibilityWithModuleContainer(
    const std::shared_ptr<ui::View>& container, bool show, bool animated) {
    if (layout_) layout_->setSlotVisible(container, show, animated);
}

// Places the ad row where the third visible view stands. With last played and favourites visible,
// discover hidden and the podcast group visible, the third visible view is at index 3, so the ad
// goes there and pushes the group to 4. Once the ad is visible, the next call finds the ad itself
// at index 3 and returns.
void MyRadioVC::moveMedRectToThirdPosition() {
    if (!stack_ || !rectAd_) return;
    std::size_t index = 0, visible = 0;
    const auto arranged = stack_->arrangedSubviews();
    for (std::size_t i = 0; i < arranged.size(); ++i) {
        if (arranged[i]->isHidden()) continue;
        if (++visible == 3) {
            index = i;
            break;
        }
    }
    // With fewer than three visible views index is still 0, and the ad row goes to the front.
    if (index < arranged.size() && arranged[index] == rectAd_) return;
    stack_->insertArrangedSubview(rectAd_, index);
}

// Collapses bursts of requests into one rebuild, as each call cancels the one still waiting. The
// delay is 0 until a favourite with podcasts has been found, so the first modules come without a
// wait; after that kGroupDebounceSeconds applies.
void MyRadioVC::updateDynamicPodcastsGroup() {
    foundation::dispatch::cancelPreviousPerformRequests(this, kGroupSelector);
    std::weak_ptr<const char> alive = alive_;
    foundation::dispatch::performAfterDelay(this, kGroupSelector,
                                            podcastsOfFavoritesVisible_ ? kGroupDebounceSeconds : 0,
                                            [this, alive] {
                                                if (!alive.expired())
                                                    debouncedUpdateDynamicPodcastsGroup();
                                            });
}

// Rebuilds the whole group from the favourites. Without favourites or a context no module is made,
// and the empty list is still passed on to rebuild rather than leaving the group as it was.
void MyRadioVC::debouncedUpdateDynamicPodcastsGroup() {
    if (!isViewLoaded()) return;
    auto& em = EntityManager::sharedInstance();
    const auto favs = em.favoriteStations();
    std::vector<DiscoverModuleStack::Module> modules;
    auto context = em.mainContext();
    if (favs && context) {
        // Only a favourite with family podcasts gets a module: the favourites are walked in
        // their order a stretch at a time, the store naming by key those of each stretch that
        // have family podcasts, and those refreshed and read, up to the group's last module.
        // Thousands of favourites make no object each, and the walk ends at the third module.
        const auto ids = favs->objectIDs();
        std::vector<store::ManagedObjectID> candidates;
        for (std::size_t from = 0; from < ids.size() && modules.size() < kMaxGroupModules;
             from += kGroupWalkStretch) {
            // With 250 favourites the stretches are 0 to 99, 100 to 199 and 200 to 249; min keeps
            // the last one inside the list.
            std::vector<store::ManagedObjectID> stretch(
                ids.begin() + long(from),
                ids.begin() + long(std::min(ids.size(), from + kGroupWalkStretch)));
            store::FetchRequest request("Station");
            request.setPredicate(store::Predicate::predicateWithFormat(
                "self IN %@ AND familyPodcasts.@count > 0", {stretch}));
            request.setResultType(store::FetchRequest::ResultType::ManagedObjectID);
            request.setFetchBatchSize(kGroupWalkStretch);
            auto found = context->executeFetchRequest(request);
            if (!found) {
                browse_log::general().debug("Favourites with family podcasts: " +
                                            found.error().description());
                // A failed fetch ends the walk, and the modules built so far are still used.
                break;
            }
            // The fetch is given no sort order, so its result serves only for membership; walking
            // the stretch again keeps the favourites' order.
            const std::unordered_set<store::ManagedObjectID, store::ManagedObjectIDHash> with(
                found->objectIDs.begin(), found->objectIDs.end());
            candidates.clear();
            for (const auto& id : stretch)
                if (with.count(id)) candidates.push_back(id);
            for (const auto& id : candidates) {
                if (modules.size() >= kMaxGroupModules) break;
                const auto station = context->objectWithID(id);
                if (!station) continue;
                context->refreshObject(station, true);
                const auto families = PlayingInfo::families(station);
                // The families are read after the refresh, and a station that turns out to have
                // none is skipped without using up one of the group's places.
                if (!families || families->empty()) continue;
                auto podcasts = station->mutableOrderedSetValueForKey("familyPodcasts");
                if (podcasts.count() == 0) continue;
                podcastsOfFavoritesVisible_ = true;
                const auto nameValue = station->valueForKey("name");
                const std::string stationName =
                    nameValue.isString() ? std::string(nameValue.string()) : std::string();
                // A station without a name still gets its module; the title is then built with an
                // empty name, and the subdomain in the log tells which station it was.
                if (stationName.empty())
                    browse_log::general().debug("A favourite station without a name: " +
                                                station->valueForKey("subdomain").description());
                auto module = PlayableTableVC::instantiate();
                if (!module) continue;
                // Sized by its content: an inset for the bars would grow it with every pass.
                module->tableView().setContentInsetAdjustmentBehavior(
                    ui::ScrollViewContentInsetAdjustmentBehavior::Never);
                const auto name = foundation::LocalizedStringWithFormat(
                    "podcasts related to radio", {foundation::Value(stationName)});
                module->setListName(name);
                module->setIsLongVersion(false);
                module->setIsCarousel(true);
                module->setFetchLimit(8);
                module->setNeedsNowPlaying(false);
                module->setModuleContentType(2);
                module->setModuleListType(27);
                const auto sub = station->valueForKey("subdomain");
                if (sub.isString()) module->setRadioSubdomain(std::string(sub.string()));
                // The ordered set is moved into the module's elements, so podcasts must not be
                // used below this line.
                module->setPlayableElements(PlayableElements(std::move(podcasts)));
                module->setPlaceholderText(myRadioVCLocalized("tnr_label_stationPodcastsEmpty"));
                module->setShowLoadingStateIfNeeded(true);
                module->setAnalyticsModule(name);
                module->setIsPartOfSegmentedController(true);
                modules.push_back(std::move(module));
            }
        }
    }
    // Built while the page is shown: active at once, as segmentDidAppear has already passed.
    // Laid out by the window's next pass with the rest of the page: the slot and the ad
    // below change the page again, so a pass here would only be repeated.
    podcastOfRadios_.rebuild(*this, *podcastsStack_, std::move(modules), shown_);
    // An empty group takes no place among the visible views (the ad's third place).
    podcastsSlot_->setHidden(podcastOfRadios_.modules().empty());
    // Hiding or showing the group slot changes the number of visible views, so the ad's place is
    // worked out again.
    moveMedRectToThirdPosition();
}

void MyRadioVC::loadRectAd() {
    // The row and banner_ are made in loadView, so the view has to exist before the next lines use
    // them.
    loadViewIfNeeded();
    // Unhidden before the move at the end, because hidden views aren't counted there and the ad's
    // own place would be missed.
    rectAd_->setHidden(false);
    banner_->load(view()->frame().width(),
                  std::static_pointer_cast<ui::ViewController>(shared_from_this()));
    moveMedRectToThirdPosition();
}

void MyRadioVC::handleDiscoverRadio() { TNRAppDelegate::sharedInstance().showDiscoverRadio(); }

void MyRadioVC::handleSearchStations() { TNRAppDelegate::sharedInstance().showSearch(); }

}  // namespace tunora
