#pragma once
// The footer of a short module that has more entries: "n more", opening the full list.
#include <functional>
#include <memory>

#include "ui/TableViewCell.h"

namespace ui {
class Label;
}

namespace tunora {

class ShowMoreElementsCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "ShowMoreElementsCell";
    ShowMoreElementsCell(ui::TableViewCellStyle style, const std::string& identifier);
    const char* className() const override { return "ShowMoreElementsCell"; }
    ui::Label& showMoreLabel() const { return *label_; }
    void setTapHandler(std::function<void()> handler) { onTap_ = std::move(handler); }
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> label_;
    std::function<void()> onTap_;
};

}  // namespace tunora
