#include "ui/ShapeLayer.h"

#include "ui/internal/CairoUtil.h"

namespace ui {

void ShapeLayer::setPath(BezierPath path) {
    path_ = std::move(path);
    setNeedsDisplay();
}
void ShapeLayer::setFillColor(std::optional<Color> color) {
    fill_ = color;
    setNeedsDisplay();
}
void ShapeLayer::setStrokeColor(std::optional<Color> color) {
    stroke_ = color;
    setNeedsDisplay();
}
void ShapeLayer::setLineWidth(double width) {
    lineWidth_ = width;
    setNeedsDisplay();
}
void ShapeLayer::setEvenOddFill(bool evenOdd) {
    evenOdd_ = evenOdd;
    setNeedsDisplay();
}

void ShapeLayer::drawContent(void* cairo, const LayerState&) const {
    auto* cr = static_cast<cairo_t*>(cairo);
    if (path_.isEmpty()) return;
    cairo_new_path(cr);
    appendPath(cr, path_);
    cairo_set_fill_rule(cr, evenOdd_ ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (fill_) {
        setSource(cr, *fill_);
        cairo_fill_preserve(cr);
    }
    if (stroke_ && lineWidth_ > 0) {
        setSource(cr, *stroke_);
        cairo_set_line_width(cr, lineWidth_);
        cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
}

}  // namespace ui
