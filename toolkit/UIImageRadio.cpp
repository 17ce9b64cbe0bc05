#include "toolkit/UIImageRadio.h"

#include <algorithm>

#include "ui/Image.h"
#include "ui/ImageContext.h"

namespace tunora::UIImageRadio {

std::shared_ptr<ui::Image> imageByScalingDownToWidth(const ui::Image& image, double width,
                                                     double height, double scale) {
    ui::ImageContext context({width, height}, scale, true);
    context.drawImage(image, ui::Rect{{0, 0}, {width, height}});
    return context.image();
}

std::shared_ptr<ui::Image> imageForLength(const ui::Image& image, double length, double scale) {
    const ui::Size size = image.size();
    if (size.width <= 0 || size.height <= 0) return nullptr;
    const double factor = std::max(length / size.width, length / size.height);
    return imageByScalingDownToWidth(image, size.width * factor, size.height * factor, scale);
}

}  // namespace tunora::UIImageRadio
