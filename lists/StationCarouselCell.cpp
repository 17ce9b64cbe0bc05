/*
 * Builds a carousel item by stacking a cropped-to-fill square image over a two-line label.
 */
#include "lists/StationCarouselCell.h"

#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace tunora {

StationCarouselCell::StationCarouselCell(std::string identifier)
    : ui::CollectionViewCell(std::move(identifier)) {
    stationImage_ = std::make_shared<ui::ImageView>();
    stationImage_->setContentMode(ui::ContentMode::ScaleAspectFill);
    station_ = std::make_shared<ui::Label>();
    station_->setFont(UIFontRadio::tnr_mediumTextFont());
    station_->setTextColor(UIColorRadio::grey100Color());
    station_->setNumberOfLines(2);
    contentView()->addSubview(stationImage_);
    contentView()->addSubview(station_);
}

void StationCarouselCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    const double w = contentView()->bounds().width();
    const double h = contentView()->bounds().height();
    stationImage_->setFrame({0, 0, w, w});
    // The image is a square as wide as the cell, and the label gets what is left below a 4-point
    // gap: 100 by 140 leaves 36. A cell too short for both gives the label zero height, not a
    // negative one.
    station_->setFrame({0, w + 4, w, std::max(0.0, h - w - 4)});
}

}  // namespace tunora
