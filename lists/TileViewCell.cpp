/*
 * Draws a bordered, rounded box with a centred label of up to two lines, and changes the box's
 * fill while the cell is highlighted. The constructor stacks the background, icon and label in
 * that order, and layoutSubviews later sizes the background and label from the content view's
 * bounds. The icon starts hidden and gets no frame here.
 */
#include "lists/TileViewCell.h"

#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"

namespace tunora {

TileViewCell::TileViewCell(std::string identifier) : ui::CollectionViewCell(std::move(identifier)) {
    bgView_ = ui::View::create();
    bgView_->setBackgroundColor(ui::Color::clear());
    bgView_->layer()->setBorderWidth(1);
    bgView_->layer()->setBorderColor(UIColorRadio::grey50Color());
    bgView_->layer()->setCornerRadius(4);
    bgView_->setClipsToBounds(true);
    iconView_ = std::make_shared<ui::ImageView>();
    iconView_->setHidden(true);
    tileLabel_ = std::make_shared<ui::Label>();
    tileLabel_->setFont(UIFontRadio::tnr_mediumBoldTextFont());
    tileLabel_->setTextColor(UIColorRadio::grey100Color());
    tileLabel_->setTextAlignment(ui::TextAlignment::Center);
    tileLabel_->setNumberOfLines(2);
    contentView()->addSubview(bgView_);
    contentView()->addSubview(iconView_);
    contentView()->addSubview(tileLabel_);
    // Replaces the clear fill set above with the unhighlighted colour; bgView_ must exist by now.
    setHighlighted(false);
}

void TileViewCell::setHighlighted(bool highlighted) {
    ui::CollectionViewCell::setHighlighted(highlighted);
    bgView_->setBackgroundColor(highlighted ? UIColorRadio::grey5Color()
                                            : UIColorRadio::grey0Color());
}

void TileViewCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    bgView_->setFrame(b);
    // Insets the text by 6 on both sides: a tile 100 wide gets a label 88 wide.
    tileLabel_->setFrame({6, 0, b.width() - 12, b.height()});
}

}  // namespace tunora
