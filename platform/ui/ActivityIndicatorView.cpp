/*
 * Draws a ring of eight fading spokes and turns it one step per tick of a repeating timer. The
 * animating flag records what the caller asked for, while the timer exists only when the view is
 * animating and its window is in sight. Starting, stopping and window changes all go through
 * schedule() and unschedule(), so the two stay in step. The current step survives a pause or a
 * stop, and draw() derives each spoke's opacity from it.
 */
#include "ui/ActivityIndicatorView.h"

#include <cmath>

#include "foundation/RunLoop.h"
#include "ui/internal/CairoUtil.h"

namespace ui {

namespace {
const Color kDefaultColor =
    Color::withDark(Color::rgb255(60, 60, 67, 0.6), Color::rgb255(235, 235, 245, 0.6));
Size sizeFor(ActivityIndicatorViewStyle style) {
    return style == ActivityIndicatorViewStyle::Large ? Size{37, 37} : Size{20, 20};
}
}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View({{0, 0}, sizeFor(style)}), style_(style) {
    // Matches the initial state, which is stopped with hidesWhenStopped_ set.
    setHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView() {
    if (timer_) timer_->invalidate();
}

void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle style) {
    style_ = style;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void ActivityIndicatorView::setColor(std::optional<Color> color) {
    color_ = color;
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // While spinning, the new setting waits for stopAnimating(); when stopped, passing false also
    // shows the view.
    if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    schedule();
}

// The spin stops while its window is out of sight and goes on from the same step.
void ActivityIndicatorView::schedule() {
    // The timer_ check keeps repeated visibility reports from starting a second timer, which would
    // double the speed.
    if (timer_ || !animating_ || isWindowOutOfSight()) return;
    // Held weakly so that the repeating timer does not keep the view alive.
    std::weak_ptr<Responder> weak = weak_from_this();
    timer_ = foundation::Timer::scheduledTimer(kStepInterval, true, [weak](auto&) {
        if (auto self = weak.lock()) {
            auto* v = static_cast<ActivityIndicatorView*>(self.get());
            v->step_ = (v->step_ + 1) % kSteps;
            v->setNeedsDisplay();
        }
    });
}

void ActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    unschedule();
    if (hidesWhenStopped_) setHidden(true);
    setNeedsDisplay();
}

void ActivityIndicatorView::unschedule() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void ActivityIndicatorView::didMoveToWindow() { windowVisibilityDidChange(); }

void ActivityIndicatorView::windowVisibilityDidChange() {
    if (isWindowOutOfSight())
        unschedule();
    else
        schedule();
}

Size ActivityIndicatorView::sizeThatFits(Size) const { return sizeFor(style_); }
Size ActivityIndicatorView::intrinsicContentSize() const { return sizeFor(style_); }

void ActivityIndicatorView::draw(void* cairo, const Rect& b) const {
    View::draw(cairo, b);
    auto* cr = static_cast<cairo_t*>(cairo);
    Size s = sizeFor(style_);
    double outer = s.width / 2, inner = outer * 0.45;
    double width = style_ == ActivityIndicatorViewStyle::Large ? 3.5 : 2;
    Color c = color_.value_or(kDefaultColor).resolved(traitCollection().isDark());
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The round cap adds half the line width back, so a medium spoke ends at 9 + 1 = 10, the
    // view's edge.
    outer -= width / 2;
    for (int i = 0; i < kSteps; ++i) {
        double angle = -M_PI / 2 + i * 2 * M_PI / kSteps;
        // The leading spoke is the darkest; the ones behind it fade.
        int behind = (step_ - i + kSteps) % kSteps;
        // At step 0, spoke 0 has opacity 1, spoke 7 is one behind with 0.9, and spoke 1 is seven
        // behind with 0.3.
        setSource(cr, c, 1 - 0.8 * behind / kSteps);
        cairo_move_to(cr, b.midX() + inner * std::cos(angle), b.midY() + inner * std::sin(angle));
        cairo_line_to(cr, b.midX() + outer * std::cos(angle), b.midY() + outer * std::sin(angle));
        cairo_stroke(cr);
    }
}

}  // namespace ui
