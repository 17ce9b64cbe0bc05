/*
 * Draws progress as a green arc over a full circular track. Both shape layers are created in the
 * first layout pass, the track first so that the arc lies above it, and later passes reuse them.
 * The setters may be called earlier: the value is stored and applied once the arc exists.
 */
#include "lists/ProgressCircleView.h"

#include <numbers>

#include "toolkit/UIColorRadio.h"
#include "ui/BezierPath.h"
#include "ui/Layer.h"
#include "ui/ShapeLayer.h"

namespace tunora {

namespace {
constexpr double kDefaultLineWidth = 2;
}

ProgressCircleView::ProgressCircleView(const ui::Rect& frame) : ui::View(frame) {}

void ProgressCircleView::setProgress(double progress) {
    progress_ = progress;
    updateStroke();
}

void ProgressCircleView::setLineWidth(double width) {
    lineWidth_ = width;
    updateStroke();
}

std::shared_ptr<ui::ShapeLayer> ProgressCircleView::makeRing(const ui::Rect& bounds) const {
    auto ring = ui::ShapeLayer::create();
    // A stroke is centred on its path, so half the width is taken off each side. With bounds of 40
    // and a width of 2 the oval measures 38, and its stroke ends exactly at the bounds.
    const double inset = lineWidth_ / 2;
    ring->setPath(
        ui::BezierPath::oval({bounds.origin.x + inset, bounds.origin.y + inset,
                              bounds.size.width - lineWidth_, bounds.size.height - lineWidth_}));
    ring->setFillColor(std::nullopt);
    ring->setLineWidth(lineWidth_);
    return ring;
}

void ProgressCircleView::layoutSubviews() {
    ui::View::layoutSubviews();
    // Has to precede makeRing(), which derives the path from the width.
    if (lineWidth_ <= 0) lineWidth_ = kDefaultLineWidth;
    if (progress_ < 0) progress_ = 0;
    const ui::Rect bounds = layer()->bounds();
    if (!track_) {
        track_ = makeRing(bounds);
        track_->setStrokeColor(ringColor_);
        layer()->addSublayer(track_);
    }
    track_->setFrame(bounds);
    if (!ring_) {
        ring_ = makeRing(bounds);
        ring_->setStrokeColor(UIColorRadio::radioGreenColor());
        ring_->setAnchorPoint({0.5, 0.5});
        // The oval starts at 3 o'clock; a quarter turn back starts it at the top.
        ring_->setAffineTransform(ui::AffineTransform::rotation(-std::numbers::pi / 2));
        layer()->addSublayer(ring_);
    }
    ring_->setFrame(bounds);
    updateStroke();
}

void ProgressCircleView::updateStroke() {
    if (!ring_) return;
    // Layer changes animate implicitly; here the arc jumps straight to the new value.
    ui::View::performWithoutAnimation([&] { ring_->setStrokeEnd(progress_); });
}

}  // namespace tunora
