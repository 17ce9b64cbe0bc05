#pragma once
// A layer that fills and strokes a path; as a layer's mask it cuts the shape out.
#include <optional>

#include "ui/BezierPath.h"
#include "ui/Layer.h"

namespace ui {

enum class LineCap { Butt, Round, Square };

class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> create() { return std::make_shared<ShapeLayer>(); }

    const BezierPath& path() const { return path_; }
    void setPath(BezierPath path);
    std::optional<Color> fillColor() const { return fill_; }
    void setFillColor(std::optional<Color> color);
    std::optional<Color> strokeColor() const { return stroke_; }
    void setStrokeColor(std::optional<Color> color);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    bool evenOddFill() const { return evenOdd_; }
    void setEvenOddFill(bool evenOdd);
    LineCap lineCap() const { return lineCap_; }
    void setLineCap(LineCap cap);
    // The part of the path that is stroked, as fractions of its length (0 and 1 by
    // default); animatable under the keys "strokeStart" and "strokeEnd" (a progress ring).
    double strokeStart() const { return valueForKey("strokeStart", 0); }
    void setStrokeStart(double fraction) { setValueForKey("strokeStart", fraction); }
    double strokeEnd() const { return valueForKey("strokeEnd", 1); }
    void setStrokeEnd(double fraction) { setValueForKey("strokeEnd", fraction); }

    bool hasOwnContent() const override { return true; }
    void drawContent(void* cairo, const LayerState& state) const override;

private:
    BezierPath path_;
    std::optional<Color> fill_ = Color::black();
    std::optional<Color> stroke_;
    double lineWidth_ = 1;
    bool evenOdd_ = false;
    LineCap lineCap_ = LineCap::Butt;
    double valueForKey(const char* key, double fallback) const {
        return model().customValue(key, fallback);
    }
};

}  // namespace ui
