// Where the module's rows come from and how they stay current: the fetched-results
// controller, the store's ordered sets, the observers while active, search and tag
// results, the total count and paging.
#include <algorithm>
#include <unordered_map>

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/DateFormatter.h"
#include "foundation/Dispatch.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"
#include "lists/ListsLog.h"
#include "lists/PlayableTableVC.h"
#include "lists/PlayableTableVCShared.h"
#include "playback/Player.h"
#include "store/FetchedResultsController.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/TNRDeviceModel.h"

namespace tunora {

namespace {

using foundation::Notification;
using foundation::Value;

// Passed as the type argument of the station lookups and requests below, where podcasts and radio
// stations go through the same calls.
constexpr unsigned kTypeRadio = 0;
constexpr unsigned kTypePodcast = 1;
constexpr unsigned kDownloadTypeStationDetails = 31;
constexpr std::size_t kRowFetchBatch = 20;

// Takes the string entries of an array value in their order. A value that is no array gives an
// empty vector and entries of another type are dropped, so a notification without the expected key
// counts as naming no ids.
std::vector<std::string> strings(const Value& v) {
    std::vector<std::string> out;
    if (const auto* a = v.ifArray())
        for (const auto& e : *a)
            if (e.isString()) out.push_back(e.string());
    return out;
}

// The match's local day, "yyyy-MM-dd": the football list's sections.
std::string matchDay(const store::ManagedObject& match) {
    const Value date = match.valueForKey("matchStartDate");
    // A match without a start date gets the empty string as its section name instead of being
    // formatted.
    if (!date.isDate()) return {};
    // Built at the first call and then shared by all matches, since this runs for row after row
    // while sections are formed. It is never deleted and so stays valid until the process ends.
    static foundation::DateFormatter* formatter = [] {
        auto* f = new foundation::DateFormatter;
        f->setDateFormat("yyyy-MM-dd");
        return f;
    }();
    return formatter->stringFromDate(date.date());
}

}  // namespace

// --- the fetched-results controller ---

store::FetchedResultsController* PlayableTableVC::fetchedResultsController() {
    // Built on first use and kept until resetFetchedResultsControllerAndReload() drops it. The
    // early null returns cache nothing, so a call made before the entity name or the store is
    // there can simply be repeated later.
    if (fetchedResultsController_) return fetchedResultsController_.get();
    if (!fetchEntityName_) return nullptr;
    auto context = EntityManager::sharedInstance().mainContext();
    if (!context || !context->persistentStoreCoordinator()) return nullptr;
    store::FetchRequest request(*fetchEntityName_);
    // The store sorts by stored keys: the day of a match orders like its start date.
    std::vector<store::SortDescriptor> sort;
    // Only the key path that ends in the formatted day is left out. With the descriptors day, then
    // matchStartDate, the request sorts by matchStartDate alone, and matches of one day still
    // stand together for the sections.
    for (const auto& d : sortDescriptors_)
        if (d.key() != "matchStartDate.extendedISODate") sort.push_back(d);
    request.setSortDescriptors(std::move(sort));
    request.setFetchLimit(fetchLimit_);
    // A long list (a thousand downloads) reads its rows as they are shown, a batch at a time,
    // not all of them before its first frame.
    request.setFetchBatchSize(kRowFetchBatch);
    if (fetchOffset_ != 0) request.setFetchOffset(fetchOffset_);
    if (fetchPredicate_) request.setPredicate(*fetchPredicate_);
    fetchedResultsController_ =
        std::make_unique<store::FetchedResultsController>(std::move(request), context);
    // List type 31 is split into sections by local day. The provider has to be in place before
    // performFetch() below reads the rows.
    if (moduleListType_ == 31)
        fetchedResultsController_->setSectionNameProvider(
            [](const store::ManagedObject& match) { return matchDay(match); });
    // Changes come back through controllerDidChangeContent(), which the search controller shares
    // as its delegate method.
    fetchedResultsController_->setDelegate(this);
    // A failed fetch is logged and the controller is still kept and returned, so callers get a
    // non-null pointer and no new fetch is tried until the next reset.
    if (auto status = fetchedResultsController_->performFetch(); !status.ok())
        lists_log::general().debug("Unresolved error " + status.error().description());
    return fetchedResultsController_.get();
}

// Needed after a change to the entity, predicate, sort order, limit or offset, because these are
// copied into the request when the controller is built. The next call of
// fetchedResultsController() builds a new one from the values that hold then.
void PlayableTableVC::resetFetchedResultsControllerAndReload() {
    fetchedResultsController_.reset();
    // The header's count follows at once, also when the reload below is held back.
    if (!tableView().isEditing()) updateEditingBars();
    updateGUI();
}

void PlayableTableVC::controllerDidChangeContent(store::FetchedResultsController& controller) {
    // The two controllers are told apart by address. A changed search result has to be read again
    // into playableElements_ before drawing, while the main controller already holds its new rows.
    if (&controller == searchFetchedResultsController_.get())
        refreshSearchResults();
    else
        updateGUI();
}

// --- observers ---

void PlayableTableVC::addObserver(std::string_view name,
                                  std::function<void(const Notification&)> block, bool) {
    // Every block runs on the main queue: they all touch the table.
    std::weak_ptr<const char> alive = lifetime_;
    // The returned token is stored because unsubscribe() needs it to take the block out of the
    // notification center again.
    vcObserver_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, foundation::NotificationCenter::Delivery::MainQueue,
        [alive, block = std::move(block)](const Notification& n) {
            // The blocks passed in hold a bare this pointer. lifetime_ ends with the module, so a
            // block delivered after that is dropped here before it can touch a member.
            if (!alive.expired()) block(n);
        }));
}

// Registers what the list needs according to its list and content type, in one operation on the
// main queue. The first step removes earlier observers, so calling this twice does not register a
// handler twice. Most branches first load the list and then observe, because changes made while
// the module was unsubscribed sent it nothing.
void PlayableTableVC::subscribe() {
    unsubscribe();
    // unsubscribe() has just raised the counter, and this copy ties the operation to that value.
    // If it is 5 here and a second subscribe() makes it 6 before the queue runs, the first
    // operation finds 5 != 6 and returns, and only the second registers.
    const auto generation = subscription_;
    std::weak_ptr<const char> alive = lifetime_;
    // The lifetime token is captured beside this because the operation may run after the module is
    // gone. It must be tested before subscription_, which is itself a member.
    foundation::OperationQueue::main().addOperation([this, alive, generation] {
        // Unsubscribed (or subscribed again) before this ran: nothing to register.
        if (alive.expired() || generation != subscription_) return;
        vcObserver_.clear();
        if (isCarousel_) carouselIndexPathsToReload_.clear();
        auto& api = RadioRestAPI::sharedInstance();
        // These copies decide which observers are registered. Handlers that read moduleListType_
        // or moduleContentType_ instead see the value at the time the notification arrives.
        const auto type = moduleListType_;
        const auto content = moduleContentType_;

        addObserver("UIApplicationWillEnterForegroundNotification",
                    [this](const Notification&) { enteringForeground(); });
        addObserver("UIApplicationDidEnterBackgroundNotification",
                    [this](const Notification&) { enteringBackground(); });
        if (isPlaylist_)
            addObserver("EpisodesForPodcastPlaylistsUpdated",
                        [this](const Notification&) { refreshPodcastPlaylistEpisodes(); });
        if (content == 3) {
            if (type == 24) updateEpisodesInPodcastTotalCount();
            // The ids name podcasts, so rows are found by their parent. The total is read again
            // only in list type 24 and only when its own podcast is among those saved.
            addObserver("PodcastEpisodesSaved", [this](const Notification& n) {
                const auto ids = strings(n.userInfo["PodcastIds"]);
                refreshCellsWithParentIds(ids);
                if (moduleListType_ == 24 && podcastSubdomain_ &&
                    std::find(ids.begin(), ids.end(), *podcastSubdomain_) != ids.end())
                    updateEpisodesInPodcastTotalCount();
            });
            addObserver("TNRUserPlaylistUpdatedNotification",
                        [this](const Notification&) { tableView().reloadData(); });
        }
        // Holds for episode content that is either list type 6 or backed by a set of elements, and
        // for podcast content of list type 5. These lists follow downloads.
        if ((content == 3 && (type == 6 || playableElements_)) || (content == 2 && type == 5)) {
            // Downloads may have started, finished or been deleted while nothing was observed, so
            // the rows are fetched anew before the handlers take over.
            resetFetchedResultsControllerAndReload();
            // Progress concerns a single episode row, found by its id. List type 5 registers no
            // handler for it.
            if (type != 5)
                addObserver("ProgressEpisodeDownload", [this](const Notification& n) {
                    refreshCellsWithPlayableId(playable_table::text(n.userInfo["EpisodeId"]));
                });
            // The reset waits a tenth of a second after the notification. The module can go away
            // in that time, so the delayed block needs a lifetime check of its own besides the one
            // in addObserver().
            addObserver("EpisodeDownloadDeleted", [this](const Notification&) {
                std::weak_ptr<const char> alive = lifetime_;
                foundation::dispatch::mainAfter(0.1, [this, alive] {
                    if (!alive.expired()) resetFetchedResultsControllerAndReload();
                });
            });
            for (const char* name : {"EpisodeDownloadStarted", "EpisodeDownloadCompleted"})
                addObserver(name, [this](const Notification& n) {
                    // List types 5 and 6 fetch all their rows again when a download starts or
                    // completes. The other lists keep their rows and redraw just the episode named
                    // in the notification.
                    if (moduleListType_ == 5 || moduleListType_ == 6)
                        resetFetchedResultsControllerAndReload();
                    else
                        refreshCellsWithPlayableId(playable_table::text(n.userInfo["EpisodeId"]));
                });
        }
        if (type == 3) {
            updateFavoriteStations();
            addObserver("TNRFavoritesUpdatedNotification",
                        [this](const Notification&) { updateFavoriteStations(); });
        }
        if (type == 7) {
            updateUserPlaylist();
            addObserver("TNRFavoritesUpdatedNotification",
                        [this](const Notification&) { updateUserPlaylist(); });
        }
        // Shared by the three lists that hang on one station. At most one of the calls below
        // passes the type test. The lambda captures by reference and is used only inside this
        // operation, whereas the handler it registers outlives it and therefore copies the member
        // pointer.
        auto relation = [&](long long listType, const char* name,
                            void (PlayableTableVC::*update)()) {
            if (type != listType) return;
            (this->*update)();
            currentPageSize_ = 10;
            // The notification is sent for any station, so the handler compares the subdomain and
            // ignores updates that belong to another one.
            addObserver(name, [this, update](const Notification& n) {
                if (radioSubdomain_ &&
                    playable_table::text(n.userInfo["subdomain"]) == *radioSubdomain_)
                    (this->*update)();
            });
        };
        relation(25, "SimilarStationsUpdated", &PlayableTableVC::updateSimilarStations);
        relation(26, "FamilyStationsUpdated", &PlayableTableVC::updateFamilyStations);
        relation(27, "FamilyPodcastsUpdated", &PlayableTableVC::updateFamilyPodcasts);
        if (type == 4) {
            updateFavoritePodcasts();
            addObserver("TNRFavoritesUpdatedNotification",
                        [this](const Notification&) { updateFavoritePodcasts(); });
        }
        // The order of the two calls matters: the playlist is read again first, so that the
        // context handed to the player is made from the new elements.
        if (type == 7)
            addObserver("TNRUserPlaylistUpdatedNotification", [this](const Notification&) {
                updateUserPlaylist();
                updatePlayInfoAfterListChange();
            });
        if (type == 15) {
            // The request is sent first and the stored list is shown at once. RadioTop100Update
            // then has the list read again from the store.
            api.fetchRadioTop100();
            updateTop100Stations();
            addObserver("RadioTop100Update",
                        [this](const Notification&) { updateTop100Stations(); });
        }
        if (type == 16) {
            api.fetchPodcastTop100();
            updateTop100Podcasts();
            addObserver("PodcastTop100Update",
                        [this](const Notification&) { updateTop100Podcasts(); });
        }
        if (type == 19) {
            api.fetchPodcastsOfLocalStations();
            updateLocalPodcasts();
            addObserver("LocalPodcastsUpdate",
                        [this](const Notification&) { updateLocalPodcasts(); });
            addObserver("LocationAuthStatusChanged", [this](const Notification&) {
                RadioRestAPI::sharedInstance().fetchPodcastsOfLocalStations();
                tableView().reloadData();
            });
            // This handler only asks for the podcasts again and changes no rows. The list is read
            // again on LocalPodcastsUpdate.
            addObserver("LocationUpdateSaved", [](const Notification&) {
                RadioRestAPI::sharedInstance().fetchPodcastsOfLocalStations();
            });
        }
        if (type == 17) {
            updateTrendingPodcasts();
            addObserver("TrendingPodcastsUpdate",
                        [this](const Notification&) { updateTrendingPodcasts(); });
        }
        if (type == 20) {
            updateMyStationsPodcasts();
            addObserver("MyStationsPodcastsUpdate",
                        [this](const Notification&) { updateMyStationsPodcasts(); });
        }
        if (type == 11) {
            fetchLocalStations();
            addObserver("LocationAuthStatusChanged", [this](const Notification&) {
                fetchLocalStations();
                tableView().reloadData();
            });
            addObserver("LocationUpdate", [this](const Notification&) { fetchLocalStations(); });
        }
        if (type == 12) {
            updateLatestEpisodes();
            addObserver("TNRFavoritesUpdatedNotification",
                        [this](const Notification&) { updateLatestEpisodes(); });
        }
        if (isBundesliga_ || playable_table::inList(type, {3, 7, 8, 9, 10, 12, 15, 17, 18, 19, 21,
                                                           22, 24, 25, 26, 27}))
            addObserver("PlayStatusChanged", [this](const Notification&) { updateGUI(); });
        if (playable_table::inList(
                type, {2, 3, 4, 7, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26, 27}))
            addObserver("InageSaved", [this](const Notification& n) {
                const Value subdomain = n.userInfo["subdomain"];
                if (!subdomain.isString()) return;
                // The member is read here, not the copy taken at subscription, because
                // doSearchForTerm() changes it when the user switches between stations, podcasts
                // and episodes. Episode rows are matched by their parent's subdomain, other rows
                // by their own.
                if (moduleContentType_ == 3)
                    refreshCellsWithParentIds({subdomain.string()});
                else
                    refreshCellsWithPlayableId(subdomain.string());
            });
        if (isPlaylist_)
            addObserver("StationsSaved", [this](const Notification& n) {
                if (!playableElements_) return;
                auto& em = EntityManager::sharedInstance();
                const auto ids = strings(n.userInfo["stationIds"]);
                // Episodes take their logo from the parent podcast, so each element whose parent
                // was just saved has that parent checked for missing logos.
                for (const auto& e : playableElements_->array()) {
                    const auto parent = playable_table::text(e->valueForKey("parentId"));
                    if (std::find(ids.begin(), ids.end(), parent) == ids.end()) continue;
                    em.checkMissingLogosForStation(em.podcastStationForSubdomain(parent));
                }
            });
        if (type == 22) {
            refreshSearchResults();
            addObserver("SearchSaved", [this](const Notification&) { refreshSearchResults(); });
        }
        if (!isCarousel_ && needsNowPlaying_)
            // The titles that moved on name their stations: a list showing none of them
            // keeps its rows as drawn.
            addObserver("NowPlayingSaved", [this](const Notification& n) {
                if (numberOfAvailableRowsInSection(0) > 0 &&
                    listsAnyStation(strings(n.userInfo["stationIds"])))
                    updateGUI();
            });
        if (shouldShowSearchFilterButton())
            addObserver("SearchFilterChanged",
                        [this](const Notification&) { configureHeaderCellForSection(0); });
        if (content == 1 && !isCarousel_)
            addObserver("TNRFavoritesUpdatedNotification",
                        [this](const Notification&) { updateGUI(); });
    });
}

// Raising the counter also cancels a subscribe() whose operation has not run yet. Without it, that
// operation would register observers after the module had been unsubscribed. The tokens are
// removed one by one before the vector that holds them is cleared.
void PlayableTableVC::unsubscribe() {
    ++subscription_;
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    for (const auto& token : vcObserver_) center.removeObserver(token);
    vcObserver_.clear();
}

// --- lists of the store ---

void PlayableTableVC::updateFavoriteStations() {
    // The pattern of the update methods that follow: do nothing for another list type, replace the
    // elements if the store returns a set, and redraw in either case. Without a set the previous
    // elements stay, so the list does not go blank.
    if (moduleListType_ != 3) return;
    if (auto set = EntityManager::sharedInstance().favoriteStations())
        playableElements_ = PlayableElements(*set);
    updateGUI();
}

void PlayableTableVC::updateFavoritePodcasts() {
    if (moduleListType_ != 4) return;
    if (auto set = EntityManager::sharedInstance().favoritePodcasts())
        playableElements_ = PlayableElements(*set);
    updateGUI();
}

void PlayableTableVC::updateUserPlaylist() {
    if (moduleListType_ != 7) return;
    if (auto set = EntityManager::sharedInstance().episodesInUserPlaylist())
        playableElements_ = PlayableElements(*set);
    updateGUI();
}

void PlayableTableVC::updateLatestEpisodes() {
    if (moduleListType_ != 12) return;
    // Unlike its neighbours this assigns without a test, so the elements are replaced at every
    // call. fetchLimit_ bounds how many episodes are listed.
    playableElements_ =
        PlayableElements(EntityManager::sharedInstance().listLatestEpisodesCount(fetchLimit_));
    updateGUI();
}

void PlayableTableVC::updateTop100Stations() {
    if (moduleListType_ != 15) return;
    if (auto set = EntityManager::sharedInstance().listStationTop100())
        playableElements_ = PlayableElements(*set);
    updateGUI();
}

void PlayableTableVC::updateTop100Podcasts() {
    if (moduleListType_ != 16) return;
    if (auto set = EntityManager::sharedInstance().stationSetForSystemName("PODCASTS_TOP"))
        playableElements_ = PlayableElements(*set);
    updateGUI();
}

void PlayableTableVC::updateTrendingPodcasts() {
    if (moduleListType_ != 17) return;
    if (auto set = EntityManager::sharedInstance().listTrendingPodcasts())
        playableElements_ = PlayableElements(*set);
    updateGUI();
}

void PlayableTableVC::updateLocalPodcasts() {
    if (moduleListType_ != 19) return;
    if (auto set = EntityManager::sharedInstance().listLocalPodcasts())
        playableElements_ = PlayableElements(*set);
    updateGUI();
}

void PlayableTableVC::updateMyStationsPodcasts() {
    if (moduleListType_ != 20) return;
    if (auto set = EntityManager::sharedInstance().listMyStationsPodcasts())
        playableElements_ = PlayableElements(*set);
    updateGUI();
}

namespace {

// Looks the station up and shows the ordered set stored under the given key. Without a subdomain
// or a stored station the module keeps its current elements. The caller redraws afterwards.
void setFromRelation(PlayableTableVC& module, const std::optional<std::string>& subdomain,
                     const char* key) {
    if (!subdomain) return;
    auto station = EntityManager::sharedInstance().radioForSubdomain(*subdomain);
    if (station)
        module.setPlayableElements(PlayableElements(station->mutableOrderedSetValueForKey(key)));
}

}  // namespace

void PlayableTableVC::updateSimilarStations() {
    if (moduleListType_ != 25) return;
    setFromRelation(*this, radioSubdomain_, "similarStations");
    updateGUI();
}

void PlayableTableVC::updateFamilyStations() {
    if (moduleListType_ != 26) return;
    setFromRelation(*this, radioSubdomain_, "familyStations");
    updateGUI();
}

void PlayableTableVC::updateFamilyPodcasts() {
    if (moduleListType_ != 27) return;
    setFromRelation(*this, radioSubdomain_, "familyPodcasts");
    updateGUI();
}

void PlayableTableVC::refreshPodcastPlaylistEpisodes() {
    if (playlistPodcastSubdomain_) {
        auto& em = EntityManager::sharedInstance();
        // The podcast is looked up anew at each refresh when its subdomain is known; otherwise the
        // object already held is used. It is stored in the member because
        // updateEpisodesInPodcastTotalCount(), called at the end, counts its playlistEpisodes.
        playlistPodcastMO_ = em.stationWithSubdomain(*playlistPodcastSubdomain_, em.mainContext(),
                                                     false, false, kTypePodcast);
    }
    if (playlistPodcastMO_)
        playableElements_ =
            PlayableElements(playlistPodcastMO_->mutableOrderedSetValueForKey("playlistEpisodes"));
    updateGUI();
    updateEpisodesInPodcastTotalCount();
}

// Only sends the request, for 50 stations in the long version and for 8 otherwise. The elements
// are not changed here.
void PlayableTableVC::fetchLocalStations() {
    RadioRestAPI::sharedInstance().fetchLocalStationsCount(isLongVersion_ ? 50 : 8);
}

void PlayableTableVC::loadMissingFavoritesData() {
    // Requests details for favourites that have no name yet. With a store set and a context, a
    // query picks the nameless ones; otherwise all elements are taken, and the loop at the end
    // sorts out the named ones. Other list types and an unset list are left alone.
    if ((moduleListType_ != 3 && moduleListType_ != 4) || !playableElements_) return;
    // The store's favourites are asked for their nameless members by key, in the list's
    // order: thousands of named favourites are not read at every activation.
    std::vector<ObjectPtr> elements;
    auto context = EntityManager::sharedInstance().mainContext();
    if (const auto& set = playableElements_->set(); set && context) {
        const auto ids = set->objectIDs();
        store::FetchRequest request("Station");
        request.setPredicate(store::Predicate::predicateWithFormat(
            "self IN %@ AND (name == nil OR name == '')", {ids}));
        // If the query fails, the elements stay empty and this call requests nothing.
        if (auto found = context->executeFetchRequest(request)) {
            std::unordered_map<store::ManagedObjectID, std::size_t, store::ManagedObjectIDHash>
                place;
            // The query returns its objects in no promised order, so each id is mapped to its
            // position in the list. With the ids C, A, B and the found objects A, C, the positions
            // are 1 and 0, and sorting gives C, A. Every found object comes from ids, so the
            // lookups in the comparison add no entries.
            for (std::size_t i = 0; i < ids.size(); ++i) place.emplace(ids[i], i);
            elements = std::move(found->objects);
            std::sort(elements.begin(), elements.end(), [&](const auto& a, const auto& b) {
                return place[a->objectID()] < place[b->objectID()];
            });
        }
    } else {
        elements = playableElements_->array();
    }
    for (const auto& e : elements) {
        // The query has already filtered by name, but the elements taken from array() have not
        // been filtered.
        if (!playable_table::text(e->valueForKey("name")).empty()) continue;
        const auto subdomain = playable_table::text(e->valueForKey("subdomain"));
        // The subdomain is the key of the request, so an element without one cannot be asked for.
        // It is logged and the others go on.
        if (subdomain.empty()) {
            lists_log::general().debug("subdomain missing in " + listName_);
            continue;
        }
        RadioRestAPI::sharedInstance().fetchStationsForSubdomains(
            {subdomain}, PlayingInfo::isPodcast(e) ? kTypePodcast : kTypeRadio,
            static_cast<TNRDownloadType>(kDownloadTypeStationDetails), false);
    }
}

void PlayableTableVC::updateEpisodesInPodcastTotalCount() {
    ObjectPtr podcast;
    // A playlist counts the episodes it holds, while a podcast uses its stored numberEpisodes,
    // which does not depend on how many are loaded. With neither, the previous total stays and
    // only the title is made again.
    if (isPlaylist_) {
        podcast = playlistPodcastMO_;
        totalCount_ = podcast ? podcast->objectsValueForKey("playlistEpisodes").size() : 0;
    } else if (podcastSubdomain_) {
        podcast =
            EntityManager::sharedInstance().stationForSubdomain(*podcastSubdomain_, kTypePodcast);
        // Clamped before the cast, since a negative number such as -1 would turn into a huge
        // unsigned total.
        totalCount_ = podcast ? static_cast<unsigned long>(std::max<long long>(
                                    0, podcast->valueForKey("numberEpisodes").integerValue()))
                              : 0;
    }
    listName_ = foundation::LocalizedStringWithFormat("%d episodes",
                                                      {Value(static_cast<long long>(totalCount_))});
    // A total of zero has two meanings. If the podcast is stored and its episodesFetched flag is
    // set, the title says that there are none; otherwise, also when the podcast is not stored yet,
    // it says that they are being fetched.
    if (totalCount_ == 0) {
        const bool fetched = podcast && podcast->valueForKey("episodesFetched").boolValue();
        listName_ =
            foundation::LocalizedString(fetched ? "no episodes retrievable" : "fetching episodes");
    }
}

// --- search and tag results ---

void PlayableTableVC::doSearchForTerm(std::string_view term, std::string_view segment,
                                      long long offset, bool reloadTable) {
    // The term and segment are stored before anything else because
    // updateSearchFetchResultController() builds its predicate from them.
    searchTerm_ = std::string(term);
    searchSegment_ = std::string(segment);
    currentPageOffset_ = offset;
    currentPageSize_ = 50;
    // Characters, not bytes: "ä" alone is one character.
    std::size_t characters = 0;
    // In UTF-8 every byte after the first of a character has the bits 10 on top, so those are
    // skipped. "ä" is C3 A4: C3 & C0 is C0 and counts, A4 & C0 is 80 and does not. That makes one
    // character, too few to send.
    for (unsigned char c : term)
        if ((c & 0xC0) != 0x80) ++characters;
    const bool send = characters >= 2;
    auto& api = RadioRestAPI::sharedInstance();
    // A negative offset is sent as 0, because the cast to unsigned would make a huge number of it.
    // currentPageOffset_ keeps the value as given.
    const auto page = static_cast<unsigned>(std::max<long long>(0, offset));
    if (segment == "station" || segment == "podcast") {
        const bool station = segment == "station";
        listName_ =
            foundation::LocalizedString(station ? "tnr_label_stations" : "tnr_label_podcasts");
        // The content type follows the segment: 1 for stations, 2 for podcasts and 3 for episodes
        // below. Handlers registered earlier read it when they run. A segment of another name
        // changes none of this and sends nothing.
        moduleContentType_ = station ? 1 : 2;
        if (station) needsNowPlaying_ = true;
        if (send) {
            // Stays set until refreshSearchResults() finds the result marked as available or
            // resetSearchResults() clears it.
            searchQueryRunning_ = true;
            api.searchStationsQuery(term, station ? kTypeRadio : kTypePodcast, 50, page);
        }
    } else if (segment == "episode") {
        listName_ = foundation::LocalizedString("tnr_label_episodes");
        moduleContentType_ = 3;
        if (send) {
            searchQueryRunning_ = true;
            api.searchEpisodesQuery(term, 50, page);
        }
    }
    // Without a reload the state is updated and the query is sent, but the rows shown stay as they
    // are. With one, a term that is too short empties the list and a longer one switches to its
    // stored result.
    if (!reloadTable) return;
    if (!send)
        resetSearchResults();
    else
        handleSearchUpdate();
}

void PlayableTableVC::resetSearchResults() {
    // A total of zero also makes shouldLoadMoreEntries() return false, so an emptied list asks for
    // no further page.
    totalCount_ = 0;
    // A search's elements are the store's result rows: only the shown list is emptied.
    playableElements_ = PlayableElements(std::vector<ObjectPtr>{});
    searchQueryRunning_ = false;
    updateGUI();
}

void PlayableTableVC::handleSearchUpdate() {
    totalCount_ = 0;
    updateSearchFetchResultController();
    debouncedRestartNowPlayingTimer();
}

void PlayableTableVC::updateSearchFetchResultController() {
    // A search needs either a tag or both a term and a segment; without them the existing
    // controller stays. If a tag is set, it decides and the term is ignored.
    if (!tagType_ && !(searchTerm_ && searchSegment_)) return;
    if (!searchContext_) searchContext_ = EntityManager::sharedInstance().mainContext();
    if (!searchContext_ || !searchContext_->persistentStoreCoordinator()) return;
    store::FetchRequest request("SearchResult");
    request.setSortDescriptors({store::SortDescriptor("term", false)});
    if (tagType_) {
        request.setPredicate(store::Predicate::predicateWithFormat(
            "tagType = %@ && tagSystemName = %@  && tagIsPodcast = %@",
            {Value(*tagType_), systemName_ ? Value(*systemName_) : Value(), Value(tagIsPodcast_)}));
    } else {
        // The filters are part of what identifies a result: the same term with other languages is
        // a different SearchResult row. They are read for episodes and podcasts only, so for
        // stations both values stay null in the predicate.
        Value filterDate, filterLanguages;
        if (*searchSegment_ == "episode" || *searchSegment_ == "podcast") {
            auto& d = foundation::UserDefaults::standardUserDefaults();
            filterDate = d.objectForKey("SelectedSearchFilterFromDate");
            if (auto languages = d.stringForKey("SelectedSearchFilterLanguagesString"))
                filterLanguages = Value(*languages);
        }
        request.setPredicate(store::Predicate::predicateWithFormat(
            "term = %@ && segment = %@  && filterDate = %@ && filterLanguages = %@",
            {Value(*searchTerm_), Value(*searchSegment_), filterDate, filterLanguages}));
    }
    searchFetchedResultsController_ =
        std::make_unique<store::FetchedResultsController>(std::move(request), searchContext_);
    searchFetchedResultsController_->setDelegate(this);
    if (auto status = searchFetchedResultsController_->performFetch(); !status.ok())
        lists_log::general().debug("Unresolved error " + status.error().description());
    // The result may have been saved from another context since this one read it.
    const auto& results = searchFetchedResultsController_->fetchedObjects();
    if (!results.empty()) searchContext_->refreshObject(results.front(), false);
}

void PlayableTableVC::refreshSearchResults() {
    // The SearchSaved handler and the subscription can come here before a controller exists, so it
    // is built on demand. If there is still no result row, the elements and the running flag keep
    // their values and the table is just redrawn.
    if (!searchFetchedResultsController_) updateSearchFetchResultController();
    if (!searchFetchedResultsController_ ||
        searchFetchedResultsController_->fetchedObjects().empty()) {
        updateGUI();
        return;
    }
    auto result = searchFetchedResultsController_->fetchedObjects().front();
    if (searchSegment_ && *searchSegment_ == "episode") {
        playableElements_ = PlayableElements(result->mutableOrderedSetValueForKey("episodes"));
        lists_log::general().debug("found episode (for `" + searchTerm_.value_or("") +
                                   "`) results:" + std::to_string(playableElements_->count()));
    } else {
        // Station, podcast and tag results all use this relation; only the episode segment has its
        // own.
        playableElements_ = PlayableElements(result->mutableOrderedSetValueForKey("stations"));
    }
    searchQueryRunning_ = !result->valueForKey("resultsAvailable").boolValue();
    updateGUI();
}

// Paging is offered only in the long version of these list types and needs a known total. With a
// total of 120 and 50 rows available it returns true, and once 120 rows are there it returns
// false.
bool PlayableTableVC::shouldLoadMoreEntries() {
    if (!playable_table::inList(moduleListType_, {22, 24, 25, 26}) || !isLongVersion_) return false;
    if (totalCount_ == 0 || currentPageSize_ == 0) return false;
    return static_cast<unsigned long>(numberOfAvailableRowsInSection(0)) < totalCount_;
}

void PlayableTableVC::updateTotalCount() {
    if (playableElements_) {
        // For a search the total is the matchCount stored with the result, not the number of rows
        // loaded so far. Counting the loaded rows would make shouldLoadMoreEntries() see a
        // complete list after the first page. Without a result row the previous total stays.
        if (moduleListType_ == 22) {
            if (searchFetchedResultsController_ &&
                !searchFetchedResultsController_->fetchedObjects().empty())
                totalCount_ = static_cast<unsigned long>(
                    std::max<long long>(0, searchFetchedResultsController_->fetchedObjects()
                                               .front()
                                               ->valueForKey("matchCount")
                                               .integerValue()));
        } else if (playable_table::inList(moduleListType_, {25, 26, 27})) {
            // These lists also take a stored number, read from the station under the key that goes
            // with the list type. If the station is not found, the total is left unchanged.
            const char* key = moduleListType_ == 25   ? "numberSimilarStations"
                              : moduleListType_ == 26 ? "numberFamilyStations"
                                                      : "numberFamilyPodcasts";
            auto station = radioSubdomain_
                               ? EntityManager::sharedInstance().radioForSubdomain(*radioSubdomain_)
                               : nullptr;
            if (station)
                totalCount_ = static_cast<unsigned long>(
                    std::max<long long>(0, station->valueForKey(key).integerValue()));
        } else {
            totalCount_ = playableElements_->count();
        }
    }
    // This list takes its total from the fetched-results controller, so it stands outside the test
    // for elements and has the last word. The call may build the controller and run its fetch.
    if (moduleListType_ == 29)
        if (auto* frc = fetchedResultsController()) totalCount_ = frc->fetchedObjects().size();
}

void PlayableTableVC::updatePlayInfoAfterListChange() {
    if (moduleListType_ != 7) return;
    auto& player = Player::sharedInstance();
    // The player is informed only while it plays a podcast that was started from this very list,
    // which the next test recognises by the list name. Otherwise an edit of the playlist would
    // replace the context of playback begun elsewhere.
    if (player.streamPlayingStatus() != 2 || !Player::isPlayingPodcast()) return;
    if (!(player.stationListName() == Value(listName_))) return;
    auto episode = player.episodeMO();
    if (!episode) return;
    // The list as the module shows it: its predicate, order and elements.
    const auto info = playInfoWithListContext(episode, false, nullptr);
    // Posts the episode that is already current, with the list context built anew, so the order of
    // what follows matches the changed playlist.
    foundation::NotificationCenter::defaultCenter().post("TNRPlayNotification", this, info);
}

}  // namespace tunora
