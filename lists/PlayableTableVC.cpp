// Configuration, life cycle, activation, the long version, header and footer taps and pull
// to refresh of the list module.
#include "lists/PlayableTableVC.h"
#include "lists/ContainerHeight.h"
#include "shell/LibraryListInput.h"

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "football/Strapi.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "lists/BundesligaListCell.h"
#include "lists/CarouselRow.h"
#include "lists/EpisodeListCell.h"
#include "lists/ListsLog.h"
#include "lists/LoadMoreElementsCell.h"
#include "lists/LoadingListCell.h"
#include "lists/ModuleHeaderView.h"
#include "lists/NoResultsCell.h"
#include "lists/PodcastListCell.h"
#include "lists/ShowMoreElementsCell.h"
#include "lists/StationListCell.h"
#include "lists/StationListHeaderCell.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "store/FetchedResultsController.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/Formatter.h"
#include "toolkit/TNRDeviceModel.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Button.h"
#include "ui/LayoutConstraint.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/RefreshControl.h"
#include "ui/Storyboard.h"

namespace tunora {

namespace {

constexpr const char* kLocalCity = "LocalCity";
constexpr const char* kPodcastPlaylistsTitle = "TNRPodcastPlaylists";
constexpr const char* kDynamicPodcastListToShow =
    "systemNameOfDynamicPodcastListToShowWhenAvailable";
constexpr const char* kFullList = "full_list";

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

}  // namespace

// --- PlayableElements ---

std::size_t PlayableElements::count() const { return set_ ? set_->count() : items_.size(); }

PlayableElements::ObjectPtr PlayableElements::at(std::size_t index) const {
    // count() already picks the live set or the plain list, so this one test covers both forms.
    if (index >= count()) return nullptr;
    return set_ ? set_->objectAtIndex(index) : items_[index];
}

std::vector<PlayableElements::ObjectPtr> PlayableElements::array() const {
    return set_ ? set_->array() : items_;
}

void PlayableElements::removeObjects(const std::vector<ObjectPtr>& objects) {
    for (const auto& o : objects) {
        if (set_) set_->removeObject(o);
        // On a live set this finds nothing, because the constructor taking a set leaves items_
        // empty. In a plain list it removes each occurrence of the object.
        items_.erase(std::remove(items_.begin(), items_.end(), o), items_.end());
    }
}

void PlayableElements::moveObject(std::size_t from, std::size_t to) {
    // Either index past the end, or a move onto itself, leaves the order untouched.
    if (from >= count() || to >= count() || from == to) return;
    if (set_) {
        auto object = set_->objectAtIndex(from);
        set_->removeObject(object);
        set_->insertObject(object, to);
        return;
    }
    auto item = items_[from];
    items_.erase(items_.begin() + static_cast<long>(from));
    // `to` is the index after the removal. Moving 0 to 2 in A B C D first gives B C D and then B C
    // A D, so A ends up at index 2; moving to the last index inserts at the end.
    items_.insert(items_.begin() + static_cast<long>(to), std::move(item));
}

void PlayableElements::removeAllObjects() {
    if (set_) set_->removeAllObjects();
    items_.clear();
}

// --- creation ---

void PlayableTableVC::registerScenes() {
    // Repeated calls are harmless: the first registration stays in place.
    if (ui::Storyboard::hasScene(kStoryboard, kScene)) return;
    ui::Storyboard::registerScene(kStoryboard, kScene,
                                  [] { return std::make_shared<PlayableTableVC>(); });
}

PlayableTableVC::Ptr PlayableTableVC::instantiate() {
    auto board = ui::Storyboard::storyboardWithName(kStoryboard);
    // The cast turns both a missing storyboard and a scene of another class into null, so callers
    // have a single case to test.
    return std::dynamic_pointer_cast<PlayableTableVC>(
        board ? board->instantiateViewControllerWithIdentifier(kScene) : nullptr);
}

PlayableTableVC::PlayableTableVC() = default;

PlayableTableVC::~PlayableTableVC() {
    // Expires the token first, so that a block still queued on the main thread finds it gone and
    // does not touch the controller.
    lifetime_.reset();
    if (playlistsTitleObserver_) defaults().removeObserver(*playlistsTitleObserver_);
    foundation::dispatch::cancelPreviousPerformRequests(this);
    // unsubscribe may already have run in deactivateController; it is repeated here for a list
    // destroyed while still active.
    unsubscribe();
    if (nowPlayingTimer_) nowPlayingTimer_->invalidate();
    if (refreshDataTimer_) refreshDataTimer_->invalidate();
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void PlayableTableVC::loadView() {
    ui::TableViewController::loadView();
    auto& table = tableView();
    table.registerCellClass<StationListCell>(StationListCell::kIdentifier);
    table.registerCellClass<PodcastListCell>(PodcastListCell::kIdentifier);
    // The same class is registered under a second identifier because a table reuses cells by
    // identifier, which keeps rows of the two kinds from being handed out for each other.
    table.registerCellClass<PodcastListCell>(PodcastListCell::kDownloadIdentifier);
    table.registerCellClass<EpisodeListCell>(EpisodeListCell::kIdentifier);
    table.registerCellClass<EpisodeListCell>(EpisodeListCell::kContinueIdentifier);
    table.registerCellClass<BundesligaListCell>(BundesligaListCell::kIdentifier);
    table.registerCellClass<LoadingListCell>(LoadingListCell::kIdentifier);
    table.registerCellClass<LoadMoreElementsCell>(LoadMoreElementsCell::kIdentifier);
    table.registerCellClass<NoResultsCell>(NoResultsCell::kIdentifier);
    table.registerCellClass<ShowMoreElementsCell>(ShowMoreElementsCell::kIdentifier);
    table.registerCellClass<StationListHeaderCell>(StationListHeaderCell::kIdentifier);
    table.registerCellClass<StationListHeaderCell>(StationListHeaderCell::kIdentifierWithSub);
    table.registerCellClass<CarouselRow>(CarouselRow::kIdentifier);
}

void PlayableTableVC::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    // The conversion comes before the search controller is built further down, so that it works
    // with the slug and not with the name as it was set.
    if (tagIsPodcast_ && systemName_) systemName_ = Formatter::systemNameToSlug(*systemName_);
    if (auto* nav = navigationController())
        nav->navigationBar().setBackgroundColor(UIColorRadio::grey100FixColor());
    auto& table = tableView();
    table.setSectionHeaderTopPadding(0);
    if (moduleListType_ == 18) EntityManager::sharedInstance().saveLazyLoadedPlaylists();
    if (isBundesliga_) table.setSeparatorColor(ui::Color::clear());
    table.setRowHeight(ui::TableViewAutomaticDimension);
    table.setTableFooterView(ui::View::create({0, 0, table.bounds().width(), 1}));
    table.tableFooterView()->setBackgroundColor(ui::Color::clear());
    // A short module does not scroll by itself; it grows to the height of its rows instead.
    table.setScrollEnabled(isLongVersion_);
    table.setAllowsSelectionDuringEditing(allowUserEditing_);
    table.setAllowsMultipleSelectionDuringEditing(allowUserEditing_);
    table.setAlwaysBounceVertical(true);
    // A short module is as tall as its rows; its container sizes it.
    table.setHeightFollowsContent(!isLongVersion_);
    // Zero means that no limit was configured. The default has to be in place before
    // handleFooterTap uses the limit as a row number.
    if (fetchLimit_ == 0) fetchLimit_ = 3;
    // For type 24 the long version overrides whatever limit was set, even one given explicitly.
    if (isLongVersion_ && moduleListType_ == 24) fetchLimit_ = 10000;
    downloadingEpisodes_.clear();
    setTitle(listName_);
    updateNavigationTitle();
    if (systemName_) {
        updateSearchFetchResultController();
        // With a system name a page size set before loading is replaced by 20; without one it is
        // kept.
        currentPageSize_ = 20;
    }
    if (showLongVersionOnAppear_) {
        // The flag and the stored request are both cleared before the push, so that one request
        // opens the long version once.
        showLongVersionOnAppear_ = false;
        defaults().removeObjectForKey(kDynamicPodcastListToShow);
        std::weak_ptr<const char> alive = lifetime_;
        // The push waits for a later turn of the main queue, because this view is still loading.
        // The list may be gone by then, which the token reveals.
        foundation::OperationQueue::main().addOperation([this, alive] {
            if (!alive.expired()) showLongVersion();
        });
    }
    configureRefreshControl();
    lastStyle_ = traitCollection().userInterfaceStyle;
}

void PlayableTableVC::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    // Each appearance starts with an empty cache, so that a relative date worked out on an earlier
    // visit is not shown again.
    cachedRelativeDates_ = std::make_shared<std::map<std::string, std::string>>();
}

void PlayableTableVC::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    const auto t = moduleListType_;
    if (isLongVersion_ && t != 3 && t != 4 && t != 6 && t != 7 && !isSearchResult()) {
        TNRAnalyticsHelper::sharedInstance().logIVWForScreen(std::string(kFullList));
        TNRAnalyticsHelper::sharedInstance().logScreenViewForScreen(std::string(kFullList));
    }
    // Inside a segmented controller appearing is not enough: the owner decides which list is
    // active and calls activateController itself.
    if (!isPartOfSegmentedController_) activateController();
    if (initialScrollToRow_ > 0 && initialScrollToRow_ < numberOfAvailableRowsInSection(0)) {
        std::weak_ptr<const char> alive = lifetime_;
        // The outer block only passes the token on; the controller is first used in the inner
        // block, after the check.
        foundation::dispatch::mainAsync([this, alive] {
            foundation::dispatch::mainAfter(0.2, [this, alive] {
                if (!alive.expired()) scrollToInitialRow();
            });
        });
    }
}

// The rows may have shrunk during the wait: a row that is gone is not scrolled to.
void PlayableTableVC::scrollToInitialRow() {
    if (initialScrollToRow_ <= 0 || initialScrollToRow_ >= numberOfAvailableRowsInSection(0))
        return;
    // The table may still hold fewer rows than the list can offer. The reload brings it up to
    // date, and the test after it guards against a row that is still missing.
    if (initialScrollToRow_ >= tableView().numberOfRowsInSection(0)) tableView().reloadData();
    if (initialScrollToRow_ < tableView().numberOfRowsInSection(0))
        tableView().scrollToRowAtIndexPath({0, initialScrollToRow_},
                                           ui::TableViewScrollPosition::Top, true);
    // Cleared so that the next appearance leaves the position alone. The early return above does
    // not clear it, so a row that is not there yet can be reached on a later appearance.
    initialScrollToRow_ = 0;
}

void PlayableTableVC::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    if (nowPlayingTimer_) nowPlayingTimer_->invalidate();
    // A restart or re-check still pending would start polling again behind the next screen.
    cancelDebouncedRestartNowPlayingTimer();
    cancelNowPlayingRecheck();
    if (tableView().isEditing()) setEditingMode(false);
}

void PlayableTableVC::viewDidDisappear(bool animated) {
    ui::TableViewController::viewDidDisappear(animated);
    // The counterpart of the test in viewDidAppear: whoever activates the list also has to
    // deactivate it.
    if (!isPartOfSegmentedController_) deactivateController();
}

void PlayableTableVC::viewWillLayoutSubviews() {
    ui::TableViewController::viewWillLayoutSubviews();
    // Rows may have changed height since the last pass, so the container is brought into step
    // before the subviews are laid out.
    updateContainerHeight();
}

// --- activation ---

void PlayableTableVC::activateController() {
    activated_ = true;
    // The stored order is applied before subscribing because it rebuilds the fetch controller.
    // With newest on top the list keeps the sort descriptors it was given.
    if (moduleListType_ == 24 && preferredEpisodesOrderIsOldestOnTop()) {
        // The header may not have been built yet, and a header may have no sort button, so both
        // are tested.
        if (headerCell_ && headerCell_->headerView()->sortButton())
            headerCell_->headerView()->sortButton()->setSelected(true);
        sortEpisodeOldestOnTop(true);
    }
    subscribe();
    startListeningToPlayPositionUpdates();
    enteringForeground();
    // Type 22 counts as a full list here only when it is a carousel or has a tag type.
    if (isLongVersion_ && (moduleListType_ != 22 || isCarousel_ || tagType_))
        TNRAnalyticsHelper::sharedInstance().setUsedAnalyticsScreen(kFullList);
    loadMissingFavoritesData();
    // A shown match list keeps its live scores current.
    if (isBundesliga_) Strapi::shared().scheduleBundesligaScoresTimer();
}

void PlayableTableVC::deactivateController() {
    activated_ = false;
    if (isBundesliga_) Strapi::shared().removeBundesligaScoresTimer();
    unsubscribe();
    stopListeningToPlayPositionUpdates();
    enteringBackground();
    if (nowPlayingTimer_) nowPlayingTimer_->invalidate();
}

bool PlayableTableVC::isSearchResult() const {
    return moduleListType_ == 22 && isPartOfSegmentedController_;
}

// --- the long version ---

PlayableTableVC::Ptr PlayableTableVC::longListInstance() {
    auto list = instantiate();
    if (!list) return nullptr;
    list->setIsLongVersion(true);
    // A carousel's long version polls titles even when the carousel itself does not.
    list->setNeedsNowPlaying(isCarousel_ ? true : needsNowPlaying_);
    list->setListName(listName_);
    // Set before the type 12 case below, which reads the limit back from the new list.
    list->setFetchLimit(moduleListType_ == 24 ? 10000 : 5000);
    if (moduleListType_ == 13 || moduleListType_ == 14) list->setAllowUserEditing(true);
    list->setFetchEntityName(fetchEntityName_);
    list->setFetchPredicate(fetchPredicate_);
    list->setSortDescriptors(sortDescriptors_);
    list->setPlaceholderText(placeholderText_);
    list->setModuleContentType(moduleContentType_);
    list->setShowIndices(showIndices_);
    list->setShowLoadingStateIfNeeded(showLoadingStateIfNeeded_);
    list->setModuleListType(moduleListType_);
    list->setPlayableElements(playableElements_);
    list->setTotalCount(totalCount_);
    list->setPodcastSubdomain(podcastSubdomain_);
    list->setRadioSubdomain(radioSubdomain_);
    list->setSystemName(systemName_);
    list->setUniquePartOfRequest(uniquePartOfRequest_);
    list->setTagIsPodcast(tagIsPodcast_);
    list->setTagType(tagType_);
    list->setIsPlaylist(isPlaylist_);
    list->setPlaylistPodcastSubdomain(playlistPodcastSubdomain_);
    // Replaces the elements copied above, which were cut to the short module's length, with a list
    // taken at the new limit of 5000. It has to stay after both setters.
    if (moduleListType_ == 12)
        list->setPlayableElements(PlayableElements(
            EntityManager::sharedInstance().listLatestEpisodesCount(list->fetchLimit())));
    if (moduleListType_ == 18) list->followPlaylistsTitle();
    return list;
}

void PlayableTableVC::followPlaylistsTitle() {
    // One observer per list is enough; a second would overwrite the token needed to remove the
    // first.
    if (playlistsTitleObserver_) return;
    // A weak pointer is used here instead of the lifetime token because the observer may run off
    // the main thread. It is locked only on the main queue, and the lock keeps the list alive
    // while its title changes.
    std::weak_ptr<PlayableTableVC> weak = weakSelf();
    // Written by the catalogue's ingest, possibly off the main thread.
    playlistsTitleObserver_ = defaults().addObserverForKey(
        kPodcastPlaylistsTitle, [weak](const foundation::Value&, const foundation::Value& now) {
            // A removed key or a value of another type is ignored and the last title stays.
            if (!now.isString()) return;
            foundation::OperationQueue::main().addOperation([weak, title = now.stringValue()] {
                if (auto list = weak.lock()) {
                    list->setListName(title);
                    list->setTitle(title);
                    list->updateNavigationTitle();
                }
            });
        });
}

void PlayableTableVC::showLongVersion() {
    auto list = longListInstance();
    if (!list) return;
    // Handed over before the view loads, because viewDidLoad adds pull to refresh only when the
    // block is already there or the type is 12.
    list->setFetchServerDataBlock(fetchServerDataBlock_);
    // Loading now lets viewDidLoad apply its own settings first, so the two lines below have the
    // last word.
    list->loadViewIfNeeded();
    list->tableView().setAlwaysBounceVertical(true);
    list->view()->setBackgroundColor(UIColorRadio::grey10Color());
    if (auto* nav = navigationController()) nav->pushViewController(list, true);
}

void PlayableTableVC::handleHeaderTap() {
    auto& analytics = TNRAnalyticsHelper::sharedInstance();
    // In an editable list the header is the switch for edit mode and nothing else; no screen is
    // opened.
    if (allowUserEditing_) {
        setEditingMode(!tableView().isEditing());
        return;
    }
    if (shouldShowSearchFilterButton()) {
        auto board = ui::Storyboard::storyboardWithName("Radio");
        if (auto filter = board ? board->instantiateViewControllerWithIdentifier("SearchFilterVC")
                                : nullptr) {
            filter->setModalPresentationStyle(ui::ModalPresentationStyle::Custom);
            presentViewController(filter, true);
        }
    }
    auto pushRadioScene = [&](const char* scene) {
        // The action is logged before the screen is built, so the tap is counted even when the
        // push does not happen.
        analytics.logActionForModule(*this);
        auto board = ui::Storyboard::storyboardWithName("Radio");
        auto screen = board ? board->instantiateViewControllerWithIdentifier(scene) : nullptr;
        if (auto* nav = navigationController(); nav && screen)
            nav->pushViewController(screen, true);
    };
    if (moduleListType_ == 3) {
        pushRadioScene("MyFavoriteStationsVC");
    } else if (moduleListType_ == 4) {
        pushRadioScene("MyFavoritePodcastsVC");
    } else if (moduleListType_ == 22 && searchSegment_) {
        // A short search module only announces the tap with its segment, and whoever listens shows
        // the results. The long version is already that list and does nothing.
        if (!isLongVersion_) {
            analytics.logActionForModule(*this);
            auto info = foundation::Value::dictionary();
            info.set("searchSegment", *searchSegment_);
            foundation::NotificationCenter::defaultCenter().post("ShowAllSearchResults", this,
                                                                 info);
        }
    } else if (moduleListType_ == 24) {
        const bool oldestOnTop = !preferredEpisodesOrderIsOldestOnTop();
        // Stored first, then applied to the rows, and the button follows last, so all three show
        // the same order.
        setPreferredEpisodesOrderToOldestOnTop(oldestOnTop);
        sortEpisodeOldestOnTop(oldestOnTop);
        if (headerCell_ && headerCell_->headerView()->sortButton())
            headerCell_->headerView()->sortButton()->setSelected(oldestOnTop);
    } else {
        analytics.logActionForModule(*this);
        showLongVersion();
    }
    // The tap that pushed must not reach the mini-player bar below.
    preventFullscreenPopupMessingWithScreen();
}

void PlayableTableVC::handleFooterTap() {
    // The short module shows rows 0 to fetchLimit_ - 1, so this is the first row the user has not
    // seen. With a limit of 3 the long list opens at row 3, the fourth.
    const auto row = static_cast<std::int32_t>(fetchLimit_);
    if (moduleListType_ == 3 || moduleListType_ == 4) {
        auto board = ui::Storyboard::storyboardWithName("Radio");
        auto screen =
            board ? board->instantiateViewControllerWithIdentifier(
                        moduleListType_ == 3 ? "MyFavoriteStationsVC" : "MyFavoritePodcastsVC")
                  : nullptr;
        // The cast gives null for a missing screen and for one that takes no start row; the latter
        // then opens at its top.
        if (auto* list = dynamic_cast<LibraryListInput*>(screen.get()))
            list->setInitialScrollToRow(row);
        if (auto* nav = navigationController(); nav && screen)
            nav->pushViewController(screen, true);
        preventFullscreenPopupMessingWithScreen();
        return;
    }
    auto list = longListInstance();
    if (!list) return;
    list->setInitialScrollToRow(row);
    if (moduleListType_ == 24) {
        list->setCurrentPageSize(TNRDeviceModel::isFastDevice() ? 50 : 20);
        // The height is taken from the first row, so there has to be one. Without rows the new
        // list keeps its default of 0.
        if (tableView().numberOfSections() > 0 && tableView().numberOfRowsInSection(0) > 0)
            list->setMeasuredTableviewCellHeight(
                tableView().rectForRowAtIndexPath({0, 0}).height());
    }
    if (auto* nav = navigationController()) nav->pushViewController(list, true);
    preventFullscreenPopupMessingWithScreen();
}

void PlayableTableVC::updateNavigationTitle() {
    if (!isLongVersion_ || moduleListType_ != 11) return;
    const auto city = defaults().stringForKey(kLocalCity);
    // Built from listName_ and not from the current title, so repeated calls do not add the city
    // twice: "Nearby" with "Berlin" stays "Nearby Berlin".
    if (city && !city->empty()) setTitle(listName_ + " " + *city);
}

// --- episode order ---

PlayableTableVC::ObjectPtr PlayableTableVC::episodesPodcastMO() {
    if (!episodesPodcastLooked_ && podcastSubdomain_) {
        auto& em = EntityManager::sharedInstance();
        episodesPodcastMO_ =
            em.stationWithSubdomain(*podcastSubdomain_, em.mainContext(), false, false, 1u);
        // Only a hit is remembered. A podcast that is not in the store yet is looked up again at
        // the next call.
        episodesPodcastLooked_ = episodesPodcastMO_ != nullptr;
    }
    return episodesPodcastMO_;
}

bool PlayableTableVC::preferredEpisodesOrderIsOldestOnTop() {
    if (!podcastSubdomain_) return false;
    auto podcast = episodesPodcastMO();
    return podcast && podcast->valueForKey("showOldestEpisodesOnTop").boolValue();
}

void PlayableTableVC::setPreferredEpisodesOrderToOldestOnTop(bool oldestOnTop) {
    if (auto podcast = episodesPodcastMO())
        podcast->setValueForKey("showOldestEpisodesOnTop", foundation::Value(oldestOnTop));
}

void PlayableTableVC::sortEpisodeOldestOnTop(bool oldestOnTop) {
    // Oldest first puts the episodes on top that are least likely to be loaded, so the missing
    // ones are requested. Newest first needs no request.
    if (oldestOnTop)
        RadioRestAPI::sharedInstance().fetchMissingPodcastEpisodesForStationSubdomain(
            podcastSubdomain_);
    for (auto& d : sortDescriptors_)
        if (d.key() == "published") d = store::SortDescriptor("published", oldestOnTop);
    // The controller was built with the old descriptors and has to be rebuilt for the new order to
    // show.
    resetFetchedResultsControllerAndReload();
}

// --- pull to refresh ---

bool PlayableTableVC::playableListNeedsManualRefresh() const {
    return isLongVersion_ && (moduleListType_ == 12 || fetchServerDataBlock_ != nullptr);
}

void PlayableTableVC::configureRefreshControl() {
    if (!playableListNeedsManualRefresh()) return;
    auto control = ui::RefreshControl::create();
    std::weak_ptr<const char> alive = lifetime_;
    control->addTarget(this, ui::ControlEventValueChanged, [this, alive](ui::Control&, unsigned) {
        if (!alive.expired()) handleRefreshControl();
    });
    tableView().setRefreshControl(control);
}

void PlayableTableVC::handleRefreshControl() {
    // The configured part of the request address goes first; the system name stands in when there
    // is none.
    const auto part = uniquePartOfRequest_ ? uniquePartOfRequest_ : systemName_;
    // Comes before the fetch below, whose requests throttling could otherwise hold back.
    RadioRestAPI::sharedInstance().resetThrottlingForURLsContaining(part.value_or(""));
    // The spinner ends at once and does not wait for the fetch.
    if (auto control = tableView().refreshControl()) control->endRefreshing();
    if (fetchServerDataBlock_) fetchServerDataBlock_();
}

void PlayableTableVC::updateContainerHeight() {
    if (isLongVersion_) return;
    auto* super = view()->superview();
    // Without a superview there is no container to size; a later layout pass tries again.
    if (!super) return;
    const double height = tableView().intrinsicContentSize().height;
    holdContainerHeight(super, height, containerViewHeightConstraint_, heightConstrainedSuperview_);
}

}  // namespace tunora
