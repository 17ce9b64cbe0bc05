#pragma once
// Artwork handed to the system with a donation or suggestion: encoded image bytes.
#include "foundation/Value.h"

namespace services {

struct Image {
    foundation::Data imageData;
    static Image imageWithImageData(foundation::Data data) { return Image{std::move(data)}; }
    bool operator==(const Image&) const = default;
};

}  // namespace services
