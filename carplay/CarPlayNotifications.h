/*
 * Gives each notification name one constant, so that code which observes it need not retype the
 * string. The text is what ties an observer to a poster, so a value changed here has to change
 * wherever it is posted as well, or the observer is no longer called.
 */
#pragma once
// The names the car observes, as the catalogue, the backend client and the player post them.
namespace tunora::CarPlayNotification {

// Here the text differs from the constant's name by its prefix and suffix, so search for the text
// to find code that spells it out.
inline constexpr const char* FavoritesUpdated = "TNRFavoritesUpdatedNotification";
inline constexpr const char* LastPlayedUpdate = "LastPlayedUpdate";
inline constexpr const char* StationChanged = "StationChanged";
inline constexpr const char* StreamStatusChanged = "StreamStatusChanged";
inline constexpr const char* RadioTop100Update = "RadioTop100Update";
inline constexpr const char* AddfreeRadiosUpdated = "AddfreeRadiosUpdated";
inline constexpr const char* DynamicGroupUpdate = "DynamicGroupUpdate";
inline constexpr const char* LocationUpdateSaved = "LocationUpdateSaved";
inline constexpr const char* LocationUpdate = "LocationUpdate";
inline constexpr const char* LocalPodcastsUpdate = "LocalPodcastsUpdate";
inline constexpr const char* PodcastTop100Update = "PodcastTop100Update";
inline constexpr const char* TrendingPodcastsUpdate = "TrendingPodcastsUpdate";
inline constexpr const char* PlaybackPositionUpdate = "PlaybackPositionUpdate";
inline constexpr const char* InageSaved = "InageSaved";
inline constexpr const char* NowPlayingSaved = "NowPlayingSaved";
inline constexpr const char* PodcastEpisodesSaved = "PodcastEpisodesSaved";
inline constexpr const char* StationsSaved = "StationsSaved";

}  // namespace tunora::CarPlayNotification
