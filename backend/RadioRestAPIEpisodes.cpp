// Episode, search and subscription endpoints: each checks its inputs, builds the request,
// consults the throttle store and queues a DownloadOperation with its download type.
#include <algorithm>
#include <cmath>

#include "backend/BackendLog.h"
#include "backend/QueryValue.h"
#include "backend/DownloadOperation.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/CharacterSet.h"
#include "foundation/Date.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/OperationQueue.h"
#include "foundation/PercentEncoding.h"
#include "foundation/UUID.h"
#include "foundation/UserDefaults.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableOrderedSet.h"

namespace tunora {
namespace {

using namespace backend_log;

using foundation::Value;
namespace DT = DownloadType;

// The throttles are in seconds: 30 minutes for a podcast's episodes, one hour for episodes by id
// and for missing pages, and two minutes for the favourites.
constexpr long long kEpisodesThrottle = 1800;
constexpr long long kEpisodesByIdThrottle = 3600;
constexpr long long kFavoriteEpisodesThrottle = 120;
constexpr unsigned kMissingPageSize = 100;

// Joins without escaping, for values attached to an operation; joinEncoded is the counterpart for
// URLs.
std::string join(const std::vector<std::string>& values) {
    std::string out;
    for (const auto& v : values) out += (out.empty() ? "" : ",") + v;
    return out;
}

using query_value::encode;
using query_value::joinEncoded;

Value stringArray(const std::vector<std::string>& values) {
    foundation::Array out;
    for (const auto& v : values) out.emplace_back(v);
    return Value(std::move(out));
}

bool isPlaylistId(std::string_view id) { return id.rfind("playlist_", 0) == 0; }

// The device's vendor identifier: one UUID kept for this installation.
std::string vendorIdentifier() {
    static constexpr const char* kKey = "TNRVendorIdentifier";
    // An empty stored value counts as missing and is replaced. The new identifier is stored before
    // it is returned, so later calls give the same one.
    if (auto stored = defaults().stringForKey(kKey); stored && !stored->empty()) return *stored;
    const std::string made = foundation::UUID().UUIDString();
    defaults().setObject(Value(made), kKey);
    return made;
}

}  // namespace

// --- episodes ---

void RadioRestAPI::fetchPodcastEpisodesForPodcastIds(const std::vector<std::string>& podcastIds,
                                                     unsigned offset, unsigned count,
                                                     long long throttleSeconds, bool throttle,
                                                     TNRDownloadType downloadType) {
    // The other podcast episode methods, except the paging of missing episodes, end here. Empty
    // and playlist ids are removed first, and the steps after that work on the filtered list.
    std::vector<std::string> ids;
    for (const auto& id : podcastIds)
        if (!id.empty() && !isPlaylistId(id)) ids.push_back(id);
    if (ids.empty()) {
        apiLog().debug("No podcast episodes to load for empty list");
        return;
    }
    // The filtered list is counted, so one real id next to a playlist id still goes out as a
    // normal request. The recursion passes single ids and so ends after one level.
    if (batchCallsDisabled() && ids.size() > 1) {
        apiLog().debug("No batch for call episodes/by-podcast-ids");
        for (const auto& id : ids)
            fetchPodcastEpisodesForPodcastIds({id}, offset, count, throttleSeconds, throttle,
                                              downloadType);
        return;
    }
    auto request = mutableRequestWithPath(
        "podcasts/episodes/by-podcast-ids?podcastIds=" + joinEncoded(ids) +
            "&count=" + std::to_string(count) + "&offset=" + std::to_string(offset),
        CurrentAPI);
    // throttleSeconds has an effect only if throttle is true; otherwise the store is not asked.
    if (request && throttle && lastRequest(*request, throttleSeconds)) return;
    // The attached data follows the download type: an array under "subdomains" for
    // EpisodesOfPodcasts, a single id under "subdomain" for EpisodesOfPodcast, and a null value
    // for the rest. When a batch is split, the type stays the same, so the plural form then holds
    // an array of one.
    Value additional;
    if (downloadType == DT::EpisodesOfPodcasts)
        additional = Value::dictionary({{"subdomains", stringArray(ids)}});
    else if (downloadType == DT::EpisodesOfPodcast)
        additional = Value::dictionary({{"subdomain", Value(ids.front())}});
    enqueueRequest(request, downloadType, additional, apiOperationQueue());
}

// Wraps the single id in a list and fixes the type to EpisodesOfPodcast. The shorter overloads
// fill in the 30-minute throttle first and throttle = true second.
void RadioRestAPI::fetchPodcastEpisodesForPodcast(std::string_view podcast, unsigned offset,
                                                  unsigned count, long long throttleSeconds,
                                                  bool throttle) {
    fetchPodcastEpisodesForPodcastIds({std::string(podcast)}, offset, count, throttleSeconds,
                                      throttle, DT::EpisodesOfPodcast);
}

void RadioRestAPI::fetchPodcastEpisodesForPodcast(std::string_view podcast, unsigned offset,
                                                  unsigned count, bool throttle) {
    fetchPodcastEpisodesForPodcast(podcast, offset, count, kEpisodesThrottle, throttle);
}

void RadioRestAPI::fetchPodcastEpisodesForPodcast(std::string_view podcast, unsigned offset,
                                                  unsigned count) {
    fetchPodcastEpisodesForPodcast(podcast, offset, count, true);
}

void RadioRestAPI::fetchEpisodesOfFavoritePodcasts() {
    std::vector<std::string> ids;
    if (auto favorites = EntityManager::sharedInstance().favoritePodcasts()) {
        auto context = EntityManager::sharedInstance().mainContext();
        // The podcasts are read inside performAndWait of the main context, so their values are
        // accessed where the context allows it and ids is complete when the call returns. Without
        // a context the block runs directly.
        auto read = [&] {
            for (const auto& podcast : favorites->array())
                if (podcast) ids.push_back(podcast->valueForKey("subdomain").stringValue());
        };
        if (context)
            context->performAndWait(read);
        else
            read();
    }
    // Ten episodes for each podcast, up to 100 in total: 3 podcasts ask for 30 and 12 ask for 100.
    // The minimum is taken before the cast to unsigned. With no favourites the count is 0, and the
    // call below returns because its list is empty.
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(ids.size() * 10, 100));
    fetchPodcastEpisodesForPodcastIds(ids, 0, count, kFavoriteEpisodesThrottle, true,
                                      DT::EpisodesOfPodcasts);
}

void RadioRestAPI::fetchEpisodesAutodownloadPodcasts() {
    std::vector<std::string> ids;
    auto context = EntityManager::sharedInstance().mainContext();
    auto podcasts = EntityManager::sharedInstance().podcastsWithAutodownload();
    auto read = [&] {
        for (const auto& podcast : podcasts)
            if (podcast) ids.push_back(podcast->valueForKey("subdomain").stringValue());
    };
    if (context)
        context->performAndWait(read);
    else
        read();
    // Sends one request per podcast for its ten newest positions from offset 0, so each podcast is
    // throttled alone, for 30 minutes. In the favourites' joined request the podcasts share one
    // count.
    for (const auto& id : ids) fetchPodcastEpisodesForPodcast(id, 0, 10);
}

// Compares the number of episodes the podcast announces with the number stored. 0 is returned only
// if the podcast is not in the store, which is how the caller recognises that case.
long long RadioRestAPI::numberOfMissingPodcastEpisodesForStation(std::string_view podcastId) {
    auto& em = EntityManager::sharedInstance();
    auto podcast = em.stationWithSubdomain(podcastId, em.mainContext(), 1u);
    if (!podcast) return 0;
    long long stored = 0;
    long long announced = 0;
    auto context = em.mainContext();
    auto read = [&] {
        // The "@count" key path gives the size of the relationship, so the episodes don't have to
        // be walked here.
        stored = podcast->valueForKeyPath("podcastEpisodes.@count").integerValue();
        announced = podcast->valueForKey("numberEpisodes").integerValue();
    };
    if (context)
        context->performAndWait(read);
    else
        read();
    // With 120 announced and 100 stored the result is 20. If nothing is announced, or no more than
    // is stored, the result is 10 and not 0, so the caller still goes on to ask for episodes.
    return announced != 0 && announced > stored ? announced - stored : 10;
}

void RadioRestAPI::fetchMissingPodcastEpisodesForStationSubdomain(
    std::optional<std::string> podcastId) {
    if (!podcastId || podcastId->empty()) {
        apiLog().debug("Cannot fetch episodes without having the podcast id");
        return;
    }
    // Playlist ids are stopped before the store is asked; fetchPodcastEpisodesForPodcastIds
    // filters them out as well.
    if (isPlaylistId(*podcastId)) {
        apiLog().debug("No missing podcast episodes to fetch for a playlist podcast like " +
                       *podcastId);
        return;
    }
    const long long missing = numberOfMissingPodcastEpisodesForStation(*podcastId);
    if (missing == 0) {
        apiLog().debug("No missing podcast episodes to load for " + *podcastId);
        return;
    }
    apiLog().debug("Number of missing episodes for " + *podcastId + " is " +
                   std::to_string(missing));
    // The announced total is read again because the pages cover the whole podcast from offset 0.
    // The missing count decides only whether to begin, as it doesn't tell which positions are
    // missing.
    long long announced = 0;
    auto& em = EntityManager::sharedInstance();
    if (auto podcast = em.stationWithSubdomain(*podcastId, em.mainContext(), 1u)) {
        auto context = em.mainContext();
        auto read = [&] { announced = podcast->valueForKey("numberEpisodes").integerValue(); };
        if (context)
            context->performAndWait(read);
        else
            read();
    }
    // Integer division cuts toward zero, so totals from -99 to 99 give one page; at -100 or below
    // the loop would have no page to run.
    if (announced < -99) return;
    // The last page number is included. A total of 250 gives pages 0, 1 and 2 with offsets 0, 100
    // and 200, and an unknown total of 0 still gives the first page.
    for (long long page = 0; page <= announced / kMissingPageSize; ++page) {
        const long long offset = page * kMissingPageSize;
        apiLog().debug("Fetching episodes with offset " + std::to_string(offset) + " pagesize " +
                       std::to_string(kMissingPageSize) + " for " + *podcastId);
        auto request = mutableRequestWithPath(
            "podcasts/episodes/by-podcast-ids?podcastIds=" + encode(*podcastId) +
                "&count=" + std::to_string(kMissingPageSize) + "&offset=" + std::to_string(offset),
            CurrentAPI);
        // A throttled page is passed over and the loop goes on, so pages that were not requested
        // lately are still fetched.
        if (request && lastRequest(*request, kEpisodesByIdThrottle)) continue;
        enqueueRequest(request, DT::EpisodesOfPodcast,
                       Value::dictionary({{"subdomain", Value(*podcastId)}}), apiOperationQueue());
    }
}

void RadioRestAPI::fetchEpisodesForIds(const std::vector<std::string>& episodeIds, unsigned offset,
                                       unsigned count) {
    // Only empty ids are removed here; there is no playlist test as there is for podcast ids.
    std::vector<std::string> ids;
    for (const auto& id : episodeIds)
        if (!id.empty()) ids.push_back(id);
    if (ids.empty()) {
        apiLog().debug("No episode ids to fetch");
        return;
    }
    if (batchCallsDisabled() && ids.size() > 1) {
        apiLog().debug("No batch for call episodes/by-episode-ids");
        // Each single request asks for one episode at offset 0, since the caller's count and
        // offset referred to the joined list.
        for (const auto& id : ids) fetchEpisodesForIds({id}, 0, 1);
        return;
    }
    auto request = mutableRequestWithPath(
        "podcasts/episodes/by-episode-ids?episodeIds=" + joinEncoded(ids) +
            "&count=" + std::to_string(count) + "&offset=" + std::to_string(offset),
        CurrentAPI);
    if (request && lastRequest(*request, kEpisodesByIdThrottle)) return;
    enqueueRequest(request, DT::EpisodesByIds,
                   Value::dictionary({{"episodeIds", stringArray(ids)}}), apiOperationQueue());
}

// The count is the length of the list as given, so a single page has room for each id.
void RadioRestAPI::fetchEpisodesForIds(const std::vector<std::string>& episodeIds) {
    fetchEpisodesForIds(episodeIds, 0, static_cast<unsigned>(episodeIds.size()));
}

void RadioRestAPI::fetchEpisodeForId(std::string_view episodeId) {
    if (episodeId.empty()) {
        apiLog().debug("No episode id to fetch");
        return;
    }
    fetchEpisodesForIds({std::string(episodeId)}, 0, 1);
}

// --- search ---

std::string RadioRestAPI::stringByAppendingSearchFiltersToPath(std::string_view path) {
    // The filters are appended with "&", so the path passed in must already have a query part. If
    // no filter is set, it comes back unchanged.
    std::string out(path);
    const double from = defaults().doubleForKey("SelectedSearchFilterTimeStamp");
    // The timestamp is cut to whole seconds, and a value of zero or less means that there is no
    // date filter.
    if (from > 0) out += "&from=" + std::to_string(static_cast<long long>(from));
    const Value languages = defaults().arrayForKey("SelectedSearchFilterLanguages");
    if (languages.isArray() && languages.count() > 0) {
        std::vector<std::string> tags;
        for (const auto& l : languages.arrayValue()) tags.push_back(l.stringValue());
        // The language tags are escaped here, while dictionaryByAppendingSearchFiltersToDict joins
        // the same tags unescaped.
        out += "&langTags=" + joinEncoded(tags);
    }
    return out;
}

foundation::Value RadioRestAPI::dictionaryByAppendingSearchFiltersToDict(
    const foundation::Value& dict) {
    // A value that is not a dictionary is replaced by an empty one, so set() below has something
    // to write to. The argument itself is not changed.
    Value out = dict.isDictionary() ? dict : Value::dictionary();
    const double from = defaults().doubleForKey("SelectedSearchFilterTimeStamp");
    // The timestamp goes through long long and back to double to drop its fraction, so the date
    // attached here matches the "from" second in the path.
    if (from > 0)
        out.set("filterDate", Value(foundation::Date::fromTimeIntervalSince1970(
                                  static_cast<double>(static_cast<long long>(from)))));
    const Value languages = defaults().arrayForKey("SelectedSearchFilterLanguages");
    if (languages.isArray() && languages.count() > 0) {
        std::vector<std::string> tags;
        for (const auto& l : languages.arrayValue()) tags.push_back(l.stringValue());
        out.set("filterLanguages", Value(join(tags)));
    }
    return out;
}

// Searches are not throttled. Stations and podcasts use separate queues, so the operations of one
// segment can be managed without touching the other.
void RadioRestAPI::searchStationsQuery(std::string_view query, unsigned stationType, unsigned count,
                                       unsigned offset) {
    const bool podcasts = stationType == 1;
    const std::string segment = podcasts ? "podcast" : "station";
    apiLog().debug("SegmentedSearch: " + segment + " count " + std::to_string(count) + " offset " +
                   std::to_string(offset) + " query " + std::string(query));
    std::string path = std::string(podcasts ? "podcasts" : "stations") +
                       "/search?count=" + std::to_string(count) +
                       "&offset=" + std::to_string(offset) + "&query=" + encode(query);
    Value additional = Value::dictionary({{"term", Value(query)}, {"segment", Value(segment)}});
    // The filters apply to podcasts only. Path and attached data are extended together, so the
    // answer can be tied to the filters it was requested with.
    if (podcasts) {
        path = stringByAppendingSearchFiltersToPath(path);
        additional = dictionaryByAppendingSearchFiltersToDict(additional);
    }
    enqueueRequest(mutableRequestWithPath(path, CurrentAPI),
                   podcasts ? DT::SearchPodcasts : DT::SearchStations, additional,
                   podcasts ? podcastSearchQueue() : stationSearchQueue());
}

// Always applies the filters, and uses a third queue of its own. The term and the segment are
// attached as in searchStationsQuery.
void RadioRestAPI::searchEpisodesQuery(std::string_view query, unsigned count, unsigned offset) {
    apiLog().debug("SegmentedSearch: episode count " + std::to_string(count) + " offset " +
                   std::to_string(offset) + " query " + std::string(query));
    const std::string path = stringByAppendingSearchFiltersToPath(
        "podcasts/episodes/search?count=" + std::to_string(count) +
        "&offset=" + std::to_string(offset) + "&query=" + encode(query));
    const Value additional = dictionaryByAppendingSearchFiltersToDict(
        Value::dictionary({{"term", Value(query)}, {"segment", Value("episode")}}));
    enqueueRequest(mutableRequestWithPath(path, CurrentAPI), DT::SearchEpisodes, additional,
                   episodeSearchQueue());
}

// --- podcast push subscriptions ---

std::optional<std::string> RadioRestAPI::pushChannelIdentifier() { return std::nullopt; }

// A key that is not stored gives an empty string.
std::string RadioRestAPI::pushApplicationKey() {
    return defaults().stringForKey("TNRPushApplicationKey").value_or("");
}

void RadioRestAPI::sendPodcastSubscriptions() {
    std::vector<std::string> subscribed;
    {
        auto& em = EntityManager::sharedInstance();
        auto podcasts = em.podcastsWithNewEpisodesPushSubscription();
        auto context = em.mainContext();
        // The block fills subscribed before the scope ends: performAndWait returns after the block
        // has run, and without a context it is called directly.
        auto read = [&] {
            for (const auto& p : podcasts)
                if (p) subscribed.push_back(p->valueForKey("subdomain").stringValue());
        };
        if (context)
            context->performAndWait(read);
        else
            read();
        if (podcasts.empty()) apiLog().debug("Ensuring array of pushPodcastSubdomains exists");
    }
    const bool toNewApi = defaults().boolForKey("TNRSendEmptyFavsToOldApi");
    // If the flag is set, the list stays empty and the path keeps a bare "podcastIds=" parameter.
    const std::string listed = toNewApi ? std::string() : joinEncoded(subscribed);
    const Value accengage =
        foundation::Bundle::mainBundle().objectForInfoDictionaryKey("Accengage");
    const std::string partnerId = accengage["appId"].stringValue();
    const std::string path = "user/podcasts/favourites?podcastIds=" + listed +
                             "&deviceId=" + encode(vendorIdentifier()) +
                             "&partnerId=" + encode(partnerId);
    if (auto first = mutableRequestWithPath(path, CurrentAPI)) {
        // The request is changed to PUT before it is queued. It is given no body, since the ids,
        // the device and the partner are all in the query.
        changeRequestToPutRequestWithJsonBody(*first, std::nullopt);
        enqueueRequest(first, DT::SendPodcastSubscriptions, {}, apiOperationQueue());
    }

    const auto channel = pushChannelIdentifier();
    if (!channel) {
        apiLog().debug("Airhship channeldID is empty, not sending podcast subscriptions.");
        return;
    }
    const Value body =
        Value::dictionary({{"podcastIDs", toNewApi ? stringArray(subscribed) : Value::array()},
                           {"subscriberID", Value(*channel)},
                           {"subscriberType", Value("ios")},
                           {"applicationID", Value(pushApplicationKey())}});
    if (!foundation::json::isValidJSONObject(body)) {
        apiLog().debug("Putting podcast subscription data error invalid JSON object");
        return;
    }
    const std::string text = foundation::json::write(body, foundation::json::Pretty);
    if (auto second =
            mutableRequestWithPath(std::string_view("subscriptions/podcasts"), CurrentAPI)) {
        changeRequestToPutRequestWithJsonBody(*second, text);
        enqueueRequest(second, DT::SendPodcastSubscriptions, {}, apiOperationQueue());
    }
}

}  // namespace tunora
