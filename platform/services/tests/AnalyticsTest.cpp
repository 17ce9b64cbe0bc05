// The analytics client against the development backend's collector: consent-mode statuses,
// batches, the event file, debug mode; the crash reporter's record across starts.
#include <fstream>

#include "ServiceTestSupport.h"
#include "services/Analytics.h"
#include "services/Crashlytics.h"

using services::Analytics;
using servicetest::waitFor;

namespace {

class AnalyticsTest : public servicetest::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The client's state is static and outlives a fixture, so each test starts by clearing
        // what the previous one configured or logged.
        Analytics::resetForTesting();
    }
    // batchSize sets how many events make a batch leave by itself; tests choose it so that either
    // the count or an explicit flush is what triggers the send. args takes the place of the
    // process's launch arguments.
    void configure(std::size_t batchSize, std::vector<std::string> args = {}) {
        services::AnalyticsSettings s;
        s.dataFolder = home.file("analytics");
        s.collectorURL = backend->baseUrl() + "/collect/analytics";
        s.batchSize = batchSize;
        s.requestTimeout = 5;
        Analytics::configure(s, args);
    }
    // The event file holds one event per line, so the number of lines is the number of events
    // written. If the file does not exist, the first getline fails and the result is empty.
    std::vector<std::string> fileLines() {
        std::ifstream in(Analytics::eventFilePath());
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
};

TEST_F(AnalyticsTest, BatchesReachTheCollectorWithTheConsentModeApplied) {
    // With a batch size of 2 the second event below completes the batch, so it is sent without a
    // flush.
    configure(2);
    Analytics::setConsent({{"analytics_storage", "granted"},
                           {"ad_storage", "granted"},
                           {"ad_user_data", "denied"},
                           {"ad_personalization", "denied"}});
    // The value comes first and the name second. The property is set although ad_user_data is
    // denied, so that its absence from the body below means something.
    Analytics::setUserProperty("yes", "auto_play_on");
    Analytics::logEvent("bookmark", foundation::Value::dictionary({{"stream_id", "radioeins"}}));
    Analytics::logEvent("share", foundation::Value::dictionary({{"stream_type", "station"}}));
    ASSERT_TRUE(waitForRequestTo("/collect/analytics"));

    auto body = bodyOf(requestsTo("/collect/analytics")[0]);
    ASSERT_EQ(body["events"].count(), 2u);
    EXPECT_EQ(body["events"][0]["name"].string(), "bookmark");
    EXPECT_EQ(body["events"][0]["params"]["stream_id"].string(), "radioeins");
    EXPECT_TRUE(body["events"][1]["npa"].boolValue()) << "personalisation denied: non-personalised";
    EXPECT_EQ(body["consent"]["ad_user_data"].string(), "denied");
    EXPECT_FALSE(body.contains("user_properties")) << "user data denied: no user properties";
    EXPECT_EQ(fileLines().size(), 2u);

    // Analytics storage withdrawn: dropped, neither written nor sent.
    Analytics::setConsent({{"analytics_storage", "denied"}});
    // Two events would fill another batch of 2, and the flush would push out a smaller one. The
    // counts staying at two lines and one request therefore show that both events were dropped.
    Analytics::logEvent("download");
    Analytics::logEvent("search");
    Analytics::flush();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(fileLines().size(), 2u);
    EXPECT_EQ(requestsTo("/collect/analytics").size(), 1u);
    // A dropped event is still logged as a call, with the reason among its arguments.
    auto last = Analytics::callLog().last("logEvent");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->arguments["dropped"].string(), "analytics storage denied");
    EXPECT_EQ(last->thread, "main");
    // Withdrawing analytics storage also takes away the instance ID.
    EXPECT_TRUE(Analytics::appInstanceID().empty());
}

TEST_F(AnalyticsTest, GrantedUserDataCarriesUserPropertiesAndAPartialBatchLeavesOnFlush) {
    // One event is far below the batch size of 10, so only the flush can send it.
    configure(10);
    Analytics::setUserProperty("no", "car_user");
    // Passing no value leaves the property unset, so its name must be missing from the body and
    // not appear with an empty value.
    Analytics::setUserProperty(std::nullopt, "Test");
    Analytics::logEvent("tap_button", foundation::Value::dictionary({{"button_name", "x"}}));
    Analytics::flush();
    ASSERT_TRUE(waitForRequestTo("/collect/analytics"));
    auto body = bodyOf(requestsTo("/collect/analytics")[0]);
    EXPECT_EQ(body["user_properties"]["car_user"].string(), "no");
    EXPECT_FALSE(body["user_properties"].contains("Test"));
    // No consent was set in this test, so the defaults apply: they allow personalisation, and user
    // properties are sent.
    EXPECT_FALSE(body["events"][0]["npa"].boolValue());
    EXPECT_EQ(body["app_instance_id"].string().size(), 36u);
}

TEST_F(AnalyticsTest, DebugModeFromTheLaunchArgumentsSendsEachEventAtOnce) {
    // The batch size of 50 is out of reach for one event, so a request without a flush can only
    // come from debug mode.
    configure(50, {"tunora_vantra", "-FIRDebugEnabled", "1"});
    EXPECT_TRUE(Analytics::isDebugEnabled());
    Analytics::logEvent("screen_view", foundation::Value::dictionary({{"screen_name", "home"}}));
    ASSERT_TRUE(waitForRequestTo("/collect/analytics"));
    EXPECT_TRUE(bodyOf(requestsTo("/collect/analytics")[0])["debug"].boolValue());

    // Clears the debug mode turned on above before the second configuration is tried.
    Analytics::resetForTesting();
    configure(50, {"-FIRDebugDisabled", "1"});
    EXPECT_FALSE(Analytics::isDebugEnabled());
}

TEST_F(AnalyticsTest, AnUnreachableCollectorKeepsTheBatchForTheNextSend) {
    // Every event is a full batch here, so the first send starts without a flush and meets the
    // fault.
    configure(1);
    devbackend::Fault fault;
    fault.status = 503;
    // Only the first request fails; the next one gets a normal answer.
    fault.times = 1;
    backend->setFault("/collect/analytics", fault);
    Analytics::logEvent("audiostart");
    // The flush must come after the failure has been handled, when the batch is back in the
    // client's hands and can be sent again.
    ASSERT_TRUE(waitFor([] { return Analytics::callLog().count("batchFailed") == 1; }));
    Analytics::flush();
    // Both attempts count as requests, so the retry is the one at index 1. It must carry the same
    // event as the failed batch.
    ASSERT_TRUE(waitForRequestTo("/collect/analytics", 2));
    EXPECT_EQ(requestsTo("/collect/analytics")[1].status, 200);
    EXPECT_EQ(bodyOf(requestsTo("/collect/analytics")[1])["events"][0]["name"].string(),
              "audiostart");
}

// With a consent platform in use nothing is written or sent before the answer; the answer
// is kept, so the next start applies it before its first event.
TEST_F(AnalyticsTest, EventsWaitForTheFirstAnswerWhichHoldsAcrossRestarts) {
    // Called once for each simulated start. The data folder stays the same, which lets the second
    // start find the saved answer, and a batch size of 1 means an event that is not held back
    // would leave immediately.
    auto configureWaiting = [&] {
        services::AnalyticsSettings s;
        s.dataFolder = home.file("analytics");
        s.collectorURL = backend->baseUrl() + "/collect/analytics";
        s.batchSize = 1;
        s.requestTimeout = 5;
        s.waitForConsent = true;
        Analytics::configure(s);
    };
    const std::map<std::string, std::string> rejectAll{{"analytics_storage", "denied"},
                                                       {"ad_storage", "denied"},
                                                       {"ad_user_data", "denied"},
                                                       {"ad_personalization", "denied"}};
    configureWaiting();
    EXPECT_FALSE(Analytics::isConsentKnown());
    Analytics::logEvent("first_time_user_app_open");
    Analytics::logEvent("screen_view", foundation::Value::dictionary({{"screen_name", "home"}}));
    // An explicit flush must not release events that are waiting for an answer.
    Analytics::flush();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(requestsTo("/collect/analytics").empty());
    EXPECT_TRUE(fileLines().empty());
    EXPECT_TRUE(Analytics::appInstanceID().empty()) << "no id before the answer";
    EXPECT_EQ(Analytics::callLog().last("logEvent")->arguments["held"].string(), "consent unknown");

    // "Reject all": what waited is dropped, never written or sent.
    Analytics::setConsent(rejectAll);
    Analytics::logEvent("bookmark");
    Analytics::flush();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(requestsTo("/collect/analytics").empty());
    EXPECT_TRUE(fileLines().empty());
    // Two events were waiting, but dropping them is logged as one entry. The bookmark came after
    // the refusal and was never held, so it does not add another.
    EXPECT_EQ(Analytics::callLog().count("heldDropped"), 1u);

    // The next start, before any answer of its own: the refusal applies at once.
    Analytics::resetForTesting();
    // The reset stands for the end of the process: state in memory is gone and only the data
    // folder remains. Consent being known straight after this call shows that the answer was read
    // back from there.
    configureWaiting();
    EXPECT_TRUE(Analytics::isConsentKnown());
    EXPECT_EQ(Analytics::consent().at("analytics_storage"), "denied");
    Analytics::logEvent("first_time_user_app_open");
    EXPECT_EQ(Analytics::callLog().last("logEvent")->arguments["dropped"].string(),
              "analytics storage denied");
    EXPECT_TRUE(requestsTo("/collect/analytics").empty());

    // A later grant: from then on events leave, with the answer in the batch.
    Analytics::setConsent({{"analytics_storage", "granted"},
                           {"ad_storage", "granted"},
                           {"ad_user_data", "denied"},
                           {"ad_personalization", "denied"}});
    Analytics::logEvent("share");
    ASSERT_TRUE(waitForRequestTo("/collect/analytics"));
    // The collector had seen no request up to the grant, so index 0 is the first batch of the
    // whole test, and "share" at its head shows that no refused event slipped in.
    auto body = bodyOf(requestsTo("/collect/analytics")[0]);
    EXPECT_EQ(body["events"][0]["name"].string(), "share");
    EXPECT_EQ(body["consent"]["ad_personalization"].string(), "denied");
}

TEST_F(AnalyticsTest, EventsHeldUntilAGrantLeaveWithItsStatuses) {
    services::AnalyticsSettings s;
    s.dataFolder = home.file("analytics");
    s.collectorURL = backend->baseUrl() + "/collect/analytics";
    // Matches the two events held below, so the grant alone completes and sends the batch, with no
    // flush needed.
    s.batchSize = 2;
    s.requestTimeout = 5;
    s.waitForConsent = true;
    Analytics::configure(s);
    Analytics::logEvent("first_time_user_app_open");
    Analytics::logEvent("screen_view", foundation::Value::dictionary({{"screen_name", "home"}}));
    EXPECT_TRUE(fileLines().empty());
    // Both events were logged before this answer, yet they have to be sent with its statuses, in
    // the order they were logged, and are written to the file only now.
    Analytics::setConsent({{"analytics_storage", "granted"},
                           {"ad_storage", "granted"},
                           {"ad_user_data", "granted"},
                           {"ad_personalization", "denied"}});
    ASSERT_TRUE(waitForRequestTo("/collect/analytics"));
    auto body = bodyOf(requestsTo("/collect/analytics")[0]);
    ASSERT_EQ(body["events"].count(), 2u);
    EXPECT_EQ(body["events"][0]["name"].string(), "first_time_user_app_open");
    EXPECT_TRUE(body["events"][1]["npa"].boolValue()) << "the answer's statuses, not the defaults";
    EXPECT_EQ(fileLines().size(), 2u);
}

TEST(CallLogTest, KeepsOnlyTheMostRecentCalls) {
    services::CallLog log;
    // The entries are numbered from 0 to kCapacity + 499. The oldest 500, numbers 0 to 499, fall
    // out, so the first one kept is 500 and the last is kCapacity + 499.
    for (std::size_t i = 0; i < services::CallLog::kCapacity + 500; ++i)
        log.record("logEvent", foundation::Value::dictionary({{"n", static_cast<long long>(i)}}));
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), services::CallLog::kCapacity);
    EXPECT_EQ(entries.front().arguments["n"].integerValue(), 500);
    EXPECT_EQ(entries.back().arguments["n"].integerValue(),
              static_cast<long long>(services::CallLog::kCapacity + 499));
}

TEST_F(AnalyticsTest, CrashReporterMarksAreKeptForTheNextStart) {
    auto& crash = services::Crashlytics::crashlytics();
    crash.configure(home.file("crash"));
    // The folder is new, so there is no earlier run to report.
    EXPECT_TRUE(crash.previousRunRecord().isNil());
    crash.setUserID("DebugUser");
    crash.setCustomValue(true, "TestDevice");

    crash.configure(home.file("crash"));  // the next start
    // Configuring again on the same folder turns the marks of the run so far into the previous
    // record and starts a current one without them.
    auto previous = crash.previousRunRecord();
    EXPECT_EQ(previous["userID"].string(), "DebugUser");
    EXPECT_TRUE(previous["customValues"]["TestDevice"].boolValue());
    EXPECT_FALSE(crash.currentRecord().contains("userID"));
    EXPECT_FALSE(logMentions("DebugUser"));
}

}  // namespace
