/*
 * Builds a row with one centred, wrapping label and stretches it over the content view inside
 * fixed margins. The label starts without text.
 */
#include "lists/NoResultsCell.h"

#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Label.h"

namespace tunora {

NoResultsCell::NoResultsCell(ui::TableViewCellStyle style, const std::string& identifier)
    : ui::TableViewCell(style, identifier) {
    label_ = std::make_shared<ui::Label>();
    label_->setFont(UIFontRadio::tnr_articleTextFont());
    label_->setTextColor(UIColorRadio::grey80Color());
    label_->setTextAlignment(ui::TextAlignment::Center);
    // Zero lifts the line limit, so a long message wraps.
    label_->setNumberOfLines(0);
    contentView()->addSubview(label_);
}

void NoResultsCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    // Margins are 24 at the sides and 8 above and below, so a row 96 high leaves 80 for text.
    label_->setFrame({24, 8, b.width() - 48, b.height() - 16});
}

}  // namespace tunora
