/*
 * Turns each kind of car section into a name and back through one table, and tells which kinds
 * list radios.
 */
#include "carplay/ImageRowType.h"

#include <array>

namespace tunora {

namespace {
// Indexed by the enum's value, so the order must match ImageRowType: LocalRadios is 7 and stands
// eighth. A new kind needs its entry at the same place.
constexpr std::array<const char*, 16> kNames = {
    "RecentRadios",     "FavoriteRadios",  "DownloadedEpisodes",
    "FavoritePodcasts", "NewEpisodes",     "RecentlyPlayedEpisodes",
    "EpisodesPlaylist", "LocalRadios",     "LocalPodcasts",
    "AdFreeRadios",     "HighlightRadios", "TopRadios",
    "TrendingPodcasts", "TopPodcasts",     "PodcastDetails",
    "ContinueEpisode"};
}  // namespace

const char* imageRowTypeName(ImageRowType type) { return kNames[std::size_t(type)]; }

// The match is exact, including case; an unknown name gives nullopt.
std::optional<ImageRowType> imageRowTypeNamed(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (name == kNames[i]) return ImageRowType(i);
    return std::nullopt;
}

bool isRadioRowType(ImageRowType type) {
    switch (type) {
        case ImageRowType::RecentRadios:
        case ImageRowType::FavoriteRadios:
        case ImageRowType::LocalRadios:
        case ImageRowType::AdFreeRadios:
        case ImageRowType::HighlightRadios:
        case ImageRowType::TopRadios:
            return true;
        // A new radio kind must be added above, or it counts as not a radio list.
        default:
            return false;
    }
}

}  // namespace tunora
