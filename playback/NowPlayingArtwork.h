#pragma once
// Artwork for the now-playing information from image bytes that came from outside (station
// logos, artwork in a stream's metadata): decoded with the image layer's size bound, made
// no larger than MaxPixels a side, and encoded again as PNG, so that only an image we made
// reaches the lock screen, the desktop panels and the art file they read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tunora {

class NowPlayingArtwork {
public:
    // Bytes beyond this are not looked at (no logo or cover comes near it).
    static constexpr std::size_t MaxInputBytes = 8 * 1024 * 1024;
    static constexpr int MaxPixels = 512;

    // The PNG to publish; nullopt for empty, oversized or undecodable data. The last answer
    // is kept: the same bytes (every second's update of an episode) are not decoded again.
    static std::optional<std::vector<std::uint8_t>> fromImageData(
        const std::vector<std::uint8_t>& data);
};

}  // namespace tunora
