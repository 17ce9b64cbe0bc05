// The player on the scripted engine: every report arrives on the virtual clock.
#include "av/ScriptedEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "av/KeyValueObserver.h"
#include "av/MediaError.h"
#include "av/Player.h"
#include "av/PlayerItem.h"
#include "av/PlayerItemMetadataOutput.h"
#include "av/URLAsset.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "testsupport/ScopedObserver.h"

using av::Player;
using av::PlayerItem;
using av::ScriptedEngine;
using Step = av::ScriptedEngine::Step;
using foundation::RunLoop;

namespace {

// The engine's calls name a stream by its URL: setScript, fail, end and becomeReady all take one
// of these strings.
constexpr const char* kScriptedEngineStation = "http://radio.test/live.mp3";
constexpr const char* kBackup = "http://radio.test/backup.aac";
constexpr const char* kScriptedEngineEpisode = "http://pod.test/episode.mp3";

// Notes what the player, its items and the metadata output report, in order of arrival. One
// recorder serves all items of a test, so its log can mix entries of several.
struct ScriptedEngineRecorder : av::KeyValueObserver, av::PlayerItemMetadataOutputPushDelegate {
    std::vector<std::string> log;  // "key=value"
    std::vector<std::string> titles;
    void observeValueForKeyPath(std::string_view keyPath, const void*,
                                const foundation::Value& v) override {
        // Values are logged as integers, so flags appear as 0 or 1 and states as their enum
        // number, for example "status=1" for an item that is ready.
        log.push_back(std::string(keyPath) + "=" + std::to_string(v.integerValue()));
    }
    // Items without a string value are left out, so titles can hold fewer entries than the groups
    // have items.
    void metadataOutputDidOutputTimedMetadataGroups(
        av::PlayerItemMetadataOutput&, const std::vector<av::TimedMetadataGroup>& groups) override {
        for (auto& g : groups)
            for (auto& i : g.items())
                if (auto s = i.stringValue()) titles.push_back(*s);
    }
};

class ScriptedEngineTest : public ::testing::Test {
protected:
    // The engine is installed before the player is created and before any item exists, so the
    // whole test runs on it.
    void SetUp() override {
        RunLoop::main();
        engine = std::make_shared<ScriptedEngine>();
        ScriptedEngine::install(engine);
        recorder = std::make_shared<ScriptedEngineRecorder>();
        player = std::make_unique<Player>();
        player->addObserver(recorder, "timeControlStatus");
    }
    // The order matters: the player goes first, then the loop runs off what is still queued while
    // the engine is in place, and only then is the engine uninstalled. Otherwise leftover work
    // could run without it or reach into the next test.
    void TearDown() override {
        player.reset();
        RunLoop::main().runUntilIdle();
        ScriptedEngine::install(nullptr);
    }

    // Starts a fresh item for the URL and returns it for inspection. Observers are added before
    // the player gets the item, so no change caused by loading is missed. Only "status" is
    // registered with true as third argument; the first test expects "status=0" in the log, the
    // value an item has before loading.
    std::shared_ptr<PlayerItem> play(const char* url) {
        auto item = std::make_shared<PlayerItem>(
            std::make_shared<av::URLAsset>(*foundation::URL::fromString(url)));
        for (const char* key : {"status", "playbackBufferEmpty", "playbackLikelyToKeepUp"})
            item->addObserver(recorder, key, std::string_view(key) == "status");
        player->replaceCurrentItemWithPlayerItem(item);
        player->play();
        return item;
    }

    std::string reason() const { return player->reasonForWaitingToPlay(); }

    // Declared first, so the virtual clock is there before SetUp runs and is destroyed after the
    // player, recorder and engine.
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<ScriptedEngine> engine;
    std::shared_ptr<ScriptedEngineRecorder> recorder;
    std::unique_ptr<Player> player;
};

TEST_F(ScriptedEngineTest, PreparingPlayingWaitingFailingAndRecovering) {
    // Step times are in seconds of virtual time. The advances below add up to 0.5, 4.5, 10.1,
    // 12.1, 13.1 and 20.1, so each check falls at or shortly after the step it is about, or
    // between two steps.
    engine->setScript(kScriptedEngineStation,
                      {{0.5, Step::Kind::Ready},
                       {10.0, Step::Kind::Stall},
                       {13.0, Step::Kind::Refill},
                       {20.0, Step::Kind::Fail, av::MediaError::MediaPipelineFailed}});
    auto item = play(kScriptedEngineStation);
    // Handles what is queued without moving the clock, so the Ready step at 0.5 is not yet due.
    RunLoop::main().runUntilIdle();

    // Preparing: status unknown, the player waits while the rate is evaluated.
    EXPECT_EQ(item->status(), PlayerItem::Status::Unknown);
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::WaitingToPlayAtSpecifiedRate);
    EXPECT_EQ(reason(), Player::WaitingWhileEvaluatingBufferingRateReason);

    RunLoop::main().advance(0.5);
    EXPECT_EQ(item->status(), PlayerItem::Status::ReadyToPlay);
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::Playing);
    EXPECT_TRUE(item->isPlaybackLikelyToKeepUp());
    RunLoop::main().advance(4.0);
    // The item's time starts at Ready, not at play(): 4.5 s on the clock less 0.5 s of preparing
    // gives 4.0.
    EXPECT_NEAR(player->currentTime(), 4.0, 1e-6);

    // The network stalls: waiting to minimise stalls, the clock of the item stands still.
    RunLoop::main().advance(5.6);
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::WaitingToPlayAtSpecifiedRate);
    EXPECT_EQ(reason(), Player::WaitingToMinimizeStallsReason);
    EXPECT_TRUE(item->isPlaybackBufferEmpty());
    EXPECT_FALSE(item->isPlaybackLikelyToKeepUp());
    const double stalledAt = player->currentTime();
    // Playback ran from 0.5 to the stall at 10.0, which makes 9.5, although the clock already
    // stands at 10.1.
    EXPECT_NEAR(stalledAt, 9.5, 1e-6);
    // The clock is now at 12.1, still before the refill, so the position must not have moved.
    RunLoop::main().advance(2.0);
    EXPECT_NEAR(player->currentTime(), stalledAt, 1e-6);

    RunLoop::main().advance(1.0);  // refilled at 13 s
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::Playing);
    EXPECT_EQ(reason(), "");
    EXPECT_FALSE(item->isPlaybackBufferEmpty());

    // The decoder breaks: the item fails with the media code, the player stops.
    RunLoop::main().advance(7.0);
    EXPECT_EQ(item->status(), PlayerItem::Status::Failed);
    ASSERT_TRUE(item->error().has_value());
    EXPECT_EQ(item->error()->code, av::MediaError::MediaPipelineFailed);
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::Paused);
    // The failure also drops the requested rate, so a new item would not start by itself; the
    // play() helper asks for playback again.
    EXPECT_EQ(player->rate(), 0.0f);

    // Recovery: a fresh item of another stream plays.
    auto next = play(kBackup);
    // No script is set for kBackup, so it becomes ready after the engine's own prepareDelay().
    RunLoop::main().advance(engine->prepareDelay());
    EXPECT_EQ(next->status(), PlayerItem::Status::ReadyToPlay);
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::Playing);
    // Each stream is attached once and in order; a hidden retry of the failed station would show
    // up as an extra entry.
    EXPECT_EQ(engine->attachedURLs(), (std::vector<std::string>{kScriptedEngineStation, kBackup}));

    // Only the presence of these entries is checked, not their order or number, because two items
    // and the player write to the same log.
    const std::vector<std::string> expected{"status=0", "timeControlStatus=1", "status=1",
                                            "playbackBufferEmpty=0", "playbackLikelyToKeepUp=1"};
    ASSERT_GE(recorder->log.size(), expected.size());
    for (const auto& e : expected) {
        EXPECT_NE(std::find(recorder->log.begin(), recorder->log.end(), e), recorder->log.end())
            << e;
    }
    // Left by the station's failure at 20 s; the backup never fails here.
    EXPECT_NE(std::find(recorder->log.begin(), recorder->log.end(), "status=2"),
              recorder->log.end());
}

TEST_F(ScriptedEngineTest, FailuresBeforeAndAfterTheStartShowAsThePlayerReportsThem) {
    struct Case {
        bool started;
        long long code;
        PlayerItem::Status status;
        bool notified;
    };
    // Before the start either code fails the item and no notification is posted. After it, a lost
    // connection or a timeout leaves the item ReadyToPlay and is told by notification, while a
    // broken pipeline still fails the item.
    const Case cases[] = {
        {false, av::MediaError::CannotConnectToHost, PlayerItem::Status::Failed, false},
        {false, av::MediaError::MediaPipelineFailed, PlayerItem::Status::Failed, false},
        {true, av::MediaError::NetworkConnectionLost, PlayerItem::Status::ReadyToPlay, true},
        {true, av::MediaError::TimedOut, PlayerItem::Status::ReadyToPlay, true},
        {true, av::MediaError::MediaPipelineFailed, PlayerItem::Status::Failed, false},
    };
    // The cases share the fixture's player, and each one replaces the item of the case before. The
    // observer is made anew each time, so a code can only come from the current case.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.started ? " after start" : " before start"));
        std::optional<long long> notifiedCode;
        testsupport::ScopedObserver token(
            foundation::NotificationCenter::defaultCenter(),
            PlayerItem::FailedToPlayToEndTimeNotification, nullptr,
            foundation::NotificationCenter::Delivery::PostingThread,
            [&](const foundation::Notification& n) {
                // The error is nested in the notification: userInfo holds it under its key, and
                // the number sits under "code" inside it.
                notifiedCode =
                    n.userInfo[PlayerItem::FailedToPlayToEndTimeErrorKey]["code"].integerValue();
            });
        auto item = play(kScriptedEngineStation);
        // With no script set, one virtual second has to cover prepareDelay(). Without this advance
        // the clock stands still and the failure meets an item that is still loading.
        if (c.started) RunLoop::main().advance(1.0);
        ASSERT_TRUE(engine->fail(kScriptedEngineStation, c.code));
        RunLoop::main().runUntilIdle();
        token.reset();
        EXPECT_EQ(item->status(), c.status);
        EXPECT_EQ(notifiedCode.has_value(), c.notified);
        if (c.notified) EXPECT_EQ(*notifiedCode, c.code);
        // Item and player agree: nothing plays, nothing is buffered.
        EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::Paused);
        EXPECT_TRUE(item->isPlaybackBufferEmpty());
        EXPECT_FALSE(item->isPlaybackLikelyToKeepUp());
    }
}

TEST_F(ScriptedEngineTest, EpisodeSeeksEndsAndCarriesMetadataOnVirtualTime) {
    std::vector<av::MetadataItem> tags{av::MetadataItem(av::MetadataItem::KeySpaceID3, "TIT2",
                                                        av::MetadataItem::CommonKeyTitle,
                                                        foundation::Value("Chapter 1"))};
    // After time and kind come the error code, the duration and the metadata. The 0 before 30.0
    // just fills the code's place, as a Duration step has no error.
    engine->setScript(kScriptedEngineEpisode, {{0.2, Step::Kind::Duration, 0, 30.0},
                                               {0.2, Step::Kind::Ready},
                                               {1.0, Step::Kind::Metadata, 0, 0, tags}});
    auto output = std::make_shared<av::PlayerItemMetadataOutput>();
    output->setDelegate(recorder);
    bool ended = false;
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      PlayerItem::DidPlayToEndTimeNotification, nullptr,
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification&) { ended = true; });
    auto item = std::make_shared<PlayerItem>(
        std::make_shared<av::URLAsset>(*foundation::URL::fromString(kScriptedEngineEpisode)));
    // The output is attached before the item reaches the player, so it is in place when the
    // metadata step comes due.
    item->addOutput(output);
    player->replaceCurrentItemWithPlayerItem(item);
    player->play();
    // A step due exactly at the new time is carried out as well: the metadata is set for 1.0 and
    // must have arrived here.
    RunLoop::main().advance(1.0);
    EXPECT_EQ(recorder->titles, std::vector<std::string>{"Chapter 1"});
    EXPECT_DOUBLE_EQ(item->duration(), 30.0);

    std::vector<bool> finished;
    // The second seek is asked for before the loop turns, so it replaces the first. Both handlers
    // still run, each once: the first with false, the second with true.
    player->seekToTime(20.0, [&](bool f) { finished.push_back(f); });
    player->seekToTime(25.0, [&](bool f) { finished.push_back(f); });
    RunLoop::main().advance(engine->seekDelay() * 3);
    EXPECT_EQ(finished, (std::vector<bool>{false, true}));
    // Playback goes on once the seek is done, so the position may have moved a little past 25 by
    // now; the tolerance allows for that.
    EXPECT_NEAR(player->currentTime(), 25.0, 0.35);

    player->setRate(2.0f);
    // Gives the new rate time to take hold before t0 is read. From then on one virtual second
    // moves the item by 2.0 s.
    RunLoop::main().advance(engine->seekDelay() * 2);
    const double t0 = player->currentTime();
    RunLoop::main().advance(1.0);
    EXPECT_NEAR(player->currentTime() - t0, 2.0, 1e-6);

    ASSERT_TRUE(engine->end(kScriptedEngineEpisode));
    RunLoop::main().runUntilIdle();
    token.reset();
    EXPECT_TRUE(ended);
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::Paused);
    // At the end the position is the item's full duration, not the place where playback was when
    // end() came.
    EXPECT_DOUBLE_EQ(player->currentTime(), 30.0);
}

// A seek asked for while a live stream loads (a play waits on it) is over in the turn that
// finds the stream ready: the play it holds sets the pipeline playing there, not after
// whatever else the main loop has queued by then.
TEST_F(ScriptedEngineTest, ASeekWaitingForALiveStreamEndsInTheTurnThatFindsItReady) {
    // The test never advances the clock, so this delay cannot run out and becomeReady() alone
    // decides the moment.
    engine->setPrepareDelay(3600);  // ready only when the test says so
    auto item = std::make_shared<PlayerItem>(
        std::make_shared<av::URLAsset>(*foundation::URL::fromString(kScriptedEngineStation)));
    player->replaceCurrentItemWithPlayerItem(item);
    std::optional<bool> finished;
    // No play() has been asked for before this: the handler makes the first call, so playback
    // depends on the seek finishing.
    player->seekToTime(0, [&](bool f) {
        finished = f;
        player->play();
    });
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(finished.has_value()) << "a seek finished before the stream was ready";

    ASSERT_TRUE(engine->becomeReady(kScriptedEngineStation));
    // Checked with no turn of the loop in between, so the handler must have run inside
    // becomeReady(). Running the loop first would let a handler that was merely queued pass too.
    ASSERT_TRUE(finished.has_value());
    EXPECT_TRUE(*finished);
    EXPECT_GT(player->rate(), 0.0f);
    // The rate is set at once by play(), but the running engine and the Playing status are checked
    // only after the queued work is done.
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(engine->isRunning(kScriptedEngineStation));
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::Playing);
}

}  // namespace
