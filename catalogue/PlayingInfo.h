#pragma once
// Play-request dictionaries built from catalogue objects of the main context: the PlayInfo
// of a station or episode, its PlayInfoStation, PlayInfoStream entries and the
// PlayInfoDataSource (the list the item was started from). The list's predicate travels
// as {"format", "arguments"} and its sort descriptors as [{"key", "ascending"}], so that a
// request can be kept in user defaults and read back with the store's own parser.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"

namespace store {
class ManagedObject;
class Predicate;
class SortDescriptor;
}  // namespace store

namespace tunora::PlayingInfo {

using ObjectPtr = std::shared_ptr<store::ManagedObject>;
using Objects = std::vector<ObjectPtr>;

// --- station builders (nil Value on a wrong entity or a missing subdomain) ---
foundation::Value playInfoWithStationListName(const ObjectPtr& station,
                                              std::optional<std::string> listName,
                                              foundation::Value predicate,
                                              foundation::Value sortDescriptors,
                                              const Objects* orderedSet, bool noPrerollAd);
foundation::Value playInfoWithStationListName(const ObjectPtr& station,
                                              std::optional<std::string> listName,
                                              foundation::Value predicate,
                                              foundation::Value sortDescriptors, bool noPrerollAd);
foundation::Value playInfoWithStationListName(const ObjectPtr& station,
                                              std::optional<std::string> listName,
                                              foundation::Value predicate, bool noPrerollAd);
foundation::Value playInfoWithStationListName(const ObjectPtr& station,
                                              std::optional<std::string> listName,
                                              foundation::Value predicate);
foundation::Value playInfoNoPrerollAd(const ObjectPtr& station, bool noPrerollAd);
foundation::Value playInfo(const ObjectPtr& station);

// --- episode builders (noPrerollAd is always YES in the result) ---
foundation::Value playInfoForEpisodeListName(const ObjectPtr& episode,
                                             std::optional<std::string> listName,
                                             foundation::Value predicate,
                                             foundation::Value sortDescriptors,
                                             const Objects* orderedSet, bool noPrerollAd);
foundation::Value playInfoForEpisode(const ObjectPtr& episode);

// --- kind tests ---
// The entity is "PodcastEpisode".
bool isEpisode(const ObjectPtr& object);
// A "Station" whose isPodcastStation is set or whose type is "podcast"; other entities
// answer NO (and log it).
bool isPodcast(const ObjectPtr& object);
// A "Station" that is no podcast.
bool isRadio(const ObjectPtr& object);
// A station with any of the four sponsored flags; never an episode.
bool isSponsored(const ObjectPtr& object);

// A pre-roll started less than 180 s ago and no stream has played since.
bool recentPrerollWithoutSuccessfulStream();
// A radio station whose hasValidStreams is set and NO, or that has no streams.
bool isRadioWithoutValidStream(const ObjectPtr& object);
// No station is blocked locally here.
bool isRadioWithLocalBlock(const ObjectPtr& object);

// --- state tests (main-context objects) ---
// A "Station" whose isPlaylist is set; other entities answer NO (and log it).
bool isPodcastPlaylist(const ObjectPtr& object);
// streamPlayingStatus is loading (1) or playing (2).
bool isPlaying(const ObjectPtr& object);
// In the user's favourite stations or favourite podcasts.
bool isStationBookmark(const ObjectPtr& object);
bool isEpisodeInUserPlaylist(const ObjectPtr& object);
// isNew, never played and published no more than 7 whole days ago (no date: recent).
bool isNewEpisode(const ObjectPtr& object);
// New episodes of a podcast; 0 for a radio or another entity.
unsigned long numberOfNewEpisodes(const ObjectPtr& object);
// 0…1 of an episode's duration listened; 1 from 5 s before the end or when completed.
float playbackProgress(const ObjectPtr& object);

// --- display texts (empty where nothing applies) ---
std::string countryAndGenresLabelText(const ObjectPtr& object);
std::string podcastDescriptionText(const ObjectPtr& object);
// The day and time line of an episode row; the position is the player's for the episode
// the player holds (same id), else the stored one.
std::string subtitleForEpisodeMO(const ObjectPtr& episode);
std::string subtitleForCurrentTime(long long seconds, const ObjectPtr& episode);
// The families archived in familiesData, else the single family; nothing when neither.
std::optional<std::vector<std::string>> families(const ObjectPtr& object);
// The same from the two values, read without the object.
std::optional<std::vector<std::string>> families(const foundation::Value& familiesData,
                                                 const foundation::Value& family);

// --- actions (main thread; the context is saved where the steps say so) ---
void toggleBookmark(const ObjectPtr& object);
void toggleEpisodeUserPlaylist(const ObjectPtr& episode);
// sendSubscriptions NO leaves the send to the caller (one send after a batch of changes).
void setNewEpisodePushSubscriptionEnabled(const ObjectPtr& object, bool enabled,
                                          bool sendSubscriptions = true);
void addNewEpisodePushSubscription(const ObjectPtr& object);
void removeNewEpisodePushSubscription(const ObjectPtr& object);
// The bodies of the row actions (the swipe factories live with the lists). None saves.
void removeFromRecentStations(const ObjectPtr& station);
void deletePodcastDownloads(const ObjectPtr& podcast);
void deleteEpisodeDownload(const ObjectPtr& episode);
void hideEpisodeInRecent(const ObjectPtr& episode);

// --- stream order: playlists first, then AAC, then bit rate ascending with 0 last ---
struct StreamOrderKey {
    bool playlist = false;
    bool aac = false;
    long long bitRate = 0;
};
StreamOrderKey streamOrderKey(std::string_view contentType, std::string_view streamURL,
                              long long bitRate);
// A strict weak order over keys (a total order on the three fields).
bool streamOrderLess(const StreamOrderKey& a, const StreamOrderKey& b);
// The station's streams that are not marked original, in stream order (stable).
Objects orderedStreams(const ObjectPtr& station);

// --- list context values ---
foundation::Value listPredicate(std::string_view format, foundation::Value arguments);
foundation::Value sortDescriptor(std::string_view key, bool ascending);
// The store predicate of a list-predicate value; nullopt when absent or not parsable.
std::optional<store::Predicate> predicateFromValue(const foundation::Value& value);
std::vector<store::SortDescriptor> sortDescriptorsFromValue(const foundation::Value& value);

}  // namespace tunora::PlayingInfo
