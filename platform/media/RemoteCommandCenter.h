#pragma once
// The commands a media controller can send to the application.
#include "media/RemoteCommand.h"

namespace media {

class RemoteCommandCenter {
public:
    // Posted (sender: the command) when a command's enabled flag or targets change.
    static constexpr const char* CommandsDidChangeNotification =
        "RemoteCommandCenterCommandsDidChange";

    static RemoteCommandCenter& sharedCommandCenter();

    RemoteCommand& playCommand() { return play_; }
    RemoteCommand& pauseCommand() { return pause_; }
    RemoteCommand& stopCommand() { return stop_; }
    RemoteCommand& togglePlayPauseCommand() { return toggle_; }
    RemoteCommand& nextTrackCommand() { return next_; }
    RemoteCommand& previousTrackCommand() { return previous_; }
    RemoteCommand& skipForwardCommand() { return skipForward_; }
    RemoteCommand& skipBackwardCommand() { return skipBackward_; }
    RemoteCommand& changePlaybackPositionCommand() { return changePosition_; }
    // Disabled until the application enables it.
    RemoteCommand& changePlaybackRateCommand() { return changeRate_; }

    // Every command back to enabled (rate: disabled), no targets, default intervals.
    void resetForTesting();

private:
    RemoteCommandCenter();
    RemoteCommand play_{"play"};
    RemoteCommand pause_{"pause"};
    RemoteCommand stop_{"stop"};
    RemoteCommand toggle_{"togglePlayPause"};
    RemoteCommand next_{"nextTrack"};
    RemoteCommand previous_{"previousTrack"};
    RemoteCommand skipForward_{"skipForward"};
    RemoteCommand skipBackward_{"skipBackward"};
    RemoteCommand changePosition_{"changePlaybackPosition"};
    RemoteCommand changeRate_{"changePlaybackRate", false};
};

}  // namespace media
