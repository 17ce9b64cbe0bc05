#pragma once
// The first item of the local-stations carousel while location access was never asked.
#include <memory>

#include "ui/CollectionViewCell.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

namespace tunora {

class LocationCVC : public ui::CollectionViewCell {
public:
    static constexpr const char* kIdentifier = "locationCell";
    explicit LocationCVC(std::string identifier = kIdentifier);
    const char* className() const override { return "LocationCVC"; }
    ui::Label* locationLabel() const { return locationLabel_.lock().get(); }
    ui::ImageView* locationImageView() const { return locationImageView_.lock().get(); }
    void layoutSubviews() override;

private:
    std::weak_ptr<ui::Label> locationLabel_;
    std::weak_ptr<ui::ImageView> locationImageView_;
};

}  // namespace tunora
