#pragma once
// Station logos for the car's rows and content items, decoded from the stored logo data once
// for as long as some row or item still shows them.
#include <memory>

namespace foundation {
class Value;
}
namespace ui {
class Image;
}

namespace tunora::CarPlayLogos {

// The image of stored logo data; none when the data is no image.
std::shared_ptr<ui::Image> decoded(const foundation::Value& data);

}  // namespace tunora::CarPlayLogos
