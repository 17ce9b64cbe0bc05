/*
 * Shows progress as a bar over a track: progress_ keeps the fraction, barFrame() turns it into a
 * width, and setProgress() and layoutSubviews() both apply that frame, so a resize keeps the
 * proportion.
 */
#include "ui/ProgressView.h"

#include <algorithm>

#include "ui/Layer.h"

namespace ui {

namespace {
const Color kProgressViewTrackColor = Color::rgb255(120, 120, 128, 0.2);
}

ProgressView::ProgressView(ProgressViewStyle style) : View({0, 0, 0, kHeight}), style_(style) {
    track_ = View::create();
    bar_ = View::create();
    // The track is added first so that the bar lies above it.
    for (auto* v : {&track_, &bar_}) {
        (*v)->setUserInteractionEnabled(false);
        if (style_ == ProgressViewStyle::Default) (*v)->layer()->setCornerRadius(kHeight / 2);
        addSubview(*v);
    }
    updateColors();
}

ProgressView::~ProgressView() = default;

void ProgressView::setProgress(float progress, bool animated) {
    // Stored before any animation, so progress() gives the target value at once.
    progress_ = std::clamp(progress, 0.0f, 1.0f);
    if (animated)
        View::animate(kAnimationDuration, [this] { bar_->setFrame(barFrame()); });
    else
        bar_->setFrame(barFrame());
}

void ProgressView::setProgressTintColor(std::optional<Color> color) {
    progressTint_ = color;
    updateColors();
}

void ProgressView::setTrackTintColor(std::optional<Color> color) {
    trackTint_ = color;
    updateColors();
}

void ProgressView::updateColors() {
    track_->setBackgroundColor(trackTint_.value_or(kProgressViewTrackColor));
    // Without a colour of its own the bar follows the view's tint, which is why
    // tintColorDidChange() comes back here.
    bar_->setBackgroundColor(progressTint_.value_or(tintColor()));
}

Rect ProgressView::barFrame() const {
    Rect b = bounds();
    // At a width of 200 and a progress of 0.25 the bar is 50 wide.
    return {0, 0, b.size.width * progress_, b.size.height};
}

Size ProgressView::sizeThatFits(Size size) const {
    return {size.width > 0 ? size.width : bounds().size.width, kHeight};
}

Size ProgressView::intrinsicContentSize() const { return {ViewNoIntrinsicMetric, kHeight}; }

void ProgressView::layoutSubviews() {
    View::layoutSubviews();
    track_->setFrame({{0, 0}, bounds().size});
    // Layout during an animated change keeps the animation's model value.
    bar_->setFrame(barFrame());
}

}  // namespace ui
