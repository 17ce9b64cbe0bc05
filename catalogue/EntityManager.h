#pragma once
// The single owner of all writing to the catalogue store: hands out the main context for
// reading and a private context for every write, merges private saves into the main
// context, offers generic and named look-ups, queries and counts, keeps the play status
// of stations and episodes in step with the player, and announces store changes through
// the main thread's notification queue.
#include <cstddef>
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

namespace store {
class ManagedObject;
class ManagedObjectContext;
class Store;
enum class ExpressionResultType;
}  // namespace store

namespace tunora {

using ManagedObjectPtr = std::shared_ptr<store::ManagedObject>;
using ContextPtr = std::shared_ptr<store::ManagedObjectContext>;
using ObjectList = std::vector<ManagedObjectPtr>;

class EntityManager {
public:
    // Names of the private contexts whose saves are merged into the main context.
    static constexpr const char* kPrivateContextName = "RadioPrivateBackgroundContext";
    static constexpr unsigned kTypeRadio = 0;
    static constexpr unsigned kTypePodcast = 1;

    // Created once; creation registers the player observers and takes the application
    // delegate's main context (on the main thread). Create it on the main thread at
    // start-up so that no worker thread ever waits for the main thread here.
    static EntityManager& sharedInstance();
    // Replaces the singleton (tests); nullptr lets the next sharedInstance() build one.
    static void setSharedInstanceForTesting(std::shared_ptr<EntityManager> instance);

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

private:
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

    ContextPtr mainContext_;
    std::shared_ptr<store::Store> coordinator_;
    ManagedObjectPtr userMO_;
    foundation::NotificationCenter::ObserverToken didSaveObserver_;
    std::vector<foundation::NotificationCenter::ObserverToken> playerObservers_;
};

}  // namespace tunora
