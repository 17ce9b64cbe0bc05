#pragma once
// The table cell that hosts a module's header view; "StationListHeaderWithSub" also shows a
// line under it.
#include <memory>

#include "ui/TableViewCell.h"

namespace ui {
class Label;
}

namespace tunora {

class ModuleHeaderView;

class StationListHeaderCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "StationListHeader";
    static constexpr const char* kIdentifierWithSub = "StationListHeaderWithSub";
    StationListHeaderCell(ui::TableViewCellStyle style, const std::string& identifier);
    const char* className() const override { return "StationListHeaderCell"; }

    ModuleHeaderView* headerView() const;
    ui::Label* subHeaderLabel() const;
    bool hasSubHeader() const { return withSub_; }
    // Taps on the whole header cell (its owner decides whether touches are on).
    void setTapHandler(std::function<void()> handler) { onTap_ = std::move(handler); }
    void tap() const {
        if (onTap_) onTap_();
    }
    ui::Size sizeThatFits(ui::Size size) const override;
    void layoutSubviews() override;

    static constexpr double kHeight = 48;
    static constexpr double kSubHeight = 22;

private:
    std::weak_ptr<ModuleHeaderView> headerView_;
    std::weak_ptr<ui::Label> subHeaderLabel_;
    bool withSub_ = false;
    std::function<void()> onTap_;
};

}  // namespace tunora
