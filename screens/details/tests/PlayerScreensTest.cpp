// The full-screen player and the mini-player bar on the scripted engine and virtual time:
// their list, carousel, controls and restoration, driven through touches where a listener
// would touch.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <mutex>

#include "../../../platform/ui/tests/SnapshotCheck.h"
#include "../../../platform/ui/tests/TouchDrag.h"
#include "av/Player.h"
#include "av/ScriptedEngine.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRAnalyticsScreen.h"
#include "measurement/TNRBannerSlot.h"
#include "media/RemoteCommandCenter.h"
#include "playback/tests/PlaybackTestSupport.h"
#include "screens/details/EpisodePlayback.h"
#include "screens/details/FullscreenPlayerVC.h"
#include "screens/details/PlayerProgressSlider.h"
#include "screens/details/PlayerVolumeView.h"
#include "screens/details/StickyPlayerVC.h"
#include "services/CastButton.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/ManagedObject.h"
#include "testsupport/ScopedObserver.h"
#include "toolkit/PagingSegmentedVC.h"
#include "toolkit/PlayPauseButton.h"
#include "ui/AlertController.h"
#include "ui/Button.h"
#include "ui/CarouselView.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/MarqueeLabel.h"
#include "ui/ProgressView.h"
#include "ui/Renderer.h"
#include "ui/Screen.h"
#include "ui/Slider.h"
#include "ui/Touch.h"
#include "ui/TransitionCoordinator.h"
#include "ui/VolumeSource.h"
#include "ui/Window.h"

namespace tunora::testing {
namespace {

using foundation::Value;

constexpr const char* kAlpha = "http://h/alpha.mp3";

// The fixture on which the tests of the player screens build. A test stores rows, sends a play
// request, lets virtual time pass with settle(), puts a screen into a window with show() and then
// touches it with tap() or a drag. The requests a screen posts in answer are collected by
// recordPlays() and read back with sentPlays(). The window is a member and not a local, so
// settle() can lay it out and TearDown() can empty it whatever the test did.
class PlayerScreensTest : public PlaybackTest {
protected:
    // The base fixture comes first; the scripted engine is installed before a test sends its first
    // request, so playback runs on the script and not on real audio.
    void SetUp() override {
        PlaybackTest::SetUp();
        engine = std::make_shared<av::ScriptedEngine>();
        av::ScriptedEngine::install(engine);
        // Images are read from the program's own resources; the test of the default logo depends
        // on its real size.
        ui::Image::setResourceDirectories(
            {std::string(TEST_FIXTURES_DIR) + "/../../../../resources/images"});
        grantAllowance(100, 100000);
        // The mini-player bar restores its item from these keys. A value left by another test
        // would make it show something the current test never asked for.
        for (const char* key : {"recentStationTypeWasPodcast", "recentPodcastEpisode",
                                "recentPodcastSubdomain", "recentStationSubdomain"})
            defaults().removeObjectForKey(key);
    }
    // The order matters: the root screen leaves the window while the player and the engine are
    // still there, the work this starts is run to its end, and only then are the window, the base
    // fixture and the engine taken down. The null check covers tests that showed nothing.
    void TearDown() override {
        if (window) window->setRootViewController(nullptr);
        settle();
        window.reset();
        ui::Image::setResourceDirectories({});
        PlaybackTest::TearDown();
        av::ScriptedEngine::install(nullptr);
    }
    // Runs what is queued, moves the virtual clock, runs what the timers queued in turn, and lays
    // the window out last, so that frames read afterwards are current. With 0 seconds no time
    // passes: timers and delayed seeks stay pending, which some tests rely on to look at a state
    // in between.
    void settle(double seconds = 0) {
        auto& loop = foundation::RunLoop::main();
        loop.runUntilIdle();
        if (seconds > 0) loop.advance(seconds);
        loop.runUntilIdle();
        if (window) window->layoutIfNeeded();
    }
    // Makes the screen, its window and one second of virtual time for the work that appearing
    // starts. A second call within a test replaces the window of the first, so view pointers and
    // window coordinates from before must not be used with the new one. The caller gets shared
    // ownership and can go on asking the screen after it left the window.
    template <class T>
    std::shared_ptr<T> show(ui::Rect frame = {0, 0, 390, 844}) {
        auto vc = std::make_shared<T>();
        window = ui::Window::create(frame);
        window->setRootViewController(vc);
        window->makeKeyAndVisible();
        settle(1);
        return vc;
    }
    // The touch is sent to the window at the view's centre, in window coordinates, instead of
    // calling the control's action. So the tap also depends on the view being laid out and
    // reachable at that point. 0.05 s pass between finger down and finger up.
    void tap(const ui::View& view) {
        auto b = view.bounds();
        auto p = view.convertPointToView({b.midX(), b.midY()}, nullptr);
        window->sendTouch(1, ui::TouchPhase::Began, p);
        foundation::RunLoop::main().advance(0.05);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        settle();
    }
    // Three radios, listed by name.
    std::vector<store::ManagedObjectPtr> radios() {
        // The names come out as "Radio alpha", "Radio beta" and "Radio gamma", so the ascending
        // sort of listInfo() gives the order of this vector: rows[i] is item i of the carousel.
        std::vector<store::ManagedObjectPtr> rows;
        for (const char* s : {"alpha", "beta", "gamma"})
            rows.push_back(radio(s, {{std::string("http://h/") + s + ".mp3", "audio/mpeg", 128}}));
        return rows;
    }
    // A play info for one station together with the list it is played from: all names that begin
    // with "Radio", sorted ascending. The row is read on its context's queue; performAndWait
    // returns only when the block is done, so the block may fill the local by reference.
    Value listInfo(const store::ManagedObjectPtr& station) {
        Value info;
        main->performAndWait([&] {
            info = PlayingInfo::playInfoWithStationListName(
                station, std::string("My list"),
                PlayingInfo::listPredicate("name BEGINSWITH %@", Value::array({Value("Radio")})),
                Value::array({PlayingInfo::sortDescriptor("name", true)}), true);
        });
        return info;
    }
    // The play requests the screens send (object: the screen).
    std::vector<std::string> sentPlays(const void* sender) {
        // Senders are compared by address. Requests posted by others, such as the player moving to
        // its next item by itself, stay in plays but are left out here.
        std::vector<std::string> out;
        for (const auto& [s, subdomain] : plays)
            if (s == sender) out.push_back(subdomain);
        return out;
    }
    // Observes the play requests of all senders from this call on, so a test calls it after its
    // preparation to keep earlier requests out. Delivery on the posting thread means that plays is
    // filled by the time the post returns.
    void recordPlays() {
        playToken = testsupport::ScopedObserver(
            foundation::NotificationCenter::defaultCenter(), PlayRequest::PlayNotification, nullptr,
            foundation::NotificationCenter::Delivery::PostingThread,
            [this](const foundation::Notification& n) {
                plays.emplace_back(n.sender, n.userInfo["station"]["subdomain"].stringValue());
            });
    }
    // The observer's callback holds this and writes to plays, so it is unregistered before the
    // members are destroyed.
    ~PlayerScreensTest() override { playToken.reset(); }

    // Declared before the engine, the window and the observer, and so destroyed after them:
    // whatever they do on their way out still happens in virtual time.
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<av::ScriptedEngine> engine;
    std::shared_ptr<ui::Window> window;
    std::vector<std::pair<const void*, std::string>> plays;
    testsupport::ScopedObserver playToken;
};

TEST_F(PlayerScreensTest, ARequestWithoutAListPredicateGivesAnEmptyCarousel) {
    auto rows = radios();
    // A data source without predicate (builders put in the station's own subdomain).
    Value info = playInfoOf(rows[0]);
    Value station = info["station"];
    Value source = station["dataSource"];
    // The null takes the predicate's place, then the change is written back from the inside
    // outwards: the source into the station, the station into the info.
    source.set("stationListPredicate", Value());
    station.set("dataSource", source);
    info.set("station", station);
    request(info);
    settle(1);
    // Without this check an empty carousel could also mean that the request never reached the
    // player.
    ASSERT_TRUE(player->stationListPredicate().isNull());
    auto fsp = show<FullscreenPlayerVC>();
    EXPECT_EQ(fsp->carouselView().numberOfItems(), 0);
    EXPECT_FALSE(fsp->activeStationMO());
    EXPECT_FALSE(fsp->activeEpisodeMO());
    // Every control acts on nothing.
    recordPlays();
    // Paused first, because a tap during playback asks for a pause; the empty list of play
    // requests would then prove nothing.
    Player::pause();
    settle(1);
    tap(fsp->playPauseBtn());
    EXPECT_TRUE(sentPlays(fsp.get()).empty());
}

TEST_F(PlayerScreensTest, AnEpisodeListBySubdomainShowsThePodcastAsAOneItemStationCarousel) {
    auto pod = podcast("pod");
    auto e = episode(pod, "e1", "http://h/e1.mp3", 1000);
    Value info;
    // The predicate tests "subdomain" itself, which is the podcast's own key. The episode lists
    // further down ask for "station.subdomain" instead. That difference decides whether the
    // carousel holds stations or episodes, although both infos are built by the same method.
    main->performAndWait([&] {
        info = PlayingInfo::playInfoForEpisodeListName(
            e, std::string("Pod"),
            PlayingInfo::listPredicate("subdomain == %@", Value::array({Value("pod")})),
            Value::array({PlayingInfo::sortDescriptor("subdomain", true)}), nullptr, true);
    });
    request(info);
    settle(1);
    auto fsp = show<FullscreenPlayerVC>();
    EXPECT_EQ(fsp->carouselView().numberOfItems(), 1);
    EXPECT_FALSE(fsp->isPodcastCarousel());
    EXPECT_TRUE(fsp->podcastControlsContainer().isHidden());
    EXPECT_EQ(fsp->activeStationMO(), pod);
    // With a single item there is nowhere to scroll to.
    EXPECT_FALSE(fsp->carouselView().isScrollEnabled());
}

// A listener's swipe while something plays starts the centred station once; while stopped
// it only shows it.
TEST_F(PlayerScreensTest, ASwipeStartsTheCentredStationOnlyWhilePlaying) {
    auto rows = radios();
    request(listInfo(rows[0]));
    settle(1);
    // The first half needs a playing station, as the same swipe means something else while
    // stopped.
    ASSERT_EQ(player->streamPlayingStatus(), StreamIsPlaying);
    auto fsp = show<FullscreenPlayerVC>();
    ASSERT_EQ(fsp->carouselView().numberOfItems(), 3);
    EXPECT_EQ(fsp->nameLabel().text(), "Radio alpha");
    EXPECT_EQ(fsp->listTitleLabel().text(), "My list");
    recordPlays();
    auto& carousel = fsp->carouselView();
    auto frame = carousel.convertRectToView(carousel.bounds(), nullptr);
    // From 5 points inside the right edge to 5 points inside the left one: a swipe to the left,
    // which brings the next item to the centre.
    const ui::Point from{frame.maxX() - 5, frame.midY()}, to{frame.minX() + 5, frame.midY()};
    ui::tests::dragTouch(*window, from, to, 12, 0.2);
    // Three seconds let the carousel come to rest; the centred station is final only then.
    settle(3);
    EXPECT_EQ(carousel.currentItemIndex(), 1);
    EXPECT_EQ(fsp->nameLabel().text(), "Radio beta");
    EXPECT_EQ(sentPlays(fsp.get()), std::vector<std::string>{"beta"});

    // Stopped: the swipe shows the next station and asks for nothing.
    Player::pause();
    settle(1);
    // Forgets the request for beta, so the check below sees only what the second swipe caused.
    plays.clear();
    ui::tests::dragTouch(*window, from, to, 12, 0.2);
    settle(3);
    EXPECT_EQ(fsp->nameLabel().text(), "Radio gamma");
    EXPECT_TRUE(sentPlays(fsp.get()).empty());

    // The player's own scroll posts nothing either.
    request(listInfo(rows[2]));
    settle(1);
    // Gamma was requested again just before, so playback is no excuse for silence here: the scroll
    // must stay without a request because the code started it and not a finger.
    fsp->scrollToPreviousItem();
    settle(3);
    EXPECT_TRUE(sentPlays(fsp.get()).empty());
}

// A reconnect replaces the playback engine while the full-screen player is open: the volume
// control moves to the new engine, which keeps the listener's volume.
TEST_F(PlayerScreensTest, TheVolumeControlFollowsANewEngineThatKeepsTheVolume) {
    auto rows = radios();
    request(listInfo(rows[0]));
    settle(1);
    auto fsp = show<FullscreenPlayerVC>();
    // The source is fetched once, before the engine is replaced, and used again afterwards. The
    // test therefore also shows that this object stays valid and passes later changes on to the
    // new engine.
    auto* volume = fsp->volumeView().volumeSource();
    ASSERT_TRUE(volume);
    volume->setVolume(0.3f);
    const av::Player* before = &player->avPlayer();
    player->resetInternalPlayer();
    settle(1);  // the old engine is let go
    // Makes sure that the engine really was replaced; otherwise the volume of 0.3 below would
    // merely be the old one read again.
    ASSERT_NE(&player->avPlayer(), before);
    EXPECT_FLOAT_EQ(player->avPlayer().volume(), 0.3f);
    EXPECT_FLOAT_EQ(fsp->volumeView().volumeSlider().value(), 0.3f);
    volume->setVolume(0.6f);
    EXPECT_FLOAT_EQ(player->avPlayer().volume(), 0.6f);
    EXPECT_FLOAT_EQ(volume->volume(), 0.6f);
}

TEST_F(PlayerScreensTest, ItemSizeFollowsTheScreen) {
    // 195 is half of the width of 390. For 1024 x 768 half of either side would be 512 or 384,
    // both more than the expected 230, so half the width is not the whole rule.
    EXPECT_EQ(FullscreenPlayerVC::calculateCarouselItemSizeForSreenSize({390, 844}), 195);
    EXPECT_EQ(FullscreenPlayerVC::calculateCarouselItemSizeForSreenSize({1024, 768}), 230);
}

TEST_F(PlayerScreensTest, ASizeChangeBeforeTheViewLoadsSetsTheItemSizeTheCarouselStartsWith) {
    // The window opened at another size while a link had the player made but not shown.
    auto player = std::make_shared<FullscreenPlayerVC>();
    // In this test player is the screen just made; it hides the fixture's playback player of the
    // same name.
    ui::TransitionCoordinator coordinator(false, 0);
    player->notifyWillTransitionToSize({1024, 768}, coordinator);
    // The size notice must be taken in without loading the view. The item size is kept in the
    // screen until the carousel is built from it, and the check after showing makes sure that
    // loading does not set it back.
    EXPECT_FALSE(player->isViewLoaded());
    EXPECT_EQ(player->carouselitemSize(), 230);
    window = ui::Window::create({0, 0, 1024, 768});
    window->setRootViewController(player);
    window->makeKeyAndVisible();
    settle(1);
    EXPECT_EQ(player->carouselitemSize(), 230);
}

TEST_F(PlayerScreensTest, AutoSwitchRunsOnlyOnTestDevicesWithAPositiveInterval) {
    auto rows = radios();
    request(listInfo(rows[0]));
    settle(1);
    // Both values are in place before the screen is shown, so the missing timer below is due to
    // the device and not to the settings.
    defaults().setBool(true, FullscreenPlayerVC::kAutoSwitchKey);
    defaults().setInteger(30, FullscreenPlayerVC::kAutoSwitchSecondsKey);
    auto fsp = show<FullscreenPlayerVC>();
    // This machine is no test device.
    EXPECT_FALSE(fsp->hasAutoSwitchTimer());
    // Asked on a test device: 30 s; a non-positive interval makes no timer.
    fsp->configureAutoSwitchTimer();
    EXPECT_TRUE(fsp->hasAutoSwitchTimer());
    // 31 s pass the interval of 30 s once, so the carousel moves by exactly one item, from 0 to 1;
    // a second step would come after 60 s.
    settle(31);
    EXPECT_EQ(fsp->carouselView().currentItemIndex(), 1);
    defaults().setInteger(0, FullscreenPlayerVC::kAutoSwitchSecondsKey);
    // Configuring again must also end the timer that is still running from the call before, not
    // just decline to make a new one.
    fsp->configureAutoSwitchTimer();
    EXPECT_FALSE(fsp->hasAutoSwitchTimer());
    // SetUp() does not clear these two keys, so the test removes them itself.
    defaults().removeObjectForKey(FullscreenPlayerVC::kAutoSwitchKey);
    defaults().removeObjectForKey(FullscreenPlayerVC::kAutoSwitchSecondsKey);
}

// The close notification names a radio only: the station page opens it as a radio.
TEST_F(PlayerScreensTest, TheCloseNotificationCarriesARadiosSubdomainOnly) {
    std::vector<Value> closes;
    // The callback writes to the local closes, so the token is reset before the results are read
    // and before the test ends.
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), FullscreenPlayerVC::kWillClose, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) { closes.push_back(n.userInfo); });
    auto rows = radios();
    request(listInfo(rows[0]));
    settle(1);
    auto fsp = show<FullscreenPlayerVC>();
    // Taking the root screen out of the window closes it. The test still holds the screen through
    // fsp, so the notification comes from leaving the window and not from the screen's
    // destruction.
    window->setRootViewController(nullptr);
    settle(1);
    auto pod = podcast("pod");
    auto e = episode(pod, "e1", "http://h/e1.mp3", 1000);
    Value info;
    main->performAndWait([&] {
        info = PlayingInfo::playInfoForEpisodeListName(
            e, std::string("Pod"),
            PlayingInfo::listPredicate("subdomain == %@", Value::array({Value("pod")})),
            Value::array({PlayingInfo::sortDescriptor("subdomain", true)}), nullptr, true);
    });
    request(info);
    settle(1);
    show<FullscreenPlayerVC>();
    window->setRootViewController(nullptr);
    settle(1);
    token.reset();
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0]["subdomain"].stringValue(), "alpha");
    // The key must be missing altogether and not just be empty: the podcast's notification is
    // posted, as the count of two shows, but names nothing.
    EXPECT_FALSE(closes[1].contains("subdomain"));
}

// A change of size class asks for the banner that fits the new width.
TEST_F(PlayerScreensTest, ASizeClassChangeLoadsTheBannerForTheNewWidth) {
    auto rows = radios();
    request(listInfo(rows[0]));
    settle(1);
    auto fsp = show<FullscreenPlayerVC>({0, 0, 768, 1024});
    window->transitionToSize({768, 1024});  // the window takes the classes of its size
    settle(1);
    ASSERT_TRUE(fsp->bannerSlot());
    EXPECT_NE(fsp->bannerSlot()->adUnitPath().find("Fullscreen_Station_LB"), std::string::npos);
    // "Fullscreen_Station_LB" is also the beginning of "Fullscreen_Station_LB_SMALL", so the check
    // before would accept both units; this one rules the small unit out.
    EXPECT_EQ(fsp->bannerSlot()->adUnitPath().find("LB_SMALL"), std::string::npos);
    // Only the width changes, from 768 to 500. No load is asked for here: the screen has to notice
    // the new size class by itself.
    window->transitionToSize({500, 1024});
    settle(1);
    ASSERT_TRUE(fsp->bannerSlot());
    EXPECT_NE(fsp->bannerSlot()->adUnitPath().find("Fullscreen_Station_LB_SMALL"),
              std::string::npos)
        << fsp->bannerSlot()->adUnitPath() << " " << fsp->adContainerView().bounds().size.width
        << "x" << fsp->adContainerView().bounds().size.height << " view "
        << fsp->view()->bounds().size.width;
}

// The banner slot takes the unit that fits the screen's container; none fits: no slot.
TEST_F(PlayerScreensTest, TheBannerSlotFollowsTheContainer) {
    auto rows = radios();
    request(listInfo(rows[0]));
    settle(1);
    auto fsp = show<FullscreenPlayerVC>({0, 0, 768, 1024});
    fsp->adContainerView().setFrame({0, 900, 768, 60});
    // Called straight after the frame is set, without settle() in between, since its layout pass
    // could give the container another frame again.
    fsp->loadRectAd();
    ASSERT_TRUE(fsp->bannerSlot());
    EXPECT_NE(fsp->bannerSlot()->adUnitPath().find("Fullscreen_Station_LB_SMALL"),
              std::string::npos);
    // The width stays and the height falls from 60 to 40. The slot made by the call before must go
    // as well, or the screen would keep a banner that no longer fits.
    fsp->adContainerView().setFrame({0, 900, 768, 40});
    fsp->loadRectAd();
    EXPECT_FALSE(fsp->bannerSlot());
}

// --- controls ---

class PlayerControlsEvents : public TNRAnalyticsHelper {
public:
    // Keeps the names of tapped buttons and drops every other event, so a test can compare the
    // whole list even when the screen logs more. The base method is not called, so nothing is
    // passed on.
    void logEventWithName(std::string_view name, const Value& parameters) override {
        if (name == "tap_button") buttons.push_back(parameters["button_name"].stringValue());
    }
    std::vector<std::string> buttons;
};

// The player's cast button reports its touch with the other screens' cast buttons' report.
TEST_F(PlayerScreensTest, TheCastButtonReportsItsTouchAsEveryCastButtonDoes) {
    auto hub = std::make_shared<PlayerControlsEvents>();
    // The recorder takes the shared helper's place before the screen is made, so reports made
    // while it loads would be caught too; the empty list below shows that there are none.
    TNRAnalyticsHelper::setSharedInstanceForTesting(hub);
    auto rows = radios();
    request(listInfo(rows[0]));
    settle(1);
    auto fsp = show<FullscreenPlayerVC>();
    auto& button = fsp->chromecastButton();
    EXPECT_EQ(button.window(), window.get());
    EXPECT_TRUE(hub->buttons.empty());
    // The action is sent to the button directly, so only the report is tested and not where the
    // button lies.
    button.sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    settle();
    EXPECT_EQ(hub->buttons, std::vector<std::string>{"chromecast_icon"});
    // The recorder belongs to this test; later tests must not log into it.
    TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
}

// Drags of the system volume slider are written to the debug log once they rested 3 s,
// however many came before.
TEST_F(PlayerScreensTest, VolumeDragsAreLoggedOnceTheyRestedThreeSeconds) {
    // The log sink and count() share the counter under this lock, so it stays right if a message
    // is written from another thread.
    std::mutex lock;
    int logged = 0;
    // The message has debug level and would not reach the sink at the usual minimum level, Info.
    foundation::log::setMinimumLevel(foundation::LogLevel::Debug);
    foundation::log::setSink(
        [&](foundation::LogLevel, std::string_view, std::string_view, std::string_view message) {
            std::lock_guard guard(lock);
            if (message == "VolumeSlider was dragged") ++logged;
        });
    auto count = [&] {
        std::lock_guard guard(lock);
        return logged;
    };
    auto rows = radios();
    request(listInfo(rows[0]));
    settle(1);
    auto fsp = show<FullscreenPlayerVC>();
    const ui::View* slider = nullptr;
    // Searches the view tree by class name, as the slider sits somewhere inside the volume view.
    // It is a std::function because the lambda has to call itself for the subviews.
    std::function<void(const ui::View&)> find = [&](const ui::View& v) {
        if (std::string_view(v.className()) == "MPVolumeSlider") slider = &v;
        for (const auto& s : v.subviews()) find(*s);
    };
    find(*fsp->view());
    ASSERT_TRUE(slider);
    const auto frame = slider->convertRectToView(slider->bounds(), window.get());
    // The drag starts and ends 10 points inside the slider, so a width above 40 leaves more than
    // 20 points to travel.
    ASSERT_GT(frame.width(), 40);
    auto drag = [&] {
        auto& loop = foundation::RunLoop::main();
        window->sendTouch(1, ui::TouchPhase::Began, {frame.minX() + 10, frame.midY()});
        // Five moves of equal length, one per frame at 60 Hz. With a width of 220 each is (220 -
        // 20) / 5 = 40 points, so the finger goes from 10 over 50, 90, 130 and 170 to 210, which
        // is the point where it is lifted.
        for (int i = 1; i <= 5; ++i) {
            loop.advance(1.0 / 60);
            window->sendTouch(1, ui::TouchPhase::Moved,
                              {frame.minX() + 10 + i * (frame.width() - 20) / 5, frame.midY()});
        }
        loop.advance(1.0 / 60);
        window->sendTouch(1, ui::TouchPhase::Ended, {frame.maxX() - 10, frame.midY()});
        loop.runUntilIdle();
    };
    drag();
    settle(2);
    drag();  // a second drag within the 3 s starts the wait again
    // By now 2.5 s have passed since the second drag but more than 4.5 s since the first. A wait
    // still running from the first drag would have logged already, so 0 shows that it was started
    // anew.
    settle(2.5);
    EXPECT_EQ(count(), 0);
    // Now 3.5 s after the second drag, the single message is due. The 5 s that follow show that
    // neither the first drag nor a repeating timer adds another.
    settle(1);
    EXPECT_EQ(count(), 1);
    settle(5);
    EXPECT_EQ(count(), 1);
    // The sink refers to locals of this test and has to be removed before they go out of scope.
    foundation::log::setSink({});
    foundation::log::setMinimumLevel(foundation::LogLevel::Info);
}

// Adds a podcast with two episodes to the fixture. The first one is loaded in the player and has a
// length given by the engine; the second is only stored, with a duration text and a position that
// each test chooses. Tests move the carousel to the second to see what the controls do to an
// episode the player does not hold.
class EpisodeControlsTest : public PlayerScreensTest {
protected:
    // An episode list of one podcast, the first episode playing.
    std::shared_ptr<FullscreenPlayerVC> showEpisodes(const std::string& duration,
                                                     double storedPosition) {
        pod = podcast("pod");
        // 2000 against 1000: the list is sorted by "published", descending, so e1 is item 0 and e2
        // is item 1. The tests rely on these indices.
        first = episode(pod, "e1", "http://h/e1.mp3", 2000);
        second = episode(pod, "e2", "http://h/e2.mp3", 1000,
                         {{"duration", Value(duration)}, {"lastPlayedPosition", storedPosition}});
        // Set before the request, which starts loading this address. The script reports a length
        // of 600 s and then that the item is ready, so the player's total time does not depend on
        // the stored duration.
        engine->setScript("http://h/e1.mp3",
                          {{0.2, av::ScriptedEngine::Step::Kind::Duration, 0, 600},
                           {0.2, av::ScriptedEngine::Step::Kind::Ready}});
        Value info;
        main->performAndWait([&] {
            info = PlayingInfo::playInfoForEpisodeListName(
                first, std::string("Episodes"),
                PlayingInfo::listPredicate("station.subdomain == %@", Value::array({Value("pod")})),
                Value::array({PlayingInfo::sortDescriptor("published", false)}), nullptr, true);
        });
        request(info);
        settle(1);
        auto fsp = show<FullscreenPlayerVC>();
        EXPECT_TRUE(fsp->isPodcastCarousel());
        return fsp;
    }
    double stored(const store::ManagedObjectPtr& e) {
        return e->valueForKey("lastPlayedPosition").doubleValue();
    }
    store::ManagedObjectPtr pod, first, second;
};

TEST_F(EpisodeControlsTest, SkipsAreDisabledWhileLoadingAndAfterAFailure) {
    auto fsp = showEpisodes("10:00", 10);
    struct Case {
        unsigned status;
        bool enabled;
    } cases[] = {{0, true}, {1, false}, {2, true}, {3, false}};
    for (const auto& c : cases) {
        // The status is announced directly, without touching the engine. The order counts too:
        // status 2 comes after the disabling 1, so the buttons must be enabled again and not just
        // stay as they were.
        player->notifyAboutStreamStatus(c.status);
        settle();
        EXPECT_EQ(fsp->rewindBtn().isEnabled(), c.enabled) << c.status;
        EXPECT_EQ(fsp->forwardBtn().isEnabled(), c.enabled) << c.status;
    }
}

TEST_F(EpisodeControlsTest, TheLockScreensNextAndPreviousMoveTheCarouselAlong) {
    auto fsp = showEpisodes("10:00", 0);
    auto& carousel = fsp->carouselView();
    ASSERT_EQ(carousel.currentItemIndex(), 0);
    recordPlays();
    auto& commands = media::RemoteCommandCenter::sharedCommandCenter();
    commands.nextTrackCommand().perform({});
    // The carousel's scroll is animated, so the index is read only after its duration plus one
    // more second.
    settle(FullscreenPlayerVC::kScrollToItemDuration + 1);
    EXPECT_EQ(carousel.currentItemIndex(), 1);
    EXPECT_EQ(player->currentEpisodeId(), "e2");
    // The player started the item; the screen's scroll asked for nothing.
    EXPECT_TRUE(sentPlays(fsp.get()).empty());
    // One request was posted in all, and the line before shows that it did not come from the
    // screen. If the screen answered the scroll with a request of its own, the episode would be
    // started twice.
    EXPECT_EQ(plays.size(), 1u);

    commands.previousTrackCommand().perform({});
    settle(FullscreenPlayerVC::kScrollToItemDuration + 1);
    EXPECT_EQ(carousel.currentItemIndex(), 0);
    EXPECT_EQ(player->currentEpisodeId(), "e1");
    EXPECT_TRUE(sentPlays(fsp.get()).empty());
}

TEST_F(EpisodeControlsTest, TheAutomaticNextEpisodeMovesTheCarouselAlong) {
    auto fsp = showEpisodes("10:00", 0);
    defaults().setBool(true, Player::AutoPlayKey);
    // Called directly instead of playing the first episode to its end; the setting must be stored
    // before, as the method depends on it.
    player->autoPlayNextEpisode();
    settle(FullscreenPlayerVC::kScrollToItemDuration + 1);
    EXPECT_EQ(fsp->carouselView().currentItemIndex(), 1);
    // With automatic play off nothing starts and the carousel stays.
    defaults().setBool(false, Player::AutoPlayKey);
    player->autoPlayNextEpisode();
    settle(FullscreenPlayerVC::kScrollToItemDuration + 1);
    EXPECT_EQ(fsp->carouselView().currentItemIndex(), 1);
}

TEST_F(EpisodeControlsTest, SpeedCyclesUpToTwoAndBackToAHalf) {
    auto fsp = showEpisodes("10:00", 10);
    // One step below the highest speed: the first tap gives 2.0, the second starts over at 0.5.
    player->setSpeed(1.75f);
    tap(fsp->speedBtn());
    EXPECT_FLOAT_EQ(player->speed(), 2.0f);
    tap(fsp->speedBtn());
    EXPECT_FLOAT_EQ(player->speed(), 0.5f);
    EXPECT_EQ(fsp->speedBtn().attributedTitleForState(ui::ControlStateNormal)->string(), "0.5 x");
}

TEST_F(EpisodeControlsTest, ASkipOnAnEpisodeNotLoadedStoresItsPositionClamped) {
    auto fsp = showEpisodes("10:00", 10);
    // Moving the carousel in code shows the second episode without loading it, so the skips below
    // change the stored position and not the player's.
    fsp->carouselView().setCurrentItemIndex(1);
    settle();
    ASSERT_EQ(fsp->activeEpisodeMO(), second);
    Player::pause();
    settle(1);
    // From 10 s the rewind would end before the start, so 0 is stored. The labels follow the
    // stored value: 0:00 played and, with a duration of "10:00", all 600 s remaining.
    tap(fsp->rewindBtn());
    EXPECT_EQ(stored(second), 0);
    EXPECT_EQ(fsp->currentTimeLabel().text(), "0:00");
    EXPECT_EQ(fsp->totalTimeLabel().text(), "-10:00");
    // The position never passes the end.
    main->performAndWait([&] { second->setValueForKey("lastPlayedPosition", 595.0); });
    // From 595 s a skip forward would pass the length of 600 s, so exactly 600 is stored.
    tap(fsp->forwardBtn());
    EXPECT_EQ(stored(second), 600);
}

TEST_F(EpisodeControlsTest, AnEpisodeWithoutReadableDurationKeepsItsPosition) {
    // "soon" cannot be read as a time, which leaves the episode without a length.
    auto fsp = showEpisodes("soon", 120);
    fsp->carouselView().setCurrentItemIndex(1);
    settle();
    ASSERT_EQ(fsp->activeEpisodeMO(), second);
    // Length 0: progress 0, a seek and a skip store nothing.
    EXPECT_FLOAT_EQ(fsp->progressSlider().value(), 0);
    // Half of a length of 0 is 0, and a skip limited to that length would end at 0 as well.
    // Storing either would lose the listener's 120 s, so both calls refuse with false.
    EXPECT_FALSE(EpisodePlayback::seekToFraction(second, 0.5, {}));
    EXPECT_FALSE(EpisodePlayback::skip(second, -15));
    EXPECT_EQ(stored(second), 120);
}

TEST_F(EpisodeControlsTest, ADragIgnoresPositionUpdatesUntilTheSeekCompletes) {
    auto fsp = showEpisodes("10:00", 0);
    ASSERT_EQ(fsp->activeEpisodeMO(), first);
    ASSERT_GT(Player::totalTime(), 0);
    // The seek now answers one second after it was asked for. That opens a span between lifting
    // the finger and the end of the seek, which the test looks into.
    engine->setSeekDelay(1.0);
    auto& slider = fsp->progressSlider();
    auto frame = slider.convertRectToView(slider.bounds(), nullptr);
    const double y = frame.midY();
    // The finger goes down on the middle of the thumb, wherever the current value puts it. The
    // thumb's rectangle is in the slider's coordinates, hence the slider's left edge in the window
    // is added.
    const double startX =
        frame.minX() + slider
                           .thumbRectForBounds(slider.bounds(),
                                               slider.trackRectForBounds(slider.bounds()),
                                               slider.value())
                           .midX();
    window->sendTouch(1, ui::TouchPhase::Began, {startX, y});
    foundation::RunLoop::main().advance(1.0 / 60);
    window->sendTouch(1, ui::TouchPhase::Moved, {frame.midX(), y});
    foundation::RunLoop::main().advance(1.0 / 60);
    EXPECT_TRUE(fsp->isProgressDragging());
    const float dragged = slider.value();
    // The middle of the slider is about 0.5; the loose bound only has to tell it from the start,
    // where the episode is playing.
    EXPECT_GT(dragged, 0.3f);
    // Playback is still near the start. If this update reached the slider, the thumb would jump
    // back under the finger.
    player->notifyAboutPlaybackPositionUpdate();
    settle();
    EXPECT_FLOAT_EQ(slider.value(), dragged);
    window->sendTouch(1, ui::TouchPhase::Ended, {frame.midX(), y});
    settle();
    // No time has passed since the finger was lifted, so the seek is still pending. Position
    // updates have to be ignored until it is done, or the thumb would show the old position for a
    // moment.
    EXPECT_TRUE(fsp->isProgressDragging());
    settle(2);
    EXPECT_FALSE(fsp->isProgressDragging());
}

// The removal asked for one episode removes that one, also when the player moved on before
// the answer.
TEST_F(EpisodeControlsTest, TheDeleteConfirmationActsOnItsOwnEpisode) {
    auto fsp = showEpisodes("10:00", 10);
    main->performAndWait([&] {
        // Only a downloaded episode makes the button ask for a removal. The change is saved
        // because the removal works on another queue of the store.
        second->setValueForKey("downloaded", true);
        ASSERT_TRUE(main->save().ok());
    });
    fsp->carouselView().setCurrentItemIndex(1);
    settle();
    ASSERT_EQ(fsp->activeEpisodeMO(), second);
    tap(fsp->downloadBtn());
    settle(1);
    // The cast gives null when no question was shown or something else was presented; the
    // assertion stops the test before the pointer is used.
    auto* alert = dynamic_cast<ui::AlertController*>(fsp->presentedViewController());
    ASSERT_TRUE(alert);
    // A skip moves the carousel to the other episode before the answer.
    fsp->carouselView().setCurrentItemIndex(0);
    settle();
    ASSERT_EQ(fsp->activeEpisodeMO(), first);
    // The removal reports its episode once the store changed it (on the store's own queue).
    std::mutex lock;
    std::vector<std::string> removed;
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      "ProgressEpisodeDownload", nullptr,
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification& n) {
                                          std::lock_guard guard(lock);
                                          removed.push_back(n.userInfo["EpisodeId"].stringValue());
                                      });
    // The question is answered by triggering its destructive action, found by style so that the
    // button's text does not matter.
    for (const auto& action : alert->actions())
        if (action->style() == ui::AlertActionStyle::Destructive) action->trigger();
    settle(1);
    // The report comes from another queue, so running the main loop once is not enough: the loop
    // runs until the list is filled or the limit of 10 is reached.
    const bool reported = foundation::RunLoop::main().runUntil(
        [&] {
            std::lock_guard guard(lock);
            return !removed.empty();
        },
        10);
    token.reset();
    ASSERT_TRUE(reported);
    std::lock_guard guard(lock);
    EXPECT_EQ(removed, std::vector<std::string>{"e2"});
}

// A tap on the slider's track seeks there: the loaded episode in the player, another one in
// its stored position.
TEST_F(EpisodeControlsTest, ATapOnTheSliderSeeksToWhereItLanded) {
    auto fsp = showEpisodes("10:00", 0);
    auto& slider = fsp->progressSlider();
    // Takes a fraction of the slider's width. The finger goes down and up without a move, so this
    // is a tap on the track and not a drag of the thumb.
    auto tapAt = [&](double fraction) {
        const auto b = slider.bounds();
        const auto p = slider.convertPointToView({b.width() * fraction, b.midY()}, nullptr);
        window->sendTouch(1, ui::TouchPhase::Began, p);
        foundation::RunLoop::main().advance(0.05);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        settle(1);
    };
    ASSERT_EQ(fsp->activeEpisodeMO(), first);
    ASSERT_EQ(Player::totalTime(), 600);
    tapAt(0.5);
    // Half of 600 s is 300 s. The episode goes on playing while the test waits, hence the
    // tolerance.
    EXPECT_NEAR(double(Player::currentTime()), 300, 2);
    EXPECT_NEAR(slider.value(), 0.5, 0.01);
    EXPECT_FALSE(fsp->isProgressDragging());

    fsp->carouselView().setCurrentItemIndex(1);
    settle();
    ASSERT_EQ(fsp->activeEpisodeMO(), second);
    tapAt(0.75);
    // 0.75 x 600 s is 450 s, or 7:30, which leaves 150 s, or 2:30. The value is exact because
    // nothing plays this episode and moves it on.
    EXPECT_EQ(stored(second), 450);
    EXPECT_EQ(fsp->currentTimeLabel().text(), "7:30");
    EXPECT_EQ(fsp->totalTimeLabel().text(), "-2:30");
    EXPECT_FALSE(fsp->isProgressDragging());
    // The loaded episode went on from where it was.
    EXPECT_NEAR(double(Player::currentTime()), 300, 5);
}

TEST(PlayerProgressSliderTest, TouchesUpToTwentyPointsOutsideCount) {
    PlayerProgressSlider slider({0, 0, 200, 20});
    // For a slider of 200 x 20 the touch area runs from -20 to 220 across and from -20 to 40 down.
    // The four points lie one point inside or outside of these edges.
    EXPECT_TRUE(slider.pointInside({-19, 10}));
    EXPECT_TRUE(slider.pointInside({100, 39}));
    EXPECT_FALSE(slider.pointInside({-21, 10}));
    EXPECT_FALSE(slider.pointInside({100, 41}));
    const auto track = slider.trackRectForBounds(slider.bounds());
    const auto thumb = slider.thumbRectForBounds(slider.bounds(), track, 0.5f);
    // The qualified call skips the override and gives the plain slider's thumb; the player's
    // slider returns one 60 points wider, with the same track and value.
    const auto plain = slider.ui::Slider::thumbRectForBounds(slider.bounds(), track, 0.5f);
    EXPECT_DOUBLE_EQ(thumb.size.width, plain.size.width + 60);
}

// --- the bar ---

TEST_F(PlayerScreensTest, TheBarRestoresAPodcastEpisodeAndSetsThePlayersEpisode) {
    auto pod = podcast("pod");
    episode(pod, "e9", "http://h/e9.mp3", 1000);
    // The keys are written before the bar is made, as it restores its item from them when it is
    // shown.
    defaults().setBool(true, "recentStationTypeWasPodcast");
    defaults().setObject(Value("e9"), "recentPodcastEpisode");
    defaults().setObject(Value("pod"), "recentPodcastSubdomain");
    auto bar = show<StickyPlayerVC>({0, 0, 390, 64});
    EXPECT_EQ(bar->nameLabel().text(), "Podcast pod");
    EXPECT_EQ(bar->nowPlayingLabel().text(), std::string("Episode e9") + StickyPlayerVC::kGap);
    // Restoring does more than fill the labels: the player now has this episode as its current
    // one, although no request was sent.
    EXPECT_EQ(player->currentEpisodeId(), std::optional<std::string>("e9"));
}

TEST_F(PlayerScreensTest, TheBarFallsBackToThePlayInfoNameAndTheDefaultLogo) {
    defaults().setObject(Value("unknown"), "recentStationSubdomain");
    auto bar = show<StickyPlayerVC>({0, 0, 390, 64});
    EXPECT_FALSE(bar->stationMO());
    EXPECT_EQ(bar->nameLabel().text(), "");
    ASSERT_TRUE(bar->stationLogo().image());
    // The default logo is 100 points wide; that it is found at all depends on the image directory
    // set in SetUp().
    EXPECT_EQ(bar->stationLogo().image()->size().width, 100);
    // Nothing to play: no request, the button keeps its look.
    recordPlays();
    tap(bar->playPauseBtn());
    EXPECT_TRUE(sentPlays(bar.get()).empty());
    EXPECT_EQ(bar->playPauseBtn().currentStreamStatus(), 0u);
    // The status of a station not stored names it by its play info.
    foundation::NotificationCenter::defaultCenter().post(
        PlayerNotification::StreamStatusChanged, nullptr,
        Value::dictionary({{"streamStatus", Value(1)},
                           {"playInfo", Value::dictionary({{"subdomain", Value("unknown")},
                                                           {"type", Value(0)},
                                                           {"name", Value("Unknown FM")}})}}));
    // The status is taken over on the main loop, so the name is read only after it ran.
    settle();
    EXPECT_EQ(bar->nameLabel().text(), "Unknown FM");
}

TEST_F(PlayerScreensTest, TheBarsPlayButtonAskedWhileFailedShowsLoadingAtOnce) {
    auto rows = radios();
    defaults().setObject(Value("alpha"), "recentStationSubdomain");
    auto bar = show<StickyPlayerVC>({0, 0, 390, 64});
    player->notifyAboutStreamStatus(StreamFailedPlaying);
    recordPlays();
    // A failed stream counts as not playing, so the tap must ask for a play and not for a pause.
    bar->playPauseBtn().setCurrentStreamStatus(StreamFailedPlaying);
    tap(bar->playPauseBtn());
    EXPECT_EQ(sentPlays(bar.get()), std::vector<std::string>{"alpha"});
}

// Pausing names the shown item as playing does: the station, in the player's list.
TEST_F(PlayerScreensTest, TheBarsPauseRequestCarriesThePlayInfo) {
    auto rows = radios();
    defaults().setObject(Value("alpha"), "recentStationSubdomain");
    request(listInfo(rows[0]));
    settle(1);
    // The tap means a pause only while the station plays.
    ASSERT_EQ(player->streamPlayingStatus(), StreamIsPlaying);
    auto bar = show<StickyPlayerVC>({0, 0, 390, 64});
    std::vector<Value> pauses;
    // Only pause requests with the bar as their sender are taken, so one posted by something else
    // would not count.
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), PlayRequest::PauseNotification, bar.get(),
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) { pauses.push_back(n.userInfo); });
    tap(bar->playPauseBtn());
    token.reset();
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(pauses[0]["station"]["subdomain"].stringValue(), "alpha");
}

// A page that names its analytics screen.
class PlayerScreensNamedScreen : public ui::ViewController, public TNRAnalyticsScreen {
public:
    std::optional<std::string> analyticsScreenName() const override { return "named_page"; }
};

// The bar's play button counts for the screen the selected tab shows on top; a tab page that
// holds a paging container leaves the screen its pages named.
TEST_F(PlayerScreensTest, TheBarsPlayButtonUsesTheScreenOfTheSelectedTabsTopPage) {
    auto rows = radios();
    defaults().setObject(Value("alpha"), "recentStationSubdomain");
    struct Case {
        const char* label;
        std::function<ui::ViewController::Ptr()> top;
        const char* screen;
    };
    const Case cases[] = {
        {"a named page", [] { return std::make_shared<PlayerScreensNamedScreen>(); }, "named_page"},
        {"a page holding a paging container",
         [] {
             // The named page itself has a screen name. The paging container among its children is
             // what keeps that name from being used.
             auto page = std::make_shared<PlayerScreensNamedScreen>();
             page->addChildViewController(std::make_shared<PagingSegmentedVC>());
             return page;
         },
         "earlier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto tabs = std::make_shared<TabBarController>();
        auto root = std::make_shared<ui::ViewController>();
        auto nav = ui::NavigationController::create(root);
        // The case's page is pushed onto an unnamed root, so the test tells the top page from the
        // first one. The other tab stays empty, and index 1 below tells the selected tab from the
        // first.
        nav->pushViewController(c.top(), false);
        tabs->setViewControllers({std::make_shared<ui::NavigationController>(), nav});
        tabs->setSelectedIndex(1);
        TNRAppDelegate::sharedInstance().setTabBarController(tabs);
        auto& hub = TNRAnalyticsHelper::sharedInstance();
        // Stands for the screen that was in use before. The paging case must leave it alone, while
        // the module is set in both cases.
        hub.setUsedAnalyticsScreen("earlier");
        auto bar = show<StickyPlayerVC>({0, 0, 390, 64});
        tap(bar->playPauseBtn());
        EXPECT_EQ(hub.usedAnalyticsScreen(), c.screen);
        EXPECT_EQ(hub.usedAnalyticsModule(), "Sticky Player");
        // The app delegate is shared by all tests, so the tab bar of this pass is taken away again
        // before the next.
        TNRAppDelegate::sharedInstance().setTabBarController(nullptr);
    }
}

TEST_F(PlayerScreensTest, TheBarsSkipButtonsFollowTheScreenWidthAndIdiom) {
    auto pod = podcast("pod");
    episode(pod, "e9", "http://h/e9.mp3", 1000);
    defaults().setBool(true, "recentStationTypeWasPodcast");
    defaults().setObject(Value("e9"), "recentPodcastEpisode");
    defaults().setObject(Value("pod"), "recentPodcastSubdomain");
    struct Case {
        double width;
        ui::UserInterfaceIdiom idiom;
        bool rewind, forward;
    } cases[] = {{320, ui::UserInterfaceIdiom::Phone, false, false},
                 {390, ui::UserInterfaceIdiom::Phone, true, false},
                 {768, ui::UserInterfaceIdiom::Pad, true, true}};
    for (const auto& c : cases) {
        // The width and idiom are set on the shared screen before the bar is made, and the window
        // gets the same width. The expected steps: no skip button at 320, only rewind on a phone
        // of 390, both on a pad of 768.
        ui::Screen::mainScreen().setBounds({0, 0, c.width, 844});
        ui::Screen::mainScreen().setIdiom(c.idiom);
        auto bar = show<StickyPlayerVC>({0, 0, c.width, 64});
        EXPECT_EQ(!bar->rewindBtn().isHidden(), c.rewind) << c.width;
        EXPECT_EQ(!bar->forwardBtn().isHidden(), c.forward) << c.width;
    }
    // The screen is shared as well; without this, later tests would lay out for a pad.
    ui::Screen::mainScreen().setIdiom(ui::UserInterfaceIdiom::Phone);
    ui::Screen::mainScreen().setBounds({0, 0, 390, 844});
}

}  // namespace
}  // namespace tunora::testing

namespace tunora::testing {
namespace {

// What the player screens look like, light and dark, compared with reviewed pictures.
class PlayerSnapshotTest : public PlayerScreensTest, public ::testing::WithParamInterface<bool> {
protected:
    // Light and dark have separate reference pictures, told apart by this suffix.
    std::string name(const std::string& base) const {
        return base + (GetParam() ? "_dark" : "_light");
    }
    // The style is set on the window, so it has to be called after show() and again after every
    // further show(). The wait lets the new colours settle before the picture is taken.
    void style() {
        window->setOverrideUserInterfaceStyle(GetParam() ? ui::UserInterfaceStyle::Dark
                                                         : ui::UserInterfaceStyle::Light);
        settle(1);
    }
};

TEST_P(PlayerSnapshotTest, FullScreenPlayerOfAPlayingStation) {
    auto rows = radios();
    // Beta is the middle one of three, so the carousel has a neighbour on both sides.
    request(listInfo(rows[1]));
    settle(1);
    auto fsp = show<FullscreenPlayerVC>();
    style();
    ui::tests::checkAgainstReference(*window, name("fsp_station_playing"));
}

TEST_P(PlayerSnapshotTest, FullScreenPlayerOfAStoppedStation) {
    auto rows = radios();
    request(listInfo(rows[1]));
    settle(1);
    Player::pause();
    settle(1);
    auto fsp = show<FullscreenPlayerVC>();
    style();
    ui::tests::checkAgainstReference(*window, name("fsp_station_stopped"));
}

TEST_P(PlayerSnapshotTest, FullScreenPlayerOfAnEpisode) {
    auto pod = podcast("pod");
    // "30:00" is 1800 s, so the stored 600 s are a third of the episode.
    auto e = episode(pod, "e1", "http://h/e1.mp3", 2000,
                     {{"duration", Value("30:00")}, {"lastPlayedPosition", 600.0}});
    Value info;
    main->performAndWait([&] {
        info = PlayingInfo::playInfoForEpisodeListName(
            e, std::string("Episodes"),
            PlayingInfo::listPredicate("station.subdomain == %@", Value::array({Value("pod")})),
            Value::array({PlayingInfo::sortDescriptor("published", false)}), nullptr, true);
    });
    request(info);
    settle(1);
    // Paused, so the position in the picture does not move on with the clock.
    Player::pause();
    settle(1);
    auto fsp = show<FullscreenPlayerVC>();
    style();
    ui::tests::checkAgainstReference(*window, name("fsp_episode"));
}

TEST_P(PlayerSnapshotTest, TheBarOfAStationAndOfAnEpisode) {
    auto rows = radios();
    defaults().setObject(Value("beta"), "recentStationSubdomain");
    show<StickyPlayerVC>({0, 0, 390, 64});
    style();
    ui::tests::checkAgainstReference(*window, name("bar_station"));
    auto pod = podcast("pod");
    episode(pod, "e9", "http://h/e9.mp3", 1000);
    // The subdomain of beta is still stored; this flag makes the bar take the podcast's keys
    // instead.
    defaults().setBool(true, "recentStationTypeWasPodcast");
    defaults().setObject(Value("e9"), "recentPodcastEpisode");
    defaults().setObject(Value("pod"), "recentPodcastSubdomain");
    show<StickyPlayerVC>({0, 0, 390, 64});
    style();
    ui::tests::checkAgainstReference(*window, name("bar_episode"));
}

// Runs each picture test twice: false is named Light and true Dark, in line with name() and
// style().
INSTANTIATE_TEST_SUITE_P(Styles, PlayerSnapshotTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tunora::testing
