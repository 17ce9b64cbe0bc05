#pragma once
// Names the player and the pre-roll gate post and observe, declared once here so that the
// screens, the toolkit's play buttons and the shell use the same texts.
namespace tunora {

// Published play status (user info "streamStatus" of StreamStatusChanged; also the stored
// "streamPlayingStatus" of stations and episodes).
enum StreamPlayingStatus : unsigned {
    StreamIsNotPlaying = 0,
    StreamIsLoading = 1,
    StreamIsPlaying = 2,
    StreamFailedPlaying = 3,
};

namespace PlayerNotification {
// Sender: the player. User info: "subdomain", "streamStatus", "playInfo" (the PlayInfoStation)
// and "episodeId" while an episode is the item. Queued as soon as possible.
inline constexpr const char* StreamStatusChanged = "StreamStatusChanged";
// Sender: the player. User info: "subdomain", "nowPlaying" (the song title).
inline constexpr const char* StreamNowPlayingChanged = "StreamNowPlayingChanged";
// Sender: the player. User info: "station" (the new PlayInfoStation).
inline constexpr const char* StationChanged = "StationChanged";
// Sender: the player, no user info; coalesced on name.
inline constexpr const char* PlaybackPositionUpdate = "PlaybackPositionUpdate";
// No sender, no user info; posted at once after the lock-screen information changed.
inline constexpr const char* NowPlayingInfoUpdated = "nowPlayingInfoUpdated";
// Sender: the EntityManager. User info: the stream error record.
inline constexpr const char* PlaybackError = "PlaybackError";
// Enqueued by the store when it saved the logo of the playing station.
inline constexpr const char* NowPlayingImage = "NowPlayingImage";
// Sender: the player, user info "forward" (bool). Posted at once before the player's next or
// previous step (lock screen, media keys, the automatic next episode) starts the neighbouring
// item, so that an open full-screen player moves its carousel along.
inline constexpr const char* WillStepThroughList = "PlayerWillStepThroughList";
// Sender: the new playback engine (an av::Player), null when the player goes away. Posted at
// once, on the main thread, while the engine it replaces still lives: whoever holds the old
// engine lets it go here.
inline constexpr const char* EngineChanged = "PlayerEngineChanged";
}  // namespace PlayerNotification

namespace PlayRequest {
// Play this item; user info: a PlayInfo. Posted on the main thread, delivered at once.
inline constexpr const char* PlayNotification = "TNRPlayNotification";
// Toggle: pause when something is loaded, else play this item (user info: a PlayInfo or none).
inline constexpr const char* PauseNotification = "TNRPauseNotification";
inline constexpr const char* ShowTimerNotification = "TNRShowTimerNotification";
inline constexpr const char* ShowAlarmNotification = "TNRShowAlarmNotification";
// The list name whose requests always reach the player, valid streams or not.
inline constexpr const char* CallingAllStationsListName = "CallingAllStations";
}  // namespace PlayRequest

}  // namespace tunora
