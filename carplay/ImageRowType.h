#pragma once
// The kinds of sections and lists of the car's screen. A row that stands for a section
// carries its kind's name as user info; that is how the section is found again.
#include <optional>
#include <string_view>

namespace tunora {

enum class ImageRowType {
    RecentRadios,
    FavoriteRadios,
    DownloadedEpisodes,
    FavoritePodcasts,
    NewEpisodes,
    RecentlyPlayedEpisodes,
    EpisodesPlaylist,
    LocalRadios,
    LocalPodcasts,
    AdFreeRadios,
    HighlightRadios,
    TopRadios,
    TrendingPodcasts,
    TopPodcasts,
    PodcastDetails,
    ContinueEpisode,
};

const char* imageRowTypeName(ImageRowType type);
std::optional<ImageRowType> imageRowTypeNamed(std::string_view name);
// The lists of radios, whose rows the now-playing poll follows.
bool isRadioRowType(ImageRowType type);

}  // namespace tunora
