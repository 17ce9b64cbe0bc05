// The sleep timer on the virtual clock: countdown, pause at zero, stop, suspension, and the
// live activity it drives on test devices.
#include <gtest/gtest.h>

#include "PlaybackTestSupport.h"
#include "av/ScriptedEngine.h"
#include "extension/Activity.h"
#include "foundation/Clock.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/LiveSleepManager.h"
#include "playback/SleepTimerAttributes.h"
#include "playback/SleepTimerManager.h"
#include "testsupport/ScopedObserver.h"
#include "ui/Application.h"

namespace tunora::testing {
namespace {

using foundation::Value;

// Plays a station on a scripted media engine and runs the sleep timer beside it, so that minutes
// of countdown take no real time. The fixture swaps in fresh shared objects before each test. The
// tests then fetch the timer, move time with settle(), and read the outcome from the player's
// state, the count of update notifications, the stored defaults and the live activities. A station
// has to be playing before the timer starts wherever a test expects an activity or a change in
// playback.
constexpr const char* kSleepTimerMp3 = "http://127.0.0.1:9/streams/sleep.mp3";

// Its answer to isDebugRunOrTestDevice() decides whether starting the timer creates a live
// activity. Logging and speech are empty, so they leave no trace in a test.
class Device : public TNRAnalyticsHelper {
public:
    explicit Device(bool test) : TNRAnalyticsHelper(Options{test, false, Value()}), test_(test) {}
    bool isDebugRunOrTestDevice() override { return test_; }
    void logEventWithName(std::string_view, const Value&) override {}
    void speak(std::string_view, bool, std::optional<std::string_view>) override {}

private:
    bool test_;
};

class SleepTimerTest : public PlaybackTest {
protected:
    // The stored keys are cleared and the shared timer dropped, so the timer a test first fetches
    // is built from whatever the defaults hold at that moment.
    void SetUp() override {
        PlaybackTest::SetUp();
        engine = std::make_shared<av::ScriptedEngine>();
        av::ScriptedEngine::install(engine);
        grantAllowance(1000, 100000);
        useDevice(true);
        defaults().removeObjectForKey(SleepTimerManager::UserSecondsKey);
        defaults().removeObjectForKey(SleepTimerManager::TargetDateKey);
        LiveSleepManager::setSharedForTesting(std::make_shared<LiveSleepManager>());
        SleepTimerManager::setSharedInstanceForTesting(nullptr);
        updates = 0;
        // Delivery on the posting thread means the count is already up to date when a call such as
        // stopTimer() returns, without turning the loop.
        token =
            testsupport::ScopedObserver(foundation::NotificationCenter::defaultCenter(),
                                        SleepTimerManager::SleepTimerUpdateNotification, nullptr,
                                        foundation::NotificationCenter::Delivery::PostingThread,
                                        [this](const foundation::Notification&) { ++updates; });
    }
    // The observer goes first because its callback writes to this fixture. Pending activity
    // changes are waited for before their manager is replaced, so none of them runs on into the
    // next test.
    void TearDown() override {
        token.reset();
        SleepTimerManager::setSharedInstanceForTesting(nullptr);
        LiveSleepManager::shared().waitForPendingChanges();
        LiveSleepManager::setSharedForTesting(nullptr);
        PlaybackTest::TearDown();
        av::ScriptedEngine::install(nullptr);
        TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
        defaults().removeObjectForKey(SleepTimerManager::UserSecondsKey);
        defaults().removeObjectForKey(SleepTimerManager::TargetDateKey);
    }
    void useDevice(bool test) {
        TNRAnalyticsHelper::setSharedInstanceForTesting(std::make_shared<Device>(test));
    }
    // The first pass handles work already queued at the present time, before the clock moves; the
    // last one handles what the advance has queued. Without an argument no virtual time passes, so
    // the countdown does not tick.
    void settle(double seconds = 0) {
        auto& loop = foundation::RunLoop::main();
        loop.runUntilIdle();
        if (seconds > 0) loop.advance(seconds);
        loop.runUntilIdle();
    }
    // Moves the clock on by one second, so a test that compares absolute times must read the clock
    // after this call.
    void playRadio() {
        auto station = radio("sleepy", {{kSleepTimerMp3, "audio/mpeg", 128}});
        request(playInfoOf(station));
        settle(1);
        ASSERT_EQ(player->playState(), Player::PlayStatePlaying);
    }
    // Waits for outstanding changes first, since activities are updated asynchronously. Activities
    // whose content cannot be read or decoded are left out, so the size counts readable ones only.
    std::vector<SleepTimerAttributes::ContentState> activityStates() {
        LiveSleepManager::shared().waitForPendingChanges();
        std::vector<SleepTimerAttributes::ContentState> out;
        for (const auto& a : extension::Activity::activities(SleepTimerAttributes::TypeName))
            if (auto c = a->content(); c.ok())
                if (auto s = SleepTimerAttributes::ContentState::decode(c->state))
                    out.push_back(*s);
        return out;
    }

    // As a member it is in force before SetUp() runs and until after TearDown(), so the whole
    // fixture lives on virtual time.
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<av::ScriptedEngine> engine;
    int updates = 0;
    testsupport::ScopedObserver token;
};

TEST_F(SleepTimerTest, CountsDownOnVirtualTimeAndPausesAtZero) {
    playRadio();
    auto& timer = SleepTimerManager::sharedInstance();
    timer.setUserSeconds(120);
    timer.startTimer();
    EXPECT_EQ(timer.currentTimeString(), "02:00");
    EXPECT_EQ(updates, 0);  // starting posts nothing
    settle(1);
    EXPECT_EQ(timer.currentTimeString(), "01:59");
    EXPECT_EQ(updates, 1);
    // 1 + 118 = 119 of the 120 seconds are gone: one is left and the station must still be
    // playing.
    settle(118);
    EXPECT_EQ(timer.currentSeconds(), 1);
    EXPECT_EQ(player->playState(), Player::PlayStatePlaying);
    const int before = updates;
    settle(1);
    // The last tick: the stop's update and the tick's own.
    EXPECT_EQ(updates - before, 2);
    EXPECT_FALSE(timer.timerIsRunning());
    // Once stopped, the timer shows the chosen duration again, not 00:00.
    EXPECT_EQ(timer.currentTimeString(), "02:00");
    EXPECT_EQ(player->playState(), Player::PlayStateIdle);
    EXPECT_EQ(statusesOf("sleepy").back(), StreamIsNotPlaying);
    settle(5);
    EXPECT_EQ(updates - before, 2);  // no more ticks
}

TEST_F(SleepTimerTest, StopByTheScreenPostsOnceAndForgetsTheEndDate) {
    playRadio();
    auto& timer = SleepTimerManager::sharedInstance();
    timer.setUserSeconds(600);
    timer.startTimer();
    ASSERT_EQ(activityStates().size(), 1u);
    timer.enteringBackground();
    // Makes sure an end date was stored, otherwise its absence after the stop would prove nothing.
    ASSERT_TRUE(defaults().objectForKey(SleepTimerManager::TargetDateKey).isDate());
    timer.stopTimer();
    // No virtual time has passed since the start, so there was no tick and the single update comes
    // from the stop.
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(timer.timerIsRunning());
    EXPECT_TRUE(defaults().objectForKey(SleepTimerManager::TargetDateKey).isNil());
    EXPECT_TRUE(activityStates().empty());
    EXPECT_EQ(player->playState(), Player::PlayStatePlaying);
}

TEST_F(SleepTimerTest, NewDurationWhileRunningRestartsTheRemainingTime) {
    playRadio();
    auto& timer = SleepTimerManager::sharedInstance();
    timer.setUserSeconds(300);
    timer.startTimer();
    settle(10);
    EXPECT_EQ(timer.currentSeconds(), 290);
    // Read before the change: the activity must end at this instant plus 60, even though another
    // second passes before it is checked.
    const double changedAt = foundation::Clock::current().now().timeIntervalSince1970();
    timer.setUserSeconds(60);
    EXPECT_EQ(timer.currentSeconds(), 60);
    EXPECT_TRUE(timer.timerIsRunning());
    settle(1);
    EXPECT_EQ(timer.currentSeconds(), 59);
    EXPECT_EQ(defaults().integerForKey(SleepTimerManager::UserSecondsKey), 60);
    // The activity's end moved with the new duration.
    auto states = activityStates();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_DOUBLE_EQ(states[0].sleepTime.timeIntervalSince1970(), changedAt + 60);
}

TEST_F(SleepTimerTest, ForegroundAfterSuspensionTakesTheWholeSecondsLeft) {
    struct Case {
        const char* name;
        double away;
        int remaining;  // 0: stopped
    };
    // The fraction of the time left is dropped: 300 - 100.5 = 199.5 gives 199, and 300 - 299.3 =
    // 0.7 gives 0, which stops the timer just as a date already past does.
    const Case cases[] = {
        {"100.5 s of 300", 100.5, 199},
        {"0.7 s left counts as expired", 299.3, 0},
        {"after the end date", 400, 0},
    };
    playRadio();
    for (const auto& c : cases) {
        auto& timer = SleepTimerManager::sharedInstance();
        timer.setUserSeconds(300);
        timer.startTimer();
        const int before = updates;
        // Suspended: the loop does not turn, only the wall clock moves.
        foundation::NotificationCenter::defaultCenter().post(
            ui::Application::DidEnterBackgroundNotification);
        settle();
        ASSERT_TRUE(defaults().objectForKey(SleepTimerManager::TargetDateKey).isDate()) << c.name;
        clock.clock().setNow(foundation::Clock::current().now().dateByAddingTimeInterval(c.away));
        foundation::NotificationCenter::defaultCenter().post(
            ui::Application::WillEnterForegroundNotification);
        settle();
        if (c.remaining > 0) {
            EXPECT_TRUE(timer.timerIsRunning()) << c.name;
            EXPECT_EQ(timer.currentSeconds(), c.remaining) << c.name;
            timer.stopTimer();
        } else {
            EXPECT_FALSE(timer.timerIsRunning()) << c.name;
            // One update, from the stop alone; a countdown that reaches zero by ticking posts two.
            EXPECT_EQ(updates - before, 1) << c.name;
            // Nothing is paused by the catching up.
            EXPECT_EQ(player->playState(), Player::PlayStatePlaying) << c.name;
        }
    }
}

TEST_F(SleepTimerTest, ANewProcessReadsTheDurationButDoesNotResume) {
    // Must be written before the first sharedInstance() call, as the timer picks up the stored
    // duration when it is created.
    defaults().setInteger(900, SleepTimerManager::UserSecondsKey);
    auto& timer = SleepTimerManager::sharedInstance();
    EXPECT_EQ(timer.userSeconds(), 900);
    EXPECT_EQ(timer.currentSeconds(), 900);
    EXPECT_FALSE(timer.timerIsRunning());
    EXPECT_EQ(timer.currentTimeString(), "15:00");
    timer.setUserSeconds(7200);
    // Minutes are not folded into hours: 7200 / 60 = 120.
    EXPECT_EQ(timer.currentTimeString(), "120:00");
}

// A duration of zero is accepted: the timer starts as usual, and one virtual second later it has
// stopped and the player is idle.
TEST_F(SleepTimerTest, ZeroSecondsPausesAfterTheFirstTick) {
    playRadio();
    auto& timer = SleepTimerManager::sharedInstance();
    timer.setUserSeconds(0);
    timer.startTimer();
    settle(1);
    EXPECT_FALSE(timer.timerIsRunning());
    EXPECT_EQ(player->playState(), Player::PlayStateIdle);
}

// Three starts, each changing one condition: no station, then a station on an ordinary device,
// then a station on a test device. Only the last creates an activity.
TEST_F(SleepTimerTest, LiveActivityOnlyOnTestDevicesWithAPlayingStation) {
    auto& timer = SleepTimerManager::sharedInstance();
    timer.setUserSeconds(900);
    // Nothing plays: the countdown runs without an activity.
    timer.startTimer();
    EXPECT_TRUE(timer.timerIsRunning());
    EXPECT_TRUE(activityStates().empty());
    timer.stopTimer();

    playRadio();
    useDevice(false);
    timer.startTimer();
    EXPECT_TRUE(activityStates().empty());
    timer.stopTimer();

    useDevice(true);
    // No virtual time passes between this reading and the start, so the end is exactly 900 seconds
    // later.
    const double now = foundation::Clock::current().now().timeIntervalSince1970();
    timer.startTimer();
    auto states = activityStates();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].stationName, "Radio sleepy");
    EXPECT_DOUBLE_EQ(states[0].sleepTime.timeIntervalSince1970(), now + 900);
    // A restart replaces the activity: only the new one remains.
    timer.startTimer();
    EXPECT_EQ(activityStates().size(), 1u);
}

}  // namespace
}  // namespace tunora::testing
