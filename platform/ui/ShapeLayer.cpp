/*
 * Fills and strokes one vector path with cairo, optionally stroking just a stretch of its length.
 * The setters store a value and mark the layer for display; drawContent() later reads those fields
 * and builds the cairo path. Filling comes before trimming, because trimPath() overwrites the path
 * that both steps share.
 */
#include "ui/ShapeLayer.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

void ShapeLayer::setLineCap(LineCap cap) {
    lineCap_ = cap;
    setNeedsDisplay();
}

namespace {
// Replaces the current path with the part of its flattened length between the two
// fractions.
void trimPath(cairo_t* cr, double start, double end) {
    // The flat copy has its curves turned into short lines, so lengths add up by plain distance
    // and a cut falls on a straight segment.
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    struct Seg {
        double x0, y0, x1, y1, len;
        bool startsSubpath;
    };
    std::vector<Seg> segs;
    double total = 0, cx = 0, cy = 0, mx = 0, my = 0;
    bool fresh = true;
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t* d = &flat->data[i];
        switch (d->header.type) {
            case CAIRO_PATH_MOVE_TO:
                cx = mx = d[1].point.x, cy = my = d[1].point.y;
                fresh = true;
                break;
            case CAIRO_PATH_LINE_TO:
            case CAIRO_PATH_CLOSE_PATH: {
                // A close element carries no point of its own; its edge runs back to the subpath's
                // start, kept in mx and my.
                double x = d->header.type == CAIRO_PATH_LINE_TO ? d[1].point.x : mx;
                double y = d->header.type == CAIRO_PATH_LINE_TO ? d[1].point.y : my;
                double len = std::hypot(x - cx, y - cy);
                segs.push_back({cx, cy, x, y, len, fresh});
                total += len;
                fresh = false;
                cx = x, cy = y;
                break;
            }
            default:
                break;
        }
    }
    cairo_path_destroy(flat);
    cairo_new_path(cr);
    double from = std::clamp(start, 0.0, 1.0) * total, to = std::clamp(end, 0.0, 1.0) * total;
    // An empty or reversed range leaves the path empty, so the stroke that follows paints nothing.
    if (to <= from) return;
    double at = 0;
    // Whether the previous segment was drawn to its end (the next one continues it).
    bool joined = false;
    for (const Seg& s : segs) {
        // With two joined segments of 50 and fractions 0.25 to 0.75, from is 25 and to is 75: the
        // first is drawn from its middle to its end, the second from its start to its middle
        // without a new move.
        double a = std::max(from, at), b = std::min(to, at + s.len);
        if (b > a && s.len > 0) {
            double f0 = (a - at) / s.len, f1 = (b - at) / s.len;
            if (!joined || s.startsSubpath || f0 > 0)
                cairo_move_to(cr, s.x0 + (s.x1 - s.x0) * f0, s.y0 + (s.y1 - s.y0) * f0);
            cairo_line_to(cr, s.x0 + (s.x1 - s.x0) * f1, s.y0 + (s.y1 - s.y0) * f1);
            joined = f1 >= 1;
        } else {
            joined = false;
        }
        at += s.len;
    }
}
}  // namespace

void ShapeLayer::drawContent(void* cairo, const LayerState& state) const {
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
        // Taken from the state passed in, as strokeStart() and strokeEnd() read the model's values
        // instead.
        double start = state.customValue("strokeStart", 0), end = state.customValue("strokeEnd", 1);
        // The full range skips trimming, which keeps curves and closed corners intact.
        if (start > 0 || end < 1) trimPath(cr, start, end);
        setSource(cr, *stroke_);
        cairo_set_line_width(cr, lineWidth_);
        cairo_set_line_cap(cr, lineCap_ == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                               : lineCap_ == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                             : CAIRO_LINE_CAP_BUTT);
        cairo_stroke_preserve(cr);
    }
    // Both painting calls preserve the path, so it is cleared here for whatever draws next.
    cairo_new_path(cr);
}

}  // namespace ui
