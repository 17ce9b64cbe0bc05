// The player against a real Icecast server on loopback, fed by a source client of the test's
// own, as listeners meet it: a source that pauses, one that goes away and comes back, one
// that is gone for good, and titles set through the server's admin interface. Real time on a
// fake sink; every wait is bounded. Skipped with a message where icecast2 cannot start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "IcecastServer.h"
#include "PlaybackTestSupport.h"
#include "av/MediaError.h"
#include "av/Player.h"
#include "av/PlayerItem.h"
#include "media/NowPlayingInfoCenter.h"
#include "playback/MediaControlsPublisher.h"
#include "playback/PlayerNotifications.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/ScopedObserver.h"

namespace tunora::testing {
namespace {

using foundation::Value;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kMount = "/live.mp3";
constexpr const char* kStation = "icecast-radio";
constexpr int kSourceTimeout = 10;  // seconds, the server's

double secondsSince(SteadyClock::time_point t) {
    return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

std::string loopAudio() {
    std::ifstream in(TUNORA_LOOP_MP3, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The system clock plus time a test skips: the player's timers see the skipped time pass
// at once, while GStreamer and the server keep real time.
class SkippingClock final : public foundation::Clock {
public:
    foundation::Date now() const override {
        return system_.now().dateByAddingTimeInterval(skipped_.load());
    }
    double monotonic() const override { return system_.monotonic() + skipped_.load(); }
    void skip(double seconds) { skipped_ = skipped_.load() + seconds; }

private:
    foundation::SystemClock system_;
    std::atomic<double> skipped_{0};
};

class IcecastLiveTest : public PlaybackTest {
protected:
    void SetUp() override {
        foundation::Clock::setCurrentForTesting(clock_);
        PlaybackTest::SetUp();
        if (!std::getenv("TUNORA_AUDIO_SINK"))
            av::Player::setDefaultAudioSink("fakesink sync=true");
        server = std::make_unique<IcecastServer>(kSourceTimeout);
        if (!server->ready()) GTEST_SKIP() << "Icecast cannot start here: " << server->error();
        source = std::make_unique<IcecastSource>(server->port(), kMount, loopAudio());
        ASSERT_TRUE(source->connect()) << "the source client was refused";
        grantAllowance(50, 3000);
        defaults().setBool(true, Player::AutoReconnectKey);
        failureToken = testsupport::ScopedObserver(
            foundation::NotificationCenter::defaultCenter(),
            av::PlayerItem::FailedToPlayToEndTimeNotification, nullptr,
            foundation::NotificationCenter::Delivery::PostingThread,
            [this](const foundation::Notification& n) {
                failures.emplace_back(
                    SteadyClock::now(),
                    n.userInfo[av::PlayerItem::FailedToPlayToEndTimeErrorKey]["code"]
                        .integerValue());
            });
    }
    void TearDown() override {
        failureToken.reset();
        Player::stop();
        PlaybackTest::TearDown();
        source.reset();
        server.reset();
    }

    bool waitFor(const std::function<bool()>& done, double seconds = 30) {
        return foundation::RunLoop::main().runUntil(done, seconds);
    }
    void runFor(double seconds) {
        const auto until = SteadyClock::now();
        waitFor([&] { return secondsSince(until) >= seconds; }, seconds + 5);
    }
    long long lastStatus() {
        auto s = statusesOf(kStation);
        return s.empty() ? -1 : s.back();
    }
    void playStation() {
        request(playInfoOf(radio(kStation, {{server->url(kMount), "audio/mpeg", 64}})));
        ASSERT_TRUE(waitFor([&] { return lastStatus() == StreamIsPlaying; }))
            << "the server's log:\n" << server->errorLog();
    }

    std::shared_ptr<SkippingClock> clock_ = std::make_shared<SkippingClock>();
    std::unique_ptr<IcecastServer> server;
    std::unique_ptr<IcecastSource> source;
    std::vector<std::pair<SteadyClock::time_point, long long>> failures;
    testsupport::ScopedObserver failureToken;
};

// The source pauses for 5 s: the output runs dry, waiting is published within a second of
// that, and the same connection plays again once the source sends.
TEST_F(IcecastLiveTest, SourcePausedShowsWaitingThenPlaysOnTheSameConnection) {
    playStation();
    runFor(2);
    auto item = player->avPlayer().currentItem();
    ASSERT_TRUE(item);
    source->fallSilent();
    const auto silentFrom = SteadyClock::now();
    double lastTime = -1;
    auto lastMove = SteadyClock::now();
    ASSERT_TRUE(waitFor([&] {
        const double t = item->currentTime();
        if (t > lastTime + 0.01) {
            lastTime = t;
            lastMove = SteadyClock::now();
        }
        return lastStatus() == StreamIsLoading;
    }));
    EXPECT_LT(secondsSince(lastMove), 1.0) << "waiting published late after the output ran dry";
    EXPECT_EQ(player->avPlayer().timeControlStatus(),
              av::Player::TimeControlStatus::WaitingToPlayAtSpecifiedRate);
    EXPECT_EQ(player->avPlayer().reasonForWaitingToPlay(),
              av::Player::WaitingToMinimizeStallsReason);
    runFor(std::max(0.0, 5.0 - secondsSince(silentFrom)));
    source->resume();
    ASSERT_TRUE(waitFor([&] { return lastStatus() == StreamIsPlaying; }));
    EXPECT_EQ(player->avPlayer().currentItem(), item) << "the same item plays on";
    EXPECT_TRUE(failures.empty());
    for (auto status : statusesOf(kStation)) EXPECT_NE(status, StreamFailedPlaying);
    EXPECT_EQ(server->listenerConnections(), 1);
}

// The source goes away for 40 s: the server drops it after its time-out and closes the
// listener's connection, which is reported at once; the reconnects follow every 15 s (the
// mount is missing at first) and play again once the mount is live.
TEST_F(IcecastLiveTest, SourceGoneAndBackIsReportedAndReconnectedOnSchedule) {
    playStation();
    runFor(2);
    auto first = player->avPlayer().currentItem();
    source->fallSilent();
    const auto silentFrom = SteadyClock::now();
    ASSERT_TRUE(waitFor([&] { return !failures.empty(); }, kSourceTimeout + 20));
    const double reportedAfter =
        std::chrono::duration<double>(failures.front().first - silentFrom).count();
    EXPECT_LT(reportedAfter, kSourceTimeout + 2.0);
    EXPECT_EQ(failures.front().second, av::MediaError::NetworkConnectionLost);
    EXPECT_TRUE(player->hasPendingReconnect());
    EXPECT_EQ(lastStatus(), StreamIsLoading);

    // Items as the reconnects make them, with the moment each was seen.
    std::vector<double> attempts;  // seconds after the failure
    auto current = first;
    auto follow = [&] {
        auto now = player->avPlayer().currentItem();
        if (now && now != current) {
            attempts.push_back(
                std::chrono::duration<double>(SteadyClock::now() - failures.front().first).count());
        }
        if (now) current = now;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            follow();
            return secondsSince(silentFrom) >= 40;
        },
        50));
    source->disconnect();  // the server has dropped it already
    ASSERT_TRUE(source->connect()) << "the mount came back";
    ASSERT_TRUE(waitFor(
        [&] {
            follow();
            return lastStatus() == StreamIsPlaying && player->avPlayer().currentItem() != first;
        },
        45));
    ASSERT_FALSE(attempts.empty());
    EXPECT_GE(attempts.front(), Player::ReconnectDelay - 0.5);
    EXPECT_LT(attempts.front(), Player::ReconnectDelay + 3.0);
    for (std::size_t i = 1; i < attempts.size(); ++i)
        EXPECT_GE(attempts[i] - attempts[i - 1], Player::ReconnectDelay - 0.5);
    EXPECT_TRUE(alternatives.empty());
    EXPECT_EQ(server->listenerConnections(), 2);

    // The server logs each connection when it ends: both requests for the mount are there.
    Player::stop();
    int served = 0;
    EXPECT_TRUE(waitFor(
        [&] {
            served = 0;
            for (const auto& line : server->accessLog())
                if (line.find(std::string("GET ") + kMount) != std::string::npos &&
                    line.find("\" 200 ") != std::string::npos)
                    ++served;
            return served >= 2;
        },
        10))
        << served;
}

// The source never comes back: the reconnects run out with the window (a minute here, most
// of it skipped on the player's clock), failed is published and the listener is offered the
// alternatives.
TEST_F(IcecastLiveTest, SourceGoneForGoodGivesUpAndTellsTheListener) {
    defaults().setInteger(1, Player::ReconnectRetriesKey);
    playStation();
    runFor(1);
    source->disconnect();  // the mount ends at once
    ASSERT_TRUE(waitFor([&] { return !failures.empty(); }, 20));
    for (int i = 0; i < 8 && alternatives.empty(); ++i) {
        waitFor([&] { return player->hasPendingReconnect() || !alternatives.empty(); }, 20);
        if (alternatives.empty()) clock_->skip(Player::ReconnectDelay + 5);
        waitFor([&] { return !player->hasPendingReconnect() || !alternatives.empty(); }, 5);
    }
    ASSERT_TRUE(waitFor([&] { return !alternatives.empty(); }, 20));
    EXPECT_EQ(alternatives, std::vector<std::string>{kStation});
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(lastStatus(), StreamFailedPlaying) << ::testing::PrintToString(statusesOf(kStation));
    EXPECT_EQ(player->playState(), Player::PlayStateFailed);
    EXPECT_FALSE(player->hasPendingReconnect());
}

// Titles set through the admin interface reach the desktop (MPRIS, as playerctl reads it) and
// the now-playing information, each once and in order.
TEST_F(IcecastLiveTest, AdminTitlesReachMprisAndNowPlayingInOrder) {
    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    if (::access("/usr/bin/playerctl", X_OK) != 0) GTEST_SKIP() << "playerctl missing";
    media::NowPlayingInfoCenter::defaultCenter().resetForTesting();
    media::MprisService::Options options;
    options.busName = "org.mpris.MediaPlayer2.tunoraicecast";
    options.busAddress = bus.address();
    options.artworkDirectory = (bus.dir() / "art").string();
    MediaControlsPublisher controls(options);
    ASSERT_TRUE(controls.start(*player).ok());
    auto playerctl = [&](const std::string& args) {
        const std::string cmd = "DBUS_SESSION_BUS_ADDRESS='" + bus.address() +
                                "' playerctl --player=tunoraicecast " + args + " 2>&1";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            std::array<char, 256> buf{};
            while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
            ::pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    };
    std::vector<std::string> announced;
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(),
        PlayerNotification::StreamNowPlayingChanged, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) {
            announced.push_back(n.userInfo["nowPlaying"].stringValue());
        });
    playStation();
    EXPECT_TRUE(waitFor([&] { return playerctl("status") == "Playing"; }));
    const std::vector<std::string> titles{"Artist A - Song One", "Artist B - Song Two",
                                          "Artist C - Song Three"};
    for (const auto& title : titles) {
        ASSERT_TRUE(server->setTitle(kMount, title));
        std::string shown;
        EXPECT_TRUE(waitFor([&] { return (shown = playerctl("metadata title")) == title; }))
            << shown;
        EXPECT_EQ(media::NowPlayingInfoCenter::defaultCenter()
                      .nowPlayingInfo()[media::MediaItemPropertyTitle]
                      .stringValue(),
                  title);
    }
    // The notification is queued: it follows the same pass of the main loop.
    waitFor([&] { return announced.size() >= titles.size(); }, 5);
    token.reset();
    EXPECT_EQ(announced, titles);
    controls.stop();
}

}  // namespace
}  // namespace tunora::testing
