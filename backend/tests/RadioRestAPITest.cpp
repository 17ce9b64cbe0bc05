// The request builder, the throttle store and the pipeline against the development backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "BackendTestSupport.h"
#include "backend/DownloadOperation.h"
#include "backend/Playlog.h"
#include "backend/RadioRestAPI.h"
#include "backend/TNRAPI.h"
#include "dev-backend/Server.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

namespace tunora {
namespace {

using foundation::Value;

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

// Records what the pipeline hands to the save step instead of storing it.
class RecordingAPI : public RadioRestAPI {
public:
    void saveJsonObject(const Value& json, DownloadOperation& op) override {
        std::lock_guard<std::mutex> lock(mutex);
        saved.push_back({op.downloadType(), json, op.additionalData()});
    }
    struct Saved {
        TNRDownloadType type;
        Value json;
        Value additionalData;
    };
    std::vector<Saved> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return saved;
    }
    std::mutex mutex;
    std::vector<Saved> saved;
};

void clearSettings() {
    for (const char* key :
         {RadioRestAPI::kLastSuccessfulDatesForCallsKey, RadioRestAPI::kNoBatchCallsKey,
          TNRAPI::kAPIModeKey, "TNRNeedToSendPodcastNewEpisodeSubscriptions", "latitude",
          "longitude", "alreadyFetchedTopRadioPage"})
        defaults().removeObjectForKey(key);
    TNRAPI::resetForTesting();
}

class BuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv(TNRAPI::kBackendURLEnv);
        clearSettings();
    }
    void TearDown() override {
        foundation::Bundle::mainBundle().setPreferredLanguagesForTesting({});
        clearSettings();
    }
    RadioRestAPI api;
};

TEST_F(BuilderTest, UrlsPerKindAndLocale) {
    struct Case {
        const char* language;
        unsigned kind;
        const char* path;
        bool lastModified;
        std::string expected;
    };
    const std::string key = TNRAPI::catalogueApiKey();
    const Case cases[] = {
        {"en", 1, "stations/tags", false, TNRAPI::productionBaseURL() + "stations/tags"},
        {"en", 1, "stations/tags", true, TNRAPI::productionBaseURL() + "stations/tags"},
        {"en", 2, "stations/tags", false, TNRAPI::mockBaseURL() + "stations/tags"},
        {"de-DE", 0, "user/recents?enrich=false", true,
         *TNRAPI::apiUrlForKey("de") + "info/v2/user/recents?enrich=false&apikey=" + key +
             "&version=3"},
        {"en", 0, "search/editorstips", false,
         *TNRAPI::apiUrlForKey("en") + "info/v2/search/editorstips?apikey=" + key},
        {"en", 0, "a/v1/b", false, *TNRAPI::apiUrlForKey("en") + "a/v1/b?apikey=" + key},
    };
    for (const auto& c : cases) {
        foundation::Bundle::mainBundle().setPreferredLanguagesForTesting({c.language});
        auto request = api.mutableRequestWithPath(std::string_view(c.path), c.lastModified, c.kind);
        ASSERT_TRUE(request) << c.path;
        EXPECT_EQ(request->URL(), c.expected) << c.language << " " << c.kind << " " << c.path;
        EXPECT_EQ(request->valueForHTTPHeaderField("accept").value_or(""), "application/json");
        EXPECT_EQ(request->valueForHTTPHeaderField("Authorization").has_value(), c.kind == 2);
    }
    for (unsigned kind : {0u, 1u, 2u}) EXPECT_FALSE(api.mutableRequestWithPath(std::nullopt, kind));
}

TEST_F(BuilderTest, ModesHostsAndLanguageKeys) {
    EXPECT_NE(TNRAPI::apiUrlForKey("sv"), TNRAPI::apiUrlForKey("fi"));
    EXPECT_EQ(TNRAPI::apiUrlForKey("fi"), TNRAPI::apiUrlForKey(std::nullopt));
    EXPECT_EQ(TNRAPI::apiUrlForKey("de")->rfind("https://api.", 0), 0u);
    EXPECT_EQ(RadioRestAPI::languageKeyForLocalization("pt_BR"), "pt");
    EXPECT_EQ(RadioRestAPI::languageKeyForLocalization("zh-Hans"), "zh");
    EXPECT_EQ(RadioRestAPI::languageKeyForLocalization("en"), "en");

    TNRAPI::setAPIMode(1);
    EXPECT_EQ(TNRAPI::currentAPIMode(), "Radio Beta");
    EXPECT_EQ(api.mutableRequestWithPath(std::string_view("x"), 1u)->URL(),
              TNRAPI::betaBaseURL() + "x");
    TNRAPI::setAPIMode(7);
    EXPECT_EQ(TNRAPI::currentAPIMode(), "Production");
    EXPECT_FALSE(TNRAPI::apiUrlForKey("de"));

    setenv(TNRAPI::kBackendURLEnv, "http://127.0.0.1:9", 1);
    TNRAPI::setAPIMode(0);
    EXPECT_EQ(api.mutableRequestWithPath(std::string_view("x"), 2u)->URL(), "http://127.0.0.1:9/x");
    EXPECT_EQ(api.mutableRequestWithPath(std::string_view("x"), 1u)->URL(), "http://127.0.0.1:9/x");
    unsetenv(TNRAPI::kBackendURLEnv);
}

TEST_F(BuilderTest, PutBodyLengthAndMaskedKey) {
    net::URLRequest request("http://127.0.0.1/x");
    api.changeRequestToPutRequestWithJsonBody(request, std::nullopt);
    EXPECT_EQ(request.HTTPMethod(), "PUT");
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length").value_or(""), "0");
    api.changeRequestToPutRequestWithJsonBody(request, std::string_view("\xC3\xA4"));
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length").value_or(""), "2");
    EXPECT_EQ(RadioRestAPI::maskedURL("https://h/p?apikey=abc&version=3"),
              "https://h/p?apikey=***&version=3");
    EXPECT_EQ(api.userAgent(), api.userAgent());
}

TEST_F(BuilderTest, ThrottleWindowEdges) {
    foundation::ScopedVirtualClock clock;
    const std::string url = "http://127.0.0.1/stations/local";
    api.setLastSuccessfulRequestDateForURL(url);
    api.lastSuccessfulDateForCallQueue().waitUntilAllOperationsAreFinished();
    net::URLRequest request(url);
    clock.clock().advance(299.5);
    EXPECT_TRUE(api.lastRequest(request, 300));
    clock.clock().advance(0.5);
    EXPECT_FALSE(api.lastRequest(request, 300));
}

// The throttle dates are settings: they are kept by the URL without its api key, and an
// entry an earlier version saved with the key is dropped at the next write.
TEST_F(BuilderTest, ThrottleSettingsNeverHoldTheApiKey) {
    foundation::ScopedVirtualClock clock;
    defaults().setObject(
        Value::dictionary({{"http://h/old?apikey=OLDSECRET", Value(foundation::Date::now())}}),
        RadioRestAPI::kLastSuccessfulDatesForCallsKey);
    const std::string keyed = "http://127.0.0.1/info/v2/stations/local?count=5&apikey=SECRET";
    api.setLastSuccessfulRequestDateForURL(keyed);
    api.lastSuccessfulDateForCallQueue().waitUntilAllOperationsAreFinished();
    Value stored = defaults().dictionaryForKey(RadioRestAPI::kLastSuccessfulDatesForCallsKey);
    EXPECT_EQ(stored.count(), 1u);
    EXPECT_TRUE(stored.contains("http://127.0.0.1/info/v2/stations/local?count=5"));
    for (const auto& [key, value] : stored.dictionaryValue())
        EXPECT_EQ(key.find("SECRET"), std::string::npos) << key;
    // The request, which carries the key, still finds its date.
    EXPECT_TRUE(api.lastRequest(net::URLRequest(keyed), 300));
    EXPECT_EQ(RadioRestAPI::maskedURL("http://u:pw@h/p?apikey=K"), "http://u:***@h/p?apikey=***");
}

TEST_F(BuilderTest, ThrottleResetsAndPruning) {
    foundation::ScopedVirtualClock clock;
    defaults().setObject(
        Value::dictionary({{"http://h/stations/local", Value(foundation::Date::now())},
                           {"http://h/podcasts/x", Value(foundation::Date::now())},
                           {"stations/local", Value(foundation::Date::now())}}),
        RadioRestAPI::kLastSuccessfulDatesForCallsKey);
    api.resetThrottlingForURLsContaining("stations/");
    Value stored = defaults().dictionaryForKey(RadioRestAPI::kLastSuccessfulDatesForCallsKey);
    EXPECT_FALSE(stored.contains("http://h/stations/local"));
    EXPECT_TRUE(stored.contains("http://h/podcasts/x"));
    EXPECT_TRUE(stored.contains("stations/local"));

    clock.clock().advance(RadioRestAPI::kLongestThrottleWindow);
    api.setLastSuccessfulRequestDateForURL("http://h/new");
    api.lastSuccessfulDateForCallQueue().waitUntilAllOperationsAreFinished();
    stored = defaults().dictionaryForKey(RadioRestAPI::kLastSuccessfulDatesForCallsKey);
    EXPECT_EQ(stored.count(), 1u);
    EXPECT_TRUE(stored.contains("http://h/new"));

    api.resetThrottlingForAllURLs();
    EXPECT_EQ(defaults().dictionaryForKey(RadioRestAPI::kLastSuccessfulDatesForCallsKey).count(),
              0u);
}

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearSettings();
        server = backendtest::startBackend();
        ASSERT_TRUE(server);
        api = std::make_shared<RecordingAPI>();
        RadioRestAPI::setSharedInstanceForTesting(api);
    }
    void TearDown() override {
        api->apiOperationQueue().cancelAllOperations();
        api->nowPlayingQueue().cancelAllOperations();
        api->apiOperationQueue().waitUntilAllOperationsAreFinished();
        api->nowPlayingQueue().waitUntilAllOperationsAreFinished();
        api->lastSuccessfulDateForCallQueue().waitUntilAllOperationsAreFinished();
        RadioRestAPI::setSharedInstanceForTesting(nullptr);
        unsetenv(TNRAPI::kBackendURLEnv);
        server->stop();
        clearSettings();
    }
    bool waitIdle(foundation::OperationQueue& queue) {
        return foundation::RunLoop::main().runUntil([&] { return queue.operationCount() == 0; },
                                                    10);
    }
    std::vector<devbackend::LoggedRequest> requestsTo(const std::string& path) {
        std::vector<devbackend::LoggedRequest> out;
        for (const auto& r : server->requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    std::unique_ptr<devbackend::Server> server;
    std::shared_ptr<RecordingAPI> api;
};

TEST_F(PipelineTest, EveryApiKindReachesTheAnswerStep) {
    api->fetchRadioTags();   // kind 1
    api->fetchEditorTips();  // kind 0
    api->enqueueRequest(api->mutableRequestWithPath(std::string_view("podcasts/tags"), 2u),
                        DownloadType::PodcastTags, {}, api->apiOperationQueue());  // kind 2
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    std::vector<TNRDownloadType> types;
    for (const auto& s : api->snapshot()) {
        types.push_back(s.type);
        EXPECT_TRUE(s.json.isDictionary() || s.json.isArray());
    }
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<TNRDownloadType>{12, 13, 16}));
    EXPECT_EQ(api->runningDownloadCount(), 0u);
    api->lastSuccessfulDateForCallQueue().waitUntilAllOperationsAreFinished();
    // A second call inside the window sends nothing.
    const auto before = server->requests().size();
    api->fetchRadioTags();
    api->fetchEditorTips();
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    EXPECT_EQ(server->requests().size(), before);
}

TEST_F(PipelineTest, FailuresSaveNothingAndEnd) {
    struct Case {
        const char* name;
        devbackend::Fault fault;
        TNRDownloadType type;
        bool handsNil;
    };
    devbackend::Fault malformed;
    malformed.malformedJson = true;
    devbackend::Fault truncated;
    truncated.truncateJson = true;
    devbackend::Fault status500;
    status500.status = 500;
    devbackend::Fault status404;
    status404.status = 404;
    devbackend::Fault status401;
    status401.status = 401;
    const Case cases[] = {
        {"truncated", truncated, DownloadType::RadioTop100, false},
        {"malformed", malformed, DownloadType::RadioTop100, false},
        {"500", status500, DownloadType::RadioTop100, false},
        {"401", status401, DownloadType::RadioTop100, false},
        {"404 list", status404, DownloadType::RadioTop100, false},
        {"404 tag search", status404, DownloadType::TaggedStations, true},
    };
    for (const auto& c : cases) {
        api->saved.clear();
        api->resetThrottlingForAllURLs();
        server->setFault("/stations/*", c.fault);
        auto op =
            api->enqueueRequest(api->mutableRequestWithPath(std::string_view("stations/tags"), 1u),
                                c.type, {}, api->apiOperationQueue());
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return op->isFinished(); }, 10))
            << c.name;
        api->lastSuccessfulDateForCallQueue().waitUntilAllOperationsAreFinished();
        const auto saved = api->snapshot();
        if (c.handsNil) {
            ASSERT_EQ(saved.size(), 1u) << c.name;
            EXPECT_TRUE(saved[0].json.isNull()) << c.name;
        } else {
            EXPECT_TRUE(saved.empty()) << c.name;
        }
        EXPECT_EQ(
            defaults().dictionaryForKey(RadioRestAPI::kLastSuccessfulDatesForCallsKey).count(), 0u)
            << c.name
            << defaults()
                   .dictionaryForKey(RadioRestAPI::kLastSuccessfulDatesForCallsKey)
                   .description();
        server->clearFaults();
    }
}

TEST_F(PipelineTest, FailedSubscriptionUploadKeepsItsFlag) {
    defaults().setBool(true, "TNRNeedToSendPodcastNewEpisodeSubscriptions");
    devbackend::Fault fault;
    fault.status = 503;
    server->setFault("/subscriptions/podcasts", fault);
    auto request = api->mutableRequestWithPath(std::string_view("subscriptions/podcasts"), 1u);
    api->changeRequestToPutRequestWithJsonBody(*request, std::string_view("{}"));
    auto op = api->enqueueRequest(request, DownloadType::SendPodcastSubscriptions, {},
                                  api->apiOperationQueue());
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return op->isFinished(); }, 10));
    EXPECT_TRUE(defaults().boolForKey("TNRNeedToSendPodcastNewEpisodeSubscriptions"));
    EXPECT_TRUE(api->snapshot().empty());
}

TEST_F(PipelineTest, BatchCallsOffSplitsIdLists) {
    api->disableBatchCalls(true);
    api->fetchStationsForSubdomains({"a", "b", "playlist_c"}, 0);
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    auto details = requestsTo("/stations/details");
    ASSERT_EQ(details.size(), 2u);
    // The split requests run side by side on the API queue: their order is free.
    std::vector<std::string> ids = {details[0].param("stationIds"), details[1].param("stationIds")};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));

    api->disableBatchCalls(false);
    api->resetThrottlingForAllURLs();
    server->clearRequests();
    api->fetchStationsForSubdomains({"a", "b", "playlist_c"}, 0);
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    details = requestsTo("/stations/details");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].param("stationIds"), "a,b");
}

TEST_F(PipelineTest, FailedDetailsRequestMayBeRetried) {
    devbackend::Fault fault;
    fault.status = 503;
    fault.times = 1;
    server->setFault("/stations/details", fault);
    api->fetchStationForSubdomain("a", 0);
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    api->fetchStationForSubdomain("a", 0);
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    EXPECT_EQ(requestsTo("/stations/details").size(), 2u);
    ASSERT_EQ(api->snapshot().size(), 1u);
    EXPECT_EQ(api->snapshot()[0].type, DownloadType::StationDetails);
}

TEST_F(PipelineTest, QuickNowPlayingCallsCancelTheFirst) {
    devbackend::Fault slow;
    slow.delayMs = 500;
    slow.times = 1;
    server->setFault("/stations/now-playing", slow);
    api->fetchNowPlayingForStationSubdomains({"first"});
    ASSERT_TRUE(server->waitForRequests(1, std::chrono::seconds(5)));
    api->fetchNowPlayingForStationSubdomains({"second"});
    ASSERT_TRUE(waitIdle(api->nowPlayingQueue()));
    const auto saved = api->snapshot();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].additionalData["subdomains"], Value::array({Value("second")}));
}

TEST_F(PipelineTest, ValuesArriveIntact) {
    api->searchStationsForSystemTag("rock & roll", "genres", 0, 20, 0);
    api->fetchSongsForSubdomain("a/b?c");
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    auto byTag = requestsTo("/stations/by-tag");
    ASSERT_EQ(byTag.size(), 1u);
    EXPECT_EQ(byTag[0].param("systemName"), "rock & roll");
    EXPECT_EQ(byTag[0].param("tagType"), "genres");
    EXPECT_EQ(byTag[0].param("count"), "20");
    EXPECT_EQ(requestsTo("/stations/a/b?c/songs").size(), 1u);

    Playlog::sharedInstance().pushNowPlayingSong("rock & roll=1+2", "station1");
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return !requestsTo("/stations/now-playing").empty(); }, 10));
    const auto put = requestsTo("/stations/now-playing").front();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.param("song"), "rock & roll=1+2");
    EXPECT_EQ(put.param("stationId"), "station1");
}

TEST_F(PipelineTest, TopListAsksFor15ThenForAHundredAndSkipsDuplicates) {
    api->fetchRadioTop100();
    api->fetchStationListForSystemName("STATIONS_TOP", "", 0, 15, DownloadType::RadioTop100);
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    auto lists = requestsTo("/stations/list-by-system-name");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].param("count"), "15");
    api->fetchRadioTop100();
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    lists = requestsTo("/stations/list-by-system-name");
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].param("count"), "100");
}

}  // namespace
}  // namespace tunora
