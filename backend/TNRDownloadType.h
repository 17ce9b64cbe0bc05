/*
 * Gives request kinds as named 64-bit constants that run from 0 to 40 without a gap or a repeated
 * value. The type is a plain alias of std::int64_t, so the compiler accepts any integer where a
 * kind is expected and does not report an unknown one. Since the constants are inline constexpr,
 * they can serve as case labels and be included in many source files without clashing definitions.
 */
#pragma once
// What a backend request asked for; selects the save step of its answer. Plain integers,
// never persisted.
#include <cstdint>

namespace tunora {

using TNRDownloadType = std::int64_t;

namespace DownloadType {
// Zero is a real kind, so a zero-initialised variable reads as this request and not as "none".
inline constexpr TNRDownloadType PodcastEpisodes = 0;
inline constexpr TNRDownloadType EpisodesOfPodcast = 1;
inline constexpr TNRDownloadType EpisodesOfPodcasts = 2;
inline constexpr TNRDownloadType EpisodesByIds = 3;
inline constexpr TNRDownloadType SearchStations = 4;
inline constexpr TNRDownloadType SearchPodcasts = 5;
inline constexpr TNRDownloadType SearchEpisodes = 6;
// Holds the number 7, so the kinds around it stay consecutive; a new kind must not take a number
// already listed.
inline constexpr TNRDownloadType Unused7 = 7;
inline constexpr TNRDownloadType SendPodcastSubscriptions = 8;
inline constexpr TNRDownloadType NowPlaying = 9;
inline constexpr TNRDownloadType AddFavoriteStation = 10;
inline constexpr TNRDownloadType Unknown11 = 11;
inline constexpr TNRDownloadType RadioTags = 12;
inline constexpr TNRDownloadType PodcastTags = 13;
// This value and the next are the two kinds that TaggedByStationType (40) turns into.
inline constexpr TNRDownloadType TaggedStations = 14;
inline constexpr TNRDownloadType TaggedPodcasts = 15;
inline constexpr TNRDownloadType EditorTips = 16;
inline constexpr TNRDownloadType RadioTop100 = 17;
inline constexpr TNRDownloadType RankedPodcastTop100 = 18;
inline constexpr TNRDownloadType StationRecommendations = 19;
inline constexpr TNRDownloadType PodcastRecommendations = 20;
inline constexpr TNRDownloadType RecentStations = 21;
inline constexpr TNRDownloadType LocalStations = 22;
inline constexpr TNRDownloadType LocalFamilies = 23;
inline constexpr TNRDownloadType SimilarStations = 24;
inline constexpr TNRDownloadType FamilyStations = 25;
inline constexpr TNRDownloadType LocalStationsPodcasts = 26;
inline constexpr TNRDownloadType FamilyPodcasts = 27;
inline constexpr TNRDownloadType TrendingPodcasts = 28;
inline constexpr TNRDownloadType MyStationsPodcasts = 29;
inline constexpr TNRDownloadType RecommendedStations = 30;
inline constexpr TNRDownloadType StationDetails = 31;
inline constexpr TNRDownloadType DynamicGroupStationList = 32;
inline constexpr TNRDownloadType DynamicGroupPodcastList = 33;
inline constexpr TNRDownloadType Unknown34 = 34;
inline constexpr TNRDownloadType Unused35 = 35;
inline constexpr TNRDownloadType Bookmarks = 36;
inline constexpr TNRDownloadType Unknown37 = 37;
inline constexpr TNRDownloadType Songs = 38;
inline constexpr TNRDownloadType LetterStations = 39;
// Request-side alias: resolved to 14 or 15 by the station type before the request is made.
inline constexpr TNRDownloadType TaggedByStationType = 40;
}  // namespace DownloadType

}  // namespace tunora
