/*
 * Declares a fixed-height table row around a single label, which the owner fills through the
 * accessor.
 */
#pragma once
// The one row of a search list that found nothing.
#include <memory>

#include "ui/TableViewCell.h"

namespace ui {
class Label;
}

namespace tunora {

class NoResultsCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "NoResultsCell";
    NoResultsCell(ui::TableViewCellStyle style, const std::string& identifier);
    const char* className() const override { return "NoResultsCell"; }
    // The constructor makes the label, so the reference holds as long as the cell lives.
    ui::Label& noResultsLabel() const { return *label_; }
    // The height ignores the text; a longer message does not make the row grow.
    ui::Size sizeThatFits(ui::Size size) const override { return {size.width, 96}; }
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> label_;
};

}  // namespace tunora
