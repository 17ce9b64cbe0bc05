/*
 * Turns artwork bytes into a PNG at scale 1 whose longest side is at most MaxPixels, or nothing
 * when the input is empty, too large or undecodable. The latest input and its answer are
 * remembered under a mutex, which is also held during conversion, so parallel callers wait.
 */
#include "playback/NowPlayingArtwork.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <string_view>

#include "foundation/Log.h"
#include "ui/Image.h"

namespace tunora {

namespace {

const foundation::Logger& nowPlayingArtworkLog() {
    static const foundation::Logger l("de.tunora.tunora", "Player");
    return l;
}

std::optional<std::vector<std::uint8_t>> convert(const std::vector<std::uint8_t>& data) {
    if (data.empty()) return std::nullopt;
    if (data.size() > NowPlayingArtwork::MaxInputBytes) {
        nowPlayingArtworkLog().info("Artwork refused: " + std::to_string(data.size()) + " bytes");
        return std::nullopt;
    }
    // The image layer refuses a claimed size beyond its pixel bound before taking memory.
    auto decoded = ui::Image::decode(data);
    if (!decoded || !*decoded) {
        nowPlayingArtworkLog().info("Artwork not decoded: " +
                                    (decoded ? std::string() : decoded.error().message));
        return std::nullopt;
    }
    ui::Image::Ptr image = *decoded;
    // A vector image is drawn first, so that the pixel measurements below describe a bitmap.
    if (image->isVector()) image = image->rendered(image->size(), 1);
    const int w = image->pixelWidth(), h = image->pixelHeight();
    if (w <= 0 || h <= 0) return std::nullopt;
    const int longest = std::max(w, h);
    if (longest > NowPlayingArtwork::MaxPixels) {
        // Both sides shrink by one factor. If MaxPixels were 600, 1200 x 300 would become 600 x
        // 150; for 6000 x 3 the short side rounds to 0 and is raised to 1.
        const double f = static_cast<double>(NowPlayingArtwork::MaxPixels) / longest;
        image = image->scaledTo({std::max(1.0, std::round(w * f)), std::max(1.0, std::round(h * f))},
                                1);
    } else if (image->scale() != 1) {
        // Redraws at the pixel size: 100 x 100 points at scale 2 become 200 x 200 at scale 1, with
        // no pixels lost.
        image = image->scaledTo({static_cast<double>(w), static_cast<double>(h)}, 1);
    }
    auto png = image->pngData();
    if (!png) return std::nullopt;
    return std::move(*png);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> NowPlayingArtwork::fromImageData(
    const std::vector<std::uint8_t>& data) {
    static std::mutex mutex;
    static std::vector<std::uint8_t> lastInput;
    static std::optional<std::vector<std::uint8_t>> lastAnswer;
    static bool hasLast = false;
    std::lock_guard lock(mutex);
    // Failures are remembered as well, so the same undecodable bytes are not decoded again.
    if (hasLast && data == lastInput) return lastAnswer;
    lastAnswer = convert(data);
    // Oversized input is not copied into the cache; convert refuses it by its size alone, so
    // repeating that costs little.
    lastInput = data.size() <= MaxInputBytes ? data : std::vector<std::uint8_t>();
    hasLast = data.size() <= MaxInputBytes;
    return lastAnswer;
}

}  // namespace tunora
