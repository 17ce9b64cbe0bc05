// The hub's own behaviour: the screen debounce on virtual time, the consent gate, the held
// onboarding events and the publisher-provided ad id.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "MeasurementTestSupport.h"
#include "dev-backend/Server.h"
#include "foundation/UUID.h"

namespace tunora::measurementtest {
namespace {

using foundation::Value;

class HubTest : public MeasurementTest {
protected:
    // Counts only screen_view, so other events in the log don't disturb the debounce checks. The
    // comparison adds 1 for a match and 0 otherwise.
    std::size_t screenViews() {
        std::size_t n = 0;
        for (const auto& name : sentEventNames()) n += name == "screen_view";
        return n;
    }
};

// The reports come at 0, 0.5 and 1.0 s, and each one replaces the waiting one and starts the 2.0 s
// again. The last is therefore due at 3.0 s: nothing has left at 2.9 s, and exactly one event has
// at 3.0 s.
TEST_F(HubTest, ABurstOfScreenReportsSendsOnlyTheLastAfterTheDebounce) {
    foundation::ScopedVirtualClock clock;
    setConsent(true);
    EXPECT_DOUBLE_EQ(hub->screenTrackingDebouncingDelay(), 2.0);
    hub->logScreenViewForScreen(std::string("radio_discover"));
    foundation::RunLoop::main().advance(0.5);
    hub->logScreenViewForScreen(std::string("podcast_discover"));
    foundation::RunLoop::main().advance(0.5);
    hub->logScreenViewForScreen(std::string("station_detail"), std::string("radio-a"),
                                std::string("station"));
    foundation::RunLoop::main().advance(1.9);
    drain();
    EXPECT_EQ(screenViews(), 0u);
    foundation::RunLoop::main().advance(0.1);
    drain();
    ASSERT_EQ(screenViews(), 1u);
    const auto events = sentEvents();
    EXPECT_EQ(events.back().second, Value::dictionary({{"screen_name", Value("station_detail")},
                                                       {"content_id", Value("radio-a")},
                                                       {"content_type", Value("station")}}));

    // Two seconds after the first report the debounce is 0.3 s for the rest of the process.
    EXPECT_DOUBLE_EQ(hub->screenTrackingDebouncingDelay(), 0.3);
    hub->logScreenViewForScreen(std::string("settings"));
    // The steps of 0.29 s and 0.01 s test both sides of the new limit: still waiting just before
    // it, sent when it is reached.
    foundation::RunLoop::main().advance(0.29);
    drain();
    EXPECT_EQ(screenViews(), 1u);
    foundation::RunLoop::main().advance(0.01);
    drain();
    EXPECT_EQ(screenViews(), 2u);
}

TEST_F(HubTest, BlockedScreensAreReportedButForegroundingRepeatsThePreviousScreen) {
    foundation::ScopedVirtualClock clock;
    hub->logScreenViewForScreen(std::string("podcast_detail"), std::string("pod-a"),
                                std::string("podcast"));
    // These 2 s do two things: they send the first screen and end the starting phase, so 0.3 s is
    // enough for the reports that follow.
    foundation::RunLoop::main().advance(2);
    hub->logScreenViewForScreen(std::string("station_blocked"));
    foundation::RunLoop::main().advance(0.3);
    drain();
    EXPECT_EQ(sentEvents().back().second["screen_name"], Value("station_blocked"));
    // Foregrounding goes back past station_blocked to the last ordinary screen and repeats its
    // content id and type as well as its name. It passes through the debounce too, hence the
    // advance after it.
    hub->logScreenViewOnForegrounding();
    foundation::RunLoop::main().advance(0.3);
    drain();
    EXPECT_EQ(sentEvents().back().second,
              Value::dictionary({{"screen_name", Value("podcast_detail")},
                                 {"content_id", Value("pod-a")},
                                 {"content_type", Value("podcast")}}));
}

// The gate: events through logEventWithName follow the analytics consent; screen views and
// the first open are sent whatever it says.
TEST_F(HubTest, GatedEventsFollowConsentAndDirectEventsAlwaysLeave) {
    // gated says whether the event depends on consent; the expected result is computed from it in
    // the loop and not written out per case.
    struct Case {
        bool consent;
        const char* event;
        bool gated;
    };
    const std::vector<Case> cases = {
        {true, "bookmark", true},
        {false, "bookmark", true},
        {true, "tap_button", true},
        {false, "tap_button", true},
        {true, "screen_view", false},
        {false, "screen_view", false},
        {true, "first_time_user_app_open", false},
        {false, "first_time_user_app_open", false},
    };
    foundation::ScopedVirtualClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.event) + (c.consent ? " with consent" : " without consent"));
        // The call log outlives a case, so it is emptied to compare only what the current event
        // sends.
        services::Analytics::callLog().clear();
        setConsent(c.consent);
        const std::string name = c.event;
        if (name == "bookmark")
            hub->logBookmarkForStationId(std::string("radio-a"), false, true);
        else if (name == "tap_button")
            hub->logTapButtonName(std::string("share"));
        else if (name == "screen_view") {
            hub->logScreenViewForScreen(std::string("home"));
            // 2 s covers both delays: the first screen_view case may need the starting 2.0 s, the
            // later one only 0.3 s.
            foundation::RunLoop::main().advance(2);
        } else
            hub->logFirstTimeUserForced();
        drain();
        // A gated event leaves only with consent; an ungated one leaves in both cases. So a
        // bookmark without consent expects an empty list, a screen_view without consent does not.
        const bool expectSent = !c.gated || c.consent;
        EXPECT_EQ(sentEventNames(),
                  expectSent ? std::vector<std::string>{name} : std::vector<std::string>{});
    }
}

TEST_F(HubTest, OnboardingEventsAreHeldUntilConsentAndFlushedInOrderOnce) {
    setConsent(false);
    hub->logEventWithName("select_interest", Value::dictionary({{"interest", Value("rock")}}));
    // The bookmark isn't an onboarding event, so without consent it is dropped. That is why four
    // reports leave only 3 held.
    hub->logBookmarkForStationId(std::string("radio-a"), false, true);
    hub->logTapButtonName(std::string("onboarding_location_accept"));
    hub->logEventWithName("select_interest", Value::dictionary({{"interest", Value("jazz")}}));
    EXPECT_TRUE(sentEvents().empty());
    EXPECT_EQ(hub->delayedOnboardingEvents().count(), 3u);

    // Not before onboarding is done.
    setConsent(true);
    // Consent alone doesn't release the events. The call must also leave them in place, since the
    // same three are sent once onboarding is done.
    hub->sendDelayedOnboardingEvents();
    EXPECT_TRUE(sentEvents().empty());

    defaults().setBool(true, "TNROnboardingDone");
    hub->sendDelayedOnboardingEvents();
    const auto events = sentEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].first, "select_interest");
    EXPECT_EQ(events[0].second["interest"], Value("rock"));
    EXPECT_EQ(events[1].second["button_name"], Value("onboarding_location_accept"));
    EXPECT_EQ(events[2].second["interest"], Value("jazz"));
    // After the flush the store is nil, not just an empty list, and from then on it takes no new
    // events.
    EXPECT_TRUE(hub->delayedOnboardingEvents().isNil());

    // After the first flush nothing more is held.
    setConsent(false);
    // An event of the same kind was held earlier, but after the flush it is dropped. The total
    // therefore stays at 3 even when consent returns and a second flush is asked for.
    hub->logTapButtonName(std::string("onboarding_push_accept"));
    setConsent(true);
    hub->sendDelayedOnboardingEvents();
    EXPECT_EQ(sentEvents().size(), 3u);
}

// With the consent platform active and no answer yet, a gated event is not refused: it
// waits, and the answer decides (sent, held as an onboarding event, or dropped).
TEST_F(HubTest, GatedEventsBeforeTheFirstAnswerWaitForIt) {
    defaults().setBool(true, "TNRCmpActive");
    hub->logBookmarkForStationId(std::string("radio-a"), false, true);
    hub->logTapButtonName(std::string("onboarding_location_accept"));
    // Applying consent with no answer must neither send nor drop what waits. The count of 0 below
    // shows that waiting events are kept apart from held onboarding events.
    hub->applyEventConsent();  // no answer yet: still waiting
    EXPECT_TRUE(sentEvents().empty());
    EXPECT_EQ(hub->delayedOnboardingEvents().count(), 0u);

    // "Reject all": the bookmark is dropped, the onboarding tap held as onboarding events are.
    for (const char* flag : {"CmpAllowsGoogleAdvertisingProducts", "CmpAllowsIvw"})
        defaults().setBool(false, flag);
    hub->applyEventConsent();
    EXPECT_TRUE(sentEvents().empty());
    EXPECT_EQ(hub->delayedOnboardingEvents().count(), 1u);

    // Granted instead: what waited leaves in order.
    hub->logEventWithName("share", Value::dictionary({{"stream_id", Value("x")}}));
    EXPECT_TRUE(sentEvents().empty());
    // With one of the two flags gone the answer is incomplete again, so the search event reported
    // next waits and isn't refused.
    defaults().removeObjectForKey("CmpAllowsIvw");
    hub->logEventWithName("search", Value::dictionary({{"search_term", Value("rock")}}));
    setConsent(true);
    defaults().setBool(true, "CmpAllowsIvw");
    // Only the search event is sent: the bookmark and the share were dropped, and the onboarding
    // tap stays held because this test never marks onboarding as done.
    hub->applyEventConsent();
    EXPECT_EQ(sentEventNames(), std::vector<std::string>{"search"});
}

// Eight threads report 50 events each, so 400 must be held. The value t * 100 + i differs for each
// event, because i stays below 100.
TEST_F(HubTest, OnboardingEventsReportedFromManyThreadsAreAllHeld) {
    setConsent(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                hub->logEventWithName("select_interest",
                                      Value::dictionary({{"n", Value(t * 100 + i)}}));
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(hub->delayedOnboardingEvents().count(), 400u);
}

TEST_F(HubTest, CampaignDetailsAlsoSendTheTestCopy) {
    setConsent(true);
    // Only the third argument, the source, is given. That is enough for the event to be sent, with
    // the missing medium as an empty text; the copy puts "test_" before each value, so "push"
    // becomes "test_push" and the empty medium becomes "test_".
    hub->logCampaignDetailsForMedium(std::nullopt, std::nullopt, std::string("push"), std::nullopt,
                                     std::nullopt);
    const auto events = sentEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, "campaign_details");
    EXPECT_EQ(events[0].second["source"], Value("push"));
    EXPECT_EQ(events[0].second["medium"], Value(""));
    EXPECT_EQ(events[1].first, "test_campaign_details");
    EXPECT_EQ(events[1].second["source"], Value("test_push"));
    EXPECT_EQ(events[1].second["medium"], Value("test_"));

    services::Analytics::callLog().clear();
    // With no value given at all, neither the event nor its test copy is sent.
    hub->logCampaignDetailsForMedium(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt);
    EXPECT_TRUE(sentEvents().empty());
}

TEST_F(HubTest, TheAdIdIsCreatedOnceUnderConcurrentFirstCalls) {
    // Sized before the threads start, so each one writes to its own element without a lock and the
    // vector never has to move its storage.
    std::vector<std::string> seen(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = hub->ppid(); });
    for (auto& thread : threads) thread.join();
    const std::set<std::string> distinct(seen.begin(), seen.end());
    // One distinct value among 16 results means that no caller was given an id that another thread
    // then replaced. The stored value is compared too, since a later start reads it from there.
    ASSERT_EQ(distinct.size(), 1u);
    EXPECT_TRUE(foundation::UUID::fromString(seen[0]));
    EXPECT_EQ(defaults().stringForKey("TNR-ppid"), seen[0]);

    // A new hub (a new process) reads the stored id.
    useHub(true);
    EXPECT_EQ(hub->ppid(), seen[0]);
}

// Runs the deletion of the ad id against the local backend; the address and account code are read
// from the user defaults.
class DeletionTest : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        devbackend::Config config;
        server = std::make_unique<devbackend::Server>(config);
        ASSERT_TRUE(server->start()) << server->lastError();
        defaults().setObject(Value(server->baseUrl() + "/user_data_deletion"),
                             "TNRDataDeletionURL");
        defaults().setObject(Value("1234567"), "TNRAdNetworkAccountCode");
    }
    void TearDown() override {
        server->stop();
        HubTest::TearDown();
    }
    // A toast appears after success as well as after failure, so a new one marks the end of the
    // request whatever the outcome. The number of toasts beforehand is noted first, and the
    // delegate's mutex guards the polling.
    void deleteAndWaitForToast() {
        const std::size_t before = delegate->toasts.size();
        hub->deletePPID();
        ASSERT_TRUE(foundation::RunLoop::main().runUntil(
            [&] {
                std::lock_guard<std::mutex> lock(delegate->mutex);
                return delegate->toasts.size() > before;
            },
            20));
    }
    std::unique_ptr<devbackend::Server> server;
};

TEST_F(DeletionTest, AConfirmedDeletionRotatesTheId) {
    // Reading the id first makes sure that one exists to be deleted, and keeps it for the
    // comparison with the request and the later id.
    const std::string old = hub->ppid();
    deleteAndWaitForToast();
    EXPECT_EQ(delegate->toasts.back().title, "PPID deleted");
    EXPECT_EQ(delegate->toasts.back().message, "Deleting PPID was successful");
    EXPECT_DOUBLE_EQ(delegate->toasts.back().duration, 10);
    EXPECT_TRUE(delegate->toasts.back().hasImage);

    bool asked = false;
    for (const auto& r : server->requests())
        if (r.path == "/user_data_deletion")
            asked = r.target.find("ppid=" + old) != std::string::npos &&
                    r.target.find("iu=1234567") != std::string::npos;
    EXPECT_TRUE(asked);

    const std::string now = hub->ppid();
    EXPECT_NE(now, old);
    EXPECT_EQ(defaults().stringForKey("TNR-ppid"), now);
    // A new hub has nothing in memory, so this shows that the rotated id was also stored.
    useHub(true);
    EXPECT_EQ(hub->ppid(), now);
}

TEST_F(DeletionTest, AFailedDeletionKeepsTheId) {
    devbackend::Fault fault;
    fault.status = 500;
    // The fault has to be in place before the deletion starts. The server is reachable here and
    // refuses with status 500, unlike the test below, where no answer arrives.
    server->setFault("/user_data_deletion", fault);
    const std::string old = hub->ppid();
    deleteAndWaitForToast();
    EXPECT_EQ(delegate->toasts.back().title, "Deleting PPID failed");
    EXPECT_EQ(delegate->toasts.back().message, "Try again later to delete PPID");
    // The id may be replaced only after a confirmed deletion, so it must be unchanged both in the
    // hub and in the stored defaults.
    EXPECT_EQ(hub->ppid(), old);
    EXPECT_EQ(defaults().stringForKey("TNR-ppid"), old);
}

TEST_F(DeletionTest, AnUnreachableServerKeepsTheId) {
    // Overrides the address from SetUp with a port where no server is expected, so the connection
    // itself fails.
    defaults().setObject(Value("http://127.0.0.1:1/user_data_deletion"), "TNRDataDeletionURL");
    const std::string old = hub->ppid();
    deleteAndWaitForToast();
    EXPECT_EQ(delegate->toasts.back().title, "Deleting PPID failed");
    EXPECT_EQ(hub->ppid(), old);
}

TEST(TestMode, IsOffUnlessTheBuildOrTheStartOptionSaysSo) {
    TNRAnalyticsHelper::Options options;
    // Set explicitly so that isDebugRunOrTestDevice() depends only on the test-device part. The
    // second hub reuses these options, so its true can't come from a debug run.
    options.debugRun = false;
    TNRAnalyticsHelper plain(options);
#ifndef TUNORA_TEST_DEVICE_BUILD
    // Checked only in builds that don't define TUNORA_TEST_DEVICE_BUILD, because the macro is the
    // other way to switch test mode on.
    EXPECT_FALSE(plain.isTestDevice());
    EXPECT_FALSE(plain.isDebugRunOrTestDevice());
#endif
    options.testDevice = true;
    TNRAnalyticsHelper tester(options);
    EXPECT_TRUE(tester.isTestDevice());
    EXPECT_TRUE(tester.isDebugRunOrTestDevice());
}

}  // namespace
}  // namespace tunora::measurementtest
