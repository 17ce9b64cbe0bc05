#pragma once
// Colour extraction from images: the dominant colours (grouped by nearness, largest group
// first) and a palette of six swatches (vibrant, muted and their dark and light kinds).
#include <optional>
#include <vector>

#include "ui/Color.h"

namespace ui {

class Image;

struct Swatch {
    Color color;
    int population = 0;
};

class ImagePalette {
public:
    // Up to `maxColors` colours, most frequent first; empty when the image has no opaque
    // pixels. Deterministic: pixels are sampled on a fixed grid.
    static std::vector<Color> dominantColors(const Image& image, int maxColors = 5,
                                             int maxSamples = 4096);
    static ImagePalette from(const Image& image);

    std::optional<Swatch> vibrant, muted, darkVibrant, darkMuted, lightVibrant, lightMuted;
};

}  // namespace ui
