#pragma once
// One remote command as it arrives: which command, and the values it carries.
#include <string>

namespace media {

class RemoteCommand;

struct RemoteCommandEvent {
    const RemoteCommand* command = nullptr;
    double timestamp = 0;     // monotonic seconds
    double interval = 0;      // skip commands: seconds
    double positionTime = 0;  // change-position command: seconds
    float playbackRate = 1;   // change-rate command
};

enum class RemoteCommandHandlerStatus {
    Success = 0,
    NoSuchContent = 100,
    NoActionableNowPlayingItem = 110,
    DeviceNotFound = 120,
    CommandFailed = 200,
};

}  // namespace media
