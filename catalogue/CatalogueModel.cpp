/*
 * Describes the catalogue's stored entities in code and builds them once into a model shared by
 * the whole process. Small helpers at the top fix the default, index and delete rule for each kind
 * of attribute and relationship, and one function per entity puts them together. The public
 * accessor gathers the entities on its first call and hands out the same immutable model from then
 * on. Relationships are declared on both sides, each naming the other, so a rename has to be made
 * in both entities. Entities and properties are plain strings that the compiler cannot check.
 */
#include "catalogue/CatalogueModel.h"

#include <cstdlib>
#include <mutex>

#include "foundation/Log.h"
#include "store/Model.h"

namespace tunora {
namespace {

using store::AttributeDescription;
using store::AttributeType;
using store::DeleteRule;
using store::EntityDescription;
using store::RelationshipDescription;

// Booleans read as NO and status/position integers as 0 even in predicates, so rows that
// no ingest has written still match "flag = NO" and "position == 0".
AttributeDescription str(const char* name, bool indexed = false) {
    // Has no default, so a string nobody has set reads as missing and not as empty text.
    return {name, AttributeType::String, {}, false, indexed};
}
AttributeDescription boolean(const char* name, bool indexed = false) {
    return {name, AttributeType::Boolean, false, false, indexed};
}
// Without a default the number stays missing until it is written, which keeps "unknown" apart from
// 0. The index flag comes after the default, so an indexed integer has to state its default too.
AttributeDescription integer(const char* name, foundation::Value def = {}, bool indexed = false) {
    return {name, AttributeType::Integer64, std::move(def), false, indexed};
}
// Takes no index flag; a double that should be indexed needs the description written out.
AttributeDescription dbl(const char* name, foundation::Value def = {}) {
    return {name, AttributeType::Double, std::move(def)};
}
AttributeDescription date(const char* name, bool indexed = false) {
    return {name, AttributeType::Date, {}, false, indexed};
}
// Sets the fourth field of the description to true, unlike the other attribute helpers. Binary
// values are never indexed here.
AttributeDescription data(const char* name) { return {name, AttributeType::Binary, {}, true}; }

// The two flags after the inverse say to-many and ordered; both are false here. With Nullify,
// deleting an object clears the links to it and leaves the objects at the other end in place.
RelationshipDescription toOne(const char* name, const char* dest, const char* inverse) {
    return {name, dest, inverse, false, false, DeleteRule::Nullify};
}
// An unordered set: code that needs a particular order has to sort, or use ordered() instead.
RelationshipDescription toMany(const char* name, const char* dest, const char* inverse) {
    return {name, dest, inverse, true, false, DeleteRule::Nullify};
}
// Keeps the order in which the objects were put in, which matters for lists whose sequence comes
// from outside or from the user.
RelationshipDescription ordered(const char* name, const char* dest, const char* inverse) {
    return {name, dest, inverse, true, true, DeleteRule::Nullify};
}

// One entity serves both radio stations and podcasts, told apart by isPodcastStation. Attributes
// that make sense for only one kind simply stay unset or at their default on the other.
EntityDescription station() {
    EntityDescription e("Station");
    // The key that stations are looked up by, hence the index.
    e.addAttribute(str("subdomain", true));
    e.addAttribute(boolean("isPodcastStation"));
    // Plain strings without index or default. A predicate on one of these, such as country or
    // family, has no index of its own to use.
    for (const char* s : {"type",
                          "name",
                          "nowPlaying",
                          "streamURL",
                          "logo100x100",
                          "logo300x300",
                          "logo1200x1200",
                          "logoBackground",
                          "logo44x44",
                          "logo175x175",
                          "continent",
                          "country",
                          "city",
                          "region",
                          "language",
                          "family",
                          "descriptionText",
                          "shortDescriptionText",
                          "descriptionHeadline",
                          "subTitle",
                          "updates",
                          "accengageStaticList",
                          "website",
                          "adParamsString",
                          "sponsoredText",
                          "sponsoredDescriptionText",
                          "sponsoredTextColor",
                          "sponsoredBackgroundColor",
                          "sponsoredEpisodeId",
                          "matchId",
                          "matchStatus"})
        e.addAttribute(str(s));
    e.addAttribute(date("lastModified"));
    // Indexed, unlike the other dates here, so that recently played stations can be found and
    // sorted without reading every station.
    e.addAttribute(date("lastPlayed", true));
    e.addAttribute(date("numberEpisodesDate"));
    e.addAttribute(date("matchStartDate"));
    for (const char* b : {"autoplay",
                          "forceLogoUpdate",
                          "episodesFetched",
                          "hideReferer",
                          "isLocallyBlocked",
                          "hasValidStreams",
                          "editorTip",
                          "sponsored",
                          "recommended",
                          "isHomeSponsoredStation",
                          "isRadioDiscoverSponsoredStation",
                          "isPodcastDiscoverSponsoredStation",
                          "isRadioDetailsSponsoredStation",
                          "isPlaylist",
                          "pushNewEpisodes",
                          "autoDownload",
                          "showOldestEpisodesOnTop",
                          "similarStationsFetched",
                          "familyStationsFetched",
                          "familyPodcastsFetched",
                          "isBundesliga",
                          "isFromCMS",
                          "matchIsFinished",
                          "isVantra"})
        e.addAttribute(boolean(b));
    // These integers start at 0, so a row that was never given a value still compares equal to 0.
    e.addAttribute(integer("streamPlayingStatus", 0));
    e.addAttribute(integer("local", 0, true));
    e.addAttribute(integer("orderedSetPosition", 0));
    e.addAttribute(integer("editorRank", 0));
    e.addAttribute(integer("playlistPosition", 0));
    // -10 marks a station without a section position.
    e.addAttribute(integer("sectionPosition", -10));
    // No default here: a match without a score must not look like one that stands at 0, and a
    // podcast whose episodes were not counted must not look like one that has none.
    for (const char* i :
         {"rank", "numberEpisodes", "numberSimilarStations", "numberFamilyStations",
          "numberFamilyPodcasts", "matchPlayDay", "matchScoreHomeTeam", "matchScoreAwayTeam"})
        e.addAttribute(integer(i));
    // Unset until a position is stored, which differs from a stored 0.0 at the very beginning.
    e.addAttribute(dbl("lastPlayedPosition"));
    // The logo entries hold the image bytes, next to the string attributes of the same name
    // without "Data". A station can therefore have the string and still lack the bytes.
    for (const char* d : {"logo44x44Data", "logo100x100Data", "logo175x175Data", "logo300x300Data",
                          "logo1200x1200Data", "logoBackgroundData", "familiesData"})
        e.addAttribute(data(d));

    // Ordered on this side only; a Stream points back at its one station.
    e.addRelationship(ordered("streamURLs", "Stream", "station"));
    e.addRelationship(toMany("podcastEpisodes", "PodcastEpisode", "station"));
    e.addRelationship(toMany("genres", "Genre", "stations"));
    e.addRelationship(toMany("topics", "Topic", "stations"));
    // A relationship from Station to itself needs two names. If A lists B as similar, B's
    // similarStationOf contains A, but B's own similarStations does not change. The family and
    // playlist pairs below work the same way.
    e.addRelationship(ordered("similarStations", "Station", "similarStationOf"));
    e.addRelationship(toMany("similarStationOf", "Station", "similarStations"));
    e.addRelationship(ordered("familyStations", "Station", "familyStationOf"));
    e.addRelationship(toMany("familyStationOf", "Station", "familyStations"));
    e.addRelationship(ordered("familyPodcasts", "Station", "familyPodcastOf"));
    e.addRelationship(toMany("familyPodcastOf", "Station", "familyPodcasts"));
    e.addRelationship(ordered("playlistPodcasts", "Station", "playlistPodcastOf"));
    e.addRelationship(toMany("playlistPodcastOf", "Station", "playlistPodcasts"));
    // Holds episodes, while playlistPodcasts above holds whole podcasts and playlist below holds
    // songs. The names are close, but the destinations differ.
    e.addRelationship(ordered("playlistEpisodes", "PodcastEpisode", "playlistOf"));
    e.addRelationship(ordered("playlist", "Song", "station"));
    // The back links from lists, searches and users are unordered: the order belongs to the list,
    // not to the station in it.
    e.addRelationship(toMany("stationLists", "StationList", "stations"));
    e.addRelationship(toMany("searchResults", "SearchResult", "stations"));
    // Favourites are kept in two relationships, one for stations and one for podcasts, so each has
    // an order of its own.
    e.addRelationship(toMany("favoriteStationOf", "User", "favoriteStations"));
    e.addRelationship(toMany("favoritePodcastOf", "User", "favoritePodcasts"));
    e.addRelationship(toMany("recentStationOf", "User", "recentStations"));
    return e;
}

// An episode has its own playback and download state, separate from that of its podcast. Under the
// Nullify rule, deleting the podcast would leave its episodes behind with no station.
EntityDescription podcastEpisode() {
    EntityDescription e("PodcastEpisode");
    e.addAttribute(str("id", true));
    for (const char* s : {"parentId", "title", "contentDescription", "duration", "streamURL",
                          "contentType", "fileName", "podcastURLString"})
        e.addAttribute(str(s));
    // Has an index of its own for queries by date across podcasts; the compound index at the end
    // begins with the station and helps only when that is given.
    e.addAttribute(date("published", true));
    e.addAttribute(date("lastPlayed", true));
    e.addAttribute(date("downloadedDate"));
    // The downloads list and its count filter on these two: indexed, SQLite reads the few
    // downloaded rows instead of scanning a heavy listener's tens of thousands of episodes.
    for (const char* b : {"isNew", "autoplay", "completed", "hiddenInRecent"})
        e.addAttribute(boolean(b));
    e.addAttribute(boolean("downloading", true));
    e.addAttribute(boolean("downloaded", true));
    e.addAttribute(boolean("manuallyDeleted"));
    // No default, so an episode never started differs from one stopped at 0.0, whereas
    // downloadProgress below starts at 0.0.
    e.addAttribute(dbl("lastPlayedPosition"));
    e.addAttribute(dbl("downloadProgress", 0.0));
    e.addAttribute(integer("streamPlayingStatus", 0));
    e.addAttribute(data("data"));
    e.addRelationship(toOne("station", "Station", "podcastEpisodes"));
    // Two different playlists: playlistOf leads to stations that contain the episode, inPlaylistOf
    // to the user who queued it.
    e.addRelationship(toMany("playlistOf", "Station", "playlistEpisodes"));
    e.addRelationship(toMany("searchResults", "SearchResult", "episodes"));
    e.addRelationship(toMany("inPlaylistOf", "User", "episodePlaylist"));
    // A podcast's episodes newest first (its episode table, its page): SQLite reads them in
    // this order from the index alone, without the rows and without a sort.
    e.addCompoundIndex({{"station"}, {"published", false}});
    return e;
}

// One playable address of a station. It belongs to at most one station, whose ordered streamURLs
// decides its place among the others.
EntityDescription stream() {
    EntityDescription e("Stream");
    e.addAttribute(str("streamURL", true));
    e.addAttribute(str("contentType"));
    e.addAttribute(integer("bitRate"));
    e.addRelationship(toOne("station", "Station", "streamURLs"));
    return e;
}

// Only the artist is indexed, so a lookup by artist and title narrows by artist first and then
// compares titles.
EntityDescription song() {
    EntityDescription e("Song");
    e.addAttribute(str("artist", true));
    e.addAttribute(str("title"));
    e.addAttribute(str("source"));
    // Songs are shared by identity, so one song may be on several stations' playlists.
    e.addRelationship(toMany("station", "Station", "playlist"));
    return e;
}

// Genre and Topic have the same shape and differ in entity name and inverse. The inverse must be
// the name of Station's relationship: "genres" for Genre, "topics" for Topic.
EntityDescription named(const char* entity, const char* inverse) {
    EntityDescription e(entity);
    e.addAttribute(str("name", true));
    e.addRelationship(toMany("stations", "Station", inverse));
    return e;
}

// A named, ordered list of stations. Lists can also be gathered into a group: dynamicGroup names
// it and dynamicGroupPosition gives the place in it, 0 unless set.
EntityDescription stationList() {
    EntityDescription e("StationList");
    e.addAttribute(str("systemName", true));
    e.addAttribute(str("name"));
    e.addAttribute(str("marketingName"));
    e.addAttribute(date("startDate"));
    e.addAttribute(date("expirationDate"));
    // Starts as NO, so an empty list that was never fetched can be told from one that was fetched
    // and is empty.
    e.addAttribute(boolean("fetched"));
    e.addAttribute(str("dynamicGroup", true));
    e.addAttribute(integer("dynamicGroupPosition", 0));
    e.addRelationship(ordered("stations", "Station", "stationLists"));
    return e;
}

// Keeps a search's results together with what was searched for, by term or by tag. Both are
// indexed, so a stored result can be found again by either.
EntityDescription searchResult() {
    EntityDescription e("SearchResult");
    e.addAttribute(str("term", true));
    e.addAttribute(str("segment"));
    e.addAttribute(date("filterDate"));
    e.addAttribute(str("filterLanguages"));
    e.addAttribute(str("tagType"));
    e.addAttribute(str("tagSystemName", true));
    e.addAttribute(boolean("tagIsPodcast"));
    e.addAttribute(boolean("tagSystemNameUnknownToAPI"));
    // No default, so a search without a count yet is not mistaken for one with 0 matches.
    e.addAttribute(integer("matchCount"));
    e.addAttribute(boolean("resultsAvailable"));
    e.addAttribute(date("timestamp"));
    e.addAttribute(str("dynamicGroup", true));
    e.addAttribute(integer("dynamicGroupPosition", 0));
    e.addAttribute(str("marketingName"));
    // Stations and episodes are held in two ordered relationships, so each keeps its own ranking,
    // but there is no order across the two.
    e.addRelationship(ordered("stations", "Station", "searchResults"));
    e.addRelationship(ordered("episodes", "PodcastEpisode", "searchResults"));
    return e;
}

// Holds the listener's own collections, all ordered. They are links only: under Nullify, deleting
// the user leaves the stations and episodes in the store.
EntityDescription user() {
    EntityDescription e("User");
    e.addAttribute(integer("id"));
    e.addRelationship(ordered("favoriteStations", "Station", "favoriteStationOf"));
    e.addRelationship(ordered("favoritePodcasts", "Station", "favoritePodcastOf"));
    e.addRelationship(ordered("episodePlaylist", "PodcastEpisode", "inPlaylistOf"));
    e.addRelationship(ordered("recentStations", "Station", "recentStationOf"));
    return e;
}

}  // namespace

// Safe to call from several threads: the first call builds while the others wait, and each gets a
// pointer to the same model. Because the model is const and shared, it cannot be changed after
// that.
std::shared_ptr<const store::Model> CatalogueModel::model() {
    static std::shared_ptr<const store::Model> model;
    static std::once_flag once;
    std::call_once(once, [] {
        // Every entity that a relationship names as its destination has to be in this list, so a
        // new entity needs both its function and an entry here.
        auto built = store::Model::create({station(), podcastEpisode(), stream(), song(),
                                           named("Genre", "genres"), named("Topic", "topics"),
                                           stationList(), searchResult(), user()});
        // Logs the reason and ends the process instead of returning null, so callers need no check
        // of their own.
        if (!built) {
            // A broken model is a programming error: nothing can run without it.
            foundation::Logger("de.tunora.tunora", "Model")
                .fault("Model: cannot build: " + built.error().description());
            std::abort();
        }
        // Written inside the once block, so the read below it is ordered after the write on every
        // thread.
        model = std::move(built.value());
    });
    return model;
}

}  // namespace tunora
