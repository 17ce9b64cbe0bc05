/*
 * Builds a row that cannot be selected and holds a spinner, which each layout pass centres again
 * in the content view.
 */
#include "lists/LoadMoreElementsCell.h"

#include "ui/ActivityIndicatorView.h"

namespace tunora {

LoadMoreElementsCell::LoadMoreElementsCell(ui::TableViewCellStyle style,
                                           const std::string& identifier)
    : ui::TableViewCell(style, identifier) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    indicator_ = ui::ActivityIndicatorView::create();
    contentView()->addSubview(indicator_);
}

void LoadMoreElementsCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    // Half of the 28-point side is taken off each centre: a 320 by 56 row gives x 146, y 14.
    indicator_->setFrame({b.width() / 2 - 14, b.height() / 2 - 14, 28, 28});
}

}  // namespace tunora
