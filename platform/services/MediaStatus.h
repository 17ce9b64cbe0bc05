#pragma once
// What the receiver reports about its media.
#include <optional>

#include "services/MediaInformation.h"

namespace services {

enum class MediaPlayerState : int { Unknown = 0, Idle = 1, Playing = 2, Paused = 3, Buffering = 4, Loading = 5 };

struct MediaStatus {
    MediaPlayerState playerState = MediaPlayerState::Unknown;
    double streamPosition = 0;
    long long mediaSessionID = 0;
    std::optional<MediaInformation> mediaInformation;
};

}  // namespace services
