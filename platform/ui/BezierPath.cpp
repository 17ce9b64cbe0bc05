/*
 * Shapes are recorded as a list of move, line, curve and close elements, which can then be
 * transformed, measured or hit-tested. The rectangle, oval and rounded rectangle builders and
 * addArc all go through the same basic calls, with round parts made of cubic curves. A curve keeps
 * its end point in slot 0 and its control points in slots 1 and 2, an order that bounds() and
 * contains() depend on.
 */
#include "ui/BezierPath.h"

#include <cmath>

#include "ui/Layer.h"

namespace ui {

namespace {
// A fraction of the radius: for radius 10 each control point lies about 5.52 from its end of the
// curve, along the tangent.
constexpr double kKappa = 0.5522847498;  // cubic approximation of a quarter circle
}

BezierPath BezierPath::rect(const Rect& r) {
    BezierPath p;
    p.moveTo({r.minX(), r.minY()});
    p.lineTo({r.maxX(), r.minY()});
    p.lineTo({r.maxX(), r.maxY()});
    p.lineTo({r.minX(), r.maxY()});
    p.close();
    return p;
}

BezierPath BezierPath::oval(const Rect& r) {
    BezierPath p;
    double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    // Starts at the right-hand middle and passes through the maximum y side first, one curve per
    // quarter.
    p.moveTo({cx + rx, cy});
    p.curveTo({cx, cy + ry}, {cx + rx, cy + ry * kKappa}, {cx + rx * kKappa, cy + ry});
    p.curveTo({cx - rx, cy}, {cx - rx * kKappa, cy + ry}, {cx - rx, cy + ry * kKappa});
    p.curveTo({cx, cy - ry}, {cx - rx, cy - ry * kKappa}, {cx - rx * kKappa, cy - ry});
    p.curveTo({cx + rx, cy}, {cx + rx * kKappa, cy - ry}, {cx + rx, cy - ry * kKappa});
    p.close();
    return p;
}

BezierPath BezierPath::roundedRect(const Rect& r, double radius) {
    return roundedRect(r, AllCorners, {radius, radius});
}

BezierPath BezierPath::roundedRect(const Rect& r, unsigned corners, Size radii) {
    // Each axis is limited to half the side on its own, so radii of 30 by 30 in a 100 by 20
    // rectangle become 30 by 10 and the corners turn elliptical.
    double rx = std::min(radii.width, r.width() / 2), ry = std::min(radii.height, r.height() / 2);
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    // A corner that is not selected gets zero size: the lines then meet at the true corner and its
    // curve is skipped.
    auto rad = [&](unsigned c) { return (corners & c) ? Size{rx, ry} : Size{0, 0}; };
    BezierPath p;
    Size tl = rad(MinXMinYCorner), tr = rad(MaxXMinYCorner), br = rad(MaxXMaxYCorner),
         bl = rad(MinXMaxYCorner);
    p.moveTo({x0 + tl.width, y0});
    p.lineTo({x1 - tr.width, y0});
    // Control points are measured from the corner here, hence 1 - kKappa: with radius 10 they lie
    // about 4.48 from the corner, which is 5.52 from the curve's end.
    if (tr.width > 0)
        p.curveTo({x1, y0 + tr.height}, {x1 - tr.width * (1 - kKappa), y0},
                  {x1, y0 + tr.height * (1 - kKappa)});
    p.lineTo({x1, y1 - br.height});
    if (br.width > 0)
        p.curveTo({x1 - br.width, y1}, {x1, y1 - br.height * (1 - kKappa)},
                  {x1 - br.width * (1 - kKappa), y1});
    p.lineTo({x0 + bl.width, y1});
    if (bl.width > 0)
        p.curveTo({x0, y1 - bl.height}, {x0 + bl.width * (1 - kKappa), y1},
                  {x0, y1 - bl.height * (1 - kKappa)});
    p.lineTo({x0, y0 + tl.height});
    if (tl.width > 0)
        p.curveTo({x0 + tl.width, y0}, {x0, y0 + tl.height * (1 - kKappa)},
                  {x0 + tl.width * (1 - kKappa), y0});
    p.close();
    return p;
}

void BezierPath::moveTo(Point p) {
    elements_.push_back({Op::Move, {p, {}, {}}});
    current_ = p;
}
void BezierPath::lineTo(Point p) {
    elements_.push_back({Op::Line, {p, {}, {}}});
    current_ = p;
}
void BezierPath::curveTo(Point end, Point c1, Point c2) {
    elements_.push_back({Op::Curve, {end, c1, c2}});
    current_ = end;
}
void BezierPath::close() { elements_.push_back({Op::Close, {}}); }

void BezierPath::addArc(Point c, double radius, double a0, double a1, bool clockwise) {
    // Screen coordinates (y down): "clockwise" follows the platform's meaning there.
    double sweep = a1 - a0;
    // Turns the sweep to the requested direction by one full turn. Clockwise from 3π/2 to 0 gives
    // -3π/2, which becomes π/2.
    if (clockwise && sweep < 0) sweep += 2 * M_PI;
    if (!clockwise && sweep > 0) sweep -= 2 * M_PI;
    // Each segment covers at most a quarter turn, so a sweep of 3π/2 takes 3. The minimum of 1
    // avoids dividing by zero when the angles are equal.
    int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (M_PI / 2))));
    double step = sweep / segments;
    Point start{c.x + radius * std::cos(a0), c.y + radius * std::sin(a0)};
    if (elements_.empty())
        moveTo(start);
    else
        lineTo(start);
    for (int i = 0; i < segments; ++i) {
        double s = a0 + i * step, e = s + step;
        // Distance of the control points as a fraction of the radius; a quarter turn gives about
        // 0.5523, matching kKappa. It is negative for a negative step, so the tangent formulas
        // below serve both directions.
        double k = 4.0 / 3.0 * std::tan(step / 4);
        Point p0{c.x + radius * std::cos(s), c.y + radius * std::sin(s)};
        Point p3{c.x + radius * std::cos(e), c.y + radius * std::sin(e)};
        Point c1{p0.x - k * radius * std::sin(s), p0.y + k * radius * std::cos(s)};
        Point c2{p3.x + k * radius * std::sin(e), p3.y - k * radius * std::cos(e)};
        curveTo(p3, c1, c2);
    }
}

void BezierPath::append(const BezierPath& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
    current_ = other.current_;
}

void BezierPath::apply(const AffineTransform& t) {
    for (auto& e : elements_)
        for (auto& p : e.p) p = t.apply(p);
}

Rect BezierPath::bounds() const {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const auto& e : elements_) {
        // Control points count as well, so the box always encloses a curve but can be larger than
        // it. A curve from (0,0) to (10,0) with controls (0,10) and (10,10) gives height 10,
        // though it only reaches 7.5.
        int n = e.op == Op::Curve ? 3 : e.op == Op::Close ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            // The first point seeds the box; starting from zero would wrongly pull in the origin.
            if (!any) x0 = x1 = e.p[i].x, y0 = y1 = e.p[i].y, any = true;
            x0 = std::min(x0, e.p[i].x), x1 = std::max(x1, e.p[i].x);
            y0 = std::min(y0, e.p[i].y), y1 = std::max(y1, e.p[i].y);
        }
    }
    return any ? Rect(x0, y0, x1 - x0, y1 - y0) : Rect();
}

bool BezierPath::contains(Point p) const {
    // Flatten curves and count crossings (non-zero winding).
    int winding = 0;
    Point start, cur;
    auto edge = [&](Point a, Point b) {
        // Only edges to the right of the point count, +1 for rising y and -1 for falling. One end
        // of the y range is included and the other is not, so a vertex shared by two edges is not
        // counted twice and horizontal edges never count. For (5,5) in a 10 by 10 rect() at the
        // origin, only the right edge counts, giving 1.
        if (a.y <= p.y) {
            if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) ++winding;
        } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
            --winding;
        }
    };
    for (const auto& e : elements_) {
        switch (e.op) {
            case Op::Move:
                // An open subpath is treated as closed by a straight edge back to its start.
                if (cur != start) edge(cur, start);
                start = cur = e.p[0];
                break;
            case Op::Line:
                edge(cur, e.p[0]), cur = e.p[0];
                break;
            case Op::Curve: {
                Point prev = cur;
                // The curve is replaced by 16 straight chords, so points very close to it are
                // judged by the chord. cur must keep the curve's start until the loop ends, as
                // each sample is computed from it.
                for (int i = 1; i <= 16; ++i) {
                    double t = i / 16.0, u = 1 - t;
                    Point q{u * u * u * cur.x + 3 * u * u * t * e.p[1].x +
                                3 * u * t * t * e.p[2].x + t * t * t * e.p[0].x,
                            u * u * u * cur.y + 3 * u * u * t * e.p[1].y +
                                3 * u * t * t * e.p[2].y + t * t * t * e.p[0].y};
                    edge(prev, q);
                    prev = q;
                }
                cur = e.p[0];
                break;
            }
            case Op::Close:
                edge(cur, start), cur = start;
                break;
        }
    }
    // The last subpath has no following move to close it.
    if (cur != start) edge(cur, start);
    return winding != 0;
}

}  // namespace ui
