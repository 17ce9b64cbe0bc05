/*
 * Shows how far a scroll view has been pulled and turns a long enough pull into one refresh. The
 * scroll view reports each scroll, from which the control places itself, computes the pull and may
 * start refreshing. A pull adds the top inset only when the drag is about to end, while
 * beginRefreshing adds it at once. Either way a repeating timer turns the spinner until
 * endRefreshing stops it and removes the inset.
 */
#include "ui/RefreshControl.h"

#include <algorithm>
#include <cmath>

#include "foundation/RunLoop.h"
#include "ui/ScrollView.h"
#include "ui/internal/CairoUtil.h"
#include "ui/internal/TextLayout.h"

namespace ui {

namespace {
constexpr int kRays = 12;
constexpr double kSpinInterval = 1.0 / 12;
const Color kSpinnerColor = Color::rgb255(142, 142, 147);
}  // namespace

RefreshControl::RefreshControl() : Control({0, -kHeight, 0, kHeight}) {}

RefreshControl::~RefreshControl() {
    if (timer_) timer_->invalidate();
}

ScrollView* RefreshControl::scrollView() const { return dynamic_cast<ScrollView*>(superview()); }

void RefreshControl::beginRefreshing() {
    if (refreshing_) return;
    refreshing_ = true;
    armed_ = false;
    setSpinning(true);
    if (auto* sv = scrollView()) sv->setRefreshInset(kHeight);
}

// Leaves armed_ false: a pull still held down cannot fire again until the content has been back at
// its resting place.
void RefreshControl::endRefreshing() {
    if (!refreshing_) return;
    refreshing_ = false;
    setSpinning(false);
    if (auto* sv = scrollView()) sv->setRefreshInset(0);
}

void RefreshControl::setAttributedTitle(std::optional<AttributedString> title) {
    title_ = std::move(title);
    setNeedsDisplay();
}

void RefreshControl::scrollViewDidScroll(ScrollView& sv) {
    // The control sits just above where the content rests without the refresh inset.
    double baseTop = sv.adjustedContentInset().top - sv.refreshInset_;
    setFrame({0, -baseTop - kHeight, sv.bounds().size.width, kHeight});
    // With a baseTop of 50 and an offset of -130 the distance is 80, just enough to fire.
    double distance = -baseTop - sv.contentOffset().y;
    pull_ = std::clamp(distance / kPullThreshold, 0.0, 1.0);
    setNeedsDisplay();
    // Rearming needs the content at rest or scrolled further up, and no refresh running.
    if (distance <= 0 && !refreshing_) armed_ = true;
    if (refreshing_ || !armed_ || !sv.isDragging() || distance < kPullThreshold) return;
    refreshing_ = true;
    armed_ = false;
    setSpinning(true);
    sendActionsForControlEvents(ControlEventValueChanged);
}

void RefreshControl::scrollViewWillEndDragging(ScrollView& sv) {
    if (refreshing_) sv.setRefreshInset(kHeight);
}

void RefreshControl::setSpinning(bool spinning) {
    // The old timer goes first, so at most one advances the phase.
    if (timer_) timer_->invalidate();
    timer_.reset();
    setNeedsDisplay();
    if (!spinning) return;
    // A weak reference, so the repeating timer does not keep the control alive.
    std::weak_ptr<Responder> weak = weak_from_this();
    timer_ = foundation::Timer::scheduledTimer(kSpinInterval, true, [weak](auto&) {
        if (auto self = weak.lock()) {
            auto* c = static_cast<RefreshControl*>(self.get());
            c->phase_ = std::fmod(c->phase_ + 1, kRays);
            c->setNeedsDisplay();
        }
    });
}

void RefreshControl::draw(void* cairo, const Rect& b) const {
    Control::draw(cairo, b);
    auto* cr = static_cast<cairo_t*>(cairo);
    // A pull of 0.5 shows 6 of the 12 rays.
    int shown = refreshing_ ? kRays : static_cast<int>(std::floor(pull_ * kRays));
    double cx = b.midX(), cy = b.origin.y + (title_ ? 22 : b.size.height / 2);
    bool dark = traitCollection().isDark();
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < shown; ++i) {
        double angle = -M_PI / 2 + i * 2 * M_PI / kRays;
        // While spinning the brightest ray walks round; the others fade behind it.
        double alpha = refreshing_ ? 0.25 + 0.75 * std::fmod(i - phase_ + kRays, kRays) / kRays : 1;
        // While refreshing, alpha runs from 0.25 at ray phase_ up to 0.9375 at the ray just before
        // it.
        setSource(cr, kSpinnerColor.resolved(dark), alpha);
        cairo_move_to(cr, cx + 5 * std::cos(angle), cy + 5 * std::sin(angle));
        cairo_line_to(cr, cx + 10 * std::cos(angle), cy + 10 * std::sin(angle));
        cairo_stroke(cr);
    }
    if (!title_ || title_->empty()) return;
    TextLayoutSpec spec;
    spec.text = *title_;
    spec.font = Font::systemFontOfSize(12);
    spec.color = kSpinnerColor.resolved(dark);
    spec.alignment = TextAlignment::Center;
    spec.width = b.size.width;
    drawText(cr, spec, {b.origin.x, b.origin.y + 36, b.size.width, 20}, true);
}

}  // namespace ui
