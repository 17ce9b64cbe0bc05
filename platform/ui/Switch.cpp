/*
 * Draws a fixed-size switch from two plain views, a track and a thumb, and keeps them in step with
 * on_. A tap goes through didTouchUpInside() to setOn() and then sends the events.
 * layoutSubviews() places the thumb and updateAppearance() sets the colours, so a change of state
 * needs both.
 */
#include "ui/Switch.h"

#include "ui/Layer.h"

namespace ui {

namespace {
constexpr double kThumbInset = 2;
const Color kOffTrack = Color::rgb255(233, 233, 234);
const Color kDefaultOnTint = Color::rgb255(52, 199, 89);
}  // namespace

Switch::Switch(const Rect& frame) : Control({frame.origin, kSize}) {
    track_ = View::create({{0, 0}, kSize});
    // Neither the track nor the thumb takes touches, so a tap lands on the control itself.
    track_->setUserInteractionEnabled(false);
    track_->layer()->setCornerRadius(kSize.height / 2);
    addSubview(track_);
    // 31 - 2 * 2 = 27: a round thumb with 2 points of track above and below it.
    double d = kSize.height - 2 * kThumbInset;
    thumb_ = View::create({kThumbInset, kThumbInset, d, d});
    thumb_->setUserInteractionEnabled(false);
    thumb_->layer()->setCornerRadius(d / 2);
    thumb_->layer()->setShadowOpacity(0.2);
    thumb_->layer()->setShadowRadius(2);
    thumb_->layer()->setShadowOffset({0, 1});
    addSubview(thumb_);
    updateAppearance();
    setAccessibilityValue("0");
}

Switch::~Switch() = default;

void Switch::setFrame(const Rect& frame) {
    // The size is fixed; only the origin moves.
    Control::setFrame({frame.origin, kSize});
}

Size Switch::sizeThatFits(Size) const { return kSize; }
Size Switch::intrinsicContentSize() const { return kSize; }

void Switch::setOn(bool on, bool animated) {
    if (on_ == on) return;
    on_ = on;
    // Read out as the platform's switches are: 1 on, 0 off.
    setAccessibilityValue(on ? "1" : "0");
    if (animated)
        View::animate(0.25, [this] {
            // Called directly so that the thumb's new frame is set inside the animation block;
            // setNeedsLayout() would leave it for a later pass.
            layoutSubviews();
            updateAppearance();
        });
    else
        setNeedsLayout();
    updateAppearance();
}

void Switch::setOnTintColor(std::optional<Color> color) {
    onTint_ = color;
    updateAppearance();
}

void Switch::setThumbTintColor(std::optional<Color> color) {
    thumbTint_ = color;
    updateAppearance();
}

void Switch::didTouchUpInside() {
    setOn(!on_, true);
    sendActionsForControlEvents(ControlEventValueChanged | ControlEventPrimaryActionTriggered);
}

void Switch::layoutSubviews() {
    Control::layoutSubviews();
    double d = kSize.height - 2 * kThumbInset;
    // On gives 51 - 2 - 27 = 22, off gives 2.
    double x = on_ ? kSize.width - kThumbInset - d : kThumbInset;
    thumb_->setFrame({x, kThumbInset, d, d});
}

void Switch::updateAppearance() {
    track_->setBackgroundColor(on_ ? onTint_.value_or(kDefaultOnTint) : kOffTrack);
    thumb_->setBackgroundColor(thumbTint_.value_or(Color::white()));
    track_->setAlpha(isEnabled() ? 1 : 0.5);
}

}  // namespace ui
