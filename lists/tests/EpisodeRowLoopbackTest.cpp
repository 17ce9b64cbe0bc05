// An episode row's buttons against the development backend on loopback, with the player on
// GStreamer (fake sink unless TUNORA_AUDIO_SINK says otherwise): the play button reaches
// playing and pauses again. Real time, bounded waits.
#include <cstdlib>

#include "../../playback/tests/PlaybackTestSupport.h"
#include "av/Player.h"
#include "catalogue/EntityManager.h"
#include "dev-backend/Server.h"
#include "lists/EpisodeListCell.h"
#include "lists/PlayableTableVC.h"
#include "testsupport/ScopedObserver.h"
#include "toolkit/PlayPauseButton.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace tunora::testing {
namespace {

// Plays an episode from the list module against a local server with the real player, and checks
// the states that reach the row and the notifications the module sends. A test acts, runs the main
// loop until a condition holds or the time is up, and then looks. Taps go in as window touches, so
// they take the road of a listener's finger. The server must be running before an episode's
// address is made from it, and it is stopped after the player.
class EpisodeRowLoopbackTest : public PlaybackTest {
protected:
    void SetUp() override {
        // The system clock is set before the base set-up, so that whatever is built there already
        // runs on real time.
        foundation::Clock::setCurrentForTesting(std::make_shared<foundation::SystemClock>());
        PlaybackTest::SetUp();
        // The fake sink takes the audio without a sound. With sync=true it keeps to the clock;
        // without it the 30-second episode would rush through and could be over before the second
        // tap.
        if (!std::getenv("TUNORA_AUDIO_SINK"))
            av::Player::setDefaultAudioSink("fakesink sync=true");
        backend = std::make_unique<devbackend::Server>();
        // A failure here skips the test body, but TearDown still runs. That is why `nav` is
        // checked for null there.
        ASSERT_TRUE(backend->start()) << backend->lastError();
        PlayableTableVC::registerScenes();
    }
    void TearDown() override {
        // The order matters: the views go first, then the player stops, then the base cleans up,
        // and the server goes last so that it does not vanish under a running stream.
        if (nav) nav->setViewControllers({}, false);
        window->setRootViewController(nullptr);
        nav.reset();
        Player::stop();
        PlaybackTest::TearDown();
        backend->stop();
    }
    // Returns whether the condition came true within the time, so the caller decides if a timeout
    // ends the test. The condition runs many times and should be cheap to repeat.
    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        return foundation::RunLoop::main().runUntil(done, seconds);
    }
    // Touches the middle of the view in window coordinates. The view must be laid out and in the
    // window by then. Work queued by the tap has run when this returns, but playback may still be
    // starting.
    void tap(ui::View& view) {
        const auto b = view.bounds();
        const auto p = view.convertPointToView({b.width() / 2, b.height() / 2}, window.get());
        window->sendTouch(1, ui::TouchPhase::Began, p);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        foundation::RunLoop::main().runUntilIdle();
    }
    std::string url(std::string_view path) { return backend->baseUrl() + std::string(path); }

    std::unique_ptr<devbackend::Server> backend;
    ui::Window::Ptr window = ui::Window::create({0, 0, 390, 844});
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(EpisodeRowLoopbackTest, PlayButtonReachesPlayingAndPausesAgain) {
    grantAllowance(5, 300);
    auto pod = podcast("nachgefragt-radio-abendwind");
    auto e =
        episode(pod, "700001", url("/episodes/700001.mp3"), 1717500000, {{"duration", "00:00:30"}});
    auto module = PlayableTableVC::instantiate();
    module->setModuleListType(21);
    module->setModuleContentType(3);
    module->setListName("Episodes");
    module->setFetchLimit(100);
    module->setIsLongVersion(true);
    module->setPlayableElements(PlayableElements(std::vector<store::ManagedObjectPtr>{e}));
    nav = ui::NavigationController::create(module);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    foundation::RunLoop::main().runUntilIdle();
    module->view()->layoutIfNeeded();
    auto* row =
        dynamic_cast<EpisodeListCell*>(module->tableView().cellForRowAtIndexPath({0, 0}).get());
    ASSERT_TRUE(row);
    tap(row->playButton());
    // The status 2 on the episode means playing, as the player's own state confirms below. On a
    // timeout the message shows the status that was reached instead.
    ASSERT_TRUE(waitFor([&] { return e->valueForKey("streamPlayingStatus").integerValue() == 2; }))
        << "status " << e->valueForKey("streamPlayingStatus").integerValue();
    EXPECT_EQ(player->playState(), Player::PlayStatePlaying);
    // The row shows the playing state; a second tap pauses.
    EXPECT_TRUE(waitFor([&] {
        // The row is looked up on each pass, because a reload may put another cell in its place
        // and leave the earlier pointer stale. The lambda writes to the outer `row`, so the second
        // tap goes to the cell found last.
        module->view()->layoutIfNeeded();
        row =
            dynamic_cast<EpisodeListCell*>(module->tableView().cellForRowAtIndexPath({0, 0}).get());
        return row && row->playButton().currentStreamStatus() == 2u;
    }));
    ASSERT_TRUE(row);
    tap(row->playButton());
    // Any status other than 2 will do: the test asks that playing has ended and does not fix the
    // exact state after it.
    EXPECT_TRUE(waitFor([&] { return e->valueForKey("streamPlayingStatus").integerValue() != 2; }));
}

}  // namespace
}  // namespace tunora::testing

namespace tunora::testing {
namespace {

// The playing episode's list follows a change of the playlist with the list as the module
// shows it: its name, its predicate and its elements.
TEST_F(EpisodeRowLoopbackTest, APlaylistChangeKeepsThePredicateOfThePlayingList) {
    grantAllowance(5, 300);
    auto pod = podcast("nachgefragt-radio-abendwind");
    auto e =
        episode(pod, "700001", url("/episodes/700001.mp3"), 1717500000, {{"duration", "00:00:30"}});
    auto module = PlayableTableVC::instantiate();
    module->setModuleListType(7);
    module->setModuleContentType(3);
    module->setListName("Playlist");
    module->setFetchLimit(100);
    module->setIsLongVersion(true);
    // The rows come from the elements set next. The predicate is there to be handed on to the
    // player with the list.
    module->setFetchPredicate(store::Predicate::predicateWithFormat(
        "station.subdomain == %@", {foundation::Value("nachgefragt-radio-abendwind")}));
    module->setPlayableElements(PlayableElements(std::vector<store::ManagedObjectPtr>{e}));
    nav = ui::NavigationController::create(module);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    foundation::RunLoop::main().runUntilIdle();
    module->playEpisode(e);
    ASSERT_TRUE(waitFor([&] { return player->streamPlayingStatus() == 2; }))
        << player->streamPlayingStatus();
    // The player must hold this module's list before the change, otherwise the update below would
    // not concern the playing list.
    ASSERT_EQ(player->stationListName(), foundation::Value("Playlist"));
    std::vector<foundation::Value> requests;
    // Only this module's posts are collected. They are delivered on the posting thread, within the
    // post itself, so the vector is filled as soon as the call below returns.
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), "TNRPlayNotification", module.get(),
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) { requests.push_back(n.userInfo); });
    module->updatePlayInfoAfterListChange();
    token.reset();
    ASSERT_EQ(requests.size(), 1u);
    const auto& source = requests[0]["station"]["dataSource"];
    EXPECT_EQ(source["stationListName"], foundation::Value("Playlist"));
    // The predicate travels inside the notification as a dictionary with its format text, so that
    // text is compared and not an object.
    EXPECT_EQ(source["stationListPredicate"]["format"].stringValue(),
              module->fetchPredicate()->predicateFormat());
    EXPECT_EQ(requests[0]["episodeId"], foundation::Value("700001"));

    // The playlist's own notification takes the same road while the module is active.
    auto playlist = EntityManager::sharedInstance().episodesInUserPlaylist();
    ASSERT_TRUE(playlist);
    playlist->addObject(e);
    // The request from the direct call is dropped, so the size of 1 below counts only the answer
    // to the notification.
    requests.clear();
    token = testsupport::ScopedObserver(
        foundation::NotificationCenter::defaultCenter(), "TNRPlayNotification", module.get(),
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) { requests.push_back(n.userInfo); });
    foundation::NotificationCenter::defaultCenter().post("TNRUserPlaylistUpdatedNotification",
                                                         nullptr);
    // The loop runs before the observer is taken away, so an answer that the notification has only
    // queued is still caught.
    foundation::RunLoop::main().runUntilIdle();
    token.reset();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["station"]["dataSource"]["stationListName"],
              foundation::Value("Playlist"));
    EXPECT_EQ(requests[0]["episodeId"], foundation::Value("700001"));
}

}  // namespace
}  // namespace tunora::testing
