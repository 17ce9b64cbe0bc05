/*
 * Maps a value in a range to a thumb position and back, and draws the track and thumb itself.
 * Drawing and touch handling share trackRectForBounds() and thumbSize(), so the thumb is grabbed
 * where it is painted. A drag records its grab offset and starting value in beginTracking(), which
 * the later tracking calls rely on. setValue() clamps, updates the accessibility text and requests
 * a redraw, while events are sent from the tracking methods alone.
 */
#include "ui/Slider.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/Touch.h"
#include "ui/internal/CairoUtil.h"

namespace ui {

namespace {
const Color kMaxTrack = Color::rgb255(120, 120, 128, 0.2);
}

// The text is set here because setValue() returns early for an unchanged value, which would leave
// a new slider without one.
Slider::Slider(const Rect& frame) : Control(frame) { updateAccessibilityValue(); }

void Slider::updateAccessibilityValue() {
    // Read out as the platform's sliders are: the position in percent of the range.
    const float range = max_ - min_;
    // A range of 10 to 20 with value 12.5 reads 25%. An empty range reads 0% instead of dividing
    // by zero.
    const long percent = range > 0 ? std::lround((value_ - min_) / range * 100) : 0;
    setAccessibilityValue(std::to_string(percent) + "%");
}
Slider::~Slider() = default;

void Slider::setValue(float value, bool /*animated*/) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    value = std::clamp(value, min_, std::max(min_, max_));
    if (value == value_) return;
    value_ = value;
    updateAccessibilityValue();
    // The thumb is drawn, not a subview: the next frame shows the new value.
    setNeedsDisplay();
}

void Slider::setMinimumValue(float value) {
    min_ = value;
    // The newly set end wins and pushes the other along, so min_ stays at or below max_.
    if (max_ < min_) max_ = min_;
    setValue(value_);
    updateAccessibilityValue();
    setNeedsDisplay();
}

void Slider::setMaximumValue(float value) {
    max_ = value;
    if (min_ > max_) min_ = max_;
    setValue(value_);
    // Needed even when the value stays put: at 0.5, widening the range from 0–1 to 0–2 turns 50%
    // into 25%, yet setValue() returns early.
    updateAccessibilityValue();
    setNeedsDisplay();
}

void Slider::setMinimumTrackTintColor(std::optional<Color> color) {
    minTint_ = color;
    setNeedsDisplay();
}

void Slider::setMaximumTrackTintColor(std::optional<Color> color) {
    maxTint_ = color;
    setNeedsDisplay();
}

void Slider::setThumbTintColor(std::optional<Color> color) {
    thumbTint_ = color;
    setNeedsDisplay();
}

void Slider::setThumbImage(Image::Ptr image, unsigned state) {
    if (image)
        thumbImages_[state] = std::move(image);
    else
        thumbImages_.erase(state);
    setNeedsDisplay();
}

Image::Ptr Slider::thumbImageForState(unsigned state) const {
    auto it = thumbImages_.find(state);
    return it == thumbImages_.end() ? nullptr : it->second;
}

Image::Ptr Slider::currentThumbImage() const {
    // The exact combination of state bits is tried first, then highlighted alone, then normal.
    // Null means that the disc is drawn.
    if (auto image = thumbImageForState(state())) return image;
    if (isHighlighted())
        if (auto image = thumbImageForState(ControlStateHighlighted)) return image;
    return thumbImageForState(ControlStateNormal);
}

Size Slider::thumbSize() const {
    if (auto image = currentThumbImage()) return image->size();
    return {kThumbSize, kThumbSize};
}

Rect Slider::trackRectForBounds(const Rect& b) const {
    return {b.origin.x, b.midY() - kTrackHeight / 2, b.size.width, kTrackHeight};
}

Rect Slider::thumbRectForBounds(const Rect&, const Rect& track, float value) const {
    // The thumb's centre runs from half a thumb inside each end of the track.
    double f = max_ > min_ ? (value - min_) / (max_ - min_) : 0;
    Size thumb = thumbSize();
    double travel = std::max(0.0, track.size.width - thumb.width);
    // On a track 328 wide a 28-point thumb travels 300, so a fraction of 0.5 gives x 150 and
    // centre 164. valueForTouchX() inverts this arithmetic separately, so the two must be changed
    // together.
    double x = track.origin.x + travel * f;
    return {x, track.midY() - thumb.height / 2, thumb.width, thumb.height};
}

Size Slider::sizeThatFits(Size size) const {
    return {size.width > 0 ? size.width : bounds().size.width, 31};
}

Size Slider::intrinsicContentSize() const { return {ViewNoIntrinsicMetric, 31}; }

float Slider::valueForTouchX(double x) const {
    Rect track = trackRectForBounds(bounds());
    double w = thumbSize().width;
    double travel = track.size.width - w;
    // A thumb as wide as the track has no travel, and dividing by it must be avoided.
    if (travel <= 0) return min_;
    double f = (x - grabOffset_ - track.origin.x - w / 2) / travel;
    return static_cast<float>(min_ + std::clamp(f, 0.0, 1.0) * (max_ - min_));
}

bool Slider::beginTracking(const Touch& touch, const Event&) {
    Rect b = bounds();
    Rect thumb = thumbRectForBounds(b, trackRectForBounds(b), value_);
    double x = touch.locationInView(this).x;
    // Only the horizontal distance is tested: the drawn thumb accepts touches up to 14 + 10 = 24
    // points from its centre.
    if (std::fabs(x - thumb.midX()) > thumb.width() / 2 + kThumbSlop) return false;
    // Keeping the offset stops the thumb from jumping under the finger: a touch 5 points right of
    // centre leaves the value where it was.
    grabOffset_ = x - thumb.midX();
    startValue_ = value_;
    return true;
}

bool Slider::continueTracking(const Touch& touch, const Event&) {
    float v = valueForTouchX(touch.locationInView(this).x);
    if (v != value_) {
        setValue(v);
        if (continuous_) sendActionsForControlEvents(ControlEventValueChanged);
    }
    return true;
}

void Slider::endTracking(const Touch* touch, const Event* event) {
    // Without both a touch and an event, the last tracked value stands.
    if (touch && event) continueTracking(*touch, *event);
    // A non-continuous slider reports once, and not at all if the drag ends on the value it began
    // with.
    if (!continuous_ && value_ != startValue_)
        sendActionsForControlEvents(ControlEventValueChanged);
}

void Slider::draw(void* cairo, const Rect& b) const {
    Control::draw(cairo, b);
    auto* cr = static_cast<cairo_t*>(cairo);
    bool dark = traitCollection().isDark();
    double alpha = isEnabled() ? 1 : 0.5;
    Rect track = trackRectForBounds(b);
    Rect thumb = thumbRectForBounds(b, track, value_);
    double r = track.size.height / 2;
    auto bar = [&](double x0, double x1, Color c) {
        if (x1 <= x0) return;
        setSource(cr, c.resolved(dark), alpha);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x0 + r, track.midY(), r, M_PI / 2, 3 * M_PI / 2);
        // The max keeps the right cap from passing left of the left one; a very short bar becomes
        // a disc.
        cairo_arc(cr, std::max(x0 + r, x1 - r), track.midY(), r, -M_PI / 2, M_PI / 2);
        cairo_close_path(cr);
        cairo_fill(cr);
    };
    // Both bars meet at the thumb's centre, where the thumb, painted last, covers the joint.
    bar(thumb.midX(), track.maxX(), maxTint_.value_or(kMaxTrack));
    bar(track.minX(), thumb.midX(), minTint_.value_or(tintColor()));
    if (auto image = currentThumbImage()) {
        paintImage(cr, *image, thumb, alpha);
        return;
    }
    // The thumb: a white disc with a soft edge.
    setSource(cr, Color::black(), 0.12 * alpha);
    // Painted first, half a point larger in radius and one point lower, so its rim shows around
    // the disc.
    cairo_arc(cr, thumb.midX(), thumb.midY() + 1, kThumbSize / 2 + 0.5, 0, 2 * M_PI);
    cairo_fill(cr);
    setSource(cr, thumbTint_.value_or(Color::white()).resolved(dark), alpha);
    cairo_arc(cr, thumb.midX(), thumb.midY(), kThumbSize / 2, 0, 2 * M_PI);
    cairo_fill(cr);
}

}  // namespace ui
