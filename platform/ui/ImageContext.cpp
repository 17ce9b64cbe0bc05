/*
 * Draws into the pixel memory of an Image through cairo and hands out copies of the result. The
 * constructor wraps the bitmap in a cairo surface and scales the context, so later calls work in
 * points. Operator, matrix and path clips live in cairo's own state, while the alpha factor, the
 * save depth and the open masks are kept beside it. A mask clip redirects drawing into a cairo
 * group, which restoreState or image() later composites through the mask. Saves made after a mask
 * must be restored before image() is called, because cairo closes a group only when the saves
 * inside it are closed.
 */
#include "ui/ImageContext.h"

#include <cairo.h>

#include <cmath>
#include <vector>

namespace ui {

namespace {
cairo_operator_t toCairo(BlendMode m) {
    switch (m) {
        case BlendMode::Normal:
            return CAIRO_OPERATOR_OVER;
        case BlendMode::Multiply:
            return CAIRO_OPERATOR_MULTIPLY;
        case BlendMode::Screen:
            return CAIRO_OPERATOR_SCREEN;
        case BlendMode::Overlay:
            return CAIRO_OPERATOR_OVERLAY;
        case BlendMode::Darken:
            return CAIRO_OPERATOR_DARKEN;
        case BlendMode::Lighten:
            return CAIRO_OPERATOR_LIGHTEN;
        case BlendMode::ColorDodge:
            return CAIRO_OPERATOR_COLOR_DODGE;
        case BlendMode::ColorBurn:
            return CAIRO_OPERATOR_COLOR_BURN;
        case BlendMode::SoftLight:
            return CAIRO_OPERATOR_SOFT_LIGHT;
        case BlendMode::HardLight:
            return CAIRO_OPERATOR_HARD_LIGHT;
        case BlendMode::Difference:
            return CAIRO_OPERATOR_DIFFERENCE;
        case BlendMode::Exclusion:
            return CAIRO_OPERATOR_EXCLUSION;
        case BlendMode::Hue:
            return CAIRO_OPERATOR_HSL_HUE;
        case BlendMode::Saturation:
            return CAIRO_OPERATOR_HSL_SATURATION;
        case BlendMode::Color:
            return CAIRO_OPERATOR_HSL_COLOR;
        case BlendMode::Luminosity:
            return CAIRO_OPERATOR_HSL_LUMINOSITY;
        case BlendMode::Clear:
            return CAIRO_OPERATOR_CLEAR;
        case BlendMode::Copy:
            return CAIRO_OPERATOR_SOURCE;
        case BlendMode::SourceIn:
            return CAIRO_OPERATOR_IN;
        case BlendMode::SourceOut:
            return CAIRO_OPERATOR_OUT;
        case BlendMode::SourceAtop:
            return CAIRO_OPERATOR_ATOP;
        case BlendMode::DestinationOver:
            return CAIRO_OPERATOR_DEST_OVER;
        case BlendMode::DestinationIn:
            return CAIRO_OPERATOR_DEST_IN;
        case BlendMode::DestinationOut:
            return CAIRO_OPERATOR_DEST_OUT;
        case BlendMode::DestinationAtop:
            return CAIRO_OPERATOR_DEST_ATOP;
        case BlendMode::Xor:
            return CAIRO_OPERATOR_XOR;
        case BlendMode::PlusLighter:
            return CAIRO_OPERATOR_ADD;
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so
    // compiler warnings can point out an enumerator added without a case.
    return CAIRO_OPERATOR_OVER;
}

// Adds the path without drawing it, so that fills and clips share it. The radius is limited to
// half the shorter side: a 100 x 20 rectangle with radius 50 gets radius 10 and round ends. A zero
// or negative radius gives a plain rectangle.
void roundedRectPath(cairo_t* cr, const Rect& r, double radius) {
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    if (radius <= 0) {
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        return;
    }
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    // Without a new sub-path, cairo_arc would draw a line from any current point to the first
    // corner. The arcs run clockwise on screen from the top right, cairo joins them with straight
    // edges, and closing the path adds the top edge.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}
}  // namespace

struct ImageContext::Impl {
    Image::Ptr image;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    // Multiplied into the alpha of fills, strokes and drawn images.
    double alpha = 1;
    // Number of saveState calls not yet restored. The group pushed by a mask is not counted.
    int depth = 0;
    // A mask clip still open: its image, where it goes, the matrix in force when it was set, and
    // the save depth that it belongs to.
    struct Mask {
        Image::Ptr image;
        Rect rect;
        cairo_matrix_t matrix;
        int depth;
    };
    // Innermost last, in the same order as cairo's stack of open groups.
    std::vector<Mask> masks;
    void applyMask();
    // The body runs before the members are destroyed, so the surface is released while the image
    // whose pixels it uses is still alive.
    ~Impl() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }
};

ImageContext::ImageContext(Size size, double scale, bool opaque)
    : impl_(std::make_unique<Impl>()), size_(size), scale_(scale > 0 ? scale : 1) {
    // Partial pixels round up, but the small subtraction absorbs floating-point excess:
    // 30.0000000001 gives 30 pixels, 30.2 gives 31.
    impl_->image = std::make_shared<Image>(int(std::ceil(size.width * scale_ - 1e-9)),
                                           int(std::ceil(size.height * scale_ - 1e-9)), scale_);
    // The surface borrows the image's pixels and does not copy them, so this image must neither be
    // replaced nor resized while the surface exists.
    impl_->surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(impl_->image->pixels()), CAIRO_FORMAT_ARGB32,
        impl_->image->pixelWidth(), impl_->image->pixelHeight(), impl_->image->stride());
    impl_->cr = cairo_create(impl_->surface);
    cairo_scale(impl_->cr, scale_, scale_);
    if (opaque) {
        cairo_set_source_rgb(impl_->cr, 1, 1, 1);
        cairo_paint(impl_->cr);
    }
}

// Defined here because unique_ptr needs the complete Impl to delete it.
ImageContext::~ImageContext() = default;

void ImageContext::saveState() {
    cairo_save(impl_->cr);
    ++impl_->depth;
}
// Closes the masks set at this depth before cairo_restore, since their groups were pushed after
// the matching save. For example, save, mask, restore has both depths at 1, so the mask is applied
// first and the depth then returns to 0.
void ImageContext::restoreState() {
    while (!impl_->masks.empty() && impl_->masks.back().depth == impl_->depth) impl_->applyMask();
    // An extra restore still closes masks set at depth 0, but must not reach cairo, where an
    // unmatched restore puts the context into an error state.
    if (impl_->depth == 0) return;
    cairo_restore(impl_->cr);
    --impl_->depth;
}
void ImageContext::translate(double x, double y) { cairo_translate(impl_->cr, x, y); }
void ImageContext::scaleBy(double sx, double sy) { cairo_scale(impl_->cr, sx, sy); }
void ImageContext::setBlendMode(BlendMode mode) { cairo_set_operator(impl_->cr, toCairo(mode)); }
void ImageContext::setAlpha(double alpha) { impl_->alpha = alpha; }

void ImageContext::fillRect(const Rect& rect, Color c) {
    cairo_set_source_rgba(impl_->cr, c.r, c.g, c.b, c.a * impl_->alpha);
    cairo_rectangle(impl_->cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_fill(impl_->cr);
}

void ImageContext::fillRoundedRect(const Rect& rect, double radius, Color c) {
    cairo_set_source_rgba(impl_->cr, c.r, c.g, c.b, c.a * impl_->alpha);
    roundedRectPath(impl_->cr, rect, radius);
    cairo_fill(impl_->cr);
}

void ImageContext::fillEllipse(const Rect& rect, Color c) {
    cairo_save(impl_->cr);
    cairo_translate(impl_->cr, rect.midX(), rect.midY());
    cairo_scale(impl_->cr, rect.width() / 2, rect.height() / 2);
    cairo_arc(impl_->cr, 0, 0, 1, 0, 2 * M_PI);
    // Cairo stores path points already transformed, so restoring the matrix here keeps the
    // ellipse. A 40 x 20 rectangle scales the unit circle by 20 and 10.
    cairo_restore(impl_->cr);
    cairo_set_source_rgba(impl_->cr, c.r, c.g, c.b, c.a * impl_->alpha);
    cairo_fill(impl_->cr);
}

void ImageContext::strokeRect(const Rect& rect, Color c, double lineWidth) {
    cairo_set_source_rgba(impl_->cr, c.r, c.g, c.b, c.a * impl_->alpha);
    cairo_set_line_width(impl_->cr, lineWidth);
    cairo_rectangle(impl_->cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_stroke(impl_->cr);
}

void ImageContext::drawImage(const Image& image, const Rect& rect) {
    drawImage(image, rect, BlendMode::Normal, 1);
}

// For this draw only, the given mode replaces the operator chosen with setBlendMode, and the given
// alpha is multiplied by the context's.
void ImageContext::drawImage(const Image& image, const Rect& rect, BlendMode mode, double alpha) {
    if (image.pixelWidth() == 0 || image.pixelHeight() == 0 || rect.isEmpty()) return;
    cairo_t* cr = impl_->cr;
    // The const_cast only satisfies cairo's signature: the surface is used as a source and its
    // pixels are not written.
    cairo_surface_t* src = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels())),
        CAIRO_FORMAT_ARGB32, image.pixelWidth(), image.pixelHeight(), image.stride());
    cairo_save(cr);
    cairo_set_operator(cr, toCairo(mode));
    // The clip confines the paint below, which would otherwise cover everything, as the padded
    // source has no edge.
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr);
    cairo_translate(cr, rect.minX(), rect.minY());
    // Maps image pixels to the rectangle: 200 pixels across 50 points scale by 0.25.
    cairo_scale(cr, rect.width() / image.pixelWidth(), rect.height() / image.pixelHeight());
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Padding repeats the edge pixels, so that filtering does not blend the border with
    // transparency.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha * impl_->alpha);
    cairo_restore(cr);
    cairo_surface_destroy(src);
}

// Intersects with the clip in force, so a clip can only shrink the area until the state is
// restored.
void ImageContext::clipToRect(const Rect& rect) {
    cairo_rectangle(impl_->cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(impl_->cr);
}

void ImageContext::clipToRoundedRect(const Rect& rect, double radius) {
    roundedRectPath(impl_->cr, rect, radius);
    cairo_clip(impl_->cr);
}

void ImageContext::clipToMask(const Image& mask, const Rect& rect) {
    // Cairo clips only to paths: later drawing goes into a group that is masked by the
    // image's coverage when the state is restored or the image is taken.
    Impl::Mask m{std::make_shared<Image>(mask), rect, {}, impl_->depth};
    // Kept because later translate or scaleBy calls must not move the mask.
    cairo_get_matrix(impl_->cr, &m.matrix);
    cairo_push_group(impl_->cr);
    // A second mask at the same depth nests inside the first, so the drawing ends up multiplied by
    // both coverages.
    impl_->masks.push_back(std::move(m));
}

void ImageContext::Impl::applyMask() {
    Mask m = std::move(masks.back());
    masks.pop_back();
    // Popping also brings back the state from before the push, so clips and the operator set
    // inside the group end here.
    cairo_pattern_t* group = cairo_pop_group(cr);
    cairo_surface_t* ms = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(m.image->pixels()), CAIRO_FORMAT_ARGB32,
        m.image->pixelWidth(), m.image->pixelHeight(), m.image->stride());
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source(cr, group);
    cairo_set_matrix(cr, &m.matrix);
    cairo_translate(cr, m.rect.minX(), m.rect.minY());
    // Stretches the mask over its rectangle: 40 mask pixels across 20 points scale by 0.5. Only
    // the mask's alpha counts, and nothing is painted outside it.
    cairo_scale(cr, m.rect.width() / m.image->pixelWidth(),
                m.rect.height() / m.image->pixelHeight());
    cairo_mask_surface(cr, ms, 0, 0);
    cairo_restore(cr);
    cairo_surface_destroy(ms);
    cairo_pattern_destroy(group);
}

// Closes all open masks, innermost first, so drawing done afterwards is no longer masked. The
// flush completes cairo's pending work before the pixels are read, and the copy keeps later
// drawing out of the returned image.
Image::Ptr ImageContext::image() const {
    while (!impl_->masks.empty()) impl_->applyMask();
    cairo_surface_flush(impl_->surface);
    return std::make_shared<Image>(*impl_->image);
}

// Still owned by this context. Callers must balance their own cairo saves and groups, which the
// depth does not count.
void* ImageContext::nativeContext() const { return impl_->cr; }

}  // namespace ui
