#pragma once
// What plays now, for lock screens, media keys and desktop shells. The information is a
// dictionary with the keys below, replaced as a whole; observers hear of each change on
// the main run loop through DidChangeNotification.
#include "foundation/Value.h"

namespace media {

// Dictionary keys.
inline constexpr const char* MediaItemPropertyTitle = "MPMediaItemPropertyTitle";
inline constexpr const char* MediaItemPropertyArtist = "MPMediaItemPropertyArtist";
inline constexpr const char* MediaItemPropertyAlbumTitle = "MPMediaItemPropertyAlbumTitle";
// Encoded image bytes (PNG, JPEG, ...).
inline constexpr const char* MediaItemPropertyArtwork = "MPMediaItemPropertyArtwork";
inline constexpr const char* MediaItemPropertyMediaType = "MPMediaItemPropertyMediaType";
inline constexpr const char* MediaItemPropertyPlaybackDuration =
    "MPMediaItemPropertyPlaybackDuration";
inline constexpr const char* NowPlayingInfoPropertyIsLiveStream =
    "MPNowPlayingInfoPropertyIsLiveStream";
inline constexpr const char* NowPlayingInfoPropertyPlaybackRate =
    "MPNowPlayingInfoPropertyPlaybackRate";
inline constexpr const char* NowPlayingInfoPropertyDefaultPlaybackRate =
    "MPNowPlayingInfoPropertyDefaultPlaybackRate";
inline constexpr const char* NowPlayingInfoPropertyElapsedPlaybackTime =
    "MPNowPlayingInfoPropertyElapsedPlaybackTime";

// Media types.
inline constexpr long long MediaTypePodcast = 2;
inline constexpr long long MediaTypeAnyAudio = 255;

class NowPlayingInfoCenter {
public:
    enum class PlaybackState { Unknown = 0, Playing = 1, Paused = 2, Stopped = 3, Interrupted = 4 };

    // Posted (sender: the centre) after each change of the information or the state.
    static constexpr const char* DidChangeNotification = "NowPlayingInfoCenterDidChange";

    static NowPlayingInfoCenter& defaultCenter();

    const foundation::Value& nowPlayingInfo() const { return info_; }
    // A null value clears the information.
    void setNowPlayingInfo(foundation::Value info);

    // Unknown until set: then the state follows the information (a rate above 0 or a live
    // stream plays; a rate of 0 is paused; no information is stopped).
    PlaybackState playbackState() const;
    void setPlaybackState(PlaybackState state);

    // Position now: the elapsed time moved on at the rate since it was set.
    double currentElapsedTime() const;

    void resetForTesting();

private:
    NowPlayingInfoCenter() = default;
    void changed();
    foundation::Value info_;
    PlaybackState state_ = PlaybackState::Unknown;
    double setAt_ = 0;  // monotonic seconds when the information was set
};

}  // namespace media
