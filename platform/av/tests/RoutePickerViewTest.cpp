// The output chooser: the list it offers, the change notification, and a playing player
// moving to the chosen output.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "av/Player.h"
#include "av/PlayerItem.h"
#include "av/RoutePickerView.h"
#include "av/URLAsset.h"
#include "dev-backend/Server.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "testsupport/ScopedObserver.h"

using av::Player;
using av::RoutePickerView;
using foundation::NotificationCenter;
using foundation::RunLoop;
namespace fs = std::filesystem;

namespace {

constexpr double kRoutePickerViewTimeout = 15.0;

using Route = RoutePickerView::Route;

// The last field marks the default output, which is current until another is chosen. With
// sync=true a fakesink consumes audio at clock pace, so no sound device is needed.
const Route kSpeaker{"speaker", "Speakers", "fakesink sync=true", true};
const Route kHeadset{"headset", "USB Headset", "fakesink sync=true", false};

// Counts the notifications posted by one picker. Delivery on the posting thread means count is
// already up to date when the picker's call returns. The handler holds this, so the counter must
// stay where it was built.
struct ChangeCounter {
    int count = 0;
    testsupport::ScopedObserver token;
    explicit ChangeCounter(const RoutePickerView& picker) {
        token = testsupport::ScopedObserver(NotificationCenter::defaultCenter(),
                                            RoutePickerView::RoutesDidChangeNotification, &picker,
                                            NotificationCenter::Delivery::PostingThread,
                                            [this](const foundation::Notification&) { ++count; });
    }
    // Ends the observation while count still exists, as the handler writes to it.
    ~ChangeCounter() { token.reset(); }
};

TEST(RoutePickerViewTest, ListsOutputsAndFallsBackToTheDefaultWhenTheChosenOneGoes) {
    RoutePickerView picker({kSpeaker, kHeadset});
    ChangeCounter changes(picker);
    ASSERT_EQ(picker.availableRoutes().size(), 2u);
    EXPECT_EQ(picker.availableRoutes()[1].name, "USB Headset");
    ASSERT_TRUE(picker.currentRoute());
    EXPECT_EQ(picker.currentRoute()->UID, "speaker");

    // An unknown UID is refused and leaves both the current route and the count as they were.
    EXPECT_FALSE(picker.selectRoute("nowhere"));
    EXPECT_EQ(changes.count, 0);
    EXPECT_TRUE(picker.selectRoute("headset"));
    EXPECT_EQ(picker.currentRoute()->UID, "headset");
    EXPECT_EQ(changes.count, 1);
    // The result tells whether the route can be had, not whether anything changed.
    EXPECT_TRUE(picker.selectRoute("headset"));  // no change, no notification
    EXPECT_EQ(changes.count, 1);

    // The headset is unplugged: the default takes over; plugged in again, it is back.
    picker.setRoutesForTesting({kSpeaker});
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(picker.currentRoute()->UID, "speaker");
    picker.setRoutesForTesting({kSpeaker});  // same list: nothing to report
    EXPECT_EQ(changes.count, 2);
    picker.setRoutesForTesting({kSpeaker, kHeadset});
    EXPECT_EQ(changes.count, 3);
    // The picker keeps the chosen UID while its route is absent, so headset becomes current again
    // without a new selectRoute. List and current route change together here, yet the count rises
    // by just one, from 2 to 3.
    EXPECT_EQ(picker.currentRoute()->UID, "headset");

    // Without a default and without a choice, there is no named output.
    RoutePickerView bare({kHeadset});
    EXPECT_FALSE(bare.currentRoute());
}

TEST(RoutePickerViewTest, ChoiceSetsThePlayersSinkAndTheDefaultReturnsWhenItGoes) {
    // The name=usb part makes this description differ from the one of kSpeaker, so the player's
    // sink shows which route was applied.
    RoutePickerView picker({kSpeaker, {"usb", "USB", "fakesink sync=true name=usb", false}});
    Player player;
    picker.setPlayer(&player);
    // For the default route the player is expected to have Player::defaultAudioSink(), not the
    // sinkDescription given in kSpeaker.
    EXPECT_EQ(player.audioSink(), Player::defaultAudioSink());
    picker.selectRoute("usb");
    EXPECT_EQ(player.audioSink(), "fakesink sync=true name=usb");
    picker.setRoutesForTesting({kSpeaker});
    EXPECT_EQ(player.audioSink(), Player::defaultAudioSink());
    // The picker was given a plain pointer, and player, declared later, is destroyed first.
    // Detaching keeps the picker from holding a pointer to a dead player.
    picker.setPlayer(nullptr);
}

TEST(RoutePickerViewTest, SystemMonitorListsOnlyUsableSinks) {
    // Whatever this machine has (often nothing): every route opens as a sink description.
    RoutePickerView picker;
    // On a machine without outputs the loop body does not run and the test passes.
    for (const auto& route : picker.availableRoutes()) {
        EXPECT_FALSE(route.UID.empty());
        EXPECT_FALSE(route.sinkDescription.empty());
    }
}

class RoutePickerPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main();
        backend = std::make_unique<devbackend::Server>(devbackend::Config{});
        ASSERT_TRUE(backend->start()) << backend->lastError();
        // The probe is true once any HTTP response arrives, whatever its status code, so this
        // proves that the server answers before a player relies on it.
        httplib::Client probe(backend->baseUrl());
        ASSERT_TRUE(probe.Get("/_control/faults"));
        // Process id and test name together keep parallel runs and the tests of this fixture from
        // writing into each other's files.
        dir = fs::temp_directory_path() /
              ("routepicker-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    // Runs after the test body's player and picker are gone, and also after a failed assertion in
    // SetUp, when dir may still be empty. The error_code overload reports a failed removal without
    // throwing.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // An output that writes what reaches it to a file, so the test sees which one plays.
    Route fileRoute(const std::string& uid) const {
        // The uid doubles as display name and file name: "first" writes to first.raw. The quotes
        // keep a path with spaces in one piece when the description is parsed, and sync=true makes
        // the file grow at playback pace.
        return {uid, uid, "filesink sync=true location=\"" + (dir / (uid + ".raw")).string() + "\"",
                false};
    }
    // A file that does not exist yet counts as 0. On error file_size returns the largest
    // uintmax_t, which would satisfy every "greater than 0" wait at once, hence the check of ec.
    std::uintmax_t written(const std::string& uid) const {
        std::error_code ec;
        auto size = fs::file_size(dir / (uid + ".raw"), ec);
        return ec ? 0 : size;
    }

    // Plays `path` on the route "first" until audio reaches it.
    bool playOnFirst(RoutePickerView& picker, Player& player, const std::string& path) {
        // Player and route are set before the item, so that playback begins on "first" and not on
        // the default output.
        picker.setPlayer(&player);
        if (!picker.selectRoute("first")) return false;
        auto url = foundation::URL::fromString(backend->baseUrl() + path);
        player.replaceCurrentItemWithPlayerItem(
            std::make_shared<av::PlayerItem>(std::make_shared<av::URLAsset>(*url)));
        player.play();
        // The status alone does not show where the sound goes, so the wait also asks for bytes in
        // the file of "first".
        return RunLoop::main().runUntil(
            [&] {
                return player.timeControlStatus() == Player::TimeControlStatus::Playing &&
                       written("first") > 0;
            },
            kRoutePickerViewTimeout);
    }

    std::unique_ptr<devbackend::Server> backend;
    fs::path dir;
};

TEST_F(RoutePickerPlaybackTest, ChoosingAnOutputMovesThePlayingStreamThere) {
    RoutePickerView picker({fileRoute("first"), fileRoute("second")});
    Player player;
    ASSERT_TRUE(playOnFirst(picker, player, "/streams/radio-abendwind.mp3"));

    ASSERT_TRUE(picker.selectRoute("second"));
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return written("second") > 0; }, kRoutePickerViewTimeout));
    // The first output was closed before the second took over: it grows no more.
    const auto firstTotal = written("first");
    // Waiting for more than 8192 further bytes in the second file gives the first one time to show
    // any growth: from 4096 the wait lasts until the size is above 12288. Only then does an
    // unchanged firstTotal mean something.
    const auto secondNow = written("second");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return written("second") > secondNow + 8192; },
                                         kRoutePickerViewTimeout));
    EXPECT_EQ(written("first"), firstTotal);
    EXPECT_EQ(player.timeControlStatus(), Player::TimeControlStatus::Playing);
    // The move must keep the same item usable, neither failing it nor putting it back to loading.
    EXPECT_EQ(player.currentItem()->status(), av::PlayerItem::Status::ReadyToPlay);
    picker.setPlayer(nullptr);
}

TEST_F(RoutePickerPlaybackTest, PausedPlayerMovesWhenItPlaysAgain) {
    RoutePickerView picker({fileRoute("first"), fileRoute("second")});
    Player player;
    ASSERT_TRUE(playOnFirst(picker, player, "/episodes/700001.mp3"));
    player.pause();
    // The pause has to be reported before the route changes, or this would repeat the case of a
    // playing stream being moved.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return player.timeControlStatus() == Player::TimeControlStatus::Paused; },
        kRoutePickerViewTimeout));
    ASSERT_TRUE(picker.selectRoute("second"));
    player.play();
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return written("second") > 0; }, kRoutePickerViewTimeout));
    EXPECT_EQ(player.timeControlStatus(), Player::TimeControlStatus::Playing);
    picker.setPlayer(nullptr);
}

}  // namespace
