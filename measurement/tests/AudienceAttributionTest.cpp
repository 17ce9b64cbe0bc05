// Audience-measurement sessions and events, and the attribution client's start and partner
// sharing, against the development backend.
#include <gtest/gtest.h>

#include <cstdlib>

#include "MeasurementTestSupport.h"
#include "dev-backend/Server.h"
#include "foundation/Locale.h"
#include "measurement/TNRAdjustDelegate.h"
#include "services/Adjust.h"
#include "services/AudienceSession.h"

namespace tunora::measurementtest {
namespace {

using foundation::Value;
using services::AudienceGeneration;
using services::AudienceSession;

// Runs the measurement clients against a real development server and captures the log. The
// audience sessions and the attribution client belong to the process, so they are reset before and
// after each test to keep state from leaking into the next one.
class BackendMeasurementTest : public MeasurementTest {
protected:
    void SetUp() override {
        server = std::make_unique<devbackend::Server>(devbackend::Config{});
        ASSERT_TRUE(server->start()) << server->lastError();
        // Set before the base SetUp, so whatever that creates already finds the server's address
        // in the environment.
        setenv("TUNORA_BACKEND_URL", server->baseUrl().c_str(), 1);
        MeasurementTest::SetUp();
        for (auto g : {AudienceGeneration::Legacy, AudienceGeneration::NextGen})
            AudienceSession::defaultSession(g).resetForTesting();
        services::Adjust::resetForTesting();
        // The level is lowered so that debug lines reach the sink as well; TearDown sets it back
        // to Info.
        foundation::log::setMinimumLevel(foundation::LogLevel::Debug);
        foundation::log::setSink([this](foundation::LogLevel, std::string_view,
                                        std::string_view category, std::string_view message) {
            // Log lines may come from other threads, such as the hub's queue, so the list is
            // locked. Category and message are joined with a colon, which lets one search text
            // span both.
            std::lock_guard<std::mutex> lock(logMutex);
            lines.emplace_back(std::string(category) + ": " + std::string(message));
        });
    }
    void TearDown() override {
        // The sink captures this fixture, so it is removed before anything else is taken down; a
        // later log line would otherwise write into a destroyed object.
        foundation::log::setSink({});
        foundation::log::setMinimumLevel(foundation::LogLevel::Info);
        MeasurementTest::TearDown();
        for (auto g : {AudienceGeneration::Legacy, AudienceGeneration::NextGen})
            AudienceSession::defaultSession(g).resetForTesting();
        services::Adjust::resetForTesting();
        foundation::Locale::setPreferredLanguagesForTesting(std::nullopt);
        server->stop();
        unsetenv("TUNORA_BACKEND_URL");
    }
    // Returns copies in the order logged, so callers can compare positions without holding the
    // lock.
    std::vector<std::string> linesWith(const std::string& part) {
        std::lock_guard<std::mutex> lock(logMutex);
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
    // Collects what the hub handed to one client, in order, taken from the client's call log. It
    // shows events that were passed on, not ones that reached the server, and skips other calls
    // such as discardLoggedEvents.
    std::vector<Value> events(AudienceGeneration g) {
        std::vector<Value> out;
        for (const auto& e : AudienceSession::defaultSession(g).callLog().entries())
            if (e.name == "logEvent") out.push_back(e.arguments);
        return out;
    }
    std::unique_ptr<devbackend::Server> server;
    // Guards lines, which the log sink writes and linesWith reads.
    std::mutex logMutex;
    std::vector<std::string> lines;
};

// Checks for both client generations that a screen report arrives as one "appeared" event with the
// right category, and that the test-device log in the defaults agrees.
TEST_F(BackendMeasurementTest, SessionsStartAndScreensMapToTheirCategories) {
    struct Case {
        std::vector<std::string> languages;
        std::optional<std::string> screen;
        std::string category;
    };
    // The language changes the code for the same screen, as the two settings rows show. The "news"
    // row expects its own name back as the category, and a report without a screen gives an empty
    // category.
    const std::vector<Case> cases = {
        {{"de-DE"}, std::string("settings"), "__01_dbrsmaftuk_radio-ios"},
        {{"en-GB"}, std::string("settings"), "__01_abrsmaftuk_radio-ios"},
        {{"de-DE"}, std::string("radio_discover"), "__01_dbrsmaften_radio-ios"},
        {{"en-GB"}, std::string("news"), "news"},
        {{"en-GB"}, std::nullopt, ""},
    };
    hub->configureIVW();
    EXPECT_TRUE(AudienceSession::defaultSession(AudienceGeneration::Legacy).isStarted());
    EXPECT_TRUE(AudienceSession::defaultSession(AudienceGeneration::NextGen).isStarted());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        // The language has to be set before the hub is made anew. The call logs are cleared after
        // that, so each row sees only its own event.
        foundation::Locale::setPreferredLanguagesForTesting(c.languages);
        useHub(true);  // the language is chosen once per process
        for (auto g : {AudienceGeneration::Legacy, AudienceGeneration::NextGen})
            AudienceSession::defaultSession(g).callLog().clear();
        hub->logIVWForScreen(c.screen);
        drain();
        for (auto g : {AudienceGeneration::Legacy, AudienceGeneration::NextGen}) {
            const auto sent = events(g);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0]["type"], Value("appeared"));
            EXPECT_EQ(sent[0]["category"], Value(c.category));
        }
        const Value log = defaults().dictionaryForKey("TNRTestDeviceTrackedIvwEvents");
        // back() takes the newest entry, since the list can still hold those of earlier rows.
        EXPECT_EQ(log["NEXTGEN"].arrayValue().back()["eventType"],
                  Value("NextGenViewEventTypeAppeared"));
        EXPECT_EQ(log["LEGACY"].arrayValue().back()["ivwCode"], Value(c.category));
    }
}

// Two stream starts reach two clients each, which gives four log lines in the order NEXTGEN,
// LEGACY, NEXTGEN, LEGACY. A changed order of the clients inside the hub fails here.
TEST_F(BackendMeasurementTest, StreamStartsSendAudioEventsNewerClientFirst) {
    foundation::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"de-DE"});
    setConsent(false);  // audience measurement is not gated
    hub->configureIVW();
    hub->logStreamStartForStationId(std::string("radio-a"), false, false);
    hub->logStreamStartForStationId(std::string("radio-b"), false, false);
    drain();
    const auto tracked = linesWith("IVW-Stats: Tracking");
    ASSERT_EQ(tracked.size(), 4u);
    EXPECT_NE(tracked[0].find("NEXTGEN __01_darsmaften_radio-ios NextGenAudioEventTypePlay"),
              std::string::npos);
    EXPECT_NE(tracked[1].find("LEGACY"), std::string::npos);
    EXPECT_NE(tracked[2].find("NEXTGEN"), std::string::npos);
    EXPECT_NE(tracked[3].find("LEGACY"), std::string::npos);
    EXPECT_EQ(events(AudienceGeneration::NextGen).size(), 2u);
    EXPECT_EQ(events(AudienceGeneration::Legacy)[0]["type"], Value("play"));
    // The events reach the collector once the sessions send.
    AudienceSession::defaultSession(AudienceGeneration::NextGen).sendLoggedEvents();
    // Sending is asynchronous, so the loop runs until the server has answered a collect request
    // with 200 or the limit is reached.
    EXPECT_TRUE(foundation::RunLoop::main().runUntil(
        [&] {
            for (const auto& r : server->requests())
                if (r.path == "/collect/audience" && r.status == 200) return true;
            return false;
        },
        10));
}

// With the consent platform active the sessions wait for the answer: events meanwhile wait
// in the clients, and leave only when the answer allows audience measurement.
TEST_F(BackendMeasurementTest, AudienceMeasurementWaitsForTheAnswerAndHonoursARefusal) {
    defaults().setBool(true, "TNRCmpActive");
    // No stored value means no answer yet, which is a different state from a stored false: the
    // first makes events wait, the second drops them.
    defaults().removeObjectForKey("CmpAllowsIvw");
    hub->configureIVW();
    EXPECT_FALSE(AudienceSession::defaultSession(AudienceGeneration::NextGen).isStarted());
    EXPECT_FALSE(AudienceSession::defaultSession(AudienceGeneration::Legacy).isStarted());
    hub->logIVWForScreen(std::string("home"));
    // The report passes through the hub's queue; without this wait the count could be read before
    // the event has reached the client.
    hub->ivwQueue().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(events(AudienceGeneration::NextGen).size(), 1u);  // waiting in the client

    // "Reject all": what waited is dropped and later reports go nowhere.
    defaults().setBool(false, "CmpAllowsIvw");
    // Changing the flag alone is not enough here; this call makes the hub act on the new answer.
    hub->applyIVWConsent();
    EXPECT_EQ(AudienceSession::defaultSession(AudienceGeneration::NextGen)
                  .callLog()
                  .count("discardLoggedEvents"),
              1u);
    hub->logIVWForScreen(std::string("settings"));
    hub->pushToIVWIfPermittedAudioPlayEvent();
    hub->ivwQueue().waitUntilAllOperationsAreFinished();
    // Still 1, because the call log keeps the first event even after the client was told to
    // discard it. Neither the screen nor the audio report made after the refusal was added.
    EXPECT_EQ(events(AudienceGeneration::NextGen).size(), 1u);
    EXPECT_FALSE(AudienceSession::defaultSession(AudienceGeneration::NextGen).isStarted());

    // A later grant starts the sessions.
    defaults().setBool(true, "CmpAllowsIvw");
    hub->applyIVWConsent();
    EXPECT_TRUE(AudienceSession::defaultSession(AudienceGeneration::NextGen).isStarted());
    EXPECT_TRUE(AudienceSession::defaultSession(AudienceGeneration::Legacy).isStarted());
    foundation::RunLoop::main().runUntilIdle();
    // Although the sessions have now started, the event dropped by the refusal must not come back,
    // so no collect request may have been made.
    for (const auto& r : server->requests()) EXPECT_NE(r.path, "/collect/audience");
}

// Adds a hub with chosen attribution tokens to the backend fixture and reads the attribution
// client's call log.
class AttributionTest : public BackendMeasurementTest {
protected:
    // Replaces the hub with one marked as a test device and also installs it as the shared
    // instance, so code that goes through sharedInstance uses the same tokens as the test.
    void useAdjust(Value dict) {
        TNRAnalyticsHelper::Options options;
        options.testDevice = true;
        options.debugRun = false;
        options.adjustAppDict = std::move(dict);
        hub = std::make_shared<TNRAnalyticsHelper>(options);
        TNRAnalyticsHelper::setSharedInstanceForTesting(hub);
    }
    std::vector<Value> calls(const char* name) {
        std::vector<Value> out;
        for (const auto& e : services::Adjust::callLog().entries())
            if (e.name == name) out.push_back(e.arguments);
        return out;
    }
    // The app token is what a start depends on. The other entries are event tokens: a general one
    // for each audio start and one each for station and podcast.
    const Value kDict = Value::dictionary({{"AdjustAppToken", Value("apptoken")},
                                           {"audiostart", Value("tok-start")},
                                           {"audiostart_station", Value("tok-station")},
                                           {"audiostart_podcast", Value("tok-podcast")}});
};

TEST_F(AttributionTest, StartsOnceInTheSandboxOnTestDevicesAndTracksAudioStarts) {
    useAdjust(kDict);
    setConsent(false);  // attribution events are not gated
    hub->startAdjustOnce();
    // The second call must do nothing: one launch and one "Adjust configured" line are expected
    // for both calls together.
    hub->startAdjustOnce();
    ASSERT_EQ(calls("appDidLaunch").size(), 1u);
    EXPECT_EQ(calls("appDidLaunch")[0]["environment"], Value("sandbox"));
    EXPECT_EQ(calls("appDidLaunch")[0]["logLevel"], Value(1));
    EXPECT_EQ(defaults().stringForKey("TNRAdjustEnvironment"), "sandbox");
    EXPECT_EQ(linesWith("Adjust configured").size(), 1u);

    // Drops the calls made by the start, so that only those of the stream start are counted.
    services::Adjust::callLog().clear();
    hub->logStreamStartForStationId(std::string("pod-a"), true, false);
    const auto tracked = calls("trackEvent");
    // A podcast start sends the general token first and then the podcast token; the station token
    // stays unused. An entry marked "dropped" would mean that the client had not been started.
    ASSERT_EQ(tracked.size(), 2u);
    EXPECT_EQ(tracked[0]["token"], Value("tok-start"));
    EXPECT_EQ(tracked[1]["token"], Value("tok-podcast"));
    EXPECT_FALSE(tracked[0].contains("dropped"));
}

// Partner sharing: the stored choice while the consent platform is active, else always on.
TEST_F(AttributionTest, PartnerSharingFollowsItsFlag) {
    struct Case {
        bool cmpActive;
        Value sharing;
        bool expected;
    };
    // With the platform active, 0 refuses, 1 allows and a missing value counts as a refusal.
    // Without the platform the stored value is ignored, so even 0 ends up as sharing enabled.
    const std::vector<Case> cases = {
        {true, Value(0), false}, {true, Value(1), true},  {true, Value(), false},
        {false, Value(0), true}, {false, Value(1), true},
    };
    useAdjust(kDict);
    // Started before the loop, whose first row is a refusal that would hold the start back.
    hub->startAdjustOnce();
    for (const auto& c : cases) {
        services::Adjust::callLog().clear();
        defaults().setBool(c.cmpActive, "TNRCmpActive");
        defaults().setObject(c.sharing, "CmpAllowsAdjustSharing");
        hub->configureAdjustThirdPartySharing();
        const auto sent = calls("trackThirdPartySharing");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["enabled"], Value(c.expected))
            << c.cmpActive << " " << c.sharing.description();
    }
}

// A refused attribution vendor gets nothing; once allowed, the client starts and is given
// the push token that arrived before it (and was dropped by the unstarted client).
TEST_F(AttributionTest, StartWaitsForTheVendorAndSendsTheStoredPushToken) {
    useAdjust(kDict);
    defaults().setBool(true, "TNRCmpActive");
    defaults().setBool(false, "CmpAllowsAdjustSharing");
    // 64 hex digits "a" are the text form of the 32 bytes 0xaa passed to setDeviceToken below, so
    // the stored string and the raw token stand for the same push token.
    const std::string token(64, 'a');
    defaults().setObject(Value(token), "pushTokenString");
    services::Adjust::setDeviceToken(foundation::Data(32, 0xaa));  // before any start
    EXPECT_EQ(calls("setDeviceToken").at(0)["dropped"], Value("not started"));
    hub->startAdjustOnce();
    // The refused attempt must not use up the single start: the same call goes through further
    // down, once the flag allows it.
    EXPECT_FALSE(services::Adjust::isStarted());
    EXPECT_TRUE(calls("appDidLaunch").empty());

    defaults().setBool(true, "CmpAllowsAdjustSharing");
    hub->startAdjustOnce();
    ASSERT_TRUE(services::Adjust::isStarted());
    const auto tokens = calls("setDeviceToken");
    // The first entry is the test's own early call, which was dropped; the second is made by the
    // hub at the start, from the stored string.
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_FALSE(tokens[1].contains("dropped"));
    const auto sharing = calls("trackThirdPartySharing");
    ASSERT_FALSE(sharing.empty());
    EXPECT_FALSE(sharing.back().contains("dropped")) << "partner sharing reaches the client";
    EXPECT_EQ(sharing.back()["enabled"], Value(true));
    EXPECT_TRUE(foundation::RunLoop::main().runUntil(
        [&] {
            for (const auto& r : server->requests())
                if (r.path == "/attribution/push_token") return true;
            return false;
        },
        10));
}

// Tells two cases apart. Without any dictionary nothing is called and nothing is logged, not even
// for a stream start. With a dictionary whose app token is empty the start is skipped too, but one
// log line says so.
TEST_F(AttributionTest, NoTokenNoStart) {
    useAdjust(Value());
    hub->startAdjustOnce();
    hub->logStreamStartForStationId(std::string("radio-a"), false, false);
    EXPECT_TRUE(services::Adjust::callLog().entries().empty());
    EXPECT_TRUE(linesWith("No app token").empty());

    useAdjust(Value::dictionary({{"AdjustAppToken", Value("")}}));
    hub->startAdjustOnce();
    EXPECT_EQ(linesWith("No app token for Adjust, skipping Adjust configuration.").size(), 1u);
    EXPECT_FALSE(services::Adjust::isStarted());
}

// In both halves the link is accepted and the deferred-link flag is cleared. Only the stored
// first-time flag decides whether the analytics event is sent.
TEST_F(AttributionTest, ADeferredLinkMarksAFirstTimeUserOnly) {
    setConsent(true);
    defaults().setBool(true, "TNRFirstTimeUser");
    defaults().setBool(true, "TNRCheckedForFirebaseDeferredLink");
    EXPECT_TRUE(hub->adjustDelegate()->adjustDeeplinkResponse("tunora://station/radio-a"));
    EXPECT_EQ(sentEventNames(), std::vector<std::string>{"first_time_user_with_deeplink"});
    EXPECT_FALSE(defaults().boolForKey("TNRCheckedForFirebaseDeferredLink"));

    services::Analytics::callLog().clear();
    defaults().setBool(false, "TNRFirstTimeUser");
    // The first call cleared this flag, so it is set again; otherwise the last check would pass
    // without the second call doing anything.
    defaults().setBool(true, "TNRCheckedForFirebaseDeferredLink");
    EXPECT_TRUE(hub->adjustDelegate()->adjustDeeplinkResponse("tunora://station/radio-a"));
    EXPECT_TRUE(sentEventNames().empty());
    EXPECT_FALSE(defaults().boolForKey("TNRCheckedForFirebaseDeferredLink"));
}

}  // namespace
}  // namespace tunora::measurementtest
