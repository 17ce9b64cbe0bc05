/*
 * Draws a row of page indicators centred in the bounds and turns a tap into a step of one page.
 * The layout rests on indicatorWidth: the size methods, dotCentreX and through it both drawing and
 * tap handling build on it, so they agree on where an indicator lies. A tap takes two calls:
 * beginTracking stores the touch position and didTouchUpInside compares it with the current
 * indicator's centre.
 */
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
    // The upper bound is held at 0 when there are no pages, since clamp needs a low bound that is
    // not above the high one. Going from 5 pages to 3 moves a current page of 4 to 2.
    current_ = std::clamp(current_, 0L, std::max(0L, pages_ - 1));
    updateHidden();
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void PageControl::setCurrentPage(long page) {
    page = std::clamp(page, 0L, std::max(0L, pages_ - 1));
    if (page == current_) return;
    current_ = page;
    // One page is current whichever it is, so the row's total width stays the same and a redraw is
    // enough.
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

void PageControl::setPreferredIndicatorImage(Image::Ptr image) {
    indicatorImage_ = std::move(image);
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void PageControl::setPreferredCurrentPageIndicatorImage(Image::Ptr image) {
    currentImage_ = std::move(image);
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void PageControl::setCurrentPageProgress(std::optional<double> progress) {
    if (progress) progress = std::clamp(*progress, 0.0, 1.0);
    if (progress == progress_) return;
    // Only whether there is a progress changes the current indicator's width.
    const bool resized = progress.has_value() != progress_.has_value();
    progress_ = progress;
    setNeedsDisplay();
    if (resized) invalidateIntrinsicContentSize();
}

Image::Ptr PageControl::imageFor(long page) const {
    if (page == current_ && currentImage_) return currentImage_;
    return indicatorImage_;
}

double PageControl::indicatorWidth(long page) const {
    // Progress outranks an image here just as in draw, which takes the capsule branch first; the
    // two must keep the same order.
    if (page == current_ && progress_) return kProgressWidth;
    if (auto image = imageFor(page)) return image->size().width;
    return kDotSize;
}

double PageControl::indicatorsWidth(long pages) const {
    double w = 0;
    // Spacing goes before each indicator except the first: three plain dots take 3 * 7 + 2 * 9 =
    // 39.
    for (long i = 0; i < pages; ++i) w += indicatorWidth(i) + (i ? kDotSpacing : 0);
    return w;
}

Size PageControl::sizeForNumberOfPages(long pages) const {
    if (pages <= 0) return {0, kHeight};
    // One spacing is added at each end, so three plain dots ask for 39 + 18 = 57.
    return {indicatorsWidth(pages) + 2 * kDotSpacing, kHeight};
}

Size PageControl::sizeThatFits(Size) const { return sizeForNumberOfPages(pages_); }
Size PageControl::intrinsicContentSize() const { return sizeForNumberOfPages(pages_); }

double PageControl::dotCentreX(long page) const {
    Rect b = bounds();
    // Starts at the left edge of the centred row. In a width of 57 with three plain dots that is
    // 28.5 - 19.5 = 9, and page 1 has its centre at 9 + 16 + 3.5 = 28.5.
    double x = b.midX() - indicatorsWidth(pages_) / 2;
    for (long i = 0; i < page; ++i) x += indicatorWidth(i) + kDotSpacing;
    return x + indicatorWidth(page) / 2;
}

bool PageControl::beginTracking(const Touch& touch, const Event&) {
    touchX_ = touch.locationInView(this).x;
    return true;
}

void PageControl::didTouchUpInside() {
    if (pages_ <= 1) return;
    long page = current_ + (touchX_ < dotCentreX(current_) ? -1 : 1);
    // At the first or last page the clamp can give back the current page, and then no event is
    // sent.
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
    Color pageColor = tint_.value_or(kDotColor).resolved(dark);
    Color currentColor = currentTint_.value_or(kCurrentDotColor).resolved(dark);
    for (long i = 0; i < pages_; ++i) {
        double cx = dotCentreX(i);
        if (i == current_ && progress_) {
            // A capsule: the page tint under the current tint filled to the progress.
            double w = kProgressWidth, r = kDotSize / 2, x0 = cx - w / 2;
            auto capsule = [&] {
                cairo_new_sub_path(cr);
                // Cairo's y axis points down, so this arc runs from the bottom over the left to
                // the top, and the next one from the top over the right to the bottom.
                cairo_arc(cr, x0 + r, b.midY(), r, M_PI / 2, 3 * M_PI / 2);
                cairo_arc(cr, x0 + w - r, b.midY(), r, -M_PI / 2, M_PI / 2);
                cairo_close_path(cr);
            };
            cairo_save(cr);
            capsule();
            cairo_clip(cr);
            setSource(cr, pageColor);
            cairo_paint(cr);
            setSource(cr, currentColor);
            // The clip rounds the ends of this plain rectangle; a progress of 0.5 fills 10.5 of
            // the 21 points. The restore below lifts the clip so that later indicators are not cut
            // off.
            cairo_rectangle(cr, x0, b.midY() - r, w * *progress_, kDotSize);
            cairo_fill(cr);
            cairo_restore(cr);
            continue;
        }
        Color c = i == current_ ? currentColor : pageColor;
        if (auto image = imageFor(i)) {
            // The image's shape in the indicator's colour.
            Size sz = image->size();
            Rect r{cx - sz.width / 2, b.midY() - sz.height / 2, sz.width, sz.height};
            // The image is painted into a group of its own, whose alpha then serves as the mask
            // for the tint. The popped pattern belongs to this code and has to be destroyed.
            cairo_push_group(cr);
            paintImage(cr, *image, r);
            cairo_pattern_t* mask = cairo_pop_group(cr);
            setSource(cr, c);
            cairo_mask(cr, mask);
            cairo_pattern_destroy(mask);
            continue;
        }
        setSource(cr, c);
        cairo_arc(cr, cx, b.midY(), kDotSize / 2, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

}  // namespace ui
