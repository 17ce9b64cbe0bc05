/*
 * Makes one cell class serve several kinds of row: all four subviews are created once, and their
 * hidden flags decide which take part in the layout. The identifier settles the icon at
 * construction, while badge and switch stay hidden until the owner shows them. layoutSubviews
 * works inward from both edges and gives the title what remains.
 */
#include "lists/StandardTableViewCell.h"

#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Switch.h"

namespace tunora {

StandardTableViewCell::StandardTableViewCell(ui::TableViewCellStyle style,
                                             const std::string& identifier)
    : ui::TableViewCell(style, identifier) {
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setFont(UIFontRadio::tnr_articleTextFont());
    titleLabel_->setTextColor(UIColorRadio::grey100Color());
    iconImageView_ = std::make_shared<ui::ImageView>();
    iconImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    iconImageView_->setHidden(identifier != kIconIdentifier);
    isNewLabel_ = std::make_shared<ui::Label>();
    isNewLabel_->setFont(UIFontRadio::tnr_smallTextFont());
    isNewLabel_->setTextColor(ui::Color::white());
    isNewLabel_->setTextAlignment(ui::TextAlignment::Center);
    isNewLabel_->setHidden(true);
    switchView_ = std::make_shared<ui::Switch>();
    switchView_->setHidden(true);
    for (const auto& v : std::initializer_list<ui::View::Ptr>{titleLabel_, iconImageView_,
                                                              isNewLabel_, switchView_})
        contentView()->addSubview(v);
}

ui::Size StandardTableViewCell::sizeThatFits(ui::Size size) const { return {size.width, kHeight}; }

void StandardTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    double x = 15;
    if (!iconImageView_->isHidden()) {
        iconImageView_->setFrame({x, (b.height() - 24) / 2, 24, 24});
        x += 36;
    }
    double right = b.width() - 15;
    // Comes before the title because it moves the right limit: at a width of 320, a switch 50 wide
    // takes right from 305 to 247.
    if (!switchView_->isHidden()) {
        const auto s = switchView_->sizeThatFits({0, 0});
        switchView_->setFrame({right - s.width, (b.height() - s.height) / 2, s.width, s.height});
        right -= s.width + 8;
    }
    const auto title = titleLabel_->sizeThatFits({right - x, b.height()});
    // No wider than its text, so that the badge follows the last letter and not the end of the
    // row.
    titleLabel_->setFrame({x, 0, std::min(title.width, right - x), b.height()});
    if (!isNewLabel_->isHidden()) {
        // The badge keeps the size its owner gave it and is only moved.
        const auto f = isNewLabel_->frame();
        isNewLabel_->setFrame({titleLabel_->frame().maxX() + 8, (b.height() - f.height()) / 2,
                               f.width(), f.height()});
    }
}

}  // namespace tunora
