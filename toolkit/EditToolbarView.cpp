/*
 * Builds a toolbar with two text buttons and keeps it filled by its content view. The constructor
 * creates the content first, pins it to all four edges, and then sets the localized titles on the
 * buttons that loadContent has recorded.
 */
#include "toolkit/EditToolbarView.h"

#include "foundation/Bundle.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/LayoutAnchor.h"

namespace tunora {

EditToolbarView::EditToolbarView(const ui::Rect& frame) : ui::View(frame) {
    // Must come before the titles are set, because it fills the weak button pointers that
    // markAllBtn and deleteBtn read.
    contentView_ = loadContent();
    addSubview(contentView_);
    // Otherwise the constraints made from the autoresizing mask would compete with the four below.
    contentView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addConstraints({
        contentView_->topAnchor().constraintEqualToAnchor(topAnchor()),
        contentView_->bottomAnchor().constraintEqualToAnchor(bottomAnchor()),
        contentView_->leftAnchor().constraintEqualToAnchor(leftAnchor()),
        contentView_->rightAnchor().constraintEqualToAnchor(rightAnchor()),
    });
    auto& bundle = foundation::Bundle::mainBundle();
    if (auto b = markAllBtn())
        b->setTitle(bundle.localizedStringForKey("Select all", ""), ui::ControlStateNormal);
    if (auto b = deleteBtn())
        b->setTitle(bundle.localizedStringForKey("Delete", ""), ui::ControlStateNormal);
}

std::shared_ptr<ui::View> EditToolbarView::loadContent() {
    auto content = ui::View::create();
    content->setBackgroundColor(UIColorRadio::grey5Color());
    auto markAll = std::make_shared<ui::Button>(ui::ButtonType::System);
    auto remove = std::make_shared<ui::Button>(ui::ButtonType::System);
    remove->setTitleColor(UIColorRadio::brickRedColor());
    for (const auto& b : {markAll, remove}) {
        b->titleLabel()->setFont(UIFontRadio::tnr_bodyTextFontBold());
        b->setTranslatesAutoresizingMaskIntoConstraints(false);
        content->addSubview(b);
        content->addConstraint(
            b->centerYAnchor().constraintEqualToAnchor(content->centerYAnchor()));
    }
    content->addConstraint(
        markAll->leftAnchor().constraintEqualToAnchor(content->leftAnchor(), 16));
    // Negative because the offset is added to the right edge: in a content view 320 wide the
    // button ends at 304.
    content->addConstraint(
        remove->rightAnchor().constraintEqualToAnchor(content->rightAnchor(), -16));
    // Kept weakly, as the content view holds the buttons as its subviews.
    markAllBtn_ = markAll;
    deleteBtn_ = remove;
    return content;
}

}  // namespace tunora
