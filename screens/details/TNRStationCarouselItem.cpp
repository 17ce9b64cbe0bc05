/*
 * Gives a carousel item its logo view during construction, sized to the item's bounds and
 * stretching with them, so `logo()` can be dereferenced as soon as the constructor has returned.
 */
#include "screens/details/TNRStationCarouselItem.h"

#include "screens/details/DetailsLog.h"
#include "ui/ImageView.h"

namespace tunora {

TNRStationCarouselItem::TNRStationCarouselItem(const ui::Rect& frame) : ui::View(frame) {
    setUpItem();
}

void TNRStationCarouselItem::setUpItem() {
    details_log::fsp().debug("setUpItem");
    logo_ = std::make_shared<ui::ImageView>();
    logo_->setContentMode(ui::ContentMode::ScaleToFill);
    logo_->setFrame(bounds());
    logo_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                               ui::ViewAutoresizingFlexibleHeight);
    addSubview(logo_);
}

}  // namespace tunora
