/*
 * Drives the play button through the stream statuses and checks the animation frame it shows,
 * whether the animation runs, and its accessibility label. Loading loops, playing and stopped show
 * still frames, and the way out of loading depends on the next status: playing lets the current
 * pass run out, while failure stops it at once. The virtual clock decides how far the animation
 * has come, so the frames are repeatable. The last tests check the general animated button and
 * compare three states with a reference picture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SnapshotCompare.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "playback/PlayerNotifications.h"
#include "testsupport/ScopedObserver.h"
#include "toolkit/PlayPauseButton.h"
#include "ui/AnimationView.h"
#include "ui/Image.h"
#include "ui/Renderer.h"

namespace tunora {
namespace {

using foundation::RunLoop;

// Image directories and language belong to the whole process, so the scene sets them for one test
// and its destructor puts them back. English is fixed because the tests compare label texts.
struct ButtonScene {
    foundation::ScopedVirtualClock clock;
    PlayPauseButton::Ptr button = PlayPauseButton::create({0, 0, 36, 36});
    ButtonScene() {
        ui::Image::setResourceDirectories(
            {std::string(TEST_FIXTURES_DIR) + "/../../../resources/images"});
        foundation::Bundle::mainBundle().setPreferredLanguagesForTesting({"en"});
        // Setup comes after the directories and the language, so the button is set up with both in
        // place.
        button->setupWithSize(36, 36);
    }
    ~ButtonScene() {
        foundation::Bundle::mainBundle().setPreferredLanguagesForTesting({});
        ui::Image::setResourceDirectories({});
    }
    double frame() const { return button->animation()->currentFrame(); }
    bool playing() const { return button->animation()->isAnimationPlaying(); }
};

TEST(PlayPauseButton, ANewButtonShowsTheInitialFrameWithoutLabel) {
    ButtonScene s;
    ASSERT_TRUE(s.button->animation()->hasAnimation());
    EXPECT_EQ(s.button->currentStreamStatus(), 0u);
    // 0 is already the stored status, so this call changes nothing and the label stays empty. In
    // the next test 0 follows 2, which is a change, and the label is set.
    s.button->configureForStreamStatus(0);
    EXPECT_EQ(s.frame(), 0);
    EXPECT_EQ(s.button->accessibilityLabel(), "");
    EXPECT_EQ(s.button->totalFrames(), 30);
}

TEST(PlayPauseButton, PlayingAndPausedShowTheirFramesWithTheNeutralLabel) {
    ButtonScene s;
    s.button->configureForStreamStatus(2);
    EXPECT_EQ(s.frame(), PlayPauseButton::kPlayingFrame);
    // Playing without loading before it is a still frame: the button goes straight there and runs
    // no animation.
    EXPECT_FALSE(s.playing());
    EXPECT_EQ(s.button->accessibilityLabel(), "Play/Pause");
    s.button->configureForStreamStatus(0);
    EXPECT_EQ(s.frame(), PlayPauseButton::kPausedFrame);
    EXPECT_EQ(s.button->accessibilityLabel(), "Play/Pause");
    // A new language alone does not touch the label. It takes effect with the next change of
    // status, which is why the button is configured again.
    foundation::Bundle::mainBundle().setPreferredLanguagesForTesting({"de"});
    s.button->configureForStreamStatus(2);
    EXPECT_EQ(s.button->accessibilityLabel(), "Wiedergabe/Pause");
}

TEST(PlayPauseButton, LoadingRepeatsItsPassUntilTheStatusChanges) {
    ButtonScene s;
    // A label of the test's own shows that loading leaves the label alone instead of setting the
    // neutral one.
    s.button->setAccessibilityLabel("before");
    s.button->configureForStreamStatus(1);
    EXPECT_TRUE(s.playing());
    EXPECT_EQ(s.frame(), PlayPauseButton::kPlayingFrame);
    EXPECT_EQ(s.button->accessibilityLabel(), "before");
    // A pass runs 26 frames at 30 per second; after two passes it is still looping.
    RunLoop::main().advance(26.0 / 30 * 2 + 0.1);
    // Two passes take about 1.73 seconds, so at 1.83 the third has been running for about 3
    // frames.
    EXPECT_TRUE(s.playing());
    // Repeating the status changes nothing.
    const double before = s.frame();
    // Starting the loop anew would throw the frame back to the beginning of the pass, so an equal
    // frame proves that the repeat was ignored.
    s.button->configureForStreamStatus(1);
    EXPECT_EQ(s.frame(), before);
    EXPECT_TRUE(s.playing());
}

TEST(PlayPauseButton, LoadingThenPlayingLetsThePassRunOutOnTheLastFrame) {
    ButtonScene s;
    s.button->configureForStreamStatus(1);
    // 0.3 seconds at 30 frames per second is about 9 frames, well inside the pass of 26.
    RunLoop::main().advance(0.3);
    const double mid = s.frame();
    EXPECT_GT(mid, PlayPauseButton::kPlayingFrame);
    s.button->configureForStreamStatus(2);
    EXPECT_EQ(s.frame(), mid);  // no jump to frame 4
    EXPECT_TRUE(s.playing());
    // About 17 frames are left, a little under 0.6 seconds, so one second is enough to finish the
    // pass. It ends on the last frame and not on the still frame for playing.
    RunLoop::main().advance(1.0);
    EXPECT_FALSE(s.playing());
    EXPECT_EQ(s.frame(), s.button->totalFrames());
    EXPECT_EQ(s.button->currentStreamStatus(), 2u);
}

TEST(PlayPauseButton, LoadingThenFailedStopsAtOnceOnTheFirstFrame) {
    ButtonScene s;
    s.button->configureForStreamStatus(1);
    RunLoop::main().advance(0.3);
    s.button->configureForStreamStatus(3);
    EXPECT_FALSE(s.playing());
    EXPECT_EQ(s.frame(), 0);
    // Time goes on to show that nothing left over from the loop moves the frame after the stop.
    RunLoop::main().advance(2);
    EXPECT_EQ(s.frame(), 0);
}

TEST(PlayPauseButton, AnUnknownStatusOnlyLogsAndIsStored) {
    ButtonScene s;
    std::vector<std::string> messages;
    foundation::log::setMinimumLevel(foundation::LogLevel::Debug);
    // The sink writes into a local list by reference, so it has to be removed before this test
    // ends. Other categories are skipped so that they can't disturb the comparison.
    foundation::log::setSink([&](foundation::LogLevel, std::string_view, std::string_view category,
                                 std::string_view message) {
        if (category == "General") messages.emplace_back(message);
    });
    s.button->configureForStreamStatus(2);
    // Playing first gives the button a frame other than 0, so it can be seen that the unknown
    // status leaves the frame alone.
    s.button->configureForStreamStatus(7);
    foundation::log::setSink({});
    foundation::log::setMinimumLevel(foundation::LogLevel::Info);
    EXPECT_EQ(messages, std::vector<std::string>{"Not defined stream play status icon."});
    EXPECT_EQ(s.frame(), PlayPauseButton::kPlayingFrame);
    EXPECT_EQ(s.button->currentStreamStatus(), 7u);
    // The unknown 7 was stored, so 0 counts as a change and the button leaves its playing frame.
    s.button->configureForStreamStatus(0);
    EXPECT_EQ(s.frame(), 0);
}

TEST(PlayPauseButton, AReleasedButtonEndsItsLoop) {
    ButtonScene s;
    s.button->configureForStreamStatus(1);
    std::weak_ptr<PlayPauseButton> weak = s.button;
    // Held separately, so the animation can still be asked after its button is gone.
    auto animation = s.button->animation();
    s.button.reset();
    // The scene held the only lasting reference. If the running loop kept the button alive, the
    // weak pointer would not be empty here.
    EXPECT_TRUE(weak.expired());
    RunLoop::main().advance(2);
    EXPECT_FALSE(animation->isAnimationPlaying());
}

TEST(PlayPauseButton, FollowsThePlayersStatusAsItsOwnerForwardsIt) {
    ButtonScene s;
    auto& center = foundation::NotificationCenter::defaultCenter();
    // An owner (a row, a player screen) feeds the status of its item.
    testsupport::ScopedObserver token(
        center, PlayerNotification::StreamStatusChanged, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) {
            // A notification names its stream by subdomain. Without this test the failure posted
            // for "other" below would stop the button of "radioeins".
            if (n.userInfo["subdomain"].string() == "radioeins")
                s.button->configureForStreamStatus(n.userInfo["streamStatus"].integerValue());
        });
    // Builds the two entries the observer reads. Delivery is on the posting thread, so the button
    // has been configured by the time post returns, and the checks need no run of the loop.
    auto post = [&](const char* subdomain, unsigned status) {
        foundation::Value info = foundation::Value::dictionary(
            {{"subdomain", foundation::Value(subdomain)},
             {"streamStatus", foundation::Value(static_cast<long long>(status))}});
        center.post(PlayerNotification::StreamStatusChanged, nullptr, info);
    };
    post("radioeins", StreamIsLoading);
    EXPECT_TRUE(s.playing());
    post("other", StreamFailedPlaying);
    EXPECT_TRUE(s.playing());
    post("radioeins", StreamIsPlaying);
    // Playing follows loading here, so the pass has to run out first, and the button rests on the
    // last frame.
    RunLoop::main().advance(1);
    EXPECT_EQ(s.frame(), s.button->totalFrames());
    post("radioeins", StreamIsNotPlaying);
    EXPECT_EQ(s.frame(), PlayPauseButton::kPausedFrame);
    token.reset();
}

TEST(AnimatedButton, SecondSetupSwapsTheAnimationAndKeepsTheFirstSize) {
    ButtonScene s;
    auto button = std::make_shared<AnimatedButton>(ui::Rect{0, 0, 78, 78});
    EXPECT_EQ(button->totalFrames(), 0);
    button->setupWithAnimation("playPause", 78, 78);
    auto view = button->animation();
    button->setupWithAnimation("playPause", 20, 20);
    // The same view is kept and only its animation is replaced, so a reference taken before the
    // second setup stays good.
    EXPECT_EQ(button->animation(), view);
    button->setupWithAnimation("missing", 20, 20);
    EXPECT_EQ(button->animation(), view);
    // The name is stored even if no animation is found for it, so it can differ from what the kept
    // view shows.
    EXPECT_EQ(*button->currentName(), "missing");
    button->layoutIfNeeded();
    // The later setups asked for 20 by 20, but layout still uses the 78 by 78 of the first.
    EXPECT_EQ(view->frame(), ui::Rect(0, 0, 78, 78));
    button->setHighlighted(true);
    EXPECT_DOUBLE_EQ(button->alpha(), 0.7);
    button->setHighlighted(false);
    EXPECT_DOUBLE_EQ(button->alpha(), 1.0);
}

TEST(PlayPauseButtonSnapshot, PausedLoadingAndPlayingMatchTheReviewedReference) {
    ButtonScene s;
    // Each button takes a cell of 88 points: 78 for itself and 5 on either side.
    auto strip = ui::View::create({0, 0, 3 * 88, 88});
    strip->setBackgroundColor(ui::Color::rgb255(30, 30, 30));
    const unsigned statuses[] = {0, 1, 2};
    std::vector<PlayPauseButton::Ptr> buttons;
    for (int i = 0; i < 3; ++i) {
        auto b = PlayPauseButton::create({5.0 + 88 * i, 5, 78, 78});
        b->setupWithSize(78, 78);
        strip->addSubview(b);
        buttons.push_back(b);
    }
    for (int i = 0; i < 3; ++i) buttons[i]->configureForStreamStatus(statuses[i]);
    // The loading button would show a frame that depends on time. Paused and put on frame 12, it
    // looks the same in every run.
    buttons[1]->animation()->pause();
    buttons[1]->animation()->setCurrentFrame(12);
    strip->layoutIfNeeded();
    testing::expectMatchesReference(*ui::Renderer::snapshot(*strip, 1), "play_button");
}

}  // namespace
}  // namespace tunora
