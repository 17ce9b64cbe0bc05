/*
 * Builds a podcast page from six embedded modules stacked in one column and shows or hides their
 * slots as the stored data changes. The constructor declares the embeds, loadView gives each a
 * slot, and prepareForSegue configures each child and keeps a pointer to it. Visibility goes
 * through updateModuleVisibiltyAnimated, run on appearing and on two notifications observed
 * between viewWillAppear and viewWillDisappear. The continue-listening and recently-heard lists
 * are tied by excludedId_, so that one episode doesn't stand in both. Activation of the children
 * follows the segment callbacks, not the view's appearance.
 */
#include "screens/browse/MyPodcastVC.h"

#include "screens/browse/PageEmbeds.h"

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"
#include "lists/PlayableTableVC.h"
#include "lists/StandardTableViewController.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/browse/ActionModuleViewController.h"
#include "screens/browse/BrowseLog.h"
#include "screens/browse/LibraryPageLayout.h"
#include "shell/TNRAppDelegate.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableOrderedSet.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Animation.h"
#include "ui/Image.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/StackView.h"
#include "ui/StoryboardSegue.h"
#include "ui/TableView.h"
#include "ui/TableViewController.h"

namespace tunora {
namespace {

using foundation::Value;

std::string myPodcastVCLocalized(const char* key) { return foundation::LocalizedString(key); }

// Each entry is an identifier, a storyboard and a scene. The identifiers are repeated as plain
// strings in loadView and prepareForSegue, so a rename has to be made in all three places.
const std::vector<PageEmbeds::Embed> kMyPodcastVCEmbeds = {
    {"ContinueListening", PlayableTableVC::kStoryboard, PlayableTableVC::kScene},
    {"PodcastMenu", StandardTableViewController::kStoryboard, StandardTableViewController::kScene},
    {"FavoritePodcasts", PlayableTableVC::kStoryboard, PlayableTableVC::kScene},
    {"LatestEpisodes", PlayableTableVC::kStoryboard, PlayableTableVC::kScene},
    {"LastPlayedEpisodes", PlayableTableVC::kStoryboard, PlayableTableVC::kScene},
    {"DiscoverPodcast", "Radio", ActionModuleViewController::kScene}};

}  // namespace

// Used for the module's rows, its visibility count and the id lookup. The three must agree, or the
// slot could show without a row, or the wrong episode be left out of recently heard. The empty
// Value stands for null, so episodes never played drop out.
store::Predicate MyPodcastVC::continueListeningRecentEpisodePredicate() {
    return store::Predicate::predicateWithFormat(
        "lastPlayed != %@ && hiddenInRecent != YES && completed != YES", {Value()});
}

store::Predicate MyPodcastVC::recentlyHeardPredicate(const std::optional<std::string>& excludedId) {
    if (!excludedId)
        return store::Predicate::predicateWithFormat("lastPlayed != %@ && hiddenInRecent != YES",
                                                     {Value()});
    return store::Predicate::predicateWithFormat(
        "lastPlayed != %@ && hiddenInRecent != YES && id != %@", {Value(), Value(*excludedId)});
}

// Repeats the continue-listening module's own query, newest lastPlayed first with a limit of one,
// so both pick the same episode. A missing context, a failed fetch, no match or an id that isn't a
// string all give nullopt.
std::optional<std::string> MyPodcastVC::continueListeningEpisodeId() {
    auto context = EntityManager::sharedInstance().mainContext();
    if (!context) return std::nullopt;
    std::optional<std::string> id;
    context->performAndWait([&] {
        store::FetchRequest request("PodcastEpisode");
        request.setPredicate(continueListeningRecentEpisodePredicate());
        request.setSortDescriptors({store::SortDescriptor("lastPlayed", false)});
        request.setFetchLimit(1);
        auto fetched = context->executeFetchRequest(request);
        if (!fetched || fetched->objects.empty()) return;
        const auto v = fetched->objects.front()->valueForKey("id");
        if (v.isString()) id = std::string(v.string());
    });
    return id;
}

MyPodcastVC::MyPodcastVC() { embeds_.declare(*this, kMyPodcastVCEmbeds); }

// Covers a page destroyed without viewWillDisappear; after that method the list is already empty.
MyPodcastVC::~MyPodcastVC() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const auto& t : vcObserver_) center.removeObserver(t);
}

void MyPodcastVC::loadView() {
    layout_ = std::make_shared<LibraryPageLayout>();
    stack_ = layout_->stack;
    continue_ = layout_->slot(embeds_.hostFor("ContinueListening"));
    menu_ = layout_->slot(embeds_.hostFor("PodcastMenu"));
    favorites_ = layout_->slot(embeds_.hostFor("FavoritePodcasts"));
    latest_ = layout_->slot(embeds_.hostFor("LatestEpisodes"));
    lastPlayed_ = layout_->slot(embeds_.hostFor("LastPlayedEpisodes"));
    discover_ = layout_->slot(embeds_.hostFor("DiscoverPodcast"));
    // The order here is the starting order on the page. Discover begins last and is moved next to
    // the favourites by configureDiscoverActionModule once it is needed.
    for (const auto& v : {continue_, menu_, favorites_, latest_, lastPlayed_, discover_})
        stack_->addArrangedSubview(v);
    layout_->root->setAccessibilityIdentifier(kScene);
    favorites_->setAccessibilityIdentifier("MyPodcastVC.favoritePodcastsContainer");
    discover_->setAccessibilityIdentifier("MyPodcastVC.discoverActionModuleContainer");
    layout_->activate();
    setView(layout_->root);
}

void MyPodcastVC::viewDidLayoutSubviews() {
    if (layout_) layout_->layout();
}

void MyPodcastVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    const auto& id = segue.identifier();
    const auto destination = segue.destinationViewController();
    // Applies to whichever table controller arrives, so it stands before the casts below, which
    // return early.
    if (auto* table = dynamic_cast<ui::TableViewController*>(destination.get()))
        table->tableView().setContentInsetAdjustmentBehavior(
            ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    if (auto menu = std::dynamic_pointer_cast<StandardTableViewController>(destination)) {
        menu->setModuleContentType(1);
        menu->setIsLongVersion(false);
        menuVC_ = menu;
        return;
    }
    if (auto module = std::dynamic_pointer_cast<PlayableTableVC>(destination)) {
        module->setIsPartOfSegmentedController(true);
        module->setIsLongVersion(false);
        module->setNeedsNowPlaying(false);
        // Left empty for the favourites, which set their list name directly; the block at the end
        // then sets neither a list name nor an analytics module for them.
        std::optional<std::string> name;
        if (id == "ContinueListening") {
            name = myPodcastVCLocalized("tnr_continue_listening");
            module->setFetchLimit(1);
            module->setFetchEntityName(std::string("PodcastEpisode"));
            module->setModuleContentType(3);
            module->setModuleListType(2);
            module->setFetchPredicate(continueListeningRecentEpisodePredicate());
            module->setSortDescriptors({store::SortDescriptor("lastPlayed", false)});
            continueVC_ = module;
        } else if (id == "FavoritePodcasts") {
            module->setListName(myPodcastVCLocalized("tnr_label_mypodcast"));
            module->setHasShowMoreFooter(true);
            module->setHeaderShowAllStr(myPodcastVCLocalized("tnr_label_showAll"));
            module->setFetchLimit(6);
            module->setModuleContentType(2);
            module->setModuleListType(4);
            favoritesVC_ = module;
        } else if (id == "LatestEpisodes") {
            name = myPodcastVCLocalized("tnr_label_new_episodes_of_faved_podcasts");
            module->setFetchLimit(3);
            module->setModuleContentType(3);
            module->setModuleListType(12);
            module->setFetchServerDataBlock(
                [] { RadioRestAPI::sharedInstance().fetchEpisodesOfFavoritePodcasts(); });
            latestVC_ = module;
        } else if (id == "LastPlayedEpisodes") {
            name = myPodcastVCLocalized("tnr_episodes_recentlyListened");
            // No row is skipped: the episode continue listening shows is left out by id, so
            // a completed newest episode still appears here.
            module->setFetchOffset(0);
            module->setFetchLimit(6);
            module->setFetchEntityName(std::string("PodcastEpisode"));
            module->setModuleContentType(3);
            module->setModuleListType(13);
            // Stored as well as used, so that updateRecentlyHeardExclusion has a value to compare
            // with and reloads the list only when the id really changes.
            excludedId_ = continueListeningEpisodeId();
            module->setFetchPredicate(recentlyHeardPredicate(excludedId_));
            module->setSortDescriptors({store::SortDescriptor("lastPlayed", false)});
            lastPlayedVC_ = module;
        }
        if (name) {
            module->setListName(*name);
            module->setAnalyticsModule(*name);
        }
        return;
    }
    if (auto action = std::dynamic_pointer_cast<ActionModuleViewController>(destination);
        action && id == "DiscoverPodcast") {
        action->view()->setTranslatesAutoresizingMaskIntoConstraints(false);
        action->setAnalyticsModule("action_" + std::string(kScreenName));
        action->setIsPartOfSegmentedController(true);
        discoverVC_ = action;
    }
}

void MyPodcastVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto* nav = navigationController())
        nav->navigationBar().setBackgroundColor(UIColorRadio::grey100FixColor());
}

void MyPodcastVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    updateModuleVisibiltyAnimated(false);
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto& main = foundation::OperationQueue::main();
    // The handlers hold only a weak reference to alive_, which dies with this object, so a
    // delivery that arrives late returns before touching the raw this.
    std::weak_ptr<const char> alive = alive_;
    for (const char* name : {"LastPlayedUpdate", "TNRFavoritesUpdatedNotification"})
        vcObserver_.push_back(
            center.addObserver(name, nullptr, main, [this, alive](const foundation::Notification&) {
                if (!alive.expired()) updateModuleVisibiltyAnimated(true);
            }));
}

void MyPodcastVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const auto& t : vcObserver_) center.removeObserver(t);
    // Cleared as well as removed, so the destructor doesn't remove the tokens a second time and
    // the next viewWillAppear starts from an empty list.
    vcObserver_.clear();
}

void MyPodcastVC::segmentDidAppear() {
    browse_log::general().debug("MyPodcastVC segmentDidAppear");
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.setUsedAnalyticsScreen(kScreenName);
    hub.logIVWForScreen(std::string(kScreenName));
    hub.logScreenViewForScreen(std::string(kScreenName));
    // A child may be missing, as each pointer is filled only once its segue has run.
    for (const auto& m : {continueVC_, favoritesVC_, latestVC_, lastPlayedVC_})
        if (m) m->activateController();
    if (discoverVC_) discoverVC_->activateController();
    foundation::UserDefaults::standardUserDefaults().setObject(Value(0), kInitialSegmentKey);
}

void MyPodcastVC::segmentDidDisAppear() {
    browse_log::general().debug("MyPodcastVC segmentDidDisAppear");
    for (const auto& m : {continueVC_, latestVC_, favoritesVC_, lastPlayedVC_})
        if (m) m->deactivateController();
    if (discoverVC_) discoverVC_->deactivateController();
}

// Moves the recently-heard list on when another episode becomes the one to continue. If A was the
// newest and unfinished, excludedId_ is A; once A is completed and B is the newest unfinished one,
// the id becomes B, A returns to the list and B leaves it. An unchanged id returns early, sparing
// a reload on each notification.
void MyPodcastVC::updateRecentlyHeardExclusion() {
    auto id = continueListeningEpisodeId();
    if (id == excludedId_) return;
    excludedId_ = std::move(id);
    if (!lastPlayedVC_) return;
    lastPlayedVC_->setFetchPredicate(recentlyHeardPredicate(excludedId_));
    lastPlayedVC_->resetFetchedResultsControllerAndReload();
}

void MyPodcastVC::updateModuleVisibiltyAnimated(bool animated) {
    if (!isViewLoaded()) return;
    auto& em = EntityManager::sharedInstance();
    updateModuleVisibilityWithModuleContainer(
        continue_,
        em.fetchElementCountForEntity("PodcastEpisode", continueListeningRecentEpisodePredicate()) >
            0,
        animated);
    // Has to run before the count below, which reads excludedId_. With A as the only played
    // episode and still unfinished, A is excluded, the count is 0 and the recently-heard slot
    // hides; with a stale id A would be counted though continue listening already shows it.
    updateRecentlyHeardExclusion();
    updateModuleVisibilityWithModuleContainer(
        lastPlayed_,
        em.fetchElementCountForEntity("PodcastEpisode", recentlyHeardPredicate(excludedId_)) >= 1,
        animated);
    const auto favs = em.favoritePodcasts();
    updateModuleVisibilityWithModuleContainer(favorites_, favs && favs->count() > 0, animated);
    updateModuleVisibilityWithModuleContainer(latest_, !em.listLatestEpisodes().empty(), animated);
    configureDiscoverActionModule();
}

void MyPodcastVC::updateModuleVisibilityWithModuleContainer(
    const std::shared_ptr<ui::View>& container, bool show, bool animated) {
    if (layout_) layout_->setSlotVisible(container, show, animated);
}

// Shows the invitation only while there are no favourite podcasts, in the place of the favourites
// slot. The buttons are set on each call, even when the module ends up hidden.
void MyPodcastVC::configureDiscoverActionModule() {
    if (!isViewLoaded()) return;
    if (discoverVC_) {
        const auto discover =
            ActionModuleViewController::action(*this, &MyPodcastVC::handleDiscoverPodcasts);
        const auto search =
            ActionModuleViewController::action(*this, &MyPodcastVC::handleSearchPodcasts);
        discoverVC_->setupWithIconImg(
            ui::Image::named("action_modul_icon_fav"),
            myPodcastVCLocalized("tnr_label_actionmodul_my_podcasts_title"),
            myPodcastVCLocalized("tnr_label_actionmodul_my_podcasts_details"),
            myPodcastVCLocalized("tnr_label_discover"), discover.first, discover.second,
            myPodcastVCLocalized("tnr_label_search_podcasts"), search.first, search.second);
    }
    const auto favs = EntityManager::sharedInstance().favoritePodcasts();
    // A missing set counts as no favourites, the same reading that hides the favourites slot in
    // updateModuleVisibiltyAnimated, so the two slots aren't shown together.
    const bool none = !favs || favs->count() == 0;
    discover_->setHidden(!none);
    if (!none) return;
    const auto& arranged = stack_->arrangedSubviews();
    // From the starting order continue, menu, favourites, latest, last played, discover, the
    // favourites are found at index 2 and discover is inserted there, giving continue, menu,
    // discover, favourites and so on. On the next call the favourites are at 3 with discover at 2,
    // and nothing moves.
    for (std::size_t i = 0; i < arranged.size(); ++i)
        if (arranged[i] == favorites_) {
            // Already standing there (just above the hidden favourites).
            if (i > 0 && arranged[i - 1] == discover_) break;
            // The loop must end after this, since the insertion changes the order it was walking.
            stack_->insertArrangedSubview(discover_, i);
            break;
        }
}

void MyPodcastVC::handleDiscoverPodcasts() {
    TNRAppDelegate::sharedInstance().showDiscoverPodcasts();
}

void MyPodcastVC::handleSearchPodcasts() { TNRAppDelegate::sharedInstance().showSearch(); }

}  // namespace tunora
