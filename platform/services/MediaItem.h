#pragma once
// A playable item as the system knows it, with the type values the callers use.
#include <optional>
#include <string>

#include "services/Image.h"

namespace services {

enum class MediaItemType : int {
    Unknown = 0,
    Song = 1,
    Album = 2,
    Artist = 3,
    Genre = 4,
    Playlist = 5,
    PodcastShow = 6,
    PodcastEpisode = 7,
    PodcastPlaylist = 8,
    MusicStation = 9,
    AudioBook = 10,
    Movie = 11,
    TVShow = 12,
    TVShowEpisode = 13,
    MusicVideo = 14,
    PodcastStation = 15,
    RadioStation = 16,
    Station = 17,
    Music = 18,
    AlgorithmicRadioStation = 19,
    News = 20,
};

struct MediaItem {
    std::string identifier;
    std::string title;
    MediaItemType type = MediaItemType::Unknown;
    std::optional<Image> artwork;
};

}  // namespace services
