// Keeping an active module current: refetch on foreground and periodically, the now-playing
// poll, the gated redraw and the targeted redraws.
#include <algorithm>

#include "backend/RadioRestAPI.h"
#include "foundation/Dispatch.h"
#include "foundation/RunLoop.h"
#include "foundation/StringFormat.h"
#include "lists/ListsLog.h"
#include "lists/PlayableTableVC.h"
#include "lists/PlayableTableVCShared.h"
#include "playback/Player.h"
#include "store/FetchedResultsController.h"
#include "store/ManagedObject.h"
#include "toolkit/TNRDeviceModel.h"

namespace tunora {

namespace {

// The three intervals below are in seconds. A scheduled timer may fire up to kTimerTolerance late,
// which is little beside the 30 s poll.
constexpr double kNowPlayingInterval = 30;
constexpr double kTimerTolerance = 2;
constexpr double kDebounce = 2;
constexpr double kEmptyRecheck = 1;
// Both strings are keys: a pending call is scheduled and cancelled under the pair of controller
// and string, so the two sides must use the same constant. The work itself is in the lambda passed
// along.
constexpr const char* kRestartSelector = "restartNowPlayingTimer";
constexpr const char* kRecheckSelector = "nowPlayingTimerAction";

// One source shared by all controllers. It is a function-local static, so it exists from the first
// use on, whichever caller comes first.
std::function<unsigned()>& streamStatusSource() {
    static std::function<unsigned()> source;
    return source;
}

// An empty source falls through to the player, so setting an empty function ends an override.
unsigned streamStatus() {
    if (auto& source = streamStatusSource()) return source();
    return Player::sharedInstance().streamPlayingStatus();
}

}  // namespace

unsigned PlayableTableVC::playerStreamStatus() { return streamStatus(); }

void PlayableTableVC::setStreamStatusSourceForTesting(std::function<unsigned()> source) {
    streamStatusSource() = std::move(source);
}

// --- foreground and background ---

void PlayableTableVC::enteringForeground() {
    // Must be set before updateGUI() below, which returns at once while the flag is false.
    isForegrounded_ = true;
    // Starting again from 0 gives a playlist that is still filling its short refresh intervals
    // once more; see configureRefreshInterval().
    refreshCounter_ = 0;
    if (fetchServerDataBlock_) {
        fetchServerDataBlock_();
        restartRefreshTimer();
    }
    if (moduleListType_ == 13)
        resetFetchedResultsControllerAndReload();
    else
        updateGUI();
    // The restart waits out the debounce, so a scroll that ends just after the return to the
    // foreground shares one restart with it.
    debouncedRestartNowPlayingTimer();
}

void PlayableTableVC::enteringBackground() {
    isForegrounded_ = false;
    if (nowPlayingTimer_) nowPlayingTimer_->invalidate();
    if (refreshDataTimer_) refreshDataTimer_->invalidate();
    // A restart or re-check still pending would start polling again in the background.
    cancelDebouncedRestartNowPlayingTimer();
    cancelNowPlayingRecheck();
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

// --- refresh timer ---

void PlayableTableVC::restartRefreshTimer() {
    // Without a fetch block there is nothing to repeat, so a module that has none gets no refresh
    // timer.
    if (!fetchServerDataBlock_) return;
    if (refreshDataTimer_) refreshDataTimer_->invalidate();
    // Has to run before the timer is created, since it sets the refreshInterval_ used there.
    configureRefreshInterval();
    // The callback holds a raw this. The weak token lets it see that the controller is gone and do
    // nothing, without keeping the controller alive.
    std::weak_ptr<const char> alive = lifetime_;
    refreshDataTimer_ = foundation::Timer::scheduledTimer(refreshInterval_, true,
                                                          [this, alive](foundation::Timer&) {
                                                              if (!alive.expired())
                                                                  refreshDataTimerAction();
                                                          });
    refreshDataTimer_->setTolerance(kTimerTolerance);
}

// Picks 3 s while a playlist has fewer episodes than podcasts, otherwise 60 s. The counter limits
// the fast phase: with 4 episodes for 10 podcasts, the calls that raise it to 1, 2, 3 and 4 give 3
// s, and the fifth gives 60 s even if episodes are still lacking.
void PlayableTableVC::configureRefreshInterval() {
    refreshCounter_ += 1;
    bool filling = false;
    if (isPlaylist_ && refreshCounter_ < 5 && playlistPodcastMO_) {
        const auto episodes = playlistPodcastMO_->objectsValueForKey("playlistEpisodes").size();
        const auto podcasts = playlistPodcastMO_->objectsValueForKey("playlistPodcasts").size();
        filling = episodes < podcasts;
    }
    refreshInterval_ = filling ? 3 : 60;
}

void PlayableTableVC::refreshDataTimerAction() {
    if (!fetchServerDataBlock_) return;
    // The timer repeats, yet each firing replaces it, so the interval is worked out anew from the
    // current counts.
    restartRefreshTimer();
    // The reset comes before the fetch below, so that a list still empty is requested with its
    // throttling already cleared.
    if (systemName_ && playableElements_ && playableElements_->empty())
        RadioRestAPI::sharedInstance().resetThrottlingForURLsContaining(*systemName_);
    lists_log::general().debug("Refresh Time Action " + listName_ + " " +
                               std::to_string(refreshInterval_) + "s");
    fetchServerDataBlock_();
}

// --- now-playing poll ---

void PlayableTableVC::restartNowPlayingTimer() {
    // Carousels and modules without now-playing data leave here before any timer exists;
    // nowPlayingTimerAction() repeats the test because the flags can change while a timer runs.
    if (isCarousel_ || !needsNowPlaying_) return;
    if (nowPlayingTimer_) nowPlayingTimer_->invalidate();
    std::weak_ptr<const char> alive = lifetime_;
    nowPlayingTimer_ = foundation::Timer::scheduledTimer(kNowPlayingInterval, true,
                                                         [this, alive](foundation::Timer&) {
                                                             if (!alive.expired())
                                                                 nowPlayingTimerAction();
                                                         });
    nowPlayingTimer_->setTolerance(kTimerTolerance);
    // The first check runs at once; otherwise the rows would wait 30 s for it.
    nowPlayingTimerAction();
}

void PlayableTableVC::debouncedRestartNowPlayingTimer() {
    // Dropping the earlier request makes the delay count from the last one: requests at 0, 1 and
    // 1.5 s lead to a single restart at 3.5 s.
    cancelDebouncedRestartNowPlayingTimer();
    std::weak_ptr<const char> alive = lifetime_;
    foundation::dispatch::performAfterDelay(this, kRestartSelector, kDebounce, [this, alive] {
        if (!alive.expired()) restartNowPlayingTimer();
    });
}

void PlayableTableVC::cancelDebouncedRestartNowPlayingTimer() {
    foundation::dispatch::cancelPreviousPerformRequests(this, kRestartSelector);
}

void PlayableTableVC::cancelNowPlayingRecheck() {
    foundation::dispatch::cancelPreviousPerformRequests(this, kRecheckSelector);
}

void PlayableTableVC::nowPlayingTimerAction() {
    // Every check stands in for the pending re-check: the timer, each restart and the
    // re-check itself keep one chain per module, not one more each.
    cancelNowPlayingRecheck();
    // While the table is being edited the check ends without a re-check, and the next one comes
    // from the repeating timer or a restart.
    if (isCarousel_ || !needsNowPlaying_ || tableView().isEditing()) return;
    // Zero rows usually means the data has not arrived, so the check repeats every second until
    // there are rows, instead of losing a whole 30 s period.
    if (numberOfAvailableRowsInSection(0) == 0) {
        std::weak_ptr<const char> alive = lifetime_;
        foundation::dispatch::performAfterDelay(this, kRecheckSelector, kEmptyRecheck,
                                                [this, alive] {
                                                    if (!alive.expired()) nowPlayingTimerAction();
                                                });
        return;
    }
    if (playableElements_ && playableElements_->empty()) return;
    const bool loadMore = shouldLoadMoreEntries();
    const long available = numberOfAvailableRowsInSection(0);
    std::vector<std::string> subdomains;
    auto rows = tableView().indexPathsForVisibleRows();
    // Sorting gathers the subdomains in index-path order, whatever order the table returned.
    std::sort(rows.begin(), rows.end());
    for (const auto& ip : rows) {
        // Rows from available on are skipped before the lookup: with 20 available and rows 18 to
        // 20 visible, rows 18 and 19 are looked up.
        if (loadMore && ip.row >= available) continue;
        ObjectPtr item;
        // The in-memory array takes precedence; the results controller is asked when there is no
        // array, and then just for rows below available.
        if (playableElements_) {
            item = playableElements_->at(static_cast<std::size_t>(ip.row));
        } else if (ip.row < available) {
            if (auto* frc = fetchedResultsController())
                item = frc->objectAtIndexPath(store::IndexPath{static_cast<std::size_t>(ip.section),
                                                               static_cast<std::size_t>(ip.row)});
        }
        if (!item) continue;
        const auto subdomain = playable_table::text(item->valueForKey("subdomain"));
        if (!subdomain.empty()) subdomains.push_back(subdomain);
    }
    // Content types other than 1 send no request, and neither does a set of visible rows without a
    // subdomain.
    if (moduleContentType_ != 1 || subdomains.empty()) return;
    std::string joined;
    for (const auto& s : subdomains) joined += (joined.empty() ? "" : ", ") + s;
    lists_log::general().debug("Fetching nowplaying for visible stations " + joined);
    RadioRestAPI::sharedInstance().fetchNowPlayingForStationSubdomains(subdomains);
}

// --- redraw ---

void PlayableTableVC::updateGUI() {
    // Redraws in the background are dropped outright; enteringForeground() triggers its own.
    if (!isForegrounded_) return;
    updateNavigationTitle();
    updateTotalCount();
    // These lists reload straight away and bypass the scrolling, swipe and loading gates below.
    if (moduleListType_ == 13 || (moduleListType_ == 22 && !isCarousel_ && !tagType_)) {
        tableView().reloadData();
        return;
    }
    const bool fast = TNRDeviceModel::isFastDevice();
    // Default-mode timers fire during drags too: the table tells whether the user acts.
    const bool scrolling = isScrolling_ || tableView().isTracking() || tableView().isDragging();
    // Scrolling holds back the reload on fast devices, an open swipe-to-delete on all of them. The
    // flag set here makes userStoppedScrolling() call updateGUI() again.
    if ((scrolling && fast) || swipeToDeleteActive_) {
        lists_log::general().debug("Dropping reload because user is scrolling or panning");
        tableDidSkipReload_ = true;
        return;
    }
    tableDidSkipReload_ = false;
    // The first redraw that finds status 1 goes through and sets the skip flag; later ones are
    // dropped while the status stays 1. The first redraw after that goes through and clears the
    // flag. Carousels are exempt.
    const bool loading = streamStatus() == 1;
    if (loading && tableShouldSkipReloadWhileLoading_ && !isCarousel_) {
        lists_log::general().debug("Dropping reload because stream is loading");
        return;
    }
    tableShouldSkipReloadWhileLoading_ = loading;
    if (fast) {
        std::weak_ptr<const char> alive = lifetime_;
        // The reload runs in a later turn of the main queue, so the controller may be gone by then
        // and the token is checked again.
        foundation::dispatch::mainAsync([this, alive] {
            if (!alive.expired()) performPlainReload();
        });
    } else {
        performPlainReload();
    }
}

// The test for uncommitted updates is made here and not in updateGUI(), because on the queued path
// a batch can begin between the two.
void PlayableTableVC::performPlainReload() {
    if (tableView().hasUncommittedUpdates()) return;
    tableView().reloadData();
}

void PlayableTableVC::refreshCellsWithPlayableId(const std::optional<std::string>& playableId) {
    if (!playableId) return;
    // Content type 3 is matched by id, the others by subdomain.
    const char* key = moduleContentType_ == 3 ? "id" : "subdomain";
    std::vector<ObjectPtr> items;
    if (fetchedResultsController_)
        items = fetchedResultsController_->fetchedObjects();
    else if (playableElements_)
        items = playableElements_->array();
    for (const auto& item : items)
        if (item && playable_table::text(item->valueForKey(key)) == *playableId) {
            // updateGUI() covers the whole table, so one match is enough and the search stops.
            updateGUI();
            return;
        }
}

bool PlayableTableVC::listsAnyStation(const std::vector<std::string>& subdomains) const {
    if (subdomains.empty()) return false;
    std::vector<ObjectPtr> items;
    if (fetchedResultsController_)
        items = fetchedResultsController_->fetchedObjects();
    else if (playableElements_)
        items = playableElements_->array();
    for (const auto& item : items) {
        if (!item) continue;
        const auto subdomain = playable_table::text(item->valueForKey("subdomain"));
        if (std::find(subdomains.begin(), subdomains.end(), subdomain) != subdomains.end())
            return true;
    }
    return false;
}

// Applies to content type 3 alone. A playlist held in the array compares each item's own parentId;
// other lists follow the item to its station's subdomain. The first id found causes one redraw,
// however many others match.
void PlayableTableVC::refreshCellsWithParentIds(const std::vector<std::string>& ids) {
    if (moduleContentType_ != 3) return;
    std::vector<std::string> parents;
    if (isPlaylist_ && playableElements_) {
        for (const auto& e : playableElements_->array())
            parents.push_back(playable_table::text(e->valueForKey("parentId")));
    } else {
        std::vector<ObjectPtr> items;
        if (fetchedResultsController_)
            items = fetchedResultsController_->fetchedObjects();
        else if (playableElements_)
            items = playableElements_->array();
        for (const auto& e : items)
            parents.push_back(playable_table::text(e->valueForKeyPath("station.subdomain")));
    }
    for (const auto& id : ids)
        if (std::find(parents.begin(), parents.end(), id) != parents.end()) {
            updateGUI();
            return;
        }
}

void PlayableTableVC::didReceiveMemoryWarning() {
    ui::TableViewController::didReceiveMemoryWarning();
    // An empty list name is logged as n/a, so the line stays readable.
    lists_log::general().debug("MemoryWarning for " + (listName_.empty() ? "n/a" : listName_));
    cachedRelativeDates_.reset();
    podcastLogoCache_.reset();
    clearStationLogoCache();
}

// --- scrolling ---

void PlayableTableVC::scrollViewDidScroll(ui::ScrollView& s) {
    if (auto* d = scrollDelegate()) d->scrollViewDidScroll(s);
}

void PlayableTableVC::scrollViewWillBeginDragging(ui::ScrollView& s) {
    // The outer scroll delegate hears of each event before this controller changes its own state.
    if (auto* d = scrollDelegate()) d->scrollViewWillBeginDragging(s);
    isScrolling_ = true;
}

void PlayableTableVC::scrollViewDidEndDragging(ui::ScrollView& s, bool willDecelerate) {
    if (auto* d = scrollDelegate()) d->scrollViewDidEndDragging(s, willDecelerate);
    // If the table goes on gliding, the scroll counts as unfinished until
    // scrollViewDidEndDecelerating(), and redraws stay held back on fast devices.
    if (!willDecelerate) userStoppedScrolling();
}

void PlayableTableVC::scrollViewDidEndDecelerating(ui::ScrollView& s) {
    if (auto* d = scrollDelegate()) d->scrollViewDidEndDecelerating(s);
    userStoppedScrolling();
}

void PlayableTableVC::userStoppedScrolling() {
    // Must be cleared before updateGUI(), which would otherwise still see a scroll and drop the
    // redraw again.
    isScrolling_ = false;
    if (tableDidSkipReload_) updateGUI();
    // Scrolling brings other rows into view, so their now-playing data is requested once the table
    // has rested for the debounce time.
    if (needsNowPlaying_) debouncedRestartNowPlayingTimer();
}

}  // namespace tunora
