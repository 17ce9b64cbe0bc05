// The play-request road on the scripted engine and virtual time: the pre-roll gate, item
// preparation, playback control and next/previous over the list the item came from.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "PlaybackTestSupport.h"
#include "av/Player.h"
#include "av/PlayerItem.h"
#include "av/ScriptedEngine.h"
#include "av/URLAsset.h"
#include "foundation/Clock.h"
#include "foundation/Trace.h"
#include "media/NowPlayingInfoCenter.h"
#include "testsupport/TempDir.h"
#include "toolkit/TNRDeviceModel.h"

namespace tunora::testing {
namespace {

using foundation::Value;
using PL = PlayingInfo::StreamOrderKey;

// The tests use these strings both to key engine scripts and to compare attached URLs, so a script
// applies only if the stream is given by the very same constant. Having two different URLs lets a
// test tell from the URL which item is current.
constexpr const char* kPlayerMp3 = "http://127.0.0.1:9/streams/one.mp3";
constexpr const char* kPlayerAac = "http://127.0.0.1:9/streams/one.aac";

// Fixture for the tests below: it puts a scripted engine and a virtual clock under the base
// class's player. A test builds play info, hands it to request(), and calls settle() to let the
// main loop and the timers do the work. Only then does it look at the player, the gate, the
// engine's attached URLs or the recorded statuses. Without settle(), preparation queued on the
// main loop has not happened yet.
class PlayerTest : public PlaybackTest {
protected:
    // The base class sets up first; the engine is installed after it and before the test body
    // makes its first request.
    void SetUp() override {
        PlaybackTest::SetUp();
        engine = std::make_shared<av::ScriptedEngine>();
        av::ScriptedEngine::install(engine);
    }
    // The engine stays installed while the base class tears down, so it is still there for
    // whatever that step stops or releases.
    void TearDown() override {
        PlaybackTest::TearDown();
        av::ScriptedEngine::install(nullptr);
    }
    // Moves the test forward by virtual seconds. The first drain runs work that is already queued,
    // so timers it starts count from the present time; the second runs whatever the advance itself
    // queued. The default of one second is enough for the scripts whose two steps are 0.2 s each.
    // Tests that check a time limit pass their own value.
    void settle(double seconds = 1.0) {
        auto& loop = foundation::RunLoop::main();
        loop.runUntilIdle();
        loop.advance(seconds);
        loop.runUntilIdle();
    }
    // Asks the player anew on each call, because a new request may replace the item and a failed
    // one leaves it null. It goes through the fixture's player, so it must not be called once that
    // has been reset.
    std::shared_ptr<av::PlayerItem> item() { return player->avPlayer().currentItem(); }

    // Declared before the engine, so it is destroyed after the fixture's own hold on the engine
    // has been dropped.
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<av::ScriptedEngine> engine;
};

// Checks the sort key that decides which stream is tried first. Kind outranks rate: an AAC stream
// at 64 goes before an MP3 at 32. Rates count only among AAC streams, so MP3 at 320 and at 32 are
// equal.
TEST(StreamOrderTest, PlaylistsThenAacByRateWithUnknownRatesLast) {
    struct Case {
        const char* name;
        PL a, b;
        // The expected answers for (a, b) and for (b, a). Both false means the two streams are
        // equal for sorting.
        bool aFirst, bFirst;
    };
    // The key takes content type, URL and rate. Either of the first two can decide the kind: an
    // empty type with a.aac is AAC, and so is audio/aac with a URL that has no extension. A query
    // does not hide the extension, so a.aac?x=1 still counts as AAC.
    const Case cases[] = {
        {"m3u8 before aac", PlayingInfo::streamOrderKey("", "http://h/a.m3u8", 0),
         PlayingInfo::streamOrderKey("audio/aac", "http://h/b", 64), true, false},
        {"mpegurl content type is a playlist",
         PlayingInfo::streamOrderKey("audio/x-mpegurl", "http://h/list", 0),
         PlayingInfo::streamOrderKey("audio/mpeg", "http://h/x.mp3", 128), true, false},
        {"aac before mp3", PlayingInfo::streamOrderKey("", "http://h/a.aac", 64),
         PlayingInfo::streamOrderKey("", "http://h/a.mp3", 32), true, false},
        {"lower aac rate first", PlayingInfo::streamOrderKey("audio/aac", "http://h/a", 64),
         PlayingInfo::streamOrderKey("audio/aac", "http://h/b", 128), true, false},
        {"aac rate 0 after a known rate", PlayingInfo::streamOrderKey("audio/aac", "http://h/a", 0),
         PlayingInfo::streamOrderKey("audio/aac", "http://h/b", 64), false, true},
        {"equal aac rates are equal", PlayingInfo::streamOrderKey("audio/aac", "http://h/a", 64),
         PlayingInfo::streamOrderKey("audio/aac", "http://h/b", 64), false, false},
        {"two aac rates 0 are equal", PlayingInfo::streamOrderKey("audio/aac", "http://h/a", 0),
         PlayingInfo::streamOrderKey("audio/aac", "http://h/b", 0), false, false},
        {"two playlists are equal", PlayingInfo::streamOrderKey("", "http://h/a.m3u", 0),
         PlayingInfo::streamOrderKey("", "http://h/b.m3u8", 0), false, false},
        {"two mp3 are equal", PlayingInfo::streamOrderKey("", "http://h/a.mp3", 320),
         PlayingInfo::streamOrderKey("", "http://h/b.mp3", 32), false, false},
        {"no dot: neither playlist nor aac", PlayingInfo::streamOrderKey("", "http://h/live", 0),
         PlayingInfo::streamOrderKey("", "http://h/a.aac?x=1", 0), false, true},
    };
    // Each pair is compared in both directions, because a less-than that answered true both ways,
    // or true for equal keys, would break the sort that relies on it.
    for (const auto& c : cases) {
        EXPECT_EQ(PlayingInfo::streamOrderLess(c.a, c.b), c.aFirst) << c.name;
        EXPECT_EQ(PlayingInfo::streamOrderLess(c.b, c.a), c.bFirst) << c.name;
    }
}

// The same order seen through the play info. The streams go in as MP3 128, AAC 0, AAC 64, playlist
// and come out as playlist, AAC 64, AAC 0, MP3 128: a rate of 0 means unknown and sorts behind the
// known AAC rate.
TEST_F(PlayerTest, StationStreamsComeInStreamOrderAndTheFirstIsPlayed) {
    auto station = radio("order", {{"http://h/128.mp3", "audio/mpeg", 128},
                                   {"http://h/aac0", "audio/aac", 0},
                                   {"http://h/64.aac", "", 64},
                                   {"http://h/list.m3u8", "", 0}});
    Value info = playInfoOf(station);
    std::vector<std::string> urls;
    for (const auto& s : info["station"]["streams"].arrayValue())
        urls.push_back(s["streamURL"].string());
    EXPECT_EQ(urls, (std::vector<std::string>{"http://h/list.m3u8", "http://h/64.aac",
                                              "http://h/aac0", "http://h/128.mp3"}));
    // The top-level URL is the one that gets played, and it must match the first entry of the
    // sorted list.
    EXPECT_EQ(info["streamURL"].string(), "http://h/list.m3u8");
    // With no list behind the request the name is empty, yet a predicate is still there, one that
    // selects by subdomain.
    EXPECT_EQ(info["station"]["dataSource"]["stationListName"].string(), "");
    EXPECT_EQ(info["station"]["dataSource"]["stationListPredicate"]["format"].string(),
              "subdomain = %@");
}

// The episodes are added as 1000, 3000, 2000, so neither the first nor the last one added is the
// newest. The answer e3 can only come from comparing the dates.
TEST_F(PlayerTest, PodcastStationPlaysItsNewestEpisode) {
    auto pod = podcast("pod");
    episode(pod, "e1", "http://h/e1.mp3", 1000);
    episode(pod, "e3", "http://h/e3.mp3", 3000);
    episode(pod, "e2", "http://h/e2.mp3", 2000);
    Value info;
    main->performAndWait([&] {
        info = PlayingInfo::playInfoWithStationListName(
            pod, std::string("Some list"), PlayingInfo::listPredicate("x = %@", Value::array({1})),
            false);
    });
    EXPECT_EQ(info["episodeId"].string(), "e3");
    EXPECT_TRUE(info["noPrerollAd"].boolValue());
    // The predicate passed in was "x = %@". For a podcast the builder puts its own selection by id
    // in its place.
    EXPECT_EQ(info["station"]["dataSource"]["stationListPredicate"]["format"].string(), "id = %@");
    EXPECT_EQ(info["station"]["type"].integerValue(), 1);

    request(info);
    settle();
    EXPECT_EQ(engine->attachedURLs(), std::vector<std::string>{"http://h/e3.mp3"});
    // No allowance was granted here, so it is the noPrerollAd flag in the info that keeps the ad
    // player from starting.
    EXPECT_TRUE(adPlayer->started.empty());
    EXPECT_EQ(player->playState(), Player::PlayStatePlaying);
    EXPECT_EQ(player->currentEpisodeId(), std::optional<std::string>("e3"));
}

// The stream's chain loads on a worker as soon as a play is asked for: beside the item's
// preparation (queued on the main loop, which does not run here), not after it.
TEST_F(PlayerTest, APlayRequestLoadsTheStreamChainBesideThePreparation) {
    // Lives to the end of the test, so loaded() can still read the trace in the final expectation.
    testsupport::TempDir dir;
    const std::string trace = dir.file("trace.txt");
    foundation::trace::setFileForTesting(trace);
    grantAllowance(2, 300);
    request(playInfoOf(radio("chain", {{kPlayerMp3, "audio/mpeg", 128}})));
    // Reads the whole trace file again on each call, since the worker thread may add its line at
    // any moment.
    auto loaded = [&] {
        std::stringstream text;
        text << std::ifstream(trace).rdbuf();
        return text.str().find("av.stream-chain.loaded") != std::string::npos;
    };
    // The worker runs on a real thread, which virtual time does not drive, so this wait uses the
    // steady clock. It ends as soon as the line shows up; 30 seconds is only the limit for a run
    // that fails. Sleeping here also keeps the main loop still, and the null item checked below
    // depends on that.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!loaded() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    foundation::trace::setFileForTesting("");
    EXPECT_TRUE(loaded());
    EXPECT_EQ(item(), nullptr) << "the preparation waits for the main loop";
    // Now the main loop runs, and the queued preparation produces the item.
    settle();
    EXPECT_NE(item(), nullptr);
}

// The allowance has two parts, starts and seconds, and both must have something left. Granting 2
// starts and 300 seconds and playing once leaves 1 start. Later that start is still there, but
// only 0.5 seconds remain, so the ad runs after all.
TEST_F(PlayerTest, AdFreeAllowanceSparesThePrerollAndTakesOneStart) {
    grantAllowance(2, 300);
    auto station = radio("free", {{kPlayerMp3, "audio/mpeg", 128}});
    Value info = playInfoOf(station);
    request(info);
    settle();
    EXPECT_TRUE(adPlayer->started.empty());
    EXPECT_EQ(defaults().integerForKey(PrerollManager::RemainingAdFreeStreamStartsKey), 1);
    EXPECT_EQ(statusesOf("free"), (std::vector<long long>{1, 2}));

    // Streamed time is counted down; a remainder below one second is used up.
    Player::pause();
    // Written after the pause because pausing books the streamed time against this same key and
    // would change the value set here.
    defaults().setDouble(0.5, PrerollManager::RemainingAdFreeStreamingSecondsKey);
    request(info);
    settle();
    EXPECT_EQ(adPlayer->started, std::vector<std::string>{"free"});
    EXPECT_TRUE(PrerollManager::audioVideoDisplayRunning());
}

// Starts with 300 seconds, streams for about 1 in settle() and 100 more, so roughly 199 should be
// left. The bounds leave room for the moment at which the item becomes ready, but not for a count
// that never ran.
TEST_F(PlayerTest, StreamingTimeIsCountedFromReadyToPause) {
    grantAllowance(5, 300);
    auto station = radio("count", {{kPlayerMp3, "audio/mpeg", 128}});
    Value info = playInfoOf(station);
    request(info);
    settle();
    foundation::RunLoop::main().advance(100);
    Player::pause();
    const double left = defaults().doubleForKey(PrerollManager::RemainingAdFreeStreamingSecondsKey);
    EXPECT_GT(left, 195);
    EXPECT_LT(left, 201);
    // Pausing also clears the start time, so the same stretch cannot be counted a second time.
    EXPECT_TRUE(defaults().objectForKey(PrerollManager::StreamStartTimeKey).isNull());
}

// With a time-out of 3 seconds, the first check comes after 1 second, while the ad still holds the
// stream back. The second comes after 3.5 seconds in total, when the time-out has ended the ad
// display and started the stream.
TEST_F(PlayerTest, StartTimeoutStartsTheStreamOnceAndALateNoAdStartsNothing) {
    defaults().setInteger(3, PrerollManager::PrerollStartTimeoutKey);
    auto station = radio("ad", {{kPlayerMp3, "audio/mpeg", 128}});
    Value info = playInfoOf(station);
    request(info);
    settle(1);
    ASSERT_EQ(adPlayer->started, std::vector<std::string>{"ad"});
    EXPECT_TRUE(PrerollManager::audioVideoDisplayRunning());
    EXPECT_NE(player->playState(), Player::PlayStatePlaying);
    // The timer has to be running here, otherwise the start seen below would not be due to the
    // time-out.
    EXPECT_TRUE(gate->hasRunningAdTimer());

    settle(2.5);
    EXPECT_FALSE(PrerollManager::audioVideoDisplayRunning());
    EXPECT_EQ(player->playState(), Player::PlayStatePlaying);
    EXPECT_EQ(statusesOf("ad").back(), StreamIsPlaying);

    // The listener pauses; the ad player's late answers must not start the stream again.
    Player::pause();
    settle();
    // Either status would release a stream that is still waiting for its ad. This one has been
    // released already, so both must leave the paused player alone.
    gate->handleAdStatus(services::AdStatusNoAd);
    gate->handleAdStatus(services::AdStatusFinished);
    settle();
    EXPECT_EQ(player->playState(), Player::PlayStateIdle);
    EXPECT_EQ(player->avPlayer().rate(), 0.0f);
}

// A second request while the ad is up must not start another ad or attach the item again. It
// passes on its noPrerollAd flag and stops the time-out, while the ad already on screen carries
// on.
TEST_F(PlayerTest, RequestDuringTheAdChangesOnlyTheFlagAndTheTimer) {
    defaults().setInteger(3, PrerollManager::PrerollStartTimeoutKey);
    auto station = radio("adreq", {{kPlayerMp3, "audio/mpeg", 128}});
    Value info = playInfoOf(station);
    request(info);
    settle();
    ASSERT_TRUE(gate->hasRunningAdTimer());
    info.set("noPrerollAd", true);
    request(info);
    settle();
    EXPECT_EQ(adPlayer->started.size(), 1u);
    EXPECT_FALSE(gate->hasRunningAdTimer());
    EXPECT_TRUE(gate->noPrerollAd());
    // The item is attached while the ad is still running, so the stream is prepared behind the ad.
    // The repeated request adds no second one.
    EXPECT_EQ(engine->attachedURLs().size(), 1u);
    EXPECT_TRUE(PrerollManager::audioVideoDisplayRunning());
}

// The same gate with no time-out set: only a status from the ad player can release the stream.
// Playing stamps the time of the pre-roll, and Finished starts the stream. An Error that comes
// after the listener has paused starts nothing.
TEST_F(PlayerTest, AdEndStartsTheStreamOnceWithoutTimeout) {
    auto station = radio("adend", {{kPlayerMp3, "audio/mpeg", 128}});
    Value info = playInfoOf(station);
    request(info);
    settle();
    ASSERT_EQ(adPlayer->started.size(), 1u);
    EXPECT_FALSE(gate->hasRunningAdTimer());  // no time-out configured: waits for the ad player
    gate->handleAdStatus(services::AdStatusPlaying);
    EXPECT_TRUE(defaults().objectForKey(PrerollManager::RecentPrerollTimeStampKey).isDate());
    gate->handleAdStatus(services::AdStatusFinished);
    settle();
    EXPECT_EQ(player->playState(), Player::PlayStatePlaying);
    // A stream that plays clears the "pre-roll without stream" mark.
    EXPECT_TRUE(defaults().objectForKey(PrerollManager::RecentPrerollTimeStampKey).isNull());
    Player::pause();
    gate->handleAdStatus(services::AdStatusError);
    settle();
    EXPECT_EQ(player->playState(), Player::PlayStateIdle);
}

// A request of the PauseNotification kind is a toggle: it pauses what is playing and plays what is
// paused. The allowance keeps ads out of the way, so each state change comes from the toggle
// itself.
TEST_F(PlayerTest, ToggleWhilePlayingPauses) {
    grantAllowance(5, 300);
    auto station = radio("toggle", {{kPlayerMp3, "audio/mpeg", 128}});
    Value info = playInfoOf(station);
    request(info);
    settle();
    ASSERT_EQ(player->playState(), Player::PlayStatePlaying);
    request(info, PlayRequest::PauseNotification);
    settle();
    EXPECT_EQ(player->playState(), Player::PlayStateIdle);
    EXPECT_EQ(statusesOf("toggle").back(), StreamIsNotPlaying);
    EXPECT_EQ(player->avPlayer().rate(), 0.0f);
    // Toggling again plays the item.
    request(info, PlayRequest::PauseNotification);
    settle();
    EXPECT_EQ(player->playState(), Player::PlayStatePlaying);
}

TEST_F(PlayerTest, RequestingThePlayingStationPublishesNothing) {
    grantAllowance(5, 300);
    auto station = radio("same", {{kPlayerMp3, "audio/mpeg", 128}});
    Value info = playInfoOf(station);
    request(info);
    settle();
    ASSERT_EQ(player->playState(), Player::PlayStatePlaying);
    // Counts taken while the station is playing. An ordinary request for the same station must
    // leave both as they are: no new status for listeners and no second attach, which would
    // interrupt the sound.
    const auto before = statuses.size();
    const auto attached = engine->attachedURLs().size();
    request(info);
    settle();
    EXPECT_EQ(statuses.size(), before);
    EXPECT_EQ(engine->attachedURLs().size(), attached);
}

// Both episodes have a stored position of 100. The completed one ignores it and starts near 0,
// while the other resumes at 100.
TEST_F(PlayerTest, CompletedEpisodeStartsAtZeroOtherwiseAtItsPosition) {
    auto pod = podcast("resume");
    auto done = episode(pod, "done", "http://h/done.mp3", 1000,
                        {{"completed", true}, {"lastPlayedPosition", 100.0}});
    auto half = episode(pod, "half", "http://h/half.mp3", 2000, {{"lastPlayedPosition", 100.0}});
    for (const char* url : {"http://h/done.mp3", "http://h/half.mp3"})
        engine->setScript(url, {{0.2, av::ScriptedEngine::Step::Kind::Duration, 0, 600},
                                {0.2, av::ScriptedEngine::Step::Kind::Ready}});
    Value info = episodeInfoOf(done);
    request(info);
    settle();
    EXPECT_LT(item()->currentTime(), 5);
    // Starting a completed episode again also clears its completed mark, so the next start can
    // resume from a saved position.
    main->performAndWait([&] { EXPECT_FALSE(done->valueForKey("completed").boolValue()); });

    info = episodeInfoOf(half);
    request(info);
    settle();
    EXPECT_EQ(player->currentEpisodeId(), std::optional<std::string>("half"));
    // The upper bound allows for the part of settle()'s second during which the episode was
    // already playing.
    EXPECT_GE(item()->currentTime(), 100);
    EXPECT_LT(item()->currentTime(), 105);
}

// Stepping treats the list as a ring. Starting on ep2, the last of three, forward leads to ep0,
// and back from there leads to ep2 again.
TEST_F(PlayerTest, NextAtTheLastRowGoesToTheFirstAndPreviousAtTheFirstToTheLast) {
    auto pod = podcast("list");
    std::vector<store::ManagedObjectPtr> rows;
    for (int i = 0; i < 3; ++i)
        rows.push_back(episode(pod, "ep" + std::to_string(i),
                               "http://h/ep" + std::to_string(i) + ".mp3", 1000.0 * (i + 1)));
    const Value predicate =
        PlayingInfo::listPredicate("station.subdomain = %@", Value::array({"list"}));
    // Ascending by date puts ep0 (1000) first and ep2 (3000) last, which makes the starting
    // episode the end of the list.
    const Value sort = Value::array({PlayingInfo::sortDescriptor("published", true)});
    Value info;
    main->performAndWait([&] {
        // The null argument means that no ready-made list is handed over, so the order of the
        // steps comes from the predicate and the sort.
        info = PlayingInfo::playInfoForEpisodeListName(rows[2], std::string("Episodes"), predicate,
                                                       sort, nullptr, true);
    });
    request(info);
    settle();
    ASSERT_EQ(player->currentEpisodeId(), std::optional<std::string>("ep2"));
    EXPECT_EQ(player->stationListName().stringValue(), "Episodes");

    player->playNextEpisodeDirectionIsForward(true, false);
    settle();
    EXPECT_EQ(player->currentEpisodeId(), std::optional<std::string>("ep0"));
    player->playNextEpisodeDirectionIsForward(false, false);
    settle();
    EXPECT_EQ(player->currentEpisodeId(), std::optional<std::string>("ep2"));
    // Auto play off: the automatic step does nothing.
    player->autoPlayNextEpisode();
    settle();
    EXPECT_EQ(player->currentEpisodeId(), std::optional<std::string>("ep2"));
}

// Episodes played with the list they were shown in (an ordered set, as the car and the lists
// hand it) step in that list's own order: episodes have no position attribute to number.
TEST_F(PlayerTest, AnEpisodeListHandedAsAnOrderedSetStepsInItsOwnOrder) {
    auto pod = podcast("shown");
    std::vector<store::ManagedObjectPtr> rows;
    for (int i = 0; i < 3; ++i)
        rows.push_back(episode(pod, "ep" + std::to_string(i),
                               "http://h/ep" + std::to_string(i) + ".mp3", 1000.0 * (i + 1)));
    // Shown newest first: ep2, ep1, ep0.
    const std::vector<store::ManagedObjectPtr> shown = {rows[2], rows[1], rows[0]};
    const Value predicate =
        PlayingInfo::listPredicate("station.subdomain = %@", Value::array({"shown"}));
    const Value sort = Value::array({PlayingInfo::sortDescriptor("published", false)});
    Value info;
    main->performAndWait([&] {
        // Here the shown list goes along with the predicate and sort. The playing episode ep2 is
        // now at the front of it.
        info = PlayingInfo::playInfoForEpisodeListName(rows[2], std::string("Shown"), predicate,
                                                       sort, &shown, true);
    });
    request(info);
    settle();
    ASSERT_EQ(player->currentEpisodeId(), std::optional<std::string>("ep2"));
    // Forward from ep2 gives ep1 and then ep0. In the ascending list of the test before, the same
    // step from ep2 wrapped round to ep0.
    player->playNextEpisodeDirectionIsForward(true, false);
    settle();
    EXPECT_EQ(player->currentEpisodeId(), std::optional<std::string>("ep1"));
    player->playNextEpisodeDirectionIsForward(true, false);
    settle();
    EXPECT_EQ(player->currentEpisodeId(), std::optional<std::string>("ep0"));
}

// A station on the blocking list gets an asset without the custom user agent. Names are matched
// without regard to case: the entry "BlockMe" applies to the subdomain "blockme" and to the query
// "BLOCKME".
TEST_F(PlayerTest, BlockingRadioGoesWithoutTheCustomUserAgent) {
    grantAllowance(5, 300);
    defaults().setObject(Value::array({"BlockMe"}), Player::ArrayOfBlockingRadiosKey);
    auto blocked = radio("blockme", {{kPlayerMp3, "audio/mpeg", 128}});
    auto open = radio("open", {{kPlayerAac, "audio/aac", 64}});
    Value info = playInfoOf(blocked);
    request(info);
    settle();
    ASSERT_TRUE(item());
    // The asset's own user agent is absent, but the header fields still carry a fixed value for
    // it.
    EXPECT_FALSE(item()->asset()->userAgent().has_value());
    EXPECT_EQ(item()->asset()->httpHeaderFields().at(Player::UserAgentHeaderField),
              "Tunora Vantra");
    EXPECT_TRUE(player->isBlockingRadio("BLOCKME"));

    info = playInfoOf(open);
    request(info);
    settle();
    // The other URL proves that a new item is being looked at, and not the blocked station's item
    // left in place. The user agent is thus decided for each item as it is prepared.
    EXPECT_EQ(item()->asset()->URL().absoluteString(), kPlayerAac);
    EXPECT_TRUE(item()->asset()->userAgent().has_value());
    player->addBlockingRadio("open");
    EXPECT_TRUE(player->isBlockingRadio("OPEN"));
}

// Covers two ways of having nothing to play: a stream marked as not valid, and no streams at all.
// Both stations are handed to the alternatives before the player is involved, so the engine
// attaches nothing.
TEST_F(PlayerTest, RadioWithoutValidStreamGoesToTheAlternativesNotThePlayer) {
    grantAllowance(5, 300);
    auto invalid = radio("invalid", {{kPlayerMp3, "audio/mpeg", 128}}, false);
    auto none = radio("none", {});
    // Settling inside the loop finishes one station before the next is requested, so the
    // alternatives arrive in a known order.
    for (const auto& station : {invalid, none}) {
        Value info = playInfoOf(station);
        request(info);
        settle();
    }
    EXPECT_EQ(alternatives, (std::vector<std::string>{"invalid", "none"}));
    EXPECT_TRUE(engine->attachedURLs().empty());
    EXPECT_TRUE(statusesOf("invalid").empty());
    // The builder marks a radio without any stream as failed at once.
    main->performAndWait(
        [&] { EXPECT_EQ(none->valueForKey("streamPlayingStatus").integerValue(), 3); });
}

// A request that cannot be played must still replace the station before it. Each half first gets
// "good" playing, then requests a station that fails, and checks that the old item is gone and not
// merely silent.
TEST_F(PlayerTest, BadStreamInputPublishesFailedAndNeverResumesThePreviousItem) {
    grantAllowance(5, 300);
    auto good = radio("good", {{kPlayerMp3, "audio/mpeg", 128}});
    auto local = radio("local", {{"file:///etc/passwd", "audio/mpeg", 128}});
    auto empty = radio("empty", {});
    Value info = playInfoOf(good);
    request(info);
    settle();
    ASSERT_EQ(player->playState(), Player::PlayStatePlaying);

    // A file URL from the backend is refused as an unsupported URL.
    info = playInfoOf(local);
    request(info);
    settle();
    // The new station is announced with 1 and then fails with 3, the same pair the station without
    // streams gives further down.
    EXPECT_EQ(statusesOf("local"), (std::vector<long long>{1, 3}));
    EXPECT_FALSE(item());
    EXPECT_EQ(player->playState(), Player::PlayStateFailed);
    EXPECT_EQ(alternatives, std::vector<std::string>{"local"});
    // Only the good URL ever reached the engine, so the file URL was refused before anything was
    // attached.
    EXPECT_EQ(engine->attachedURLs(), std::vector<std::string>{kPlayerMp3});

    // A station without streams from the list that always reaches the player: failed for
    // the new station, and the one before does not play on under its name.
    Player::switchToStation(
        Value::dictionary(
            {{"subdomain", "good"},
             {"type", 0u},
             {"streams", Value::array({Value::dictionary({{"streamUrl", kPlayerMp3}})})}}),
        std::nullopt);
    // Gets the good station playing again, so the second failure also has an earlier item that
    // could wrongly play on.
    settle();
    ASSERT_EQ(player->playState(), Player::PlayStatePlaying);
    main->performAndWait([&] {
        info = PlayingInfo::playInfoWithStationListName(empty, std::string("CallingAllStations"),
                                                        Value());
    });
    request(info);
    settle();
    EXPECT_EQ(statusesOf("empty"), (std::vector<long long>{1, 3}));
    EXPECT_FALSE(item());
    EXPECT_EQ(alternatives.size(), 1u);  // not offered from that list
    // An explicit play after the failure finds no item to resume, and the rate stays 0.
    Player::play();
    settle();
    EXPECT_EQ(player->avPlayer().rate(), 0.0f);
}

// Unlike a refused URL, this item is attached first and fails 0.2 seconds later, so the failure
// reaches the player as a report from the engine.
TEST_F(PlayerTest, FailingItemPublishesFailed) {
    grantAllowance(5, 300);
    engine->setScript(kPlayerMp3, {{0.2, av::ScriptedEngine::Step::Kind::Fail, -16830}});
    auto station = radio("broken", {{kPlayerMp3, "audio/mpeg", 128}});
    Value info = playInfoOf(station);
    request(info);
    settle();
    EXPECT_EQ(statusesOf("broken").back(), StreamFailedPlaying);
    EXPECT_EQ(player->playState(), Player::PlayStateFailed);
    // A toggle while failed pauses rather than plays.
    request(info, PlayRequest::PauseNotification);
    settle();
    // The toggle takes the player from failed to idle and does not try the stream again.
    EXPECT_EQ(player->playState(), Player::PlayStateIdle);
}

// The allowed range is 0.5 to 2: 0.25 is raised to 0.5, 3 is lowered to 2, and 1.5 passes
// unchanged. Zero and negative values are not raised to the lower limit but mean normal speed, 1.
TEST_F(PlayerTest, SpeedIsClampedAndAbsentMeansNormal) {
    struct Case {
        float in, out;
    } cases[] = {{0, 1}, {-3, 1}, {0.25f, 0.5f}, {1.5f, 1.5f}, {3, 2}};
    for (auto c : cases) {
        player->setSpeed(c.in);
        EXPECT_FLOAT_EQ(player->speed(), c.out) << c.in;
    }
    // The loop ends at speed 2. The stored key is removed so that a new player has nothing to read
    // and must fall back to 1.
    defaults().removeObjectForKey(Player::PlaybackSpeedKey);
    Player fresh;
    EXPECT_FLOAT_EQ(fresh.speed(), 1.0f);
    EXPECT_TRUE(defaults().objectForKey(Player::PlaybackSpeedKey).isNull())
        << "reading the speed writes nothing";
}

// The speeds form a ring of seven values from 0.5 to 2.0 in steps of 0.25. Starting at 1.75, eight
// steps reach 2.0, wrap to 0.5 and climb back to 2.0. The speed is also written to the defaults
// each time it is stepped.
TEST_F(PlayerTest, SpeedStepsWrapAndApplyToEpisodesOnlyWhilePlaying) {
    player->setSpeed(1.75f);
    std::vector<float> steps;
    for (int i = 0; i < 8; ++i) {
        Player::changeToNextPlaybackRate();
        steps.push_back(player->speed());
    }
    EXPECT_EQ(steps, (std::vector<float>{2.0f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f}));
    EXPECT_FLOAT_EQ(defaults().floatForKey(Player::PlaybackSpeedKey), 2.0f);

    grantAllowance(5, 300);
    auto station = radio("live", {{kPlayerMp3, "audio/mpeg", 128}});
    Value info = playInfoOf(station);
    request(info);
    settle();
    EXPECT_FLOAT_EQ(player->avPlayer().rate(), 1.0f) << "live radio keeps 1.0";
    // Live radio is playing at 1.0 although the chosen speed is 2.0. This step moves the choice on
    // to 0.5 and still leaves the radio's rate alone.
    Player::changeToNextPlaybackRate();
    EXPECT_FLOAT_EQ(player->avPlayer().rate(), 1.0f);

    auto pod = podcast("fast");
    auto e = episode(pod, "f1", "http://h/f1.mp3", 1000);
    engine->setScript("http://h/f1.mp3", {{0.2, av::ScriptedEngine::Step::Kind::Duration, 0, 600},
                                          {0.2, av::ScriptedEngine::Step::Kind::Ready}});
    info = episodeInfoOf(e);
    request(info);
    settle();
    // The episode takes up the 0.5 that was chosen while the radio was playing.
    EXPECT_FLOAT_EQ(player->avPlayer().rate(), 0.5f);
    Player::changeToNextPlaybackRate();
    EXPECT_FLOAT_EQ(player->avPlayer().rate(), 0.75f);
    Player::pause();
    // A rate above 0 would set the paused engine going, so the new speed is only remembered here
    // and not applied.
    player->setSpeed(1.5f);
    EXPECT_FLOAT_EQ(player->avPlayer().rate(), 0.0f) << "a paused episode stays paused";
}

// An episode whose stream tells no length plays on without a seek when the speed changes, so
// the engine reports no wait: the new rate and the position are published by the change itself,
// not a second later by the position tick.
TEST_F(PlayerTest, ASpeedChangeWithoutASeekPublishesTheNewRateAtOnce) {
    grantAllowance(5, 300);
    player->setSpeed(1.0f);
    auto pod = podcast("unsized");
    auto e = episode(pod, "u1", "http://h/u1.mp3", 1000, {{"duration", Value("10:00")}});
    // The script has no Duration step, so the engine never learns a length. That is the condition
    // for a speed change without a seek.
    engine->setScript("http://h/u1.mp3", {{0.2, av::ScriptedEngine::Step::Kind::Ready}});
    request(episodeInfoOf(e));
    settle(3);
    ASSERT_EQ(player->playState(), Player::PlayStatePlaying);
    ASSERT_EQ(player->avPlayer().timeControlStatus(), av::Player::TimeControlStatus::Playing);
    auto& center = media::NowPlayingInfoCenter::defaultCenter();
    // Empties the published info, so that whatever is read below must have been written by the
    // speed change. There is no settle() after it, which keeps the position tick from filling the
    // values in.
    center.setNowPlayingInfo(Value::dictionary());
    Player::changeToNextPlaybackRate();
    ASSERT_EQ(player->avPlayer().timeControlStatus(), av::Player::TimeControlStatus::Playing)
        << "the change went through a wait: this case no longer shows the change's own report";
    const auto info = center.nowPlayingInfo();
    // One step up from the 1.0 set at the start.
    EXPECT_EQ(info[media::NowPlayingInfoPropertyPlaybackRate], Value(1.25));
    EXPECT_NEAR(info[media::NowPlayingInfoPropertyElapsedPlaybackTime].doubleValue(),
                player->currentPlayTime(), 0.01);
    // The engine knows no length, so this one comes from the episode's own text: "10:00" is 10
    // times 60 seconds.
    EXPECT_EQ(info[media::MediaItemPropertyPlaybackDuration], Value(600));
}

TEST_F(PlayerTest, SkipAndSeekOnAnEpisodeAndRadioSeeksToZero) {
    auto pod = podcast("seek");
    auto e = episode(pod, "s1", "http://h/s1.mp3", 1000);
    // Ready comes before Duration here, so the item can play before its length is known; both have
    // arrived by the end of settle().
    engine->setScript("http://h/s1.mp3", {{0.2, av::ScriptedEngine::Step::Kind::Ready},
                                          {0.2, av::ScriptedEngine::Step::Kind::Duration, 0, 600}});
    Value info = episodeInfoOf(e);
    request(info);
    settle();
    bool done = false;
    // The callback writes to a local variable, so the seek has to finish before the test returns.
    // The half second of settling sees to that and is too short for the position to reach 11.
    Player::seekToSeconds(10, [&](bool finished) { done = finished; });
    settle(0.5);
    EXPECT_TRUE(done);
    EXPECT_EQ(Player::currentTime(), 10);
    // From about 10, going back 15 would end near -5. The target is held at the start of the
    // episode instead.
    Player::skipSeconds(-15);
    settle(0.5);
    EXPECT_LT(item()->currentTime(), 2);
}

// The engine goes with the player and reports its cancelled seeks in a later turn: they
// must not reach the player that is gone (nor its listeners).
TEST_F(PlayerTest, SeeksCancelledByThePlayersEndRunNothingOfIt) {
    auto pod = podcast("gone");
    auto e = episode(pod, "g1", "http://h/g1.mp3", 1000, {{"lastPlayedPosition", 100.0}});
    // Each step takes 5 seconds, so after half a second the item is not ready. The resume to 100
    // and the seek requested below are then both still pending when the player ends.
    engine->setScript("http://h/g1.mp3", {{5, av::ScriptedEngine::Step::Kind::Duration, 0, 600},
                                          {5, av::ScriptedEngine::Step::Kind::Ready}});
    request(episodeInfoOf(e));
    settle(0.5);
    ASSERT_NE(item(), nullptr);
    ASSERT_NE(item()->status(), av::PlayerItem::Status::ReadyToPlay) << "the seeks must wait";
    int ran = 0;
    Player::seekToSeconds(10, [&](bool) { ++ran; });
    const auto statusesBefore = statuses.size();

    // The shared instance and the fixture each hold the player, and it is destroyed only once both
    // have let go.
    Player::setSharedInstanceForTesting(nullptr);
    player.reset();
    // Gives the engine the later turn in which it reports the cancelled seeks. Without this the
    // checks below would pass simply because nothing had run yet.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(statuses.size(), statusesBefore);
}

// Plays an episode from a list, which writes the list context to the defaults. A second player
// then has to rebuild that context from the defaults alone, as after a restart.
TEST_F(PlayerTest, ConfigKeepsTheListAsFormatTextAndRestoresAtOnceOnTheMainThread) {
    auto pod = podcast("cfg");
    auto e = episode(pod, "c1", "http://h/c1.mp3", 1000, {{"duration", "00:10:00"}});
    const Value predicate =
        PlayingInfo::listPredicate("station.subdomain = %@", Value::array({"cfg"}));
    Value info;
    main->performAndWait([&] {
        info = PlayingInfo::playInfoForEpisodeListName(
            e, std::string("Cfg list"), predicate,
            Value::array({PlayingInfo::sortDescriptor("published", false)}), nullptr, true);
    });
    request(info);
    settle();
    EXPECT_EQ(defaults().objectForKey(Player::PlayerListPredicateKey), predicate);
    EXPECT_EQ(defaults().objectForKey(Player::PlayerEntityKey).stringValue(), "PodcastEpisode");
    EXPECT_EQ(defaults().objectForKey(Player::PlayerActiveEpisodeIdKey).stringValue(), "c1");
    Player::pause();
    settle();

    auto fresh = std::make_shared<Player>();
    // The static calls act on the shared instance, so the new player has to be the shared one
    // before Player::totalTime() below can speak for it.
    Player::setSharedInstanceForTesting(fresh);
    fresh->restoreConfig();
    // Inline on the main thread: the caller reads the restored list context right after.
    EXPECT_EQ(fresh->entityName(), "PodcastEpisode");
    // The entity name is there at once; the episode and its length are checked only after the loop
    // has run.
    settle();
    EXPECT_EQ(fresh->stationListPredicate(), predicate);
    EXPECT_EQ(fresh->stationListName().stringValue(), "Cfg list");
    EXPECT_EQ(fresh->stationListSortDescriptors()[0]["key"].stringValue(), "published");
    EXPECT_FALSE(fresh->stationListSortDescriptors()[0]["ascending"].boolValue());
    EXPECT_EQ(fresh->currentEpisodeId(), std::optional<std::string>("c1"));
    ASSERT_TRUE(fresh->episodeMO());
    // Taken from the episode's text without anything having been played: "00:10:00" is 600
    // seconds.
    EXPECT_EQ(Player::totalTime(), 600);

    // Anything but a parsable format with plain arguments is ignored.
    for (const Value& bad : {Value(foundation::Data{0x62, 0x70, 0x6c, 0x69, 0x73, 0x74}),
                             PlayingInfo::listPredicate("subdomain = = %@", Value::array({"x"})),
                             Value::dictionary({{"format", 7}})}) {
        // Only the predicate is replaced in each round. The rest of the stored context stays valid
        // and must still be restored, so one unusable value costs the list filter and nothing
        // else.
        defaults().setObject(bad, Player::PlayerListPredicateKey);
        auto other = std::make_shared<Player>();
        Player::setSharedInstanceForTesting(other);
        other->restoreConfig();
        settle();
        EXPECT_EQ(other->entityName(), "PodcastEpisode");
        EXPECT_TRUE(other->stationListPredicate().isNil()) << bad.description();
    }
    // Makes the fixture's own player the shared one again, so that teardown does not find a player
    // from the loop in its place.
    Player::setSharedInstanceForTesting(player);
}

TEST_F(PlayerTest, RestoreIsRefusedWhilePlaying) {
    grantAllowance(5, 300);
    auto station = radio("busy", {{kPlayerMp3, "audio/mpeg", 128}});
    Value info = playInfoOf(station);
    request(info);
    settle();
    ASSERT_EQ(player->playState(), Player::PlayStatePlaying);
    // A subdomain other than the playing one makes a restore visible: if it went through, the
    // current station would no longer be "busy".
    defaults().setObject(Value("other"), Player::PlayerActiveSubdomainKey);
    player->restoreConfig();
    settle();
    EXPECT_EQ(player->currentStationSubdomain(), std::optional<std::string>("busy"));
}

// The position is saved at whole multiples of the interval. After 7.5 seconds the fast device has
// saved 5 and the other nothing; after 16.5 seconds the other has saved 15. The times lie well
// away from the next multiple, so the short delay before playback starts does not change the
// result.
TEST_F(PlayerTest, EpisodeProgressIsSavedEvery5sOnFastAnd15sOnOtherDevices) {
    struct Case {
        const char* model;
        double after;
        long long saved;
    };
    const Case cases[] = {{"iPhone10,1", 7.5, 5}, {"iPhone9,1", 7.5, 0}, {"iPhone9,1", 16.5, 15}};
    int n = 0;
    for (const auto& c : cases) {
        // The source is replaced first and the remembered verdict dropped after it, so that the
        // next question about the device is answered for this case's model.
        TNRDeviceModel::setDeviceNameSourceForTesting([m = std::string(c.model)] { return m; });
        TNRDeviceModel::resetFastDeviceForTesting();
        // Each case gets its own podcast, episode and URL, so no saved position carries over from
        // the case before.
        auto pod = podcast("prog" + std::to_string(n));
        const std::string url = "http://h/p" + std::to_string(n) + ".mp3";
        auto e = episode(pod, "p" + std::to_string(n), url, 1000);
        ++n;
        engine->setScript(url, {{0.2, av::ScriptedEngine::Step::Kind::Duration, 0, 600},
                                {0.2, av::ScriptedEngine::Step::Kind::Ready}});
        Value info = episodeInfoOf(e);
        request(info);
        settle(c.after);
        main->performAndWait([&] {
            EXPECT_EQ(e->valueForKey("lastPlayedPosition").integerValue(), c.saved) << c.model;
        });
        // Ends this episode before the next case changes the device model and moves the clock on.
        Player::stop();
        settle();
    }
    // The model source and the verdict are global, so they are put back for the tests that follow.
    // The loop checks with EXPECT and not ASSERT, so a failed case does not return early and skip
    // this.
    TNRDeviceModel::setDeviceNameSourceForTesting(nullptr);
    TNRDeviceModel::resetFastDeviceForTesting();
}

}  // namespace
}  // namespace tunora::testing
