#pragma once
// Scaling helpers of the image category shared by screens and the catalogue.
#include <memory>

namespace ui {
class Image;
}

namespace tunora::UIImageRadio {

// The image stretched into width x height points (aspect ratio not kept), drawn opaque at
// the given scale.
std::shared_ptr<ui::Image> imageByScalingDownToWidth(const ui::Image& image, double width,
                                                     double height, double scale = 1);
// Scaled so that its shorter side becomes `length` points.
std::shared_ptr<ui::Image> imageForLength(const ui::Image& image, double length, double scale = 1);

}  // namespace tunora::UIImageRadio
