#pragma once
// The row after the last loaded row of a paging list: a spinner while the next page loads.
#include <memory>

#include "ui/TableViewCell.h"

namespace ui {
class ActivityIndicatorView;
}

namespace tunora {

class LoadMoreElementsCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "LoadMoreElementsCell";
    LoadMoreElementsCell(ui::TableViewCellStyle style, const std::string& identifier);
    const char* className() const override { return "LoadMoreElementsCell"; }
    ui::ActivityIndicatorView& activityIndicator() const { return *indicator_; }
    ui::Size sizeThatFits(ui::Size size) const override { return {size.width, 56}; }
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::ActivityIndicatorView> indicator_;
};

}  // namespace tunora
