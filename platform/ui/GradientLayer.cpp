/*
 * Paints a gradient over a layer's bounds with cairo. The setters store a value and mark the layer
 * for redisplay; drawContent later turns the unit-square points into a cairo pattern using the
 * bounds of the state it is given.
 */
#include "ui/GradientLayer.h"

#include <cmath>

#include "ui/internal/CairoUtil.h"

namespace ui {

void GradientLayer::setType(Type type) {
    type_ = type;
    setNeedsDisplay();
}
void GradientLayer::setColors(std::vector<Color> colors) {
    colors_ = std::move(colors);
    setNeedsDisplay();
}
void GradientLayer::setLocations(std::vector<double> locations) {
    locations_ = std::move(locations);
    setNeedsDisplay();
}
void GradientLayer::setStartPoint(Point p) {
    start_ = p;
    setNeedsDisplay();
}
void GradientLayer::setEndPoint(Point p) {
    end_ = p;
    setNeedsDisplay();
}

void GradientLayer::drawContent(void* cairo, const LayerState& state) const {
    if (colors_.empty()) return;
    auto* cr = static_cast<cairo_t*>(cairo);
    const Rect& b = state.bounds;
    double w = b.size.width, h = b.size.height;
    cairo_pattern_t* pat;
    if (type_ == Type::Axial) {
        pat = cairo_pattern_create_linear(b.origin.x + start_.x * w, b.origin.y + start_.y * h,
                                          b.origin.x + end_.x * w, b.origin.y + end_.y * h);
    } else {
        // Radial: centred on the start point, reaching the end point (an ellipse in the
        // unit square, as the platform draws it).
        pat = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
        cairo_matrix_t m;
        double rx = std::fabs(end_.x - start_.x) * w, ry = std::fabs(end_.y - start_.y) * h;
        // A zero radius would make the matrix singular and impossible to invert, so it becomes a
        // tiny positive one.
        if (rx <= 0) rx = 1e-6;
        if (ry <= 0) ry = 1e-6;
        cairo_matrix_init_translate(&m, b.origin.x + start_.x * w, b.origin.y + start_.y * h);
        cairo_matrix_scale(&m, rx, ry);
        // Cairo's pattern matrix maps user space to pattern space, the reverse of the placement
        // built above.
        cairo_matrix_invert(&m);
        cairo_pattern_set_matrix(pat, &m);
    }
    std::size_t n = colors_.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Missing locations are filled per index: three colors without locations land at 0, 0.5
        // and 1. A single color takes 0, avoiding a division by zero.
        double loc =
            i < locations_.size() ? locations_[i] : (n == 1 ? 0.0 : double(i) / double(n - 1));
        const Color& c = colors_[i];
        cairo_pattern_add_color_stop_rgba(pat, loc, c.r, c.g, c.b, c.a);
    }
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pat);
    cairo_rectangle(cr, b.origin.x, b.origin.y, w, h);
    cairo_fill(cr);
    // The context holds its own reference to the source, so this releases only ours.
    cairo_pattern_destroy(pat);
}

}  // namespace ui
