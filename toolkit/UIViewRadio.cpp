#include "toolkit/UIViewRadio.h"

#include "toolkit/UIColorRadio.h"
#include "ui/BezierPath.h"
#include "ui/GradientLayer.h"
#include "ui/ImageContext.h"
#include "ui/ImageView.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"
#include "ui/Screen.h"
#include "ui/ShapeLayer.h"

namespace tunora::UIViewRadio {
namespace {

template <class Test>
ui::View* findSubview(const ui::View& view, const Test& test) {
    for (const auto& sub : view.subviews()) {
        if (test(*sub)) return sub.get();
        if (auto* inner = findSubview(*sub, test)) return inner;
    }
    return nullptr;
}

void insertGradient(ui::View& view, const std::shared_ptr<ui::GradientLayer>& gradient) {
    gradient->setName(std::string(kGradientLayerName));
    view.layer()->insertSublayer(gradient, 0);
}

}  // namespace

ui::View* subViewWithClassName(const ui::View& view, std::string_view className) {
    return findSubview(view, [&](const ui::View& v) {
        return v.description().find(className) != std::string::npos;
    });
}

ui::View* subviewWithTag(const ui::View& view, long tag) {
    return findSubview(view, [&](const ui::View& v) { return v.tag() == tag; });
}

void roundCorners(ui::View& view, unsigned corners, double radius) {
    auto mask = std::make_shared<ui::ShapeLayer>();
    mask->setPath(ui::BezierPath::roundedRect(view.bounds(), corners, {radius, radius}));
    mask->setFillColor(ui::Color::black());
    view.layer()->setMask(mask);
}

void maskSubviews(ui::View& view, const std::vector<ui::View::Ptr>& views) {
    const double scale = ui::Screen::mainScreen().scale();
    const ui::Rect bounds = view.bounds();
    ui::ImageContext context(bounds.size, scale, false);
    context.fillRect({{0, 0}, bounds.size}, ui::Color::black());
    for (const auto& cut : views) {
        if (!cut) continue;
        const ui::Point origin = cut->convertPointToView({0, 0}, &view);
        auto drawn = ui::Renderer::snapshot(*cut, scale);
        context.drawImage(*drawn, {{origin.x - bounds.origin.x, origin.y - bounds.origin.y},
                                   cut->bounds().size},
                          ui::BlendMode::DestinationOut, 1);
    }
    auto mask = std::make_shared<ui::ImageView>(ui::Rect{{0, 0}, bounds.size});
    mask->setImage(context.image());
    view.setMaskView(mask);
}

int viewOrientationForSize(ui::Size size) { return size.width > size.height ? 1 : 0; }
int viewOrientation(const ui::View& view) { return viewOrientationForSize(view.bounds().size); }
bool isViewOrientationPortrait(const ui::View& view) { return viewOrientation(view) == 0; }
bool isViewOrientationLandscape(const ui::View& view) { return viewOrientation(view) == 1; }

void addShadowSubviewWithColor(ui::View& view, ui::Color color, double radius, ui::Size offset,
                               double opacity) {
    ui::View* parent = view.superview();
    if (!parent) return;
    if (parent->tag() == kShadowViewTag || subviewWithTag(*parent, kShadowViewTag)) return;
    auto self = std::static_pointer_cast<ui::View>(view.shared_from_this());
    auto shadow = ui::View::create();
    shadow->setTag(kShadowViewTag);
    shadow->setUserInteractionEnabled(false);
    shadow->layer()->setShadowColor(color);
    shadow->layer()->setShadowOffset(offset);
    shadow->layer()->setShadowRadius(radius);
    shadow->layer()->setShadowOpacity(static_cast<float>(opacity));
    shadow->layer()->setMasksToBounds(false);
    shadow->setClipsToBounds(false);
    parent->insertSubviewBelow(shadow, &view);
    shadow->addSubview(self);
}

void addStationShadow(ui::View& view) {
    addShadowSubviewWithColor(view, UIColorRadio::grey20Color(), 2, {0, 0}, 0.7);
}

void removeGradient(ui::View& view) {
    const auto sublayers = view.layer()->sublayers();
    for (const auto& layer : sublayers)
        if (layer->name() == kGradientLayerName) layer->removeFromSuperlayer();
}

void setGradientWithColors(ui::View& view, std::vector<ui::Color> colors,
                           std::vector<double> locations, bool horizontal, double opacity) {
    removeGradient(view);
    auto gradient = ui::GradientLayer::create();
    gradient->setFrame(view.bounds());
    gradient->setColors(std::move(colors));
    if (!locations.empty()) gradient->setLocations(std::move(locations));
    gradient->setOpacity(static_cast<float>(opacity));
    if (horizontal) {
        gradient->setStartPoint({0, 0.5});
        gradient->setEndPoint({1, 0.5});
    }
    insertGradient(view, gradient);
}

void setGradientWithStartColor(ui::View& view, ui::Color start, ui::Color end, bool horizontal,
                               double opacity) {
    setGradientWithColors(view, {start, end}, {}, horizontal, opacity);
}

void setVerticalGradientWithTopColor(ui::View& view, ui::Color top, ui::Color bottom,
                                     double opacity) {
    setGradientWithStartColor(view, top, bottom, false, opacity);
}

void setHorizontalGradientWithLeftColor(ui::View& view, ui::Color left, ui::Color right,
                                        double opacity) {
    setGradientWithStartColor(view, left, right, true, opacity);
}

void setCornerRadialGradientWithCenterColor(ui::View& view, ui::Color center, ui::Color edge,
                                            double opacity, bool top) {
    removeGradient(view);
    const double w = view.bounds().width(), h = view.bounds().height();
    auto gradient = ui::GradientLayer::create();
    gradient->setType(ui::GradientLayer::Type::Radial);
    gradient->setFrame(top ? ui::Rect{-w, -h, 2 * w, 2 * h} : ui::Rect{0, 0, 2 * w, 2 * h});
    gradient->setColors({center, edge});
    gradient->setOpacity(static_cast<float>(opacity));
    gradient->setStartPoint({0.5, 0.5});
    gradient->setEndPoint({1, 1});
    insertGradient(view, gradient);
}

}  // namespace tunora::UIViewRadio
