// The player against real GStreamer and the development backend's streams on loopback;
// the small in-test server only serves what the backend has not (an episode with ID3 tags).
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "StreamServer.h"
#include "av/KeyValueObserver.h"
#include "av/MediaError.h"
#include "av/Player.h"
#include "av/PlayerItem.h"
#include "av/PlayerItemMetadataOutput.h"
#include "av/URLAsset.h"
#include "dev-backend/Server.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "testsupport/ScopedObserver.h"
#include "testsupport/TempDir.h"

using av::Player;
using av::PlayerItem;
using foundation::RunLoop;

namespace {

// Bound of every wait for a real event. Generous: on a busy machine (load 40) two runs at
// once needed more than 15 s from the request to the first sound.
constexpr double kPlayerStreamTimeout = 30.0;
constexpr const char* kPlayerStreamStation = "radio-abendwind";
constexpr const char* kPlayerStreamEpisode = "/episodes/700001.mp3";

std::string stream(const char* extension) {
    return std::string("/streams/") + kPlayerStreamStation + "." + extension;
}

struct PlayerStreamRecorder : av::KeyValueObserver, av::PlayerItemMetadataOutputPushDelegate {
    std::vector<std::pair<std::string, foundation::Value>> changes;
    std::vector<av::TimedMetadataGroup> groups;
    void observeValueForKeyPath(std::string_view keyPath, const void*,
                                const foundation::Value& v) override {
        changes.emplace_back(std::string(keyPath), v);
    }
    void metadataOutputDidOutputTimedMetadataGroups(
        av::PlayerItemMetadataOutput&, const std::vector<av::TimedMetadataGroup>& g) override {
        groups.insert(groups.end(), g.begin(), g.end());
    }
    bool saw(const std::string& key, const foundation::Value& v) const {
        for (auto& [k, val] : changes)
            if (k == key && val == v) return true;
        return false;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (auto& g : groups)
            for (auto& item : g.items())
                if (item.commonKey() == av::MetadataItem::CommonKeyTitle)
                    out.push_back(*item.stringValue());
        return out;
    }
};

class PlayerStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main();
        devbackend::Config config;
        config.titlePeriod = std::chrono::milliseconds(1500);
        config.icyMetaInt = 2000;  // a metadata block every quarter second
        backend = std::make_unique<devbackend::Server>(config);
        ASSERT_TRUE(backend->start()) << backend->lastError();
        // The backend's start() returns before its accept loop runs, and a stop() in that
        // window never ends; one answered request proves the loop is running.
        httplib::Client probe(backend->baseUrl());
        ASSERT_TRUE(probe.Get("/_control/faults"));
        if (!std::getenv("TUNORA_AUDIO_SINK")) Player::setDefaultAudioSink("fakesink sync=true");
        recorder = std::make_shared<PlayerStreamRecorder>();
        output = std::make_shared<av::PlayerItemMetadataOutput>();
        output->setDelegate(recorder);
    }

    std::shared_ptr<PlayerItem> makeItem(const std::string& path, foundation::Value options = {}) {
        auto url = foundation::URL::fromString(
            path.rfind("http", 0) == 0 ? path : backend->baseUrl() + path);
        auto item = std::make_shared<PlayerItem>(std::make_shared<av::URLAsset>(*url, options));
        for (const char* key :
             {"status", "playbackBufferEmpty", "playbackLikelyToKeepUp", "playbackBufferFull"}) {
            item->addObserver(recorder, key, std::string_view(key) == "status");
        }
        item->addOutput(output);
        return item;
    }

    void start(const std::string& path, foundation::Value options = {}) {
        player = std::make_unique<Player>();
        player->addObserver(recorder, "timeControlStatus");
        player->addObserver(recorder, "rate");
        player->replaceCurrentItemWithPlayerItem(makeItem(path, std::move(options)));
        player->play();
    }

    // Waits (real time, bounded) until the sink has written something to `file`, without
    // turning the main loop: what happens meanwhile happens on GStreamer's threads alone.
    static bool waitForSoundWithoutTheMainLoop(const std::string& file) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(kPlayerStreamTimeout);
        std::error_code ec;
        while (std::chrono::steady_clock::now() < end) {
            if (std::filesystem::file_size(file, ec) > 0 && !ec) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    bool waitUntilPlaying() {
        return RunLoop::main().runUntil(
            [&] { return player->timeControlStatus() == Player::TimeControlStatus::Playing; },
            kPlayerStreamTimeout);
    }

    // Item time when a timer on the main loop fires `seconds` from now.
    double timeAfter(double seconds) {
        bool fired = false;
        auto timer = foundation::Timer::scheduledTimer(RunLoop::main(), seconds, false,
                                                       [&](foundation::Timer&) { fired = true; });
        RunLoop::main().runUntil([&] { return fired; }, seconds + kPlayerStreamTimeout);
        timer->invalidate();
        return player->currentTime();
    }

    std::string lastRequestHeader(const std::string& path, const std::string& name) const {
        std::string value;
        for (const auto& r : backend->requests())
            if (r.path == path) value = r.header(name);
        return value;
    }

    std::unique_ptr<devbackend::Server> backend;
    std::shared_ptr<PlayerStreamRecorder> recorder;
    std::shared_ptr<av::PlayerItemMetadataOutput> output;
    std::unique_ptr<Player> player;
};

TEST_F(PlayerStreamTest, LiveStreamsReachPlayingWithRequestHeaders) {
    for (const std::string& path : {stream("mp3"), stream("aac")}) {
        SCOPED_TRACE(path);
        recorder->changes.clear();
        start(path, foundation::Value::dictionary(
                        {{av::URLAsset::HTTPUserAgentKey, "TunoraTest/1.0"},
                         {av::URLAsset::HTTPHeaderFieldsKey,
                          foundation::Value::dictionary({{"X-User-Agent", "Tunora"}})}}));
        ASSERT_TRUE(waitUntilPlaying());
        EXPECT_EQ(player->currentItem()->status(), PlayerItem::Status::ReadyToPlay);
        EXPECT_TRUE(std::isnan(player->currentItem()->duration()));
        EXPECT_TRUE(recorder->saw("status", 0));  // initial
        EXPECT_TRUE(recorder->saw("status", 1));
        EXPECT_TRUE(recorder->saw("timeControlStatus", 1));
        EXPECT_TRUE(recorder->saw("timeControlStatus", 2));
        EXPECT_TRUE(player->currentItem()->isPlaybackLikelyToKeepUp());
        const double t0 = player->currentTime();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return player->currentTime() > t0 + 1.0; },
                                             kPlayerStreamTimeout));
        EXPECT_EQ(lastRequestHeader(path, "User-Agent"), "TunoraTest/1.0");
        EXPECT_EQ(lastRequestHeader(path, "X-User-Agent"), "Tunora");
    }
}

// MP3 and AAC stations decode with their own small decoders: libav, with the libraries it
// maps (some 25 MB), stays unloaded. Each test runs in a process of its own; in a run of the
// whole program an earlier test may have loaded libav already.
TEST_F(PlayerStreamTest, MpegAndAacStreamsPlayWithoutLoadingLibav) {
    gst_init(nullptr, nullptr);
    GstPlugin* libav = gst_registry_find_plugin(gst_registry_get(), "libav");
    if (!libav) GTEST_SKIP() << "libav is not installed";
    const bool loadedBefore = gst_plugin_is_loaded(libav);
    gst_object_unref(libav);
    if (loadedBefore) GTEST_SKIP() << "libav was loaded by an earlier test of this process";
    for (const char* decoder : {"mpg123audiodec", "faad"}) {
        GstElementFactory* f = gst_element_factory_find(decoder);
        if (!f) GTEST_SKIP() << decoder << " is not installed";
        gst_object_unref(f);
    }
    for (const std::string& path : {stream("mp3"), stream("aac")}) {
        SCOPED_TRACE(path);
        start(path);
        ASSERT_TRUE(waitUntilPlaying());
        const double t0 = player->currentTime();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return player->currentTime() > t0 + 1.0; },
                                             kPlayerStreamTimeout));
    }
    libav = gst_registry_find_plugin(gst_registry_get(), "libav");
    ASSERT_NE(libav, nullptr);
    EXPECT_FALSE(gst_plugin_is_loaded(libav));
    gst_object_unref(libav);
}

TEST_F(PlayerStreamTest, IcyTitleChangeArrivesAsTimedMetadata) {
    start(stream("mp3"));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !recorder->titles().empty(); },
                                         kPlayerStreamTimeout));
    const auto& item = recorder->groups.front().items().front();
    EXPECT_EQ(item.keySpace(), av::MetadataItem::KeySpaceIcy);
    EXPECT_NE(recorder->titles().front().find(" - "), std::string::npos);

    // The station's title changes on the server's clock; the change arrives once.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return recorder->titles().size() >= 2; },
                                         kPlayerStreamTimeout));
    const auto titles = recorder->titles();
    EXPECT_NE(titles[0], titles[1]);
    for (std::size_t i = 1; i < titles.size(); ++i) EXPECT_NE(titles[i], titles[i - 1]);
}

// A title block after every 16 bytes of audio: the titles reach the main loop coalesced (a
// few deliveries a second, each the latest title), in the order the stream sent them.
TEST_F(PlayerStreamTest, FloodOfIcyTitlesArrivesCoalescedAndInOrder) {
    devbackend::Fault flood;
    flood.icyTitleFlood = 16;
    backend->setFault(stream("mp3"), flood);
    start(stream("mp3"));
    ASSERT_TRUE(waitUntilPlaying());
    const auto from = std::chrono::steady_clock::now();
    const std::size_t before = recorder->groups.size();
    timeAfter(3.0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    const auto titles = recorder->titles();
    ASSERT_GE(titles.size(), 2u);
    // The stream sent thousands in that time; at most one delivery per quarter second.
    EXPECT_LE(static_cast<double>(recorder->groups.size() - before), seconds / 0.25 + 2);
    auto number = [](const std::string& t) { return std::stoll(t.substr(t.rfind(' ') + 1)); };
    for (std::size_t i = 1; i < titles.size(); ++i)
        EXPECT_GT(number(titles[i]), number(titles[i - 1])) << titles[i - 1] << " / " << titles[i];
    EXPECT_GT(number(titles.back()) - number(titles.front()), static_cast<long long>(titles.size()))
        << "titles in between were dropped";
}

TEST_F(PlayerStreamTest, TitleThatIsNotTextIsDropped) {
    avtest::StreamServer server;
    server.setTitle("Good Artist - One");
    start(server.url("/live.mp3"));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !recorder->titles().empty(); },
                                         kPlayerStreamTimeout));
    server.setTitle(std::string("\x01\x02\x7f\x03\x04\x05\x06", 7));
    timeAfter(1.5);  // several metadata blocks carry it
    server.setTitle("Good Artist - Two");
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return recorder->titles().back() == "Good Artist - Two"; }, kPlayerStreamTimeout));
    for (const auto& title : recorder->titles())
        EXPECT_TRUE(title == "Good Artist - One" || title == "Good Artist - Two") << title;
}

// The server hangs up while the item refills after a stall (its pipeline paused): the end
// of the connection is reported at once as connection lost, not held in the paused pipeline.
TEST_F(PlayerStreamTest, ConnectionClosedWhileRefillingReportsConnectionLost) {
    std::optional<foundation::Value> failure;
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(),
        PlayerItem::FailedToPlayToEndTimeNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) { failure = n.userInfo; });
    devbackend::Fault stall;
    stall.stallAfterBytes = 40000;
    stall.stallMs = 60000;
    backend->setFault(stream("mp3"), stall);
    start(stream("mp3"));
    ASSERT_TRUE(waitUntilPlaying());
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            return player->timeControlStatus() ==
                   Player::TimeControlStatus::WaitingToPlayAtSpecifiedRate;
        },
        kPlayerStreamTimeout));
    const auto hungUp = std::chrono::steady_clock::now();
    backend->dropConnections();
    backend->endStalls();  // the stalled answer wakes up and hangs up
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return failure.has_value(); }, kPlayerStreamTimeout));
    const double after =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - hungUp).count();
    token.reset();
    EXPECT_LT(after, 5.0) << "noticed by the item, not by a time-out";
    EXPECT_EQ((*failure)[PlayerItem::FailedToPlayToEndTimeErrorKey]["code"].integerValue(),
              av::MediaError::NetworkConnectionLost);
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::Paused);
    EXPECT_EQ(player->rate(), 0.0f);
}

// Paused by the listener when the server hangs up: nothing is reported until sound is
// wanted again.
TEST_F(PlayerStreamTest, ConnectionClosedWhilePausedIsReportedOnlyOncePlayIsWanted) {
    std::optional<foundation::Value> failure;
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(),
        PlayerItem::FailedToPlayToEndTimeNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) { failure = n.userInfo; });
    start(stream("mp3"));
    ASSERT_TRUE(waitUntilPlaying());
    player->pause();
    backend->dropConnections();
    timeAfter(1.5);
    EXPECT_FALSE(failure.has_value());
    player->play();
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return failure.has_value(); }, kPlayerStreamTimeout));
    token.reset();
    EXPECT_EQ((*failure)[PlayerItem::FailedToPlayToEndTimeErrorKey]["code"].integerValue(),
              av::MediaError::NetworkConnectionLost);
}

TEST_F(PlayerStreamTest, DroppedLiveStreamReportsConnectionLost) {
    std::optional<foundation::Value> failure;
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(),
        PlayerItem::FailedToPlayToEndTimeNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) { failure = n.userInfo; });
    devbackend::Fault drop;
    drop.dropAfterBytes = 40000;  // the 2 s burst and about 3 s more
    backend->setFault(stream("mp3"), drop);
    start(stream("mp3"));
    ASSERT_TRUE(waitUntilPlaying());
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return failure.has_value(); }, kPlayerStreamTimeout));
    token.reset();
    const auto& error = (*failure)[PlayerItem::FailedToPlayToEndTimeErrorKey];
    EXPECT_EQ(error["code"].integerValue(), av::MediaError::NetworkConnectionLost);
    EXPECT_EQ(error["domain"].stringValue(), av::MediaError::URLErrorDomain);
    EXPECT_FALSE(error["localizedDescription"].stringValue().empty());
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::Paused);
    // The item agrees: still ready (the run broke, not the item), nothing buffered.
    EXPECT_EQ(player->currentItem()->status(), PlayerItem::Status::ReadyToPlay);
    EXPECT_TRUE(player->currentItem()->isPlaybackBufferEmpty());
    EXPECT_FALSE(player->currentItem()->isPlaybackLikelyToKeepUp());
}

TEST_F(PlayerStreamTest, StallAfterTheStartWaitsAndPlaysAgainOnceTheCushionIsBack) {
    using SteadyClock = std::chrono::steady_clock;
    devbackend::Fault stall;
    stall.stallAfterBytes = 40000;  // the 2 s burst and about 3 s more
    // The stall lasts until the player has run dry and says so (ended below): a stall of
    // fixed length would be over before the output runs dry whenever the start was slow.
    stall.stallMs = 60000;
    backend->setFault(stream("mp3"), stall);
    start(stream("mp3"));
    ASSERT_TRUE(waitUntilPlaying());

    // Follow the item's clock until the player waits: the last moment the clock moved is
    // when the output ran dry.
    double lastTime = -1;
    auto lastMove = SteadyClock::now();
    int playingAgainBeforeRefill = 0;
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            const double t = player->currentTime();
            if (t > lastTime + 0.01) {
                lastTime = t;
                lastMove = SteadyClock::now();
            }
            return player->timeControlStatus() ==
                   Player::TimeControlStatus::WaitingToPlayAtSpecifiedRate;
        },
        kPlayerStreamTimeout));
    // The player's watch notices within 0.8 s of the last move on an idle machine; the
    // bound leaves room for a main loop that a busy machine runs late, and still tells a
    // prompt notice from one that waits for the network's time-out.
    const double dryFor = std::chrono::duration<double>(SteadyClock::now() - lastMove).count();
    EXPECT_LT(dryFor, 2.0);
    EXPECT_GT(lastTime, 3.0);
    EXPECT_EQ(player->reasonForWaitingToPlay(), Player::WaitingToMinimizeStallsReason);
    auto item = player->currentItem();
    EXPECT_TRUE(item->isPlaybackBufferEmpty());
    EXPECT_FALSE(item->isPlaybackLikelyToKeepUp());
    EXPECT_EQ(item->status(), PlayerItem::Status::ReadyToPlay);

    // The source comes back: playing again once the cushion is in, without flapping.
    recorder->changes.clear();
    backend->endStalls();
    ASSERT_TRUE(waitUntilPlaying());
    for (auto& [key, value] : recorder->changes)
        if (key == "timeControlStatus" && value == 2) ++playingAgainBeforeRefill;
    EXPECT_EQ(playingAgainBeforeRefill, 1);
    EXPECT_FALSE(item->isPlaybackBufferEmpty());
    EXPECT_TRUE(item->isPlaybackLikelyToKeepUp());
    const double resumedAt = player->currentTime();
    recorder->changes.clear();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return player->currentTime() > resumedAt + 0.5; },
                                         kPlayerStreamTimeout));
    EXPECT_FALSE(recorder->saw("timeControlStatus", 1));  // no new wait on the way
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::Playing);
}

TEST_F(PlayerStreamTest, SilentServerEndsTheRunWithANetworkTimeOut) {
    const double timeout = PlayerItem::networkTimeout();
    EXPECT_EQ(timeout, 60.0);
    PlayerItem::setNetworkTimeout(3.0);
    std::optional<foundation::Value> failure;
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(),
        PlayerItem::FailedToPlayToEndTimeNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) { failure = n.userInfo; });
    devbackend::Fault silent;
    // The 2 s burst and about 3 s more, then nothing: the silence starts 3 s after the
    // request at the earliest, which leaves a slow start on a busy machine time to play.
    silent.stallAfterBytes = 40000;
    silent.stallMs = 60000;
    backend->setFault(stream("mp3"), silent);
    // Timed from the request, not from playing (which a slow start delays towards the
    // silence): the run may end no sooner than the time-out after the silence began.
    const auto started = std::chrono::steady_clock::now();
    start(stream("mp3"));
    ASSERT_TRUE(waitUntilPlaying());
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return failure.has_value(); }, kPlayerStreamTimeout));
    const double after =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    token.reset();
    PlayerItem::setNetworkTimeout(timeout);
    const auto& error = (*failure)[PlayerItem::FailedToPlayToEndTimeErrorKey];
    EXPECT_EQ(error["code"].integerValue(), av::MediaError::TimedOut);
    EXPECT_EQ(error["domain"].stringValue(), av::MediaError::URLErrorDomain);
    EXPECT_GE(after, 3.0 + 2.5);  // to the silence, then the time-out (less some slack)
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::Paused);
    EXPECT_EQ(player->currentItem()->status(), PlayerItem::Status::ReadyToPlay);
}

TEST_F(PlayerStreamTest, HttpAndConnectionErrorsFailTheItemWithTheirCodes) {
    struct Case {
        std::string url;
        long long code;
    };
    devbackend::Fault notFound, broken;
    notFound.status = 404;
    broken.status = 500;
    backend->setFault("/streams/gone.mp3", notFound);
    backend->setFault("/streams/broken.mp3", broken);
    backend->setFault("/streams/gone.m3u", notFound);
    const int closedPort = avtest::closedPort();
    const Case cases[] = {
        {backend->baseUrl() + "/streams/gone.mp3", av::MediaError::ResourceUnavailable},
        {backend->baseUrl() + "/streams/broken.mp3", av::MediaError::BadServerResponse},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/streams/any.mp3",
         av::MediaError::CannotConnectToHost},
        {backend->baseUrl() + "/streams/gone.m3u", av::MediaError::ResourceUnavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        player = std::make_unique<Player>();
        auto item = std::make_shared<PlayerItem>(
            std::make_shared<av::URLAsset>(*foundation::URL::fromString(c.url)));
        item->addObserver(recorder, "status");
        player->replaceCurrentItemWithPlayerItem(item);
        player->play();
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return item->status() == PlayerItem::Status::Failed; }, kPlayerStreamTimeout));
        ASSERT_TRUE(item->error().has_value());
        EXPECT_EQ(item->error()->code, c.code);
        EXPECT_FALSE(item->error()->message.empty());
        EXPECT_TRUE(recorder->saw("status", 2));
        EXPECT_NE(player->timeControlStatus(), Player::TimeControlStatus::Playing);
    }
}

TEST_F(PlayerStreamTest, EpisodeSeeksAndReportsItsPosition) {
    start(kPlayerStreamEpisode);
    ASSERT_TRUE(waitUntilPlaying());
    auto item = player->currentItem();
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return player->currentTime() > 0 && item->duration() > 0; }, kPlayerStreamTimeout));
    EXPECT_GT(item->duration(), 20.0);
    EXPECT_NEAR(item->asset()->duration(), item->duration(), 1e-9);

    // The episode plays on from where a seek landed while the test is on its way to look:
    // the clock may be ahead of the target by as long as that took (long on a busy machine).
    auto expectLandedAt = [&](double target, std::chrono::steady_clock::time_point asked) {
        const double t = player->currentTime();
        const double since =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        EXPECT_GE(t, target - 0.5);
        EXPECT_LE(t, target + 0.5 + since);
    };

    std::optional<bool> finished;
    auto asked = std::chrono::steady_clock::now();
    player->seekToTime(12.0, [&](bool f) { finished = f; });
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return finished.has_value(); }, kPlayerStreamTimeout));
    EXPECT_TRUE(*finished);
    expectLandedAt(12.0, asked);
    ASSERT_TRUE(waitUntilPlaying());
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return player->currentTime() > 12.5; },
                                         kPlayerStreamTimeout));

    // A seek that a later one supersedes does not finish.
    std::optional<bool> first, second;
    asked = std::chrono::steady_clock::now();
    player->seekToTime(2.0, [&](bool f) { first = f; });
    player->seekToTime(5.0, [&](bool f) { second = f; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return first && second; }, kPlayerStreamTimeout));
    EXPECT_FALSE(*first);
    EXPECT_TRUE(*second);
    expectLandedAt(5.0, asked);
}

TEST_F(PlayerStreamTest, EpisodeId3TagsArriveAsMetadata) {
    avtest::StreamServer tagged;
    start(tagged.url("/episode.mp3"));
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            for (auto& g : recorder->groups)
                for (auto& i : g.items())
                    if (i.commonKey() == av::MetadataItem::CommonKeyAlbumName) return true;
            return false;
        },
        kPlayerStreamTimeout));
    std::map<std::string, std::string> seen;
    for (auto& g : recorder->groups)
        for (auto& i : g.items())
            if (auto s = i.stringValue()) seen[i.commonKey()] = *s;
    EXPECT_EQ(seen["title"], "EpisodeOne");
    EXPECT_EQ(seen["artist"], "TestArtist");
    EXPECT_EQ(seen["albumName"], "TestAlbum");
}

TEST_F(PlayerStreamTest, EpisodePlaysFasterAtRateOneAndAHalf) {
    start(kPlayerStreamEpisode);
    ASSERT_TRUE(waitUntilPlaying());
    player->setRate(1.5f);
    EXPECT_EQ(player->rate(), 1.5f);
    EXPECT_TRUE(recorder->saw("rate", 1.5));
    ASSERT_TRUE(waitUntilPlaying());
    const double t0 = player->currentTime();
    const double t1 = timeAfter(2.0);
    EXPECT_GT(t1 - t0, 2.0 * 1.3);
    EXPECT_LT(t1 - t0, 2.0 * 1.8);
}

TEST_F(PlayerStreamTest, PlainPlaylistsResolveToTheirFirstStream) {
    for (const std::string& path : {stream("m3u"), stream("pls")}) {
        SCOPED_TRACE(path);
        start(path);
        ASSERT_TRUE(waitUntilPlaying());
        EXPECT_EQ(player->currentItem()->status(), PlayerItem::Status::ReadyToPlay);
        EXPECT_FALSE(lastRequestHeader(stream("mp3"), "User-Agent").empty());
    }
}

TEST_F(PlayerStreamTest, LiveHlsStreamPlays) {
    start(std::string("/hls/") + kPlayerStreamStation + "/live.m3u8");
    ASSERT_TRUE(waitUntilPlaying());
    EXPECT_EQ(player->currentItem()->status(), PlayerItem::Status::ReadyToPlay);
    const double t0 = player->currentTime();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return player->currentTime() > t0 + 1.0; },
                                         kPlayerStreamTimeout));
}

TEST_F(PlayerStreamTest, PauseStopsTheClockAndPlayResumes) {
    start(kPlayerStreamEpisode);
    ASSERT_TRUE(waitUntilPlaying());
    timeAfter(0.5);
    player->pause();
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return player->timeControlStatus() == Player::TimeControlStatus::Paused; },
        kPlayerStreamTimeout));
    EXPECT_EQ(player->rate(), 0.0f);
    const double paused = player->currentTime();
    EXPECT_NEAR(timeAfter(0.8), paused, 0.1);

    std::vector<double> ticks;
    player->addPeriodicTimeObserverForInterval(0.25, [&](double t) { ticks.push_back(t); });
    player->play();
    ASSERT_TRUE(waitUntilPlaying());
    // The clock runs on and the observer reports it (waited for: a busy machine may starve
    // the output for a while, which a fixed wait would count against the player).
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] { return player->currentTime() > paused + 0.6 && ticks.size() >= 3; },
        kPlayerStreamTimeout));
}

// A synchronised file sink writes only while its pipeline plays (a preroll renders nothing):
// its first bytes are the first sound.
TEST_F(PlayerStreamTest, APlayAskedBeforeThePrerollStartsTheSoundWithoutAMainLoopTurn) {
    testsupport::TempDir dir;
    const std::string out = dir.file("sound.raw");
    Player::setDefaultAudioSink("filesink sync=true location=" + out);
    start(stream("mp3"));  // plays before the item is ready
    ASSERT_TRUE(waitForSoundWithoutTheMainLoop(out)) << "no sound while the main loop stood";
    // The main loop has not seen the preroll yet.
    EXPECT_EQ(player->currentItem()->status(), PlayerItem::Status::Unknown);
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::WaitingToPlayAtSpecifiedRate);

    // Then it catches up with what the pipeline did.
    ASSERT_TRUE(waitUntilPlaying());
    EXPECT_EQ(player->currentItem()->status(), PlayerItem::Status::ReadyToPlay);
    const double t0 = player->currentTime();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return player->currentTime() > t0 + 0.5; },
                                         kPlayerStreamTimeout));
}

TEST_F(PlayerStreamTest, APauseBeforeTheMainLoopSawTheStartStopsTheSound) {
    testsupport::TempDir dir;
    const std::string out = dir.file("sound.raw");
    Player::setDefaultAudioSink("filesink sync=true location=" + out);
    start(stream("mp3"));
    ASSERT_TRUE(waitForSoundWithoutTheMainLoop(out));
    ASSERT_EQ(player->currentItem()->status(), PlayerItem::Status::Unknown);
    player->pause();
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return player->currentItem()->status() == PlayerItem::Status::ReadyToPlay; },
        kPlayerStreamTimeout));
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::Paused);
    const double paused = player->currentTime();
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(out, ec);
    EXPECT_NEAR(timeAfter(0.8), paused, 0.1);
    EXPECT_EQ(std::filesystem::file_size(out, ec), bytes) << "the sink wrote on after the pause";

    player->play();
    ASSERT_TRUE(waitUntilPlaying());
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return player->currentTime() > paused + 0.5; },
                                         kPlayerStreamTimeout));
}

// A play that follows a seek to the start of a new item (as a station's play request asks):
// the item's sound starts once it is ready, before the seek's completion has run.
TEST_F(PlayerStreamTest, ASeekToTheStartThatThenPlaysStartsTheSoundWithoutAMainLoopTurn) {
    testsupport::TempDir dir;
    const std::string out = dir.file("sound.raw");
    Player::setDefaultAudioSink("filesink sync=true location=" + out);
    player = std::make_unique<Player>();
    player->replaceCurrentItemWithPlayerItem(makeItem(stream("mp3")));
    std::optional<bool> finished;
    player->seekToTime(
        0,
        [&](bool f) {
            finished = f;
            player->play();
        },
        true);
    ASSERT_TRUE(waitForSoundWithoutTheMainLoop(out)) << "no sound while the main loop stood";
    EXPECT_FALSE(finished.has_value());
    EXPECT_EQ(player->rate(), 0.0f) << "the play is the completion's";

    ASSERT_TRUE(waitUntilPlaying());
    EXPECT_TRUE(finished.value_or(false));
    EXPECT_GT(player->rate(), 0.0f);
    const double t0 = player->currentTime();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return player->currentTime() > t0 + 0.5; },
                                         kPlayerStreamTimeout));
}

// The completion decides: one that does not play pauses what already sounds.
TEST_F(PlayerStreamTest, ASeekCompletionThatDoesNotPlayPausesTheEarlySound) {
    testsupport::TempDir dir;
    const std::string out = dir.file("sound.raw");
    Player::setDefaultAudioSink("filesink sync=true location=" + out);
    player = std::make_unique<Player>();
    player->replaceCurrentItemWithPlayerItem(makeItem(stream("mp3")));
    bool completed = false;
    player->seekToTime(
        0, [&](bool) { completed = true; }, true);
    ASSERT_TRUE(waitForSoundWithoutTheMainLoop(out));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return completed; }, kPlayerStreamTimeout));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::Paused);
    const double paused = player->currentTime();
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(out, ec);
    EXPECT_NEAR(timeAfter(0.8), paused, 0.1);
    EXPECT_EQ(std::filesystem::file_size(out, ec), bytes) << "the sink wrote on";
}

TEST_F(PlayerStreamTest, WithoutItemPlayWaitsWithNoItemReason) {
    player = std::make_unique<Player>();
    player->play();
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::WaitingToPlayAtSpecifiedRate);
    EXPECT_EQ(player->reasonForWaitingToPlay(), Player::WaitingWithNoItemToPlayReason);
    bool called = false;
    player->seekToTime(3, [&](bool) { called = true; });
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(called);
}

}  // namespace
