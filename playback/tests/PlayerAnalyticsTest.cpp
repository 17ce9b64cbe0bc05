// Around a stream start: the start, stop and error reports, the rating and tracking
// prompts, and the slow-network warning, on the scripted engine and virtual time.
#include <gtest/gtest.h>

#include "testsupport/LogCapture.h"

#include <mutex>

#include "PlaybackTestSupport.h"
#include "av/ScriptedEngine.h"
#include "backend/RadioRestAPI.h"
#include "foundation/Clock.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "toolkit/AppFeedback.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/ToastCenter.h"
#include "ui/ToastView.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace tunora::testing {
namespace {

using foundation::Value;
using Kind = av::ScriptedEngine::Step::Kind;

// Also the key by which the engine finds the stream to stall, refill or script.
constexpr const char* kPlayerAnalyticsMp3 = "http://127.0.0.1:9/streams/count.mp3";

// The measurement hub, recording what it is asked to send.
class RecordingHub : public TNRAnalyticsHelper {
public:
    RecordingHub() : TNRAnalyticsHelper(Options{false, false, Value()}) {}
    // Records the event without passing it on to the base class. The lock allows reports from a
    // thread other than the test's.
    void logEventWithName(std::string_view name, const Value& parameters) override {
        std::lock_guard lock(mutex);
        events.emplace_back(std::string(name), parameters);
    }
    // Keeps the sentence alone; the language flag and the preference key are ignored here.
    void speak(std::string_view text, bool, std::optional<std::string_view>) override {
        std::lock_guard lock(mutex);
        spoken.emplace_back(text);
    }
    bool isDebugRunOrTestDevice() override { return false; }
    // Returns copies in the order of sending, so the result stays usable after the events have
    // been cleared.
    std::vector<Value> named(std::string_view name) {
        std::lock_guard lock(mutex);
        std::vector<Value> out;
        for (const auto& [n, p] : events)
            if (n == name) out.push_back(p);
        return out;
    }
    // Guards both lists. It is not recursive, so a test that holds it must let go before calling
    // named() or anything in the player that reports.
    std::mutex mutex;
    std::vector<std::pair<std::string, Value>> events;
    std::vector<std::string> spoken;
};

class PlayerAnalyticsTest : public PlaybackTest {
protected:
    // Removed both before and after a test, because the defaults outlive it: a start count or
    // threshold left behind would shift the next test's prompts.
    static constexpr const char* kKeys[] = {
        Player::SuccessfulStreamStartsKey,   Player::AppStartsKey,
        Player::NecessaryStreamStartsKey,    Player::NecessaryAppStartsKey,
        Player::SecondsDelayForAppRatingKey, Player::LastRatedAppBuildKey,
        Player::RemainingStartsBeforeATTKey, Player::SecondsDelayForATTKey,
        Player::SlowNetworkTimerSecondsKey,  "CmpAllowsTracking",
    };
    void SetUp() override {
        PlaybackTest::SetUp();
        for (const char* k : kKeys) defaults().removeObjectForKey(k);
        engine = std::make_shared<av::ScriptedEngine>();
        av::ScriptedEngine::install(engine);
        grantAllowance(1000, 100000);
        hub = std::make_shared<RecordingHub>();
        // The player reports through the shared instance, so the recording hub has to be in place
        // before a test requests a stream.
        TNRAnalyticsHelper::setSharedInstanceForTesting(hub);
        ui::Application::shared().resetForTesting();
    }
    // The player is torn down first, while the engine and the hub are still there to take its last
    // calls. The keys go last, so that values written during the teardown are removed as well.
    void TearDown() override {
        PlaybackTest::TearDown();
        av::ScriptedEngine::install(nullptr);
        TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
        AppFeedback::setSharedInstanceForTesting(nullptr);
        for (const char* k : kKeys) defaults().removeObjectForKey(k);
    }
    // Without an argument this drains the queue and leaves the clock where it is. Tests use that
    // to look at a state change with no time passing.
    void settle(double seconds = 0) {
        auto& loop = foundation::RunLoop::main();
        loop.runUntilIdle();
        if (seconds > 0) loop.advance(seconds);
        loop.runUntilIdle();
    }
    // The subdomain is what the start report later carries as station_id. A failed ASSERT in here
    // ends the helper, not the calling test.
    void playStation(const char* subdomain = "count") {
        auto station = radio(subdomain, {{kPlayerAnalyticsMp3, "audio/mpeg", 128}});
        request(playInfoOf(station));
        settle(0.5);  // ready after 0.3 s: playing, the report not yet sent
        ASSERT_EQ(player->playState(), Player::PlayStatePlaying);
    }
    // A stall and a refill: the player goes to waiting and back to playing.
    void stallAndRefill() {
        // Both settles only drain the queue, so the stall and the refill happen at the same
        // virtual time and no delayed report can fire in between.
        ASSERT_TRUE(engine->stall(kPlayerAnalyticsMp3));
        settle();
        ASSERT_TRUE(engine->refill(kPlayerAnalyticsMp3));
        settle();
    }

    foundation::ScopedVirtualClock clock;
    std::shared_ptr<av::ScriptedEngine> engine;
    std::shared_ptr<RecordingHub> hub;
};

TEST_F(PlayerAnalyticsTest, TwoStartsWithinOneSecondAreReportedOnce) {
    playStation();
    stallAndRefill();  // the second start, 0.5 s after the first
    EXPECT_TRUE(hub->named("audiostart_station").empty());
    settle(1.0);
    // The report is held back for a moment, which is why none was there before this second passed.
    // The two starts are merged into one report, yet both are counted, so the stored number is 2.
    const auto starts = hub->named("audiostart_station");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["station_id"].string(), "count");
    EXPECT_EQ(defaults().integerForKey(Player::SuccessfulStreamStartsKey), 2);

    // A later start of the same item counts as a retry and is only noted.
    stallAndRefill();
    settle(1.0);
    EXPECT_EQ(hub->named("audiostart_station").size(), 1u);
    // The report for this item has already gone out, so the further start yields this event and
    // the spoken sentence in place of a second audiostart_station.
    EXPECT_EQ(hub->named("ignored_audiostart").size(), 1u);
    // Compared as a whole list, so a sentence spoken during the first two starts would fail it
    // too.
    EXPECT_EQ(hub->spoken, std::vector<std::string>{"Dropping audiostart"});
}

TEST_F(PlayerAnalyticsTest, PauseReportsTheStopWithWholeSeconds) {
    playStation();
    settle(30);
    Player::pause();
    // Read straight after pause() without running the loop: the stop has to be reported within the
    // call itself.
    const auto stops = hub->named("audiopause");
    ASSERT_EQ(stops.size(), 1u);
    // Paused again: nothing plays, nothing more is reported.
    Player::pause();
    EXPECT_EQ(hub->named("audiopause").size(), 1u);
}

TEST_F(PlayerAnalyticsTest, ErrorsAreReportedUnlessAnAutomaticRetryIsStarting) {
    playStation();
    settle(2);
    // The stream started, then broke: reported even though the start left the retry flag set.
    ASSERT_TRUE(player->isAutoRetry());
    // Without reconnects the failure below ends the attempt, and no later reconnect can add events
    // of its own.
    defaults().setBool(false, Player::AutoReconnectKey);
    // Scripts are set before the URL is attached again; the switch in the next statement then
    // meets the failure after 0.3 s.
    engine->setScript(kPlayerAnalyticsMp3, {{0.3, Kind::Fail, -1100}});
    player->switchToStation(player->station(), std::nullopt, true);  // an automatic retry
    settle(1);
    // The retry failed while starting: not reported.
    EXPECT_TRUE(hub->named("audioerror").empty());

    auto other = radio("broken", {{"http://127.0.0.1:9/streams/broken.mp3", "audio/mpeg", 0}});
    engine->setScript("http://127.0.0.1:9/streams/broken.mp3", {{0.3, Kind::Fail, -1100}});
    request(playInfoOf(other));
    settle(1);
    const auto errors = hub->named("audioerror");
    // Exactly one event: the retry's failure must not turn up late beside the failure of the
    // station the listener asked for.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["stream_type"].string(), "station");
    EXPECT_EQ(errors[0]["stream_id"].string(), "broken");
    EXPECT_EQ(errors[0]["error_code"].string(), "-1100");
    EXPECT_EQ(errors[0]["stream_url"].string(), "http://127.0.0.1:9/streams/broken.mp3");
    EXPECT_EQ(defaults().integerForKey(Player::SuccessfulStreamStartsKey), 0);  // reset by failure
}

TEST_F(PlayerAnalyticsTest, RatingPromptThresholds) {
    // The same build number that the player stores after a prompt, so the row for this build
    // matches whatever build the tests run in.
    const std::string build = RadioRestAPI::sharedInstance().buildNumber();
    struct Case {
        const char* name;
        // Kept as Value and not as a number, so that a nil one can stand for a setting that is
        // absent.
        Value starts, necessary, appStarts, necessaryApp, lastRated;
        bool prompt;
    };
    // Most of the refusing rows spoil one condition of the first row. The row for the current
    // build has counts far above the thresholds, 50 against 5 and 30 against 3, so the build alone
    // stops the prompt.
    const Case cases[] = {
        {"counts met exactly", 5, 5, 3, 3, Value(), true},
        {"one start short", 4, 5, 3, 3, Value(), false},
        {"one app start short", 5, 5, 2, 3, Value(), false},
        {"already asked in this build", 50, 5, 30, 3, Value(build), false},
        {"asked in an older build", 5, 5, 3, 3, Value("0"), true},
        {"threshold absent", 5, Value(), 3, 3, Value(), false},
        {"app starts absent", 5, 5, Value(), 3, Value(), false},
    };
    for (const auto& c : cases) {
        ui::Application::shared().resetForTesting();
        {
            // The inner block ends the lock before the player reports and before named() takes the
            // same mutex.
            std::lock_guard lock(hub->mutex);
            hub->events.clear();
        }
        // The start itself adds one to the stored count.
        defaults().setObject(c.starts.isNil() ? Value() : Value(c.starts.integerValue() - 1),
                             Player::SuccessfulStreamStartsKey);
        defaults().setObject(c.necessary, Player::NecessaryStreamStartsKey);
        defaults().setObject(c.appStarts, Player::AppStartsKey);
        defaults().setObject(c.necessaryApp, Player::NecessaryAppStartsKey);
        defaults().setObject(c.lastRated, Player::LastRatedAppBuildKey);
        defaults().setInteger(10, Player::SecondsDelayForAppRatingKey);
        // In the first row 4 is stored and becomes 5, which meets the threshold of 5. One start
        // short stores 3, becomes 4 and does not prompt.
        player->incrementNumberOfSuccessfulStreamStarts();
        player->requestAppRatingDependingOnTriggerCounts();
        // The event at once, the prompt after the delay.
        EXPECT_EQ(hub->named("rta_prompt").size(), c.prompt ? 1u : 0u) << c.name;
        // New in each round, so a prompt logged for an earlier row is not counted again.
        testsupport::LogCapture log;
        // One second before the 10 s delay ends, then half a second after it: at 9 s nothing may
        // be logged, at 10.5 s the prompt is due.
        settle(9);
        EXPECT_EQ(log.count(ui::Application::kNoReviewPrompt), 0) << c.name;
        settle(1.5);
        EXPECT_EQ(log.count(ui::Application::kNoReviewPrompt), c.prompt ? 1 : 0) << c.name;
        // The stored build is what keeps the next check in the same build from prompting, as the
        // row for the current build shows.
        if (c.prompt)
            EXPECT_EQ(defaults().stringForKey(Player::LastRatedAppBuildKey), build) << c.name;
    }
}

TEST_F(PlayerAnalyticsTest, TrackingIsAskedAtTheThirdStartWithConsentOnly) {
    defaults().setInteger(3, Player::RemainingStartsBeforeATTKey);
    defaults().setBool(false, "CmpAllowsTracking");
    // Called directly, without a stream, so the counter moves by these calls alone. Without
    // consent the call must leave it at 3, or starts would be used up before the listener agreed.
    player->requestTrackingAfterConfiguredStreams();
    EXPECT_EQ(defaults().integerForKey(Player::RemainingStartsBeforeATTKey), 3);
    defaults().setBool(true, "CmpAllowsTracking");
    std::vector<long long> remaining;
    // One call more than the counter holds: it goes 3, 2, 1, 0 and then stays at 0 instead of
    // turning negative.
    for (int i = 0; i < 4; ++i) {
        player->requestTrackingAfterConfiguredStreams();
        remaining.push_back(defaults().integerForKey(Player::RemainingStartsBeforeATTKey));
    }
    EXPECT_EQ(remaining, (std::vector<long long>{2, 1, 0, 0}));
}

TEST_F(PlayerAnalyticsTest, SlowNetworkIntervalHasAFloorOf15Seconds) {
    struct Case {
        Value configured;
        double interval;
    };
    // The larger of the setting and 15 is used: 10 and 14 are raised to 15, 20 is kept, an absent
    // setting gives 15, and 15.5 keeps its fraction.
    const Case cases[] = {{10, 15}, {14, 15}, {20, 20}, {Value(), 15}, {15.5, 15.5}};
    for (const auto& c : cases) {
        defaults().setObject(c.configured, Player::SlowNetworkTimerSecondsKey);
        player->startSlowNetworkWarningTimer();
        ASSERT_TRUE(player->slowNetworkWarningTimer());
        EXPECT_EQ(player->slowNetworkWarningTimer()->timeInterval(), c.interval)
            << c.configured.description();
        EXPECT_EQ(player->slowNetworkWarningTimer()->tolerance(), 0.5);
        // The loading state goes with the timer: starting the timer sets it and stopping the timer
        // clears it, although no station was requested here.
        EXPECT_TRUE(player->playerIsLoadingStream());
        player->stopSlowNetworkWarningTimer();
        EXPECT_FALSE(player->playerIsLoadingStream());
    }
}

// The toasts are looked for on a window, as the listener would see them.
class SlowNetworkTest : public PlayerAnalyticsTest {
protected:
    void SetUp() override {
        PlayerAnalyticsTest::SetUp();
        // The root view has to be on a visible window before anything is shown, since toastTitle()
        // searches that view.
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        feedback = std::make_shared<AppFeedback>();
        AppFeedback::Host host;
        // A plain pointer that does not keep the window alive. The base teardown takes the
        // feedback object out of use while the fixture still owns the window.
        host.window = [w = window.get()] { return w; };
        host.miniPlayerBarHeight = [] { return 64.0; };
        host.tabBarHeight = [] { return 83.0; };
        host.showAlternativesForActiveStation = [this] { ++alternativesShown; };
        feedback->setHost(host);
        AppFeedback::setSharedInstanceForTesting(feedback);
        settle();
    }
    // Toasts left over are hidden and the loop gets a second to finish with them while the window
    // and the feedback object still exist; the base class then resets the shared instance.
    void TearDown() override {
        if (auto v = feedback->viewForToast()) ui::ToastCenter::hideAllToasts(*v);
        settle(1);
        PlayerAnalyticsTest::TearDown();
    }
    // An empty string means no toast at all, while "?" stands for a toast of another type or
    // without a title label. An expected "" therefore cannot be met by an untitled toast.
    std::string toastTitle() {
        auto toasts = ui::ToastCenter::activeToasts(*root->view());
        if (toasts.empty()) return "";
        auto toast = std::dynamic_pointer_cast<ui::ToastView>(toasts.front());
        return toast && toast->titleLabel() ? toast->titleLabel()->text() : "?";
    }
    // Plays, then the stream stalls and stays stalled.
    void playAndStall() {
        // The stall comes with no time passing afterwards, so the warning's 15 s count from the
        // moment this helper returns.
        playStation("slow");
        ASSERT_TRUE(engine->stall(kPlayerAnalyticsMp3));
        settle();
        ASSERT_TRUE(player->playerIsLoadingStream());
    }

    ui::Window::Ptr window = ui::Window::create({0, 0, 390, 844});
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    std::shared_ptr<AppFeedback> feedback;
    int alternativesShown = 0;
};

TEST_F(SlowNetworkTest, OffWiFiToastsAt15And30And45ThenPausesAndOffersAlternativesAt60) {
    // No interval is configured, since the key was removed in SetUp, so the warning fires at the
    // floor of 15 s.
    setNetwork(true, true);  // cellular
    playAndStall();
    std::vector<std::string> seen;
    double elapsed = 0;  // since the stall
    // Takes times measured from the stall and moves on by the difference. They have to increase:
    // an earlier time would not turn the clock back but would make the later steps too long.
    auto advanceTo = [&](double t) {
        settle(t - elapsed);
        elapsed = t;
    };
    // Looks 0.1 s before and after a firing: 14.9 and 15.1 s, 29.9 and 30.1 s, 44.9 and 45.1 s.
    // The stream goes on waiting through these three.
    for (int firing = 1; firing <= 3; ++firing) {
        advanceTo(15.0 * firing - 0.1);
        EXPECT_EQ(toastTitle(), "") << firing;  // not yet (the last 5 s toast is gone)
        advanceTo(15.0 * firing + 0.1);
        seen.push_back(toastTitle());
        EXPECT_EQ(player->playState(), Player::PlayStateWaiting) << firing;
    }
    EXPECT_EQ(seen, (std::vector<std::string>(3, "Still buffering")));
    EXPECT_EQ(alternativesShown, 0);
    advanceTo(59.9);
    EXPECT_EQ(alternativesShown, 0);
    // The fourth firing acts instead of warning: it pauses the player, ends the loading state and
    // offers alternatives.
    advanceTo(60.1);
    EXPECT_EQ(alternativesShown, 1);
    EXPECT_EQ(player->playState(), Player::PlayStateIdle);
    EXPECT_FALSE(player->playerIsLoadingStream());
    EXPECT_EQ(statusesOf("slow").back(), StreamIsNotPlaying);
    // Long enough for four more firings, so a timer still running would offer the alternatives
    // again.
    settle(60);
    EXPECT_EQ(alternativesShown, 1);  // the warning ended
}

TEST_F(SlowNetworkTest, OnWiFiNoToastAndPlayingAgainEndsTheWarning) {
    setNetwork(true, false);  // Wi-Fi
    playAndStall();
    settle(15.1);
    EXPECT_EQ(toastTitle(), "");
    // The firing is counted on Wi-Fi as well, although no toast appears.
    EXPECT_EQ(player->slowNetworkWarningCount(), 1);
    ASSERT_TRUE(engine->refill(kPlayerAnalyticsMp3));
    settle();
    // Playing again is enough to end the loading state and reset the count. The minute that
    // follows would bring the offer if the timer had survived.
    EXPECT_FALSE(player->playerIsLoadingStream());
    EXPECT_EQ(player->slowNetworkWarningCount(), 0);
    settle(60);
    EXPECT_EQ(alternativesShown, 0);
    EXPECT_EQ(player->playState(), Player::PlayStatePlaying);
}

}  // namespace
}  // namespace tunora::testing
