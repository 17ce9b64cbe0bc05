/*
 * Builds an item with a bordered square holding a location symbol and a localized caption of up to
 * two lines below it. The constructor sets the content once, and layoutSubviews derives both
 * frames from the item's size.
 */
#include "lists/LocationCVC.h"

#include "foundation/Bundle.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"

namespace tunora {

LocationCVC::LocationCVC(std::string identifier) : ui::CollectionViewCell(std::move(identifier)) {
    auto image = std::make_shared<ui::ImageView>(ui::Image::systemImageNamed("location", 40));
    image->setContentMode(ui::ContentMode::Center);
    image->layer()->setCornerRadius(4);
    image->setClipsToBounds(true);
    image->layer()->setBorderWidth(1);
    image->layer()->setBorderColor(UIColorRadio::grey10Color());
    image->setTintColor(UIColorRadio::radioGreenColor());
    auto label = std::make_shared<ui::Label>();
    label->setFont(UIFontRadio::tnr_mediumTextFont());
    label->setTextColor(UIColorRadio::grey100Color());
    label->setNumberOfLines(2);
    label->setText(foundation::LocalizedString("location access"));
    contentView()->addSubview(image);
    contentView()->addSubview(label);
    // Only weak references are kept; the content view owns both views, so layoutSubviews locks
    // them before use.
    locationImageView_ = image;
    locationLabel_ = label;
}

void LocationCVC::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    if (auto i = locationImageView_.lock()) i->setFrame({0, 0, b.width(), b.width()});
    // An item 120 by 160 leaves the caption 36 points from y 124; one too short for a caption gets
    // height 0 instead of a negative height.
    if (auto l = locationLabel_.lock())
        l->setFrame({0, b.width() + 4, b.width(), std::max(0.0, b.height() - b.width() - 4)});
}

}  // namespace tunora
