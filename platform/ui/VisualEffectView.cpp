#include "ui/VisualEffectView.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "internal/BackdropBlur.h"
#include "internal/BackdropReadingLayer.h"
#include "internal/CairoUtil.h"
#include "ui/Layer.h"

namespace ui {

namespace backdrop {

// Three box passes along rows then columns approximate a Gaussian (premultiplied ARGB).
// Integer sums; the mean is a multiply by the window's fixed-point reciprocal, rounded.
void boxBlur(std::uint32_t* px, int w, int h, int stride, int radius) {
    if (radius < 1 || w <= 0 || h <= 0) return;
    // One line with its edge pixels repeated `radius + 1` times on either side.
    std::vector<std::uint32_t> padded(std::size_t(std::max(w, h) + 2 * radius + 2));
    const std::uint64_t window = std::uint64_t(2 * radius + 1);
    const std::uint64_t reciprocal = ((std::uint64_t(1) << 32) + window / 2) / window;
    auto mean = [reciprocal](std::uint32_t sum) {
        return std::uint32_t(std::min<std::uint64_t>(
            255, (std::uint64_t(sum) * reciprocal + (std::uint64_t(1) << 31)) >> 32));
    };
    auto pass = [&](int count, int length, std::size_t step, std::size_t lineStep) {
        std::uint32_t* line = padded.data() + radius + 1;
        for (int i = 0; i < count; ++i) {
            std::uint32_t* p = px + std::size_t(i) * lineStep;
            for (int k = 0; k < length; ++k) line[k] = p[std::size_t(k) * step];
            std::fill(line - radius - 1, line, line[0]);
            std::fill(line + length, line + length + radius + 1, line[length - 1]);
            std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            for (int k = -radius; k <= radius; ++k) {
                const std::uint32_t v = line[k];
                s0 += v & 255, s1 += (v >> 8) & 255, s2 += (v >> 16) & 255, s3 += v >> 24;
            }
            for (int k = 0; k < length; ++k) {
                p[std::size_t(k) * step] =
                    mean(s0) | mean(s1) << 8 | mean(s2) << 16 | mean(s3) << 24;
                const std::uint32_t add = line[k + radius + 1], sub = line[k - radius];
                s0 += (add & 255) - (sub & 255);
                s1 += ((add >> 8) & 255) - ((sub >> 8) & 255);
                s2 += ((add >> 16) & 255) - ((sub >> 16) & 255);
                s3 += (add >> 24) - (sub >> 24);
            }
        }
    };
    const std::size_t s = std::size_t(stride / 4);
    for (int n = 0; n < 3; ++n) {
        pass(h, w, 1, s);
        pass(w, h, s, 1);
    }
}

// Shrinks a w x h block of premultiplied ARGB by `factor` per side, each output pixel the
// rounded mean of the pixels it covers (fewer at the right and bottom edges). Channels are
// summed two at a time in 16-bit halves: at most 8 x 8 pixels of 255 fit in each half.
void shrink(const unsigned char* src, int stride, int w, int h, int factor,
            std::vector<std::uint32_t>& out) {
    const int sw = (w + factor - 1) / factor, sh = (h + factor - 1) / factor;
    out.assign(std::size_t(sw) * std::size_t(sh), 0);
    // Per column, then per output cell: blue and red, then green and alpha. The columns are
    // summed over the cell's rows first, in one straight pass per row.
    const auto columns = static_cast<std::size_t>(w);
    std::vector<std::uint32_t> colBR(columns), colGA(columns), sums(std::size_t(sw) * 2);
    for (int sy = 0; sy < sh; ++sy) {
        std::fill(colBR.begin(), colBR.end(), 0);
        std::fill(colGA.begin(), colGA.end(), 0);
        const int y0 = sy * factor, y1 = std::min(h, y0 + factor);
        for (int y = y0; y < y1; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(src + std::size_t(y) * stride);
            for (int x = 0; x < w; ++x) {
                colBR[std::size_t(x)] += row[x] & 0x00ff00ffu;
                colGA[std::size_t(x)] += (row[x] >> 8) & 0x00ff00ffu;
            }
        }
        std::uint32_t* cell = sums.data();
        for (int x0 = 0; x0 < w; x0 += factor, cell += 2) {
            const int x1 = std::min(w, x0 + factor);
            std::uint32_t br = 0, ga = 0;
            for (int x = x0; x < x1; ++x) br += colBR[std::size_t(x)], ga += colGA[std::size_t(x)];
            cell[0] = br, cell[1] = ga;
        }
        for (int sx = 0; sx < sw; ++sx) {
            const std::uint32_t n =
                std::uint32_t((std::min(w, sx * factor + factor) - sx * factor) * (y1 - y0));
            const std::uint32_t br = sums[std::size_t(sx) * 2], ga = sums[std::size_t(sx) * 2 + 1];
            const std::uint32_t c[4] = {br & 0xffff, ga & 0xffff, br >> 16, ga >> 16};
            std::uint32_t v = 0;
            for (int k = 0; k < 4; ++k) v |= ((c[k] + n / 2) / n) << (8 * k);
            out[std::size_t(sy) * std::size_t(sw) + std::size_t(sx)] = v;
        }
    }
}

// The shrink factor for a box radius in device pixels: small enough that the shrunk blur
// keeps a box of at least about four pixels, at most eight.
int shrinkFactor(int boxRadius) { return std::clamp(boxRadius / 4, 1, 8); }

void paintEnlarged(cairo_t* cr, cairo_surface_t* small, double factor) {
    cairo_scale(cr, factor, factor);
    cairo_set_source_surface(cr, small, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
}

int boxRadius(double radius, double fraction, double deviceScale) {
    return int(std::lround(radius * fraction * deviceScale)) / 2;
}

}  // namespace backdrop

namespace {

std::atomic<bool> gReduceTransparency{false};

// Blurs the pixels already drawn under the layer, then lays the effect's tint over them.
// The blur works on a copy shrunk by a few pixels per side (the wide blur leaves no detail
// that the shrinking loses) and is kept while the shrunk backdrop stays the same, so frames
// whose backdrop does not move only scale the kept result up. The result is kept for each of
// the last few renderers that drew the layer (its window's, and snapshots' between its frames):
// a frame in which nothing under the layer changed draws it without reading the backdrop.
class BackdropLayer : public BackdropReadingLayer {
public:
    static constexpr std::size_t kKeptReadings = 4;
    BlurEffect style{BlurEffectStyle::Regular};
    bool dark = false;
    bool hasOwnContent() const override { return true; }
    void drawContent(void* cairo, const LayerState& state) const override;
    bool keepsBackdropFor(const void* renderer) const override;

private:
    struct Kept {
        const void* renderer = nullptr;
        std::vector<std::uint32_t> shrunk;
        int w = 0, h = 0, radius = -1;
        struct Release {
            void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
        };
        std::unique_ptr<cairo_surface_t, Release> blurred;
    };
    // The renderer's kept result, made again from the backdrop unless it is the one last seen.
    Kept& blurredBackdrop(const unsigned char* src, int stride, int w, int h, int radius) const;
    Kept* keptFor(const void* renderer) const;

    mutable std::mutex mutex_;
    mutable std::vector<std::uint32_t> shrunk_;
    mutable std::vector<Kept> kept_;  // at most kKeptReadings, the last used last
};

BackdropLayer::Kept* BackdropLayer::keptFor(const void* renderer) const {
    for (auto& k : kept_)
        if (k.renderer == renderer && k.blurred) return &k;
    return nullptr;
}

bool BackdropLayer::keepsBackdropFor(const void* renderer) const {
    std::lock_guard lock(mutex_);
    return keptFor(renderer) != nullptr;
}

BackdropLayer::Kept& BackdropLayer::blurredBackdrop(const unsigned char* src, int stride, int w,
                                                    int h, int radius) const {
    const int factor = backdrop::shrinkFactor(radius);
    backdrop::shrink(src, stride, w, h, factor, shrunk_);
    Kept* kept = keptFor(drawingRenderer);
    if (!kept) {
        if (kept_.size() >= kKeptReadings) kept_.erase(kept_.begin());
        kept = &kept_.emplace_back();
        kept->renderer = drawingRenderer;
    } else if (kept != &kept_.back()) {
        std::swap(*kept, kept_.back());
        kept = &kept_.back();
    }
    if (kept->blurred && kept->w == w && kept->h == h && kept->radius == radius &&
        shrunk_ == kept->shrunk)
        return *kept;
    const int sw = (w + factor - 1) / factor, sh = (h + factor - 1) / factor;
    kept->blurred.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh));
    kept->shrunk = shrunk_;
    kept->w = w, kept->h = h, kept->radius = radius;
    cairo_surface_t* surface = kept->blurred.get();
    unsigned char* dst = cairo_image_surface_get_data(surface);
    const int dstStride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < sh; ++y)
        std::copy_n(shrunk_.data() + std::size_t(y) * std::size_t(sw), sw,
                    reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * dstStride));
    backdrop::boxBlur(reinterpret_cast<std::uint32_t*>(dst), sw, sh, dstStride,
                      int(std::lround(double(radius) / factor)));
    cairo_surface_mark_dirty(surface);
    return *kept;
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
        const Rect box = deviceExtents(cr, b);
        const double x0 = box.minX(), y0 = box.minY(), x1 = box.maxX(), y1 = box.maxY();
        double offX = 0, offY = 0;
        cairo_surface_get_device_offset(target, &offX, &offY);
        const int tw = cairo_image_surface_get_width(target);
        const int th = cairo_image_surface_get_height(target);
        const int px0 = std::max(0, int(std::floor(x0 + offX)));
        const int py0 = std::max(0, int(std::floor(y0 + offY)));
        const int px1 = std::min(tw, int(std::ceil(x1 + offX)));
        const int py1 = std::min(th, int(std::ceil(y1 + offY)));
        const int w = px1 - px0, h = py1 - py0;
        const int radius = backdrop::boxRadius(style.blurRadius(), fraction, deviceScale(cr));
        if (w > 0 && h > 0 && radius > 0) {
            cairo_surface_flush(target);
            const int srcStride = cairo_image_surface_get_stride(target);
            const unsigned char* src =
                cairo_image_surface_get_data(target) + std::size_t(py0) * srcStride + px0 * 4;
            std::lock_guard lock(mutex_);
            // Nothing under the layer changed: around the part drawn now the target holds
            // this layer's own output, so the reading of the backdrop from before stands.
            const Kept* unchanged = backdropUnchanged ? keptFor(drawingRenderer) : nullptr;
            if (unchanged &&
                (unchanged->w != w || unchanged->h != h || unchanged->radius != radius))
                unchanged = nullptr;
            cairo_surface_t* blurred =
                unchanged ? unchanged->blurred.get()
                          : blurredBackdrop(src, srcStride, w, h, radius).blurred.get();
            const double factor = backdrop::shrinkFactor(radius);
            cairo_save(cr);
            cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
            cairo_clip(cr);
            cairo_identity_matrix(cr);
            cairo_translate(cr, px0 - offX, py0 - offY);
            backdrop::paintEnlarged(cr, blurred, factor);
            cairo_restore(cr);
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
