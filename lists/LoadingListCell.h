#pragma once
// A placeholder row while a module waits for its first rows: grey logo and text shapes.
#include "ui/TableViewCell.h"

namespace tunora {

class LoadingListCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "LoadingListCell";
    LoadingListCell(ui::TableViewCellStyle style, const std::string& identifier);
    const char* className() const override { return "LoadingListCell"; }
    ui::Size sizeThatFits(ui::Size size) const override { return {size.width, 72}; }
    void layoutSubviews() override;

private:
    ui::View::Ptr logo_, line1_, line2_;
};

}  // namespace tunora
