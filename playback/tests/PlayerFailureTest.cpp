// Failures on the scripted engine and virtual time: which reaction each error code and
// network state gets, the capped same-URL retries, the debounced reconnect and what cancels
// it, live streams that drop, and the failure history.
#include <gtest/gtest.h>

#include <algorithm>

#include "PlaybackTestSupport.h"
#include "av/MediaError.h"
#include "av/Player.h"
#include "av/PlayerItem.h"
#include "av/ScriptedEngine.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "media/NowPlayingInfoCenter.h"
#include "testsupport/ScopedObserver.h"
#include "ui/Image.h"
#include "ui/Pasteboard.h"

namespace tunora::testing {
namespace {

using foundation::Value;
using Kind = av::ScriptedEngine::Step::Kind;

// The two tables of cases also use this one as the station's second stream. It has no failing
// script there, so an attach to it shows that the player moved on.
constexpr const char* kPlayerFailureMp3 = "http://127.0.0.1:9/streams/one.mp3";
constexpr const char* kPlayerFailureAac = "http://127.0.0.1:9/streams/one.aac";
constexpr const char* kM3u8 = "http://127.0.0.1:9/streams/one.m3u8";

class NormalDevice : public TNRAnalyticsHelper {
public:
    // Gives a fixed answer whatever build the tests run in, so that the failure history is checked
    // as on a normal device.
    bool isDebugRunOrTestDevice() override { return false; }
};

class PlayerFailureTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        engine = std::make_shared<av::ScriptedEngine>();
        av::ScriptedEngine::install(engine);
        grantAllowance(1000, 100000);  // no pre-roll in the way
        // Delivered on the posting thread, so an error is in the list as soon as it has been
        // posted, without another run of the loop.
        errorToken = testsupport::ScopedObserver(
            foundation::NotificationCenter::defaultCenter(), PlayerNotification::PlaybackError,
            nullptr, foundation::NotificationCenter::Delivery::PostingThread,
            [this](const foundation::Notification& n) { errors.push_back(n.userInfo); });
    }
    // The observer goes first, since its handler writes into this fixture. The player is then torn
    // down with the scripted engine still installed, and the shared analytics object is dropped at
    // the end.
    void TearDown() override {
        errorToken.reset();
        PlaybackTest::TearDown();
        av::ScriptedEngine::install(nullptr);
        TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
    }
    // The first drain lets a request reach the engine and set its timers. If the clock moved
    // first, those timers would start late and the times worked out in the tests would not hold.
    void settle(double seconds) {
        auto& loop = foundation::RunLoop::main();
        loop.runUntilIdle();
        loop.advance(seconds);
        loop.runUntilIdle();
    }
    // The station played just now (the reconnect window counts from here).
    void streamedMinutesAgo(double minutes) {
        // Measured back from the virtual time now. The tests call it after the request has been
        // run and before the scripted failure 0.2 s later, because the failure is what reads the
        // date.
        defaults().setObject(
            Value(foundation::Clock::current().now().dateByAddingTimeInterval(-minutes * 60)),
            Player::LastStreamingDateKey);
    }
    // The engine notes one entry for each attach, so this counts attempts to open the URL. The
    // number keeps growing for the whole test, and the table below therefore compares it with a
    // count taken before.
    long long attachedCount(const std::string& url) const {
        const auto& a = engine->attachedURLs();
        return std::count(a.begin(), a.end(), url);
    }

    // In place before SetUp runs and kept until after TearDown, so the delays in these tests pass
    // without real waiting.
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<av::ScriptedEngine> engine;
    std::vector<Value> errors;
    // Declared after the list its handler fills, so it is destroyed before that list.
    testsupport::ScopedObserver errorToken;
};

// What the player does about a failure, as seen from outside. The switch in the table test decides
// what has to be true for each value.
enum class Reaction { RetrySame, NeutralAgent, NextStream, Reconnect, GiveUp, Toast };

// Used for the message of a failed expectation alone, so the texts may change freely.
const char* name(Reaction r) {
    switch (r) {
        case Reaction::RetrySame:
            return "retry same URL";
        case Reaction::NeutralAgent:
            return "neutral user agent";
        case Reaction::NextStream:
            return "next stream";
        case Reaction::Reconnect:
            return "reconnect";
        case Reaction::GiveUp:
            return "give up";
        case Reaction::Toast:
            return "toast";
    }
    return "";
}

// Each row runs a station whose first stream fails after 0.2 s and looks at the player at 0.5 s,
// before the first back-off or a reconnect is due. What is pending and what has already been
// attached tell the reactions apart.
TEST_F(PlayerFailureTest, EachErrorCodeAndNetworkStateGetsItsReaction) {
    struct Case {
        const char* what;
        // Rows have to use the kM3u8 constant itself: the MIME type is chosen below by comparing
        // pointers, not text.
        const char* url;  // the station's first stream; a second mp3 follows
        long long code;
        // The rows fill these flags by position. In "no code, streamed recently" the fifth field
        // after the URL and code is true, which is recent, so a new flag in the middle would shift
        // the meaning of the rows.
        bool reachable = true, metered = false, wifiOnly = false, useAll = false;
        bool recent = false, alreadyBlocking = false;
        Reaction expected;
    };
    // The same code leads to different reactions. With -1001 a playlist is tried again, a direct
    // URL moves to the next stream if all streams may be used and otherwise gives up. The two
    // toast rows allow all streams and have recent sound, which shows that the network state is
    // decided before either is considered. Recent sound alone brings no reconnect for -1001, but
    // it does for 0 and -16830.
    const Case cases[] = {
        {"connection lost, new radio", kPlayerFailureAac, -1005, true, false, false, false, false,
         false, Reaction::NeutralAgent},
        {"connection lost, blocking radio", kPlayerFailureAac, -1005, true, false, false, false,
         false, true, Reaction::GiveUp},
        {"playlist, timeout", kM3u8, -1001, true, false, false, false, false, false,
         Reaction::RetrySame},
        {"playlist, auth required", kM3u8, -1013, true, false, false, false, false, false,
         Reaction::GiveUp},
        {"playlist, unavailable", kM3u8, -1008, true, false, false, false, false, false,
         Reaction::GiveUp},
        {"playlist, unsupported URL", kM3u8, -1002, true, false, false, false, false, false,
         Reaction::GiveUp},
        {"playlist, no permission", kM3u8, -1102, true, false, false, false, false, false,
         Reaction::GiveUp},
        {"playlist, no such file", kM3u8, -1100, true, false, false, false, false, false,
         Reaction::GiveUp},
        {"permanent playlist code, all streams", kM3u8, -1008, true, false, false, true, false,
         false, Reaction::NextStream},
        {"direct URL, all streams", kPlayerFailureAac, -1001, true, false, false, true, false,
         false, Reaction::NextStream},
        {"direct URL, all streams off", kPlayerFailureAac, -1001, true, false, false, false, true,
         false, Reaction::GiveUp},
        {"no code, streamed recently", kPlayerFailureAac, 0, true, false, false, false, true, false,
         Reaction::Reconnect},
        {"no code, never streamed", kPlayerFailureAac, 0, true, false, false, false, false, false,
         Reaction::GiveUp},
        {"pipeline code, streamed recently", kPlayerFailureAac, -16830, true, false, false, false,
         true, false, Reaction::Reconnect},
        {"no network", kPlayerFailureAac, -1009, false, false, false, true, true, false,
         Reaction::Toast},
        {"Wi-Fi only on a metered network", kPlayerFailureAac, -1001, true, true, true, true, true,
         false, Reaction::Toast},
        {"metered network without Wi-Fi only", kPlayerFailureAac, -1001, true, true, false, true,
         false, false, Reaction::NextStream},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new subdomain for each row, because the list of blocking radios and the published
        // statuses go by station; a reused name would carry one row's result into the next.
        const std::string subdomain = "case" + std::to_string(n++);
        engine->setScript(c.url, {{0.2, Kind::Fail, c.code}});
        setNetwork(c.reachable, c.metered);
        defaults().setBool(c.wifiOnly, Player::StreamingViaWiFiOnlyKey);
        defaults().setBool(c.useAll, Player::UseAllStreamsKey);
        defaults().setBool(true, Player::AutoReconnectKey);
        // Puts the station where it would be after a first -1005. The second such failure must
        // give up, or the neutral user agent would be tried without end.
        if (c.alreadyBlocking) player->addBlockingRadio(subdomain);
        alternatives.clear();
        auto station =
            radio(subdomain, {{c.url, c.url == kM3u8 ? "audio/x-mpegurl" : "audio/aac", 64},
                              {kPlayerFailureMp3, "audio/mpeg", 128}});
        // The URLs are shared by the rows, so earlier rows have already raised these counts.
        const long long before = attachedCount(c.url), mp3Before = attachedCount(kPlayerFailureMp3);
        request(playInfoOf(station));
        // Attaches the stream without moving the clock, which leaves time to set the last
        // streaming date before the failure.
        foundation::RunLoop::main().runUntilIdle();
        if (c.recent) streamedMinutesAgo(1);
        settle(0.5);  // failed at 0.2; the first back-off is 1 s

        // The failure is the second status published for the station, and it is published even
        // where the player goes on by itself.
        EXPECT_EQ(statusesOf(subdomain).at(1), StreamFailedPlaying) << name(c.expected);
        // The first attempt makes before + 1, so anything above that is a second attach of the
        // same URL.
        const bool retriedSame = attachedCount(c.url) > before + 1;
        const bool nextStream = attachedCount(kPlayerFailureMp3) > mp3Before;
        switch (c.expected) {
            case Reaction::RetrySame:
                EXPECT_TRUE(player->hasPendingRetry());
                EXPECT_FALSE(retriedSame);  // only after the back-off
                // Now at 1.5 s: the failure at 0.2 s plus the 1 s back-off gives a second attach
                // at 1.2 s. That one fails at 1.4 s and the next back-off is longer, so the count
                // is exactly before + 2.
                settle(1.0);
                EXPECT_EQ(attachedCount(c.url), before + 2);
                break;
            case Reaction::NeutralAgent:
                // The radio is remembered as blocking and tried again at once, with no back-off,
                // so the second attach falls within the first half second.
                EXPECT_TRUE(player->isBlockingRadio(subdomain));
                EXPECT_TRUE(retriedSame);
                break;
            case Reaction::NextStream:
                EXPECT_TRUE(nextStream);
                EXPECT_EQ(player->currentStreamURL(),
                          std::optional<std::string>(kPlayerFailureMp3));
                break;
            case Reaction::Reconnect:
                // The reconnect is merely scheduled at this point; an attach this early would mean
                // that its delay was skipped.
                EXPECT_TRUE(player->hasPendingReconnect());
                EXPECT_FALSE(retriedSame);
                break;
            case Reaction::GiveUp:
                // Alternatives are offered once, for this station, and nothing may be left that
                // would start a stream after the listener was told.
                EXPECT_EQ(alternatives, std::vector<std::string>{subdomain});
                EXPECT_FALSE(retriedSame || nextStream || player->hasPendingReconnect() ||
                             player->hasPendingRetry());
                break;
            case Reaction::Toast:
                // A network problem is not the station's fault, so no alternatives are offered and
                // nothing is scheduled.
                EXPECT_TRUE(alternatives.empty());
                EXPECT_FALSE(retriedSame || nextStream || player->hasPendingReconnect() ||
                             player->hasPendingRetry());
                break;
        }
        // Ends what the row left pending before the next one changes the script, the network and
        // the settings.
        Player::pause();
        settle(0.1);
    }
}

TEST_F(PlayerFailureTest, PlaylistRetriesAreCappedThenOneReconnectFollows15sAfterTheLast) {
    defaults().setBool(true, Player::AutoReconnectKey);
    engine->setScript(kM3u8, {{0.2, Kind::Fail, 0}});
    auto station = radio("list", {{kM3u8, "audio/x-mpegurl", 0}});
    request(playInfoOf(station));
    foundation::RunLoop::main().runUntilIdle();
    // Has no effect on the playlist retries, but the reconnect after the last of them needs recent
    // sound.
    streamedMinutesAgo(1);
    // The whole course from the request: attaches at 0, 1.2, 3.4 and 7.6 s, failures at 0.2, 1.4,
    // 3.6 and 7.8 s. The checks at 0.5, 1.5, 3.5 and 8 s fall between them and see 1, 2, 3 and 4
    // attaches.
    settle(0.5);
    EXPECT_EQ(attachedCount(kM3u8), 1);
    // Back-off 1, 2, 4 s, each retry failing 0.2 s after it started.
    settle(1.0);
    EXPECT_EQ(attachedCount(kM3u8), 2);
    settle(2.0);
    EXPECT_EQ(attachedCount(kM3u8), 3);
    settle(4.5);
    EXPECT_EQ(attachedCount(kM3u8), 4);
    // Four attaches are the first attempt and three retries. With the cap reached, the player
    // changes from retrying to a reconnect.
    EXPECT_EQ(player->sameURLRetries(), Player::MaxSameURLRetries);
    EXPECT_FALSE(player->hasPendingRetry());
    EXPECT_TRUE(player->hasPendingReconnect());
    // While a reconnect is pending the station is shown as loading and not as failed.
    EXPECT_EQ(statusesOf("list").back(), StreamIsLoading);
    // At 22 s the reconnect is still to come: it is due 15 s after the last failure at 7.8 s,
    // which is 22.8 s. The next step, to 23.5 s, passes that and the 0.3 s until the stream is
    // ready.
    settle(14.0);
    EXPECT_EQ(attachedCount(kM3u8), 4);
    // The stream is back: the reconnect plays it, started once, and the count resets.
    engine->setScript(kM3u8, {{0.3, Kind::Ready}});
    settle(1.5);
    EXPECT_EQ(attachedCount(kM3u8), 5);
    EXPECT_EQ(statusesOf("list").back(), StreamIsPlaying);
    EXPECT_EQ(player->sameURLRetries(), 0);
    EXPECT_EQ(player->avPlayer().rate(), 1.0f);
}

TEST_F(PlayerFailureTest, ReconnectIsCancelledByPauseSwitchAndPlaying) {
    defaults().setBool(true, Player::AutoReconnectKey);
    engine->setScript(kPlayerFailureAac, {{0.2, Kind::Fail, 0}});
    auto station = radio("live", {{kPlayerFailureAac, "audio/aac", 64}});
    auto other = radio("other", {{kPlayerFailureMp3, "audio/mpeg", 128}});
    // Leaves the player with a failed stream and a reconnect pending, having attached the URL
    // once. Code 0 together with recent sound is what leads there.
    auto failOnce = [&] {
        request(playInfoOf(station));
        foundation::RunLoop::main().runUntilIdle();
        streamedMinutesAgo(1);
        settle(0.5);
        ASSERT_TRUE(player->hasPendingReconnect());
    };

    failOnce();
    Player::pause();
    EXPECT_FALSE(player->hasPendingReconnect());
    // Longer than the 15 s delay, so a reconnect that was not really cancelled would show up as
    // another attach.
    settle(20);
    EXPECT_EQ(attachedCount(kPlayerFailureAac), 1);
    EXPECT_EQ(statusesOf("live").back(), StreamIsNotPlaying);

    failOnce();
    request(playInfoOf(other));
    // Drains the queue without moving the clock: the switch itself cancels the reconnect, not the
    // moment when the other station begins to play.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(player->hasPendingReconnect());
    settle(20);
    // One attach for each call of failOnce and none from a reconnect.
    EXPECT_EQ(attachedCount(kPlayerFailureAac), 2);
    EXPECT_EQ(statusesOf("other").back(), StreamIsPlaying);
}

TEST_F(PlayerFailureTest, ReconnectGivesUpWhenStreamingWasTooLongAgoOrTheFeatureIsOff) {
    engine->setScript(kPlayerFailureAac, {{0.2, Kind::Fail, 0}});
    auto station = radio("old", {{kPlayerFailureAac, "audio/aac", 64}});
    defaults().setBool(true, Player::AutoReconnectKey);
    request(playInfoOf(station));
    foundation::RunLoop::main().runUntilIdle();
    streamedMinutesAgo(6);  // window of 5 minutes when TNRReconnectRetries is absent
    settle(0.5);
    EXPECT_FALSE(player->hasPendingReconnect());
    EXPECT_EQ(alternatives, std::vector<std::string>{"old"});
    // Paused and stopped, then given up: failed is what the listener is shown last.
    EXPECT_EQ(player->playState(), Player::PlayStateFailed);
    EXPECT_EQ(statusesOf("old").back(), StreamFailedPlaying);

    alternatives.clear();
    // The setting counts minutes. Sound 6 minutes ago was outside the default window of 5 but lies
    // inside this one of 10, so the same failure now schedules a reconnect.
    defaults().setInteger(10, Player::ReconnectRetriesKey);
    request(playInfoOf(station));
    foundation::RunLoop::main().runUntilIdle();
    streamedMinutesAgo(6);
    settle(0.5);
    EXPECT_TRUE(player->hasPendingReconnect());
    // Drops the pending reconnect, so that the last part starts with none.
    Player::pause();

    defaults().setBool(false, Player::AutoReconnectKey);
    request(playInfoOf(station));
    foundation::RunLoop::main().runUntilIdle();
    // Well inside the window, so the switched-off feature is the one reason left to give up.
    streamedMinutesAgo(1);
    settle(0.5);
    EXPECT_FALSE(player->hasPendingReconnect());
    // The list was cleared before the second part, which offered nothing, so this one entry comes
    // from the last failure.
    EXPECT_EQ(alternatives, std::vector<std::string>{"old"});
}

TEST_F(PlayerFailureTest, LiveStreamThatDropsShowsLoadingAndReconnectsByItself) {
    defaults().setBool(true, Player::AutoReconnectKey);
    auto station = radio("drop", {{kPlayerFailureAac, "audio/aac", 64}});
    request(playInfoOf(station));
    // No streaming date is written by hand here: playing for these seconds provides it, and the
    // reconnect below relies on it.
    settle(3);
    ASSERT_EQ(statusesOf("drop").back(), StreamIsPlaying);
    ASSERT_TRUE(engine->fail(kPlayerFailureAac, -1005));  // after ready: failed to play to its end
    settle(0.1);
    EXPECT_EQ(statusesOf("drop").back(), StreamIsLoading);
    // The same -1005 that switches to the neutral user agent when a start fails leads to a
    // reconnect once the stream has played.
    EXPECT_TRUE(player->hasPendingReconnect());
    // The drop came at 3 s, so the reconnect is due at 18 s. This step reaches 17.6 s with one
    // attach, and the next reaches 19.6 s with the second one playing.
    settle(14.5);
    EXPECT_EQ(attachedCount(kPlayerFailureAac), 1);
    settle(2);
    EXPECT_EQ(attachedCount(kPlayerFailureAac), 2);
    EXPECT_EQ(statusesOf("drop").back(), StreamIsPlaying);

    // Without reconnects the drop is published as failed and the player gives up.
    defaults().setBool(false, Player::AutoReconnectKey);
    // The stream is playing again after the reconnect, so this is a second drop and not a failed
    // start.
    ASSERT_TRUE(engine->fail(kPlayerFailureAac, -1005));
    settle(0.1);
    EXPECT_EQ(statusesOf("drop").back(), StreamFailedPlaying);
    EXPECT_EQ(alternatives, std::vector<std::string>{"drop"});
    EXPECT_FALSE(player->hasPendingReconnect());
}

// While sound comes the last-streaming date is written at most every half minute, yet a drop
// reads it as of the last second of sound.
TEST_F(PlayerFailureTest, LastStreamingDateIsWrittenCoarselyYetReadAsOfTheLastSound) {
    defaults().setBool(true, Player::AutoReconnectKey);
    auto station = radio("coarse", {{kPlayerFailureAac, "audio/aac", 64}});
    request(playInfoOf(station));
    settle(3);
    ASSERT_EQ(statusesOf("coarse").back(), StreamIsPlaying);
    // Age in seconds of the stored date in virtual time. If no date is stored the answer is huge,
    // so the upper limits below fail as well.
    auto age = [] {
        const Value date = defaults().objectForKey(Player::LastStreamingDateKey);
        EXPECT_TRUE(date.isDate());
        return date.isDate() ? foundation::Clock::current().now().timeIntervalSinceDate(date.date())
                             : 1e9;
    };
    settle(10);
    // After 13 s the stored date is still the one from about the start. A younger one would mean
    // that it is written more often than meant.
    EXPECT_GE(age(), 9);
    settle(30);
    // At 43 s the date has been renewed at least once, since the start lies more than 31 s back.
    EXPECT_LE(age(), 31);
    settle(5);
    ASSERT_TRUE(engine->fail(kPlayerFailureAac, -1005));
    settle(0.1);
    // The drop stores the time kept back in memory. Without that the date could be up to half a
    // minute old and the reconnect window would end too early.
    EXPECT_LE(age(), 1.5);
    EXPECT_TRUE(player->hasPendingReconnect());

    // A date someone else wrote meanwhile is not overwritten by one kept back.
    settle(20);
    ASSERT_EQ(statusesOf("coarse").back(), StreamIsPlaying);
    settle(5);
    // Six minutes are outside the default window of 5. If the player wrote its own newer time over
    // this one at the drop, it would find recent sound and reconnect.
    streamedMinutesAgo(6);
    ASSERT_TRUE(engine->fail(kPlayerFailureAac, -1005));
    settle(0.1);
    EXPECT_FALSE(player->hasPendingReconnect());
    EXPECT_EQ(statusesOf("coarse").back(), StreamFailedPlaying);
}

// The server's mount is not back when the reconnect comes (404): the next reconnect follows
// 15 s later while the last sound is recent; it plays once the mount is back, and the end of
// the window gives up with failed published.
TEST_F(PlayerFailureTest, FailedReconnectIsFollowedByTheNextWithinTheWindow) {
    defaults().setBool(true, Player::AutoReconnectKey);
    // A window of one minute, short enough for the end of this test to run past it.
    defaults().setInteger(1, Player::ReconnectRetriesKey);
    auto station = radio("mount", {{kPlayerFailureAac, "audio/aac", 64}});
    request(playInfoOf(station));
    settle(3);
    ASSERT_EQ(statusesOf("mount").back(), StreamIsPlaying);
    // The script is for the attaches to come; the stream now playing is broken by the call after
    // it. Set in this order, the first reconnect already meets the missing mount.
    engine->setScript(kPlayerFailureAac, {{0.2, Kind::Fail, -1008}});  // the mount is gone
    ASSERT_TRUE(engine->fail(kPlayerFailureAac, -1005));
    // From the drop at 3 s the first reconnect comes at 18 s and fails at 18.2 s, and the clock
    // now stands at 19 s. The second is due at 33.2 s and the third at 48.4 s, and the steps below
    // end just after each.
    settle(16);
    EXPECT_EQ(attachedCount(kPlayerFailureAac), 2);
    EXPECT_TRUE(player->hasPendingReconnect());
    EXPECT_TRUE(alternatives.empty());
    EXPECT_EQ(statusesOf("mount").back(), StreamIsLoading);
    settle(15);
    EXPECT_EQ(attachedCount(kPlayerFailureAac), 3);
    engine->setScript(kPlayerFailureAac, {{0.3, Kind::Ready}});  // the mount is back
    settle(16);
    EXPECT_EQ(attachedCount(kPlayerFailureAac), 4);
    EXPECT_EQ(statusesOf("mount").back(), StreamIsPlaying);
    // Failed reconnects inside the window are not shown to the listener as giving up.
    EXPECT_TRUE(alternatives.empty());

    // Gone for good: reconnects until a minute after the last sound, then failed.
    engine->setScript(kPlayerFailureAac, {{0.2, Kind::Fail, -1008}});
    ASSERT_TRUE(engine->fail(kPlayerFailureAac, -1005));
    // Stops at the first offer of alternatives and after two minutes at the latest, so a player
    // that went on reconnecting would fail the test instead of hanging it.
    for (int i = 0; i < 12 && alternatives.empty(); ++i) settle(10);
    EXPECT_EQ(alternatives, std::vector<std::string>{"mount"});
    // Four attaches so far, and about 15, 30 and 45 s after the second drop three more fit into
    // the minute. The exact number at its edge is left open.
    EXPECT_GE(attachedCount(kPlayerFailureAac), 7);
    EXPECT_FALSE(player->hasPendingReconnect());
    EXPECT_EQ(statusesOf("mount").back(), StreamFailedPlaying);
    EXPECT_EQ(player->playState(), Player::PlayStateFailed);
}

// "Play" after the item's run ended with the connection lost: a new item and connection,
// never "playing" over the dead item.
TEST_F(PlayerFailureTest, PlayingAgainAfterTheItemDiedMakesANewItem) {
    // With reconnects off, a second attach can come from play() and from nothing else.
    defaults().setBool(false, Player::AutoReconnectKey);
    auto station = radio("dead", {{kPlayerFailureAac, "audio/aac", 64}});
    request(playInfoOf(station));
    settle(3);
    ASSERT_TRUE(engine->fail(kPlayerFailureAac, -1005));
    settle(0.1);
    ASSERT_EQ(statusesOf("dead").back(), StreamFailedPlaying);
    // Makes sure that the engine has ended the old run; otherwise playing again could simply go on
    // with it.
    ASSERT_FALSE(engine->isRunning(kPlayerFailureAac));
    Player::play();
    settle(1);
    EXPECT_EQ(attachedCount(kPlayerFailureAac), 2);
    EXPECT_TRUE(engine->isRunning(kPlayerFailureAac));
    EXPECT_EQ(statusesOf("dead").back(), StreamIsPlaying);
    // The published status alone could be wrong, so the player underneath is asked as well.
    EXPECT_EQ(player->avPlayer().timeControlStatus(), av::Player::TimeControlStatus::Playing);
}

TEST_F(PlayerFailureTest, WaitingForDataShowsRateZeroInTheNowPlayingInformation) {
    auto station = radio("stall", {{kPlayerFailureAac, "audio/aac", 64}});
    request(playInfoOf(station));
    settle(3);
    ASSERT_EQ(statusesOf("stall").back(), StreamIsPlaying);
    const auto& center = media::NowPlayingInfoCenter::defaultCenter();
    // While playing, the rate entry is left out altogether. It appears with 0 during the wait and
    // has to be removed again, since a zero left behind would show a playing stream as standing
    // still.
    EXPECT_TRUE(center.nowPlayingInfo()[media::NowPlayingInfoPropertyPlaybackRate].isNil());
    ASSERT_TRUE(engine->stall(kPlayerFailureAac));
    settle(0.1);
    EXPECT_EQ(statusesOf("stall").back(), StreamIsLoading);
    EXPECT_EQ(center.nowPlayingInfo()[media::NowPlayingInfoPropertyPlaybackRate], Value(0.0));
    ASSERT_TRUE(engine->refill(kPlayerFailureAac));
    settle(0.1);
    EXPECT_EQ(statusesOf("stall").back(), StreamIsPlaying);
    EXPECT_TRUE(center.nowPlayingInfo()[media::NowPlayingInfoPropertyPlaybackRate].isNil());
}

TEST_F(PlayerFailureTest, LiveStreamThatEndsIsReconnected) {
    defaults().setBool(true, Player::AutoReconnectKey);
    auto station = radio("ends", {{kPlayerFailureAac, "audio/aac", 64}});
    request(playInfoOf(station));
    settle(3);
    // The stream ends without an error. A live station has no natural end, so the player treats
    // this like a lost connection.
    ASSERT_TRUE(engine->end(kPlayerFailureAac));
    settle(0.1);
    EXPECT_EQ(statusesOf("ends").back(), StreamIsLoading);
    EXPECT_TRUE(player->hasPendingReconnect());
    // At 20.1 s the reconnect due 15 s after the end at 3 s has been made, and the stream has had
    // time to get ready.
    settle(17);
    EXPECT_EQ(attachedCount(kPlayerFailureAac), 2);
    EXPECT_EQ(statusesOf("ends").back(), StreamIsPlaying);
}

TEST_F(PlayerFailureTest, HistoryKeepsTheNewestTenRecordsWithPlayerDetails) {
    TNRAnalyticsHelper::setSharedInstanceForTesting(std::make_shared<NormalDevice>());
    engine->setScript(kPlayerFailureAac, {{0.2, Kind::Fail, -1001}});
    auto station = radio("hist", {{kPlayerFailureAac, "audio/aac", 64}});
    // One failure more than the history holds, so the oldest record has to be dropped.
    for (int i = 0; i < 11; ++i) {
        request(playInfoOf(station));
        settle(0.5);
        Player::pause();
    }
    const auto& history = defaults().objectForKey(Player::LastStreamingErrorsKey).arrayValue();
    EXPECT_EQ(history.size(), 10u);
    // The notification goes out for each of the 11 failures; the limit of ten applies to the
    // stored list alone.
    ASSERT_EQ(errors.size(), 11u);
    const Value& record = errors.back();
    EXPECT_EQ(record["code"].integerValue(), -1001);
    EXPECT_EQ(record["player_details"]["stream_url"].stringValue(), kPlayerFailureAac);
    EXPECT_EQ(record["player_details"]["stream_id"].stringValue(), "hist");
    EXPECT_EQ(record["player_details"]["stream_type"].stringValue(), "station");
    EXPECT_EQ(record["player_details"]["stream_status"].stringValue(), "online");
    EXPECT_EQ(record["player_details"]["rough_latitude"].stringValue(), "n/a");
    // The exact number of details, so a field added to or taken from the record has to be changed
    // here too.
    EXPECT_EQ(record["player_details"].dictionaryValue().size(), 12u);
    EXPECT_EQ(record["UTC_time"].stringValue().back(), 'Z');
    // The newest record is at the front: the first stored one has the time of the last one posted.
    EXPECT_EQ(history[0]["UTC_time"], record["UTC_time"]);
}

// What the ladder tells the listener and, on test devices, the tester: the spoken
// sentences, the retry toasts, the copied error and the toasts that end it.
class FeedbackDevice : public FakeAnalytics {
public:
    // One flag answers both questions below, so a case is either fully a test device or fully a
    // normal one.
    explicit FeedbackDevice(bool testDevice) : testDevice_(testDevice) {}
    bool isTestDevice() override { return testDevice_; }
    bool isDebugRunOrTestDevice() override { return testDevice_; }
    // Keeps a sentence only if it was spoken in forced English and under the play feedback
    // preference. One spoken with other arguments is missing from the list, and the check for it
    // fails.
    void speak(std::string_view text, bool forceEnglish,
               std::optional<std::string_view> preference) override {
        if (forceEnglish && preference == std::optional<std::string_view>(Player::PlayFeedbackKey))
            spoken.emplace_back(text);
    }
    std::vector<std::string> spoken;

private:
    bool testDevice_;
};

// One record for the three ways of showing a toast, so the tables can state the expected one
// without knowing which was used.
struct ShownToast {
    std::string message, title;
    double duration = 0;
    bool withImage = false, hidesPrevious = false;
    int position = -1;  // 0 top, 1 bottom, -1 centre
};

class ToastRecorder : public FakeAppDelegate {
public:
    // This form has no image parameter, so the record says that there was none.
    void showToast(std::string_view message, double duration, std::string_view title,
                   bool hidePrevious, int position) override {
        toasts.push_back(
            {std::string(message), std::string(title), duration, false, hidePrevious, position});
    }
    void showToast(std::string_view message, double duration, std::string_view title,
                   std::shared_ptr<ui::Image> image, bool hidePrevious, int position) override {
        toasts.push_back({std::string(message), std::string(title), duration, image != nullptr,
                          hidePrevious, position});
    }
    // The short form names neither the position nor whether earlier toasts go. It is recorded as
    // hiding them and standing in the centre, which is what the network rows below expect.
    void showToast(std::string_view message, double duration, std::string_view title,
                   std::shared_ptr<ui::Image> image) override {
        toasts.push_back(
            {std::string(message), std::string(title), duration, image != nullptr, true, -1});
    }
    // Counted apart from the other toasts, because the text is the application's own and not
    // passed in by the player.
    void showReconnectGivingUpToast() override { ++givingUp; }
    std::vector<ShownToast> toasts;
    int givingUp = 0;
};

// Looks for the whole sentence anywhere in the list. Order and other sentences do not matter,
// since a failure may speak more than one.
bool said(const std::vector<std::string>& spoken, const std::string& sentence) {
    return std::find(spoken.begin(), spoken.end(), sentence) != spoken.end();
}

TEST_F(PlayerFailureTest, TheLadderSpeaksAndShowsItsStepsOnTestDevices) {
    // Stored as the station's logo further down, so that the toasts have an image to show.
    const foundation::Data logo = *ui::Image(8, 8).pngData();
    auto& bundle = foundation::Bundle::mainBundle();
    // Looked up as the player's titles are, with the key as the fallback, so the test does not
    // depend on the language it runs in.
    const std::string streaming =
        bundle.localizedStringForKey("tnr_pref_label_streaming", "tnr_pref_label_streaming");
    const std::string wifiOnlyTitle =
        bundle.localizedStringForKey("tnr_pref_label_wifionly", "tnr_pref_label_wifionly");
    // The scripted engine's errors give no reason: a test device's title is then empty.
    const foundation::Error offline = av::MediaError::make(-1009);
    struct Case {
        const char* what;
        bool testDevice;
        const char* url;
        long long code;
        bool reachable = true, metered = false, wifiOnly = false, useAll = false;
        std::vector<std::string> sentences;
        std::optional<ShownToast> toast;  // the one toast shown
    };
    const std::string aac = kPlayerFailureAac, mp3 = kPlayerFailureMp3, m3u8 = kM3u8;
    // Playlist and user-agent rows show the step being taken, with the position counted from one:
    // "2 / 2" is the second of the station's two streams. The two rows without a network differ in
    // the device alone: the test device's title is the error's reason, the normal one's a label
    // from the bundle.
    const Case cases[] = {
        {"user-agent block",
         true,
         kPlayerFailureAac,
         -1005,
         true,
         false,
         false,
         false,
         {"User-agent block, trying again with neutral user-agent."},
         ShownToast{"Trying same stream\n" + aac + "\n again with neutral user-agent",
                    "Trying neutral user-agent", 15, true, false, 1}},
        {"next stream",
         true,
         kPlayerFailureAac,
         -1001,
         true,
         false,
         false,
         true,
         {"Trying another stream of the same radio."},
         ShownToast{"Trying next available stream\n" + mp3 +
                        "\nat position 2 / 2 after failed play of\n" + aac,
                    "Trying next stream", 15, true, false, 1}},
        {"same playlist",
         true,
         kM3u8,
         -1001,
         true,
         false,
         false,
         false,
         {"Trying another stream of the same radio.",
          "Automatic Retry: Trying same adaptive stream again."},
         ShownToast{"Trying same unbroken adaptive stream again \n" + m3u8 +
                        "\nat position 1 / 2 after failed play of\n" + m3u8,
                    "Trying same adaptive stream", 15, true, false, 1}},
        {"error while the network is there",
         true,
         kPlayerFailureAac,
         -1001,
         true,
         false,
         false,
         false,
         {"Giving up reconnecting because of a streaming error while network was available."},
         std::nullopt},
        {"no network, test device",
         true,
         kPlayerFailureAac,
         -1009,
         false,
         false,
         false,
         false,
         {"Playing did finally fail."},
         ShownToast{offline.message, offline.failureReason, 10, true, true, -1}},
        {"no network",
         false,
         kPlayerFailureAac,
         -1009,
         false,
         false,
         false,
         false,
         {},
         ShownToast{offline.message, streaming, 10, true, true, -1}},
        {"Wi-Fi only on a metered network",
         true,
         kPlayerFailureAac,
         -1009,
         true,
         true,
         true,
         false,
         {"Playing did finally fail."},
         ShownToast{offline.message, wifiOnlyTitle, 10, true, true, -1}},
        {"user-agent block, normal device",
         false,
         kPlayerFailureAac,
         -1005,
         true,
         false,
         false,
         false,
         {},
         std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new device, a new recorder and an empty pasteboard for each row, so what is found
        // afterwards belongs to this row's failure.
        auto device = std::make_shared<FeedbackDevice>(c.testDevice);
        TNRAnalyticsHelper::setSharedInstanceForTesting(device);
        auto toasts = std::make_shared<ToastRecorder>();
        TNRAppDelegate::setSharedInstanceForTesting(toasts);
        ui::Pasteboard::general().resetForTesting();
        const std::string subdomain = "said" + std::to_string(n++);
        engine->setScript(c.url, {{0.2, Kind::Fail, c.code}});
        setNetwork(c.reachable, c.metered);
        defaults().setBool(c.wifiOnly, Player::StreamingViaWiFiOnlyKey);
        defaults().setBool(c.useAll, Player::UseAllStreamsKey);
        auto station =
            radio(subdomain, {{c.url, c.url == m3u8 ? "audio/x-mpegurl" : "audio/aac", 64},
                              {kPlayerFailureMp3, "audio/mpeg", 128}});
        // The logo has to be saved before the request, which is when the player takes up the
        // station.
        main->performAndWait([&] {
            station->setValueForKey("logo175x175Data", Value(logo));
            ASSERT_TRUE(main->save().ok());
        });
        request(playInfoOf(station));
        // Half a second covers the failure at 0.2 s and an immediate second attempt, which ends at
        // 0.4 s. The playlist's retry at 1.2 s is left out, so one step of the ladder is seen.
        settle(0.5);

        if (c.testDevice) {
            for (const auto& sentence : c.sentences)
                EXPECT_TRUE(said(device->spoken, sentence)) << sentence;
            // The whole error is copied for the tester.
            ASSERT_TRUE(ui::Pasteboard::general().string());
            // The expected text is built anew from the code, so the copy must hold the complete
            // description and not just the message.
            EXPECT_EQ(*ui::Pasteboard::general().string(),
                      av::MediaError::make(c.code).description());
        } else {
            // A normal device must leave the listener's pasteboard alone.
            EXPECT_FALSE(ui::Pasteboard::general().string());
        }
        if (!c.toast) {
            EXPECT_TRUE(toasts->toasts.empty());
        } else {
            ASSERT_EQ(toasts->toasts.size(), 1u);
            const ShownToast& shown = toasts->toasts.front();
            EXPECT_EQ(shown.message, c.toast->message);
            EXPECT_EQ(shown.title, c.toast->title);
            EXPECT_EQ(shown.duration, c.toast->duration);
            EXPECT_EQ(shown.withImage, c.toast->withImage);
            EXPECT_EQ(shown.hidesPrevious, c.toast->hidesPrevious);
            EXPECT_EQ(shown.position, c.toast->position);
        }
        // The application's giving-up toast is not used for stations here, not even in the row
        // that gives up; the episode test below covers it.
        EXPECT_EQ(toasts->givingUp, 0);
        Player::pause();
        settle(0.1);
    }
}

// An episode whose reconnect time is over: the giving-up toast of the application, and the
// sentence that says why.
TEST_F(PlayerFailureTest, AnEpisodeThatCannotReconnectShowsTheGivingUpToast) {
    auto device = std::make_shared<FeedbackDevice>(true);
    TNRAnalyticsHelper::setSharedInstanceForTesting(device);
    auto toasts = std::make_shared<ToastRecorder>();
    TNRAppDelegate::setSharedInstanceForTesting(toasts);
    // Reconnects are on, so it is the lack of earlier sound that rules one out, as the first
    // spoken sentence says.
    defaults().setBool(true, Player::AutoReconnectKey);
    engine->setScript(kPlayerFailureMp3, {{0.2, Kind::Fail, -1001}});
    auto pod = podcast("pod-gives-up");
    auto e = episode(pod, "900001", kPlayerFailureMp3, 1716290400);
    request(episodeInfoOf(e));
    settle(0.5);
    // The application's toast comes once and takes the place of an ordinary one, so the recorder's
    // list stays empty.
    EXPECT_EQ(toasts->givingUp, 1);
    EXPECT_TRUE(toasts->toasts.empty());
    EXPECT_TRUE(said(device->spoken, "No reconnect without streaming before."));
    EXPECT_TRUE(said(device->spoken, "Reconnect timeout for podcast."));
    // Giving up also ends the slow-network warning; a timer left running would still report
    // buffering for an episode that no longer loads.
    EXPECT_EQ(player->slowNetworkWarningTimer(), nullptr);
}

// The function is static and needs neither an engine nor a player, so this is a plain test without
// the fixture.
TEST(PlayerTitleTest, StreamTitlesAreCleanedText) {
    struct Case {
        const char* what;
        std::string raw, expected;
    };
    // Invalid bytes are replaced one by one: the single \xE9 becomes one U+FFFD (EF BF BD), and
    // the two bytes of the cut-off sequence become two. Control characters vanish, but a newline
    // turns into a space so that the words around it stay apart.
    const Case cases[] = {
        {"taken whole", "A - B - C", "A - B - C"},
        {"markup stays text", "<b>Hit</b> &amp; more", "<b>Hit</b> &amp; more"},
        {"invalid byte replaced", std::string("Caf\xE9 Song"), "Caf\xEF\xBF\xBD Song"},
        {"truncated sequence replaced", std::string("End \xE2\x82"),
         "End \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"control characters dropped, newlines spaced", "Line\x01 one\ntwo\x7F", "Line one two"},
        {"valid multibyte kept", "Grüße – 日本", "Grüße – 日本"},
        {"surrounding blanks trimmed", "  padded  ", "padded"},
    };
    for (const auto& c : cases) EXPECT_EQ(Player::sanitizedTitle(c.raw), c.expected) << c.what;
    const std::string longTitle(1000, 'x');
    // An x takes one byte, so here the size in bytes equals the number of characters kept.
    EXPECT_EQ(Player::sanitizedTitle(longTitle).size(), Player::MaxTitleLength);
    std::string umlauts;
    // An ä takes two bytes. The 300 of them have to be at least MaxTitleLength characters, or
    // nothing would be cut and the size below would not match.
    for (int i = 0; i < 300; ++i) umlauts += "ä";
    const std::string cut = Player::sanitizedTitle(umlauts);
    EXPECT_EQ(cut.size(), 2 * Player::MaxTitleLength);  // cut between characters
}

TEST_F(PlayerFailureTest, EachIcyTitleChangeIsPublishedOnceAndWhole) {
    std::vector<std::pair<std::string, std::string>> titles;
    int lockScreenUpdates = 0;
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Delivered on the posting thread, so a title is recorded in the order in which it was
    // published.
    testsupport::ScopedObserver t1(center, PlayerNotification::StreamNowPlayingChanged, nullptr,
                                   foundation::NotificationCenter::Delivery::PostingThread,
                                   [&](const foundation::Notification& n) {
                                       titles.emplace_back(n.userInfo["subdomain"].stringValue(),
                                                           n.userInfo["nowPlaying"].stringValue());
                                   });
    testsupport::ScopedObserver t2(center, PlayerNotification::NowPlayingInfoUpdated, nullptr,
                                   foundation::NotificationCenter::Delivery::PostingThread,
                                   [&](const foundation::Notification& n) {
                                       EXPECT_EQ(n.sender, nullptr);
                                       ++lockScreenUpdates;
                                   });
    // Builds a delivery with a single ICY item: the stream's own key together with the common key
    // it stands for.
    auto icy = [](const char* key, const char* common, std::string text) {
        return std::vector<av::MetadataItem>{
            av::MetadataItem(av::MetadataItem::KeySpaceIcy, key, common, Value(std::move(text)))};
    };
    auto station = radio("icy", {{kPlayerFailureAac, "audio/aac", 64}});
    request(playInfoOf(station));
    settle(3);
    ASSERT_EQ(statusesOf("icy").back(), StreamIsPlaying);
    // Starting the station updates the lock screen too, so those updates are taken off at the end.
    const int before = lockScreenUpdates;
    // The title contains the separator twice. It has to arrive in one piece, as the expected list
    // shows, and not be divided into artist and song.
    ASSERT_TRUE(engine->deliverMetadata(
        kPlayerFailureAac,
        icy("StreamTitle", av::MetadataItem::CommonKeyTitle, "Band - Song - Live")));
    settle(0.1);
    ASSERT_TRUE(engine->deliverMetadata(
        kPlayerFailureAac, icy("StreamTitle", av::MetadataItem::CommonKeyTitle, "Other - Track")));
    settle(0.1);
    // An artist alone changes neither the title nor the lock screen.
    ASSERT_TRUE(engine->deliverMetadata(
        kPlayerFailureAac, icy("artist", av::MetadataItem::CommonKeyArtist, "Someone")));
    settle(0.1);
    // An empty title updates the lock screen but publishes no song.
    ASSERT_TRUE(engine->deliverMetadata(kPlayerFailureAac,
                                        icy("StreamTitle", av::MetadataItem::CommonKeyTitle, "")));
    settle(0.1);
    // Ends the recording before the results are compared, so updates posted during the teardown do
    // not reach these local variables.
    t1.reset();
    t2.reset();
    const std::vector<std::pair<std::string, std::string>> expected{{"icy", "Band - Song - Live"},
                                                                    {"icy", "Other - Track"}};
    EXPECT_EQ(titles, expected);
    // The artist delivery was stored although it published nothing, and the empty title after it
    // did not clear the name.
    EXPECT_EQ(player->currentSongArtist(), "Someone");
    // Two titles and the empty title give one update each, and the artist gives none: three in
    // total.
    EXPECT_EQ(lockScreenUpdates - before, 3);
}

}  // namespace
}  // namespace tunora::testing
