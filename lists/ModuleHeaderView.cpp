/*
 * Builds a module's header line and lays it out from the right edge inwards. The labels and the
 * image are made at construction, the two buttons only when their getters are first called.
 * layoutSubviews gives each visible trailing element its place and leaves the remaining width to
 * the name, so hiding an element widens the name at the next layout.
 */
#include "lists/ModuleHeaderView.h"

#include <algorithm>
#include <cmath>

#include "foundation/Bundle.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace tunora {

namespace {
constexpr double kModuleHeaderViewMargin = 16;
constexpr double kImageSize = 22;
}  // namespace

ModuleHeaderView::ModuleHeaderView(const ui::Rect& frame) : ui::View(frame) { setup(); }

// The content view has to exist before anything else here, as every other view is added to it, in
// the lazy getters too.
void ModuleHeaderView::setup() {
    contentView_ = ui::View::create(bounds());
    contentView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                      ui::ViewAutoresizingFlexibleHeight);
    contentView_->setBackgroundColor(UIColorRadio::grey0Color());
    addSubview(contentView_);

    auto image = std::make_shared<ui::ImageView>();
    // Stays hidden until a module supplies an image; the space for it is governed separately by
    // the leading flag.
    image->setHidden(true);
    image->setContentMode(ui::ContentMode::ScaleAspectFit);
    contentView_->addSubview(image);
    titleImage_ = image;

    auto name = std::make_shared<ui::Label>();
    name->setFont(UIFontRadio::tnr_headerTextFont());
    name->setTextColor(UIColorRadio::grey100Color());
    contentView_->addSubview(name);
    nameLabel_ = name;

    auto showAll = std::make_shared<ui::Label>();
    showAll->setFont(UIFontRadio::tnr_mediumTextFont());
    showAll->setTextColor(UIColorRadio::grey80Color());
    showAll->setTextAlignment(ui::TextAlignment::Right);
    showAll->setText(foundation::LocalizedString("tnr_label_showAll"));
    contentView_->addSubview(showAll);
    showAllLabel_ = showAll;
}

ui::ImageView* ModuleHeaderView::titleImage() const { return titleImage_.lock().get(); }
ui::Label* ModuleHeaderView::nameLabel() const { return nameLabel_.lock().get(); }
ui::Label* ModuleHeaderView::showAllLabel() const { return showAllLabel_.lock().get(); }
ui::Button* ModuleHeaderView::filterButton() const {
    // The flag, not the weak pointer, records that the button was made: should the button leave
    // the view tree and die, the getter returns null instead of making another.
    if (!filterMade_) {
        filterMade_ = true;
        auto filter = ui::Button::create(ui::ButtonType::Custom);
        filter->setHidden(true);
        filter->setTitleColor(UIColorRadio::grey80Color());
        // After the labels, before the sort button.
        if (auto sort = sortButton_.lock())
            contentView_->insertSubviewBelow(filter, sort.get());
        else
            contentView_->addSubview(filter);
        filterButton_ = filter;
    }
    return filterButton_.lock().get();
}

ui::Button* ModuleHeaderView::sortButton() const {
    if (!sortMade_) {
        sortMade_ = true;
        auto sort = ui::Button::create(ui::ButtonType::Custom);
        sort->setHidden(true);
        sort->setImage(ui::Image::systemImageNamed("arrow.up.arrow.down", 18));
        sort->setTintColor(UIColorRadio::grey80Color());
        // Added on top, so the sort button follows the filter button in the tree whichever getter
        // runs first.
        contentView_->addSubview(sort);
        sortButton_ = sort;
    }
    return sortButton_.lock().get();
}

void ModuleHeaderView::hideFilterButton() {
    // Reads the weak pointer directly, because calling filterButton() would make the button just
    // to hide it.
    if (auto filter = filterButton_.lock()) filter->setHidden(true);
}

void ModuleHeaderView::setNameLabelLeadingConstraintActive(bool active) {
    leadingActive_ = active;
    // The flag is read only in layoutSubviews, so a new layout pass has to be requested.
    setNeedsLayout();
}

void ModuleHeaderView::setBottomInsetConstraint(double inset) {
    bottomInset_ = inset;
    setNeedsLayout();
}

void ModuleHeaderView::layoutSubviews() {
    ui::View::layoutSubviews();
    const double w = bounds().width(), h = bounds().height();
    // The line is 32 high and sits above the bottom inset: height 44 and inset 4 give 8 to 40 with
    // the middle at 24. In a lower header its top stops at 0.
    const double lineBottom = h - bottomInset_;
    const double lineTop = std::max(0.0, lineBottom - 32);
    const double mid = (lineTop + lineBottom) / 2;
    // The free right edge, moved left by each visible element plus a gap of 8. At width 320 it
    // starts at 304; the sort button takes 276 to 304 and leaves 268, then the filter button takes
    // 168 to 268 and leaves 160.
    double trailing = w - kModuleHeaderViewMargin;
    // Uses the weak pointer rather than the getter, so that layout never creates a button.
    if (auto b = sortButton_.lock(); b && !b->isHidden()) {
        b->setFrame({trailing - 28, mid - 14, 28, 28});
        trailing -= 36;
    }
    if (auto b = filterButton_.lock(); b && !b->isHidden()) {
        b->setFrame({trailing - 100, mid - 14, 100, 28});
        trailing -= 108;
    }
    if (auto* l = showAllLabel(); l && !l->isHidden()) {
        // As wide as its text (at most 150): the rest is the name's, which would be cut short
        // beside a short "Show all".
        const double width = std::min(150.0, std::ceil(l->intrinsicContentSize().width));
        l->setFrame({trailing - width, lineTop, width, lineBottom - lineTop});
        trailing -= width + 8;
    }
    double leading = kModuleHeaderViewMargin;
    if (auto* img = titleImage()) {
        img->setFrame({kModuleHeaderViewMargin, mid - kImageSize / 2, kImageSize, kImageSize});
        // Only the flag decides this, not whether the image is hidden: inactive, the name starts
        // at 46 (16 + 22 + 8), otherwise at 16.
        if (!leadingActive_) leading = kModuleHeaderViewMargin + kImageSize + 8;
    }
    // When the trailing elements use up the line, the name shrinks to width 0 rather than going
    // negative.
    if (auto* n = nameLabel())
        n->setFrame({leading, lineTop, std::max(0.0, trailing - leading), lineBottom - lineTop});
}

}  // namespace tunora
