/*
 * Declares a list controller and the small container for its explicit rows. Configuration setters
 * only store values, and viewDidLoad derives the table's settings from them, so a later change
 * does not reach those settings. Appearing activates the list, which subscribes it and starts its
 * listening, and disappearing undoes this; in a segmented controller the owner makes both calls.
 * Header and footer taps can build a second instance as the long version, copy the configuration
 * to it and push it. Delayed main-thread blocks check lifetime_ before they touch the controller.
 */
#pragma once
// The one list module every screen embeds: configured through its properties before its
// view loads, it lists stations, podcasts, episodes or football matches from explicit
// elements or a fetch, follows the store, the player and the application state while it
// is active, polls now-playing titles and redraws only when that cannot disturb the user.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "measurement/ModuleTracker.h"
#include "shell/ListModuleInput.h"
#include "store/FetchedResultsControllerDelegate.h"
#include "store/MutableOrderedSet.h"
#include "store/Predicate.h"
#include "store/SortDescriptor.h"
#include "ui/CollectionView.h"
#include "ui/CollectionViewFlowLayout.h"
#include "ui/Color.h"
#include "ui/TableViewController.h"

namespace foundation {
class Timer;
}
namespace store {
// A declaration is enough for the pointers below, but destroying a unique_ptr needs the full type,
// so code that does so has to include the store's header.
class FetchedResultsController;
class ManagedObject;
class ManagedObjectContext;
}  // namespace store
namespace ui {
class Image;
class LayoutConstraint;
}  // namespace ui

namespace tunora {

class CarouselRow;
class NativeCustomTemplateAd;
class StationListCell;
class StationListHeaderCell;

// The explicit rows of a module: a live ordered set of the store (favourites, lists) or a
// list taken once (latest episodes, tests).
class PlayableElements {
public:
    using ObjectPtr = std::shared_ptr<store::ManagedObject>;
    // Starts as an empty plain list, not a live one.
    PlayableElements() = default;
    // Reads and edits go straight to this set, so the count can change between two calls without
    // this object being touched.
    explicit PlayableElements(store::MutableOrderedSet set) : set_(std::move(set)) {}
    // A fixed list: it changes only through the methods below, and the store's own order and
    // membership are not affected.
    explicit PlayableElements(std::vector<ObjectPtr> items) : items_(std::move(items)) {}
    std::size_t count() const;
    // Null past the end.
    ObjectPtr at(std::size_t index) const;
    // Returns a new vector, so the caller may remove elements while walking through it.
    std::vector<ObjectPtr> array() const;
    bool empty() const { return count() == 0; }
    // Removes these elements (from the store's set too, when it is one).
    void removeObjects(const std::vector<ObjectPtr>& objects);
    // Moves the element at `from` to `to` (in the store's set too, when it is one).
    void moveObject(std::size_t from, std::size_t to);
    // Empties the elements (the store's set too, when it is one).
    void removeAllObjects();
    bool isLive() const { return set_.has_value(); }
    // The store's set the elements are, when they are one.
    const std::optional<store::MutableOrderedSet>& set() const { return set_; }
    // Members read ahead together with other lists' (MutableOrderedSet::leadingObjects),
    // held so that the rows find them read instead of reading each row by itself.
    void holdReadAhead(std::vector<ObjectPtr> objects) { readAhead_ = std::move(objects); }

private:
    // When present it answers all reads, and items_ stays empty. The two are never filled
    // together, because each constructor sets just one.
    std::optional<store::MutableOrderedSet> set_;
    std::vector<ObjectPtr> items_;
    // Held only to keep the objects in memory. Removing or moving elements does not touch it, so a
    // removed object stays alive here until the next hand-over or the end of this container.
    std::vector<ObjectPtr> readAhead_;
};

// One object serves as data source and delegate for both the table and the carousel's collection
// view, which is why many row methods below have an item counterpart.
class PlayableTableVC : public ui::TableViewController,
                        public ModuleTracker,
                        public ListModuleInput,
                        public store::FetchedResultsControllerDelegate,
                        public ui::CollectionViewDataSource,
                        public ui::CollectionViewDelegate,
                        public ui::CollectionViewDelegateFlowLayout {
public:
    using Ptr = std::shared_ptr<PlayableTableVC>;
    using ObjectPtr = std::shared_ptr<store::ManagedObject>;
    // registerScenes and instantiate both use this pair, so the lookup finds exactly what was
    // registered.
    static constexpr const char* kStoryboard = "Modules";
    static constexpr const char* kScene = "StationsList";

    // The registered scene "StationsList" of "Modules"; null while it is not registered.
    static Ptr instantiate();
    // Defined in the source file like the destructor, since the unique_ptr members point to a
    // class that is only declared here.
    PlayableTableVC();
    ~PlayableTableVC() override;
    const char* className() const override { return "PlayableTableVC"; }

    // --- configuration (before the view loads) ---
    long long moduleListType() const override { return moduleListType_; }
    // The number selects special cases throughout the class: 12 takes its latest episodes anew for
    // the long version, 13 and 14 become editable there, 18 follows the playlists' title, and 24
    // sorts by the podcast's stored preference.
    void setModuleListType(long long v) override { moduleListType_ = v; }
    long long moduleContentType() const override { return moduleContentType_; }
    void setModuleContentType(long long v) override { moduleContentType_ = v; }
    const std::string& listName() const { return listName_; }
    // Stores the name only. A title already on screen changes when setTitle is called as well, as
    // followPlaylistsTitle does.
    void setListName(std::string v) override { listName_ = std::move(v); }
    std::optional<std::string> systemName() const override { return systemName_; }
    // When tagIsPodcast is set, viewDidLoad replaces this name with its slug, so the getter can
    // return another text than the one set here.
    void setSystemName(std::optional<std::string> v) override { systemName_ = std::move(v); }
    std::optional<std::string> analyticsModule() const override { return analyticsModule_; }
    void setAnalyticsModule(std::optional<std::string> v) override {
        analyticsModule_ = std::move(v);
    }
    ui::ViewController* moduleViewController() const override {
        // The interface asks for a changeable controller from a const method, so the constness is
        // cast away.
        return const_cast<PlayableTableVC*>(this);
    }
    const std::optional<std::string>& fetchEntityName() const { return fetchEntityName_; }
    void setFetchEntityName(std::optional<std::string> v) override {
        fetchEntityName_ = std::move(v);
    }
    const std::optional<store::Predicate>& fetchPredicate() const { return fetchPredicate_; }
    void setFetchPredicate(std::optional<store::Predicate> v) override {
        fetchPredicate_ = std::move(v);
    }
    const std::vector<store::SortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
    // An entry with the key "published" is rewritten when the episode order changes; the other
    // entries stay as given.
    void setSortDescriptors(std::vector<store::SortDescriptor> v) override {
        sortDescriptors_ = std::move(v);
    }
    unsigned long fetchLimit() const { return fetchLimit_; }
    // Zero means not set, and viewDidLoad then makes it 3. The value also tells the footer tap
    // which row the long version opens at.
    void setFetchLimit(unsigned long v) override { fetchLimit_ = v; }
    unsigned long fetchOffset() const { return fetchOffset_; }
    void setFetchOffset(unsigned long v) { fetchOffset_ = v; }
    const std::optional<PlayableElements>& playableElements() const { return playableElements_; }
    // No value means that the module has no explicit rows, which is different from an explicit
    // list that happens to be empty.
    void setPlayableElements(std::optional<PlayableElements> v) {
        playableElements_ = std::move(v);
    }
    const std::optional<std::string>& podcastSubdomain() const { return podcastSubdomain_; }
    // Names the podcast whose episode order is read and stored. This setter does not drop a
    // podcast already looked up, so it has to be called before the first lookup.
    void setPodcastSubdomain(std::optional<std::string> v) { podcastSubdomain_ = std::move(v); }
    const std::optional<std::string>& radioSubdomain() const { return radioSubdomain_; }
    void setRadioSubdomain(std::optional<std::string> v) { radioSubdomain_ = std::move(v); }
    const std::optional<std::string>& searchTerm() const { return searchTerm_; }
    void setSearchTerm(std::optional<std::string> v) { searchTerm_ = std::move(v); }
    const std::optional<std::string>& searchSegment() const { return searchSegment_; }
    void setSearchSegment(std::optional<std::string> v) { searchSegment_ = std::move(v); }
    const std::optional<std::string>& tagType() const { return tagType_; }
    void setTagType(std::optional<std::string> v) { tagType_ = std::move(v); }
    bool tagIsPodcast() const { return tagIsPodcast_; }
    // Has to be set before the view loads, because the system name is converted there and not at
    // the time of use.
    void setTagIsPodcast(bool v) { tagIsPodcast_ = v; }
    const std::optional<std::string>& uniquePartOfRequest() const { return uniquePartOfRequest_; }
    // Tells pull to refresh which requests to free from throttling; the system name is taken when
    // this is not set.
    void setUniquePartOfRequest(std::optional<std::string> v) {
        uniquePartOfRequest_ = std::move(v);
    }
    const std::optional<std::string>& headerShowAllStr() const { return headerShowAllStr_; }
    void setHeaderShowAllStr(std::optional<std::string> v) { headerShowAllStr_ = std::move(v); }
    const std::optional<std::string>& placeholderText() const { return placeholderText_; }
    void setPlaceholderText(std::optional<std::string> v) { placeholderText_ = std::move(v); }
    bool hideHeader() const { return hideHeader_; }
    void setHideHeader(bool v) override { hideHeader_ = v; }
    bool hideSearchCountInTitle() const { return hideSearchCountInTitle_; }
    void setHideSearchCountInTitle(bool v) { hideSearchCountInTitle_ = v; }
    bool isLongVersion() const override { return isLongVersion_; }
    // Needed before the view loads: scrolling, the content-driven height, the limit for type 24
    // and pull to refresh are all decided there.
    void setIsLongVersion(bool v) override { isLongVersion_ = v; }
    bool showLongVersionOnAppear() const { return showLongVersionOnAppear_; }
    // Despite its name this is read in viewDidLoad, once, and then cleared; setting it on a loaded
    // list opens nothing.
    void setShowLongVersionOnAppear(bool v) { showLongVersionOnAppear_ = v; }
    bool needsNowPlaying() const { return needsNowPlaying_; }
    void setNeedsNowPlaying(bool v) override { needsNowPlaying_ = v; }
    bool isCarousel() const { return isCarousel_; }
    void setIsCarousel(bool v) { isCarousel_ = v; }
    bool carouselShouldUpdateOnPlayChanges() const { return carouselShouldUpdateOnPlayChanges_; }
    void setCarouselShouldUpdateOnPlayChanges(bool v) { carouselShouldUpdateOnPlayChanges_ = v; }
    bool collectionViewShouldAcceptProposedContentOffset() const { return acceptProposed_; }
    void setCollectionViewShouldAcceptProposedContentOffset(bool v) { acceptProposed_ = v; }
    bool isPlaylist() const { return isPlaylist_; }
    void setIsPlaylist(bool v) override { isPlaylist_ = v; }
    const ObjectPtr& playlistPodcastMO() const { return playlistPodcastMO_; }
    void setPlaylistPodcastMO(ObjectPtr v) { playlistPodcastMO_ = std::move(v); }
    const std::optional<std::string>& playlistPodcastSubdomain() const {
        return playlistPodcastSubdomain_;
    }
    void setPlaylistPodcastSubdomain(std::optional<std::string> v) {
        playlistPodcastSubdomain_ = std::move(v);
    }
    bool isBundesliga() const { return isBundesliga_; }
    // Activation starts the live-score timer and deactivation removes it, both by this flag, so it
    // must not change while the list is active.
    void setIsBundesliga(bool v) override { isBundesliga_ = v; }
    bool hasShowMoreFooter() const { return hasShowMoreFooter_; }
    void setHasShowMoreFooter(bool v) { hasShowMoreFooter_ = v; }
    bool showIndices() const { return showIndices_; }
    void setShowIndices(bool v) override { showIndices_ = v; }
    bool showLoadingStateIfNeeded() const { return showLoadingStateIfNeeded_; }
    void setShowLoadingStateIfNeeded(bool v) override { showLoadingStateIfNeeded_ = v; }
    bool allowUserEditing() const { return allowUserEditing_; }
    // Turns the header tap into the switch for edit mode. Whether rows can be selected while
    // editing is fixed when the view loads.
    void setAllowUserEditing(bool v) { allowUserEditing_ = v; }
    bool isPartOfSegmentedController() const { return isPartOfSegmentedController_; }
    // With true the list no longer activates itself on appearing, so the owner has to call
    // activateController and deactivateController. Together with type 22 it also marks the list as
    // a search result.
    void setIsPartOfSegmentedController(bool v) override { isPartOfSegmentedController_ = v; }
    std::int32_t initialScrollToRow() const { return initialScrollToRow_; }
    // Zero or less means no scrolling. The row is used once, shortly after the list appears, and
    // then reset to 0.
    void setInitialScrollToRow(std::int32_t v) { initialScrollToRow_ = v; }
    unsigned long totalCount() const { return totalCount_; }
    void setTotalCount(unsigned long v) { totalCount_ = v; }
    ui::ScrollViewDelegate* scrollDelegate() const { return scrollDelegate_.get(); }
    void setScrollDelegate(ui::ScrollViewDelegate* d) { scrollDelegate_ = d; }
    using FetchServerDataBlock = std::function<void()>;
    const FetchServerDataBlock& fetchServerDataBlock() const { return fetchServerDataBlock_; }
    // Set it before the view loads. Its presence gives a long version pull to refresh, and each
    // pull then calls it.
    void setFetchServerDataBlock(FetchServerDataBlock b) override {
        fetchServerDataBlock_ = std::move(b);
    }
    double measuredTableviewCellHeight() const { return measuredTableviewCellHeight_; }
    void setMeasuredTableviewCellHeight(double h) { measuredTableviewCellHeight_ = h; }
    std::int32_t currentPageSize() const { return currentPageSize_; }
    // For a list with a system name viewDidLoad overwrites this with 20.
    void setCurrentPageSize(std::int32_t v) { currentPageSize_ = v; }
    std::int64_t currentPageOffset() const { return currentPageOffset_; }

    // --- run-time state other parts read ---
    bool activated() const { return activated_; }
    bool isForegrounded() const { return isForegrounded_; }
    bool searchQueryRunning() const { return searchQueryRunning_; }
    double refreshInterval() const { return refreshInterval_; }
    double refreshCounter() const { return refreshCounter_; }
    bool tableDidSkipReload() const { return tableDidSkipReload_; }
    bool isScrolling() const { return isScrolling_; }
    const std::shared_ptr<foundation::Timer>& nowPlayingTimer() const { return nowPlayingTimer_; }
    const std::shared_ptr<foundation::Timer>& refreshDataTimer() const { return refreshDataTimer_; }
    const std::shared_ptr<StationListHeaderCell>& headerCell() const { return headerCell_; }
    // Null until the controller has been built; asking here does not build it. The list keeps
    // ownership, so the pointer should not be held across a reset.
    store::FetchedResultsController* fetchedResultsControllerIfBuilt() const {
        return fetchedResultsController_.get();
    }

    // --- activation and the long version ---
    void activateController();
    // Undoes what activation started: the score timer, the subscriptions, the play-position
    // listening and the title poll.
    void deactivateController();
    // Null when the scene is not registered. The server-fetch block is not among the copied
    // settings; showLongVersion hands it over itself.
    Ptr longListInstance();
    std::shared_ptr<ui::ViewController> longListScreen() override { return longListInstance(); }
    void showLongVersion();
    // Editing is tested first, so in an editable list a tap never leads to another screen. For
    // type 24 it flips the episode order and opens nothing.
    void handleHeaderTap();
    void handleFooterTap();
    void updateNavigationTitle();
    // True for type 22 inside a segmented controller. isSearch below asks for a search segment
    // instead, so the two can differ for the same list.
    bool isSearchResult() const;
    // Not const, because the first call may look the podcast up and keep it. Without a subdomain
    // or a matching podcast the answer is false, newest on top.
    bool preferredEpisodesOrderIsOldestOnTop();
    // Does nothing when the podcast is not in the store, so the choice is then not remembered.
    void setPreferredEpisodesOrderToOldestOnTop(bool oldestOnTop);
    // Changes the rows but not the stored preference; handleHeaderTap calls both. It rebuilds the
    // fetch controller and reloads the list.
    void sortEpisodeOldestOnTop(bool oldestOnTop);
    ObjectPtr episodesPodcastMO();
    // Holds for a long version of type 12 or one with a fetch block; a short module has no pull to
    // refresh.
    bool playableListNeedsManualRefresh() const;
    void configureRefreshControl();
    void handleRefreshControl();
    // Called in each layout pass. It returns early for a long version and for a view without a
    // superview.
    void updateContainerHeight();
    // --- editing mode (PlayableTableVCEditing.cpp) ---
    void setEditingMode(bool editing);
    void setupEditingToolbar();
    void updateEditingBars();
    void handleMarkAll();
    void deselectAll();
    void handleDeleteMarkedElements();
    void removeMarkedRecentEpisodes();
    void removeMarkedRecentRadios();
    void confirmDeleteForMarkedPodcasts();
    void confirmDeleteForMarkedEpisodes();
    const std::shared_ptr<class EditToolbarView>& editingToolbar() const { return editingToolbar_; }
    // The toolbar's top edge from the key window's bottom: 0 hidden, minus its height shown.
    double editingTopConstraint() const;
    bool shouldMarkAll() const { return shouldMarkAll_; }
    bool allItemsSelected() const { return allItemsSelected_; }

    // --- data sources ---
    store::FetchedResultsController* fetchedResultsController();
    // The way to make changed sort descriptors take effect, as sortEpisodeOldestOnTop does.
    void resetFetchedResultsControllerAndReload();
    void subscribe();
    // Runs on deactivation and again from the destructor, so it has to cope with a list that is no
    // longer subscribed.
    void unsubscribe();
    std::size_t observerCount() const { return vcObserver_.size(); }
    void updateFavoriteStations();
    void updateFavoritePodcasts();
    void updateUserPlaylist();
    void updateLatestEpisodes();
    void updateTop100Stations();
    void updateTop100Podcasts();
    void updateTrendingPodcasts();
    void updateLocalPodcasts();
    void updateMyStationsPodcasts();
    void updateSimilarStations();
    void updateFamilyStations();
    void updateFamilyPodcasts();
    void refreshPodcastPlaylistEpisodes();
    void fetchLocalStations();
    void loadMissingFavoritesData();
    void updateEpisodesInPodcastTotalCount();
    // Term and segment are views into the caller's text, so whatever outlives the call, such as a
    // request's completion, needs copies of its own.
    void doSearchForTerm(std::string_view term, std::string_view segment, long long offset,
                         bool reloadTable = true);
    void resetSearchResults();
    void handleSearchUpdate();
    void updateSearchFetchResultController();
    void refreshSearchResults();
    bool shouldLoadMoreEntries();
    void updateTotalCount();
    void updatePlayInfoAfterListChange();

    // --- refresh, timers and redraw ---
    void enteringForeground();
    // Deactivation calls this too, so it has to be right for a list that leaves the screen while
    // the application stays in front.
    void enteringBackground();
    void restartRefreshTimer();
    void configureRefreshInterval();
    void refreshDataTimerAction();
    void restartNowPlayingTimer();
    void debouncedRestartNowPlayingTimer();
    void cancelDebouncedRestartNowPlayingTimer();
    void nowPlayingTimerAction();
    // Drops the empty list's pending one-second re-check of the poll.
    void cancelNowPlayingRecheck();
    void updateGUI();
    void refreshCellsWithPlayableId(const std::optional<std::string>& playableId);
    void refreshCellsWithParentIds(const std::vector<std::string>& ids);
    // Whether one of the list's stations is among `subdomains`.
    bool listsAnyStation(const std::vector<std::string>& subdomains) const;
    void didReceiveMemoryWarning() override;
    void userStoppedScrolling();

    // --- presentation ---
    long numberOfAvailableRowsInSection(long section);
    ObjectPtr itemAtIndexPath(const ui::IndexPath& ip);
    double carouselHeight() const;
    std::shared_ptr<CarouselRow> carouselForIndexPath(const ui::IndexPath& ip);
    void configureHeaderCellForSection(long section);
    bool shouldShowSearchFilterButton() const;
    std::shared_ptr<ui::Image> cachedImageForEpisode(const ObjectPtr& episode);
    std::shared_ptr<ui::Image> cachedImageForStation(const ObjectPtr& station,
                                                     ui::CollectionView* collectionView = nullptr,
                                                     std::optional<ui::IndexPath> ip = {});
    // The process-wide station-logo cache: entries, and dropping a subdomain's entries.
    static std::size_t stationLogoCacheCount();
    // Its decoded size; the least recently used logos go beyond the budget, and all of them
    // when the application goes to the background (its window minimised).
    static std::size_t stationLogoCacheBytes();
    // 8u << 20 is 8 × 1,048,576 = 8,388,608 bytes. At four bytes a pixel a logo of 200 by 200
    // takes 160,000 bytes, so about 52 of them fit.
    static constexpr std::size_t kStationLogoCacheBudget = 8u << 20;
    static void dropStationLogos(const std::string& subdomain);
    static void clearStationLogoCache();
    // Delayed reloads scheduled for a carousel index path whose logo is missing.
    int carouselReloadsScheduled(const ui::IndexPath& ip) const;
    static std::shared_ptr<ui::Image> defaultLogo();

    // --- rows (PlayableTableVCRows.cpp) ---
    ui::TableViewCell::Ptr episodeCellForIndexPath(const ui::IndexPath& ip);
    ui::TableViewCell::Ptr podcastCellForIndexPath(const ui::IndexPath& ip);
    ui::TableViewCell::Ptr bundesligaCellForIndexPath(const ui::IndexPath& ip);
    void fillStationCell(StationListCell& cell, const ObjectPtr& item, const ui::IndexPath& ip);
    // The row's play button (when it has one) shows the status.
    void configureCellForStreamStatus(ui::TableViewCell& cell, unsigned long status);
    std::string publishedDateAndDurationStringForEpisode(const ObjectPtr& episode);
    long long currentTimeForEpisode(const ObjectPtr& episode);
    void startListeningToPlayPositionUpdates();
    void stopListeningToPlayPositionUpdates();
    // The token itself is the state: it is present exactly while the list is registered, so no
    // separate flag can get out of step.
    bool listensToPlayPositionUpdates() const { return playPositionUpdateObserver_.has_value(); }
    // Episode ids whose download started here and whose finish animation has not run.
    const std::vector<std::string>& downloadingEpisodes() const { return downloadingEpisodes_; }
    void addDownloadingEpisode(const std::string& id);
    // A sponsor's colour text (six hex digits, "#" or "0x" allowed); anything else is logged
    // and gives nothing, so that the row keeps its standard colours.
    static std::optional<ui::Color> sponsoredColor(const foundation::Value& value,
                                                   std::string_view key);
    // The player's stream status (or the test's source).
    static unsigned playerStreamStatus();

    // --- row selection and row actions (PlayableTableVCActions.cpp) ---
    // The row controls' actions; the sender is the control (its row gives the item).
    void playButtonTouched(ui::View& sender);
    void episodeDownloadButtonTouched(ui::View& sender);
    void podcastFavButtonTouched(ui::View& sender);
    void autoDownloadSwitchChanged(ui::View& sender);
    void handleEpisodeShareBtn(ui::View& sender);
    void toggleUserPlaylist(ui::View& sender);
    void playEpisode(const ObjectPtr& episode);
    ObjectPtr episodeForButton(ui::View& button);
    void confirmDeleteForEpisode(const ObjectPtr& episode);
    void trackAddToPlaylistActionForEpisode(const ObjectPtr& episode);
    // List type 22 with a search segment.
    bool isSearch() const;
    void preventFullscreenPopupMessingWithScreen();
    std::shared_ptr<NativeCustomTemplateAd> nativeCustomTemplateAd();
    void recordSponsordImpression();
    void recordTouchOnSponsoredAd();
    void trackSuccessfulSearchForUserAction(std::string_view action);
    // This and the wrappers that follow only fix the action text, so that the calling code does
    // not spell it out and one action is always reported under one word.
    void trackSuccessfulSearchForPlayAction() { trackSuccessfulSearchForUserAction("play"); }
    void trackSuccessfulSearchForPauseAction() { trackSuccessfulSearchForUserAction("pause"); }
    void trackSuccessfulSearchForFavoriteAction() {
        trackSuccessfulSearchForUserAction("add_favorite");
    }
    void trackSuccessfulSearchForUnfavoriteAction() {
        trackSuccessfulSearchForUserAction("remove_favorite");
    }
    void trackSuccessfulSearchForShowDetailAction() {
        trackSuccessfulSearchForUserAction("detail");
    }
    void trackSuccessfulSearchForDownloadAction() {
        trackSuccessfulSearchForUserAction("download");
    }
    void trackSuccessfulSearchForCancelDownloadAction() {
        trackSuccessfulSearchForUserAction("cancel_download");
    }
    void trackSuccessfulSearchForRemoveDownloadAction() {
        trackSuccessfulSearchForUserAction("delete_download");
    }
    void trackSuccessfulSearchForShareAction() { trackSuccessfulSearchForUserAction("share"); }
    void trackSuccessfulSearchForAddToPlaylistAction() {
        trackSuccessfulSearchForUserAction("add_playlist");
    }
    void trackSuccessfulSearchForRemoveFromPlaylistAction() {
        trackSuccessfulSearchForUserAction("remove_playlist");
    }
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override;
    ui::SwipeActionsConfiguration::Ptr trailingSwipeActionsConfigurationForRowAtIndexPath(
        ui::TableView&, const ui::IndexPath&) override;
    void moveRowAtIndexPath(ui::TableView&, const ui::IndexPath& from,
                            const ui::IndexPath& to) override;

    // Table data source and delegate.
    long numberOfSectionsInTableView(ui::TableView&) override;
    long numberOfRowsInSection(ui::TableView&, long section) override;
    ui::TableViewCell::Ptr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, long section) override;
    // Rows at the end of a section come from viewForFooterInSection, so there is no footer text
    // for any section.
    std::optional<std::string> titleForFooterInSection(ui::TableView&, long) override { return {}; }
    double estimatedHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForHeaderInSection(ui::TableView&, long section) override;
    double heightForFooterInSection(ui::TableView&, long section) override;
    ui::View::Ptr viewForHeaderInSection(ui::TableView&, long section) override;
    ui::View::Ptr viewForFooterInSection(ui::TableView&, long section) override;
    void willDisplayCell(ui::TableView&, ui::TableViewCell&, const ui::IndexPath&) override;
    // Editing is open to each row. Which rows can be moved and which swipe actions they offer is
    // decided by the methods for those questions.
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    bool canMoveRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didDeselectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void willBeginEditingRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didEndEditingRowAtIndexPath(ui::TableView&, const std::optional<ui::IndexPath>&) override;
    void scrollViewDidScroll(ui::ScrollView&) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override;
    void scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override;
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

    // Collection data source and delegate of the carousel row.
    long numberOfSectionsInCollectionView(ui::CollectionView&) override;
    long numberOfItemsInSection(ui::CollectionView&, long section) override;
    ui::CollectionViewCell::Ptr cellForItemAtIndexPath(ui::CollectionView&,
                                                       const ui::IndexPath&) override;
    ui::Size sizeForItemAtIndexPath(ui::CollectionView&, ui::CollectionViewFlowLayout&,
                                    const ui::IndexPath&) override;
    ui::EdgeInsets insetForSectionAtIndex(ui::CollectionView&, ui::CollectionViewFlowLayout&,
                                          long section) override;

    // Fetched-results delegate.
    void controllerDidChangeContent(store::FetchedResultsController&) override;

    // Where the redraw gate reads the player's stream status (tests; empty: the player).
    static void setStreamStatusSourceForTesting(std::function<unsigned()> source);

    // Scene registration of the module and its cells.
    static void registerScenes();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;

private:
    // Gives the test helper access to the private state, so no setters are needed just for tests.
    friend class PlayableTableVCTestAccess;
    // For callbacks that may start on another thread, where the list has to be locked and kept
    // alive. Blocks that stay on the main thread use the lifetime_ token.
    std::weak_ptr<PlayableTableVC> weakSelf();
    void playPositionDidUpdate();
    // The catalogue object of the row holding the view (a control of a row).
    ObjectPtr itemForControl(ui::View& control, std::optional<ui::IndexPath>* ip = nullptr);
    // The play request of an item with this module's list context.
    foundation::Value playInfoWithListContext(const ObjectPtr& item, bool noPrerollAd,
                                              const std::vector<ObjectPtr>* orderedSet);
    void pushDetails(const char* identifier, const ObjectPtr& item, bool playAfterAppear);
    void afterDestructiveSwipe(bool leaveEditing, const char* notification);
    void confirmDeleteForMarked(bool podcasts);
    void placeEditingToolbar(double top);
    void wireRowControls(ui::TableViewCell& cell);
    void fillDownloadState(class EpisodeListCell& cell, const ObjectPtr& episode, bool dark);
    void addObserver(std::string_view name, std::function<void(const foundation::Notification&)>,
                     bool postingThread = false);
    // Tests the row again instead of relying on the test made before the delay.
    void scrollToInitialRow();
    // Registers at most one observer per list; the destructor removes it.
    void followPlaylistsTitle();
    void performPlainReload();
    std::optional<std::string> headerTitle(long section);
    std::shared_ptr<ui::Image> decodeLogo(const ObjectPtr& object, bool largeFirst);

    // configuration
    long long moduleListType_ = 0, moduleContentType_ = 0;
    std::string listName_;
    std::optional<std::string> systemName_, analyticsModule_, fetchEntityName_;
    std::optional<store::Predicate> fetchPredicate_;
    std::vector<store::SortDescriptor> sortDescriptors_;
    unsigned long fetchLimit_ = 0, fetchOffset_ = 0;
    std::optional<PlayableElements> playableElements_;
    std::optional<std::string> podcastSubdomain_, radioSubdomain_, searchTerm_, searchSegment_,
        tagType_, uniquePartOfRequest_, headerShowAllStr_, placeholderText_,
        playlistPodcastSubdomain_;
    bool tagIsPodcast_ = false, hideHeader_ = false, hideSearchCountInTitle_ = false,
         isLongVersion_ = false, showLongVersionOnAppear_ = false, needsNowPlaying_ = false,
         isCarousel_ = false, carouselShouldUpdateOnPlayChanges_ = false, acceptProposed_ = false,
         isPlaylist_ = false, isBundesliga_ = false, hasShowMoreFooter_ = false,
         showIndices_ = false, showLoadingStateIfNeeded_ = false, allowUserEditing_ = false,
         isPartOfSegmentedController_ = false;
    ObjectPtr playlistPodcastMO_;
    // Signed and narrower than the limit it is filled from, hence the cast in handleFooterTap.
    // Zero means there is nothing to scroll to.
    std::int32_t initialScrollToRow_ = 0;
    unsigned long totalCount_ = 0;
    ui::DelegateRef<ui::ScrollViewDelegate> scrollDelegate_;
    FetchServerDataBlock fetchServerDataBlock_;
    double measuredTableviewCellHeight_ = 0;

    // run-time state
    std::vector<foundation::NotificationCenter::ObserverToken> vcObserver_;
    bool activated_ = false, isForegrounded_ = false, searchQueryRunning_ = false;
    std::unique_ptr<store::FetchedResultsController> fetchedResultsController_;
    std::unique_ptr<store::FetchedResultsController> searchFetchedResultsController_;
    std::shared_ptr<store::ManagedObjectContext> searchContext_;
    std::int64_t currentPageOffset_ = 0;
    std::int32_t currentPageSize_ = 0;
    // Stopping a timer on disappearance or deactivation leaves the pointer in place, so a non-null
    // pointer does not mean that the timer is running.
    std::shared_ptr<foundation::Timer> nowPlayingTimer_, refreshDataTimer_;
    double refreshInterval_ = 0, refreshCounter_ = 0;
    bool tableDidSkipReload_ = false, tableShouldSkipReloadWhileLoading_ = false,
         isScrolling_ = false, swipeToDeleteActive_ = false, allItemsSelected_ = false;
    std::uint64_t subscription_ = 0;
    // Empty until viewDidLoad records the style the list starts with.
    std::optional<ui::UserInterfaceStyle> lastStyle_;
    // Null before the first appearance and replaced by a new map at each one. Code that still
    // shares the old map keeps it valid.
    std::shared_ptr<std::map<std::string, std::string>> cachedRelativeDates_;
    std::shared_ptr<std::map<std::string, std::shared_ptr<ui::Image>>> podcastLogoCache_;
    // Null until a header exists, so code that changes the sort button tests the cell and the
    // button first.
    std::shared_ptr<StationListHeaderCell> headerCell_;
    std::map<ui::IndexPath, int> carouselIndexPathsToReload_;
    ObjectPtr episodesPodcastMO_;
    // Becomes true only when the lookup found a podcast, so a miss does not block a later attempt.
    bool episodesPodcastLooked_ = false;
    // Emptied when the view loads.
    std::vector<std::string> downloadingEpisodes_;
    std::optional<foundation::NotificationCenter::ObserverToken> playPositionUpdateObserver_;
    std::shared_ptr<class EditToolbarView> editingToolbar_;
    // Pinned to the key window (width, bottom) so that a resize while editing carries it along.
    std::shared_ptr<ui::LayoutConstraint> editingTopConstraint_;
    bool shouldMarkAll_ = false;
    // A plain pointer that does not keep the view alive. It travels with the height constraint
    // below to holdContainerHeight, so the two have to be kept in step.
    ui::View* heightConstrainedSuperview_ = nullptr;
    std::shared_ptr<ui::LayoutConstraint> containerViewHeightConstraint_;
    // The long version of list type 18 takes the playlists' title as it is written.
    std::optional<std::uint64_t> playlistsTitleObserver_;
    // What it points to does not matter, only whether it still exists: delayed blocks hold a weak
    // pointer and stop when it has expired. The destructor resets it before its other work. The
    // check and the use have to happen on the same thread, because the token does not keep the
    // controller alive.
    std::shared_ptr<const char> lifetime_ = std::make_shared<const char>(0);
};

}  // namespace tunora
