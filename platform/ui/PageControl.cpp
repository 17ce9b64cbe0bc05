#include "ui/PageControl.h"

#include <algorithm>
#include <cmath>

#include "ui/Touch.h"
#include "ui/internal/CairoUtil.h"

namespace ui {

namespace {
const Color kDotColor = Color::white(1, 0.3);
const Color kCurrentDotColor = Color::white();
}  // namespace

PageControl::PageControl(const Rect& frame) : Control(frame) {}
PageControl::~PageControl() = default;

void PageControl::setNumberOfPages(long pages) {
    pages_ = std::max(0L, pages);
    current_ = std::clamp(current_, 0L, std::max(0L, pages_ - 1));
    updateHidden();
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void PageControl::setCurrentPage(long page) {
    page = std::clamp(page, 0L, std::max(0L, pages_ - 1));
    if (page == current_) return;
    current_ = page;
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool hides) {
    hidesForSinglePage_ = hides;
    updateHidden();
}

void PageControl::updateHidden() {
    if (hidesForSinglePage_) setHidden(pages_ <= 1);
}

void PageControl::setPageIndicatorTintColor(std::optional<Color> color) {
    tint_ = color;
    setNeedsDisplay();
}

void PageControl::setCurrentPageIndicatorTintColor(std::optional<Color> color) {
    currentTint_ = color;
    setNeedsDisplay();
}

Size PageControl::sizeForNumberOfPages(long pages) const {
    if (pages <= 0) return {0, kHeight};
    double n = static_cast<double>(pages);
    return {n * kDotSize + (n - 1) * kDotSpacing + 2 * kDotSpacing, kHeight};
}

Size PageControl::sizeThatFits(Size) const { return sizeForNumberOfPages(pages_); }
Size PageControl::intrinsicContentSize() const { return sizeForNumberOfPages(pages_); }

double PageControl::dotCentreX(long page) const {
    Rect b = bounds();
    double n = static_cast<double>(pages_);
    double width = n * kDotSize + (n - 1) * kDotSpacing;
    double left = b.midX() - width / 2;
    return left + static_cast<double>(page) * (kDotSize + kDotSpacing) + kDotSize / 2;
}

bool PageControl::beginTracking(const Touch& touch, const Event&) {
    touchX_ = touch.locationInView(this).x;
    return true;
}

void PageControl::didTouchUpInside() {
    if (pages_ <= 1) return;
    long page = current_ + (touchX_ < dotCentreX(current_) ? -1 : 1);
    page = std::clamp(page, 0L, pages_ - 1);
    if (page == current_) return;
    current_ = page;
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventValueChanged);
}

void PageControl::draw(void* cairo, const Rect& b) const {
    Control::draw(cairo, b);
    auto* cr = static_cast<cairo_t*>(cairo);
    bool dark = traitCollection().isDark();
    for (long i = 0; i < pages_; ++i) {
        Color c =
            i == current_ ? currentTint_.value_or(kCurrentDotColor) : tint_.value_or(kDotColor);
        setSource(cr, c.resolved(dark));
        cairo_arc(cr, dotCentreX(i), b.midY(), kDotSize / 2, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

}  // namespace ui
