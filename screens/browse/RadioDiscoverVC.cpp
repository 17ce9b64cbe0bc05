/*
 * Builds a scrolling radio page from embedded list, tile and table modules, two groups of modules
 * rebuilt at run time, and two ad banners. The constructor declares the embeds, prepareForSegue
 * gives each module its query and labels, and loadView puts the hosts into slots of one vertical
 * stack. Once loaded, slots are shown and hidden through
 * updateModuleVisibilityWithModuleContainer, which also keeps the upper banner in place.
 * Notifications about the library, the app state and the player trigger later updates, and blocks
 * that may outlive the page test a weak token first.
 */
#include "screens/browse/RadioDiscoverVC.h"

#include <algorithm>

#include "backend/GeoLocationManager.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"
#include "lists/PlayableTableVC.h"
#include "lists/StandardTableViewController.h"
#include "lists/TileModuleViewController.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/browse/BrowseLog.h"
#include "screens/browse/DynamicListGroups.h"
#include "screens/browse/LibraryPageLayout.h"
#include "screens/browse/PageBannerSlot.h"
#include "screens/browse/PodcastTeaserVC.h"
#include "shell/TNRAppDelegate.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Animation.h"
#include "ui/Application.h"
#include "ui/CollectionView.h"
#include "ui/CollectionViewController.h"
#include "ui/LayoutConstraint.h"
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

// The two group names are also compared with the string carried by DynamicGroupUpdate, so their
// spelling is shared with whoever posts it.
constexpr const char* kRadioDiscoverVCRecommendations = "StationRecommendations";
constexpr const char* kHighlights = "highlights";
constexpr const char* kRadioDiscoverVCSponsorUpdate = "RadioDiscoverSponsorUpdate";
constexpr const char* kRadioDiscoverVCConsentUpdated = "TNRConsentUpdated";

// The container is a pointer to a member, so one static table can name a field of the page without
// having a page at hand; loadView applies it with this->*.
struct RadioDiscoverVCEmbed {
    const char* identifier;
    const char* scene;
    std::shared_ptr<ui::View> RadioDiscoverVC::*container;
};

// The list name of a tag table: "tnr_label_" and the category without "radio"/"podcast".
std::string tableListNameKey(std::string category) {
    // The words are cut before the lower-casing and the search is case-sensitive, so just a
    // lower-case "radio" or "podcast" goes, and once each. "radioCountries" becomes "Countries"
    // and ends as "tnr_label_countries".
    for (const char* word : {"radio", "podcast"}) {
        const auto at = category.find(word);
        if (at != std::string::npos) category.erase(at, std::string(word).size());
    }
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(category.begin(), category.end(), category.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "tnr_label_" + category;
}

std::string radioDiscoverVCLocalized(const char* key) { return foundation::LocalizedString(key); }

}  // namespace

// The constructor and loadView both walk this table, so an embed is declared and looked up under
// the same identifier. A new module needs a row here, a place in the stack order in loadView and
// its setup in prepareForSegue.
struct RadioDiscoverEmbeds {
    static const std::vector<RadioDiscoverVCEmbed>& all() {
        // Built on the first call and then shared by all instances of the page; it holds no state
        // of any one of them.
        static const std::vector<RadioDiscoverVCEmbed> embeds = {
            {"SponsoredPlayable", PlayableTableVC::kScene, &RadioDiscoverVC::sponsored_},
            {"AdfreeRadios", PodcastTeaserVC::kScene, &RadioDiscoverVC::adFreeRadios_},
            {"LastPlayedStations", PlayableTableVC::kScene, &RadioDiscoverVC::lastPlayed_},
            {"LocalStations", PlayableTableVC::kScene, &RadioDiscoverVC::local_},
            {"CallingAllStations", PlayableTableVC::kScene, &RadioDiscoverVC::calling_},
            {"Top100Stations", PlayableTableVC::kScene, &RadioDiscoverVC::top100_},
            {"Themes", TileModuleViewController::kScene, &RadioDiscoverVC::themes_},
            {"Genres", TileModuleViewController::kScene, &RadioDiscoverVC::genres_},
            {"Cities", TileModuleViewController::kScene, &RadioDiscoverVC::cities_},
            {"Countries", StandardTableViewController::kScene, &RadioDiscoverVC::countries_},
            {"Languages", StandardTableViewController::kScene, &RadioDiscoverVC::languages_},
            {"Bundesliga", PlayableTableVC::kScene, &RadioDiscoverVC::bundesliga_}};
        return embeds;
    }
};

RadioDiscoverVC::RadioDiscoverVC() {
    std::vector<PageEmbeds::Embed> embeds;
    for (const auto& e : RadioDiscoverEmbeds::all())
        embeds.push_back({e.identifier, PlayableTableVC::kStoryboard, e.scene});
    // Embed segues are performed without asking; a refused one is never declared.
    embeds_.declare(*this, embeds, [this](const PageEmbeds::Embed& e) {
        // Both tests must pass. "Bundesliga" fails the first, so the registration of its scene is
        // not even looked up.
        return shouldPerformSegueWithIdentifier(e.identifier, {}) &&
               PageEmbeds::sceneIsRegistered(e);
    });
}

// The observers capture this, so their tokens are given back before the fields go. Many are
// registered only at later lifecycle steps and may still be unset, hence the test on each. The
// token for the calling-all-stations switch came from the user defaults and has to be returned
// there, not to the notification center.
RadioDiscoverVC::~RadioDiscoverVC() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const auto& t :
         {becameActive_, enteredBackground_, dynamicGroupUpdate_, sponsorUpdate_, consentUpdate_})
        if (t) center.removeObserver(t);
    for (const auto& t : vcObserver_) center.removeObserver(t);
    if (callingAllStationsOption_)
        foundation::UserDefaults::standardUserDefaults().removeObserver(callingAllStationsOption_);
}

// The layout comes first because slot() wraps each host through it. The hosts are then created,
// the rows put in order, the banner slots attached to their views, and the constraints activated
// once everything is in the stack. The root becomes the page's view at the very end. Scroll view
// and stack are also kept as members, since the refresh control and the banner placement need them
// later.
void RadioDiscoverVC::loadView() {
    layout_ = std::make_shared<LibraryPageLayout>(
        LibraryPageLayout::Options{.nonNegativeSlots = true, .layOutContentFirst = true});
    scroll_ = layout_->scroll;
    stack_ = layout_->stack;
    auto makeStack = [] {
        auto s = std::make_shared<ui::StackView>();
        s->setAxis(ui::StackViewAxis::Vertical);
        s->setSpacing(24);
        return s;
    };
    // These two start empty and are filled by updateDynamicGroup. Each sits in one slot of its
    // own, so a whole group shows or hides as a unit however many modules it has.
    recoStack_ = makeStack();
    highStack_ = makeStack();
    // A hidden arranged view gets a required zero height from the stack, while a module
    // sizes its own host with a required height: the host hangs from its container's top
    // and only asks, below required, to reach its bottom, so hiding collapses cleanly.
    auto slot = [this](const std::shared_ptr<ui::View>& host) { return layout_->slot(host); };
    for (const auto& e : RadioDiscoverEmbeds::all())
        this->*e.container = slot(embeds_.hostFor(e.identifier));
    recoSlot_ = slot(recoStack_);
    highSlot_ = slot(highStack_);
    // Each banner is centred in its row at its own size; the row is the ad container.
    auto bannerRow = [](std::shared_ptr<ui::View>& row, std::shared_ptr<ui::View>& banner) {
        // Both parameters are references to the page's members, so the lambda fills those in. The
        // banner is tied to the row's top and bottom, which gives the row the banner's height, but
        // to no side edge, which leaves its width free.
        row = ui::View::create();
        banner = ui::View::create();
        banner->setTranslatesAutoresizingMaskIntoConstraints(false);
        row->addSubview(banner);
        ui::LayoutConstraint::activateConstraints(
            {banner->topAnchor().constraintEqualToAnchor(row->topAnchor()),
             banner->bottomAnchor().constraintEqualToAnchor(row->bottomAnchor()),
             banner->centerXAnchor().constraintEqualToAnchor(row->centerXAnchor())});
        // The row takes no space until loadRectAd or loadBelowTheFoldRectAd shows it.
        row->setHidden(true);
    };
    bannerRow(rectAd_, rectAdBanner_);
    bannerRow(rectAdBTF_, rectAdBannerBTF_);
    rectAd_->setAccessibilityIdentifier("RadioDiscoverVC.rectAdContainer");
    rectAdBTF_->setAccessibilityIdentifier("RadioDiscoverVC.rectAdContainerBTF");
    // The layout of the page, top to bottom; the upper banner moves below the first lists.
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>{
             sponsored_, recoSlot_, lastPlayed_, rectAd_, adFreeRadios_, highSlot_, local_, top100_,
             rectAdBTF_, themes_, genres_, cities_, countries_, languages_, calling_, bundesliga_})
        stack_->addArrangedSubview(v);
    // Stays hidden: the visibility pass in updateModuleVisibiltyAnimated passes false for it as
    // well.
    bundesliga_->setHidden(true);

    PageBannerSlot::Config upper;
    upper.placement = TNRBannerPlacement::DiscoverRadio;
    upper.screenName = kScreenName;
    upper.logLines = [](bool leaderboard, const std::string& unit) {
        return std::vector<std::string>{std::string("GAD: Requesting ad for ") +
                                        (leaderboard ? "Leader Board" : "MREC") +
                                        " below stage on Radio Discover (non native "
                                        "GADBannerView) " +
                                        unit};
    };
    // The config is moved into the slot, so upper must not be read after this. Its lambda captures
    // nothing and can therefore outlive loadView.
    banner_ = std::make_shared<PageBannerSlot>(std::move(upper), rectAdBanner_);
    PageBannerSlot::Config lower;
    lower.placement = TNRBannerPlacement::DiscoverRadioBelowFold;
    lower.screenName = kScreenName;
    // Gives two lines for one request. For a leaderboard both say "Leader Board"; otherwise the
    // first says "small Leader Board" and the second "MREC".
    lower.logLines = [](bool leaderboard, const std::string& unit) {
        return std::vector<std::string>{
            std::string("GAD: Requesting ad for ") +
                (leaderboard ? "Leader Board" : "small Leader Board") +
                " BTF on Discover Radio (non native GADBannerView) " + unit + ".",
            std::string("GAD: Requesting ad for ") + (leaderboard ? "Leader Board" : "MREC") +
                " BTF on Discover Radio (non native GADBannerView) " + unit};
    };
    bannerBTF_ = std::make_shared<PageBannerSlot>(std::move(lower), rectAdBannerBTF_);
    layout_->activate();
    setView(layout_->root);
}

void RadioDiscoverVC::viewDidLayoutSubviews() {
    if (layout_) layout_->layout();
}

bool RadioDiscoverVC::shouldPerformSegueWithIdentifier(const std::string& identifier,
                                                       const std::any&) {
    return identifier != "Bundesliga";  // the football teaser is not part of this page
}

// The destination's class picks the branch and the identifier picks the details within it. The
// teaser and the playable lists return early, so the tag table at the end is reached just by tiles
// and standard tables. An identifier that matches no row there leaves its module unconfigured.
void RadioDiscoverVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    const auto& id = segue.identifier();
    const auto destination = segue.destinationViewController();
    // The modules size their hosts by their content; a safe-area inset (a module reaching
    // under the bars) would change that height with every layout pass.
    if (auto* table = dynamic_cast<ui::TableViewController*>(destination.get()))
        table->tableView().setContentInsetAdjustmentBehavior(
            ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    if (auto* grid = dynamic_cast<ui::CollectionViewController*>(destination.get()))
        grid->collectionView().setContentInsetAdjustmentBehavior(
            ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    if (auto teaser = std::dynamic_pointer_cast<PodcastTeaserVC>(destination)) {
        teaser->setIsAdfreeRadios(true);
        return;
    }
    if (auto module = std::dynamic_pointer_cast<PlayableTableVC>(destination)) {
        // Starting values for the playable lists. Branches below replace some of them, such as the
        // entity name and the now-playing flag for the Top 100, so these calls have to stay ahead
        // of the branches.
        module->setModuleContentType(1);
        module->setIsLongVersion(false);
        module->setNeedsNowPlaying(false);
        module->setFetchEntityName(std::string("Station"));
        if (id == "SponsoredPlayable") {
            module->setModuleListType(10);
            module->setFetchPredicate(
                store::Predicate::predicateWithFormat("isRadioDiscoverSponsoredStation == YES"));
            module->setSortDescriptors({store::SortDescriptor("name", true)});
            // With several sponsored stations in the store just the first in name order is taken.
            module->setFetchLimit(1);
            module->setAnalyticsModule(std::string("sponsored_playable"));
            module->setIsPartOfSegmentedController(true);
            sponsoredPlayable_ = module;
            return;
        }
        if (id == "Top100Stations") {
            // Takes back the "Station" entity set above. This branch sets no predicate or sort
            // order either; the list is described by its type, its limit of 3 and the name
            // supplied by the backend object, which serves as both title and analytics name.
            module->setFetchEntityName(std::nullopt);
            module->setModuleListType(15);
            module->setFetchLimit(3);
            const auto name = RadioRestAPI::sharedInstance().bundleSpecificTop100Name();
            module->setListName(name);
            module->setAnalyticsModule(name);
            module->setNeedsNowPlaying(true);
            module->setShowIndices(true);
            module->setShowLoadingStateIfNeeded(true);
            module->setIsPartOfSegmentedController(true);
            top100Stations_ = module;
            return;
        }
        // The playable lists that remain are carousels of up to eight entries. Unlike the
        // sponsored and Top 100 lists they are not marked as part of a segmented controller and
        // are not kept in a member, so activation() does not reach them through one. A new list
        // that needs activation has to be stored as those two are.
        module->setIsCarousel(true);
        module->setFetchLimit(8);
        std::string name;
        if (id == "CallingAllStations") {
            module->setModuleListType(29);
            module->setFetchPredicate(
                store::Predicate::predicateWithFormat("isPodcastStation = %@", {false}));
            module->setSortDescriptors({store::SortDescriptor("subdomain", true)});
            name = radioDiscoverVCLocalized("CallingAllStations");
        } else if (id == "LastPlayedStations") {
            module->setModuleListType(14);
            // The same predicate decides in shouldShowLastPlayedStationsModule whether the slot is
            // visible.
            module->setFetchPredicate(EntityManager::sharedInstance().recentRadiosPredicate());
            module->setSortDescriptors({store::SortDescriptor("lastPlayed", false)});
            name = radioDiscoverVCLocalized("tnr_label_recentlyListened_stations");
        } else if (id == "LocalStations") {
            module->setModuleListType(11);
            // A station needs a local value that is set and above zero. Of stations with null, 0,
            // 3 and 1 two remain, and the ascending order puts 1 before 3.
            module->setFetchPredicate(
                store::Predicate::predicateWithFormat("local != %@ AND local > %@", {nullptr, 0}));
            module->setSortDescriptors({store::SortDescriptor("local", true)});
            module->setShowLoadingStateIfNeeded(true);
            name = radioDiscoverVCLocalized("tnr_label_localStations");
        }
        module->setListName(name);
        module->setAnalyticsModule(name);
        return;
    }
    struct Tags {
        const char* id;
        const char* category;
        const char* type;
        const char* systemName;
    };
    // One row holds what tiles and tables have in common, and the destination's class decides
    // which of the two is set up. For "Genres" a tile module gets the type "genres" and the
    // analytics name "tiles_genres"; for "Countries" a table gets "list_countries".
    static const Tags kTags[] = {
        {"Themes", "radioTopics", "topics", "stations_by_topics"},
        {"Genres", "radioGenres", "genres", "stations_by_genres"},
        {"Cities", "radioCities", "cities", "stations_by_cities"},
        {"Countries", "radioCountries", "countries", "stations_by_countries"},
        {"Languages", "radioLanguages", "languages", "stations_by_languages"}};
    for (const auto& t : kTags) {
        if (id != t.id) continue;
        // The member is picked by identifier with cities as the remainder, so a fourth tile module
        // would need its own case or it would replace the cities one. The tables below follow the
        // same pattern with languages as the remainder.
        if (auto tiles = std::dynamic_pointer_cast<TileModuleViewController>(destination)) {
            tiles->setTagCategory(t.category);
            tiles->setTagType(t.type);
            tiles->setSystemName(std::string(t.systemName));
            tiles->setIsPartOfSegmentedController(true);
            tiles->setAnalyticsModule("tiles_" + std::string(t.type));
            (id == "Themes"   ? themesTileVC_
             : id == "Genres" ? genresTileVC_
                              : citiesTileVC_) = tiles;
        } else if (auto table =
                       std::dynamic_pointer_cast<StandardTableViewController>(destination)) {
            table->setTagCategory(t.category);
            table->setTagType(t.type);
            table->setTagIsPodcast(false);
            table->setSystemName(std::string(t.systemName));
            table->setModuleContentType(0);
            table->setIsLongVersion(false);
            table->setFetchLimit(6);
            table->setIsPartOfSegmentedController(true);
            table->setAnalyticsModule("list_" + std::string(t.type));
            table->setListName(foundation::LocalizedString(tableListNameKey(t.category)));
            (id == "Countries" ? countriesTableVC_ : languagesTableVC_) = table;
        }
    }
}

// Apart from the base call, the setup is queued for a later turn of the main queue, which lets the
// first appearance go ahead. The page may be gone by then, so the block holds a weak token and
// gives up when it has expired. Observers registered here stay until the destructor, unlike those
// of viewWillAppear.
void RadioDiscoverVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    std::weak_ptr<const char> alive = alive_;
    foundation::OperationQueue::main().addOperation([this, alive] {
        if (alive.expired()) return;
        // Will-appear has usually built the recommendations by now: a group already built
        // from its current lists is not built a second time.
        if (shouldShowDynamicGroup(kRadioDiscoverVCRecommendations) &&
            !dynamic_groups::isCurrent(kRadioDiscoverVCRecommendations,
                                       recommendationsAreSearchResults(),
                                       recommendations_.modules()))
            updateDynamicGroup(kRadioDiscoverVCRecommendations);
        // viewWillAppear builds the recommendations but not the highlights, so this is where
        // highlights already in the library get their first modules. Later changes come through
        // DynamicGroupUpdate.
        if (shouldShowDynamicGroup(kHighlights) &&
            !dynamic_groups::isCurrent(kHighlights, false, highlights_.modules()))
            updateDynamicGroup(kHighlights);
        configureRefreshControl();
        // Created once and kept. Required is 1000 on Auto Layout's scale, so at 999 the 300 points
        // give way to the zero height of a hidden slot instead of conflicting with it. The
        // priority is lowered before the constraint becomes active.
        if (!adFreeRadiosHeightConstraint_) {
            adFreeRadiosHeightConstraint_ =
                adFreeRadios_->heightAnchor().constraintEqualToConstant(300);
            // Below the stack's zero height of a hidden teaser.
            adFreeRadiosHeightConstraint_->setPriority(999);
            adFreeRadiosHeightConstraint_->setActive(true);
        }
        auto& center = foundation::NotificationCenter::defaultCenter();
        auto& main = foundation::OperationQueue::main();
        // The switch is watched just on debug runs and test devices, the same condition that
        // shouldShowCallingAllStationsModule sets before it shows the slot.
        if (TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice() &&
            !callingAllStationsOption_)
            callingAllStationsOption_ =
                foundation::UserDefaults::standardUserDefaults().addObserverForKey(
                    "TNRCallingAllStations",
                    [this, alive](const foundation::Value&, const foundation::Value&) {
                        // Views are changed on the main queue, whichever thread wrote the default.
                        // The values passed in are ignored and the switch is read when the block
                        // runs, so after several quick changes the slot ends in the latest state.
                        // The token is tested here because the page can go away between the change
                        // and this turn.
                        foundation::OperationQueue::main().addOperation([this, alive] {
                            if (alive.expired()) return;
                            updateModuleVisibilityWithModuleContainer(
                                calling_,
                                TNRAnalyticsHelper::sharedInstance().isCallingAllStations(), true);
                        });
                    });
        if (!becameActive_)
            becameActive_ = center.addObserver(
                ui::Application::DidBecomeActiveNotification, nullptr, main,
                [this, alive](const foundation::Notification&) {
                    if (alive.expired()) return;
                    // Under the full-screen player no ads are requested; the
                    // FullscreenPlayerDidClose observer loads them afterwards if this page is the
                    // screen in use.
                    if (TNRAppDelegate::sharedInstance().fullscreenPlayerVisible()) return;
                    // Asking isViewLoaded first avoids loading the view just to learn that it has
                    // no window.
                    if (!isViewLoaded() || !view()->window()) return;
                    browse_log::general().debug(
                        "GAD: Banner Ad on RadioDisover: Triggering load "
                        "because of app did become active");
                    loadRectAd();
                    loadBelowTheFoldRectAd();
                    startLocationUpdates();
                });
        if (!consentUpdate_)
            consentUpdate_ =
                center.addObserver(kRadioDiscoverVCConsentUpdated, nullptr, main,
                                   [this, alive](const foundation::Notification&) {
                                       if (alive.expired()) return;
                                       // Whether or not the page is on screen: the next look shows
                                       // the new ads.
                                       browse_log::general().debug(
                                           "GAD: Banner Ad on RadioDisover: Triggering load "
                                           "because of consent update");
                                       loadRectAd();
                                       loadBelowTheFoldRectAd();
                                   });
        // Stops location updates whether or not the page is on screen. The handler for becoming
        // active starts them again, but just for a page that is in a window.
        if (!enteredBackground_)
            enteredBackground_ =
                center.addObserver(ui::Application::DidEnterBackgroundNotification, nullptr, main,
                                   [this, alive](const foundation::Notification&) {
                                       if (!alive.expired()) stopLocationUpdates();
                                   });
    });
}

// Called from the deferred part of viewDidLoad, when loadView has already created the scroll view
// that the control is attached to.
void RadioDiscoverVC::configureRefreshControl() {
    refresh_ = ui::RefreshControl::create();
    std::weak_ptr<const char> alive = alive_;
    refresh_->addTarget(this, ui::ControlEventValueChanged, [this, alive](ui::Control&, unsigned) {
        if (!alive.expired()) handleRefreshControl();
    });
    scroll_->setRefreshControl(refresh_);
}

// The throttling is reset first, since a recent request to a "stations/" address could otherwise
// keep the fetches below from going out. The spinner ends right after the calls and waits for no
// completion, so its end does not mean that new data has arrived.
void RadioDiscoverVC::handleRefreshControl() {
    auto& api = RadioRestAPI::sharedInstance();
    api.resetThrottlingForURLsContaining("stations/");
    api.fetchLocalStations();
    api.fetchRadioTop100();
    api.fetchRecommendedStationListsForStationType(0);
    api.fetchRecentStations();
    if (refresh_) refresh_->endRefreshing();
}

// Slots are set without animation because the page is only now coming on screen. The
// recommendations are rebuilt from what the library holds before new ones are fetched, so there is
// content to show while the request runs.
void RadioDiscoverVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    updateModuleVisibiltyAnimated(false);
    startLocationUpdates();
    if (shouldShowDynamicGroup(kRadioDiscoverVCRecommendations))
        updateDynamicGroup(kRadioDiscoverVCRecommendations);
    RadioRestAPI::sharedInstance().fetchRecommendedStationListsForStationType(0);
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto& main = foundation::OperationQueue::main();
    std::weak_ptr<const char> alive = alive_;
    // A cancelled back swipe brings a second viewWillAppear without a viewDidDisappear in between;
    // dropping the old token first keeps a single observer for group updates.
    if (dynamicGroupUpdate_) center.removeObserver(dynamicGroupUpdate_);
    dynamicGroupUpdate_ = center.addObserver(
        "DynamicGroupUpdate", nullptr, main, [this, alive](const foundation::Notification& n) {
            if (alive.expired()) return;
            const auto& name = n.userInfo.valueForKeyPath("dynamicGroupName");
            if (!name.isString()) return;
            const auto group = name.stringValue();
            // The modules are rebuilt before the slot's visibility is set, so a group that appears
            // already has its content. A post naming the highlights rebuilds them, then checks the
            // recommendations and rebuilds those just when they are out of date. A name that is
            // neither group builds nothing itself, but both groups are still checked.
            auto rebuild = [this](const std::string& g) {
                updateDynamicGroup(g);
                if (g == kRadioDiscoverVCRecommendations)
                    updateModuleVisibilityWithModuleContainer(recoSlot_, shouldShowDynamicGroup(g),
                                                              true);
                else if (g == kHighlights)
                    updateModuleVisibilityWithModuleContainer(highSlot_, shouldShowDynamicGroup(g),
                                                              true);
            };
            rebuild(group);
            // The store coalesces these posts on their name, so one group's post may stand
            // for the other's save too: a group whose build no longer matches is rebuilt.
            if (group != kRadioDiscoverVCRecommendations &&
                !dynamic_groups::isCurrent(kRadioDiscoverVCRecommendations,
                                           recommendationsAreSearchResults(),
                                           recommendations_.modules()))
                rebuild(kRadioDiscoverVCRecommendations);
            if (group != kHighlights &&
                !dynamic_groups::isCurrent(kHighlights, false, highlights_.modules()))
                rebuild(kHighlights);
        });
    vcObserver_.push_back(center.addObserver(
        "FullscreenPlayerDidClose", nullptr, main, [this, alive](const foundation::Notification&) {
            if (alive.expired() || !isViewLoaded() || !view()->window()) return;
            // Being in a window is not enough: the page must also be the screen last set in the
            // analytics helper, which segmentDidAppear does.
            if (TNRAnalyticsHelper::sharedInstance().usedAnalyticsScreen() != kScreenName) return;
            browse_log::general().debug(
                "GAD: Banner Ad on RadioDisover: Triggering load because "
                "of FullScreenPlayer closed");
            loadRectAd();
            loadBelowTheFoldRectAd();
        }));
    // The three posts differ in cause but lead to the same pass over the slots, which reads the
    // current state itself and needs nothing from the notification. The names are matched exactly
    // as spelled here.
    for (const char* name : {"LastPlayedUpdate", "AddfreeRadiosUpdated", "BundesligaTeaserUpdated"})
        vcObserver_.push_back(
            center.addObserver(name, nullptr, main, [this, alive](const foundation::Notification&) {
                if (!alive.expired()) updateModuleVisibiltyAnimated(true);
            }));
}

void RadioDiscoverVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    stopLocationUpdates();
}

void RadioDiscoverVC::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // Removes what viewWillAppear registered, and the next appearance registers it again. The
    // observers from viewDidLoad stay in place, which is why the one for becoming active checks
    // for a window itself.
    auto& center = foundation::NotificationCenter::defaultCenter();
    if (dynamicGroupUpdate_) center.removeObserver(dynamicGroupUpdate_);
    dynamicGroupUpdate_ = {};
    for (const auto& t : vcObserver_) center.removeObserver(t);
    vcObserver_.clear();
    // This page gets no segmentDidDisAppear when its tab is left.
    shown_ = false;
    // A screen view still in its debounce would be reported for a page no longer shown.
    TNRAnalyticsHelper::sharedInstance().withdrawPendingScreenView(kScreenName);
}

// Switches the modules kept in members and those of both groups on or off together. The lambda is
// generic because the members have different types, and it skips null ones, since an embed that
// was refused or has not been made yet leaves its member empty.
void RadioDiscoverVC::activation(bool on) {
    auto each = [on](auto& m) {
        if (!m) return;
        if (on)
            m->activateController();
        else
            m->deactivateController();
    };
    each(sponsoredPlayable_);
    each(top100Stations_);
    each(themesTileVC_);
    each(genresTileVC_);
    each(citiesTileVC_);
    each(countriesTableVC_);
    each(languagesTableVC_);
    if (on) {
        recommendations_.activateAll();
        highlights_.activateAll();
    } else {
        recommendations_.deactivateAll();
        highlights_.deactivateAll();
    }
}

// shown_ is set before anything else because updateDynamicGroup hands it to modules built from now
// on, while activation(true) takes care of those that exist already. The analytics screen is set
// before the two log calls and is also what the player-closed observer compares against.
void RadioDiscoverVC::segmentDidAppear() {
    browse_log::general().debug("RadioDiscoverVC segmentDidAppear");
    shown_ = true;
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.setUsedAnalyticsScreen(kScreenName);
    hub.logIVWForScreen(kScreenName);
    hub.logScreenViewForScreen(kScreenName);
    activation(true);
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The token doubles as a guard, so a repeated appearance does not register twice. This handler
    // runs on the thread that posts, inside the post, whereas the page's other notification
    // handlers are sent to the main queue.
    if (!sponsorUpdate_) {
        std::weak_ptr<const char> alive = alive_;
        sponsorUpdate_ = center.addObserver(kRadioDiscoverVCSponsorUpdate, nullptr,
                                            foundation::NotificationCenter::Delivery::PostingThread,
                                            [this, alive](const foundation::Notification&) {
                                                if (!alive.expired())
                                                    updateModuleVisibiltyAnimated(true);
                                            });
    }
    if (hub.isCallingAllStations()) RadioRestAPI::sharedInstance().fetchAllRadioSubdomains();
    std::weak_ptr<const char> alive = alive_;
    auto& main = foundation::OperationQueue::main();
    // The banners load in two separate turns of the main queue after this method has returned, so
    // the tab change is not held up and other queued work can run between the two requests.
    main.addOperation([this, alive] {
        if (alive.expired()) return;
        browse_log::general().debug(
            "GAD: Banner Ad on RadioDisover: Triggering load because of screen appear");
        loadRectAd();
    });
    main.addOperation([this, alive] {
        if (!alive.expired()) loadBelowTheFoldRectAd();
    });
}

void RadioDiscoverVC::traitCollectionDidChange(const ui::TraitCollection& previous) {
    ui::ViewController::traitCollectionDidChange(previous);
    const auto now = traitCollection();
    // Traits also change for reasons that leave the size classes alone, such as a switch to dark
    // mode; those must not request new ads. A rotation that turns a compact height into a regular
    // one passes.
    if (previous.horizontalSizeClass == now.horizontalSizeClass &&
        previous.verticalSizeClass == now.verticalSizeClass)
        return;
    browse_log::general().debug(
        "GAD: Banner Ad on RadioDisover: Triggering load because of trait collection change");
    // The classes change before the resize reaches the page: the slots read the page's
    // width once the new size is laid out.
    std::weak_ptr<const char> alive = alive_;
    foundation::OperationQueue::main().addOperation([this, alive] {
        if (alive.expired()) return;
        loadRectAd();
        loadBelowTheFoldRectAd();
    });
}

// The banner is sized from the view's current width, so the view has to be loaded and laid out at
// its final size by now. shared_from_this also requires that a shared_ptr already owns the page,
// which rules out a call from the constructor.
void RadioDiscoverVC::loadRectAd() {
    loadViewIfNeeded();
    banner_->load(view()->frame().width(),
                  std::static_pointer_cast<ui::ViewController>(shared_from_this()));
    updateModuleVisibilityWithModuleContainer(rectAd_, true, false);
    // Showing the banner's own row does not trigger the move inside
    // updateModuleVisibilityWithModuleContainer, so it is asked for here.
    moveMedRectBelowFirstRadioList();
    // The row's new height reaches the scroll view's content size with the next layout.
    view()->setNeedsLayout();
}

void RadioDiscoverVC::loadBelowTheFoldRectAd() {
    loadViewIfNeeded();
    bannerBTF_->load(view()->frame().width(),
                     std::static_pointer_cast<ui::ViewController>(shared_from_this()));
    // This row keeps its place in the stack, but showing it still runs the placement of the upper
    // banner, as it is not among the exceptions there.
    updateModuleVisibilityWithModuleContainer(rectAdBTF_, true, false);
    view()->setNeedsLayout();
}

void RadioDiscoverVC::moveMedRectBelowFirstRadioList() {
    // The visibility pass can call this at times when the page has no views yet; there is nothing
    // to move then.
    if (!stack_ || !rectAd_ || !lastPlayed_) return;
    const auto arranged = stack_->arrangedSubviews();
    std::size_t index = 0;
    for (std::size_t i = 0; i < arranged.size(); ++i)
        if (arranged[i] == lastPlayed_) index = i;
    // Below the last played stations when they show, else one place further down.
    index += lastPlayed_->isHidden() ? 2 : 1;
    // The banner's own place counts while it is still above the target.
    std::size_t current = arranged.size();
    for (std::size_t i = 0; i < arranged.size(); ++i)
        if (arranged[i] == rectAd_) current = i;
    // Taking the banner out from above the target shifts what follows up by one. With the banner
    // at 1 and visible last played stations at 2 the target is 3; once the banner is lifted out
    // the stations sit at 1, so 2 is the place right below them.
    if (current < index) --index;
    // Keeps the target within the stack: with the 16 rows from loadView the highest index is 15.
    index = std::min(index, arranged.size() - 1);
    browse_log::general().debug("GAD: Ad moved to position " + std::to_string(index));
    stack_->insertArrangedSubview(rectAd_, index);
    // The ad-free teaser travels with the banner and is put right after it. In the initial order,
    // with last played stations visible at 2, the banner goes to 3 and the teaser to 4, so nothing
    // changes place.
    stack_->insertArrangedSubview(adFreeRadios_, std::min(index + 1, arranged.size() - 1));
}

// Undoes segmentDidAppear. shown_ is cleared so that groups rebuilt in the meantime are not
// treated as visible, and a screen view still waiting to be sent is withdrawn.
void RadioDiscoverVC::segmentDidDisAppear() {
    browse_log::general().debug("RadioDiscoverVC segmentDidDisAppear");
    shown_ = false;
    TNRAnalyticsHelper::sharedInstance().withdrawPendingScreenView(kScreenName);
    activation(false);
    if (sponsorUpdate_)
        foundation::NotificationCenter::defaultCenter().removeObserver(sponsorUpdate_);
    // The emptied token is what lets the next segmentDidAppear register the observer again.
    sponsorUpdate_ = {};
}

// Asks the matching condition for each slot that depends on library data or settings. Slots left
// out, such as the Top 100, local stations, tiles and tables, keep the state they have. Before the
// view is loaded the containers do not exist, hence the early return.
void RadioDiscoverVC::updateModuleVisibiltyAnimated(bool animated) {
    if (!isViewLoaded()) return;
    updateModuleVisibilityWithModuleContainer(sponsored_, shouldShowHighlightSponsor(), animated);
    updateModuleVisibilityWithModuleContainer(
        recoSlot_, shouldShowDynamicGroup(kRadioDiscoverVCRecommendations), animated);
    updateModuleVisibilityWithModuleContainer(highSlot_, shouldShowDynamicGroup(kHighlights),
                                              animated);
    updateModuleVisibilityWithModuleContainer(lastPlayed_, shouldShowLastPlayedStationsModule(),
                                              animated);
    updateModuleVisibilityWithModuleContainer(calling_, shouldShowCallingAllStationsModule(),
                                              animated);
    updateModuleVisibilityWithModuleContainer(adFreeRadios_, shouldShowAdFreeRadiosContainer(),
                                              animated);
    updateModuleVisibilityWithModuleContainer(bundesliga_, false, animated);
}

void RadioDiscoverVC::updateModuleVisibilityWithModuleContainer(
    const std::shared_ptr<ui::View>& container, bool show, bool animated) {
    if (layout_) layout_->setSlotVisible(container, show, animated);
    // Other slots may change what stands above the banner, last played stations most of all, so
    // its place is worked out again. The two exceptions are the rows that the move itself places:
    // loadRectAd calls it on its own, and the ad-free teaser just follows the banner.
    if (container != rectAd_ && container != adFreeRadios_) moveMedRectBelowFirstRadioList();
}

bool RadioDiscoverVC::shouldShowHighlightSponsor() {
    // Has the same predicate text as the module in prepareForSegue. The two must change together,
    // or the slot could open on an empty list or stay shut over a filled one.
    return EntityManager::sharedInstance().fetchElementCountForEntity(
               "Station",
               store::Predicate::predicateWithFormat("isRadioDiscoverSponsoredStation == YES")) > 0;
}

bool RadioDiscoverVC::shouldShowLastPlayedStationsModule() {
    auto& em = EntityManager::sharedInstance();
    return em.fetchElementCountForEntity("Station", em.recentRadiosPredicate()) > 0;
}

bool RadioDiscoverVC::shouldShowCallingAllStationsModule() {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    // Both must hold, so a switch left on in the defaults shows nothing on an ordinary device.
    return hub.isDebugRunOrTestDevice() && hub.isCallingAllStations();
}

// The stored value may be missing or of another type, so each part is checked before it is read. A
// dictionary with "enabled" 1 and one entry in "playables" shows the teaser; the same with an
// empty array, or with "enabled" 0, does not.
bool RadioDiscoverVC::shouldShowAdFreeRadiosContainer() {
    const auto v = foundation::UserDefaults::standardUserDefaults().objectForKey("AdfreeRadios");
    if (!v.isDictionary()) return false;
    const auto& playables = v["playables"];
    const auto& enabled = v["enabled"];
    return playables.isArray() && !playables.arrayValue().empty() && enabled.isNumber() &&
           enabled.boolValue();
}

bool RadioDiscoverVC::shouldShowDynamicGroup(const std::string& group) {
    return dynamic_groups::hasMembers(group);
}

// Needs the stacks from loadView, so it does nothing before then. shown_ goes along because
// activation() may have run before these modules existed. The flags given to buildModules must
// match those given to isCurrent elsewhere in the page: the search-result setting for
// recommendations and false for highlights. Otherwise a fresh build could be judged out of date.
void RadioDiscoverVC::updateDynamicGroup(const std::string& group) {
    if (!isViewLoaded()) return;
    if (group == kRadioDiscoverVCRecommendations) {
        recommendations_.rebuild(
            *this, *recoStack_,
            dynamic_groups::buildModules(group, recommendationsAreSearchResults(), false), shown_);
    } else if (group == kHighlights) {
        highlights_.rebuild(*this, *highStack_, dynamic_groups::buildModules(group, false, false),
                            shown_);
    } else {
        return;
    }
    // New modules change the height of the stack, so both the stack and the page are laid out
    // again for the scroll view to pick it up.
    stack_->setNeedsLayout();
    view()->setNeedsLayout();
}

bool RadioDiscoverVC::recommendationsAreSearchResults() {
    // Read from the defaults on each call rather than cached, so a change shows up at the next
    // check or rebuild.
    return foundation::UserDefaults::standardUserDefaults().boolForKey(
        "TNRDynamicGroupStationRecommendationsAreSearchResults");
}

// Runs on appearance and again whenever the app becomes active with the page on screen. Becoming
// active can follow a short interruption without a trip to the background, so starts and stops do
// not pair up one to one.
void RadioDiscoverVC::startLocationUpdates() {
    GeoLocationManager::sharedInstance().startLocationUpdates();
}

void RadioDiscoverVC::stopLocationUpdates() {
    GeoLocationManager::sharedInstance().stopLocationUpdates();
}

}  // namespace tunora
