/*
 * Builds the dictionaries that describe what to play, from station and episode objects of the
 * store, and answers kind and stream questions about those objects. A station request sorts the
 * station's streams, takes the first URL as the one to play, and hands over to the episode builder
 * when the station is a podcast with a playable newest episode. Both builders end in a dictionary
 * with a nested station entry, whose data source names the list the item came from as a predicate
 * and sort descriptors in plain values. Those plain values can be turned back into store objects
 * by the two FromValue functions. Building is not free of side effects: an ordered set can be
 * renumbered through the entity manager, and a radio without a URL gets a new playing status
 * there.
 */
#include "catalogue/PlayingInfo.h"

#include <algorithm>
#include <cmath>

#include "catalogue/CatalogueLog.h"
#include "catalogue/CatalogueModel.h"
#include "catalogue/EntityManager.h"
#include "foundation/Clock.h"
#include "foundation/StringUtils.h"
#include "foundation/UserDefaults.h"
#include "store/EntityDescription.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectID.h"
#include "store/Model.h"
#include "store/Predicate.h"
#include "store/SortDescriptor.h"

namespace tunora::PlayingInfo {
namespace {

using catalogue_log::fmt;
using foundation::StringUtils;
using foundation::Value;

// Compared with the absolute age of the stored date, in seconds; exactly 180 no longer counts as
// recent.
constexpr double kRecentPrerollSeconds = 180;
constexpr const char* kRecentPrerollKey = "TNRRecentPrerollTimeStampWithoutSuccessfulStream";

// The logger is a function-local static, so it is built on first use and shared by every later
// call.
const foundation::Logger& playerLog() {
    static const foundation::Logger log("de.tunora.tunora", "Player");
    return log;
}

// The attribute's value, or null when the entity has no such attribute.
Value playingInfoAttr(const store::ManagedObject& object, std::string_view key) {
    // The entity is asked first because the same helpers read stations, episodes and streams,
    // which do not share one set of attributes.
    if (!object.entity().attributeNamed(key)) return {};
    return object.valueForKey(key);
}

// A missing attribute, a null and a value of another type all come back as empty text, so callers
// test for empty and cannot tell these cases apart.
std::string playingInfoText(const store::ManagedObject& object, std::string_view key) {
    const Value v = playingInfoAttr(object, key);
    return v.isString() ? v.string() : std::string();
}

// Empty text counts as not set, but any other non-null value counts as set, a number 0 included.
bool isSet(const Value& v) { return v.isString() ? !v.string().empty() : !v.isNil(); }

std::string lastComponentExtension(std::string_view url) {
    std::string_view path = url;
    // The query and fragment go first, so that a slash or dot inside them cannot be taken for part
    // of the path.
    if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
    if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
        path = path.substr(scheme + 3);
        auto slash = path.find('/');
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (auto slash = path.rfind('/'); slash != std::string_view::npos)
        path = path.substr(slash + 1);
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return "no-file-extension";
    return StringUtils::lowercase(path.substr(dot + 1));
}

Value stringArray(std::vector<std::string> names) {
    foundation::Array out;
    for (auto& n : names) out.emplace_back(std::move(n));
    return Value(std::move(out));
}

// An entity without the relationship gives an empty array, not null, and related objects whose
// name is not text are left out.
Value namesOf(const store::ManagedObject& object, std::string_view relationship) {
    std::vector<std::string> names;
    if (object.entity().relationshipNamed(relationship))
        for (const auto& o : object.objectsValueForKey(relationship))
            if (auto n = o->valueForKey("name"); n.isString()) names.push_back(n.string());
    return stringArray(std::move(names));
}

// The address is stored under two spellings, as in the request itself, so a reader of either key
// finds it. The bit rate stays a number when it is one and becomes empty text otherwise, so the
// key is present in each entry.
Value playInfoStream(const store::ManagedObject& stream) {
    const std::string url =
        StringUtils::trimmingWhitespaceAndNewlines(playingInfoText(stream, "streamURL"));
    Value bitRate = playingInfoAttr(stream, "bitRate");
    return Value::dictionary({{"streamURL", url},
                              {"streamUrl", url},
                              {"contentType", playingInfoText(stream, "contentType")},
                              {"bitRate", bitRate.isNumber() ? bitRate : Value("")}});
}

// Whether the model's entity keeps a hand-made order in `orderedSetPosition` (stations do,
// episodes do not: an episode list keeps the predicate and order its poster gives).
bool numbersOrderedSets(std::string_view entityName) {
    const auto* entity = CatalogueModel::model()->entityNamed(entityName);
    return entity && entity->attributeNamed("orderedSetPosition");
}

// Describes the list the item was started from. With an ordered set of an entity that has
// orderedSetPosition, the set is first handed to the entity manager, and the caller's predicate
// and sort descriptors are replaced by "position above 0, ascending". In the other cases, such as
// a null set, the caller's values pass through unchanged.
Value dataSource(std::string_view entityName, std::string listName, Value predicate,
                 Value sortDescriptors, const Objects* orderedSet) {
    if (orderedSet && numbersOrderedSets(entityName)) {
        // This acts on the entity manager, so the builders call dataSource only after the checks
        // that can still end in a null result.
        EntityManager::sharedInstance().setEntity(entityName, *orderedSet);
        predicate = listPredicate("orderedSetPosition > %@", Value::array({0}));
        sortDescriptors = Value::array({sortDescriptor("orderedSetPosition", true)});
    }
    return Value::dictionary({{"stationListName", std::move(listName)},
                              {"stationListPredicate", std::move(predicate)},
                              {"stationListSortDescriptors", std::move(sortDescriptors)}});
}

// Logos, language, genres, topics and family shared by both station variants.
void addCommonStationKeys(Value& s, const store::ManagedObject& station) {
    // Pairs of dictionary key and store attribute. Only these logo addresses are written here, and
    // an unset one leaves its key out; the callers write language, genres, topics and family
    // themselves.
    static constexpr std::pair<const char*, const char*> kLogos[] = {{"logo100URL", "logo100x100"},
                                                                     {"logo300URL", "logo300x300"},
                                                                     {"logo175URL", "logo175x175"}};
    for (const auto& [key, attribute] : kLogos)
        if (auto v = playingInfoAttr(station, attribute); isSet(v)) s.set(key, v);
}

// Picks the episode with the latest published date. An undated episode is taken only while nothing
// else has been found, and any dated one replaces it: undated A, then B of 1 May, then C of 3 May
// ends with C. On equal dates the earlier one in the relationship's order stays. Returns null when
// there are no episodes.
ObjectPtr newestEpisode(const store::ManagedObject& podcast) {
    ObjectPtr best;
    for (const auto& e : podcast.objectsValueForKey("podcastEpisodes")) {
        const Value published = e->valueForKey("published");
        if (!published.isDate()) {
            if (!best) best = e;
            continue;
        }
        const Value bestDate = best ? best->valueForKey("published") : Value();
        if (!best || !bestDate.isDate() ||
            published.date().timeIntervalSince1970() > bestDate.date().timeIntervalSince1970())
            best = e;
    }
    return best;
}

// Builds the station part of an episode request: logos, names and country come from the podcast,
// while the single stream entry and the now-playing title come from the episode.
Value episodeStation(const store::ManagedObject& podcast, const Value& streamEntry,
                     const std::string& episodeTitle, Value source) {
    Value s;
    addCommonStationKeys(s, podcast);
    for (const char* key : {"logo175x175Data", "logo100x100Data"})
        if (auto v = playingInfoAttr(podcast, key); v.isData() && !v.data().empty()) {
            // Whichever size is found first is stored under the same key, so the order of the list
            // above is the order of preference; empty data does not count as found.
            s.set("logo175Data", v);
            break;
        }
    if (auto v = playingInfoAttr(podcast, "logo44x44"); isSet(v)) s.set("logo44URL", v);
    if (auto lang = playingInfoText(podcast, "language"); !lang.empty())
        s.set("languageNames", Value::array({lang}));
    s.set("streams", Value::array({streamEntry}));
    s.set("nowPlaying", Value::dictionary({{"streamTitle", episodeTitle}}));
    s.set("name", playingInfoText(podcast, "name"));
    s.set("genreNames", namesOf(podcast, "genres"));
    s.set("topicNames", namesOf(podcast, "topics"));
    const std::string family = playingInfoText(podcast, "family");
    // No family gives an empty array and not an array holding one empty text.
    s.set("familyNames", family.empty() ? Value::array() : Value::array({family}));
    s.set("country", playingInfoText(podcast, "country"));
    s.set("type", playingInfoAttr(podcast, "isPodcastStation").boolValue() ? 1u : 0u);
    s.set("subdomain", playingInfoText(podcast, "subdomain"));
    s.set("autoDownload", playingInfoAttr(podcast, "autoDownload").boolValue());
    s.set("dataSource", std::move(source));
    if (auto v = playingInfoAttr(podcast, "adParams"); isSet(v)) s.set("adParams", v);
    s.set("adParamsString", playingInfoText(podcast, "adParamsString"));
    return s;
}

}  // namespace

// Reduces a stream to the three fields the order needs. Content type and extension each suffice:
// "audio/x-mpegurl" marks a playlist whatever the URL looks like, and a URL ending in ".m3u8" does
// so without a content type. "audio/aacp" counts as AAC because the subtype is searched for the
// text, not compared whole.
StreamOrderKey streamOrderKey(std::string_view contentType, std::string_view streamURL,
                              long long bitRate) {
    std::string subtype(contentType);
    if (auto slash = subtype.rfind('/'); slash != std::string::npos)
        subtype = subtype.substr(slash + 1);
    subtype = StringUtils::lowercase(subtype);
    const std::string ext = lastComponentExtension(streamURL);
    StreamOrderKey key;
    key.playlist = subtype.find("mpegurl") != std::string::npos || ext == "m3u" || ext == "m3u8";
    key.aac = subtype.find("aac") != std::string::npos || ext == "aac";
    key.bitRate = bitRate;
    return key;
}

// Compares playlist, then AAC, then bit rate, and the rate counts only between two AAC streams.
// Equal keys must answer false both ways, as std::stable_sort requires a strict weak order.
bool streamOrderLess(const StreamOrderKey& a, const StreamOrderKey& b) {
    if (a.playlist != b.playlist) return a.playlist;
    if (a.playlist) return false;  // two playlists: keep their order
    if (a.aac != b.aac) return a.aac;
    // Two streams that are neither playlist nor AAC are equal here whatever their rates, so the
    // stable sort leaves them in their original order.
    if (!a.aac) return false;
    // An unknown rate (0 or less) goes after every known one.
    const bool aKnown = a.bitRate > 0, bKnown = b.bitRate > 0;
    // With AAC rates 0, 128 and 64 the result is 64, 128, 0.
    if (aKnown != bKnown) return aKnown;
    return aKnown && a.bitRate < b.bitRate;
}

// A null station, or an entity without the streamURLs relationship, gives an empty list. Streams
// flagged original are dropped before sorting.
Objects orderedStreams(const ObjectPtr& station) {
    Objects streams;
    if (!station || !station->entity().relationshipNamed("streamURLs")) return streams;
    for (auto& s : station->objectsValueForKey("streamURLs"))
        if (!playingInfoAttr(*s, "original").boolValue()) streams.push_back(s);
    // Keys are worked out once per stream, so the comparator does not read the store or parse URLs
    // again.
    std::vector<std::pair<StreamOrderKey, ObjectPtr>> keyed;
    for (auto& s : streams)
        keyed.emplace_back(
            streamOrderKey(playingInfoText(*s, "contentType"), playingInfoText(*s, "streamURL"),
                           playingInfoAttr(*s, "bitRate").integerValue()),
            s);
    // The sort has to be stable, since many streams compare equal and their given order then
    // decides which one is played.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return streamOrderLess(a.first, b.first);
    });
    Objects out;
    for (auto& [k, s] : keyed) out.push_back(s);
    return out;
}

// Used by the station builder to skip the pre-roll. A missing stamp, or one that is not a date,
// answers false.
bool recentPrerollWithoutSuccessfulStream() {
    const Value stamp =
        foundation::UserDefaults::standardUserDefaults().objectForKey(kRecentPrerollKey);
    if (!stamp.isDate()) return false;
    const double age = foundation::Clock::current().now().timeIntervalSinceDate(stamp.date());
    // The absolute value also covers a stamp in the future, as after the clock was set back: 100
    // seconds ahead still counts as recent, while one an hour ahead does not suppress pre-rolls
    // for that hour.
    if (std::fabs(age) >= kRecentPrerollSeconds) return false;
    playerLog().debug(fmt("No preroll requests during %zd seconds since last streaming error.",
                          {static_cast<long long>(kRecentPrerollSeconds)}));
    return true;
}

bool isRadioWithoutValidStream(const ObjectPtr& object) {
    if (!object || object->entityName() != "Station") return false;
    if (playingInfoAttr(*object, "isPodcastStation").boolValue()) return false;
    const Value valid = playingInfoAttr(*object, "hasValidStreams");
    // A null flag means unknown and falls through to the stream count. A flag that is true does so
    // as well, so a station claiming valid streams but having none still answers true.
    if (!valid.isNil() && !valid.boolValue()) return true;
    // Counts the whole relationship, including streams flagged original that orderedStreams would
    // drop.
    return object->objectsValueForKey("streamURLs").empty();
}

bool isRadioWithLocalBlock(const ObjectPtr&) { return false; }

bool isEpisode(const ObjectPtr& object) {
    return object && object->entityName() == "PodcastEpisode";
}

bool isPodcast(const ObjectPtr& object) {
    if (!object) return false;
    if (object->entityName() != "Station") {
        playerLog().debug("Only stations can be Podcasts.");
        return false;
    }
    return playingInfoAttr(*object, "isPodcastStation").boolValue() ||
           playingInfoText(*object, "type") == "podcast";
}

// The entity is tested before isPodcast, so asking about an episode does not produce that
// function's log line.
bool isRadio(const ObjectPtr& object) {
    return object && object->entityName() == "Station" && !isPodcast(object);
}

// Apart from episodes no entity is excluded by name; an object lacking one of these attributes
// reads as null for it.
bool isSponsored(const ObjectPtr& object) {
    if (!object || isEpisode(object)) return false;
    for (const char* key : {"isRadioDiscoverSponsoredStation", "isPodcastDiscoverSponsoredStation",
                            "isRadioDetailsSponsoredStation", "isHomeSponsoredStation"})
        if (playingInfoAttr(*object, key).boolValue()) return true;
    return false;
}

// Arguments that are not an array are replaced by an empty one, so the result has both keys with
// the types predicateFromValue reads.
Value listPredicate(std::string_view format, Value arguments) {
    return Value::dictionary(
        {{"format", std::string(format)},
         {"arguments", arguments.isArray() ? std::move(arguments) : Value::array()}});
}

Value sortDescriptor(std::string_view key, bool ascending) {
    return Value::dictionary({{"key", std::string(key)}, {"ascending", ascending}});
}

// Reverses listPredicate: each stored argument becomes a predicate argument, in order, and the
// format goes through the store's parser. A format that is not text or does not parse gives
// nullopt instead of a predicate.
std::optional<store::Predicate> predicateFromValue(const Value& value) {
    if (!value["format"].isString()) return std::nullopt;
    std::vector<store::PredicateArgument> args;
    for (const auto& a : value["arguments"].arrayValue()) args.emplace_back(a);
    auto parsed = store::Predicate::parse(value["format"].string(), std::move(args));
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// Entries without a text key are skipped and the others keep their order, which decides the sort
// precedence.
std::vector<store::SortDescriptor> sortDescriptorsFromValue(const Value& value) {
    std::vector<store::SortDescriptor> out;
    for (const auto& d : value.arrayValue())
        if (d["key"].isString()) out.emplace_back(d["key"].string(), d["ascending"].boolValue());
    return out;
}

// Returns null for another entity, for an episode without a stream URL, and for one whose podcast
// is missing or has no subdomain. The last parameter is unnamed and has no effect, as the result
// always carries noPrerollAd true.
Value playInfoForEpisodeListName(const ObjectPtr& episode, std::optional<std::string> listName,
                                 Value predicate, Value sortDescriptors, const Objects* orderedSet,
                                 bool) {
    if (!episode || episode->entityName() != "PodcastEpisode") {
        playerLog().debug("Only PodcastEpisodes can generate play dict.");
        return {};
    }
    const std::string id = playingInfoText(*episode, "id");
    const std::string title = playingInfoText(*episode, "title");
    // Without a predicate from the caller the list is just this episode, found by its id.
    if (predicate.isNil()) predicate = listPredicate("id = %@", Value::array({id}));
    if (sortDescriptors.isNil())
        sortDescriptors = Value::array({sortDescriptor("lastPlayed", true)});
    if (!listName) listName = title;
    const std::string url = playingInfoText(*episode, "streamURL");
    if (url.empty()) return {};
    auto podcast = episode->objectValueForKey("station");
    if (!podcast || playingInfoText(*podcast, "subdomain").empty()) {
        playerLog().debug("no subdomain for playing");
        return {};
    }
    std::string contentType = playingInfoText(*episode, "contentType");
    // The fallback keeps the content type from being empty in both the stream entry and the
    // request.
    if (contentType.empty()) contentType = "audio/mpeg";
    Value source = dataSource("PodcastEpisode", *listName, std::move(predicate),
                              std::move(sortDescriptors), orderedSet);
    Value entry =
        Value::dictionary({{"streamURL", url}, {"streamUrl", url}, {"contentType", contentType}});
    return Value::dictionary(
        {{"station", episodeStation(*podcast, entry, title, std::move(source))},
         {"entityID", episode->objectID().URIRepresentation()},
         {"episodeId", id},
         {"streamURL", url},
         {"streamUrl", url},
         {"contentType", contentType},
         {"title", title},
         {"noPrerollAd", true}});
}

Value playInfoForEpisode(const ObjectPtr& episode) {
    return playInfoForEpisodeListName(episode, std::nullopt, {}, {}, nullptr, true);
}

// The full station builder, to which the shorter overloads forward. A null result means a wrong
// entity or no subdomain; a result that is not null may still have an empty streamURL, so callers
// must check the address separately.
Value playInfoWithStationListName(const ObjectPtr& station, std::optional<std::string> listName,
                                  Value predicate, Value sortDescriptors, const Objects* orderedSet,
                                  bool noPrerollAd) {
    // The stored stamp is consulted only when the caller has not already ruled the pre-roll out,
    // so true always wins and false means "decide from the stamp".
    const bool spare = noPrerollAd || recentPrerollWithoutSuccessfulStream();
    if (!station || station->entityName() != "Station") {
        playerLog().debug("Only Station can generate this play dict.");
        return {};
    }
    const std::string subdomain = playingInfoText(*station, "subdomain");
    if (predicate.isNil()) predicate = listPredicate("subdomain = %@", Value::array({subdomain}));
    if (sortDescriptors.isNil())
        sortDescriptors = Value::array({sortDescriptor("lastPlayed", true)});
    if (!listName) listName = playingInfoText(*station, "name");

    foundation::Array streams;
    for (const auto& s : orderedStreams(station)) streams.push_back(playInfoStream(*s));
    // Streams sorted as MP3, AAC, playlist in the store give the playlist's address here, because
    // orderedStreams puts it first. The station's own streamURL is used only when no stream is
    // left. The text is copied now, since the array is moved into the dictionary further down.
    std::string candidate = streams.empty() ? playingInfoText(*station, "streamURL")
                                            : streams.front()["streamURL"].string();

    // Only the flag decides here, whereas isPodcast also accepts the type text.
    const bool podcast = playingInfoAttr(*station, "isPodcastStation").boolValue();
    // A podcast plays its newest episode, with that episode's own default list; the list name,
    // predicate and sort descriptors given here are not passed on. If the episode cannot be
    // played, building goes on with the station itself.
    if (podcast)
        if (auto newest = newestEpisode(*station))
            if (Value info = playInfoForEpisode(newest); !info.isNil()) return info;
    if (!podcast && candidate.empty()) {
        playerLog().debug(fmt("No streamURL for station %@", {subdomain}));
        // Sets status 3 for the station but does not return: with a subdomain present, the
        // dictionary is still built, with an empty address.
        EntityManager::sharedInstance().setStreamPlayingStatus(3, subdomain);
    }
    if (subdomain.empty()) {
        playerLog().debug("no subdomain for playing");
        return {};
    }
    Value source = dataSource("Station", *listName, std::move(predicate),
                              std::move(sortDescriptors), orderedSet);

    Value s;
    addCommonStationKeys(s, *station);
    // Tries the sizes in order of preference and stores the first non-empty one under the single
    // key logo175Data.
    for (const char* key : {"logo175x175Data", "logo300x300Data", "logo100x100Data"})
        if (auto v = playingInfoAttr(*station, key); v.isData() && !v.data().empty()) {
            s.set("logo175Data", v);
            break;
        }
    if (auto v = playingInfoAttr(*station, "logo44x44"); isSet(v)) s.set("logo44URL", v);
    if (auto city = playingInfoText(*station, "city"); !city.empty()) s.set("city", city);
    if (auto lang = playingInfoText(*station, "language"); !lang.empty())
        s.set("languageNames", Value::array({lang}));
    s.set("streams", Value(std::move(streams)));
    s.set("hideReferer", playingInfoAttr(*station, "hideReferer").boolValue());
    s.set("isEnriched", false);
    // The station's name serves as the stream title, and its nowPlaying text travels separately as
    // the song title.
    s.set("nowPlaying",
          Value::dictionary({{"streamTitle", playingInfoText(*station, "name")},
                             {"songTitle", playingInfoText(*station, "nowPlaying")}}));
    s.set("name", playingInfoText(*station, "name"));
    s.set("genreNames", namesOf(*station, "genres"));
    s.set("topicNames", namesOf(*station, "topics"));
    const std::string family = playingInfoText(*station, "family");
    s.set("familyNames", family.empty() ? Value::array() : Value::array({family}));
    s.set("country", playingInfoText(*station, "country"));
    s.set("type", podcast ? 1u : 0u);
    s.set("subdomain", subdomain);
    s.set("dataSource", std::move(source));
    if (auto v = playingInfoAttr(*station, "adParams"); isSet(v)) s.set("adParams", v);
    // Unlike in the episode variant, the key is left out when the text is empty.
    if (auto v = playingInfoText(*station, "adParamsString"); !v.empty())
        s.set("adParamsString", v);

    // Carries no entityID, episodeId or title, which an episode request has; a reader of both
    // kinds must allow for their absence.
    return Value::dictionary({{"station", std::move(s)},
                              {"streamURL", candidate},
                              {"streamUrl", candidate},
                              {"contentType", ""},
                              {"noPrerollAd", spare}});
}

// Passes a null ordered set, so the caller's predicate and sort descriptors are kept and no
// positions are renumbered.
Value playInfoWithStationListName(const ObjectPtr& station, std::optional<std::string> listName,
                                  Value predicate, Value sortDescriptors, bool noPrerollAd) {
    return playInfoWithStationListName(station, std::move(listName), std::move(predicate),
                                       std::move(sortDescriptors), nullptr, noPrerollAd);
}

// Null sort descriptors make the full builder fall back to lastPlayed, ascending.
Value playInfoWithStationListName(const ObjectPtr& station, std::optional<std::string> listName,
                                  Value predicate, bool noPrerollAd) {
    return playInfoWithStationListName(station, std::move(listName), std::move(predicate), {},
                                       nullptr, noPrerollAd);
}

// False here does not force a pre-roll; the recent-stamp check can still suppress it.
Value playInfoWithStationListName(const ObjectPtr& station, std::optional<std::string> listName,
                                  Value predicate) {
    return playInfoWithStationListName(station, std::move(listName), std::move(predicate), {},
                                       nullptr, false);
}

// The list name is passed as a present optional, so the full builder's fallback to the station's
// name does not apply; the null predicate and sort descriptors do get their defaults.
Value playInfoNoPrerollAd(const ObjectPtr& station, bool noPrerollAd) {
    return playInfoWithStationListName(station, std::string(), {}, {}, nullptr, noPrerollAd);
}

Value playInfo(const ObjectPtr& station) { return playInfoNoPrerollAd(station, false); }

}  // namespace tunora::PlayingInfo
