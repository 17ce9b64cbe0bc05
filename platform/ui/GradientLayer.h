#pragma once
// A layer that fills its bounds with an axial or radial gradient. Points are in the unit
// square of the bounds; locations default to even spacing.
#include <vector>

#include "ui/Layer.h"

namespace ui {

class GradientLayer : public Layer {
public:
    enum class Type { Axial, Radial };
    static std::shared_ptr<GradientLayer> create() { return std::make_shared<GradientLayer>(); }

    Type type() const { return type_; }
    void setType(Type type);
    const std::vector<Color>& colors() const { return colors_; }
    void setColors(std::vector<Color> colors);
    const std::vector<double>& locations() const { return locations_; }
    void setLocations(std::vector<double> locations);
    Point startPoint() const { return start_; }
    void setStartPoint(Point p);
    Point endPoint() const { return end_; }
    void setEndPoint(Point p);

    bool hasOwnContent() const override { return true; }
    void drawContent(void* cairo, const LayerState& state) const override;

private:
    Type type_ = Type::Axial;
    std::vector<Color> colors_;
    std::vector<double> locations_;
    Point start_{0.5, 0};
    Point end_{0.5, 1};
};

}  // namespace ui
