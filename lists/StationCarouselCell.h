#pragma once
// An item of a station carousel: the logo above the name.
#include <memory>

#include "ui/CollectionViewCell.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

namespace tunora {

class StationCarouselCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kIdentifier = "stationCell";
    explicit StationCarouselCell(std::string identifier = kIdentifier);
    const char* className() const override { return "StationCarouselCell"; }
    ui::ImageView& stationImage() const { return *stationImage_; }
    ui::Label& station() const { return *station_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::ImageView> stationImage_;
    std::shared_ptr<ui::Label> station_;
};

}  // namespace tunora
