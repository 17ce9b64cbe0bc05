// The cast sender against the development backend's receiver stand-in, with the local
// player playing the same station through GStreamer on loopback. Real time: bounded waits.
#include <gtest/gtest.h>

#include <cstdlib>

#include "PlaybackTestSupport.h"
#include "av/Player.h"
#include "av/SystemVolume.h"
#include "dev-backend/Server.h"
#include "foundation/JSON.h"
#include "playback/GoogleCastManager.h"
#include "services/CastContext.h"

namespace tunora::testing {
namespace {

using foundation::Value;
using services::MediaPlayerState;

// Runs the cast manager and a local player against a loopback backend that also acts as the
// receiver, and checks what the receiver is sent and what becomes of the device volume. A test
// stores a row, posts a play request through the inherited helpers, connects a session before or
// after it, and turns the main loop until the receiver's status or the backend's request log shows
// the result. Manager, cast context and system volume are shared instances, so SetUp and TearDown
// put them back. The backend starts first, since its address is passed on through an environment
// variable set before the manager is created.
class GoogleCastManagerTest : public PlaybackTest {
protected:
    void SetUp() override {
        // Drops any test clock still installed: the waits here run in real time against a real
        // server.
        foundation::Clock::setCurrentForTesting(nullptr);
        PlaybackTest::SetUp();
        // A sink named in the environment wins. Otherwise fakesink throws the sound away, and
        // sync=true makes it do so at playing speed, so the player's time moves on as it would
        // with a loudspeaker.
        if (!std::getenv("TUNORA_AUDIO_SINK"))
            av::Player::setDefaultAudioSink("fakesink sync=true");
        backend = std::make_unique<devbackend::Server>();
        // A fatal failure here skips the test body, but TearDown still runs, with cast still null.
        ASSERT_TRUE(backend->start()) << backend->lastError();
        // The 1 replaces a value that is already set, so the receiver is this test's server even
        // if the environment named another.
        setenv("TUNORA_CAST_RECEIVER_URL", backend->baseUrl().c_str(), 1);
        // The standard defaults outlive a test and the base fixture does not clear this key, so it
        // goes here and again in TearDown.
        defaults().removeObjectForKey("CastLastSessionID");
        av::SystemVolume::sharedInstance().resetForTesting();
        cast = GoogleCastManager::create();
        cast->setUp();
        GoogleCastManager::setSharedInstanceForTesting(cast);
    }
    void TearDown() override {
        // The shared reference and the fixture's own go first, so that the manager is let go
        // before the cast context it works with.
        GoogleCastManager::setSharedInstanceForTesting(nullptr);
        cast.reset();
        services::CastContext::setSharedInstanceForTesting(nullptr);
        unsetenv("TUNORA_CAST_RECEIVER_URL");
        defaults().removeObjectForKey("CastLastSessionID");
        av::SystemVolume::sharedInstance().resetForTesting();
        Player::stop();
        PlaybackTest::TearDown();
        // Last, so that the player and the cast session shut down while their server still
        // answers.
        backend->stop();
    }

    // Turns the main loop while it polls, so callbacks delivered there can make the condition
    // true. Gives false once the seconds have run out.
    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        return foundation::RunLoop::main().runUntil(done, seconds);
    }
    std::string url(std::string_view path) { return backend->baseUrl() + std::string(path); }
    services::SessionManager& sessions() {
        return services::CastContext::sharedInstance().sessionManager();
    }
    std::shared_ptr<services::RemoteMediaClient> client() {
        auto s = sessions().currentCastSession();
        return s ? s->remoteMediaClient() : nullptr;
    }
    // Three steps that depend on each other: discovery fills the device list, the first device
    // starts a session, the session reports itself connected. Index 0 is valid only because of the
    // first wait.
    void connect() {
        auto& context = services::CastContext::sharedInstance();
        ASSERT_TRUE(waitFor([&] { return !context.devices().empty(); }));
        ASSERT_TRUE(sessions().startSessionWithDevice(context.devices()[0]));
        ASSERT_TRUE(waitFor([&] { return sessions().hasConnectedCastSession(); }));
    }
    // The bodies the receiver was sent for loads, oldest first.
    std::vector<Value> loads() {
        // A body that is not valid JSON is left out, so the size counts readable loads, not
        // requests.
        std::vector<Value> out;
        for (const auto& r : backend->requests())
            if (r.method == "POST" && r.path.ends_with("/load")) {
                auto v = foundation::json::parse(r.body);
                if (v) out.push_back(*v);
            }
        return out;
    }
    MediaPlayerState receiverState() {
        // No session, no client and no status yet all give Unknown, so a test may poll this from
        // the start.
        auto c = client();
        return c && c->mediaStatus() ? c->mediaStatus()->playerState : MediaPlayerState::Unknown;
    }
    bool localPlaying(const std::string& subdomain) {
        // Looks at the latest status alone: a station that played and has stopped counts as not
        // playing.
        auto s = statusesOf(subdomain);
        return !s.empty() && s.back() == StreamIsPlaying;
    }

    std::unique_ptr<devbackend::Server> backend;
    std::shared_ptr<GoogleCastManager> cast;
};

TEST_F(GoogleCastManagerTest, AStationIsLoadedOnTheReceiverWhileTheDeviceIsSilenced) {
    // Five starts and 300 seconds free of ads; without them the start would wait on a pre-roll
    // that the recording ad player never plays.
    grantAllowance(5, 300);
    auto station =
        radio("radio-abendwind", {{url("/streams/radio-abendwind.mp3"), "audio/mpeg", 128}});
    main->performAndWait([&] {
        station->setValueForKey("logo300x300", url("/images/radio-abendwind-300.png"));
        ASSERT_TRUE(main->save().ok());
    });
    // Neither the reset volume of 1 nor the muted 0, so a saved or restored 0.6 can only be this
    // one.
    av::SystemVolume::sharedInstance().setVolume(0.6f);
    connect();

    request(playInfoOf(station));
    // Receiver and local player start independently, in either order, so the wait asks for both at
    // once.
    ASSERT_TRUE(waitFor([&] {
        return receiverState() == MediaPlayerState::Playing && localPlaying("radio-abendwind");
    }));
    const auto& media = *client()->mediaStatus()->mediaInformation;
    EXPECT_EQ(media.contentURL, url("/streams/radio-abendwind.mp3"));
    EXPECT_EQ(media.contentType, "audio/mpeg");
    EXPECT_EQ(media.streamType, services::MediaStreamType::Buffered);
    EXPECT_EQ(media.metadata.metadataType(), services::MediaMetadataType::MusicTrack);
    EXPECT_EQ(media.metadata.stringForKey(services::kMediaMetadataKeyTitle),
              "Radio radio-abendwind");
    ASSERT_EQ(media.metadata.images().size(), 1u);
    EXPECT_EQ(media.metadata.images()[0].url, url("/images/radio-abendwind-300.png"));
    EXPECT_EQ(media.metadata.images()[0].width, 300);
    EXPECT_EQ(media.metadata.images()[0].height, 300);
    auto sent = loads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["options"]["playPosition"].doubleValue(), 0);

    // The device is silent; the local player goes on.
    EXPECT_EQ(av::SystemVolume::sharedInstance().volume(), 0.0f);
    EXPECT_EQ(player->playState(), Player::PlayStatePlaying);
    EXPECT_FLOAT_EQ(cast->volumeBeforeGoogleCast(), 0.6f);

    // A second load within the session keeps the volume saved by the first.
    request(playInfoOf(station));
    // The device volume is 0 by now. Were it saved again, the end of the session would bring back
    // silence instead of 0.6.
    ASSERT_TRUE(waitFor([&] { return loads().size() == 2; }));
    EXPECT_FLOAT_EQ(cast->volumeBeforeGoogleCast(), 0.6f);

    // The toggle pauses the receiver (and the local player).
    request(playInfoOf(station), PlayRequest::PauseNotification);
    // The same notification pauses and resumes, so the receiver has to have reached Paused before
    // the next one is posted.
    ASSERT_TRUE(waitFor([&] { return receiverState() == MediaPlayerState::Paused; }));
    EXPECT_TRUE(
        waitFor([&] { return statusesOf("radio-abendwind").back() == StreamIsNotPlaying; }));
    // And the next toggle resumes it.
    request(playInfoOf(station), PlayRequest::PauseNotification);
    ASSERT_TRUE(waitFor([&] { return receiverState() == MediaPlayerState::Playing; }));

    ASSERT_TRUE(sessions().endSession());
    ASSERT_TRUE(waitFor([&] { return av::SystemVolume::sharedInstance().volume() > 0; }));
    EXPECT_FLOAT_EQ(av::SystemVolume::sharedInstance().volume(), 0.6f);
    EXPECT_FALSE(sessions().hasConnectedCastSession());
}

TEST_F(GoogleCastManagerTest, ARequestWithoutASessionWaitsForTheSessionToStart) {
    grantAllowance(5, 300);
    auto station = radio("radio-elbklang", {{url("/streams/radio-elbklang.aac"), "audio/aac", 64}});
    request(playInfoOf(station));
    ASSERT_TRUE(waitFor([&] { return localPlaying("radio-elbklang"); }));
    // Without a session the request reaches the local player alone: nothing is loaded and the
    // volume stays at 1, but the manager already holds the stream's address.
    EXPECT_TRUE(loads().empty());
    EXPECT_EQ(cast->streamBestUrl(), url("/streams/radio-elbklang.aac"));
    EXPECT_EQ(av::SystemVolume::sharedInstance().volume(), 1.0f);

    // No second request is posted; connecting by itself has to send the load.
    connect();
    ASSERT_TRUE(waitFor([&] { return receiverState() == MediaPlayerState::Playing; }));
    EXPECT_EQ(client()->mediaStatus()->mediaInformation->contentURL,
              url("/streams/radio-elbklang.aac"));
    EXPECT_EQ(av::SystemVolume::sharedInstance().volume(), 0.0f);
}

TEST_F(GoogleCastManagerTest, AnEpisodeStartsWhereTheListenerIsInIt) {
    auto pod = podcast("nachgefragt-radio-abendwind");
    // 12 s into an episode of 30 s, so the load should carry 12.
    auto half = episode(pod, "700001", url("/episodes/700001.mp3"), 1717500000,
                        {{"lastPlayedPosition", 12.0}, {"duration", "00:00:30"}});
    // The stored 25 stays in the row, but the completed flag outranks it and the load should carry
    // 0.
    auto done = episode(pod, "700002", url("/episodes/700002.mp3"), 1717400000,
                        {{"lastPlayedPosition", 25.0}, {"completed", true}});
    connect();

    request(episodeInfoOf(half));
    ASSERT_TRUE(waitFor([&] { return loads().size() == 1; }));
    EXPECT_EQ(loads()[0]["options"]["playPosition"].doubleValue(), 12.0);
    request(episodeInfoOf(done));
    ASSERT_TRUE(waitFor([&] { return loads().size() == 2; }));
    EXPECT_EQ(loads()[1]["options"]["playPosition"].doubleValue(), 0.0)
        << "completed: from the start";
}

TEST_F(GoogleCastManagerTest, ASessionStartedDuringAnEpisodeBeginsAtThePlayersTime) {
    auto pod = podcast("nachgefragt-radio-abendwind");
    // Stored at 3, while the session starts once the player has passed 5: a load carrying 3 would
    // give away the stored position.
    auto e = episode(pod, "700001", url("/episodes/700001.mp3"), 1717500000,
                     {{"lastPlayedPosition", 3.0}, {"duration", "00:00:30"}});
    request(episodeInfoOf(e));
    ASSERT_TRUE(waitFor([&] { return Player::currentTime() >= 5; }));
    connect();
    ASSERT_TRUE(waitFor([&] { return loads().size() == 1; }));
    const double sent = loads()[0]["options"]["playPosition"].doubleValue();
    EXPECT_GE(sent, 5);
    // Read after the load, when the player has moved on, so it bounds the sent position from
    // above.
    EXPECT_LE(sent, static_cast<double>(Player::currentTime()));
}

TEST_F(GoogleCastManagerTest, AToggleOnAnEmptyReceiverLoadsTheItemAndWithoutASessionDoesNothing) {
    auto station = radio("radio-elbklang", {{url("/streams/radio-elbklang.aac"), "audio/aac", 64}});
    // Called on the manager directly, so the local player takes no part.
    cast->pause(playInfoOf(station));
    EXPECT_FALSE(cast->stationStatus().isDictionary()) << "no session: nothing is taken";
    connect();
    cast->pause(playInfoOf(station));
    ASSERT_TRUE(waitFor([&] { return receiverState() == MediaPlayerState::Playing; }));
    // The backend logs a request once it has answered it: the answer may come first.
    EXPECT_TRUE(waitFor([&] { return !loads().empty(); }));
    // Connecting loaded nothing, as the first toggle left no station behind; the single load is
    // the second toggle's.
    EXPECT_EQ(loads().size(), 1u);
}

}  // namespace
}  // namespace tunora::testing
