/*
 * Checks how a command combines its targets' answers, and how the info center derives the playback
 * state until one is set. perform fails unless the command is enabled and has a target. The second
 * test uses the process-wide center, so it resets it before and after.
 */
#include "media/RemoteCommand.h"

#include <gtest/gtest.h>

#include "media/NowPlayingInfoCenter.h"

using namespace media;

TEST(RemoteCommand, DisabledOrUnhandledCommandsFailAndTheFirstRefusalWins) {
    RemoteCommand cmd("pause");
    EXPECT_EQ(cmd.perform({}), RemoteCommandHandlerStatus::CommandFailed);
    int calls = 0;
    auto t1 = cmd.addTarget([&](const RemoteCommandEvent& e) {
        ++calls;
        EXPECT_EQ(e.command, &cmd);
        return RemoteCommandHandlerStatus::NoActionableNowPlayingItem;
    });
    cmd.addTarget([&](const RemoteCommandEvent&) {
        ++calls;
        return RemoteCommandHandlerStatus::Success;
    });
    // Both targets run (calls is 2), and the first one's refusal outranks the second one's
    // success.
    EXPECT_EQ(cmd.perform({}), RemoteCommandHandlerStatus::NoActionableNowPlayingItem);
    EXPECT_EQ(calls, 2);
    cmd.removeTarget(t1);
    EXPECT_EQ(cmd.perform({}), RemoteCommandHandlerStatus::Success);
    cmd.setEnabled(false);
    EXPECT_EQ(cmd.perform({}), RemoteCommandHandlerStatus::CommandFailed);
    // 2 + 1: a disabled command does not call its target.
    EXPECT_EQ(calls, 3);
}

TEST(NowPlayingInfoCenter, StateFollowsTheInformationUntilSet) {
    auto& c = NowPlayingInfoCenter::defaultCenter();
    c.resetForTesting();
    using S = NowPlayingInfoCenter::PlaybackState;
    EXPECT_EQ(c.playbackState(), S::Stopped);
    c.setNowPlayingInfo(
        foundation::Value::dictionary({{NowPlayingInfoPropertyPlaybackRate, 0.0},
                                       {NowPlayingInfoPropertyElapsedPlaybackTime, 5.0}}));
    EXPECT_EQ(c.playbackState(), S::Paused);
    // At rate 0 the elapsed time stands still, so it can be compared exactly.
    EXPECT_DOUBLE_EQ(c.currentElapsedTime(), 5.0);
    c.setNowPlayingInfo(foundation::Value::dictionary({{NowPlayingInfoPropertyIsLiveStream, 1}}));
    EXPECT_EQ(c.playbackState(), S::Playing);
    c.setPlaybackState(S::Paused);
    EXPECT_EQ(c.playbackState(), S::Paused);
    c.resetForTesting();
}
