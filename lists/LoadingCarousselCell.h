#pragma once
// A placeholder item of a carousel while it has nothing to show: a shimmering logo shape.
#include <memory>

#include "ui/CollectionViewCell.h"

namespace ui {
class ShimmerView;
}

namespace tunora {

class LoadingCarousselCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kIdentifier = "loadingCell";
    explicit LoadingCarousselCell(std::string identifier = kIdentifier);
    const char* className() const override { return "LoadingCarousselCell"; }
    ui::ShimmerView* shimmerView() const { return shimmerView_.lock().get(); }
    ui::View* shimmerContent() const { return shimmerContent_.lock().get(); }
    ui::View* logoPlaceholder() const { return logoPlaceholder_.lock().get(); }
    void layoutSubviews() override;

private:
    std::weak_ptr<ui::ShimmerView> shimmerView_;
    std::weak_ptr<ui::View> shimmerContent_, logoPlaceholder_, namePlaceholder_;
};

}  // namespace tunora
