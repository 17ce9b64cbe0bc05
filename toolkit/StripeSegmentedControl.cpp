/*
 * Draws the segments with its own labels and one stripe view on top of the base control, which
 * still owns the titles, the selection and the segment rectangles. Changes to titles or selection
 * refresh the labels and request a layout; layoutSubviews then places everything and catches up
 * with changes made through inherited methods.
 */
#include "toolkit/StripeSegmentedControl.h"

#include "ui/Label.h"

namespace tunora {

StripeSegmentedControl::StripeSegmentedControl(std::vector<std::string> titles)
    : ui::SegmentedControl(std::move(titles)), stripe_(ui::View::create()) {
    stripe_->setBackgroundColor(stripeColor_);
    stripe_->setUserInteractionEnabled(false);
    // The stripe must be a subview before rebuildLabels runs, since each label is inserted below
    // it.
    addSubview(stripe_);
    rebuildLabels();
    // Covers selections made by touch, which do not pass through the animated setter.
    addTarget(this, ui::ControlEventValueChanged, [this](ui::Control&, unsigned) {
        updateLabels();
        setNeedsLayout();
    });
}

void StripeSegmentedControl::setSectionTitles(const std::vector<std::string>& titles) {
    removeAllSegments();
    for (std::size_t i = 0; i < titles.size(); ++i) insertSegmentWithTitle(titles[i], i);
    rebuildLabels();
}

void StripeSegmentedControl::setStripeColor(ui::Color color) {
    stripeColor_ = color;
    stripe_->setBackgroundColor(color);
}

void StripeSegmentedControl::setStripeHeight(double height) {
    stripeHeight_ = height;
    setNeedsLayout();
}

void StripeSegmentedControl::setSelectedSegmentIndex(long index, bool animated) {
    ui::SegmentedControl::setSelectedSegmentIndex(index);
    updateLabels();
    // Laying out inside the animation block is what makes the stripe's frame change slide.
    if (animated) ui::View::animate(0.25, [this] { layoutIfNeeded(); });
    setNeedsLayout();
}

void StripeSegmentedControl::rebuildLabels() {
    for (auto& l : labels_) l->removeFromSuperview();
    labels_.clear();
    for (std::size_t i = 0; i < numberOfSegments(); ++i) {
        auto label = std::make_shared<ui::Label>();
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setUserInteractionEnabled(false);
        label->setText(titleForSegmentAtIndex(i).value_or(""));
        insertSubviewBelow(label, stripe_.get());
        labels_.push_back(label);
    }
    shownSelection_ = kNoSegment - 1;
    updateLabels();
    setNeedsLayout();
}

void StripeSegmentedControl::updateLabels() {
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const bool selected = long(i) == selectedSegmentIndex();
        const ui::TextAttributes a = titleTextAttributesForState(selected ? ui::ControlStateSelected
                                                                          : ui::ControlStateNormal);
        auto* label = static_cast<ui::Label*>(labels_[i].get());
        // An attribute that is not set for the state leaves the label's present font or colour in
        // place.
        if (a.font) label->setFont(*a.font);
        if (a.foregroundColor) label->setTextColor(*a.foregroundColor);
        label->setText(titleForSegmentAtIndex(i).value_or(""));
    }
    shownSelection_ = selectedSegmentIndex();
}

void StripeSegmentedControl::layoutSubviews() {
    ui::SegmentedControl::layoutSubviews();
    // Segments inserted or removed through the base class do not touch labels_, so the counts are
    // compared before labels are matched to segments by index.
    if (labels_.size() != numberOfSegments()) rebuildLabels();
    // The inherited one-argument setter does not update the labels; shownSelection_ reveals that
    // they are out of date.
    if (shownSelection_ != selectedSegmentIndex()) updateLabels();
    const ui::Rect b = bounds();
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        ui::Rect r = rectForSegmentAtIndex(i);
        // Labels give up the stripe's height at the bottom: in a bar 44 high with a stripe of 4,
        // they are 40 high and the stripe starts at 40.
        labels_[i]->setFrame({r.minX(), b.minY(), r.width(), b.height() - stripeHeight_});
    }
    const long selected = selectedSegmentIndex();
    // Without a selection there is no segment rectangle to place the stripe by, so it is hidden.
    stripe_->setHidden(selected == kNoSegment);
    if (selected != kNoSegment) {
        ui::Rect r = rectForSegmentAtIndex(std::size_t(selected));
        stripe_->setFrame({r.minX(), b.maxY() - stripeHeight_, r.width(), stripeHeight_});
    }
}

}  // namespace tunora
