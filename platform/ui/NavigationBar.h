#pragma once
// The bar at the top of a navigation controller: shows the top item's title (or title
// view). It stands under the status bar, so its height grows by the top safe area.
#include <memory>
#include <vector>

#include "ui/View.h"

namespace ui {

class Label;
class NavigationItem;

class NavigationBar : public View {
public:
    using Ptr = std::shared_ptr<NavigationBar>;
    explicit NavigationBar(const Rect& frame = {});
    ~NavigationBar() override;
    const char* className() const override { return "NavigationBar"; }

    // The items of the controllers on the stack, bottom first (not owned).
    const std::vector<NavigationItem*>& items() const { return items_; }
    void setItems(std::vector<NavigationItem*> items);
    NavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back(); }
    NavigationItem* backItem() const {
        return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
    }
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override { return {size.width, kHeight}; }

    static constexpr double kHeight = 44;

private:
    std::vector<NavigationItem*> items_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<View> titleView_;
};

}  // namespace ui
