/*
 * Draws a bubble with an arrow and handles its showing and dismissal. presentFromView derives the
 * bubble's frame from the content's size, the anchor and the container, and stores the arrow tip
 * that draw uses later. bubbleRect, the bounds less the strip for the arrow, is shared by layout
 * and drawing so that the two agree. The presented_ flag ties showing, fading and the timer
 * together, so a bubble shown again during its fade out stays in place.
 */
#include "ui/TooltipView.h"

#include <algorithm>

#include "foundation/RunLoop.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/internal/CairoUtil.h"

namespace ui {

TooltipView::TooltipView(View::Ptr content, Color color, Color borderColor,
                         TooltipArrowDirection direction)
    : content_(std::move(content)), color_(color), border_(borderColor), direction_(direction) {
    setBackgroundColor(Color::clear());
    setOpaque(false);
    if (content_) {
        // hitTest passes over views with interaction off, so a tap on the content lands on the
        // bubble, which holds the recogniser.
        content_->setUserInteractionEnabled(false);
        addSubview(content_);
    }
    addGestureRecognizer(TapGestureRecognizer::create([this](GestureRecognizer&) { dismiss(); }));
}

TooltipView::~TooltipView() {
    if (timer_) timer_->invalidate();
}

// The arrow's strip comes off the side the arrow is on: bounds of 116 by 44 with an Up arrow leave
// {0, 8, 116, 36}.
Rect TooltipView::bubbleRect() const {
    Rect b = bounds();
    switch (direction_) {
        case TooltipArrowDirection::Up:
            return {0, kArrowSize, b.width(), b.height() - kArrowSize};
        case TooltipArrowDirection::Down:
            return {0, 0, b.width(), b.height() - kArrowSize};
        case TooltipArrowDirection::Left:
            return {kArrowSize, 0, b.width() - kArrowSize, b.height()};
        case TooltipArrowDirection::Right:
            return {0, 0, b.width() - kArrowSize, b.height()};
    }
    return b;
}

void TooltipView::layoutSubviews() {
    View::layoutSubviews();
    if (!content_) return;
    Rect r = bubbleRect();
    content_->setFrame({r.minX() + kPadding, r.minY() + kPadding, r.width() - 2 * kPadding,
                        r.height() - 2 * kPadding});
}

void TooltipView::presentFromView(const View& anchor, View& container, double margin,
                                  bool animated) {
    // A timer left from an earlier showing would otherwise dismiss this one too soon.
    if (timer_) timer_->invalidate();
    timer_.reset();
    // The content must have its size before this call, as the bubble is built around it. Content
    // of 100 by 20 under an Up arrow gives w = 100 + 16 = 116 and h = 20 + 16 + 8 = 44.
    Size c = content_ ? content_->bounds().size : Size{};
    bool vertical =
        direction_ == TooltipArrowDirection::Up || direction_ == TooltipArrowDirection::Down;
    double w = c.width + 2 * kPadding + (vertical ? 0 : kArrowSize);
    double h = c.height + 2 * kPadding + (vertical ? kArrowSize : 0);
    Rect a = anchor.convertRectToView(anchor.bounds(), &container);
    Rect area = container.bounds();
    double x = 0, y = 0;
    switch (direction_) {
        case TooltipArrowDirection::Up:
            x = a.midX() - w / 2, y = a.maxY();
            break;
        case TooltipArrowDirection::Down:
            x = a.midX() - w / 2, y = a.minY() - h;
            break;
        case TooltipArrowDirection::Left:
            x = a.maxX(), y = a.midY() - h / 2;
            break;
        case TooltipArrowDirection::Right:
            x = a.minX() - w, y = a.midY() - h / 2;
            break;
    }
    // Along the arrow's edge the bubble slides to stay inside the margins.
    if (vertical)
        x = std::clamp(x, area.minX() + margin,
                       std::max(area.minX() + margin, area.maxX() - margin - w));
    else
        y = std::clamp(y, area.minY() + margin,
                       std::max(area.minY() + margin, area.maxY() - margin - h));
    // If the bubble is too big for the space between the margins, both clamp bounds above become
    // the near margin, and the bubble overflows at the far side.
    setFrame({x, y, w, h});
    // The tip stays on the anchor, but off the rounded corners.
    double inset = kCornerRadius + kArrowSize;
    // For the 116 wide bubble, an anchor centred at 30 and a margin of 10, x was moved from -28 to
    // 10. The tip then lies at 30 - 10 = 20, within the allowed 14 to 102.
    switch (direction_) {
        case TooltipArrowDirection::Up:
            tip_ = {std::clamp(a.midX() - x, inset, w - inset), 0};
            break;
        case TooltipArrowDirection::Down:
            tip_ = {std::clamp(a.midX() - x, inset, w - inset), h};
            break;
        case TooltipArrowDirection::Left:
            tip_ = {0, std::clamp(a.midY() - y, inset, h - inset)};
            break;
        case TooltipArrowDirection::Right:
            tip_ = {w, std::clamp(a.midY() - y, inset, h - inset)};
            break;
    }
    setNeedsDisplay();
    if (superview() != &container)
        container.addSubview(std::static_pointer_cast<View>(shared_from_this()));
    container.bringSubviewToFront(this);
    presented_ = true;
    if (animated) {
        // Set outside the animation block, so the fade starts from fully transparent.
        setAlpha(0);
        View::animate(kFadeDuration, [this] { setAlpha(1); });
    } else {
        setAlpha(1);
    }
}

void TooltipView::dismiss(bool animated) {
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (!presented_) return;
    // Cleared before the fade, so a second dismiss during it returns early and the handler runs
    // once per showing.
    presented_ = false;
    // The strong reference keeps the bubble alive until the fade ends, even if the container lets
    // go of it.
    auto self = std::static_pointer_cast<TooltipView>(shared_from_this());
    auto finish = [self](bool) {
        if (!self->presented_) self->removeFromSuperview();
        if (self->onDismiss_) self->onDismiss_();
    };
    if (animated)
        View::animate(
            kFadeDuration, [this] { setAlpha(0); }, finish);
    else
        finish(true);
}

void TooltipView::dismissAfter(double seconds) {
    if (timer_) timer_->invalidate();
    // A weak reference, so a waiting timer doesn't prolong the bubble's life.
    std::weak_ptr<Responder> weak = weak_from_this();
    timer_ = foundation::Timer::scheduledTimer(seconds, false, [weak](auto&) {
        if (auto self = weak.lock()) static_cast<TooltipView*>(self.get())->dismiss(true);
    });
}

void TooltipView::draw(void* cairo, const Rect&) const {
    auto* cr = static_cast<cairo_t*>(cairo);
    // The one unit wide border is centred on the path; half a unit of inset keeps it inside the
    // bounds.
    Rect r = bubbleRect().insetBy(0.5, 0.5);
    double rad = kCornerRadius, s = kArrowSize;
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    Point t = tip_;
    // The outline clockwise from the top-left corner, with the arrow on its edge.
    cairo_new_path(cr);
    cairo_move_to(cr, x0 + rad, y0);
    if (direction_ == TooltipArrowDirection::Up) {
        cairo_line_to(cr, t.x - s, y0);
        cairo_line_to(cr, t.x, t.y + 0.5);
        cairo_line_to(cr, t.x + s, y0);
    }
    // cairo_arc first draws a line from the current point to its start, which makes the straight
    // edges. The arrow's points must therefore come between the two arcs of their edge, in
    // clockwise order.
    cairo_arc(cr, x1 - rad, y0 + rad, rad, -M_PI / 2, 0);
    if (direction_ == TooltipArrowDirection::Right) {
        cairo_line_to(cr, x1, t.y - s);
        cairo_line_to(cr, t.x - 0.5, t.y);
        cairo_line_to(cr, x1, t.y + s);
    }
    cairo_arc(cr, x1 - rad, y1 - rad, rad, 0, M_PI / 2);
    if (direction_ == TooltipArrowDirection::Down) {
        cairo_line_to(cr, t.x + s, y1);
        cairo_line_to(cr, t.x, t.y - 0.5);
        cairo_line_to(cr, t.x - s, y1);
    }
    cairo_arc(cr, x0 + rad, y1 - rad, rad, M_PI / 2, M_PI);
    if (direction_ == TooltipArrowDirection::Left) {
        cairo_line_to(cr, x0, t.y + s);
        cairo_line_to(cr, t.x + 0.5, t.y);
        cairo_line_to(cr, x0, t.y - s);
    }
    cairo_arc(cr, x0 + rad, y0 + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    // Colours are resolved at each drawing, so the redraw after a trait change picks up the new
    // style.
    bool dark = traitCollection().isDark();
    setSource(cr, color_.resolved(dark));
    // The path is preserved because the stroke below needs it again.
    cairo_fill_preserve(cr);
    setSource(cr, border_.resolved(dark));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

}  // namespace ui
