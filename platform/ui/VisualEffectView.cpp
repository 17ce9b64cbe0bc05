#include "ui/VisualEffectView.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "internal/CairoUtil.h"
#include "ui/Layer.h"

namespace ui {

namespace {

std::atomic<bool> gReduceTransparency{false};

// Blurs the pixels already drawn under the layer, then lays the effect's tint over them.
class BackdropLayer : public Layer {
public:
    BlurEffect style{BlurEffectStyle::Regular};
    bool dark = false;
    bool hasOwnContent() const override { return true; }
    void drawContent(void* cairo, const LayerState& state) const override;
};

// Three box passes along rows then columns approximate a Gaussian (premultiplied ARGB).
void boxBlur(std::uint32_t* px, int w, int h, int stride, int radius) {
    if (radius < 1 || w <= 0 || h <= 0) return;
    std::vector<std::uint32_t> line(std::max(w, h));
    auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < length; ++k) line[k] = *at(i, k);
            long sum[4] = {0, 0, 0, 0};
            const int window = 2 * radius + 1;
            auto add = [&](std::uint32_t p, int sign) {
                for (int c = 0; c < 4; ++c) sum[c] += sign * long((p >> (8 * c)) & 255);
            };
            for (int k = -radius; k <= radius; ++k) add(line[std::clamp(k, 0, length - 1)], 1);
            for (int k = 0; k < length; ++k) {
                std::uint32_t out = 0;
                for (int c = 0; c < 4; ++c) out |= std::uint32_t(sum[c] / window) << (8 * c);
                *at(i, k) = out;
                add(line[std::clamp(k - radius, 0, length - 1)], -1);
                add(line[std::clamp(k + radius + 1, 0, length - 1)], 1);
            }
        }
    };
    const int s = stride / 4;
    for (int n = 0; n < 3; ++n) {
        pass(h, w, [&](int y, int x) { return px + y * s + x; });
        pass(w, h, [&](int x, int y) { return px + y * s + x; });
    }
}

void BackdropLayer::drawContent(void* cairo, const LayerState& state) const {
    auto* cr = static_cast<cairo_t*>(cairo);
    const double fraction = std::clamp(state.customValue(VisualEffectView::kFractionKey), 0.0, 1.0);
    if (fraction <= 0) return;
    const Rect& b = state.bounds;
    const Color tint = style.tintColor().resolved(dark);
    if (gReduceTransparency) {
        setSource(cr, tint.withAlpha(1), fraction);
        cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
        cairo_fill(cr);
        return;
    }
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE) {
        // The layer's box in the target's pixels.
        double xs[4] = {b.minX(), b.maxX(), b.minX(), b.maxX()};
        double ys[4] = {b.minY(), b.minY(), b.maxY(), b.maxY()};
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (int i = 0; i < 4; ++i) {
            cairo_user_to_device(cr, &xs[i], &ys[i]);
            x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]);
            y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
        }
        double offX = 0, offY = 0;
        cairo_surface_get_device_offset(target, &offX, &offY);
        const int tw = cairo_image_surface_get_width(target);
        const int th = cairo_image_surface_get_height(target);
        const int px0 = std::max(0, int(std::floor(x0 + offX)));
        const int py0 = std::max(0, int(std::floor(y0 + offY)));
        const int px1 = std::min(tw, int(std::ceil(x1 + offX)));
        const int py1 = std::min(th, int(std::ceil(y1 + offY)));
        const int w = px1 - px0, h = py1 - py0;
        if (w > 0 && h > 0) {
            cairo_surface_flush(target);
            cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            const unsigned char* src = cairo_image_surface_get_data(target);
            const int srcStride = cairo_image_surface_get_stride(target);
            unsigned char* dst = cairo_image_surface_get_data(copy);
            const int dstStride = cairo_image_surface_get_stride(copy);
            for (int y = 0; y < h; ++y)
                std::copy_n(src + (py0 + y) * srcStride + px0 * 4, w * 4, dst + y * dstStride);
            const int radius = int(std::lround(style.blurRadius() * fraction * deviceScale(cr)));
            boxBlur(reinterpret_cast<std::uint32_t*>(dst), w, h, dstStride, radius / 2);
            cairo_surface_mark_dirty(copy);
            cairo_save(cr);
            cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
            cairo_clip(cr);
            cairo_identity_matrix(cr);
            cairo_set_source_surface(cr, copy, px0 - offX, py0 - offY);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(copy);
        }
    }
    setSource(cr, tint, fraction);
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_fill(cr);
}

}  // namespace

double BlurEffect::blurRadius() const {
    switch (style_) {
        case BlurEffectStyle::SystemUltraThinMaterial:
            return 12;
        case BlurEffectStyle::SystemThinMaterial:
            return 16;
        case BlurEffectStyle::ExtraLight:
        case BlurEffectStyle::Light:
        case BlurEffectStyle::Dark:
        case BlurEffectStyle::Regular:
        case BlurEffectStyle::Prominent:
            return 20;
        default:
            return 24;
    }
}

Color BlurEffect::tintColor() const {
    switch (style_) {
        case BlurEffectStyle::ExtraLight:
            return Color::white(0.97, 0.8);
        case BlurEffectStyle::Light:
            return Color::white(1, 0.3);
        case BlurEffectStyle::Dark:
            return Color::white(0.11, 0.73);
        case BlurEffectStyle::Regular:
            return Color::withDark(Color::white(1, 0.3), Color::white(0.11, 0.73));
        case BlurEffectStyle::Prominent:
            return Color::withDark(Color::white(0.97, 0.8), Color::white(0.16, 0.8));
        case BlurEffectStyle::SystemUltraThinMaterial:
            return Color::withDark(Color::white(1, 0.2), Color::white(0.1, 0.35));
        case BlurEffectStyle::SystemThinMaterial:
            return Color::withDark(Color::white(1, 0.45), Color::white(0.12, 0.55));
        case BlurEffectStyle::SystemMaterial:
            return Color::withDark(Color::white(0.98, 0.65), Color::white(0.14, 0.7));
        case BlurEffectStyle::SystemThickMaterial:
            return Color::withDark(Color::white(0.98, 0.85), Color::white(0.14, 0.85));
        case BlurEffectStyle::SystemChromeMaterial:
            return Color::withDark(Color::white(0.97, 0.75), Color::white(0.15, 0.75));
    }
    return Color::clear();
}

VisualEffectView::VisualEffectView(std::optional<BlurEffect> effect, const Rect& frame)
    : View(frame, std::make_shared<BackdropLayer>()), contentView_(View::create(bounds())) {
    contentView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth |
                                      ViewAutoresizingFlexibleHeight);
    addSubview(contentView_);
    setClipsToBounds(true);
    View::performWithoutAnimation([&] { setEffect(effect); });
}

VisualEffectView::~VisualEffectView() = default;

void VisualEffectView::setEffect(std::optional<BlurEffect> effect) {
    effect_ = effect;
    auto& backdrop = static_cast<BackdropLayer&>(*layer());
    // Without an effect the last style stays, so that a fade out still shows its look.
    if (effect) backdrop.style = *effect;
    backdrop.dark = traitCollection().isDark();
    layer()->setValueForKey(kFractionKey, effect ? 1.0 : 0.0);
    layer()->setNeedsDisplay();
}

double VisualEffectView::presentedFraction() const {
    return layer()->presentation().customValue(kFractionKey);
}

void VisualEffectView::layoutSubviews() {
    View::layoutSubviews();
    static_cast<BackdropLayer&>(*layer()).dark = traitCollection().isDark();
    contentView_->setFrame(bounds());
}

bool VisualEffectView::isReduceTransparencyEnabled() { return gReduceTransparency; }

void VisualEffectView::setReduceTransparencyEnabled(bool enabled) { gReduceTransparency = enabled; }

}  // namespace ui
