// MPRIS as playerctl sees it, on a private bus: the status follows the player's state
// (a paused radio station is "Paused", so is one waiting for data), Volume acts on the player and
// reads what is heard, and a second instance takes a suffixed name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "av/Player.h"
#include "av/PlayerItem.h"
#include "av/ScriptedEngine.h"
#include "av/SystemVolume.h"
#include "av/URLAsset.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "media/MprisService.h"
#include "media/NowPlayingInfoCenter.h"
#include "media/RemoteCommandCenter.h"
#include "testsupport/PrivateBus.h"

using foundation::RunLoop;
using foundation::Value;
using namespace media;

namespace {

constexpr const char* kName = "tunorastate";
constexpr const char* kStation = "http://radio.test/live.mp3";
constexpr double kMprisPlayerStateTimeout = 10.0;

// Each test has its own bus, engine, player and service, while the two centers are shared by the
// whole process and are therefore reset in SetUp. Members are destroyed in reverse order, so the
// bus goes last.
class MprisPlayerStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.ok());
        // A skip or failed assertion leaves SetUp early: the test body does not run, but TearDown
        // still does, with the later pointers still null.
        if (::access("/usr/bin/playerctl", X_OK) != 0) GTEST_SKIP() << "playerctl missing";
        RunLoop::main();
        NowPlayingInfoCenter::defaultCenter().resetForTesting();
        RemoteCommandCenter::sharedCommandCenter().resetForTesting();
        engine = std::make_shared<av::ScriptedEngine>();
        engine->setPrepareDelay(0);
        av::ScriptedEngine::install(engine);
        player = std::make_unique<av::Player>();
        // playerctl's --player option takes the part after the MPRIS prefix, which is kName.
        options.busName = std::string("org.mpris.MediaPlayer2.") + kName;
        options.busAddress = bus.address();
        options.artworkDirectory = (bus.dir() / "art").string();
        service = std::make_unique<MprisService>(options);
        ASSERT_TRUE(service->start().ok());
        service->setPlayer(player.get());
    }
    // The service lets go of the player before the player is destroyed, and the loop is drained
    // while the engine is still installed, so work left in the queue does not run after its
    // removal. The null check covers a SetUp that stopped before making the service.
    void TearDown() override {
        if (service) service->setPlayer(nullptr);
        service.reset();
        player.reset();
        RunLoop::main().runUntilIdle();
        av::ScriptedEngine::install(nullptr);
    }

    // playerctl's answer (trimmed), run against the private bus.
    std::string playerctl(const std::string& args, const std::string& player = kName) {
        // popen and the reads block this thread until playerctl ends, so the main loop stands
        // still during a call and the service has to answer without it. With stderr joined to the
        // output, an error message comes back as the answer and shows up in the failed comparison.
        const std::string cmd = "DBUS_SESSION_BUS_ADDRESS='" + bus.address() +
                                "' playerctl --player=" + player + " " + args + " 2>&1";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            std::array<char, 256> buf{};
            while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
            ::pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    // Runs the main loop between playerctl calls until it reports `expected`.
    bool statusBecomes(const std::string& expected) {
        std::string last;
        const bool ok = RunLoop::main().runUntil(
            [&] { return (last = playerctl("status")) == expected; }, kMprisPlayerStateTimeout);
        if (!ok) ADD_FAILURE() << "last status: " << last;
        return ok;
    }

    testsupport::PrivateBus bus;
    MprisService::Options options;
    std::shared_ptr<av::ScriptedEngine> engine;
    std::unique_ptr<av::Player> player;
    std::unique_ptr<MprisService> service;
};

TEST_F(MprisPlayerStateTest, PausedRadioStationShowsPausedInPlayerctl) {
    // A live station's now-playing information: no rate, the live flag.
    NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(Value::dictionary(
        {{MediaItemPropertyTitle, "Radio Abendwind"}, {NowPlayingInfoPropertyIsLiveStream, 1}}));
    // With a player attached, its state counts: no item means Stopped, though the live flag alone
    // would make NowPlayingInfoCenter report Playing.
    EXPECT_TRUE(statusBecomes("Stopped"));
    player->replaceCurrentItemWithPlayerItem(std::make_shared<av::PlayerItem>(
        std::make_shared<av::URLAsset>(*foundation::URL::fromString(kStation))));
    player->play();
    EXPECT_TRUE(statusBecomes("Playing"));
    player->pause();
    EXPECT_TRUE(statusBecomes("Paused"));
}

TEST_F(MprisPlayerStateTest, StationWaitingForDataIsPausedNotPlaying) {
    NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(Value::dictionary(
        {{MediaItemPropertyTitle, "Radio Abendwind"}, {NowPlayingInfoPropertyIsLiveStream, 1}}));
    player->replaceCurrentItemWithPlayerItem(std::make_shared<av::PlayerItem>(
        std::make_shared<av::URLAsset>(*foundation::URL::fromString(kStation))));
    player->play();
    EXPECT_TRUE(statusBecomes("Playing"));
    // The output ran dry: the listener still wants sound, but none flows.
    ASSERT_TRUE(engine->stall(kStation));
    EXPECT_TRUE(statusBecomes("Paused"));
    // The rate stays above 0 during the stall, so the status cannot come from the rate alone;
    // after the refill it returns to Playing without another play().
    EXPECT_GT(player->rate(), 0.0f);
    ASSERT_TRUE(engine->refill(kStation));
    EXPECT_TRUE(statusBecomes("Playing"));
}

TEST_F(MprisPlayerStateTest, VolumeIsWritableAndActsOnThePlayer) {
    EXPECT_EQ(playerctl("volume"), "1.000000");
    playerctl("volume 0.4");
    // The write may land after playerctl has returned, hence the wait. 0.4 has no exact float
    // form, so it is compared with a tolerance.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return std::abs(player->volume() - 0.4f) < 1e-4; },
                                         kMprisPlayerStateTimeout));
    player->setVolume(0.25f);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return playerctl("volume") == "0.250000"; },
                                         kMprisPlayerStateTimeout));
    playerctl("volume 7");  // beyond the range: clamped
    // The volume was 0.25 before, so reaching exactly 1 shows that the 7 arrived and was limited.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return player->volume() == 1.0f; },
                                         kMprisPlayerStateTimeout));
}

// The device volume scales what is heard (the cast sender turns it to 0 while a receiver
// plays): a silenced stream reads as volume 0, and its own volume comes back with the device's.
TEST_F(MprisPlayerStateTest, VolumeIsWhatIsHeardWhileTheDeviceIsSilenced) {
    // 0.8 tells the two volumes apart: 0.8 x 0 reads as 0, and 0.8 x 1 reads as 0.8 again, which
    // would fail if silencing the device had overwritten the player's own volume.
    player->setVolume(0.8f);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return playerctl("volume") == "0.800000"; },
                                         kMprisPlayerStateTimeout));
    av::SystemVolume::sharedInstance().setVolume(0);
    std::string last;
    // EXPECT, not ASSERT, so that a timeout still reaches the reset below; the system volume is
    // shared and would stay at 0 for later tests.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return (last = playerctl("volume")) == "0.000000"; },
                                         kMprisPlayerStateTimeout))
        << "last volume: " << last;
    av::SystemVolume::sharedInstance().setVolume(1);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return (last = playerctl("volume")) == "0.800000"; },
                                         kMprisPlayerStateTimeout))
        << "last volume: " << last;
    av::SystemVolume::sharedInstance().resetForTesting();
}

TEST_F(MprisPlayerStateTest, SecondInstanceTakesASuffixedName) {
    // Same options, so the wanted name is already held by the fixture's service. With process id
    // 4242 the second one becomes org.mpris.MediaPlayer2.tunorastate.instance4242, and the first
    // keeps its name.
    MprisService second(options);
    ASSERT_TRUE(second.start().ok());
    const std::string expected = options.busName + ".instance" + std::to_string(::getpid());
    EXPECT_EQ(second.busName(), expected);
    EXPECT_EQ(service->busName(), options.busName);
    const std::string suffixed = std::string(kName) + ".instance" + std::to_string(::getpid());
    EXPECT_EQ(playerctl("status", suffixed), "Stopped");
}

}  // namespace
