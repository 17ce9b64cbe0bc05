// Remote commands, the now-playing information and the audio session on the scripted engine and virtual time.
#include <gtest/gtest.h>

#include "PlaybackTestSupport.h"
#include "av/AudioSession.h"
#include "av/Player.h"
#include "av/ScriptedEngine.h"
#include "foundation/Clock.h"
#include "media/NowPlayingInfoCenter.h"
#include "media/RemoteCommandCenter.h"

namespace tunora::testing {
namespace {

using foundation::Value;
using media::RemoteCommandHandlerStatus;

// Runs each test against its own scripted engine, which stays reachable through the fixture so
// tests can count and compare the stream addresses the player attached.
class PlayerRemoteCommandTest : public PlaybackTest {
protected:
    void SetUp() override {
        // The base fixture goes first, then the engine is installed before any test can request a
        // stream. The now-playing centre is one shared object, so it is reset here to keep a
        // previous test's entries out of the assertions.
        PlaybackTest::SetUp();
        engine = std::make_shared<av::ScriptedEngine>();
        av::ScriptedEngine::install(engine);
        media::NowPlayingInfoCenter::defaultCenter().resetForTesting();
    }
    void TearDown() override {
        // The base teardown runs while the scripted engine is still installed, so anything it
        // stops still talks to that engine. Only then is the engine taken out.
        PlaybackTest::TearDown();
        av::ScriptedEngine::install(nullptr);
    }
    // Drains the queued work first, so that timers set by a request or command exist before
    // virtual time moves. The last drain runs whatever the advance made due, so assertions after a
    // call see the settled state.
    void settle(double seconds) {
        auto& loop = foundation::RunLoop::main();
        loop.runUntilIdle();
        loop.advance(seconds);
        loop.runUntilIdle();
    }
    static media::RemoteCommandCenter& commands() {
        return media::RemoteCommandCenter::sharedCommandCenter();
    }
    // Performs the command directly and hands back the handler's status. The event lives on the
    // stack and points at the command, so both are valid only for the duration of the call.
    static RemoteCommandHandlerStatus send(media::RemoteCommand& command, double interval = 0,
                                           double position = 0) {
        media::RemoteCommandEvent event;
        event.command = &command;
        event.interval = interval;
        event.positionTime = position;
        return command.perform(event);
    }
    // Creates one radio per name and adds them in the given order, which is the order next and
    // previous step through. The names must not be empty, because the first row is returned. The
    // assertion inside the block leaves only the block, so a failed save is reported but the
    // caller carries on.
    store::ManagedObjectPtr favourites(const std::vector<std::string>& names) {
        std::vector<store::ManagedObjectPtr> rows;
        for (const auto& n : names)
            rows.push_back(radio(n, {{"http://127.0.0.1:9/streams/" + n + ".mp3", "audio/mpeg", 128}}));
        main->performAndWait([&] {
            for (auto& r : rows) em->favoriteStations()->addObject(r);
            ASSERT_TRUE(main->save().ok());
        });
        return rows.front();
    }
    // Gives an empty string when there is no current station, so a comparison with a name fails
    // cleanly instead of reading an empty optional.
    std::string playing() const { return player->currentStationSubdomain().value_or(""); }

    // Being a member, the virtual clock is in place before SetUp and outlasts TearDown. It is
    // declared before the engine, so the fixture's engine reference is released first.
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<av::ScriptedEngine> engine;
};

TEST_F(PlayerRemoteCommandTest, CommandsActOnThePlayerAndAreRefusedWhileAnAdShows) {
    grantAllowance(1000, 100000);
    auto station = radio("remote", {{"http://127.0.0.1:9/streams/remote.mp3", "audio/mpeg", 128}});
    request(playInfoOf(station));
    settle(2);
    ASSERT_EQ(statusesOf("remote").back(), StreamIsPlaying);
    const Value& info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    EXPECT_EQ(info[media::MediaItemPropertyArtist].stringValue(), "Radio remote");
    EXPECT_EQ(info[media::NowPlayingInfoPropertyIsLiveStream].integerValue(), 1);
    EXPECT_EQ(info[media::MediaItemPropertyMediaType].integerValue(), media::MediaTypeAnyAudio);
    EXPECT_TRUE(info[media::NowPlayingInfoPropertyElapsedPlaybackTime].isNil());
    EXPECT_FALSE(commands().skipForwardCommand().isEnabled());

    // The same command is sent twice: the first toggle must pause the playing stream and the
    // second must start it again.
    EXPECT_EQ(send(commands().togglePlayPauseCommand()), RemoteCommandHandlerStatus::Success);
    settle(0.5);
    EXPECT_EQ(statusesOf("remote").back(), StreamIsNotPlaying);
    EXPECT_EQ(send(commands().togglePlayPauseCommand()), RemoteCommandHandlerStatus::Success);
    settle(1);
    EXPECT_EQ(statusesOf("remote").back(), StreamIsPlaying);
    // Stop pauses but keeps the item.
    EXPECT_EQ(send(commands().stopCommand()), RemoteCommandHandlerStatus::Success);
    settle(0.5);
    EXPECT_EQ(statusesOf("remote").back(), StreamIsNotPlaying);
    EXPECT_NE(player->avPlayer().currentItem(), nullptr);
    // Play has something to resume because stop left the current item in place.
    EXPECT_EQ(send(commands().playCommand()), RemoteCommandHandlerStatus::Success);
    settle(1);
    EXPECT_EQ(statusesOf("remote").back(), StreamIsPlaying);
    // The rate command steps the speed whatever rate it asks for; radio stays at 1.0.
    player->setSpeed(1.0f);
    // The helper sets no rate in the event, so the step from 1.0 to 1.25 comes from the player's
    // own speed. The engine-side rate is checked separately, since the stored speed and the rate
    // applied to radio differ.
    EXPECT_EQ(send(commands().changePlaybackRateCommand()), RemoteCommandHandlerStatus::Success);
    EXPECT_FLOAT_EQ(player->speed(), 1.25f);
    EXPECT_FLOAT_EQ(player->avPlayer().rate(), 1.0f);

    // While a pre-roll shows, every command is refused and changes nothing.
    auto other = radio("adfirst", {{"http://127.0.0.1:9/streams/ad.mp3", "audio/mpeg", 128}});
    // With the allowance at zero the next request leads to a pre-roll, so this has to come before
    // the request.
    grantAllowance(0, 0);
    request(playInfoOf(other));
    settle(0.5);
    // Stops the test if no ad is showing, because the refusals below mean nothing without one.
    ASSERT_TRUE(PrerollManager::audioVideoDisplayRunning());
    const auto before = statuses.size();
    for (media::RemoteCommand* c :
         {&commands().pauseCommand(), &commands().playCommand(), &commands().stopCommand(),
          &commands().togglePlayPauseCommand(), &commands().nextTrackCommand(),
          &commands().previousTrackCommand(), &commands().changePlaybackRateCommand(),
          &commands().changePlaybackPositionCommand()})
        EXPECT_EQ(send(*c), RemoteCommandHandlerStatus::NoActionableNowPlayingItem) << c->name();
    // Gives any delayed effect of a command time to appear before the status count is compared.
    // The speed must still be 1.25 from the earlier step, which shows that the refused rate
    // command did not step it again.
    settle(0.1);
    EXPECT_EQ(statuses.size(), before);
    EXPECT_FLOAT_EQ(player->speed(), 1.25f);
}

// Starting from a station outside the list, next goes to the first favourite, fa. Previous from fa
// wraps round to the last, fc, and next from fc wraps back to fa.
TEST_F(PlayerRemoteCommandTest, NextAndPreviousStepThroughTheFavouritesOnce) {
    grantAllowance(1000, 100000);
    favourites({"fa", "fb", "fc"});
    auto outsider = radio("outside", {{"http://127.0.0.1:9/streams/outside.mp3", "audio/mpeg", 128}});
    request(playInfoOf(outsider));
    settle(2);
    send(commands().nextTrackCommand());
    settle(2);
    EXPECT_EQ(playing(), "fa");
    EXPECT_EQ(statusesOf("fa").back(), StreamIsPlaying);
    send(commands().previousTrackCommand());
    settle(2);
    EXPECT_EQ(playing(), "fc");
    send(commands().nextTrackCommand());
    settle(2);
    EXPECT_EQ(playing(), "fa");
    EXPECT_EQ(defaults().stringForKey(Player::RecentStationSubdomainKey), "fa");
    EXPECT_EQ(engine->attachedURLs().back(), "http://127.0.0.1:9/streams/fa.mp3");
    // Started once through the gate: attached once per step.
    long long fa = 0;
    // Each match adds one. The steps reach fa twice, so a count above 2 would mean that a single
    // step attached the stream more than once.
    for (const auto& u : engine->attachedURLs()) fa += u == "http://127.0.0.1:9/streams/fa.mp3";
    EXPECT_EQ(fa, 2);
}

// With no favourite to step to, next leaves the station current but paused: the status and the
// engine-side rate must both show it.
TEST_F(PlayerRemoteCommandTest, NextWithoutFavouritesPausesThroughThePlayer) {
    grantAllowance(1000, 100000);
    auto station = radio("lonely", {{"http://127.0.0.1:9/streams/lonely.mp3", "audio/mpeg", 128}});
    request(playInfoOf(station));
    settle(2);
    send(commands().nextTrackCommand());
    settle(0.5);
    EXPECT_EQ(statusesOf("lonely").back(), StreamIsNotPlaying);
    EXPECT_EQ(player->avPlayer().rate(), 0.0f);
}

// Adds a clean audio session and a ready station to the remote command fixture. The station is
// only created here, so each test chooses when to request it.
class PlayerAudioSessionTest : public PlayerRemoteCommandTest {
protected:
    void SetUp() override {
        PlayerRemoteCommandTest::SetUp();
        // The session is shared by the whole process, so it is reset before each test and again in
        // TearDown, while the engine is still installed.
        av::AudioSession::sharedInstance().resetForTesting();
        grantAllowance(1000, 100000);
        station = radio("session", {{"http://127.0.0.1:9/streams/session.mp3", "audio/mpeg", 128}});
    }
    void TearDown() override {
        av::AudioSession::sharedInstance().resetForTesting();
        PlayerRemoteCommandTest::TearDown();
    }
    // Every start attaches a stream, so the size of this list tells a restart from a stream that
    // was left alone. The cast to a signed type lets it be compared with plain integer literals.
    long long attached() const { return static_cast<long long>(engine->attachedURLs().size()); }
    store::ManagedObjectPtr station;
};

TEST_F(PlayerAudioSessionTest, InterruptionResumesOnlyWhatWasPlaying) {
    auto& session = av::AudioSession::sharedInstance();
    request(playInfoOf(station));
    settle(2);
    ASSERT_EQ(statusesOf("session").back(), StreamIsPlaying);
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(session.category(), av::AudioSession::CategoryPlayback);

    session.postInterruptionBeganForTesting();
    settle(0.5);
    EXPECT_EQ(statusesOf("session").back(), StreamIsNotPlaying);
    // The flag says whether playback should resume. The first request attached once and the resume
    // attaches again, which gives the 2 checked below.
    session.postInterruptionEndedForTesting(true);
    settle(2);
    EXPECT_EQ(statusesOf("session").back(), StreamIsPlaying);
    EXPECT_EQ(attached(), 2);  // started once

    // Paused by the listener before the interruption: stays paused.
    Player::pause();
    // Lets the pause take effect first, so that the interruption finds a player that is already
    // paused.
    settle(0.5);
    session.postInterruptionBeganForTesting();
    settle(0.5);
    session.postInterruptionEndedForTesting(true);
    settle(2);
    EXPECT_EQ(statusesOf("session").back(), StreamIsNotPlaying);
    EXPECT_EQ(attached(), 2);

    // Playing, but the end says not to resume.
    request(playInfoOf(station));
    settle(2);
    // Taken after the new request has started its stream, so that only a start caused by the end
    // of the interruption could change the count.
    const auto before = attached();
    session.postInterruptionBeganForTesting();
    settle(0.5);
    session.postInterruptionEndedForTesting(false);
    settle(2);
    EXPECT_EQ(statusesOf("session").back(), StreamIsNotPlaying);
    EXPECT_EQ(attached(), before);
}

// Follows the outputs through three changes: losing the old device pauses, headphones appearing
// leaves the player paused, and a switch to AirPlay is reported by its route name.
TEST_F(PlayerAudioSessionTest, LostOutputPausesAndANewOutputStartsNothing) {
    using Reason = av::AudioSession::RouteChangeReason;
    auto& session = av::AudioSession::sharedInstance();
    request(playInfoOf(station));
    settle(2);
    session.postRouteChangeForTesting(
        Reason::OldDeviceUnavailable,
        {{av::AudioSession::PortBuiltInSpeaker, "Speaker", "speaker"}});
    settle(0.5);
    EXPECT_EQ(statusesOf("session").back(), StreamIsNotPlaying);
    session.postRouteChangeForTesting(
        Reason::NewDeviceAvailable, {{av::AudioSession::PortHeadphones, "Headphones", "hp"}});
    settle(2);
    EXPECT_EQ(statusesOf("session").back(), StreamIsNotPlaying);
    EXPECT_EQ(player->avPlayer().rate(), 0.0f);
    EXPECT_FALSE(Player::isAirplayActive());
    session.postRouteChangeForTesting(Reason::Override,
                                      {{av::AudioSession::PortAirPlay, "Living room", "ap"}});
    settle(0.1);
    // The name comes from the second field of the port, "Living room", not from its type or its
    // identifier "ap".
    EXPECT_EQ(Player::activeAirplayOutputRouteName(), std::optional<std::string>("Living room"));
}

}  // namespace
}  // namespace tunora::testing
