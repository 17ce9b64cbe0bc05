/*
 * Stretches a custom view over the whole bar and draws a thin separator along its top edge.
 */
#include "ui/PopupBar.h"

namespace ui {

PopupBar::PopupBar(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::barBackground());
    hairline_ = View::create();
    hairline_->setBackgroundColor(Color::separator());
    hairline_->setUserInteractionEnabled(false);
    addSubview(hairline_);
}

void PopupBar::setCustomBarView(std::shared_ptr<View> view) {
    if (custom_ == view) return;
    if (custom_ && custom_->superview() == this) custom_->removeFromSuperview();
    custom_ = std::move(view);
    // Inserted below the hairline, which the view would otherwise cover, since it fills the bar.
    if (custom_) insertSubviewBelow(custom_, hairline_.get());
    setNeedsLayout();
}

void PopupBar::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    if (custom_) custom_->setFrame(b);
    hairline_->setFrame({0, 0, b.width(), 0.5});
}

}  // namespace ui
