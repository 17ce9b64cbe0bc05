// An ad-free teaser card against the development backend on loopback, with the player on
// GStreamer (fake sink unless TUNORA_AUDIO_SINK says otherwise): a touch on the card opens
// the station's detail page, which plays the station. Real time, bounded waits.
#include <cstdlib>

#include "../../../playback/tests/PlaybackTestSupport.h"
#include "av/Player.h"
#include "dev-backend/Server.h"
#include "screens/browse/BrowseScenes.h"
#include "screens/browse/PodcastTeaserCVC.h"
#include "screens/browse/PodcastTeaserVC.h"
#include "screens/details/DetailScenes.h"
#include "shell/TabBarController.h"
#include "ui/CollectionView.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/Storyboard.h"
#include "ui/Window.h"

namespace tunora::testing {
namespace {

using foundation::Value;

// The application's tab bar with the page's navigation as its selected tab.
class TabsDelegate : public FakeAppDelegate {
public:
    std::shared_ptr<TabBarController> tabBarController() override { return tabs; }
    std::shared_ptr<TabBarController> tabs = std::make_shared<TabBarController>();
};

class AdfreeTeaserPlaybackTest : public PlaybackTest {
protected:
    void SetUp() override {
        // The system clock is set before the base set-up, so that set-up already finds it: the
        // stream plays in real time and the waits below must measure the same time.
        foundation::Clock::setCurrentForTesting(std::make_shared<foundation::SystemClock>());
        PlaybackTest::SetUp();
        // fakesink with sync=true drops the sound but keeps to the clock, so playback takes its
        // real time without a sound device.
        if (!std::getenv("TUNORA_AUDIO_SINK"))
            av::Player::setDefaultAudioSink("fakesink sync=true");
        backend = std::make_unique<devbackend::Server>();
        // A failed start ends SetUp and googletest skips the test body, yet TearDown still runs;
        // nav is then unset, which is why TearDown checks it.
        ASSERT_TRUE(backend->start()) << backend->lastError();
        ui::Image::setResourceDirectories({std::string(TUNORA_RESOURCES_DIR) + "/images"});
        BrowseScenes::registerScenes();
        DetailScenes::registerScenes();
        TNRAppDelegate::setSharedInstanceForTesting(appDelegate);
    }
    void TearDown() override {
        if (nav) nav->setViewControllers({}, false);
        window->setRootViewController(nullptr);
        foundation::RunLoop::main().runUntilIdle();
        appDelegate->tabs->setViewControllers({});
        nav.reset();
        defaults().removeObjectForKey("AdfreeRadios");
        // The player stops while the server still runs, so the stream is ended from this side; the
        // server goes down after the base fixture.
        Player::stop();
        PlaybackTest::TearDown();
        backend->stop();
        ui::Image::setResourceDirectories({});
    }
    // Turns the main run loop until done() holds and returns false when the time runs out first.
    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        return foundation::RunLoop::main().runUntil(done, seconds);
    }

    std::unique_ptr<devbackend::Server> backend;
    ui::Window::Ptr window = ui::Window::create({0, 0, 390, 844});
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<TabsDelegate> appDelegate = std::make_shared<TabsDelegate>();
};

TEST_F(AdfreeTeaserPlaybackTest, TouchingACardOpensTheStationWhichReachesPlaying) {
    grantAllowance(5, 300);
    // The id given here must match the one stored under AdfreeRadios, as this is the object whose
    // status is read at the end.
    auto station =
        radio("radio-spreeblick",
              {{backend->baseUrl() + "/streams/radio-spreeblick.mp3", "audio/mpeg", 128}});
    defaults().setObject(
        Value::dictionary(
            {{"headline", "Ad-free radios"},
             {"enabled", true},
             {"playables", Value::array({Value::dictionary({{"id", "radio-spreeblick"}})})}}),
        "AdfreeRadios");
    auto board = ui::Storyboard::storyboardWithName(PodcastTeaserVC::kStoryboard);
    auto teaser = std::dynamic_pointer_cast<PodcastTeaserVC>(
        board->instantiateViewControllerWithIdentifier(PodcastTeaserVC::kScene));
    ASSERT_TRUE(teaser);
    // Chosen before teaser->view() is first asked for, so the view loads as the ad-free variant.
    teaser->setIsAdfreeRadios(true);
    auto page = std::make_shared<ui::ViewController>();
    nav = ui::NavigationController::create(page);
    appDelegate->tabs->setViewControllers({nav});
    window->setRootViewController(appDelegate->tabs);
    window->makeKeyAndVisible();
    foundation::RunLoop::main().runUntilIdle();
    page->addChildViewController(teaser);
    teaser->view()->setFrame({0, 120, 390, 244});
    page->view()->addSubview(teaser->view());
    teaser->didMoveToParentViewController(page.get());
    foundation::RunLoop::main().runUntilIdle();
    window->layoutIfNeeded();

    auto& cards = teaser->teaserCVC()->collectionView();
    // One stored playable is expected to fill three items, and the touch lands on whichever lies
    // at the centre.
    ASSERT_EQ(cards.numberOfItemsInSection(0), 3);
    const auto b = cards.bounds();
    // Touches are given in window coordinates, so the centre is converted from the collection's
    // own.
    const auto p = cards.convertPointToView({b.midX(), b.midY()}, window.get());
    window->sendTouch(1, ui::TouchPhase::Began, p);
    window->sendTouch(1, ui::TouchPhase::Ended, p);
    ASSERT_TRUE(waitFor([&] {
        auto* top = nav->topViewController();
        return top && std::string(top->className()) == "StationDetailsVC";
    })) << (nav->topViewController() ? nav->topViewController()->className() : "none");
    // Opening the page and starting the stream take several turns of the run loop, so both are
    // awaited; the player's state is compared once the station reports 2.
    ASSERT_TRUE(waitFor([&] {
        return station->valueForKey("streamPlayingStatus").integerValue() == 2;
    })) << "status "
        << station->valueForKey("streamPlayingStatus").integerValue();
    EXPECT_EQ(player->playState(), Player::PlayStatePlaying);
}

}  // namespace
}  // namespace tunora::testing
