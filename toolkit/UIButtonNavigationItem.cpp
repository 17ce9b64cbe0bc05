/*
 * Builds a round image button for the navigation bar, scaling each named asset to the button's
 * length before it is set.
 */
#include "toolkit/UIButtonNavigationItem.h"

#include "toolkit/UIImageRadio.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Layer.h"

namespace tunora::UIButtonNavigationItem {
namespace {

// A name without an asset gives null, so that state gets no image instead of a failed dereference.
ui::Image::Ptr scaledAsset(std::string_view name, double length) {
    auto image = ui::Image::named(name);
    return image ? UIImageRadio::imageForLength(*image, length) : nullptr;
}

}  // namespace

std::shared_ptr<ui::Button> navBarButtonWithNormalImage(std::string_view normalImage,
                                                        std::string_view highlightedImage,
                                                        double imageLength) {
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setImage(scaledAsset(normalImage, imageLength), ui::ControlStateNormal);
    button->setImage(scaledAsset(highlightedImage, imageLength), ui::ControlStateHighlighted);
    button->setContentMode(ui::ContentMode::Center);
    const ui::Rect frame = button->frame();
    // Only the size changes; the origin the button was created with is kept.
    button->setFrame({frame.origin.x, frame.origin.y, imageLength, imageLength});
    // Half the side as radius turns the square into a circle, 15 for a length of 30; clipping cuts
    // the image to it.
    button->layer()->setCornerRadius(imageLength / 2);
    button->setClipsToBounds(true);
    return button;
}

}  // namespace tunora::UIButtonNavigationItem
