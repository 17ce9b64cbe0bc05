#pragma once
// One item of the full-screen player's carousel: a square logo filling the item.
#include <memory>

#include "ui/View.h"

namespace ui {
class ImageView;
}

namespace tunora {

class TNRStationCarouselItem : public ui::View {
public:
    using Ptr = std::shared_ptr<TNRStationCarouselItem>;
    explicit TNRStationCarouselItem(const ui::Rect& frame);
    const char* className() const override { return "TNRStationCarouselItem"; }
    ui::ImageView& logo() const { return *logo_; }

private:
    void setUpItem();
    std::shared_ptr<ui::ImageView> logo_;
};

}  // namespace tunora
