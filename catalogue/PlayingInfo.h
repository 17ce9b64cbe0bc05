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
