// The request builder, the throttle store and the pipeline against the development backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "BackendTestSupport.h"
#include "backend/DownloadOperation.h"
#include "backend/NetworkMonitor.h"
#include "backend/Playlog.h"
#include "backend/RadioRestAPI.h"
#include "backend/TNRAPI.h"
#include "dev-backend/Server.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/Shutdown.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"

namespace tunora {
namespace {

using foundation::Value;

// These settings belong to the process, not to one test, so whatever a test writes stays for the
// next one unless clearSettings removes it.
foundation::UserDefaults& radioRestAPITestDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// Records what the pipeline hands to the save step instead of storing it.
class RecordingAPI : public RadioRestAPI {
public:
    // Takes the lock because answers may arrive on queue threads while the test reads. Type and
    // additional data are read from the operation right here, so a test can still tell requests
    // apart after the operation is gone. Entries stand in the order of arrival, which need not be
    // the order of sending.
    void saveJsonObject(const Value& json, DownloadOperation& op) override {
        std::lock_guard<std::mutex> lock(mutex);
        saved.push_back({op.downloadType(), json, op.additionalData()});
    }
    struct Saved {
        TNRDownloadType type;
        Value json;
        Value additionalData;
    };
    // Returns a copy made under the lock, so a test can walk the entries without holding the
    // mutex.
    std::vector<Saved> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return saved;
    }
    std::mutex mutex;
    std::vector<Saved> saved;
};

// Both fixtures run this before and after each test. A throttle date left behind would suppress a
// request that a later test expects, and a leftover API mode would change the hosts in the built
// URLs.
void clearSettings() {
    for (const char* key :
         {RadioRestAPI::kLastSuccessfulDatesForCallsKey, RadioRestAPI::kNoBatchCallsKey,
          TNRAPI::kAPIModeKey, "TNRNeedToSendPodcastNewEpisodeSubscriptions", "latitude",
          "longitude", "alreadyFetchedTopRadioPage"})
        radioRestAPITestDefaults().removeObjectForKey(key);
    TNRAPI::resetForTesting();
}

// These tests send nothing: they inspect built requests and the throttle dates. The client is new
// for each test, but its settings are shared, hence the clearing on both sides.
class BuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable replaces the base URL of kinds 1 and 2, as ModesHostsAndLanguageKeys shows,
        // so a value inherited from the shell would break the expected URLs.
        unsetenv(TNRAPI::kBackendURLEnv);
        clearSettings();
    }
    void TearDown() override {
        // The language override sits on the process-wide main bundle. An empty list takes it back,
        // so the next test does not build URLs for this test's language.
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
        // Matters only in the kind 0 rows, where it appends version=3. The two kind 1 rows differ
        // in this flag alone and expect the same URL.
        bool lastModified;
        std::string expected;
    };
    const std::string key = TNRAPI::catalogueApiKey();
    // Kinds 1 and 2 join base and path. Kind 0 picks the host by language, puts info/v2/ before
    // the path and adds the key: "user/recents?enrich=false" already has a query, so the key
    // follows with &, while "search/editorstips" gets it with ?. "a/v1/b" names its own version
    // and gets no prefix. "de-DE" selects the host stored under "de".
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
        // Stops the test here, because the checks below dereference the request.
        ASSERT_TRUE(request) << c.path;
        EXPECT_EQ(request->URL(), c.expected) << c.language << " " << c.kind << " " << c.path;
        EXPECT_EQ(request->valueForHTTPHeaderField("accept").value_or(""), "application/json");
        // Kind 2 is the one that carries an Authorization header; for kinds 0 and 1 the header has
        // to be absent, not merely empty.
        EXPECT_EQ(request->valueForHTTPHeaderField("Authorization").has_value(), c.kind == 2);
    }
    // Without a path there is no request at all, whatever the kind, so callers have to test the
    // result before using it.
    for (unsigned kind : {0u, 1u, 2u}) EXPECT_FALSE(api.mutableRequestWithPath(std::nullopt, kind));
}

TEST_F(BuilderTest, ModesHostsAndLanguageKeys) {
    // "sv" has a host of its own, while "fi" has none and ends up at the same default as a missing
    // key.
    EXPECT_NE(TNRAPI::apiUrlForKey("sv"), TNRAPI::apiUrlForKey("fi"));
    EXPECT_EQ(TNRAPI::apiUrlForKey("fi"), TNRAPI::apiUrlForKey(std::nullopt));
    EXPECT_EQ(TNRAPI::apiUrlForKey("de")->rfind("https://api.", 0), 0u);
    // The language is what stands before the first separator, be it an underscore or a hyphen; a
    // plain "en" passes through unchanged.
    EXPECT_EQ(RadioRestAPI::languageKeyForLocalization("pt_BR"), "pt");
    EXPECT_EQ(RadioRestAPI::languageKeyForLocalization("zh-Hans"), "zh");
    EXPECT_EQ(RadioRestAPI::languageKeyForLocalization("en"), "en");

    // Mode 1 moves kind 1 from the production base to the beta base without a new client, so the
    // mode is looked up when a request is built.
    TNRAPI::setAPIMode(1);
    EXPECT_EQ(TNRAPI::currentAPIMode(), "Radio Beta");
    EXPECT_EQ(api.mutableRequestWithPath(std::string_view("x"), 1u)->URL(),
              TNRAPI::betaBaseURL() + "x");
    // 7 is no known mode. Its name falls back to "Production", but the language hosts do not fall
    // back: the lookup for "de" comes back empty.
    TNRAPI::setAPIMode(7);
    EXPECT_EQ(TNRAPI::currentAPIMode(), "Production");
    EXPECT_FALSE(TNRAPI::apiUrlForKey("de"));

    // Nothing is sent to this address. It shows that the variable overrides the base of both kinds
    // 1 and 2, and that the slash before the path is added when the value lacks one.
    setenv(TNRAPI::kBackendURLEnv, "http://127.0.0.1:9", 1);
    TNRAPI::setAPIMode(0);
    EXPECT_EQ(api.mutableRequestWithPath(std::string_view("x"), 2u)->URL(), "http://127.0.0.1:9/x");
    EXPECT_EQ(api.mutableRequestWithPath(std::string_view("x"), 1u)->URL(), "http://127.0.0.1:9/x");
    // The fixture removes the variable in SetUp but not in TearDown, so it has to go here before
    // another fixture's tests run.
    unsetenv(TNRAPI::kBackendURLEnv);
}

TEST_F(BuilderTest, PutBodyLengthAndMaskedKey) {
    net::URLRequest request("http://127.0.0.1/x");
    // A missing body still gives a complete PUT with an explicit length of 0.
    api.changeRequestToPutRequestWithJsonBody(request, std::nullopt);
    EXPECT_EQ(request.HTTPMethod(), "PUT");
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length").value_or(""), "0");
    // The text is one character, encoded in UTF-8 as two bytes. The header has to count bytes, so
    // 2 is right and 1 would cut the body short.
    api.changeRequestToPutRequestWithJsonBody(request, std::string_view("\xC3\xA4"));
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length").value_or(""), "2");
    // Only the value of apikey is replaced; the parameters after it stay readable in the log.
    EXPECT_EQ(RadioRestAPI::maskedURL("https://h/p?apikey=abc&version=3"),
              "https://h/p?apikey=***&version=3");
    const std::string agent = api.userAgent();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The part after the last semicolon is left open apart from its closing bracket.
    EXPECT_EQ(agent.rfind(api.domain() + " " + api.releaseNumber() + " (" + api.deviceType() +
                              "; iPhone OS " + api.deviceOS() + "; ",
                          0),
              0u)
        << agent;
    EXPECT_EQ(agent.back(), ')') << agent;
    EXPECT_FALSE(api.releaseNumber().empty());
    EXPECT_FALSE(api.deviceType().empty());
    // Built once for the process: another client and another language keep the text.
    foundation::Bundle::mainBundle().setPreferredLanguagesForTesting({"fr"});
    RadioRestAPI other;
    EXPECT_EQ(other.userAgent(), agent);
}

// The window is half open: a date 299.5 seconds old still counts as recent for a window of 300,
// and one exactly 300 seconds old no longer does.
TEST_F(BuilderTest, ThrottleWindowEdges) {
    // Has to exist before the date is recorded, so that the stored date and the later comparison
    // use the same clock.
    foundation::ScopedVirtualClock clock;
    const std::string url = "http://127.0.0.1/stations/local";
    api.setLastSuccessfulRequestDateForURL(url);
    // The date is written on its own queue. Without this wait the clock could advance first, or
    // the check could run before any date is stored.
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
    // The old entry is dated now, so age cannot be the reason it disappears; only the key in its
    // URL can.
    radioRestAPITestDefaults().setObject(
        Value::dictionary({{"http://h/old?apikey=OLDSECRET", Value(foundation::Date::now())}}),
        RadioRestAPI::kLastSuccessfulDatesForCallsKey);
    const std::string keyed = "http://127.0.0.1/info/v2/stations/local?count=5&apikey=SECRET";
    api.setLastSuccessfulRequestDateForURL(keyed);
    api.lastSuccessfulDateForCallQueue().waitUntilAllOperationsAreFinished();
    Value stored =
        radioRestAPITestDefaults().dictionaryForKey(RadioRestAPI::kLastSuccessfulDatesForCallsKey);
    // One entry is left: the old one went with this write and the new one took its place.
    EXPECT_EQ(stored.count(), 1u);
    // The apikey parameter goes together with its leading &, while count=5 stays, so requests that
    // differ in real parameters keep separate dates.
    EXPECT_TRUE(stored.contains("http://127.0.0.1/info/v2/stations/local?count=5"));
    for (const auto& [key, value] : stored.dictionaryValue())
        EXPECT_EQ(key.find("SECRET"), std::string::npos) << key;
    // The request, which carries the key, still finds its date.
    EXPECT_TRUE(api.lastRequest(net::URLRequest(keyed), 300));
    // A user name and password in front of the host are masked as well, not just the key.
    EXPECT_EQ(RadioRestAPI::maskedURL("http://u:pw@h/p?apikey=K"), "http://***@h/p?apikey=***");
}

TEST_F(BuilderTest, ThrottleResetsAndPruning) {
    foundation::ScopedVirtualClock clock;
    // All three dates are current, so what the reset removes is decided by the URL alone.
    radioRestAPITestDefaults().setObject(
        Value::dictionary({{"http://h/stations/local", Value(foundation::Date::now())},
                           {"http://h/podcasts/x", Value(foundation::Date::now())},
                           {"stations/local", Value(foundation::Date::now())}}),
        RadioRestAPI::kLastSuccessfulDatesForCallsKey);
    // The reset works directly on the stored settings, so the result is read without waiting for
    // the date queue.
    api.resetThrottlingForURLsContaining("stations/");
    Value stored =
        radioRestAPITestDefaults().dictionaryForKey(RadioRestAPI::kLastSuccessfulDatesForCallsKey);
    EXPECT_FALSE(stored.contains("http://h/stations/local"));
    EXPECT_TRUE(stored.contains("http://h/podcasts/x"));
    // This entry begins with the fragment and survives, while the full URL with the same fragment
    // further in is removed.
    EXPECT_TRUE(stored.contains("stations/local"));

    // Both remaining entries are now exactly as old as the longest window, so they can no longer
    // hold back a request. The next write drops them, which keeps the store from growing with
    // every URL ever called.
    clock.clock().advance(RadioRestAPI::kLongestThrottleWindow);
    api.setLastSuccessfulRequestDateForURL("http://h/new");
    api.lastSuccessfulDateForCallQueue().waitUntilAllOperationsAreFinished();
    stored =
        radioRestAPITestDefaults().dictionaryForKey(RadioRestAPI::kLastSuccessfulDatesForCallsKey);
    EXPECT_EQ(stored.count(), 1u);
    EXPECT_TRUE(stored.contains("http://h/new"));

    api.resetThrottlingForAllURLs();
    EXPECT_EQ(radioRestAPITestDefaults()
                  .dictionaryForKey(RadioRestAPI::kLastSuccessfulDatesForCallsKey)
                  .count(),
              0u);
}

// Runs the client's real queues against a development server in the same process. Only the save
// step is replaced, so a test compares what the server logged with what was handed on.
class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearSettings();
        server = backendtest::startBackend();
        ASSERT_TRUE(server);
        api = std::make_shared<RecordingAPI>();
        // Code that asks for the shared client instead of being given one now reaches this
        // recording client too.
        RadioRestAPI::setSharedInstanceForTesting(api);
    }
    // The order matters. Requests are cancelled and waited for first, as a finishing one may still
    // queue a throttle date; then the date queue is drained. Only after that does the server stop,
    // and the settings are cleared last, so that no late write leaks into the next test.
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
        // Runs the main loop while waiting instead of blocking it, so work posted to it can
        // proceed. The result is false when the limit of 10 passes first. An empty queue satisfies
        // the condition too, so a call that sends nothing passes as well.
        return foundation::RunLoop::main().runUntil([&] { return queue.operationCount() == 0; },
                                                    10);
    }
    // Compares the path without the query, which tests read through param. The entries are copies,
    // so a result taken earlier does not grow with later requests.
    std::vector<devbackend::LoggedRequest> requestsTo(const std::string& path) {
        std::vector<devbackend::LoggedRequest> out;
        for (const auto& r : server->requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    std::unique_ptr<devbackend::Server> server;
    std::shared_ptr<RecordingAPI> api;
};

class TestDeviceAnalytics : public TNRAnalyticsHelper {
public:
    // Answers yes so that the test-tags setting takes effect when the shared client is created.
    bool isDebugRunOrTestDevice() override { return true; }
};

// At the end of the process the shared client stops before the store: what has not started
// is cancelled, what runs finishes, the workers are joined and later work is refused.
TEST(SharedClientDeathTest, ShutdownStopsTheClientsQueues) {
    // The child process runs the test binary anew up to this point instead of continuing from a
    // bare fork, which would copy locks held by other threads but not the threads themselves.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RadioRestAPI::setSharedInstanceForTesting(nullptr);
            auto& queue = RadioRestAPI::sharedInstance().jsonSaveOperationQueue();
            static std::mutex mutex;
            static std::condition_variable cv;
            static bool open = false;
            static bool started = false;
            std::atomic<int> ran{0};
            auto running = foundation::BlockOperation::create([&] {
                // The three operations add 1, 100 and 1000, so a final count of exactly 1 proves
                // that this one ran and the other two did not.
                std::unique_lock lock(mutex);
                started = true;
                cv.notify_all();
                // Waiting gives up the mutex, so the main thread can see that the operation has
                // started and the shutdown step can open the gate.
                cv.wait(lock, [] { return open; });
                ++ran;
            });
            // Waits for an operation that is never queued: only cancelling ends it.
            auto waiting = foundation::BlockOperation::create([&] { ran += 100; });
            waiting->addDependency(foundation::BlockOperation::create([] {}));
            queue.addOperation(running);
            queue.addOperation(waiting);
            {
                // Cancelling spares only what already runs: wait until a worker has it.
                std::unique_lock lock(mutex);
                cv.wait(lock, [] { return started; });
            }
            foundation::Shutdown::addStep(foundation::Shutdown::Clients - 1, "release", [] {
                // This step is placed one before the clients' step. Stopping the clients waits for
                // the running operation, which cannot end until the gate is open, so opening it
                // any later would hang the shutdown.
                std::lock_guard lock(mutex);
                open = true;
                cv.notify_all();
            });
            foundation::Shutdown::run(foundation::RunLoop::main());
            auto refused = foundation::BlockOperation::create([&] { ran += 1000; });
            queue.addOperation(refused);
            const bool ok = ran == 1 && running->isFinished() && waiting->isCancelled() &&
                            waiting->isFinished() && refused->isCancelled() &&
                            refused->isFinished() && queue.operationCount() == 0;
            std::exit(ok ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// Creating the shared client sets it up: the network monitor, the ad-unit paths with the
// test-tags switch, and the observer that turns download requests into downloads.
TEST(SharedClientTest, CreatingTheSharedClientSetsItUp) {
    auto analytics = std::make_shared<TestDeviceAnalytics>();
    // The analytics helper and the settings have to be in place before the client exists, because
    // the ad paths are built while it is created.
    TNRAnalyticsHelper::setSharedInstanceForTesting(analytics);
    radioRestAPITestDefaults().setBool(true, "TNRUseTestTags");
    // Removed first, so that finding it set further down proves that creating the client wrote it.
    radioRestAPITestDefaults().removeObjectForKey("TNRUseTestTagsWasSetOnAppStart");
    // Dropping the current instance makes the next call to sharedInstance create a new one, which
    // is the step under test.
    RadioRestAPI::setSharedInstanceForTesting(nullptr);
    auto& client = RadioRestAPI::sharedInstance();
    EXPECT_EQ(client.networkMonitor(), &NetworkMonitor::sharedInstance());
    for (const std::string* tag :
         {&client.sponsoredStationHomeAdTag(), &client.partnerStationAdTag(),
          &client.partnerPrerollAdTag(), &client.sponsoredStationRadioDiscoverAdTag(),
          &client.sponsoredStationPodcastDiscoverAdTag(),
          &client.sponsoredStationRadioDetailsAdTag()}) {
        EXPECT_EQ(tag->rfind("/", 0), 0u) << *tag;
        EXPECT_NE(tag->find("/KEL_iOS_"), std::string::npos) << *tag;
        // "_TEST" has five characters, so the last five are compared. The earlier checks make sure
        // the string is longer than that.
        EXPECT_EQ(tag->substr(tag->size() - 5), "_TEST") << *tag;
    }
    EXPECT_EQ(
        client.sponsoredStationHomeAdTag().substr(client.sponsoredStationHomeAdTag().rfind('/')),
        "/KEL_iOS_Sponsored_Home_TEST");
    EXPECT_TRUE(radioRestAPITestDefaults().boolForKey("TNRUseTestTagsWasSetOnAppStart"));

    // The start-download notification reaches the client (a request without an episode is
    // only logged).
    std::vector<std::string> lines;
    std::mutex mutex;
    // Lowered so the message gets through even if it is logged below Info, the level restored
    // afterwards.
    foundation::log::setMinimumLevel(foundation::LogLevel::Debug);
    foundation::log::setSink(
        [&](foundation::LogLevel, std::string_view, std::string_view, std::string_view message) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.emplace_back(message);
        });
    foundation::NotificationCenter::defaultCenter().post("TNRStartDownloadNotification", nullptr,
                                                         Value::dictionary());
    // The sink refers to local variables of this test, so it has to be taken out before they go.
    // The lines are read right after the post because the observer has already run by then.
    foundation::log::setSink(nullptr);
    foundation::log::setMinimumLevel(foundation::LogLevel::Info);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "No entityID to download"), lines.end());

    RadioRestAPI::setSharedInstanceForTesting(nullptr);
    TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
    radioRestAPITestDefaults().removeObjectForKey("TNRUseTestTags");
    radioRestAPITestDefaults().removeObjectForKey("TNRUseTestTagsWasSetOnAppStart");
    // The client that went away no longer observes (its observer would outlive it).
    foundation::NotificationCenter::defaultCenter().post("TNRStartDownloadNotification", nullptr,
                                                         Value::dictionary());
}

TEST_F(PipelineTest, EveryApiKindReachesTheAnswerStep) {
    // One call per API kind, each on the same queue. The first two go through the regular fetch
    // methods, the third is put together by hand.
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
    // The three requests may finish in any order, so the types are sorted before they are
    // compared.
    std::sort(types.begin(), types.end());
    // The extra parentheses keep the commas of the list from splitting the macro's arguments.
    EXPECT_EQ(types, (std::vector<TNRDownloadType>{12, 13, 16}));
    // Every request says who is asking.
    for (const auto& r : server->requests())
        EXPECT_EQ(r.header("User-Agent"), api->userAgent()) << r.target;
    // A finished request has to leave the registry of running downloads, otherwise the count would
    // only ever rise.
    EXPECT_EQ(api->runningDownloadCount(), 0u);
    // The dates that hold back the second round are written on another queue, so the second calls
    // must not start before it is empty.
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
    devbackend::Fault status429;
    status429.status = 429;
    devbackend::Fault status503;
    status503.status = 503;
    devbackend::Fault empty;
    empty.emptyBody = true;
    // A failure, or an answer without a body, says nothing about what is stored: not even a
    // tag search hands anything to the save step (it would empty the tag's group).
    const Case cases[] = {
        {"truncated", truncated, DownloadType::RadioTop100},
        {"malformed", malformed, DownloadType::RadioTop100},
        {"500", status500, DownloadType::RadioTop100},
        {"401", status401, DownloadType::RadioTop100},
        {"404 list", status404, DownloadType::RadioTop100},
        {"404 tag search", status404, DownloadType::TaggedStations},
        {"503 tag search", status503, DownloadType::TaggedStations},
        {"429 podcast tag search", status429, DownloadType::TaggedPodcasts},
        {"401 tag search", status401, DownloadType::TaggedStations},
        {"empty 200 tag search", empty, DownloadType::TaggedStations},
        {"empty 200 list", empty, DownloadType::RadioTop100},
    };
    for (const auto& c : cases) {
        // The operation of the previous case has finished, so nothing is being added while the
        // list is emptied.
        api->saved.clear();
        // Each case starts without dates, so the count of 0 checked below speaks for this case
        // alone.
        api->resetThrottlingForAllURLs();
        server->setFault("/stations/*", c.fault);
        // The URL is the same for every case; the download type given here decides how the answer
        // is treated, so a tag search needs no path of its own.
        auto op =
            api->enqueueRequest(api->mutableRequestWithPath(std::string_view("stations/tags"), 1u),
                                c.type, {}, api->apiOperationQueue());
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return op->isFinished(); }, 10))
            << c.name;
        // A date recorded by mistake would arrive on this queue. Without the wait the store could
        // look empty simply because the write had not happened yet.
        api->lastSuccessfulDateForCallQueue().waitUntilAllOperationsAreFinished();
        const auto saved = api->snapshot();
        EXPECT_TRUE(saved.empty()) << c.name;
        EXPECT_EQ(radioRestAPITestDefaults()
                      .dictionaryForKey(RadioRestAPI::kLastSuccessfulDatesForCallsKey)
                      .count(),
                  0u)
            << c.name
            << radioRestAPITestDefaults()
                   .dictionaryForKey(RadioRestAPI::kLastSuccessfulDatesForCallsKey)
                   .description();
        server->clearFaults();
    }
}

TEST_F(PipelineTest, FailedSubscriptionUploadKeepsItsFlag) {
    radioRestAPITestDefaults().setBool(true, "TNRNeedToSendPodcastNewEpisodeSubscriptions");
    devbackend::Fault fault;
    fault.status = 503;
    server->setFault("/subscriptions/podcasts", fault);
    auto request = api->mutableRequestWithPath(std::string_view("subscriptions/podcasts"), 1u);
    // Changes the request in place, so it has to happen before the request is handed to the queue.
    api->changeRequestToPutRequestWithJsonBody(*request, std::string_view("{}"));
    auto op = api->enqueueRequest(request, DownloadType::SendPodcastSubscriptions, {},
                                  api->apiOperationQueue());
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return op->isFinished(); }, 10));
    // Success alone may clear this flag. If a 503 cleared it, nothing would remain to say that the
    // upload is still due.
    EXPECT_TRUE(
        radioRestAPITestDefaults().boolForKey("TNRNeedToSendPodcastNewEpisodeSubscriptions"));
    EXPECT_TRUE(api->snapshot().empty());
}

TEST_F(PipelineTest, BatchCallsOffSplitsIdLists) {
    // With batch calls off, the three ids lead to two requests, one for "a" and one for "b";
    // "playlist_c" is not asked for in either round.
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
    // Dates from the first round could hold back the second, and its logged requests would be
    // counted again, so both are cleared.
    api->resetThrottlingForAllURLs();
    server->clearRequests();
    api->fetchStationsForSubdomains({"a", "b", "playlist_c"}, 0);
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    details = requestsTo("/stations/details");
    ASSERT_EQ(details.size(), 1u);
    // With batching on, the remaining ids travel together in one parameter, in the order given.
    EXPECT_EQ(details[0].param("stationIds"), "a,b");
}

// The registry of running requests is keyed by task: two requests for one URL at once both
// end and both answers are saved.
TEST_F(PipelineTest, TwoRequestsForOneUrlBothEndAndBothAreSaved) {
    devbackend::Fault slow;
    // The delay keeps the first request open while the second one is added, so both are in the
    // registry at the same time.
    slow.delayMs = 200;
    server->setFault("/stations/tags", slow);
    auto first =
        api->enqueueRequest(api->mutableRequestWithPath(std::string_view("stations/tags"), 1u),
                            DownloadType::RadioTags, {}, api->apiOperationQueue());
    auto second =
        api->enqueueRequest(api->mutableRequestWithPath(std::string_view("stations/tags"), 1u),
                            DownloadType::RadioTags, {}, api->apiOperationQueue());
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return first->isFinished() && second->isFinished(); }, 10));
    EXPECT_EQ(requestsTo("/stations/tags").size(), 2u);
    const auto saved = api->snapshot();
    ASSERT_EQ(saved.size(), 2u);
    for (const auto& s : saved) EXPECT_TRUE(s.json.isDictionary());
    // With the URL as key, the second entry would have replaced the first. A count of 0 shows that
    // each request removed its own.
    EXPECT_EQ(api->runningDownloadCount(), 0u);
}

// Answers are saved one after the other, in the order they were handed on (pages of one
// search keep their order).
TEST_F(PipelineTest, SaveQueueRunsOneSaveAtATime) {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int mostAtOnce = 0;
    std::vector<int> order;
    // The index is captured by value because an operation may run after the loop has moved on; the
    // counters are shared by reference.
    for (int i = 0; i < 4; ++i)
        api->jsonSaveOperationQueue().addOperation([&, i] {
            std::unique_lock<std::mutex> lock(mutex);
            // Counted under the lock, so two saves running together would record 2 here. The lock
            // is released during the wait below, which is what would let a second save in.
            mostAtOnce = std::max(mostAtOnce, ++running);
            changed.notify_all();
            // A second save running beside this one would show up within this wait.
            changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return running > 1; });
            order.push_back(i);
            --running;
        });
    // Also needed for lifetime: the operations refer to local variables of this test.
    api->jsonSaveOperationQueue().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(PipelineTest, FailedDetailsRequestMayBeRetried) {
    devbackend::Fault fault;
    fault.status = 503;
    // The fault applies to a single request, so the first call gets the 503 and the second a
    // regular answer.
    fault.times = 1;
    server->setFault("/stations/details", fault);
    api->fetchStationForSubdomain("a", 0);
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    api->fetchStationForSubdomain("a", 0);
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    // Two requests but one saved answer: the failure left no date behind, so the same call was
    // sent again at once.
    EXPECT_EQ(requestsTo("/stations/details").size(), 2u);
    ASSERT_EQ(api->snapshot().size(), 1u);
    EXPECT_EQ(api->snapshot()[0].type, DownloadType::StationDetails);
}

TEST_F(PipelineTest, AnEmptyDetailsAnswerDoesNotThrottleTheNextRequest) {
    devbackend::Fault empty;
    empty.status = 200;
    // A successful status with a list that holds no record, which must not count as an answer for
    // the station.
    empty.body = "[]";
    empty.times = 1;
    server->setFault("/stations/details", empty);
    api->fetchStationForSubdomain("radio-abendwind", 0);
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    // Without this wait the second call might go out only because a wrongly recorded date had not
    // been stored yet.
    api->lastSuccessfulDateForCallQueue().waitUntilAllOperationsAreFinished();
    api->fetchStationForSubdomain("radio-abendwind", 0);
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    // Here the date is wanted: it has to be stored before the third call, which relies on it to
    // stay unsent.
    api->lastSuccessfulDateForCallQueue().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(requestsTo("/stations/details").size(), 2u);
    // The answer with the record counts: the third request within a day is not made.
    api->fetchStationForSubdomain("radio-abendwind", 0);
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    EXPECT_EQ(requestsTo("/stations/details").size(), 2u);
}

TEST_F(PipelineTest, QuickNowPlayingCallsCancelTheFirst) {
    devbackend::Fault slow;
    slow.delayMs = 500;
    slow.times = 1;
    server->setFault("/stations/now-playing", slow);
    api->fetchNowPlayingForStationSubdomains({"first"});
    // Waits until the server has the first request. This makes sure that the single slow answer
    // goes to it and that the second call cancels a running request, not one still queued.
    ASSERT_TRUE(server->waitForRequests(1, std::chrono::seconds(5)));
    api->fetchNowPlayingForStationSubdomains({"second"});
    ASSERT_TRUE(waitIdle(api->nowPlayingQueue()));
    const auto saved = api->snapshot();
    ASSERT_EQ(saved.size(), 1u);
    // Both calls use the same download type, so the additional data is what shows that the
    // surviving answer belongs to the second.
    EXPECT_EQ(saved[0].additionalData["subdomains"], Value::array({Value("second")}));
}

TEST_F(PipelineTest, ANowPlayingAnswerIsHandedOnWithoutTouchingTheSettings) {
    api->resetThrottlingForAllURLs();
    api->fetchNowPlayingForStationSubdomains({"radio-abendwind"});
    ASSERT_TRUE(waitIdle(api->nowPlayingQueue()));
    api->lastSuccessfulDateForCallQueue().waitUntilAllOperationsAreFinished();
    const auto saved = api->snapshot();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].type, DownloadType::NowPlaying);
    // An empty answer might leave no date for that reason alone, so the check below means
    // something only if there is content.
    ASSERT_GT(saved[0].json.count(), 0u);
    // The poll repeats while a list is shown: no date of it is kept in the settings.
    EXPECT_EQ(radioRestAPITestDefaults()
                  .dictionaryForKey(RadioRestAPI::kLastSuccessfulDatesForCallsKey)
                  .count(),
              0u);
}

TEST_F(PipelineTest, ValuesArriveIntact) {
    // The & has to be escaped in the query; sent raw it would end systemName after "rock " and
    // start a new parameter.
    api->searchStationsForSystemTag("rock & roll", "genres", 0, 20, 0);
    // The id contains a slash and a question mark. Unescaped, the question mark would start the
    // query and cut "/songs" off the path; the server logs the decoded path, so the id is seen
    // whole.
    api->fetchSongsForSubdomain("a/b?c");
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    auto byTag = requestsTo("/stations/by-tag");
    ASSERT_EQ(byTag.size(), 1u);
    EXPECT_EQ(byTag[0].param("systemName"), "rock & roll");
    EXPECT_EQ(byTag[0].param("tagType"), "genres");
    EXPECT_EQ(byTag[0].param("count"), "20");
    EXPECT_EQ(requestsTo("/stations/a/b?c/songs").size(), 1u);

    // An unescaped = or + is just as risky: form decoding commonly turns a plus sign into a space.
    Playlog::sharedInstance().pushNowPlayingSong("rock & roll=1+2", "station1");
    // Waits for the request to reach the server, since the upload is started by Playlog and not by
    // a call on the client's API queue.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return !requestsTo("/stations/now-playing").empty(); }, 10));
    // Copies the entry, because the list returned by requestsTo is gone at the end of the
    // statement.
    const auto put = requestsTo("/stations/now-playing").front();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.param("song"), "rock & roll=1+2");
    EXPECT_EQ(put.param("stationId"), "station1");
}

TEST_F(PipelineTest, TopListAsksFor15ThenForAHundredAndSkipsDuplicates) {
    api->fetchRadioTop100();
    // Asks for the same list with the same count of 15, right behind the first call and without
    // waiting, and so must not reach the server.
    api->fetchStationListForSystemName("STATIONS_TOP", "", 0, 15, DownloadType::RadioTop100);
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    auto lists = requestsTo("/stations/list-by-system-name");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].param("count"), "15");
    // The first call asked for 15 entries and this one asks for 100. The count is part of the URL,
    // so the date of the short list does not hold back the long one.
    api->fetchRadioTop100();
    ASSERT_TRUE(waitIdle(api->apiOperationQueue()));
    lists = requestsTo("/stations/list-by-system-name");
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].param("count"), "100");
}

}  // namespace
}  // namespace tunora
