#pragma once
// A plain row of the tag lists and the podcast library menu: title, optional icon, "new"
// badge and switch.
#include <memory>
#include <string>

#include "ui/TableViewCell.h"

namespace ui {
class ImageView;
class Label;
class Switch;
}  // namespace ui

namespace tunora {

class StandardTableViewCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "StandardCell";
    static constexpr const char* kIconIdentifier = "StandardWithIconCell";
    StandardTableViewCell(ui::TableViewCellStyle style, const std::string& identifier);
    const char* className() const override { return "StandardTableViewCell"; }

    ui::Label& titleLabel() const { return *titleLabel_; }
    ui::ImageView& iconImageView() const { return *iconImageView_; }
    ui::Label& isNewLabel() const { return *isNewLabel_; }
    ui::Switch& switchView() const { return *switchView_; }

    ui::Size sizeThatFits(ui::Size size) const override;
    void layoutSubviews() override;
    static constexpr double kHeight = 48;

private:
    std::shared_ptr<ui::Label> titleLabel_, isNewLabel_;
    std::shared_ptr<ui::ImageView> iconImageView_;
    std::shared_ptr<ui::Switch> switchView_;
};

}  // namespace tunora
