// The sleep-timer screen, driven by touches in a window: first length, the slider's steps,
// the debounced slider event, the switch and the countdown, the events on leaving.
#include "SettingsScreensTestSupport.h"
#include "screens/settings/SettingsScenes.h"
#include "screens/settings/SleepTimerVC.h"
#include "toolkit/UIColorRadio.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Slider.h"
#include "ui/Switch.h"

namespace tunora {
namespace {

using testing::SettingsScreensTest;

// Each test works on one presented screen: open() puts it up, dragSlider() and tap() act on it
// through the window, and timer() reads the shared manager behind it. That manager is not part of
// the screen, so a countdown goes on after the screen is dismissed.
class SleepTimerScreen : public SettingsScreensTest {
protected:
    void SetUp() override {
        SettingsScreensTest::SetUp();
        SettingsScenes::registerScenes();
    }
    SleepTimerVC& open() { return present<SleepTimerVC>(SleepTimerVC::kNavScene); }
    // Drags the slider's thumb to where `value` lies on its track.
    void dragSlider(ui::Slider& slider, float value) {
        // Start and end are both thumb centres, worked out in the slider's own coordinates, so the
        // finger travels exactly as far as the thumb must for `value`.
        auto b = slider.bounds();
        auto track = slider.trackRectForBounds(b);
        auto from = slider.thumbRectForBounds(b, track, slider.value());
        auto to = slider.thumbRectForBounds(b, track, value);
        // A finger that rests on the thumb first, as the table holds back a touch that
        // may still become a scroll.
        auto a = slider.convertPointToView({from.midX(), from.midY()}, nullptr);
        // A null target view converts to window coordinates, which sendTouch() expects.
        auto z = slider.convertPointToView({to.midX(), to.midY()}, nullptr);
        window->sendTouch(1, ui::TouchPhase::Began, a);
        foundation::RunLoop::main().advance(0.3);
        // Eight moves, one frame apart: i = 4 is halfway and i = 8 lands on z.x. The height stays
        // at a.y, so the drag is purely horizontal. With the rest before it, a drag takes about
        // 0.43 s of run loop time.
        for (int i = 1; i <= 8; ++i) {
            foundation::RunLoop::main().advance(1.0 / 60);
            window->sendTouch(1, ui::TouchPhase::Moved, {a.x + (z.x - a.x) * i / 8, a.y});
        }
        window->sendTouch(1, ui::TouchPhase::Ended, z);
        settle();
    }
    SleepTimerManager& timer() { return SleepTimerManager::sharedInstance(); }
};

TEST_F(SleepTimerScreen, TheFirstLengthOfferedIsFifteenMinutesOrThreeSecondsWithTheShortTimer) {
    struct Case {
        // nullopt leaves the key unwritten, which must act like a stored false.
        std::optional<bool> shortTimer;
        int seconds;
        const char* minutes;
    };
    for (auto c :
         {Case{std::nullopt, 900, "15 min"}, Case{false, 900, "15 min"}, Case{true, 3, "0 min"}}) {
        SCOPED_TRACE(c.seconds);
        // Keys and shared manager are reset before the case writes its own key and opens the
        // screen; otherwise the length from the previous round could carry over.
        clearKeys();
        SleepTimerManager::setSharedInstanceForTesting(nullptr);
        if (c.shortTimer) defaults().setBool(*c.shortTimer, SleepTimerVC::kShortSleepTimerKey);
        auto& screen = open();
        EXPECT_EQ(timer().userSeconds(), c.seconds);
        // The slider counts in seconds, while the label shows whole minutes: 900 gives "15 min", 3
        // gives "0 min".
        EXPECT_FLOAT_EQ(screen.timerSlider().value(), float(c.seconds));
        EXPECT_EQ(screen.userTimeLabel().text(), c.minutes);
        EXPECT_FALSE(screen.timerSwitch().isOn());
        root->dismissViewControllerAnimated(false);
        settle(1);
    }
}

TEST_F(SleepTimerScreen, TheSliderMovesTheLengthInFiveMinuteStepsWithOneMinuteAtTheBottom) {
    auto& screen = open();
    struct Case {
        float target;
        int seconds;
    };
    // Lengths round down to a multiple of 300: 1234 gives 1200 and 598 gives 300, not 600. Below
    // 300 the result would be 0, so 299 and 0 give 60 instead.
    for (auto c : {Case{1234, 1200}, Case{299, 60}, Case{0, 60}, Case{310, 300}, Case{598, 300},
                   Case{3000, 3000}}) {
        SCOPED_TRACE(c.target);
        dragSlider(screen.timerSlider(), c.target);
        // Proves that the drag itself arrived before the length is judged. The slider keeps the
        // raw position, 1234, while the timer holds 1200.
        ASSERT_NEAR(screen.timerSlider().value(), c.target, 1.0f);
        EXPECT_EQ(timer().userSeconds(), c.seconds);
        EXPECT_EQ(screen.userTimeLabel().text(), std::to_string(c.seconds / 60) + " min");
    }
}

TEST_F(SleepTimerScreen, ABurstOfSliderMovesSendsOneEventOneSecondAfterTheLast) {
    auto& screen = open();
    hub->events.clear();
    // The three drags together last longer than one second, so an event timed from the first move
    // instead of the last would already show up in the empty check below.
    for (float v : {600.f, 1200.f, 1800.f}) dragSlider(screen.timerSlider(), v);
    settle(0.9);
    EXPECT_TRUE(hub->settings().empty());
    // 0.9 s and 0.2 s make 1.1 s, just past the one-second delay.
    settle(0.2);
    EXPECT_EQ(hub->settings(), std::vector<std::string>{"sleeptimer"});
    settle(5);
    EXPECT_EQ(hub->settings().size(), 1u);
}

TEST_F(SleepTimerScreen, TheSwitchStartsTheCountdownAndTurnsItselfOffAtZero) {
    // Set before the screen opens, so that the countdown starts from 3 seconds.
    defaults().setBool(true, SleepTimerVC::kShortSleepTimerKey);
    auto& screen = open();
    hub->events.clear();
    tap(screen.timerSwitch());
    EXPECT_TRUE(screen.timerSwitch().isOn());
    EXPECT_TRUE(timer().timerIsRunning());
    // Unlike the slider's event, this one is expected without a further wait after the tap.
    EXPECT_EQ(hub->settings(), std::vector<std::string>{"sleeptimer"});
    EXPECT_EQ(screen.timerIsActiveLabel().text(), "Sleep timer on");
    EXPECT_EQ(screen.currentTimeLabel().textColor(), UIColorRadio::radioGreenColor());
    // The state icon is on screen beside the state text, in the state's colour.
    auto& icon = screen.timerIsActiveIcon();
    EXPECT_EQ(icon.window(), window.get());
    EXPECT_TRUE(icon.image());
    EXPECT_FALSE(icon.isHidden());
    EXPECT_EQ(icon.tintColor(), UIColorRadio::radioGreenColor());
    settle(1);
    EXPECT_EQ(screen.currentTimeLabel().text(), "00:02");
    // With the second above this makes 3.5 s, past the end of the 3-second countdown; no touch
    // turns the switch off.
    settle(2.5);
    EXPECT_FALSE(timer().timerIsRunning());
    EXPECT_FALSE(screen.timerSwitch().isOn());
    EXPECT_EQ(screen.timerIsActiveLabel().text(), "Sleep timer");
    EXPECT_EQ(screen.currentTimeLabel().textColor(), UIColorRadio::grey20Color());
    EXPECT_EQ(icon.tintColor(), UIColorRadio::grey20Color());
}

TEST_F(SleepTimerScreen, LeavingSendsTheTimerStateAndWhenOnTheLength) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        auto& screen = open();
        if (on) tap(screen.timerSwitch());
        // Cleared after the tap, since switching on sends a "sleeptimer" event of its own.
        hub->events.clear();
        root->dismissViewControllerAnimated(false);
        settle(1);
        // The vectors are compared whole, so the state must come before the length and nothing
        // else may be sent.
        std::vector<std::string> expected{std::string("timer_active=") + (on ? "on" : "off")};
        if (on) expected.push_back("sleep_time=15 min");
        EXPECT_EQ(hub->settings(), expected);
        for (auto& e : hub->events)
            if (e.name == "setting")
                EXPECT_EQ(e.parameters["stream_type"].stringValue(), "station");
        // The countdown outlives the dismissed screen and would otherwise run on past this round.
        timer().stopTimer();
    }
}

TEST_F(SleepTimerScreen, AHiddenScreenGetsNoTicksAndARunningTimerIsShownWhenItComesBack) {
    auto& screen = open();
    tap(screen.timerSwitch());
    root->dismissViewControllerAnimated(false);
    settle(1);
    auto& again = open();
    EXPECT_TRUE(again.timerSwitch().isOn());
    settle(2);
    // Compared with the manager's own string, as the time left depends on how long the steps
    // before took.
    EXPECT_EQ(again.currentTimeLabel().text(), timer().currentTimeString());
    timer().stopTimer();
}

}  // namespace
}  // namespace tunora

#include "screens/settings/AlarmVC.h"
#include "ui/Button.h"
#include "ui/NavigationBar.h"

namespace tunora {
namespace {

// The close button of the sleep-timer and alarm screens, found in the bar by its title.
const ui::Button* closeButtonIn(const ui::View& view) {
    if (auto* b = dynamic_cast<const ui::Button*>(&view); b && b->currentTitle() == "Close")
        return b;
    // Searches depth first and returns the first match, or null when no button below `view` has
    // the title.
    for (const auto& sub : view.subviews())
        if (auto* found = closeButtonIn(*sub)) return found;
    return nullptr;
}

TEST_F(SleepTimerScreen, TheCloseButtonsAreWhiteOnTheDarkBarAndClose) {
    for (const char* scene : {SleepTimerVC::kNavScene, AlarmVC::kNavScene}) {
        SCOPED_TRACE(scene);
        // Compares the text, not the pointers, to choose the screen type that belongs to the
        // scene.
        if (std::string(scene) == SleepTimerVC::kNavScene)
            present<SleepTimerVC>(scene);
        else
            present<AlarmVC>(scene);
        // Both ASSERTs stop the test before a null pointer is used.
        ASSERT_TRUE(nav);
        auto* close = closeButtonIn(nav->navigationBar());
        ASSERT_TRUE(close);
        EXPECT_EQ(close->tintColor(), ui::Color::white());
        EXPECT_EQ(nav->navigationBar().backgroundColor(), UIColorRadio::grey100FixColor());
        // Closing must leave the root with nothing presented, which the next scene in the loop
        // also relies on.
        tap(*close);
        settle(1);
        EXPECT_FALSE(root->presentedViewController());
    }
}

}  // namespace
}  // namespace tunora
