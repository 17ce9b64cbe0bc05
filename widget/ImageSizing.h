#pragma once
// Redraws an image at the size it is shown at, so that views never draw a stored
// full-size logo.
#include "ui/Image.h"

namespace tunora::widget {

enum class ImageSizing { aspectFit };

// Aspect-fit into a square of `side` points: the longer edge becomes `side`. An opaque
// redraw fills transparent areas. nullptr for no image or an empty one.
ui::Image::Ptr resizeToFit(const ui::Image::Ptr& image, bool opaque, ImageSizing mode, double side,
                           double scale = 0);

}  // namespace tunora::widget
