#pragma once
// Decoded images kept by content, for data decoded again and again (stored logos): equal
// bytes give the same image while it is among the most recently used. Cached images are
// shared, never drawn into. Any thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/Result.h"
#include "ui/Image.h"

namespace ui {

class ImageCache {
public:
    // Image::decode, once per content and scale. A decoded image larger than a quarter of the
    // budget is not kept.
    static foundation::Result<Image::Ptr> decode(const std::vector<std::uint8_t>& data,
                                                 double scale = 1);
    // Whether the data decodes as an image, remembered per content. The decoded image is
    // kept when it is at most kKeptAfterCheck: a list shows the logo it has just checked,
    // while a large picture (a page's backdrop) is decoded when a page shows it.
    static bool decodes(const std::vector<std::uint8_t>& data);
    // Bytes of pixels kept at most.
    static constexpr std::size_t kBudget = 8u << 20;
    static constexpr std::size_t kKeptAfterCheck = kBudget / 16;
    // Bytes of pixels kept now.
    static std::size_t keptBytes();
};

}  // namespace ui
