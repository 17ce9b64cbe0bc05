// Catalogue and list endpoints: each builds its request, checks the throttle store and
// queues a DownloadOperation tagged with the download type of its save step.
#include <cmath>

#include "backend/BackendLog.h"
#include "backend/QueryValue.h"
#include "backend/DownloadOperation.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/CharacterSet.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/OperationQueue.h"
#include "foundation/PercentEncoding.h"
#include "foundation/UserDefaults.h"
#include "store/ManagedObject.h"
#include "store/MutableOrderedSet.h"
#include "store/Predicate.h"
#include "toolkit/Formatter.h"

namespace tunora {
namespace {

using namespace backend_log;

using foundation::Value;
namespace DT = DownloadType;

using query_value::encode;
using query_value::joinEncoded;

// The ids go out unescaped here, unlike joinEncoded, because the result is attached to the
// operation as data and not placed in a URL. The comma is added only once out holds text, so {"a",
// "b"} gives "a,b", and an empty leading value adds no comma.
std::string joinPlain(const std::vector<std::string>& values) {
    std::string out;
    for (const auto& v : values) out += (out.empty() ? "" : ",") + v;
    return out;
}

// Entries that are not strings and empty strings are dropped, so callers can test the result with
// empty() to learn whether there is one usable name.
std::vector<std::string> strings(const foundation::Array& values) {
    std::vector<std::string> out;
    for (const auto& v : values)
        if (v.isString() && !v.string().empty()) out.push_back(v.string());
    return out;
}

}  // namespace

// Common path of the simple list endpoints: build the request, ask the throttle store, queue the
// download on apiOperationQueue. The throttle is in seconds, and 0 skips the lookup altogether, as
// the recommendation lists do. additionalData travels with the operation, for values the answer
// has to be matched with, such as the subdomain.
void RadioRestAPI::sendListRequest(std::string_view path, long long throttle, TNRDownloadType type,
                                   const foundation::Value& additionalData) {
    auto request = mutableRequestWithPath(path, CurrentAPI);
    // A true result from lastRequest drops the call without a log line here. A null request skips
    // this test and is handed on to enqueueRequest.
    if (request && throttle > 0 && lastRequest(*request, throttle)) return;
    enqueueRequest(request, type, additionalData, apiOperationQueue());
}

// --- tags ---

void RadioRestAPI::fetchRadioTags() { sendListRequest("stations/tags", 604800, DT::RadioTags, {}); }

// Tags are throttled for 604800 seconds, which is 7 * 86400, or seven days.
void RadioRestAPI::fetchPodcastTags() {
    sendListRequest("podcasts/tags", 604800, DT::PodcastTags, {});
}

// The two calls have separate paths and so pass the throttle check separately; one may be skipped
// while the other is sent.
void RadioRestAPI::fetchTags() {
    fetchRadioTags();
    fetchPodcastTags();
}

// --- details ---

void RadioRestAPI::fetchStationsForSubdomains(const std::vector<std::string>& subdomains,
                                              unsigned type, TNRDownloadType downloadType,
                                              bool throttle) {
    // This is the full form behind the shorter overloads: filter the ids, split the list if
    // batches are off, check the age of the last success, then queue the request. A downloadType
    // of 0 is replaced by StationDetails when it is queued.
    std::vector<std::string> ids;
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test:
    // "playlist_5" is dropped while "my_playlist_5" stays.
    for (const auto& id : subdomains)
        if (!id.empty() && id.rfind("playlist_", 0) != 0) ids.push_back(id);
    // Without this return the path would end in an empty id parameter. A list made up only of
    // playlist ids ends here as well.
    if (ids.empty()) {
        apiLog().debug("No stations to refresh.");
        return;
    }
    // The word builds both the path and the parameter name: type 1 gives
    // "podcasts/details?podcastIds=", and each other type gives "stations/details?stationIds=".
    const std::string word = type == 1 ? "podcast" : "station";
    // The test counts the unfiltered list, and the recursive calls filter again. {"a",
    // "playlist_b"} becomes two calls, of which the second finds no ids and stops. A recursive
    // call carries a single id, so it can't enter this branch again.
    if (batchCallsDisabled() && subdomains.size() > 1) {
        apiLog().debug("No batch for call " + word + "s/details");
        // downloadType and throttle are passed on unchanged, so each single request is throttled
        // by its own URL and saved in the same way as the batch would be.
        for (const auto& id : subdomains)
            fetchStationsForSubdomains({id}, type, downloadType, throttle);
        return;
    }
    auto request =
        mutableRequestWithPath(word + "s/details?" + word + "Ids=" + joinEncoded(ids), CurrentAPI);
    if (request && throttle) {
        // The date is looked up by the whole URL, which contains the ids; a request for one
        // station therefore doesn't hold back a request for a list that includes it. If no date is
        // stored, the request goes ahead.
        if (auto date = lastSuccessfulRequestDateForURL(request->URL())) {
            // fabs makes a stored date in the future count like one equally far in the past, so
            // after a clock change the age is still a positive number. The cast then drops the
            // fraction.
            const long long seconds = static_cast<long long>(
                std::fabs(foundation::Date::now().timeIntervalSinceDate(*date)));
            // Because the age was cut to whole seconds, 86399 here means a full day: 86399.9
            // becomes 86399 and is held back, while 86400.0 passes.
            if (seconds <= 86399) {
                apiLog().debug("Throttling stations request " + maskedURL(request->URL()) +
                               " during " + std::to_string(seconds) + " seconds.");
                return;
            }
        }
    }
    // The date is recorded by the answer step, on success only: a failed request may be
    // retried at once.
    enqueueRequest(
        request, downloadType == 0 ? DT::StationDetails : downloadType,
        Value::dictionary({{"stations", Value(joinPlain(ids))}, {"isPodcast", Value(type == 1)}}),
        apiOperationQueue());
}

// Throttling is on unless the caller uses the four-argument form and turns it off.
void RadioRestAPI::fetchStationsForSubdomains(const std::vector<std::string>& subdomains,
                                              unsigned type, TNRDownloadType downloadType) {
    fetchStationsForSubdomains(subdomains, type, downloadType, true);
}

void RadioRestAPI::fetchStationsForSubdomains(const std::vector<std::string>& subdomains,
                                              unsigned type) {
    fetchStationsForSubdomains(subdomains, type, DT::StationDetails, true);
}

void RadioRestAPI::fetchRadiosForSubdomains(const std::vector<std::string>& subdomains) {
    fetchStationsForSubdomains(subdomains, 0);
}

// The id is checked here for a clearer log message; the list method would also drop an empty id.
// The three-argument list overload then applies, with StationDetails and the one-day throttle.
void RadioRestAPI::fetchStationForSubdomain(std::string_view subdomain, unsigned type) {
    if (subdomain.empty()) {
        apiLog().debug("No station id/subdomain given to fetch");
        return;
    }
    fetchStationsForSubdomains({std::string(subdomain)}, type);
}

void RadioRestAPI::refreshPlayedStations() {
    // The window reaches back 604800 seconds, or seven days. Stations last played before that are
    // left out of the refresh, and the predicate also leaves out podcasts.
    const auto since = foundation::Date::now().dateByAddingTimeInterval(-604800);
    auto ids = EntityManager::sharedInstance().stationSubdomainsForPredicate(
        store::Predicate::predicateWithFormat("isPodcastStation = %@ && lastPlayed > %@",
                                              {Value(false), Value(since)}));
    // A missing result sends nothing. An empty one reaches the list method, which logs and
    // returns.
    if (ids) fetchStationsForSubdomains(strings(*ids), 0);
}

// --- local and related stations ---

void RadioRestAPI::fetchLocalStationsCount(unsigned count) {
    std::string path =
        "stations/local?offset=0&count=" + std::to_string(count) + "&streamcontentformats=aac,mp3";
    // The coordinates are added as a pair: if either one is not stored, the path carries neither,
    // and the request goes out without a position.
    const Value latitude = defaults().objectForKey("latitude");
    const Value longitude = defaults().objectForKey("longitude");
    if (!latitude.isNull() && !longitude.isNull())
        path += "&latitude=" + encode(latitude.stringValue()) +
                "&longitude=" + encode(longitude.stringValue());
    // The throttle is five minutes, far shorter than the day used for related stations.
    sendListRequest(path, 300, DT::LocalStations, {});
}

void RadioRestAPI::fetchLocalStations() { fetchLocalStationsCount(50); }

// Shared by the similar and family lists. The relation becomes a path segment, so "similar" for
// station "abc" asks for "stations/abc/similar". The subdomain is also attached to the operation,
// next to the download type, so the answer can be tied to the station it was asked for. Each count
// and offset makes a different path.
void RadioRestAPI::fetchRelatedStationsForStation(std::string_view subdomain,
                                                  std::string_view relation, unsigned count,
                                                  unsigned offset, TNRDownloadType downloadType) {
    if (subdomain.empty()) {
        apiLog().debug("No station to fetch related stations for");
        return;
    }
    sendListRequest("stations/" + encode(subdomain) + "/" + encode(relation) +
                        "?count=" + std::to_string(count) + "&offset=" + std::to_string(offset),
                    86400, downloadType, Value::dictionary({{"subdomain", Value(subdomain)}}));
}

void RadioRestAPI::fetchSimilarStationsForStation(std::string_view subdomain, unsigned count,
                                                  unsigned offset) {
    fetchRelatedStationsForStation(subdomain, "similar", count, offset, DT::SimilarStations);
}

void RadioRestAPI::fetchSimilarStationsForStation(std::string_view subdomain, unsigned count) {
    fetchSimilarStationsForStation(subdomain, count, 0);
}

void RadioRestAPI::fetchFamilyStationsForStation(std::string_view subdomain, unsigned count,
                                                 unsigned offset) {
    fetchRelatedStationsForStation(subdomain, "family", count, offset, DT::FamilyStations);
}

void RadioRestAPI::fetchFamilyStationsForStation(std::string_view subdomain, unsigned count) {
    fetchFamilyStationsForStation(subdomain, count, 0);
}

// Songs are throttled for 180 seconds only. As with related stations, the subdomain is escaped in
// the path and attached unescaped as data.
void RadioRestAPI::fetchSongsForSubdomain(std::string_view subdomain) {
    if (subdomain.empty()) {
        apiLog().debug("No station to fetch songs for");
        return;
    }
    sendListRequest("stations/" + encode(subdomain) + "/songs", 180, DT::Songs,
                    Value::dictionary({{"subdomain", Value(subdomain)}}));
}

// No throttle is checked here, so each call queues a request. It goes to
// callingAllStationsOperationQueue and not to the general API queue, which keeps the long run
// started by fetchAllRadioSubdomains apart from other calls. Letter, count and offset are attached
// so that the page asked for is known with the answer.
void RadioRestAPI::fetchRadiosStartingWithLetter(std::string_view letter, unsigned count,
                                                 unsigned offset) {
    auto request = mutableRequestWithPath("stations/all?character=" + encode(letter) +
                                              "&count=" + std::to_string(count) +
                                              "&offset=" + std::to_string(offset),
                                          CurrentAPI);
    enqueueRequest(
        request, DT::LetterStations,
        Value::dictionary(
            {{"firstLetter", Value(letter)}, {"count", Value(count)}, {"offset", Value(offset)}}),
        callingAllStationsOperationQueue());
}

// Queues 27 requests, one for each letter and one for "0". Each asks for the first 100 entries
// only, and no further page is requested here.
void RadioRestAPI::fetchAllRadioSubdomains() {
    for (const char* letter : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
                               "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "0"})
        fetchRadiosStartingWithLetter(letter, 100, 0);
}

// --- lists and charts ---

void RadioRestAPI::fetchRadioTop100() {
    // The first call asks for 15 stations and later ones for 100. The flag is read before it is
    // set, so the call that sets it still uses the short page. It records that a call was made,
    // not that an answer arrived.
    const bool fetched = defaults().boolForKey("alreadyFetchedTopRadioPage");
    if (!fetched) defaults().setBool(true, "alreadyFetchedTopRadioPage");
    // With five arguments this picks the overload that has no offset: 0 is the station type and
    // the next value the count.
    fetchStationListForSystemName("STATIONS_TOP", "", 0, fetched ? 100 : 15, DT::RadioTop100);
}

// Works like fetchRadioTop100 but keeps its own flag, so the first podcast chart is short even
// when the station chart has been loaded before. It uses the charts path and not a system name,
// with a throttle of one hour.
void RadioRestAPI::fetchRankedPodcastTop100() {
    const bool fetched = defaults().boolForKey("alreadyFetchedRankedTopPodcastPage");
    if (!fetched) defaults().setBool(true, "alreadyFetchedRankedTopPodcastPage");
    sendListRequest(
        "podcasts/category/podcasts/charts?offset=0&count=" + std::to_string(fetched ? 100 : 15),
        3600, DT::RankedPodcastTop100, {});
}

void RadioRestAPI::fetchPodcastTop100() { fetchRankedPodcastTop100(); }

// Takes the four-argument overload: station type 1 for podcasts, no dynamic group, and offset 0.
void RadioRestAPI::fetchPodcastsTrending(unsigned count) {
    fetchStationListForSystemName("TRENDING_PODCASTS", 1, count, DT::TrendingPodcasts);
}

void RadioRestAPI::fetchPodcastsTrending() { fetchPodcastsTrending(10); }

// The other overloads end here. A call passes three gates before it is queued: the request must
// exist, the one-hour throttle must allow it, and no live operation may already be loading the
// same URL.
void RadioRestAPI::fetchStationListForSystemName(std::string_view systemName,
                                                 std::string_view dynamicGroupName,
                                                 unsigned stationType, unsigned offset,
                                                 unsigned count, TNRDownloadType downloadType) {
    auto request = mutableRequestWithPath(
        std::string(stationType == 1 ? "podcasts" : "stations") +
            "/list-by-system-name?optionals=genres,topics,city&offset=" + std::to_string(offset) +
            "&count=" + std::to_string(count) + "&systemName=" + encode(systemName),
        CurrentAPI);
    // Unlike sendListRequest, a null request stops here, because the loop below dereferences it to
    // compare URLs.
    if (!request || lastRequest(*request, 3600)) return;
    // Looks for the same URL among the operations still on the queue. Finished and cancelled ones
    // don't count, so a cancelled list can be asked for again. The URL alone decides; the download
    // type and the group name play no part in the comparison.
    for (const auto& queued : apiOperationQueue().operations()) {
        // The queue hands out its base operation type. The cast gives null for other kinds of
        // operation, which the condition then passes over.
        auto op = std::dynamic_pointer_cast<DownloadOperation>(queued);
        if (op && !op->isFinished() && !op->isCancelled() &&
            op->urlRequest().URL() == request->URL()) {
            apiLog().debug("Skipping duplicate of active request " + maskedURL(request->URL()));
            return;
        }
    }
    // The group name is added only if there is one, so its absence marks a list that was requested
    // outside a dynamic group.
    Value ad = Value::dictionary({{"stationListSystemName", Value(systemName)}});
    if (!dynamicGroupName.empty()) ad.set("dynamicGroupName", Value(dynamicGroupName));
    enqueueRequest(request, downloadType, ad, apiOperationQueue());
}

// Takes the download type as a plain unsigned and casts it. The literal 0u fills the offset, which
// makes this a call with six arguments and not a call to itself.
void RadioRestAPI::fetchStationListForSystemName(std::string_view systemName,
                                                 std::string_view dynamicGroupName,
                                                 unsigned stationType, unsigned count,
                                                 unsigned downloadType) {
    fetchStationListForSystemName(systemName, dynamicGroupName, stationType, 0u, count,
                                  static_cast<TNRDownloadType>(downloadType));
}

void RadioRestAPI::fetchStationListForSystemName(std::string_view systemName, unsigned stationType,
                                                 unsigned count, TNRDownloadType downloadType) {
    fetchStationListForSystemName(systemName, "", stationType, 0u, count, downloadType);
}

// --- recommendations and tag searches ---

void RadioRestAPI::fetchRecommendedStationListsForStationType(unsigned stationType) {
    // Type 1 is podcasts; all other types take the station branch below. Each branch has its own
    // defaults flag, which decides between one recommendations request and a set of tag searches.
    if (stationType == 1) {
        if (defaults().boolForKey("TNRDynamicGroupPodcastRecommendationsAreSearchResults")) {
            fetchRecommendedTagsForStationType(1);
            return;
        }
        // A throttle of 0 means that sendListRequest doesn't ask the throttle store, so each call
        // is queued.
        sendListRequest("podcasts/recommendations", 0, DT::PodcastRecommendations, {});
        return;
    }
    if (defaults().boolForKey("TNRDynamicGroupStationRecommendationsAreSearchResults")) {
        fetchRecommendedTagsForStationType(stationType);
        return;
    }
    sendListRequest("stations/recommendations", 0, DT::StationRecommendations, {});
}

void RadioRestAPI::fetchRecommendedTagsForStationType(unsigned stationType) {
    // Through the store-setup queue first, so that a store preparation still running is
    // waited for.
    sequentialCoreDataSetupOperationQueue().addOperation([stationType] {
        // The inner hop moves the work to the main queue, where the result objects are both
        // fetched and read. stationType is captured by value because both blocks can run after
        // this method has returned.
        foundation::OperationQueue::main().addOperation([stationType] {
            auto results =
                EntityManager::sharedInstance().dynamicListResultMOsForStationType(stationType);
            if (!results) return;
            // Each stored result becomes one search for its first 20 entries, so five results lead
            // to five calls, each with its own throttle check. The group name goes along, which
            // lets searchStationsForSystemTag attach the group's keys.
            for (const auto& result : *results) {
                RadioRestAPI::sharedInstance().searchStationsForSystemTag(
                    result->valueForKey("tagSystemName").stringValue(),
                    result->valueForKey("dynamicGroup").stringValue(),
                    stationType == 1 ? DT::TaggedPodcasts : DT::TaggedStations,
                    result->valueForKey("tagType").stringValue(), stationType, 20, 0);
            }
        });
    });
}

// Builds a tag search for either station type. Stations send tag type and system name as query
// parameters. Podcasts use a chart path that holds the tag as a slug, and their tag type appears
// only in the log and the attached data. Requests that pass the one-day throttle are queued on
// apiOperationQueue.
void RadioRestAPI::searchStationsForSystemTag(std::string_view systemTag,
                                              std::string_view dynamicGroupName,
                                              unsigned downloadType, std::string_view tagType,
                                              unsigned stationType, unsigned count,
                                              unsigned offset) {
    apiLog().debug("tagged stations for type " +
                   std::string(stationType == 1 ? "podcast" : "station") + " systemTag " +
                   std::string(systemTag) + " tagType " + std::string(tagType));
    std::string path;
    if (stationType == 1) {
        // The tag is turned into a slug first and escaped second, since the slug is what forms the
        // path segment.
        path = "podcasts/category/" + encode(Formatter::systemNameToSlug(systemTag)) +
               "/charts?count=" + std::to_string(count) + "&offset=" + std::to_string(offset);
    } else {
        path = "stations/by-tag?tagType=" + encode(tagType) + "&systemName=" + encode(systemTag) +
               "&count=" + std::to_string(count) + "&offset=" + std::to_string(offset);
    }
    auto request = mutableRequestWithPath(path, CurrentAPI);
    if (request && lastRequest(*request, 86400)) return;
    // TaggedByStationType is a placeholder that callers without a fixed type pass in. It is
    // resolved here, before queueing, to TaggedPodcasts for type 1 and TaggedStations otherwise;
    // other values stay as given.
    TNRDownloadType type = downloadType;
    if (type == DT::TaggedByStationType)
        type = stationType == 1 ? DT::TaggedPodcasts : DT::TaggedStations;
    Value ad = Value::dictionary({{"tagType", Value(tagType)}, {"systemTag", Value(systemTag)}});
    // Within a dynamic group the tag also serves as the list's system name. These are the same two
    // keys that fetchStationListForSystemName attaches, so both kinds of request describe their
    // group alike.
    if (!dynamicGroupName.empty()) {
        ad.set("stationListSystemName", Value(systemTag));
        ad.set("dynamicGroupName", Value(dynamicGroupName));
    }
    enqueueRequest(request, type, ad, apiOperationQueue());
}

// The empty group name leaves out the group keys, and the placeholder type lets the full form
// choose by station type.
void RadioRestAPI::searchStationsForSystemTag(std::string_view systemTag, std::string_view tagType,
                                              unsigned stationType, unsigned count,
                                              unsigned offset) {
    searchStationsForSystemTag(systemTag, "", DT::TaggedByStationType, tagType, stationType, count,
                               offset);
}

// This wrapper and the ones after it differ only in the tag type and in the station type, 0 for
// radio and 1 for podcasts.
void RadioRestAPI::searchRadioLanguage(std::string_view tag, unsigned count, unsigned offset) {
    searchStationsForSystemTag(tag, "languages", 0, count, offset);
}
void RadioRestAPI::searchRadioCity(std::string_view tag, unsigned count, unsigned offset) {
    searchStationsForSystemTag(tag, "cities", 0, count, offset);
}
void RadioRestAPI::searchRadioGenre(std::string_view tag, unsigned count, unsigned offset) {
    searchStationsForSystemTag(tag, "genres", 0, count, offset);
}
void RadioRestAPI::searchRadioTopic(std::string_view tag, unsigned count, unsigned offset) {
    searchStationsForSystemTag(tag, "topics", 0, count, offset);
}
void RadioRestAPI::searchRadioCountry(std::string_view tag, unsigned count, unsigned offset) {
    searchStationsForSystemTag(tag, "countries", 0, count, offset);
}
// For podcasts the tag type doesn't change the path: language and category searches both go to the
// chart path of their tag.
void RadioRestAPI::searchPodcastLanguage(std::string_view tag, unsigned count, unsigned offset) {
    searchStationsForSystemTag(tag, "languages", 1, count, offset);
}
void RadioRestAPI::searchPodcastCategory(std::string_view tag, unsigned count, unsigned offset) {
    searchStationsForSystemTag(tag, "categories", 1, count, offset);
}

// --- now playing ---

void RadioRestAPI::fetchNowPlayingForStationSubdomains(const std::vector<std::string>& subdomains) {
    nowPlayingQueue().cancelAllOperations();
    if (batchCallsDisabled() && subdomains.size() > 1) {
        apiLog().debug("No batch for call now-playing");
        for (const auto& id : subdomains) fetchNowPlayingForStationSubdomains({id});
        return;
    }
    // The ids are carried twice: joined in the URL for the server, and as an array under
    // "subdomains" with the operation.
    foundation::Array ids;
    for (const auto& id : subdomains) ids.emplace_back(id);
    enqueueRequest(mutableRequestWithPath(
                       "stations/now-playing?stationIds=" + joinEncoded(subdomains), CurrentAPI),
                   DT::NowPlaying, Value::dictionary({{"subdomains", Value(std::move(ids))}}),
                   nowPlayingQueue());
}

void RadioRestAPI::fetchNowPlayingForEditorTips() {
    auto ids = EntityManager::sharedInstance().stationSubdomainsForPredicate(
        store::Predicate::predicateWithFormat("editorTip = %@", {Value(true)}));
    // A missing result is turned into an empty list, so the call is made in both cases and still
    // clears nowPlayingQueue.
    fetchNowPlayingForStationSubdomains(ids ? strings(*ids) : std::vector<std::string>{});
}

// --- podcasts of station families ---

void RadioRestAPI::fetchPodcastForRadioFamilies(const foundation::Array& families,
                                                TNRDownloadType downloadType,
                                                const foundation::Value& additionalData) {
    // Empty and non-string entries are removed before the test, so names.front() below is known to
    // exist and to hold text.
    const auto names = strings(families);
    if (names.empty()) {
        apiLog().debug("fetchPodcastForRadioFamilies ignored for empty list of families");
        return;
    }
    // The page size depends on what the store holds: 50 if it has at least one local podcast, 8 if
    // the list is missing or empty.
    auto local = EntityManager::sharedInstance().listLocalPodcasts();
    const bool hasLocal = local && local->count() > 0;
    auto request =
        mutableRequestWithPath("podcasts/by-author/" + encode(names.front()) +
                                   "?count=" + std::to_string(hasLocal ? 50 : 8) + "&offset=0",
                               CurrentAPI);
    if (request) setLastSuccessfulRequestDateForURL(request->URL());
    enqueueRequest(request, downloadType, additionalData, apiOperationQueue());
}

// Overload for callers that have no data to attach; it passes a null Value.
void RadioRestAPI::fetchPodcastForRadioFamilies(const foundation::Array& families,
                                                unsigned downloadType) {
    fetchPodcastForRadioFamilies(families, static_cast<TNRDownloadType>(downloadType), Value());
}

void RadioRestAPI::fetchPodcastsForRadio(std::string_view subdomain,
                                         const foundation::Array& families) {
    if (subdomain.empty()) {
        apiLog().debug("No station id to fetch podcasts for");
        return;
    }
    // The test is made on the filtered names, so a list of empty strings counts as having no
    // family. In that case the station's details are requested instead of its podcasts, with type
    // 0 for radio and the usual one-day throttle.
    if (!strings(families).empty()) {
        fetchPodcastForRadioFamilies(families, DT::FamilyPodcasts,
                                     Value::dictionary({{"subdomain", Value(subdomain)}}));
    } else {
        fetchStationForSubdomain(subdomain, 0);
    }
}

void RadioRestAPI::fetchPodcastsForRadioFavorites() {
    auto favorites = EntityManager::sharedInstance().favoriteStations();
    if (!favorites) return;
    // The favourites' keys and families are read as values, thousands of favourites making
    // no object each time the list changes. The families are stored archived (familiesData),
    // or as the single family.
    const auto subdomains = favorites->valuesForKey("subdomain");
    const auto archived = favorites->valuesForKey("familiesData");
    const auto single = favorites->valuesForKey("family");
    // The three arrays are parallel, with index i meaning the same favourite in each. Checking all
    // three sizes stops at the shortest, so lists of 5, 5 and 4 values are read up to index 3.
    for (std::size_t i = 0; i < subdomains.size() && i < archived.size() && i < single.size();
         ++i) {
        // PlayingInfo::families works out the names from the archived and the single value. If it
        // gives nothing, the array stays empty and fetchPodcastsForRadio falls back to the
        // station's details.
        foundation::Array families;
        for (const auto& name :
             PlayingInfo::families(archived[i], single[i]).value_or(std::vector<std::string>{}))
            families.emplace_back(name);
        fetchPodcastsForRadio(subdomains[i].stringValue(), families);
    }
}

void RadioRestAPI::fetchPodcastsMyStations(unsigned) {
    // A missing result becomes an empty array, which fetchPodcastForRadioFamilies logs and
    // ignores.
    auto families = EntityManager::sharedInstance().familiesOfRecentRadios();
    fetchPodcastForRadioFamilies(families.value_or(foundation::Array{}), DT::MyStationsPodcasts,
                                 Value());
}

void RadioRestAPI::fetchPodcastsMyStations() { fetchPodcastsMyStations(50); }

// Goes through three stages and stops at the first that has something to work with: podcasts by
// known families, then details of the stored local stations, then the local station list itself.
// Each stage asks for what the one before it was lacking; no stage calls this method again.
void RadioRestAPI::fetchPodcastsOfLocalStations() {
    auto& em = EntityManager::sharedInstance();
    auto families = em.familiesOfLocalRadios();
    if (families && !strings(*families).empty()) {
        fetchPodcastForRadioFamilies(*families, DT::LocalStationsPodcasts, Value());
        return;
    }
    std::vector<std::string> ids;
    for (const auto& station : em.localRadios())
        if (station) ids.push_back(station->valueForKey("subdomain").stringValue());
    if (!ids.empty()) {
        // LocalFamilies takes the place of the usual StationDetails, so the answer is saved under
        // its own type. This overload keeps the one-day throttle.
        fetchStationsForSubdomains(ids, 0, DT::LocalFamilies);
        return;
    }
    fetchLocalStations();
}

// Runs at most once in 86400 seconds, measured by a date of its own in the defaults and not by the
// throttle store, since it works through stored podcasts and not through one request URL.
void RadioRestAPI::refreshFavoritePodcastLogos() {
    const Value last = defaults().objectForKey("lastFavoritePodcastLogoRefreshDate");
    // On the first run no date is stored, the value is not a date, and the refresh goes ahead.
    if (last.isDate()) {
        const double seconds =
            std::fabs(foundation::Date::now().timeIntervalSinceDate(last.date()));
        if (seconds < 86400) {
            apiLog().debug("Throttling refreshFavoritePodcastLogos during " +
                           std::to_string(static_cast<long long>(seconds)) +
                           " seconds makes sense.");
            return;
        }
    }
    auto& em = EntityManager::sharedInstance();
    if (auto podcasts = em.favoritePodcasts()) {
        for (const auto& podcast : podcasts->array()) {
            if (!podcast) continue;
            // The flag has to be set before the logo check on the next line, which is given the
            // same object.
            podcast->setValueForKey("forceLogoUpdate", Value(true));
            em.checkMissingLogosForStation(podcast);
        }
    }
    // The date is written after the loop, and also when there are no favourites, so an empty list
    // is not looked at again until the next day.
    defaults().setObject(Value(foundation::Date::now()), "lastFavoritePodcastLogoRefreshDate");
}

// --- per-country catalogue API ---

void RadioRestAPI::fetchRecentStations() {
    enqueueRequest(mutableRequestWithPath("user/recents?enrich=false", true), DT::RecentStations,
                   {}, apiOperationQueue());
}

void RadioRestAPI::fetchBookmarks() {
    enqueueRequest(mutableRequestWithPath("user/bookmarks?enrich=false&sizeperpage=200", true),
                   DT::Bookmarks, {}, apiOperationQueue());
}

void RadioRestAPI::fetchEditorTips() {
    auto request = mutableRequestWithPath("search/editorstips?enrich=false", true);
    // The editor tips have their own check of the last success, with a limit of 21600 seconds, or
    // six hours. The age stays a double here: 21599.9 is still held back and is logged as 21599.
    if (request) {
        if (auto date = lastSuccessfulRequestDateForURL(request->URL())) {
            const double seconds = std::fabs(foundation::Date::now().timeIntervalSinceDate(*date));
            if (seconds < 21600) {
                apiLog().debug("Throttling editor tips request during " +
                               std::to_string(static_cast<long long>(seconds)) + " seconds.");
                return;
            }
        }
    }
    enqueueRequest(request, DT::EditorTips, {}, apiOperationQueue());
}

// Asks for the first page of 50 with no throttle check, so each call queues a request.
void RadioRestAPI::searchRecommendedStations() {
    enqueueRequest(mutableRequestWithPath("search/recommended?pageindex=1&sizeperpage=50&sorttype="
                                          "RANK&streamcontentformats=mp3,aac",
                                          true),
                   DT::RecommendedStations, {}, apiOperationQueue());
}

void RadioRestAPI::fetchBundesligaConference() {}

// Read at the time of each call, so a change applies to the next list request without a restart.
bool RadioRestAPI::batchCallsDisabled() { return defaults().boolForKey(kNoBatchCallsKey); }

// Setting this makes the list methods for station details, now playing, podcast episodes and
// episode ids send one request per id in place of a joined list.
void RadioRestAPI::disableBatchCalls(bool disable) {
    defaults().setBool(disable, kNoBatchCallsKey);
}

}  // namespace tunora
