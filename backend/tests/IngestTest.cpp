// Answers of every download type through the save step into a real catalogue store, and the
// start-up calls against the development backend from an empty store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../catalogue/tests/CatalogueTestSupport.h"
#include "BackendTestSupport.h"
#include "backend/DownloadOperation.h"
#include "backend/JSONSaveOperation.h"
#include "backend/RadioRestAPI.h"
#include "backend/TNRAPI.h"
#include "dev-backend/Server.h"
#include "foundation/JSON.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"

namespace tunora {
namespace {

using foundation::Value;
using testing::NotificationCounter;
namespace DT = DownloadType;

foundation::UserDefaults& ingestTestDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// A text that does not parse is reported as a failure but does not end the test: the caller goes
// on with a null value, the same as an absent answer.
Value json(const std::string& text) {
    auto parsed = foundation::json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? parsed.value() : Value();
}

// Removes settings that the tests and their clients leave in the user defaults, then resets TNRAPI
// once the stored values are gone. SetUp calls it before the client is made, TearDown after the
// client was stopped, so that neither an older setting nor a late write carries over into the next
// test.
void clearBackendSettings() {
    for (const char* key :
         {RadioRestAPI::kLastSuccessfulDatesForCallsKey, RadioRestAPI::kNoBatchCallsKey,
          TNRAPI::kAPIModeKey, "alreadyFetchedTopRadioPage", "latitude", "longitude",
          "radioLanguages", "radioTopics", "radioGenres", "radioCountries", "radioCities",
          "podcastLanguages", "podcastCategories",
          "TNRDynamicGroupStationRecommendationsAreSearchResults",
          "TNRDynamicGroupPodcastRecommendationsAreSearchResults"})
        ingestTestDefaults().removeObjectForKey(key);
    TNRAPI::resetForTesting();
}

// A real store in a temporary root and a real client talking to the development backend, so
// that whatever the store asks for in turn stays on loopback.
class IngestTest : public testing::CatalogueTest {
protected:
    // The store of the base class comes first, then clean settings, then the server, and only then
    // the client. The client is also made the shared instance, because the store sends its own
    // requests through that one; without it they would pass by the queues that settle() watches.
    void SetUp() override {
        CatalogueTest::SetUp();
        clearBackendSettings();
        server = backendtest::startBackend();
        ASSERT_TRUE(server);
        client = std::make_shared<RadioRestAPI>();
        RadioRestAPI::setSharedInstanceForTesting(client);
    }
    // Takes the parts down from the requests inwards. The three request queues are cancelled, but
    // the save queue is not: settle() lets answers already handed over reach the store. The client
    // is stopped while the server still runs, and the second settle() waits for what that stop
    // sets off. The server, the settings and the shared client follow, and the store of the base
    // class goes last, since work of the client may use it until then.
    void TearDown() override {
        for (auto* queue : {&client->apiOperationQueue(), &client->nowPlayingQueue(),
                            &client->callingAllStationsOperationQueue()})
            queue->cancelAllOperations();
        settle();
        // settle() does not look at this queue, so it is waited for by itself, ahead of the
        // removal of the settings.
        client->lastSuccessfulDateForCallQueue().waitUntilAllOperationsAreFinished();
        // Stopped while still the shared client: the store's work that runs on asks for it.
        backendtest::stopClient(client);
        settle();
        unsetenv(TNRAPI::kBackendURLEnv);
        server->stop();
        clearBackendSettings();
        backendtest::releaseClient(client);
        CatalogueTest::TearDown();
    }
    // Runs the main loop until the client's request and save queues are empty.
    // Work queued on the store's private contexts holds the manager (here and as the shared
    // one): it is done when those two references are the only ones, a few passes in a row.
    bool settle() {
        // Passes in a row in which everything was idle. One idle pass proves little, because a
        // finished request may be about to queue its save, or a save to start work in the store,
        // so a busy pass sets the count back to 0: idle, idle, busy, idle, idle, idle ends on the
        // sixth. A test that keeps a further copy of em makes this run into the limit of 10 and
        // return false.
        int quiet = 0;
        return foundation::RunLoop::main().runUntil(
            [&] {
                const bool idle =
                    client->apiOperationQueue().operationCount() == 0 &&
                    client->nowPlayingQueue().operationCount() == 0 &&
                    client->callingAllStationsOperationQueue().operationCount() == 0 &&
                    client->jsonSaveOperationQueue().operationCount() == 0 && em.use_count() <= 2;
                quiet = idle ? quiet + 1 : 0;
                return quiet >= 3;
            },
            10);
    }
    // Enters the path of an answer behind the network: the given JSON goes straight into a save
    // operation, with the additional data that a request would have carried. Both setters come
    // before addOperation, since the operation may start at once. The call returns before the
    // answer is sure to be stored, so a test must wait for a notification, for rows or for
    // settle().
    void save(TNRDownloadType type, const Value& answer, const Value& additionalData) {
        auto op = JSONSaveOperation::initWithJSON(answer, type);
        op->setAdditionalData(additionalData);
        op->setUrlString(server->baseUrl() + "/ingest/" + std::to_string(type));
        client->jsonSaveOperationQueue().addOperation(op);
    }
    // Counts over the whole life of the server, which starts with each test. A test that looks for
    // further requests takes the number beforehand and compares.
    std::size_t requestsTo(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server->requests()) n += r.path == path;
        return n;
    }

    std::unique_ptr<devbackend::Server> server;
    std::shared_ptr<RadioRestAPI> client;
};

const char* kStations =
    R"({"playables":[{"id":"radio-a","name":"A","stationType":"radio_station"},
                     {"id":"radio-b","name":"B","stationType":"radio_station"}],"totalCount":2})";
const char* kPodcasts =
    R"({"playables":[{"id":"pod-a","name":"P","stationType":"podcast"}],"totalCount":1})";
const char* kEpisodes =
    R"({"episodes":[{"id":"ep-1","parentId":"pod-a","title":"Eins","duration":60,
                     "url":"http://127.0.0.1/ep-1.mp3","publishDate":1717500000}],"totalCount":1})";
const char* kDetails = R"([{"id":"radio-a","name":"A","stationType":"radio_station"}])";

// Each type reaches its store method: the method's notification is posted, or (for the
// methods that post none of their own) its rows are on disk.
TEST_F(IngestTest, EveryDownloadTypeReachesItsStoreMethod) {
    struct Case {
        TNRDownloadType type;
        std::string answer;
        Value additionalData;
        std::string notification;  // empty: checked by `rows`
        // Predicate on Station that must match exactly one row. All cases write into one store, so
        // such a case uses a subdomain of its own, radio-r or radio-m, which no other answer
        // contains.
        const char* rowsFormat = nullptr;
    };
    const Value tagAd = Value::dictionary({{"tagType", Value("genres")},
                                           {"systemTag", Value("GENRE_ROCK")},
                                           {"stationListSystemName", Value("GENRE_ROCK")}});
    const Value listAd = Value::dictionary(
        {{"stationListSystemName", Value("LIST_X")}, {"dynamicGroupName", Value("GROUP_X")}});
    const Value searchAd =
        Value::dictionary({{"term", Value("rock")}, {"segment", Value(static_cast<long long>(0))}});
    // Several types end in the same notification: the four episode types all wait for
    // PodcastEpisodesSaved, for example, and searches and tag lists share SearchSaved. That is why
    // the loop has to let each case finish before the next one counts.
    const std::vector<Case> cases = {
        {DT::PodcastEpisodes, kEpisodes, Value::dictionary({{"subdomain", Value("pod-a")}}),
         "PodcastEpisodesSaved"},
        {DT::EpisodesOfPodcast, kEpisodes, Value::dictionary({{"subdomain", Value("pod-a")}}),
         "PodcastEpisodesSaved"},
        {DT::EpisodesOfPodcasts, kEpisodes,
         Value::dictionary({{"subdomains", Value::array({Value("pod-a")})}}),
         "PodcastEpisodesSaved"},
        {DT::EpisodesByIds, kEpisodes,
         Value::dictionary({{"episodeIds", Value::array({Value("ep-1")})}}),
         "PodcastEpisodesSaved"},
        {DT::SearchStations, kStations, searchAd, "SearchSaved"},
        {DT::SearchPodcasts, kPodcasts, searchAd, "SearchSaved"},
        {DT::SearchEpisodes, kEpisodes, searchAd, "SearchSaved"},
        {DT::NowPlaying, R"([{"stationId":"radio-a","title":"Song"}])",
         Value::dictionary({{"subdomains", Value::array({Value("radio-a")})}}), "NowPlayingSaved"},
        {DT::AddFavoriteStation, "{}", Value::dictionary({{"stationName", Value("radio-a")}}),
         "TNRFavoritesUpdatedNotification"},
        {DT::RadioTags, R"({"genres":[{"systemName":"GENRE_ROCK","name":"Rock"}]})", Value(),
         JSONSaveOperation::kTagListSavedNotification},
        {DT::PodcastTags, R"({"languages":[{"systemName":"LANGUAGE_GERMAN","name":"Deutsch"}]})",
         Value(), JSONSaveOperation::kTagListSavedNotification},
        {DT::TaggedStations, kStations, tagAd, "SearchSaved"},
        {DT::TaggedPodcasts, kPodcasts, tagAd, "SearchSaved"},
        {DT::EditorTips, R"([{"subdomain":"radio-a","name":"A"}])", Value(), "EditorTipsSaved"},
        {DT::RadioTop100, kStations,
         Value::dictionary({{"stationListSystemName", Value("STATIONS_TOP")}}),
         "RadioTop100Update"},
        {DT::RankedPodcastTop100, kPodcasts, Value(), "PodcastTop100Update"},
        {DT::RecentStations, R"([{"subdomain":"radio-r","name":"R"}])", Value(), "",
         "subdomain == 'radio-r' AND lastPlayed != nil"},
        {DT::LocalStations, kStations, Value(), "LocationUpdateSaved"},
        {DT::LocalFamilies, kDetails, Value(), "LocationUpdateSaved"},
        {DT::SimilarStations, kStations, Value::dictionary({{"subdomain", Value("radio-x")}}),
         "SimilarStationsUpdated"},
        {DT::FamilyStations, kStations, Value::dictionary({{"subdomain", Value("radio-x")}}),
         "FamilyStationsUpdated"},
        {DT::LocalStationsPodcasts, kPodcasts, Value(), "LocalPodcastsUpdate"},
        {DT::FamilyPodcasts, kPodcasts, Value::dictionary({{"subdomain", Value("radio-x")}}),
         "FamilyPodcastsUpdated"},
        {DT::TrendingPodcasts, kPodcasts, Value(), "TrendingPodcastsUpdate"},
        {DT::MyStationsPodcasts, kPodcasts, Value(), "MyStationsPodcastsUpdate"},
        {DT::RecommendedStations, R"({"pageItems":[{"subdomain":"radio-m","name":"M"}]})", Value(),
         "", "subdomain == 'radio-m' AND recommended == YES"},
        {DT::StationDetails, kDetails,
         Value::dictionary({{"isPodcast", Value(static_cast<long long>(0))}}), "StationsSaved"},
        {DT::DynamicGroupStationList, kStations, listAd, "DynamicGroupUpdate"},
        {DT::DynamicGroupPodcastList, kPodcasts, listAd, "DynamicGroupUpdate"},
        {DT::Bookmarks, R"({"stationBookmarks":{"pageItems":[{"subdomain":"radio-k"}]}})", Value(),
         "TNRFavoritesUpdatedNotification"},
        {DT::Songs, R"([{"artist":"Artist","title":"Title","rawInfo":"Artist - Title"}])",
         Value::dictionary({{"subdomain", Value("radio-a")}}), "TNRPlaylistSavedNotification"},
        {DT::LetterStations, kStations,
         Value::dictionary({{"firstLetter", Value("a")},
                            {"count", Value(static_cast<long long>(100))},
                            {"offset", Value(static_cast<long long>(0))}}),
         "StationsSaved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        std::unique_ptr<NotificationCounter> counter;
        // The counter must exist before the save is queued, or a quick posting would be missed.
        // Cases without a notification have none and are judged by their row.
        if (!c.notification.empty())
            counter = std::make_unique<NotificationCounter>(c.notification);
        save(c.type, json(c.answer), c.additionalData);
        if (counter) {
            EXPECT_TRUE(
                foundation::RunLoop::main().runUntil([&] { return counter->count > 0; }, 10));
        } else {
            // The store writes on its own private queue after the save step ended.
            EXPECT_TRUE(foundation::RunLoop::main().runUntil(
                [&] { return rowsOnDisk("Station", c.rowsFormat).size() == 1u; }, 10));
        }
        EXPECT_TRUE(settle());
        // Late postings of this case must not count for the next one.
        foundation::RunLoop::main().runUntilIdle();
    }
}

// The recommendation lists name lists that the store asks the backend for in turn.
TEST_F(IngestTest, RecommendationListsAreFetchedInTurn) {
    // The test sends no request itself, so one for a list by its system name can only come from
    // the store, which asks through the shared client for the names found in the values.
    save(DT::StationRecommendations, json(R"({"values":["STATIONS_TOP","GENRE_ROCK"]})"), Value());
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return requestsTo("/stations/list-by-system-name") >= 1; }, 10));
    EXPECT_TRUE(settle());
}

// The backend's recommendation lists are stored while their group is in list mode; an
// answer that comes once the remote configuration has made the group its tag searches (the
// page asked before the configuration came) leaves those tag searches in the group.
TEST_F(IngestTest, ALateRecommendationAnswerLeavesTheTagSearchesOfTheirGroup) {
    struct Case {
        const char* name;
        bool podcast;
        bool searchResultsMode;
    };
    // Both groups meet tag search mode first. In that mode no StationList row may be in the group,
    // and the list mode cases leave one behind, so the order cannot be turned round. The third and
    // fourth cases save the interest lists once more and still expect a single SearchResult row.
    const Case cases[] = {{"radio, tag searches", false, true},
                          {"podcasts, tag searches", true, true},
                          {"radio, list mode", false, false},
                          {"podcasts, list mode", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* group = c.podcast ? "PodcastRecommendations" : "StationRecommendations";
        const char* flag = c.podcast ? "TNRDynamicGroupPodcastRecommendationsAreSearchResults"
                                     : "TNRDynamicGroupStationRecommendationsAreSearchResults";
        // The set-up runs without the flag; it is set only after the tag search row is on disk and
        // all work is done, just before the answer. That gives the order of events of a page that
        // asked too early.
        ingestTestDefaults().removeObjectForKey(flag);
        if (c.podcast)
            em->saveInterestPodcastLists(json(
                R"([{"systemName":"CATEGORY_COMEDY","tagType":"categories","marketingName":"L"}])"));
        else
            em->saveInterestRadioLists(
                json(R"([{"systemName":"ROCK","tagType":"genres","marketingName":"R"}])"));
        ASSERT_TRUE(foundation::RunLoop::main().runUntil(
            [&] { return rowsOnDisk("SearchResult", "dynamicGroup == %@", {group}).size() == 1u; },
            10));
        ASSERT_TRUE(settle());
        ingestTestDefaults().setBool(c.searchResultsMode, flag);
        // Requests for lists up to now. In tag search mode the late answer must not add to them,
        // although it names a list.
        const std::size_t listRequests = requestsTo("/stations/list-by-system-name") +
                                         requestsTo("/podcasts/list-by-system-name");
        save(c.podcast ? DT::PodcastRecommendations : DT::StationRecommendations,
             json(R"({"values":["STATIONS_TOP"]})"), Value());
        // In tag search mode nothing should happen, and there is no event to wait for, so all work
        // is allowed to finish before the checks. In list mode the new StationList row is the
        // event; by the time it is on disk the tag search row must be gone from the group.
        if (c.searchResultsMode) {
            ASSERT_TRUE(settle());
            EXPECT_EQ(rowsOnDisk("SearchResult", "dynamicGroup == %@", {group}).size(), 1u);
            EXPECT_TRUE(rowsOnDisk("StationList", "dynamicGroup == %@", {group}).empty());
            EXPECT_EQ(requestsTo("/stations/list-by-system-name") +
                          requestsTo("/podcasts/list-by-system-name"),
                      listRequests);
        } else {
            EXPECT_TRUE(foundation::RunLoop::main().runUntil(
                [&] {
                    return rowsOnDisk("StationList", "dynamicGroup == %@", {group}).size() == 1u;
                },
                10));
            EXPECT_TRUE(rowsOnDisk("SearchResult", "dynamicGroup == %@", {group}).empty());
            ASSERT_TRUE(settle());
        }
        foundation::RunLoop::main().runUntilIdle();
    }
}

// Types that only log, and an absent answer for a list, change nothing.
TEST_F(IngestTest, UnknownTypesAndAbsentAnswersStoreNothing) {
    {
        // Fills the store first, because an empty one could not show that rows were deleted. This
        // counter sits in its own block and anyList is made after settle(), so the posting of the
        // set-up is not among those checked.
        NotificationCounter saved("LocationUpdateSaved");
        save(DT::LocalStations, json(kStations), Value());
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return saved.count > 0; }, 10));
    }
    ASSERT_TRUE(settle());
    foundation::RunLoop::main().runUntilIdle();
    const auto before = rowsOnDisk("Station").size();
    ASSERT_GT(before, 0u);
    NotificationCounter anyList("LocationUpdateSaved");
    for (TNRDownloadType type : {DT::Unknown11, DT::Unknown34, DT::Unused35, DT::Unknown37,
                                 DT::TaggedByStationType, TNRDownloadType(-1)})
        save(type, json(kStations), Value());
    // The same type that filled the store, now with a null answer: it must not be taken for an
    // empty list that clears the local stations.
    save(DT::LocalStations, Value(), Value());
    ASSERT_TRUE(settle());
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(anyList.count.load(), 0);
    EXPECT_EQ(rowsOnDisk("Station").size(), before);
}

// From an empty store, the calls of an application start reach the development backend and
// fill the store; each list answer is announced once.
TEST_F(IngestTest, StartUpFillsAnEmptyStore) {
    ASSERT_TRUE(rowsOnDisk("Station").empty());
    NotificationCounter locals("LocationUpdateSaved");
    NotificationCounter top("RadioTop100Update");
    NotificationCounter tags(JSONSaveOperation::kTagListSavedNotification);
    client->fetchLocalStations();
    client->fetchRadioTop100();
    client->fetchTags();
    client->fetchRecommendedStationListsForStationType(0);
    // Three of the four calls end in a posting that can be waited for. The recommendations have no
    // counter, so settle() covers them and the lists they lead to.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return locals.count > 0 && top.count > 0 && tags.count > 0; }, 15));
    ASSERT_TRUE(settle());
    foundation::RunLoop::main().runUntilIdle();

    EXPECT_EQ(requestsTo("/stations/local"), 1u);
    EXPECT_EQ(requestsTo("/stations/tags"), 1u);
    EXPECT_EQ(requestsTo("/podcasts/tags"), 1u);
    EXPECT_EQ(requestsTo("/stations/recommendations"), 1u);
    EXPECT_GE(requestsTo("/stations/list-by-system-name"), 1u);
    // Read after all work has ended, so a second posting for the same answer would show.
    EXPECT_EQ(locals.count.load(), 1);
    EXPECT_EQ(top.count.load(), 1);
    EXPECT_FALSE(ingestTestDefaults().arrayForKey("radioGenres").isNull());
    EXPECT_FALSE(ingestTestDefaults().arrayForKey("podcastLanguages").isNull());
    EXPECT_FALSE(rowsOnDisk("Station").empty());
    EXPECT_FALSE(rowsOnDisk("StationList", "systemName == 'STATIONS_TOP'").empty());
    // The recommendation lists were stored and the lists they name asked for.
    EXPECT_GE(rowsOnDisk("StationList").size(), 2u);
}

// A broken answer saves nothing, deletes nothing and ends its operation.
TEST_F(IngestTest, BadAnswersSaveAndDeleteNothing) {
    {
        NotificationCounter saved("LocationUpdateSaved");
        client->fetchLocalStations();
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return saved.count > 0; }, 10));
    }
    ASSERT_TRUE(settle());
    foundation::RunLoop::main().runUntilIdle();
    const auto stored = rowsOnDisk("Station").size();
    ASSERT_GT(stored, 0u);

    // Two faults spoil the JSON, the third one the status; all must end the same way: no posting,
    // the same number of rows, no download left running.
    devbackend::Fault malformed;
    malformed.malformedJson = true;
    devbackend::Fault truncated;
    truncated.truncateJson = true;
    devbackend::Fault status500;
    status500.status = 500;
    const std::pair<const char*, devbackend::Fault> cases[] = {
        {"malformed", malformed}, {"truncated", truncated}, {"500", status500}};
    for (const auto& [name, fault] : cases) {
        SCOPED_TRACE(name);
        NotificationCounter locals("LocationUpdateSaved");
        // The same path was asked for a moment ago, and throttling could hold the repeat back, so
        // that the fault would not be met.
        client->resetThrottlingForAllURLs();
        server->setFault("/stations/local", fault);
        // The request is built by hand because the test needs the operation itself. A failed
        // answer posts nothing, so the end of the operation is what there is to wait for.
        auto op = client->enqueueRequest(
            client->mutableRequestWithPath(std::string_view("stations/local?offset=0&count=50"),
                                           RadioRestAPI::CurrentAPI),
            DT::LocalStations, Value(), client->apiOperationQueue());
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return op->isFinished(); }, 10));
        ASSERT_TRUE(settle());
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_EQ(locals.count.load(), 0);
        EXPECT_EQ(rowsOnDisk("Station").size(), stored);
        EXPECT_EQ(client->runningDownloadCount(), 0u);
        server->clearFaults();
    }
}

// A tag answer that lacks a list (or sends it as null) keeps the stored one; the lists it
// does send replace theirs.
TEST_F(IngestTest, TagAnswerWithoutAListKeepsTheStoredOne) {
    // These two lists are stored beforehand and the answers leave them out. The radio answer has
    // languages, a null for topics and no genres; the podcast answer has languages and no
    // categories. So an absent list must not be written as an empty one, while the languages,
    // which are sent, are stored.
    const Value genres = json(R"([{"name":"Rock","systemName":"ROCK"}])");
    const Value categories = json(R"([{"name":"Comedy","systemName":"CATEGORY_COMEDY"}])");
    ingestTestDefaults().setObject(genres, "radioGenres");
    ingestTestDefaults().setObject(categories, "podcastCategories");
    save(DT::RadioTags,
         json(R"({"languages":[{"name":"Deutsch","systemName":"GERMAN"}],"topics":null})"),
         Value());
    save(DT::PodcastTags, json(R"({"languages":[{"name":"English","systemName":"ENGLISH"}]})"),
         Value());
    ASSERT_TRUE(settle());
    EXPECT_EQ(ingestTestDefaults().arrayForKey("radioGenres"), genres);
    EXPECT_EQ(ingestTestDefaults().arrayForKey("podcastCategories"), categories);
    EXPECT_EQ(ingestTestDefaults().arrayForKey("radioLanguages")[0]["systemName"], Value("GERMAN"));
    EXPECT_EQ(ingestTestDefaults().arrayForKey("podcastLanguages")[0]["systemName"],
              Value("ENGLISH"));
}

// As a listener meets it: a radio and a podcast under one subdomain, both favourites, the
// details stored again twice with the members in another order, a discover group whose tag
// search fails with 503. Nothing of the listener's is lost or mixed up.
TEST_F(IngestTest, SharedSubdomainFavouritesRecentsAndGroupsSurviveReingestAndFailures) {
    const std::string shared = "heimathafen-radio";
    auto& d = ingestTestDefaults();
    // clearBackendSettings() does not cover these three keys, so the test removes them here and
    // again at its end.
    for (const char* key :
         {"RadioFavoriteSubdomains", "PodcastFavoriteSubdomains", "recentStationsSubdomains"})
        d.removeObjectForKey(key);
    // One tag of each of three types. The set-up writes a row for each, and groupMembers() reads
    // them back in the same order, so its results can be compared as vectors.
    const std::pair<const char*, const char*> groupTags[] = {
        {"genres", "80S"}, {"topics", "NEWS"}, {"cities", "BERLIN"}};
    {
        auto ctx = em->createPrivateContext();
        ctx->performAndWait([&] {
            int position = 0;
            for (const auto& [type, tag] : groupTags) {
                // The store is new, so this has to make the row, not find it. Marking the rows as
                // members of RADIO_DISCOVER at positions 0, 1 and 2 gives the recommended tags
                // call its three searches.
                auto result = em->searchResultForTagType(type, tag, 0, ctx);
                ASSERT_TRUE(result);
                result->setValueForKey("dynamicGroup", Value("RADIO_DISCOVER"));
                result->setValueForKey("dynamicGroupPosition", Value(position++));
            }
            ASSERT_TRUE(ctx->save().ok());
        });
    }
    // Has the client run the tag searches of the group. The waiting goes in stages: first the
    // set-up queue, then a run loop turn in which the searches are queued, and only then settle(),
    // which would otherwise find empty queues and return too soon.
    auto fillGroups = [&] {
        client->fetchRecommendedTagsForStationType(0);
        // The tag searches are queued from the main queue once the set-up queue has run.
        EXPECT_TRUE(foundation::RunLoop::main().runUntil(
            [&] { return client->sequentialCoreDataSetupOperationQueue().operationCount() == 0; },
            10));
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_TRUE(settle());
        foundation::RunLoop::main().runUntilIdle();
    };
    // Stores the details again in the order given. Throttling is reset so that a repeat really
    // goes out, and radios and podcasts are asked for in separate calls with their type, since the
    // subdomain alone does not tell them apart.
    auto details = [&](std::vector<std::string> radios, std::vector<std::string> podcasts) {
        client->resetThrottlingForAllURLs();
        client->fetchStationsForSubdomains(radios, EntityManager::kTypeRadio);
        client->fetchStationsForSubdomains(podcasts, EntityManager::kTypePodcast);
        EXPECT_TRUE(settle());
        foundation::RunLoop::main().runUntilIdle();
    };
    // Number of stations in each group row, in the order of groupTags, with checks that the row is
    // still in its group and not marked as unknown to the backend. A missing row adds no number,
    // so the result is then shorter than three.
    auto groupMembers = [&] {
        std::vector<std::size_t> counts;
        for (const auto& [type, tag] : groupTags) {
            auto rows = rowsOnDisk("SearchResult", "tagType = %@ AND tagSystemName = %@",
                                   {Value(type), Value(tag)});
            EXPECT_EQ(rows.size(), 1u) << tag;
            if (rows.empty()) continue;
            EXPECT_EQ(rows[0]->valueForKey("dynamicGroup"), Value("RADIO_DISCOVER")) << tag;
            EXPECT_FALSE(rows[0]->valueForKey("tagSystemNameUnknownToAPI").boolValue()) << tag;
            counts.push_back(rows[0]->objectsValueForKey("stations").size());
        }
        return counts;
    };

    fillGroups();
    const auto filled = groupMembers();
    ASSERT_EQ(filled.size(), 3u);
    // Each group needs members now, or the comparison after the 503 would also hold for groups
    // that were empty all along.
    for (auto n : filled) EXPECT_GT(n, 0u);

    // Both kinds are in the store before they become favourites. Stopping the radio is what puts
    // it among the recent stations; the podcast is not stopped, so the recents must show one kind
    // only.
    details({shared, "radio-abendwind"}, {shared, "nachgefragt-radio-abendwind"});
    em->addFavoriteStation(shared, EntityManager::kTypeRadio);
    em->addFavoriteStation(shared, EntityManager::kTypePodcast);
    em->userStoppedStation(shared, EntityManager::kTypeRadio);
    ASSERT_TRUE(settle());
    foundation::RunLoop::main().runUntilIdle();
    // Two rounds with both orders make four further answers for the same rows, each with its
    // members the other way round from the one before.
    for (int round = 0; round < 2; ++round) {
        details({"radio-abendwind", shared}, {"nachgefragt-radio-abendwind", shared});
        details({shared, "radio-abendwind"}, {shared, "nachgefragt-radio-abendwind"});
    }

    devbackend::Fault unavailable;
    unavailable.status = 503;
    server->setFault("/stations/by-tag", unavailable);
    client->resetThrottlingForAllURLs();
    fillGroups();
    server->clearFaults();
    // Three tags in two fills make 6 requests, which shows that the second fill did go out and met
    // the 503.
    EXPECT_GE(requestsTo("/stations/by-tag"), 6u);

    // One row of each kind under the shared subdomain, both named by the backend.
    auto rows = rowsOnDisk("Station", "subdomain = %@", {Value(shared)});
    ASSERT_EQ(rows.size(), 2u);
    // A set of the flag's values: two rows of the same kind would leave it at size 1, so 2 means
    // one radio and one podcast.
    std::set<bool> kinds;
    for (const auto& row : rows) {
        kinds.insert(row->valueForKey("isPodcastStation").boolValue());
        EXPECT_FALSE(row->valueForKey("name").stringValue().empty());
    }
    EXPECT_EQ(kinds.size(), 2u);
    // Favourites: each kind in its own collection.
    auto users = rowsOnDisk("User");
    ASSERT_EQ(users.size(), 1u);
    auto radios = users[0]->objectsValueForKey("favoriteStations");
    auto podcasts = users[0]->objectsValueForKey("favoritePodcasts");
    ASSERT_EQ(radios.size(), 1u);
    ASSERT_EQ(podcasts.size(), 1u);
    // Both rows have the same subdomain, so only the flag shows whether a favourite landed in the
    // wrong collection.
    EXPECT_FALSE(radios[0]->valueForKey("isPodcastStation").boolValue());
    EXPECT_TRUE(podcasts[0]->valueForKey("isPodcastStation").boolValue());
    EXPECT_EQ(radios[0]->valueForKey("subdomain"), Value(shared));
    EXPECT_EQ(podcasts[0]->valueForKey("subdomain"), Value(shared));
    // Recents: the radio, played once.
    auto recents = users[0]->objectsValueForKey("recentStations");
    ASSERT_EQ(recents.size(), 1u);
    EXPECT_FALSE(recents[0]->valueForKey("isPodcastStation").boolValue());
    // The discover groups kept their members through the 503.
    EXPECT_EQ(groupMembers(), filled);
    // The user-defaults mirror.
    em->saveRecentStationsToUserDefaultsAndCloud();
    // The mirror keeps bare subdomains, so the kind is told by the key alone: the same word stands
    // under the radio and the podcast key.
    EXPECT_EQ(d.objectForKey("RadioFavoriteSubdomains"), Value::array({Value(shared)}));
    EXPECT_EQ(d.objectForKey("PodcastFavoriteSubdomains"), Value::array({Value(shared)}));
    EXPECT_EQ(d.objectForKey("recentStationsSubdomains"), Value::array({Value(shared)}));
    for (const char* key :
         {"RadioFavoriteSubdomains", "PodcastFavoriteSubdomains", "recentStationsSubdomains"})
        d.removeObjectForKey(key);
}

// A favourite station's families come from its stored details: the family's podcasts are
// asked for, not the station once more.
TEST_F(IngestTest, FavouriteStationsAskForTheirFamiliesPodcasts) {
    client->fetchStationsForSubdomains({"radio-abendwind"}, EntityManager::kTypeRadio);
    ASSERT_TRUE(settle());
    foundation::RunLoop::main().runUntilIdle();
    em->addFavoriteStation("radio-abendwind", EntityManager::kTypeRadio);
    ASSERT_TRUE(settle());
    foundation::RunLoop::main().runUntilIdle();
    // With throttling reset, a needless details request would go out and be counted instead of
    // being held back unseen.
    client->resetThrottlingForAllURLs();
    const std::size_t details = requestsTo("/stations/details");
    client->fetchPodcastsForRadioFavorites();
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestsTo("/podcasts/by-author/radio-abendwind"), 1u);
    EXPECT_EQ(requestsTo("/stations/details"), details);
}

// A favourite whose families are not known yet is asked for itself, beside the others'
// family podcasts.
TEST_F(IngestTest, AFavouriteWithoutFamiliesIsAskedForItself) {
    client->fetchStationsForSubdomains({"radio-abendwind"}, EntityManager::kTypeRadio);
    ASSERT_TRUE(settle());
    foundation::RunLoop::main().runUntilIdle();
    em->addFavoriteStation("radio-abendwind", EntityManager::kTypeRadio);
    ASSERT_TRUE(settle());
    foundation::RunLoop::main().runUntilIdle();
    // The row is made by hand with nothing but a subdomain and put straight into the favourites,
    // so it has no families when the podcasts are asked for.
    main->performAndWait([&] {
        auto unknown = main->insertNewObjectForEntityForName("Station");
        unknown->setValueForKey("subdomain", Value("radio-unbekannt"));
        em->favoriteStations()->addObject(unknown);
        ASSERT_TRUE(main->save().ok());
    });
    client->resetThrottlingForAllURLs();
    const std::size_t details = requestsTo("/stations/details");
    client->fetchPodcastsForRadioFavorites();
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestsTo("/podcasts/by-author/radio-abendwind"), 1u);
    // One more than before: the request is for radio-unbekannt, while radio-abendwind is served by
    // its family's podcasts as in the test above.
    EXPECT_EQ(requestsTo("/stations/details"), details + 1);
}

}  // namespace
}  // namespace tunora
