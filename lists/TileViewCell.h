#pragma once
// One tile of the tag grid: a bordered box with the tag's name.
#include <memory>
#include <string>

#include "ui/CollectionViewCell.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

namespace tunora {

class TileViewCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kIdentifier = "LabelCell";
    explicit TileViewCell(std::string identifier = kIdentifier);
    const char* className() const override { return "TileViewCell"; }
    ui::View& bgView() const { return *bgView_; }
    ui::ImageView& iconView() const { return *iconView_; }
    ui::Label& tileLabel() const { return *tileLabel_; }
    void setHighlighted(bool highlighted) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::View> bgView_;
    std::shared_ptr<ui::ImageView> iconView_;
    std::shared_ptr<ui::Label> tileLabel_;
};

}  // namespace tunora
