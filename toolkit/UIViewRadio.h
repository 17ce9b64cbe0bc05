#pragma once
// Helpers of the view category "Radio": finding views in a hierarchy, rounding, the logo
// shadow, gradient backgrounds and orientation tests. The gradient helpers keep their layer
// among the view layer's sublayers under the name "gradientLayer"; the shadow view has the
// tag 666.
#include <string_view>
#include <vector>

#include "ui/Color.h"
#include "ui/Geometry.h"
#include "ui/View.h"

namespace tunora::UIViewRadio {

inline constexpr long kShadowViewTag = 666;
inline constexpr std::string_view kGradientLayerName = "gradientLayer";

// The nearest ancestor, from the direct superview up, of type V; nullptr when none.
template <class V>
V* superviewOfClass(const ui::View& view) {
    for (ui::View* v = view.superview(); v; v = v->superview())
        if (auto* match = dynamic_cast<V*>(v)) return match;
    return nullptr;
}
// Depth-first in subview order, the view itself not tested: the first subview of type V.
template <class V>
V* subviewOfClass(const ui::View& view) {
    for (const auto& sub : view.subviews()) {
        if (auto* match = dynamic_cast<V*>(sub.get())) return match;
        if (auto* inner = subviewOfClass<V>(*sub)) return inner;
    }
    return nullptr;
}
// Depth-first in subview order, the view itself not tested: the first subview whose
// description contains the text, or whose tag is the tag.
ui::View* subViewWithClassName(const ui::View& view, std::string_view className);
ui::View* subviewWithTag(const ui::View& view, long tag);

// Masks the layer with the current bounds, the given corners (a ui::CornerMask set)
// rounded by the radius; not updated when the bounds change.
void roundCorners(ui::View& view, unsigned corners, double radius);

// The view stays visible except where the listed views are: their drawn content is cut
// out of a mask of the view's bounds (at the screen's scale).
void maskSubviews(ui::View& view, const std::vector<ui::View::Ptr>& views);

// 1 (landscape) when wider than high, otherwise 0 (portrait).
int viewOrientationForSize(ui::Size size);
int viewOrientation(const ui::View& view);
bool isViewOrientationPortrait(const ui::View& view);
bool isViewOrientationLandscape(const ui::View& view);

// Wraps the view in a shadow view (tag 666) below it in its superview; nothing when the
// superview already holds one.
void addShadowSubviewWithColor(ui::View& view, ui::Color color, double radius, ui::Size offset,
                               double opacity);
// The logo shadow: grey20, radius 2, no offset, opacity 0.7.
void addStationShadow(ui::View& view);

void removeGradient(ui::View& view);
// A linear gradient over the current bounds as the bottom sublayer: horizontal from left
// to right, otherwise top to bottom. The default opacity is 0.6.
void setGradientWithColors(ui::View& view, std::vector<ui::Color> colors,
                           std::vector<double> locations, bool horizontal, double opacity);
void setGradientWithStartColor(ui::View& view, ui::Color start, ui::Color end, bool horizontal,
                               double opacity = 0.6);
void setVerticalGradientWithTopColor(ui::View& view, ui::Color top, ui::Color bottom,
                                     double opacity = 0.6);
void setHorizontalGradientWithLeftColor(ui::View& view, ui::Color left, ui::Color right,
                                        double opacity = 0.6);
// A radial gradient centred on the top-left corner (top) or the bottom-right one.
void setCornerRadialGradientWithCenterColor(ui::View& view, ui::Color center, ui::Color edge,
                                            double opacity, bool top);

}  // namespace tunora::UIViewRadio
