/*
 * Builds a list row from a logo, a title, a details line and an optional rank number and badge,
 * and positions them by hand. Most setters store a value or refill a label and then ask for a new
 * layout. layoutSubviews moves a running x from the left margin past rank and logo, lets the
 * subclass's layoutTrailing claim the right side, and gives the span between to layoutInfo.
 * infoLeft and infoHeight do similar sums without moving a view, for measuring a row beforehand,
 * so a changed gap or height has to be changed in both places.
 */
#include "lists/PlayableTableCell.h"

#include <algorithm>

#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"

namespace tunora {

namespace {
constexpr double kIndexHeight = 20;
constexpr double kIndexSlot = 28;
constexpr double kPlayableTableCellMargin = 16;
}  // namespace

PlayableTableCell::PlayableTableCell(ui::TableViewCellStyle style, const std::string& identifier)
    : ui::TableViewCell(style, identifier) {
    logo_ = std::make_shared<ui::ImageView>();
    logo_->setContentMode(ui::ContentMode::ScaleAspectFill);
    logo_->layer()->setCornerRadius(4);
    logo_->setClipsToBounds(true);
    idxLabel_ = std::make_shared<ui::Label>();
    idxLabel_->setFont(UIFontRadio::tnr_mediumBoldTextFont());
    idxLabel_->setTextColor(UIColorRadio::grey0Color());
    idxLabel_->setTextAlignment(ui::TextAlignment::Center);
    idxLabel_->layer()->setCornerRadius(4);
    idxLabel_->setClipsToBounds(true);
    idxLabel_->setHidden(true);
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setFont(UIFontRadio::tnr_articleBoldTextFont());
    titleLabel_->setTextColor(UIColorRadio::grey100Color());
    titleLabel_->setNumberOfLines(2);
    titleLabel_->setLineBreakMode(ui::LineBreakMode::ByTruncatingTail);
    detailsLabel_ = std::make_shared<ui::Label>();
    // The font is looked up by name and may be missing, in which case value_or supplies the
    // standard description font.
    detailsLabel_->setFont(ui::Font::fontWithName("DINOffcPro-Light", 13)
                               .value_or(UIFontRadio::tnr_descriptionTextFont()));
    detailsLabel_->setTextColor(UIColorRadio::grey80Color());
    detailsLabel_->setNumberOfLines(1);
    detailsLabel_->setLineBreakMode(ui::LineBreakMode::ByTruncatingTail);
    flagContainer_ = ui::View::create();
    flagContainer_->setHidden(true);
    flagLabel_ = std::make_shared<ui::Label>();
    flagLabel_->setFont(UIFontRadio::tnr_smallTextFont());
    flagLabel_->setTextColor(UIColorRadio::grey0Color());
    flagLabel_->setTextAlignment(ui::TextAlignment::Center);
    flagContainer_->addSubview(flagLabel_);
    for (const auto& v : std::initializer_list<ui::View::Ptr>{logo_, idxLabel_, titleLabel_,
                                                              detailsLabel_, flagContainer_})
        contentView()->addSubview(v);
}

void PlayableTableCell::setLogoHeightConstraint(double height) {
    logoHeight_ = height;
    setNeedsLayout();
}

void PlayableTableCell::setIsSwiping(bool swiping) {
    swiping_ = swiping;
    // The flag is stored first because the subclass's rules may read isSwiping(); the layout is
    // requested last so that it sees what those rules changed.
    applyEditingRules();
    setNeedsLayout();
}

void PlayableTableCell::updateIndexLabel(long index) {
    idxLabel_->setHidden(false);
    idxLabel_->setText(std::to_string(index));
    idxLabel_->sizeToFit();
    auto frame = idxLabel_->frame();
    frame.size.height = kIndexHeight;
    idxLabel_->setFrame(frame);
    idxLabel_->setBackgroundColor(ui::Color::clear());
    idxLabel_->layer()->setBackgroundColor(UIColorRadio::grey100FixColor());
    setNeedsLayout();
}

void PlayableTableCell::updateFlag(const std::string& text, ui::Color color) {
    flagLabel_->setText(text);
    flagLabel_->sizeToFit();
    // The view's colour is cleared before the layer gets the visible one. Where a view's colour
    // writes through to its layer, as in UIKit, the reverse order would wipe the badge colour.
    flagLabel_->setBackgroundColor(ui::Color::clear());
    flagLabel_->layer()->setBackgroundColor(color);
    flagLabel_->setClipsToBounds(true);
    setNeedsLayout();
}

void PlayableTableCell::setEditing(bool editing, bool animated) {
    ui::TableViewCell::setEditing(editing, animated);
    // A row may have no selected background, hence the test. It is hidden while the row is edited
    // and shown again when editing ends.
    if (selectedBackgroundView()) selectedBackgroundView()->setHidden(editing);
}

void PlayableTableCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    // Set directly, so applyEditingRules does not run here. The rank, badge and logo height are
    // not reset by this class, so the code filling a reused row has to set them.
    swiping_ = false;
}

ui::Size PlayableTableCell::sizeThatFits(ui::Size size) const {
    // The default logo gives 56 + 16 = 72, exactly kHeight; a logo of 80 makes the row 96 tall.
    return {size.width, std::max(kHeight, logoHeight_ + 16)};
}

void PlayableTableCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    double x = kPlayableTableCellMargin;
    if (!idxLabel_->isHidden()) {
        // One slot for one- and two-digit ranks keeps the logos of a list in line.
        const double w = std::max(kIndexHeight, idxLabel_->frame().width() + 8);
        idxLabel_->setFrame({x, (b.height() - kIndexHeight) / 2, w, kIndexHeight});
        x += std::max(kIndexSlot, w) + 8;
    }
    const double side = std::min(logoHeight_, b.height() - 8);
    // The frame comes from an overridable method, but x advances by the side computed above. An
    // override that returns a wider logo therefore does not push the info column to the right.
    logo_->setFrame(logoFrame(x, b.height()));
    x += side + 12;
    const double right = layoutTrailing(b.width(), b.height());
    layoutInfo(x, right, b.height());
}

ui::Rect PlayableTableCell::logoFrame(double left, double height) const {
    // In a row 72 tall a logo of 56 stays 56 and starts at y = 8; in a row 50 tall it shrinks to
    // 42 and starts at y = 4.
    const double side = std::min(logoHeight_, height - 8);
    return {left, (height - side) / 2, side, side};
}

double PlayableTableCell::infoLeft() const {
    double x = kPlayableTableCellMargin;
    if (!idxLabel_->isHidden())
        x += std::max(kIndexSlot, std::max(kIndexHeight, idxLabel_->frame().width() + 8)) + 8;
    // No row height is known here, so the full logo side is taken. Without a rank that gives 16 +
    // 56 + 12 = 84, the same start layoutSubviews finds once the row leaves the logo its 8 points
    // of room.
    return x + logoHeight_ + 12;
}

double PlayableTableCell::infoHeight(double width) const {
    // 1e6 stands for unlimited height, so the width and the label's line limit decide the result.
    const auto title = titleLabel_->sizeThatFits({width, 1e6});
    // Details with neither plain nor attributed text count as zero, so an empty label reserves no
    // line.
    const auto details = detailsLabel_->text().empty() && !detailsLabel_->attributedText()
                             ? ui::Size{0, 0}
                             : detailsLabel_->sizeThatFits({width, 1e6});
    const double flagHeight = flagContainer_->isHidden() ? 0 : 18;
    return title.height + details.height + (flagHeight > 0 ? flagHeight + 4 : 0);
}

void PlayableTableCell::layoutInfo(double left, double right, double height) {
    const double width = std::max(0.0, right - left);
    const auto title = titleLabel_->sizeThatFits({width, 1e6});
    const auto details = detailsLabel_->text().empty() && !detailsLabel_->attributedText()
                             ? ui::Size{0, 0}
                             : detailsLabel_->sizeThatFits({width, 1e6});
    const double flagHeight = flagContainer_->isHidden() ? 0 : 18;
    const double total = title.height + details.height + (flagHeight > 0 ? flagHeight + 4 : 0);
    // With height 72, title 20, details 16 and a badge, total is 20 + 16 + 22 = 58 and the block
    // starts at y = 7. Texts taller than the row start at 4 and run over the bottom instead of the
    // top.
    double y = std::max(4.0, (height - total) / 2);
    titleLabel_->setFrame({left, y, width, title.height});
    y += title.height;
    detailsLabel_->setFrame({left, y, width, details.height});
    y += details.height;
    if (flagHeight > 0) {
        // From the text each time: the label's frame is this pass's own result, and read back
        // it would keep a width taken before the row had its own.
        const double w =
            std::min(width, flagLabel_->sizeThatFits({1e6, flagHeight}).width + 12);
        flagContainer_->setFrame({left, y + 4, w, flagHeight});
        flagLabel_->setFrame({0, 0, w, flagHeight});
        flagLabel_->layer()->setCornerRadius(flagHeight / 2);
    }
}

}  // namespace tunora
