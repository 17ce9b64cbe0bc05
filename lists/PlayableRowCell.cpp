/*
 * Shows a playable as a row of optional rank, square logo and name. The constructor builds the
 * views, configure fills them, and layoutSubviews reads the rank label's hidden state to decide
 * where the logo starts.
 */
#include "lists/PlayableRowCell.h"

#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"

namespace tunora {

PlayableRowCell::PlayableRowCell(ui::TableViewCellStyle style, const std::string& identifier)
    : ui::TableViewCell(style, identifier) {
    indexLabel_ = std::make_shared<ui::Label>();
    indexLabel_->setFont(UIFontRadio::tnr_mediumBoldTextFont());
    indexLabel_->setTextColor(UIColorRadio::grey80Color());
    indexLabel_->setTextAlignment(ui::TextAlignment::Center);
    logoView_ = std::make_shared<ui::ImageView>();
    logoView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    logoView_->layer()->setCornerRadius(4);
    logoView_->setClipsToBounds(true);
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setFont(UIFontRadio::tnr_articleBoldTextFont());
    titleLabel_->setTextColor(UIColorRadio::grey100Color());
    titleLabel_->setNumberOfLines(2);
    contentView()->addSubview(indexLabel_);
    contentView()->addSubview(logoView_);
    contentView()->addSubview(titleLabel_);
}

void PlayableRowCell::configure(long rank, const std::string& name,
                                std::shared_ptr<ui::Image> logo) {
    // Each call sets the rank, name and logo anew, so a reused row keeps none of its former
    // values; a rank of 0 or below hides the label and empties it.
    indexLabel_->setHidden(rank <= 0);
    indexLabel_->setText(rank > 0 ? std::to_string(rank) : "");
    titleLabel_->setText(name);
    logoView_->setImage(std::move(logo));
    // Showing or hiding the rank moves the logo and the title, so the frames must be worked out
    // again.
    setNeedsLayout();
}

ui::Size PlayableRowCell::sizeThatFits(ui::Size size) const { return {size.width, kHeight}; }

void PlayableRowCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    double x = 16;
    if (!indexLabel_->isHidden()) {
        indexLabel_->setFrame({8, 0, 32, b.height()});
        // The rank label ends at 40, which leaves a gap of 4 before the logo.
        x = 44;
    }
    // In a row 72 high the logo is 56: the title starts at 112 with a rank and at 84 without.
    const double logo = b.height() - 16;
    logoView_->setFrame({x, 8, logo, logo});
    x += logo + 12;
    titleLabel_->setFrame({x, 8, std::max(0.0, b.width() - x - 16), logo});
}

}  // namespace tunora
