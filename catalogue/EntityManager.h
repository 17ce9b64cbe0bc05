#pragma once
// The single owner of all writing to the catalogue store: hands out the main context for
// reading and a private context for every write, merges private saves into the main
// context, offers generic and named look-ups, queries and counts, keeps the play status
// of stations and episodes in step with the player, and announces store changes through
// the main thread's notification queue.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationQueue.h"
#include "foundation/Value.h"
#include "store/MergePolicy.h"
#include "store/MutableOrderedSet.h"
#include "store/Predicate.h"

namespace foundation {
class UserDefaults;
}  // namespace foundation

namespace store {
class ManagedObject;
class ManagedObjectContext;
class Store;
enum class ExpressionResultType;
}  // namespace store

namespace tunora {

class PlayableContentObservers;
class NativeCustomTemplateAd;
using ManagedObjectPtr = std::shared_ptr<store::ManagedObject>;
using ContextPtr = std::shared_ptr<store::ManagedObjectContext>;
using ObjectList = std::vector<ManagedObjectPtr>;

// Work queued on private contexts holds the manager, so it outlives a swap of the shared one.
class EntityManager : public std::enable_shared_from_this<EntityManager> {
public:
    // Names of the private contexts whose saves are merged into the main context.
    static constexpr const char* kPrivateContextName = "RadioPrivateBackgroundContext";
    static constexpr unsigned kTypeRadio = 0;
    static constexpr unsigned kTypePodcast = 1;
    static constexpr unsigned kTypeEpisode = 2;

    // Created once; creation registers the player observers and takes the application
    // delegate's main context (on the main thread). Create it on the main thread at
    // start-up so that no worker thread ever waits for the main thread here.
    static EntityManager& sharedInstance();
    // Replaces the singleton (tests); nullptr lets the next sharedInstance() build one.
    static void setSharedInstanceForTesting(std::shared_ptr<EntityManager> instance);
    // Takes the singleton out, for a test to end it while its main loop turns (its contexts
    // finish their queued work and join their workers). The program's end keeps it instead.
    static std::shared_ptr<EntityManager> releaseSharedInstance();

    EntityManager();
    virtual ~EntityManager();
    EntityManager(const EntityManager&) = delete;
    EntityManager& operator=(const EntityManager&) = delete;

    // --- contexts ---
    ContextPtr mainContext() const;
    void setMainContext(ContextPtr context);
    std::shared_ptr<store::Store> persistentStoreCoordinator() const;
    void setPersistentStoreCoordinator(std::shared_ptr<store::Store> coordinator);
    // A private-queue context named kPrivateContextName, merge by property with the
    // in-memory object winning; nullptr without a coordinator.
    ContextPtr createPrivateContext();
    ContextPtr createPrivateContextWithMergePolicy(store::MergePolicy policy);
    // Did-save observer: schedules the merge of a private context's save into the main context.
    void mergeBackgroundChanges(const foundation::Notification& notification);
    // Saves the context the way writers do; a failed save is logged and its changes stay.
    void saveLocalContext(const ContextPtr& context);
    void saveContext();

    // --- generic fetch, count and aggregate ---
    // nullopt on a fetch error.
    std::optional<ObjectList> fetchEntitiesForName(std::string_view entityName,
                                                   const store::Predicate& predicate,
                                                   const ContextPtr& context);
    ObjectList itemsForEntity(std::string_view entityName, const store::Predicate& predicate,
                              const ContextPtr& context);
    // The LAST object of the unsorted fetch (or a new empty one when asked to create).
    ManagedObjectPtr entity(std::string_view entityName, const store::Predicate& predicate,
                            const ContextPtr& context);
    ManagedObjectPtr entity(std::string_view entityName, const store::Predicate& predicate,
                            const ContextPtr& context, bool createIfNotExists);
    ManagedObjectPtr stationWithPredicate(const store::Predicate& predicate,
                                          const ContextPtr& context);
    std::size_t fetchElementCountForEntity(std::string_view entityName,
                                           const store::Predicate& predicate);
    foundation::Value maxValueForAttribute(std::string_view attribute, std::string_view entityName);
    foundation::Value minValueForAttribute(std::string_view attribute, std::string_view entityName);
    foundation::Value valueForKeyPath(std::string_view keyPath, std::string_view entityName,
                                      store::ExpressionResultType resultType,
                                      std::string_view predefinedFunction);

    // --- generic change and delete (these do not save, except deleteItemsForEntity) ---
    void changeEntity(std::string_view entityName, std::string_view attribute,
                      const foundation::Value& toValue, const store::Predicate& matchingPredicate,
                      const ContextPtr& context);
    void changeEntity(std::string_view entityName, std::string_view attribute, bool useEqual,
                      const foundation::Value& withValue, const foundation::Value& toValue,
                      const ContextPtr& context);
    void changeEntity(std::string_view entityName, std::string_view attribute,
                      const foundation::Value& withValueUnequalTo, const foundation::Value& toValue,
                      const ContextPtr& context);
    void changeStationAttribute(std::string_view attribute, const foundation::Value& withValue,
                                const foundation::Value& toValue, const ContextPtr& context);
    void changeStationAttributeWithValueUnequalTo(std::string_view attribute,
                                                  const foundation::Value& withValueUnequalTo,
                                                  const foundation::Value& toValue,
                                                  const ContextPtr& context);
    void changeStationAttribute(std::string_view attribute, const foundation::Value& toValue,
                                const store::Predicate& matchingPredicate,
                                const ContextPtr& context);
    void deleteItemsForEntity(std::string_view entityName, const store::Predicate& predicate,
                              const ContextPtr& context);

    // --- notifications (built here, enqueued on the main thread's default queue) ---
    void enqueueNotificationCoalescedOnName(std::string_view name);
    void enqueueNotificationCoalescedOnName(std::string_view name,
                                            const foundation::Value& userInfo);
    void enqueueNotification(std::string_view name, unsigned coalesceMask,
                             const foundation::Value& userInfo);
    void enqueueNotification(std::string_view name, foundation::PostingStyle postingStyle,
                             unsigned coalesceMask, const foundation::Value& userInfo);

    // --- identity and lookup-or-create (an empty subdomain or id finds and creates nothing) ---
    ManagedObjectPtr stationWithSubdomain(std::string_view subdomain, const ContextPtr& context,
                                          bool createIfNotExists, bool requestIfNotExists,
                                          std::optional<foundation::Date> lastModified,
                                          bool autoplayAfterDownload, unsigned type);
    ManagedObjectPtr stationWithSubdomain(std::string_view subdomain, const ContextPtr& context,
                                          bool createIfNotExists, bool requestIfNotExists,
                                          bool autoplayAfterDownload, unsigned type);
    ManagedObjectPtr stationWithSubdomain(std::string_view subdomain, const ContextPtr& context,
                                          bool createIfNotExists, bool requestIfNotExists,
                                          unsigned type);
    ManagedObjectPtr stationWithSubdomain(std::string_view subdomain, const ContextPtr& context,
                                          bool createIfNotExists, unsigned type);
    ManagedObjectPtr stationWithSubdomain(std::string_view subdomain, const ContextPtr& context,
                                          unsigned type);
    ManagedObjectPtr radioForSubdomain(std::string_view subdomain, const ContextPtr& context);
    ManagedObjectPtr radioForSubdomain(std::string_view subdomain);
    ManagedObjectPtr podcastStationForSubdomain(std::string_view subdomain,
                                                const ContextPtr& context);
    ManagedObjectPtr podcastStationForSubdomain(std::string_view subdomain);
    ManagedObjectPtr stationForSubdomain(std::string_view subdomain, unsigned type);
    ManagedObjectPtr bundesligaConferenceMO();
    bool stationExistsWithSubdomain(std::string_view subdomain, unsigned type,
                                    const ContextPtr& context);

    ManagedObjectPtr episodeForId(std::string_view episodeId);
    ManagedObjectPtr episodeForId(std::string_view episodeId, const ContextPtr& context);
    ManagedObjectPtr episodeForId(std::string_view episodeId, bool createIfNotExists,
                                  bool requestIfNotExists, bool autoplayAfterDownload,
                                  const ContextPtr& context);
    ManagedObjectPtr episodeForId(std::string_view episodeId, bool createIfNotExists,
                                  bool autoplayAfterDownload, const ContextPtr& context);
    // Always creates a missing episode (with only its id), never requests it.
    ManagedObjectPtr episodeForIdInManagedObjectContext(std::string_view episodeId,
                                                        const ContextPtr& context);
    ManagedObjectPtr episodeForSubdomain(std::string_view subdomain,
                                         std::optional<std::string> episodeId);
    ManagedObjectPtr episodeForSubdomainEpisodeTitle(std::string_view subdomain,
                                                     std::optional<std::string> episodeTitle);
    ManagedObjectPtr latestEpisodeForPodcastSubdomain(std::string_view subdomain);
    ManagedObjectPtr lastPlayedOrNewestEpisodeForPodcastSubdomain(std::string_view subdomain);
    ManagedObjectPtr podcastEpisodeWithTitle(std::string_view title, foundation::Date publishDate,
                                             std::string_view stationSubdomain,
                                             const ContextPtr& context, bool createIfNotExists);

    ManagedObjectPtr streamMOWithStreamURL(std::string_view streamURL,
                                           std::string_view stationSubdomain,
                                           const ContextPtr& context, bool createIfNotExists);
    // The same for a station at hand (in its own context): the station is not looked up again.
    ManagedObjectPtr streamMOWithStreamURL(std::string_view streamURL,
                                           const ManagedObjectPtr& station, bool createIfNotExists);
    ManagedObjectPtr songWithArtist(std::string_view artist, std::string_view title,
                                    std::string_view source, const ContextPtr& context,
                                    bool createIfNotExists);
    ManagedObjectPtr entityNamed(std::string_view entityName,
                                 const foundation::Value& entityKeyFieldValue,
                                 std::string_view entityKeyFieldName, const ContextPtr& context);
    // Genre and Topic by name.
    ManagedObjectPtr entityNamed(std::string_view entityName, std::string_view entityId,
                                 const ContextPtr& context);
    ManagedObjectPtr userWithID(std::optional<long long> userId, const ContextPtr& context);
    void mergeAllUsers();
    std::optional<std::vector<std::string>> filterForNotExistingStations(
        const std::optional<std::vector<std::string>>& subdomains, const ContextPtr& context,
        unsigned type);
    std::optional<std::vector<std::string>> filterForNotExistingEpisodes(
        const std::optional<std::vector<std::string>>& episodeIds, const ContextPtr& context);
    std::optional<ObjectList> dynamicListResultMOsForStationType(unsigned type);

    // --- queries (main context; empty when the store is not available) ---
    std::optional<store::MutableOrderedSet> stationSetForSystemName(std::string_view systemName);
    std::optional<store::MutableOrderedSet> listStationTop100();
    std::optional<store::MutableOrderedSet> listPodcastTop100();
    std::optional<store::MutableOrderedSet> listLocalPodcasts();
    std::optional<store::MutableOrderedSet> listTrendingPodcasts();
    std::optional<store::MutableOrderedSet> listMyStationsPodcasts();
    std::optional<store::MutableOrderedSet> favoriteStations();
    std::optional<store::MutableOrderedSet> favoritePodcasts();
    std::optional<store::MutableOrderedSet> favoritesForStationType(unsigned type);
    std::optional<store::MutableOrderedSet> episodesInUserPlaylist();

    ObjectList localRadios();
    ObjectList listLocalRadios();
    store::Predicate recentRadiosPredicate() const;
    ObjectList listRecentlyPlayedRadiosWithLimit(std::optional<std::size_t> limit);
    ObjectList listRecentlyPlayedRadios();
    ObjectList listRecentlyPlayedEpisodesWithLimit(std::optional<std::size_t> limit);
    ObjectList listRecentlyPlayedEpisodes();
    ObjectList listDownloadedEpisodes();
    ObjectList listLatestEpisodesCount(std::size_t count);
    ObjectList listLatestEpisodes();
    ObjectList listLastPlayedEpisodesCount(std::size_t count);
    ObjectList podcastsWithPushSubscription();
    ObjectList podcastsWithNewEpisodesPushSubscription();
    ObjectList podcastsWithAutodownload();
    std::optional<store::MutableOrderedSet> searchResultsForTerm(
        std::string_view term, std::string_view withSearchSegment);

    std::optional<ObjectList> searchResultsWithDynamicGroupName(std::string_view group);
    std::optional<ObjectList> stationListsWithDynamicGroupName(std::string_view group);
    ObjectList listDynamicGroupRecommendationsForGroupName(std::string_view group);
    ObjectList listDynamicGroupRadioRecommendations();
    ObjectList listDynamicGroupPodcastRecommendations();

    // Distinct non-null values in fetch order (private context).
    std::optional<foundation::Array> stationValuesForAttribute(std::string_view attribute,
                                                               const store::Predicate& predicate);
    std::optional<foundation::Array> stationSubdomainsForPredicate(
        const store::Predicate& predicate);
    std::optional<foundation::Array> familiesOfRecentRadios();
    std::optional<foundation::Array> familiesOfLocalRadios();

    // Counts (private context; 0 when the store is not available).
    std::size_t lastPlayedCount();
    std::size_t numberOfActiveBundesligaMatches();
    std::size_t favoritesCountWithKeyPath(std::string_view keyPath);
    std::size_t radioFavoritesCount();
    std::size_t podcastFavoritesCount();
    std::size_t episodePlaylistCount();

    // Gives the members positions 1..n in orderedSetPosition and every other row 0; no save.
    void setEntity(std::string_view entityName, const ObjectList& positionsWithOrderedSet);

    void reportRadioFavoritesCount();
    void reportPodcastFavoritesCount();
    void reportPlaylistStatus();
    void reportRecentFavoriteNames();

    // --- play status ---
    void registerNotifications();
    void setStreamPlayingStatus(unsigned status, std::string_view forRadioSubdomain);
    void setStreamPlayingStatus(unsigned status, std::string_view forPodcastSubdomain,
                                std::optional<std::string> episodeId);
    void setAllStationsToNotPlaying();
    void setAllStationsToNotPlayingExceptForSubdomain(std::optional<std::string> subdomain);
    void setAllEpisodesToNotPlaying();
    void setAllEpisodesToNotPlayingExceptForEpisode(std::optional<std::string> episodeId);
    void setAllPodcastEpisodesToNotPlaying();
    void setStreamIsPlayingWithNotification(const foundation::Notification& notification);
    // Moves the stopped item to the end of the recents; returns at once.
    void userStoppedStation(std::string_view subdomain, unsigned type);

    // --- last played item ---
    void saveLastStationFromNotification(const foundation::Notification& notification);
    void saveLastStationSubDomain(std::string_view subdomain, const foundation::Value& stationID,
                                  std::optional<std::string> episodeID, unsigned stationType);

    // --- Stations, lists, search, favourites, dynamic groups ---
    // Writes an array of station records in a private context, then announces their ids.
    // Anything but an array stores nothing.
    void saveStations(const foundation::Value& answer, bool isPodcast, std::string_view urlString);
    void saveStations(const foundation::Value& answer, bool isPodcast, bool isPlaylist,
                      std::string_view urlString);
    void saveFamilyPodcasts(const foundation::Value& answer, std::string_view forStation,
                            std::string_view urlString);
    void saveFamilyStations(const foundation::Value& answer, std::string_view forStation,
                            std::string_view urlString);
    void saveSimilarStations(const foundation::Value& answer, std::string_view forStation,
                             std::string_view urlString);
    void saveStations(const foundation::Value& answer, unsigned type, std::string_view withRelation,
                      std::string_view toStation, std::string_view totalCountName,
                      std::string_view notificationName, std::string_view urlString);
    // Replaces a radio's played songs; returns at once.
    void saveSongs(const foundation::Value& answer, std::string_view forStation);
    void saveBookmarks(const foundation::Value& answer);
    // One page of the stations by first letter: asks for the next page and for the details.
    void saveLetterStations(const foundation::Value& answer, const foundation::Value& metaData,
                            std::string_view urlString);
    static const std::vector<std::string>& logoKeys();
    // Stores a downloaded logo and its reduced copies on the station named by its object-ID
    // URI; returns at once. unknownImageHost: an image of no known kind, always reduced.
    void saveImageData(const std::vector<std::uint8_t>& data, std::string_view imageURL,
                       std::string_view imageName, std::string_view entityURI,
                       bool unknownImageHost);
    // Asks the backend client for the logos a main-context station lacks (main thread).
    void checkMissingLogosForStation(const ManagedObjectPtr& station);
    void checkMissingLogosForStationObjectID(std::string_view objectURI);
    static long long bitRateForStreamURL(std::string_view streamURL);

    // Station lists: one writer for every named list; the membership is replaced in order.
    void saveStationList(const foundation::Value& answer, std::string_view listSystemName,
                         std::string_view notificationName, bool isPodcast,
                         std::optional<std::string> urlString);
    void saveStationList(const foundation::Value& answer, std::string_view listSystemName,
                         std::string_view notificationName, const foundation::Value& userInfo,
                         bool isPodcast, std::optional<std::string> urlString);
    // `done` runs once the list is written and announced (on the store's queue), or when
    // nothing is written.
    void saveStationList(const foundation::Value& answer, std::string_view listSystemName,
                         std::string_view notificationName, const foundation::Value& userInfo,
                         bool isPodcast, bool isPlaylist, std::optional<std::string> urlString,
                         std::function<void()> done = {});
    void savePlaylists(const foundation::Value& answer, std::optional<std::string> urlString,
                       std::function<void()> done = {});
    void saveLazyLoadedPlaylists();
    std::size_t podcastPlaylistsCount();
    void updateEpisodesForDynamicPodcastPlaylist(std::string_view playlistId);
    void saveLocalStations(const foundation::Value& answer, std::string_view urlString);
    void saveLocalFamilies(const foundation::Value& answer, std::string_view urlString);
    void saveNowPlaying(const foundation::Value& answer, const foundation::Value& forStations);
    void saveRecentStations(const foundation::Value& answer);
    void saveShortlistStations(const foundation::Value& answer);
    void saveAdfreeRadios(const foundation::Value& answer, std::function<void()> done = {});
    void savePodcastTeaser(const foundation::Value& answer);
    void prefetchPodcastsInPlaylists(std::size_t chunkSize,
                                     const std::vector<std::string>& podcastIDs);
    void preCreateEntitiesContainedInPlaylists(const foundation::Value& playlists);
    static unsigned randomNumberBetween(unsigned low, unsigned high);

    // Search and tag results. A text-search result is emptied when found again after a day, a
    // tag result outside a dynamic group after three days.
    ManagedObjectPtr searchResultForTerm(const foundation::Value& term,
                                         const foundation::Value& segment,
                                         const foundation::Value& filterDate,
                                         const foundation::Value& filterLanguages,
                                         const ContextPtr& context);
    // Call on the context's queue.
    ManagedObjectPtr searchResultForTagType(std::string_view tagType, std::string_view systemTag,
                                            unsigned stationType, const ContextPtr& context);
    void saveSearchStation(const foundation::Value& answer, const foundation::Value& searchTerm,
                           const foundation::Value& searchSegment, unsigned stationType,
                           const foundation::Value& filterDate,
                           const foundation::Value& filterLanguages, std::string_view urlString);
    void saveSearchEpisode(const foundation::Value& answer, const foundation::Value& searchTerm,
                           const foundation::Value& searchSegment,
                           const foundation::Value& filterDate,
                           const foundation::Value& filterLanguages, std::string_view urlString);
    void saveSearchEpisode(const foundation::Value& answer, const foundation::Value& searchTerm,
                           const foundation::Value& searchSegment);
    void saveTaggedStations(const foundation::Value& answer, std::string_view tagType,
                            std::string_view systemTag, std::optional<std::string> dynamicGroup,
                            unsigned stationType, std::string_view urlString);
    void saveTaggedStations(const foundation::Value& answer, std::string_view tagType,
                            std::string_view systemTag, unsigned stationType,
                            std::string_view urlString);
    void deleteSongSearchResults(const ContextPtr& context);
    void removeSearchResults();
    void deleteSearchResultImages();
    // Drops the station's image data unless its object ID is kept (an empty keep set keeps
    // nothing). Call on the station's context queue.
    void deleteLogosInStationMO(const ManagedObjectPtr& station,
                                const foundation::Value& foundInSearchSegment,
                                const std::vector<std::string>& ifNotInStationIds);

    // Dynamic groups, editor tips, recommended and sponsored stations.
    void saveRecommendedStationLists(const foundation::Value& answer, unsigned stationType);
    // `done` runs once the group is written (on the store's queue), so that callers can
    // keep their saves in order.
    void saveInterestRadioLists(const foundation::Value& answer, std::function<void()> done = {});
    void saveInterestPodcastLists(const foundation::Value& answer, std::function<void()> done = {});
    void saveRecommendedStationLists(const foundation::Value& answer, unsigned stationType,
                                     bool asSearchResults, bool fromRemoteConfig,
                                     std::function<void()> done = {});
    void saveHighlightStations(const foundation::Value& answer, std::function<void()> done = {});
    void cleanStationListsForDynamicGroup(std::string_view group);
    void cleanStationTagSearchResultsForDynamicGroup(std::string_view group);
    void cleanDynamicGroup(std::string_view group, std::string_view forEntity);
    void saveEditorTips(const foundation::Value& answer);
    void clearEditorTips();
    void clearEditorSponsoredStations();
    void clearEditorTipsWithPredicate(const store::Predicate& predicate);
    void saveRecommendedStations(const foundation::Value& answer);
    void configureHomeStationWithNativeCustomTemplateAd(
        const std::shared_ptr<NativeCustomTemplateAd>& ad);
    void configureRadioDiscoverSponsoredStationAd(
        const std::shared_ptr<NativeCustomTemplateAd>& ad);
    void configurePodcastDiscoverSponsoredStationAd(
        const std::shared_ptr<NativeCustomTemplateAd>& ad);
    void configureRadioDetailsSponsoredStationAd(const std::shared_ptr<NativeCustomTemplateAd>& ad);
    void configureSponsoredStationAd(const std::shared_ptr<NativeCustomTemplateAd>& ad,
                                     std::string_view sponsoredAttribute,
                                     std::string_view notificationName);
    void clearHomeSponsoredStation();
    void clearRadioDiscoverSponsoredStation();
    void clearPodcastDiscoverSponsoredStation();
    void clearRadioDetailsSponsoredStation();
    void clearSponsoredStationForAttribute(std::string_view attribute);

    // Favourites, playlist and push subscriptions.
    void addFavoriteStation(std::string_view subdomain, unsigned type);
    void removeRadioFavorites();
    void removePodcastFavorites();
    void removeEpisodeFavorites();
    void removeFavorites();
    void removePodcastSubscriptions();
    // Renames the rows of the old ids to newId and saves. When a row with newId exists as
    // well, the renamed row survives and takes over the other row's memberships.
    void changeStationIds(const std::vector<std::string>& aliases, std::string_view toId,
                          const ContextPtr& context);
    void resetPlayedStations();
    void resetPlayedEpisodes();
    void cleanRecentStations();
    void deleteStationForSubdomain(std::string_view subdomain, unsigned type);
    foundation::Value lastDateForAction(std::string_view key);
    bool lastAction(std::string_view key, long long wasWithinSeconds);
    void notifyAboutBookmarksUpdate();
    void notifyAboutUserPlaylistUpdate();
    // --- end stations block ---

    // The car's playable-content data source. Nothing in the application assigns one; the
    // shell tells it to drop its observers when the application returns to the foreground.
    const std::shared_ptr<PlayableContentObservers>& carplayDataSource() const {
        return carplayDataSource_;
    }
    void setCarplayDataSource(std::shared_ptr<PlayableContentObservers> source) {
        carplayDataSource_ = std::move(source);
    }

    // --- Episodes, stored audio, mirror, clean-ups, imports ---
    // Writes an episodes answer ({"episodes": [...], "totalCount": n}) in a private context
    // and returns when the store work is done. Only a well-formed answer that lacks the one
    // requested active episode removes that episode, and never one with stored audio.
    void savePodcastEpisodes(const foundation::Value& answer, std::optional<std::string> subdomain,
                             std::optional<std::vector<std::string>> subdomains,
                             std::optional<std::vector<std::string>> requestedEpisodeIds);
    void savePodcastEpisodes(const foundation::Value& answer, std::string_view subdomain);
    void savePodcastEpisodes(const foundation::Value& answer,
                             const std::vector<std::string>& subdomains);
    void savePodcastEpisodes(const foundation::Value& answer, std::string_view subdomain,
                             const std::vector<std::string>& requestedEpisodeIds);

    // Download state of an episode, addressed by its object-ID URI string. The asynchronous
    // ones run on a fresh private context and return at once.
    void setPodcastURL(std::string_view url, std::string_view fileName,
                       std::optional<std::string> objectIDString);
    void setDownloading(bool downloading, std::string_view objectIDString);
    void setProgress(double progress, std::string_view objectIDString);
    void notifyAboutProgress(double progress, std::string_view objectIDString);
    // Synchronous.
    void saveResumeablePodcastData(const foundation::Data& data, std::string_view objectIDString);
    // Synchronous; announces the completion only when the save succeeded.
    void savePodcastData(const foundation::Data& data, std::string_view fileName,
                         std::string_view objectIDString);
    void notifyAboutDownloadCommpletedForPodcastEntityID(std::string_view objectIDString);
    void setCancelledForPodcastObjectIDString(std::string_view objectIDString);
    void setCancelledForPodcastObjectIDString(std::string_view objectIDString,
                                              bool deleteCompletedDownload);
    std::optional<foundation::Data> downloadedDataForPodcastObjectIDString(
        std::string_view objectIDString);
    ManagedObjectPtr episodeForObjectIDString(std::string_view objectIDString,
                                              const ContextPtr& context);
    long long estimatedBytesForEpisode(std::optional<std::string> objectIDString,
                                       const ContextPtr& context);
    // The name itself when it is a plain file name, else one made from the episode id
    // (or a UUID), so that a download never names a file outside the episodes folder.
    static std::string safeEpisodeFileName(std::string_view proposed, std::string_view episodeId);
    // The play request of an episode, as the download starter reads it.
    static foundation::Value playInfoForEpisode(const ManagedObjectPtr& episode);

    // Mirror of favourites, recents and play state into the standard defaults; the
    // application delegate carries them on to the cloud store and the app group.
    void saveFavoritesToUserDefaultsAndCloud();
    void saveRecentStationsToUserDefaultsAndCloud();
    void saveRecentEpisodesToUserDefaultsAndCloud();
    static const std::vector<std::string>& userSettingsKeys();
    static void copyUserDefaultsFrom(foundation::UserDefaults& from, foundation::UserDefaults& to);
    void saveUserSettingsToSharedDefaults();
    void importUserSettingsFromSharedDefaults();
    // Marks what plays as the latest item and writes the recent logos for the home widget.
    // Blocks until done.
    void exportRecentlyPlayed();
    // A mirrored value as it may be stored: elements of the wrong type are dropped one by
    // one; null when the value itself has the wrong shape (or the key is not mirrored).
    static foundation::Value checkedMirrorValue(std::string_view key,
                                                const foundation::Value& value);
    // The listener's mirrored collections (favourite stations, favourite podcasts, episode
    // playlist, push subscriptions) as bits, in this order. The mirror replaces a kept list
    // with an empty one only when the store held items of it in this process: otherwise the
    // store lost them (a new or emptied file), and the kept copy is what restores them.
    // Those the store holds items of now, remembered as held.
    unsigned storedCollections();
    // Those the mirrored copy in `defaults` keeps items of.
    static unsigned keptCollections(foundation::UserDefaults& defaults);

    // Clean-ups and maintenance.
    void checkAutoDeletion();
    // Main thread only.
    void cleanEpisodeDuplicates();
    void removeOrphanedStreams();
    void deleteAllStreamsForStationSubdomain(std::string_view subdomain, const ContextPtr& context);
    std::size_t downloadedEpisodesCount();
    void resumeDownloads();
    void updateLastPlayedPositions();

    // Imports of the mirrored values back into the store (any thread; they block on the
    // main context).
    void importFavoritesFromUserDefaultsIfNecessary();
    void importFavoritesFromUserDefaults();
    void importFavoritesFromUserSharedDefaults();
    void importFavoritesFromDefaults(foundation::UserDefaults& defaults);
    void importPlayStateFromUserDefaults();
    void importPlayStateFromUserSharedDefaults();
    void importPlayStateFromDefaults(foundation::UserDefaults& defaults);
    // --- end episodes block ---

private:
    std::shared_ptr<PlayableContentObservers> carplayDataSource_;
    // Clears a record's play-on-arrival mark; true when it had one. A requested record the
    // backend's answer leaves out is not known there: whoever asked to play it is told.
    static bool takeAutoplay(const ManagedObjectPtr& record);
    void onStreamStatusChanged(const foundation::Notification& n);
    void onPlay(const foundation::Notification& n);
    void onStreamNowPlayingChanged(const foundation::Notification& n);
    ObjectList fetchMain(std::string_view entityName, const store::Predicate& predicate,
                         const char* sortKey, bool ascending, std::size_t limit,
                         const char* selector);
    std::size_t countInPrivateContext(std::string_view entityName,
                                      const store::Predicate& predicate);
    void setAllEpisodesToNotPlaying(std::optional<std::string> exceptEpisode,
                                    const char* errorMessage);
    // While an ingest writes a batch of records into a private context on this thread, the
    // station look-ups in that context leave saving to the ingest, which saves once a batch.
    // Pass nullptr to end it.
    static void deferLookupSaves(const store::ManagedObjectContext* context);
    static bool lookupSavesDeferred(const ContextPtr& context);
    static const store::ManagedObjectContext* lookupSavesDeferredContext();

    // The mirrored collections' keys as last written, kept in step with the store's changes
    // so that a change of one member reads only what changed (EntityManagerMirror.cpp).
    struct MirrorCache;
    std::shared_ptr<MirrorCache> mirrorCache_;
    foundation::NotificationCenter::ObserverToken mirrorObserver_;
    void observeMirroredKeys();

    // The now-playing titles known to be on disk, so that a poll bringing them again makes
    // no context (EntityManagerLists.cpp).
    struct StoredTitles;
    std::shared_ptr<StoredTitles> storedTitles_;
    foundation::NotificationCenter::ObserverToken storedTitlesObserver_;
    void observeStoredTitles();

    ContextPtr mainContext_;
    std::shared_ptr<store::Store> coordinator_;
    // storedCollections' bits of the lists the store held items of in this process.
    std::atomic<unsigned> collectionsHeld_{0};
    ManagedObjectPtr userMO_;
    foundation::NotificationCenter::ObserverToken didSaveObserver_;
    std::vector<foundation::NotificationCenter::ObserverToken> playerObservers_;
};

}  // namespace tunora
