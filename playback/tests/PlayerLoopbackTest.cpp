// The player on GStreamer against the development backend on loopback (fake sink unless
// TUNORA_AUDIO_SINK says otherwise): stations, episodes with their stored position,
// downloaded episodes and the pre-roll ad in front of a stream. Real time: bounded waits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "PlaybackTestSupport.h"
#include "av/Player.h"
#include "av/PlayerItem.h"
#include "av/URLAsset.h"
#include "dev-backend/Server.h"
#include "foundation/Trace.h"
#include "media/NowPlayingInfoCenter.h"
#include "playback/MediaControlsPublisher.h"
#include "playback/NowPlayingArtwork.h"
#include "services/IMAViewController.h"
#include "services/MobileAds.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/ScopedObserver.h"
#include "testsupport/TempDir.h"
#include "testsupport/TraceFile.h"
#include "ui/Image.h"

namespace tunora::testing {
namespace {

namespace fs = std::filesystem;
using foundation::Value;

class ToastDelegate : public FakeAppDelegate {
public:
    void showToast(std::string_view message, double, std::string_view, bool, int) override {
        toasts.emplace_back(message);
    }
    void showToast(std::string_view message, double, std::string_view,
                   std::shared_ptr<ui::Image>) override {
        toasts.emplace_back(message);
    }
    void showReconnectGivingUpToast() override { toasts.emplace_back("giving up"); }
    std::vector<std::string> toasts;
};

foundation::Data fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return foundation::Data(std::istreambuf_iterator<char>(in), {});
}

// The system clock plus time a test skips: timers and time-outs of the application see the
// skipped time pass at once, while GStreamer and the server keep real time. Long waits of
// the player itself (the reconnect's 15 s, a 30 s stall) then cost no real time.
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

class PlayerLoopbackTest : public PlaybackTest {
protected:
    void SetUp() override {
        // Real audio runs in real time: the store fixture's virtual clock is put aside for
        // one that follows the system clock.
        foundation::Clock::setCurrentForTesting(clock_);
        PlaybackTest::SetUp();
        toastDelegate = std::make_shared<ToastDelegate>();
        TNRAppDelegate::setSharedInstanceForTesting(toastDelegate);
        if (!std::getenv("TUNORA_AUDIO_SINK"))
            av::Player::setDefaultAudioSink("fakesink sync=true");
        backend = std::make_unique<devbackend::Server>();
        ASSERT_TRUE(backend->start()) << backend->lastError();
    }
    void TearDown() override {
        Player::stop();
        PlaybackTest::TearDown();
        backend->stop();
    }

    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        return foundation::RunLoop::main().runUntil(done, seconds);
    }
    bool published(const std::string& subdomain, long long status) {
        for (auto s : statusesOf(subdomain))
            if (s == status) return true;
        return false;
    }
    std::vector<devbackend::LoggedRequest> requestsTo(std::string_view path) {
        std::vector<devbackend::LoggedRequest> out;
        for (auto& r : backend->requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    std::string url(std::string_view path) { return backend->baseUrl() + std::string(path); }

    // Skips the time a pending reconnect waits, once the player has one.
    bool skipReconnectWait() {
        if (!waitFor([&] { return player->hasPendingReconnect(); })) return false;
        clock_->skip(Player::ReconnectDelay);
        return true;
    }

    std::shared_ptr<SkippingClock> clock_ = std::make_shared<SkippingClock>();
    std::shared_ptr<ToastDelegate> toastDelegate;
    std::unique_ptr<devbackend::Server> backend;
};

TEST_F(PlayerLoopbackTest, PlayRequestReachesPlayingWithTheApplicationHeaders) {
    grantAllowance(5, 300);
    auto station =
        radio("radio-abendwind", {{url("/streams/radio-abendwind.mp3"), "audio/mpeg", 128}});
    Value info = playInfoOf(station);
    request(info);
    ASSERT_TRUE(waitFor([&] { return published("radio-abendwind", StreamIsPlaying); }));
    EXPECT_EQ(player->playState(), Player::PlayStatePlaying);
    EXPECT_EQ(statusesOf("radio-abendwind"), (std::vector<long long>{1, 2}));

    auto sent = requestsTo("/streams/radio-abendwind.mp3");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].header("X-User-Agent"), "Tunora Vantra");
    EXPECT_EQ(sent[0].header("User-Agent"), RadioRestAPI::sharedInstance().userAgent());
    // The store shows it as playing.
    main->performAndWait(
        [&] { EXPECT_EQ(station->valueForKey("streamPlayingStatus").integerValue(), 2); });

    Player::pause();
    EXPECT_TRUE(
        waitFor([&] { return statusesOf("radio-abendwind").back() == StreamIsNotPlaying; }));
}

// The play request's steps done, the station's sound needs no further main-loop turn: it
// starts once the stream is ready (here late: its server answers after a second), and the
// player publishes it once the loop catches up.
TEST_F(PlayerLoopbackTest, AStationsSoundStartsWhenReadyWithoutWaitingForTheMainLoop) {
    grantAllowance(5, 300);
    testsupport::TempDir dir;
    const std::string out = dir.file("sound.raw");
    const std::string trace = dir.file("trace.txt");
    av::Player::setDefaultAudioSink("filesink sync=true location=" + out);
    devbackend::Fault late;
    late.delayMs = 1000;
    backend->setFault("/streams/*", late);
    foundation::trace::setFileForTesting(trace);
    auto station =
        radio("radio-abendwind", {{url("/streams/radio-abendwind.mp3"), "audio/mpeg", 128}});
    request(playInfoOf(station));
    ASSERT_TRUE(waitFor([&] { return testsupport::firstTraceMarks(trace).count("player.play"); }));
    ASSERT_EQ(testsupport::firstTraceMarks(trace).count("av.prerolled"), 0u);

    // From here the main loop stands still.
    std::error_code ec;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && !(fs::file_size(out, ec) > 0 && !ec))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(fs::file_size(out, ec), 0u) << "no sound while the main loop stood";
    EXPECT_NE(player->streamPlayingStatus(), StreamIsPlaying);

    EXPECT_TRUE(waitFor([&] { return published("radio-abendwind", StreamIsPlaying); }));
    EXPECT_EQ(player->playState(), Player::PlayStatePlaying);
    foundation::trace::setFileForTesting("");
    backend->clearFaults();
}

TEST_F(PlayerLoopbackTest, BlockingRadioStreamsWithoutTheCustomUserAgent) {
    grantAllowance(5, 300);
    defaults().setObject(Value::array({"radio-elbklang"}), Player::ArrayOfBlockingRadiosKey);
    auto station = radio("radio-elbklang", {{url("/streams/radio-elbklang.aac"), "audio/aac", 64}});
    Value info = playInfoOf(station);
    request(info);
    ASSERT_TRUE(waitFor([&] { return published("radio-elbklang", StreamIsPlaying); }));
    auto sent = requestsTo("/streams/radio-elbklang.aac");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].header("X-User-Agent"), "Tunora Vantra");
    EXPECT_NE(sent[0].header("User-Agent"), RadioRestAPI::sharedInstance().userAgent());
}

TEST_F(PlayerLoopbackTest, PlaylistOfForeignSchemesFailsAndOffersAlternatives) {
    grantAllowance(5, 300);
    devbackend::Fault local;
    local.status = 200;
    local.body = "#EXTM3U\nfile:///etc/hosts\n#EXTINF:-1,x\nsmb://nas/share/a.mp3\n";
    backend->setFault("/streams/radio-elbklang.m3u", local);
    auto station =
        radio("radio-elbklang", {{url("/streams/radio-elbklang.m3u"), "audio/x-mpegurl", 0}});
    Value info = playInfoOf(station);
    request(info);
    ASSERT_TRUE(waitFor([&] { return published("radio-elbklang", StreamFailedPlaying); }));
    // A playlist is tried again as it is, a few times with back-off, then given up.
    ASSERT_TRUE(waitFor([&] { return !alternatives.empty(); }));
    EXPECT_FALSE(published("radio-elbklang", StreamIsPlaying));
    EXPECT_EQ(alternatives, std::vector<std::string>{"radio-elbklang"});
    EXPECT_EQ(requestsTo("/streams/radio-elbklang.m3u").size(),
              static_cast<std::size_t>(1 + Player::MaxSameURLRetries));
    EXPECT_EQ(player->playState(), Player::PlayStateFailed);
}

TEST_F(PlayerLoopbackTest, EpisodeResumesAtItsStoredPositionWithARangeRequest) {
    auto pod = podcast("nachgefragt-radio-abendwind");
    auto e = episode(pod, "700001", url("/episodes/700001.mp3"), 1717500000,
                     {{"lastPlayedPosition", 12.0}, {"duration", "00:00:30"}});
    Value info = episodeInfoOf(e);
    request(info);
    EXPECT_EQ(Player::totalTime(), 30) << "the clock text is read as a duration";
    ASSERT_TRUE(waitFor([&] { return published("nachgefragt-radio-abendwind", StreamIsPlaying); }));
    ASSERT_TRUE(waitFor([&] {
        auto item = player->avPlayer().currentItem();
        return item && item->currentTime() >= 12;
    }));
    EXPECT_LT(player->avPlayer().currentItem()->currentTime(), 20);
    bool ranged = false;
    for (auto& r : requestsTo("/episodes/700001.mp3")) {
        const std::string range = r.header("Range");
        if (range.rfind("bytes=", 0) == 0 && range != "bytes=0-") ranged = true;
    }
    EXPECT_TRUE(ranged) << "the resume position is fetched with a byte range";
}

TEST_F(PlayerLoopbackTest, DownloadedEpisodesPlayFromACopyAndBadDownloadsFallBackOrFail) {
    const std::string loop = fs::path(TEST_FIXTURES_DIR).parent_path().parent_path().parent_path() /
                             "tools/dev-backend/fixtures/audio/loop.mp3";
    const foundation::Data audio = fileBytes(loop);
    ASSERT_GT(audio.size(), 1000u);
    auto pod = podcast("nachgefragt-radio-abendwind");
    auto local = episode(pod, "700001", url("/episodes/700001.mp3"), 1717500000,
                         {{"downloaded", true}, {"fileName", "../../escape.mp3"}, {"data", audio}});
    auto nameless = episode(pod, "700002", url("/episodes/700002.mp3"), 1716895200,
                            {{"downloaded", true}, {"data", audio}});
    const foundation::Data garbage(4096, 0x5a);
    auto broken = episode(pod, "700003", url("/episodes/700003.mp3"), 1716290400,
                          {{"downloaded", true}, {"fileName", "broken.mp3"}, {"data", garbage}});

    // Played from a copy under a generated name in the episodes folder; nothing fetched.
    Value info = episodeInfoOf(local);
    request(info);
    ASSERT_TRUE(waitFor([&] { return player->playState() == Player::PlayStatePlaying; }));
    EXPECT_TRUE(requestsTo("/episodes/700001.mp3").empty());
    const std::string folder = Player::episodesDirectory();
    std::vector<std::string> copies;
    for (auto& f : fs::directory_iterator(folder)) copies.push_back(f.path().filename());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0], "escape.mp3");
    EXPECT_FALSE(fs::exists(fs::path(folder) / "../../escape.mp3"));

    // Marked downloaded without a file name: streamed, and no longer marked downloaded.
    info = episodeInfoOf(nameless);
    request(info);
    ASSERT_TRUE(waitFor([&] { return !requestsTo("/episodes/700002.mp3").empty(); }));
    main->performAndWait([&] { EXPECT_FALSE(nameless->valueForKey("downloaded").boolValue()); });
    ASSERT_TRUE(waitFor([&] { return player->playState() == Player::PlayStatePlaying; }));

    // Unreadable audio: the item fails, failed is published, and the stored audio stays.
    info = episodeInfoOf(broken);
    request(info);
    ASSERT_TRUE(waitFor(
        [&] { return statusesOf("nachgefragt-radio-abendwind").back() == StreamFailedPlaying; }));
    EXPECT_EQ(player->playState(), Player::PlayStateFailed);
    EXPECT_FALSE(toastDelegate->toasts.empty());
    main->performAndWait([&] {
        EXPECT_EQ(broken->valueForKey("data").data(), garbage);
        EXPECT_TRUE(broken->valueForKey("downloaded").boolValue());
        EXPECT_EQ(local->valueForKey("data").data(), audio);
    });
}

TEST_F(PlayerLoopbackTest, PrerollClipPlaysBeforeTheStreamWhichFollowsOnce) {
    services::MobileAds::sharedInstance().setServiceURL(backend->baseUrl() + "/ads");
    services::MobileAds::sharedInstance().setRequestTimeout(5);
    auto ima = std::make_shared<services::IMAViewController>();
    ima->setAdUnitID("/1234/Preroll");
    auto realGate = PrerollManager::create(ima);
    realGate->start();
    PrerollManager::setSharedInstanceForTesting(realGate);
    gate.reset();  // the recording gate no longer observes requests

    // What the ad player had reported when the stream was published as playing.
    std::vector<long long> adStatusesAtStreamStart;
    bool adOnScreenAtStreamStart = true;
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), PlayerNotification::StreamStatusChanged,
        nullptr, foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) {
            if (n.userInfo["streamStatus"].integerValue() != StreamIsPlaying) return;
            adOnScreenAtStreamStart = PrerollManager::audioVideoDisplayRunning();
            for (const auto& e : ima->callLog().entries())
                if (e.name == "status")
                    adStatusesAtStreamStart.push_back(e.arguments["code"].integerValue());
        });
    auto station =
        radio("radio-abendwind", {{url("/streams/radio-abendwind.mp3"), "audio/mpeg", 128}});
    Value info = playInfoOf(station);
    request(info);
    ASSERT_TRUE(waitFor([&] { return PrerollManager::audioVideoDisplayRunning(); }));
    ASSERT_TRUE(waitFor([&] { return published("radio-abendwind", StreamIsPlaying); }, 30));
    EXPECT_FALSE(PrerollManager::audioVideoDisplayRunning());

    token.reset();
    EXPECT_FALSE(requestsTo("/ads/clips/preroll.mp3").empty()) << "the ad clip was fetched";
    // The stream is heard only after the clip played to its end.
    EXPECT_FALSE(adOnScreenAtStreamStart);
    EXPECT_EQ(adStatusesAtStreamStart,
              (std::vector<long long>{services::AdStatusReceived, services::AdStatusLoading,
                                      services::AdStatusPlaying, services::AdStatusAudioStopped,
                                      services::AdStatusFinished}));
    EXPECT_EQ(requestsTo("/streams/radio-abendwind.mp3").size(), 1u);
    EXPECT_TRUE(defaults().objectForKey(PrerollManager::RecentPrerollTimeStampKey).isNull());
    // Nothing starts the stream a second time afterwards.
    foundation::RunLoop::main().runUntil([] { return false; }, 1.0);
    EXPECT_EQ(requestsTo("/streams/radio-abendwind.mp3").size(), 1u);
    EXPECT_EQ(statusesOf("radio-abendwind"), (std::vector<long long>{1, 2}));
}

TEST_F(PlayerLoopbackTest, LiveStreamDroppedByTheServerRecoversByItself) {
    grantAllowance(5, 300);
    defaults().setBool(true, Player::AutoReconnectKey);
    std::vector<std::string> titles;
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      PlayerNotification::StreamNowPlayingChanged, nullptr,
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification& n) {
                                          titles.push_back(n.userInfo["nowPlaying"].stringValue());
                                      });
    devbackend::Fault drop;
    drop.dropAfterBytes = 64000;  // the burst and a little more, then the server hangs up
    drop.times = 1;
    backend->setFault("/streams/radio-abendwind.mp3", drop);
    auto station =
        radio("radio-abendwind", {{url("/streams/radio-abendwind.mp3"), "audio/mpeg", 128}});
    request(playInfoOf(station));
    ASSERT_TRUE(waitFor([&] { return published("radio-abendwind", StreamIsPlaying); }));
    // The drop: loading while the reconnect is pending, then playing again on its own.
    ASSERT_TRUE(waitFor([&] { return statusesOf("radio-abendwind").back() == StreamIsLoading; }));
    ASSERT_TRUE(skipReconnectWait());
    ASSERT_TRUE(
        waitFor([&] { return statusesOf("radio-abendwind").back() == StreamIsPlaying; }, 40));
    EXPECT_EQ(requestsTo("/streams/radio-abendwind.mp3").size(), 2u);
    EXPECT_EQ(player->playState(), Player::PlayStatePlaying);
    // The stream's ICY title reaches the listeners whole.
    EXPECT_TRUE(waitFor([&] { return !titles.empty(); }, 10));
    if (!titles.empty()) {
        EXPECT_NE(titles.front().find(" - "), std::string::npos) << titles.front();
    }
    token.reset();
}

// A stall of the server: the player waits (loading) and plays on when data comes back,
// without failing or a new request. The 30 s stall's wait is skipped on the application's
// clock while the server really holds the stream; the source's own time-out (60 s) is not
// reached in either case.
TEST_F(PlayerLoopbackTest, StalledLiveStreamRecoversByItself) {
    struct Case {
        const char* name;
        const char* station;
        int stallMs;
        double skip;  // application time skipped while the server holds the stream
    };
    const Case cases[] = {{"2 s", "radio-abendwind", 2000, 0},
                          {"30 s", "radio-elbklang", 30000, 30}};
    grantAllowance(50, 3000);
    defaults().setBool(true, Player::AutoReconnectKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = c.station;
        const std::string path = "/streams/" + id + ".mp3";
        devbackend::Fault stall;
        stall.stallAfterBytes = 64000;  // the burst and about 2 s of play
        stall.stallMs = c.stallMs;
        stall.times = 1;
        backend->setFault(path, stall);
        auto station = radio(id, {{url(path), "audio/mpeg", 128}});
        request(playInfoOf(station));
        ASSERT_TRUE(waitFor([&] { return published(id, StreamIsPlaying); }));
        auto item = player->avPlayer().currentItem();
        ASSERT_TRUE(item);
        if (c.skip > 0) {
            // The output runs dry: loading is published; then the long wait passes.
            ASSERT_TRUE(waitFor([&] { return statusesOf(id).back() == StreamIsLoading; }));
            clock_->skip(c.skip);
            foundation::RunLoop::main().runUntil([] { return false; }, 0.5);
            EXPECT_FALSE(player->hasPendingReconnect());
            EXPECT_FALSE(published(id, StreamFailedPlaying));
            backend->endStalls();
        }
        const double before = item->currentTime();
        ASSERT_TRUE(waitFor(
            [&] {
                return statusesOf(id).back() == StreamIsPlaying && item->currentTime() > before + 2;
            },
            30));
        EXPECT_EQ(player->avPlayer().currentItem(), item) << "the same item plays on";
        EXPECT_EQ(requestsTo(path).size(), 1u);
        EXPECT_FALSE(published(id, StreamFailedPlaying));
        EXPECT_EQ(player->playState(), Player::PlayStatePlaying);
        Player::stop();
        foundation::RunLoop::main().runUntilIdle();
    }
}

// The player as a desktop MPRIS client sees it, on a private session bus.
class PlayerMprisTest : public PlayerLoopbackTest {
protected:
    static constexpr const char* kName = "tunoraplayer";

    void SetUp() override {
        PlayerLoopbackTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(bus.ok());
        if (::access("/usr/bin/playerctl", X_OK) != 0) GTEST_SKIP() << "playerctl missing";
        media::NowPlayingInfoCenter::defaultCenter().resetForTesting();
        media::MprisService::Options options;
        options.busName = std::string("org.mpris.MediaPlayer2.") + kName;
        options.busAddress = bus.address();
        options.artworkDirectory = (bus.dir() / "art").string();
        controls = std::make_unique<MediaControlsPublisher>(options);
        ASSERT_TRUE(controls->start(*player).ok());
    }
    void TearDown() override {
        controls.reset();
        ::setenv("TUNORA_BACKEND_URL", "http://127.0.0.1:9/", 1);
        PlayerLoopbackTest::TearDown();
    }

    // playerctl's answer (trimmed), run against the private bus.
    std::string playerctl(const std::string& args) {
        const std::string cmd = "DBUS_SESSION_BUS_ADDRESS='" + bus.address() +
                                "' playerctl --player=" + kName + " " + args + " 2>&1";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            std::array<char, 256> buf{};
            while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
            ::pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }
    // Runs the main loop between playerctl calls until `args` answers `expected`.
    bool answers(const std::string& args, const std::string& expected) {
        std::string last;
        const bool ok = waitFor([&] { return (last = playerctl(args)) == expected; }, 20);
        if (!ok) ADD_FAILURE() << "playerctl " << args << ": " << last;
        return ok;
    }

    testsupport::PrivateBus bus;
    std::unique_ptr<MediaControlsPublisher> controls;
};

TEST_F(PlayerMprisTest, PlayerctlShowsTheIcyTitleAndDrivesThePlayer) {
    grantAllowance(50, 3000);
    // The now-playing report goes to the development backend here.
    ::setenv("TUNORA_BACKEND_URL", (backend->baseUrl() + "/").c_str(), 1);
    auto first =
        radio("radio-abendwind", {{url("/streams/radio-abendwind.mp3"), "audio/mpeg", 128}});
    auto second =
        radio("radio-elbklang", {{url("/streams/radio-elbklang.mp3"), "audio/mpeg", 128}});
    // A logo larger than the lock screen needs: published bounded, as our own PNG file.
    ui::Image logo(600, 600);
    main->performAndWait([&] {
        first->setValueForKey("logo175x175Data", Value(*logo.pngData()));
        em->favoriteStations()->addObject(first);
        em->favoriteStations()->addObject(second);
        ASSERT_TRUE(main->save().ok());
    });
    request(playInfoOf(first));
    ASSERT_TRUE(waitFor([&] { return published("radio-abendwind", StreamIsPlaying); }));
    EXPECT_TRUE(answers("status", "Playing"));

    // The stream's ICY title, whole, as the desktop shows it; the station as the artist.
    ASSERT_TRUE(waitFor([&] { return !player->currentSongTitle().empty(); }));
    const std::string title = player->currentSongTitle();
    EXPECT_NE(title.find(" - "), std::string::npos) << title;
    EXPECT_TRUE(answers("metadata title", title));
    // ... and the same title is reported to the backend for the station.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& r : requestsTo("/stations/now-playing"))
            if (r.param("stationId") == "radio-abendwind" && r.param("song") == title) return true;
        return false;
    }));
    EXPECT_EQ(requestsTo("/stations/now-playing").front().method, "PUT");
    EXPECT_EQ(playerctl("metadata artist"), "Radio radio-abendwind");
    const std::string artUrl = playerctl("metadata mpris:artUrl");
    ASSERT_EQ(artUrl.rfind("file://", 0), 0u) << artUrl;
    auto art = ui::Image::fromFile(artUrl.substr(7));
    ASSERT_TRUE(art.ok()) << artUrl;
    EXPECT_EQ((*art)->pixelWidth(), NowPlayingArtwork::MaxPixels);
    EXPECT_EQ(fs::path(artUrl.substr(7)).parent_path(), bus.dir() / "art");

    // play-pause pauses and plays again, through the player (published status follows).
    playerctl("play-pause");
    ASSERT_TRUE(
        waitFor([&] { return statusesOf("radio-abendwind").back() == StreamIsNotPlaying; }));
    EXPECT_TRUE(answers("status", "Paused"));
    playerctl("play-pause");
    ASSERT_TRUE(waitFor([&] { return statusesOf("radio-abendwind").back() == StreamIsPlaying; }));
    EXPECT_TRUE(answers("status", "Playing"));

    // next: the following favourite plays.
    playerctl("next");
    ASSERT_TRUE(waitFor([&] { return published("radio-elbklang", StreamIsPlaying); }));
    EXPECT_EQ(player->currentStationSubdomain().value_or(""), "radio-elbklang");
    EXPECT_FALSE(requestsTo("/streams/radio-elbklang.mp3").empty());
    EXPECT_TRUE(answers("metadata artist", "Radio radio-elbklang"));
}

TEST_F(PlayerMprisTest, PlayerctlPositionSeeksAnEpisode) {
    auto pod = podcast("nachgefragt-radio-abendwind");
    auto e =
        episode(pod, "700001", url("/episodes/700001.mp3"), 1717500000, {{"duration", "00:00:30"}});
    request(episodeInfoOf(e));
    ASSERT_TRUE(waitFor([&] { return published("nachgefragt-radio-abendwind", StreamIsPlaying); }));
    EXPECT_TRUE(answers("metadata title", "Episode 700001"));
    ASSERT_LT(player->avPlayer().currentItem()->currentTime(), 10);
    playerctl("position 20");
    ASSERT_TRUE(waitFor([&] {
        auto item = player->avPlayer().currentItem();
        return item && item->currentTime() >= 20;
    }));
    EXPECT_LT(player->avPlayer().currentItem()->currentTime(), 28);
    // The desktop reads the new position back (the one-second tick publishes it).
    double shown = 0;
    EXPECT_TRUE(waitFor([&] { return (shown = std::atof(playerctl("position").c_str())) >= 19.5; }))
        << shown;
    EXPECT_LT(shown, 28);
}

}  // namespace
}  // namespace tunora::testing
