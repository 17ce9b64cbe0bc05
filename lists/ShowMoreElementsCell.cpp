/*
 * Builds a one-label row whose tap calls the stored handler; the recognizer looks at onTap_ at the
 * moment of the tap, so the handler can be set or replaced after construction.
 */
#include "lists/ShowMoreElementsCell.h"

#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Label.h"
#include "ui/TapGestureRecognizer.h"

namespace tunora {

ShowMoreElementsCell::ShowMoreElementsCell(ui::TableViewCellStyle style,
                                           const std::string& identifier)
    : ui::TableViewCell(style, identifier) {
    label_ = std::make_shared<ui::Label>();
    label_->setFont(UIFontRadio::tnr_mediumBoldTextFont());
    label_->setTextColor(UIColorRadio::radioGreenColor());
    contentView()->addSubview(label_);
    addGestureRecognizer(ui::TapGestureRecognizer::create([this](ui::GestureRecognizer&) {
        if (onTap_) onTap_();
    }));
}

void ShowMoreElementsCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    // Leaves 16 points free on both sides: a content view 320 wide gives a label 288 wide.
    label_->setFrame({16, 0, b.width() - 32, b.height()});
}

}  // namespace tunora
