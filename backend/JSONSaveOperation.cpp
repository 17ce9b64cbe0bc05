/*
 * Files a decoded backend answer into storage when the operation runs. main() calls
 * saveJSONData(), which switches on the download type and passes the answer to EntityManager with
 * the fields of the additional data that the type needs. Tag answers take another path: they are
 * split into named lists, and each list is compared with the copy in the user defaults, then
 * written and announced on the main thread if it differs. The additional data and the URL are not
 * constructor arguments, so they have to be set before the operation runs.
 */
#include "backend/JSONSaveOperation.h"

#include <optional>
#include <vector>

#include "backend/BackendLog.h"
#include "catalogue/EntityManager.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/NotificationQueue.h"
#include "foundation/UserDefaults.h"

namespace tunora {
namespace {

using namespace backend_log;

using foundation::Value;
namespace DT = DownloadType;

const foundation::Logger& tagsLog() {
    static const foundation::Logger log("de.tunora.tunora", "Tags");
    return log;
}

// Keeps "not given" apart from an empty string: a missing or non-string field becomes nullopt,
// while "" stays "".
std::optional<std::string> optionalString(const Value& v) {
    if (v.isString()) return v.string();
    return std::nullopt;
}

// A field that is not an array gives nullopt, but an array without strings gives an empty vector,
// so the two cases stay distinct. Items of other types are dropped: ["a", 5, "b"] becomes {"a",
// "b"}.
std::optional<std::vector<std::string>> optionalStrings(const Value& v) {
    if (!v.isArray()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : v.arrayValue())
        if (item.isString()) out.push_back(item.string());
    return out;
}

}  // namespace

std::shared_ptr<JSONSaveOperation> JSONSaveOperation::initWithJSON(const foundation::Value& json,
                                                                   TNRDownloadType downloadType) {
    return std::make_shared<JSONSaveOperation>(json, downloadType);
}

JSONSaveOperation::JSONSaveOperation(foundation::Value json, TNRDownloadType downloadType)
    : json_(std::move(json)), downloadType_(downloadType) {}

void JSONSaveOperation::saveJSONData() {
    // The store is reached only by the types that write to it: tag lists and logged-only
    // types never build it.
    const auto em = []() -> EntityManager& { return EntityManager::sharedInstance(); };
    // These are references to the members, not copies, so the setters must not be called while a
    // save is running.
    const Value& answer = json_;
    const Value& ad = additionalData_;
    const std::string& url = urlString_;
    const TNRDownloadType type = downloadType_;

    // A missing answer stores nothing, so that it cannot remove what is stored.
    if (answer.isNull() && type != DT::AddFavoriteStation && type != DT::Unused7 &&
        type != DT::Unused35) {
        // AddFavoriteStation is let through above because it reads only the station name from the
        // additional data and needs no answer. The two unused types return without storing in the
        // switch anyway.
        generalLog().debug("No answer to save for type " + std::to_string(type));
        return;
    }

    switch (type) {
        // The three optional arguments carry "subdomain", "subdomains" and "episodeIds" in that
        // order. Each episode type fills the ones its request was made with and passes nullopt for
        // the rest.
        case DT::PodcastEpisodes:
        case DT::EpisodesOfPodcast:
            em().savePodcastEpisodes(answer, optionalString(ad["subdomain"]), std::nullopt,
                                     std::nullopt);
            return;
        case DT::EpisodesOfPodcasts:
            em().savePodcastEpisodes(answer, std::nullopt, optionalStrings(ad["subdomains"]),
                                     std::nullopt);
            return;
        case DT::EpisodesByIds:
            em().savePodcastEpisodes(answer, optionalString(ad["subdomain"]), std::nullopt,
                                     optionalStrings(ad["episodeIds"]));
            return;
        // Station and podcast searches share one store method, told apart by the 0 or 1 after the
        // segment. Stations have no filters, so two empty values hold the places of the date and
        // the languages.
        case DT::SearchStations:
            em().saveSearchStation(answer, ad["term"], ad["segment"], 0, Value(), Value(), url);
            return;
        case DT::SearchPodcasts:
            em().saveSearchStation(answer, ad["term"], ad["segment"], 1, ad["filterDate"],
                                   ad["filterLanguages"], url);
            return;
        case DT::SearchEpisodes:
            em().saveSearchEpisode(answer, ad["term"], ad["segment"], ad["filterDate"],
                                   ad["filterLanguages"], url);
            return;
        // Listed so that these types end quietly instead of being logged as unknown by the default
        // branch.
        case DT::Unused7:
        case DT::Unused35:
            return;
        case DT::SendPodcastSubscriptions:
            generalLog().debug("SendPodcastNewEpisodesSubscriptions " + answer.description());
            return;
        case DT::NowPlaying:
            em().saveNowPlaying(answer, ad["subdomains"]);
            return;
        case DT::AddFavoriteStation:
            em().addFavoriteStation(ad["stationName"].stringValue(), 0);
            return;
        case DT::RadioTags:
            saveRadioTags(answer);
            return;
        case DT::PodcastTags:
            savePodcastTags(answer);
            return;
        // The type decides the trailing 0 or 1, so both cases can share the call. The group name
        // is passed as an optional: without one the store receives nullopt, not an empty name.
        case DT::TaggedStations:
        case DT::TaggedPodcasts:
            em().saveTaggedStations(
                answer, ad["tagType"].stringValue(), ad["systemTag"].stringValue(),
                optionalString(ad["dynamicGroupName"]), type == DT::TaggedPodcasts ? 1 : 0, url);
            return;
        case DT::EditorTips:
            em().saveEditorTips(answer);
            return;
        // saveStationList is called in two forms: this case and the dynamic groups pass the
        // additional data before the podcast flag, while the other lists leave it out. Keep the
        // list name, update name and flag together when copying a case.
        case DT::RadioTop100:
            em().saveStationList(answer, "STATIONS_TOP", "RadioTop100Update", ad, false, url);
            return;
        case DT::RankedPodcastTop100:
            em().saveStationList(answer, "PODCASTS_TOP", "PodcastTop100Update", true, url);
            return;
        case DT::StationRecommendations:
        case DT::PodcastRecommendations: {
            // This also picks the user defaults key below, so stations and podcasts are held back
            // independently. A key that was never set reads as false, and the answer is then
            // stored.
            const bool podcast = type == DT::PodcastRecommendations;
            // Asked for while the group was the backend's lists (a page appearing before the
            // first remote configuration came). Once the configuration has made the group its
            // tag searches, storing this answer would clear them from the group, and an
            // unchanged configuration is not applied again to put them back.
            if (foundation::UserDefaults::standardUserDefaults().boolForKey(
                    podcast ? "TNRDynamicGroupPodcastRecommendationsAreSearchResults"
                            : "TNRDynamicGroupStationRecommendationsAreSearchResults")) {
                generalLog().debug(std::string("Recommendation lists for ") +
                                   (podcast ? "podcasts" : "stations") +
                                   " not stored: the group holds tag searches now");
                return;
            }
            em().saveRecommendedStationLists(answer, podcast ? 1 : 0);
            return;
        }
        case DT::RecentStations:
            em().saveRecentStations(answer);
            return;
        case DT::LocalStations:
            em().saveLocalStations(answer, url);
            return;
        case DT::LocalFamilies:
            em().saveLocalFamilies(answer, url);
            return;
        case DT::SimilarStations:
            em().saveSimilarStations(answer, ad["subdomain"].stringValue(), url);
            return;
        case DT::FamilyStations:
            em().saveFamilyStations(answer, ad["subdomain"].stringValue(), url);
            return;
        case DT::LocalStationsPodcasts:
            em().saveStationList(answer, "PODCASTS_OF_LOCAL_STATIONS", "LocalPodcastsUpdate", true,
                                 url);
            return;
        case DT::FamilyPodcasts:
            em().saveFamilyPodcasts(answer, ad["subdomain"].stringValue(), url);
            return;
        case DT::TrendingPodcasts:
            em().saveStationList(answer, "TRENDING_PODCASTS", "TrendingPodcastsUpdate", true, url);
            return;
        case DT::MyStationsPodcasts:
            em().saveStationList(answer, "PODCASTS_MY_STATIONS", "MyStationsPodcastsUpdate", true,
                                 url);
            return;
        case DT::RecommendedStations:
            em().saveRecommendedStations(answer);
            return;
        // One type serves both kinds here, so the request's own "isPodcast" field decides how the
        // answer is stored.
        case DT::StationDetails:
            em().saveStations(answer, ad["isPodcast"].boolValue(), url);
            return;
        // The list name comes from the request, while the update name is the same for every
        // dynamic group.
        case DT::DynamicGroupStationList:
        case DT::DynamicGroupPodcastList:
            em().saveStationList(answer, ad["stationListSystemName"].stringValue(),
                                 "DynamicGroupUpdate", ad, type == DT::DynamicGroupPodcastList,
                                 url);
            return;
        case DT::Bookmarks:
            em().saveBookmarks(answer);
            return;
        case DT::Songs:
            em().saveSongs(answer, ad["subdomain"].stringValue());
            return;
        case DT::LetterStations:
            em().saveLetterStations(answer, ad, url);
            return;
        // The answer is dropped here, so a new download type stores nothing until it gets a case
        // above.
        default:
            generalLog().debug("Unknown JSON Download type.");
            return;
    }
}

// Maps the answer's category names to the user defaults keys and saves each list on its own. With
// "genres" filled and "cities" null, radioGenres is compared and perhaps written, while
// radioCities stays as it was.
void JSONSaveOperation::saveRadioTags(const foundation::Value& json) {
    static const std::pair<const char*, const char*> kLists[] = {{"languages", "radioLanguages"},
                                                                 {"topics", "radioTopics"},
                                                                 {"genres", "radioGenres"},
                                                                 {"countries", "radioCountries"},
                                                                 {"cities", "radioCities"}};
    for (const auto& [source, key] : kLists) {
        const Value& list = json[source];
        // A category the answer lacks (or sends as null) keeps its stored list.
        if (list.isNil()) {
            tagsLog().debug(std::string(key) + " null");
            continue;
        }
        saveTagListWithKey(key, list);
    }
}

// Languages and categories are handled independently: missing languages do not stop the categories
// from being saved.
void JSONSaveOperation::savePodcastTags(const foundation::Value& json) {
    const Value& languages = json["languages"];
    if (!languages.isNil())
        saveTagListWithKey("podcastLanguages", languages);
    else
        generalLog().debug("podcastLanguages null");

    const Value& categories = json["categories"];
    if (categories.isNil()) {
        generalLog().debug("podcastCategories null");
        return;
    }
    // Flattens the two levels into one list, first all categories, then their sub-names.
    // Categories A (a1, a2) and B (b1) become A, B, a1, a2, b1; duplicates are not removed.
    foundation::Array list = categories.arrayValue();
    // Loops over the answer's own array, not over the list that grows in the body. Appending to
    // the array being walked could invalidate the iterators.
    for (const auto& category : categories.arrayValue()) {
        const Value& subs = category["subSystemNames"];
        if (subs.isArray())
            for (const auto& sub : subs.arrayValue()) list.push_back(sub);
    }
    saveTagListWithKey("podcastCategories", Value(std::move(list)));
}

void JSONSaveOperation::saveTagListWithKey(std::string_view key, const foundation::Value& json) {
    if (json.isNil()) return;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const std::string k(key);
    // An unchanged list ends here, which keeps its "sorted_" entry and sends no notification, so
    // observers do no work for a repeated answer.
    if (defaults.arrayForKey(k) == json) {
        tagsLog().debug("No tag changes for " + k);
        return;
    }
    tagsLog().debug("Saving tags for " + k);
    defaults.setObject(json, k);
    // The sorted copy was made from the previous list and would no longer match. Both changes to
    // the defaults come before the notification is queued, so an observer that reads them finds
    // the new list.
    defaults.removeObjectForKey("sorted_" + k);
    // Only the address is captured, which does not keep the operation alive until the block runs.
    // Receivers may use it as an identity but must not dereference it. The key is captured as an
    // owned string because the view passed in may not live that long.
    const void* sender = this;
    foundation::dispatch::mainAsync([sender, k] {
        // Notifications from one answer share name and sender and differ only in "tagCategory".
        // Coalescing on these would merge them, so it is turned off: five changed radio lists give
        // five notifications.
        foundation::NotificationQueue::defaultQueue().enqueueNotification(
            foundation::Notification(kTagListSavedNotification, sender,
                                     Value::dictionary({{"tagCategory", Value(k)}})),
            foundation::PostingStyle::WhenIdle, foundation::NotificationNoCoalescing);
    });
}

void JSONSaveOperation::showServerJsonAnswer(const foundation::Value& json) {
    generalLog().debug("JSON server response: " + json.description());
}

}  // namespace tunora
