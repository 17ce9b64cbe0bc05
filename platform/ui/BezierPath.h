#pragma once
// A vector path in points (moves, lines, cubic curves, arcs, rectangles, rounded
// rectangles with chosen corners, ovals), used by shape layers, shadows and masks.
#include <vector>

#include "ui/Geometry.h"

namespace ui {

class BezierPath {
public:
    enum class Op { Move, Line, Curve, Close };
    struct Element {
        Op op;
        Point p[3];
    };

    static BezierPath rect(const Rect& r);
    static BezierPath oval(const Rect& r);
    static BezierPath roundedRect(const Rect& r, double radius);
    // `corners` is a CornerMask set.
    static BezierPath roundedRect(const Rect& r, unsigned corners, Size radii);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point end, Point c1, Point c2);
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void close();
    void append(const BezierPath& other);
    void apply(const AffineTransform& t);

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    Rect bounds() const;
    // Even-odd or non-zero containment test (flattened).
    bool contains(Point p) const;

private:
    std::vector<Element> elements_;
    Point current_;
};

}  // namespace ui
