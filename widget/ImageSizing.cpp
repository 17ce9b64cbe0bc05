/*
 * Redraws an image into a new one whose longer edge is the given side, keeping its proportions and
 * rendering mode.
 */
#include "widget/ImageSizing.h"

#include "ui/ImageContext.h"
#include "ui/Screen.h"

namespace tunora::widget {

ui::Image::Ptr resizeToFit(const ui::Image::Ptr& image, bool opaque, ImageSizing, double side,
                           double scale) {
    if (!image || image->size().width <= 0 || image->size().height <= 0 || side <= 0)
        return nullptr;
    const double ratio = image->size().width / image->size().height;
    // An image of 200 by 100 with side 50 has ratio 2 and becomes 50 by 25; one of 100 by 200
    // becomes 25 by 50.
    const ui::Size target = ratio > 1 ? ui::Size{side, side / ratio} : ui::Size{side * ratio, side};
    // Zero, the default, means the main screen's scale.
    if (scale <= 0) scale = ui::Screen::mainScreen().scale();
    ui::ImageContext context(target, scale, opaque);
    if (image->isVector())
        context.drawImage(*image->rendered(target, scale), {{0, 0}, target});
    else
        context.drawImage(*image, {{0, 0}, target});
    auto out = context.image();
    return out ? out->withRenderingMode(image->renderingMode()) : nullptr;
}

}  // namespace tunora::widget
