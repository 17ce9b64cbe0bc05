/*
 * Carries the toolkit's paths, colours, rectangles and images over to a cairo context. The path
 * and colour helpers leave their result in the context for the caller's next fill or stroke, while
 * image painting restores the graphics state it changes. The two device measurements only read the
 * current transform, so they hold until it changes.
 */
#pragma once
// Internal helpers shared by the drawing sources (includes cairo; never in public headers).
#include <cairo.h>

#include "ui/BezierPath.h"
#include "ui/Color.h"

namespace ui {

inline void appendPath(cairo_t* cr, const BezierPath& path) {
    for (const auto& e : path.elements()) {
        switch (e.op) {
            case BezierPath::Op::Move:
                cairo_move_to(cr, e.p[0].x, e.p[0].y);
                break;
            case BezierPath::Op::Line:
                cairo_line_to(cr, e.p[0].x, e.p[0].y);
                break;
            case BezierPath::Op::Curve:
                // The element keeps its end point in p[0], but cairo takes both control points
                // first.
                cairo_curve_to(cr, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y, e.p[0].x, e.p[0].y);
                break;
            case BezierPath::Op::Close:
                cairo_close_path(cr);
                break;
        }
    }
}

inline void setSource(cairo_t* cr, Color c, double alpha = 1) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha);
}

}  // namespace ui

#include <algorithm>
#include <cmath>

#include "ui/Geometry.h"
#include "ui/Image.h"

namespace ui {

// The device pixels per point of the context's current transform.
inline double deviceScale(cairo_t* cr) {
    // A distance ignores translation, and hypot undoes rotation: at scale 2 turned by 90 degrees,
    // (1, 0) becomes (0, 2), giving 2. Only the x axis is measured.
    double x = 1, y = 0;
    cairo_user_to_device_distance(cr, &x, &y);
    return std::hypot(x, y);
}

// The box around `rect` (user coordinates) in device pixels, not rounded.
inline Rect deviceExtents(cairo_t* cr, const Rect& rect) {
    double xs[4] = {rect.minX(), rect.maxX(), rect.minX(), rect.maxX()};
    double ys[4] = {rect.minY(), rect.minY(), rect.maxY(), rect.maxY()};
    // Under rotation any corner can be the extreme one, so all four are mapped.
    for (int i = 0; i < 4; ++i) cairo_user_to_device(cr, &xs[i], &ys[i]);
    const auto [x0, x1] = std::minmax({xs[0], xs[1], xs[2], xs[3]});
    const auto [y0, y1] = std::minmax({ys[0], ys[1], ys[2], ys[3]});
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Paints an image stretched into `rect`.
inline void paintImage(cairo_t* cr, const Image& image, const Rect& rect, double alpha = 1) {
    if (image.pixelWidth() == 0 || image.pixelHeight() == 0 || rect.isEmpty()) return;
    // The surface borrows the image's pixels without copying.
    cairo_surface_t* src = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels())),
        CAIRO_FORMAT_ARGB32, image.pixelWidth(), image.pixelHeight(), image.stride());
    cairo_save(cr);
    // The path is not part of cairo's saved state: a pending one would join this clip and be
    // cleared.
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr);
    cairo_translate(cr, rect.minX(), rect.minY());
    cairo_scale(cr, rect.width() / image.pixelWidth(), rect.height() / image.pixelHeight());
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Padding keeps the filter from blending transparency into the edges.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_surface_destroy(src);
}

}  // namespace ui
