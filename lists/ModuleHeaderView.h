#pragma once
// The header of every module: optional title image, name, "show all", filter and sort.
// Built in code as its nib would be: the content view pinned to all edges, the outlets
// held weakly by the view tree.
#include <memory>

#include "ui/View.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

namespace tunora {

class ModuleHeaderView : public ui::View {
public:
    static constexpr const char* kNibName = "ModuleHeaderView";
    explicit ModuleHeaderView(const ui::Rect& frame = {});
    const char* className() const override { return "ModuleHeaderView"; }

    const std::shared_ptr<ui::View>& contentView() const { return contentView_; }
    ui::ImageView* titleImage() const;
    ui::Label* nameLabel() const;
    ui::Label* showAllLabel() const;
    // Hidden until a module shows them; made on first use (most headers never do), in
    // their place in the tree.
    ui::Button* filterButton() const;
    ui::Button* sortButton() const;
    // Hides the filter button if it was made.
    void hideFilterButton();
    // The name's leading constraint to the edge; inactive: the name stands after the image.
    bool nameLabelLeadingConstraintActive() const { return leadingActive_; }
    void setNameLabelLeadingConstraintActive(bool active);
    // Space under the name.
    double bottomInsetConstraint() const { return bottomInset_; }
    void setBottomInsetConstraint(double inset);

    void layoutSubviews() override;

private:
    void setup();
    std::shared_ptr<ui::View> contentView_;
    std::weak_ptr<ui::ImageView> titleImage_;
    std::weak_ptr<ui::Label> nameLabel_, showAllLabel_;
    mutable std::weak_ptr<ui::Button> filterButton_, sortButton_;
    mutable bool filterMade_ = false, sortMade_ = false;
    bool leadingActive_ = true;
    double bottomInset_ = 4;
};

}  // namespace tunora
