#include "ui/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/HeapPolicy.h"
#include "ui/ImageView.h"
#include "ui/Layer.h"
#include "ui/View.h"
#include "ui/VisualEffectView.h"
#include "ui/internal/BackdropReadingLayer.h"
#include "ui/internal/CairoUtil.h"
#include "ui/internal/FadingContentLayer.h"
#include "ui/internal/ImageViewDrawing.h"

namespace ui {

namespace {

cairo_matrix_t toCairo(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

// The layer's outline with its corner radius on the masked corners.
void outlinePath(cairo_t* cr, const Rect& b, double radius, unsigned corners) {
    if (radius <= 0) {
        cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
        return;
    }
    appendPath(cr, BezierPath::roundedRect(b, corners, {radius, radius}));
}

// Views whose drawing is one picture, which drawAtOpacity paints at any opacity.
bool paintsOnePicture(const View& view) { return typeid(view) == typeid(ImageView); }

void drawAtOpacity(const View& view, cairo_t* cr, const Rect& bounds, double opacity) {
    if (paintsOnePicture(view))
        return drawImageViewAtOpacity(static_cast<const ImageView&>(view), cr, bounds, opacity);
    cairo_push_group(cr);
    view.draw(cr, bounds);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, opacity);
}

struct SurfaceHolder {
    cairo_surface_t* s = nullptr;
    SurfaceHolder() = default;
    explicit SurfaceHolder(cairo_surface_t* surface) : s(surface) {}
    SurfaceHolder(SurfaceHolder&& o) noexcept : s(o.s) { o.s = nullptr; }
    SurfaceHolder& operator=(SurfaceHolder&& o) noexcept {
        std::swap(s, o.s);
        return *this;
    }
    ~SurfaceHolder() {
        if (s) cairo_surface_destroy(s);
    }
};

struct ContentCache {
    std::uint64_t version = 0;
    int w = 0, h = 0;
    double scale = 0;
    double lastScale = 0;  // the device scale the view was last drawn at, cached or not
    bool dark = false;
    SurfaceHolder surface;
};

struct ShadowCache {
    std::uint64_t version = 0;
    int w = 0, h = 0;
    Image::Ptr image;  // tinted, blurred; covers the bounds plus a margin
    double margin = 0;
};

// A rasterized layer's image: its own look and its sublayers, in device pixels.
struct RasterCache {
    std::uint64_t signature = 0;
    int w = 0, h = 0;
    SurfaceHolder surface;
    std::uint64_t lastSignature = 0;  // of the last frame that showed the layer
    bool shown = false;
};

struct Record {
    Rect rect;
    Rect shown;   // `rect` less what clipping ancestors hide
    Rect branch;  // what the layer and the layers below it can draw (within their clips)
    std::uint64_t version = 0;
    std::uint64_t maskVersion = 0;  // what masks it is drawn with its look
    AffineTransform transform;
    std::uint64_t visited = 0;  // the walk epoch of the last visit
    std::uint64_t listed = 0;   // the walk epoch in which a visited superlayer last had it
    bool animating = false;     // an animation runs in the branch
    std::vector<std::uint64_t> sublayers;  // uids, as of the last visit
};

}  // namespace

struct Renderer::Impl {
    // Keyed by the layers' ids: an address may come back for another layer.
    std::unordered_map<std::uint64_t, ContentCache> content;
    std::unordered_map<std::uint64_t, ShadowCache> shadows;
    std::unordered_map<std::uint64_t, Record> records;
    std::unordered_map<std::uint64_t, RasterCache> rasters;
    std::uint64_t root = 0;  // the uid of the root layer last drawn
    Image::Ptr frame;
    double scale = 2;
    bool caching = true;
    bool forceFull = false;
    // While drawing a frame: the area drawn (root coordinates). Layers outside it are
    // skipped; the silhouettes of shadows draw everything (cull is off there).
    Rect cullRect;
    bool cull = false;
    bool animating = false;  // collect() met a shown layer with a running animation
    // The walk epoch of the frame being drawn; the layers it visited and those that left a
    // visited superlayer.
    std::uint64_t epoch = 0;
    std::vector<std::uint64_t> visited;
    std::vector<std::uint64_t> left;
    void forget(std::uint64_t uid, Rect& damage);
    // The images of content caches let go of, for a cache of the same size to draw over: a
    // new image is faulted in page by page, and a carousel's items come back at the same few
    // sizes. A few, newest last.
    std::vector<SurfaceHolder> spare;
    void dropContent(std::uint64_t uid);
    void dropRaster(std::uint64_t uid);
    void keepSpare(SurfaceHolder surface);
    SurfaceHolder takeSurface(int w, int h);
    // The layer whose opaque background covers the whole drawn area (see findOccluder) and
    // its ancestors: until it is reached, other layers are not drawn, its ancestors only pass
    // on their placement and clipping.
    const Layer* occluder = nullptr;
    std::unordered_set<std::uint64_t> occluderAncestors;
    // The layers that read what is drawn under them (see BackdropReadingLayer), by uid. A
    // layer leaves this map when it leaves the tree (forget), so each pointer is alive.
    std::unordered_map<std::uint64_t, const BackdropReadingLayer*> backdropReaders;
    // What changed in this frame, layer by layer (null: a layer that left the tree): what
    // changed under a backdrop reader has it read its backdrop again.
    struct Change {
        const Layer* layer;
        Rect rect;
    };
    std::vector<Change> changes;
    bool occluderReached = true;
    // The opacity of a translucent layer folded into the one picture its sublayer paints (see
    // fadesThroughOnePicture); 1 elsewhere.
    double fade = 1;

    void drawLayer(cairo_t* cr, const Layer& layer, bool isRoot, bool drawShadow = true);
    // The layer's background, content, sublayers and border, in its own coordinates.
    void drawBody(cairo_t* cr, const Layer& layer, const LayerState& s, bool own = true);
    const Layer* findOccluder(const Layer& layer, Rect clip, const Rect& area,
                              const Layer* found) const;
    // Draws a layer marked for rasterizing from its kept image. It cannot be (a rotated or
    // skewed placement, something inside animating) or is not yet: first shown, or changed
    // since the frame before.
    enum class Raster { Drawn, Cannot, Unsettled };
    Raster drawRasterized(cairo_t* cr, const Layer& layer, const LayerState& s, bool withShadow);
    void drawShadow(cairo_t* cr, const Layer& layer, const LayerState& s);
    void drawViewContent(cairo_t* cr, const Layer& layer, View& view, const LayerState& s);
    // `clip`: what the clipping ancestors leave visible (root coordinates).
    void collect(const Layer& layer, const AffineTransform& parent, const Rect& clip, bool isRoot,
                 bool parentChanged, Rect& damage);
};

Renderer::Renderer(double scale) : impl_(std::make_unique<Impl>()), scale_(scale) {
    impl_->scale = scale;
    // Translucent layers draw through screen-sized scratch surfaces every frame. By default
    // the C library maps and unmaps each of them, and page-faults them in again, which put
    // 10-40 ms spikes into otherwise 2 ms frames; kept in the heap they are reused.
    static const bool heapTuned = [] {
        foundation::setHeapThresholds(std::size_t(128) << 20, std::size_t(64) << 20);
        return true;
    }();
    (void)heapTuned;
}

Renderer::~Renderer() = default;

std::size_t Renderer::keptImageBytes() const {
    auto bytes = [](cairo_surface_t* s) {
        return s ? std::size_t(cairo_image_surface_get_stride(s)) *
                       std::size_t(cairo_image_surface_get_height(s))
                 : 0;
    };
    std::size_t total = 0;
    for (const auto& [uid, c] : impl_->content) total += bytes(c.surface.s);
    for (const auto& [uid, c] : impl_->rasters) total += bytes(c.surface.s);
    for (const auto& s : impl_->spare) total += bytes(s.s);
    for (const auto& [uid, c] : impl_->shadows)
        if (c.image) total += std::size_t(c.image->pixelWidth()) * c.image->pixelHeight() * 4;
    return total;
}

void Renderer::reset() {
    impl_->content.clear();
    impl_->spare.clear();
    impl_->shadows.clear();
    impl_->records.clear();
    impl_->rasters.clear();
    impl_->forceFull = true;
}

namespace {
Rect visualRect(const LayerState& s) {
    Rect r = s.bounds;
    double grow = s.borderWidth;
    if (s.shadowOpacity > 0) {
        grow = std::max(grow, s.shadowRadius * 2 + std::max(std::fabs(s.shadowOffset.width),
                                                            std::fabs(s.shadowOffset.height)));
    }
    return r.insetBy(-grow - 1, -grow - 1);
}
}  // namespace

// Visits only what may have changed: a branch whose layers have not changed since its last
// visit (placed under an unchanged superlayer, nothing animating) keeps its records and adds
// no damage, so a frame that moves a level meter visits the meter's branch, not the window.
void Renderer::Impl::collect(const Layer& layer, const AffineTransform& parent, const Rect& clip,
                             bool isRoot, bool parentChanged, Rect& damage) {
    Record& rec = records[layer.uid()];
    const bool isNew = rec.version == 0;
    if (!isNew && !parentChanged && !rec.animating && rec.visited >= layer.branchChangeEpoch())
        return;
    if (isNew)
        if (auto* reader = dynamic_cast<const BackdropReadingLayer*>(&layer))
            backdropReaders[layer.uid()] = reader;
    LayerState s = layer.presentation();
    AffineTransform toParent =
        isRoot ? AffineTransform::translation(-s.bounds.origin.x, -s.bounds.origin.y)
               : s.toSuperlayer();
    AffineTransform m = toParent.concat(parent);
    Rect rect = layer.isHidden() ? Rect() : m.apply(visualRect(s));
    // What a clipping ancestor hides (a page scrolled out of its scroll view) neither damages
    // the frame nor keeps frames coming while it animates.
    const Rect shown = rect.intersection(clip);
    const bool animated = layer.hasAnimations() || (layer.mask() && layer.mask()->hasAnimations());
    const std::uint64_t maskVersion = layer.mask() ? layer.mask()->version() : 0;
    bool changed = parentChanged || isNew || rec.version != layer.version() ||
                   rec.maskVersion != maskVersion || !(rec.transform == m) || animated;
    if (!shown.isEmpty() && animated) animating = true;
    if (changed) {
        damage = damage.unionWith(rec.shown);
        damage = damage.unionWith(shown);
        changes.push_back({&layer, rec.shown.unionWith(shown)});
    }
    rec.rect = rect;
    rec.shown = shown;
    rec.version = layer.version();
    rec.maskVersion = maskVersion;
    rec.transform = m;
    rec.visited = epoch;
    visited.push_back(layer.uid());
    // Nothing inside a hidden or transparent layer is drawn.
    const Rect inner = layer.isHidden() || s.opacity <= 0.001 ? Rect()
                       : layer.masksToBounds()                ? clip.intersection(m.apply(s.bounds))
                                                              : clip;
    Rect branch = shown;
    bool branchAnimating = animated;
    const auto& sublayers = layer.sublayers();
    bool same = rec.sublayers.size() == sublayers.size();
    for (std::size_t i = 0; i < sublayers.size(); ++i) {
        const Layer& sub = *sublayers[i];
        collect(sub, m, inner, false, changed, damage);
        // Records stay where they are while the map grows.
        Record& r = records[sub.uid()];
        r.listed = epoch;
        branch = branch.unionWith(r.branch);
        branchAnimating = branchAnimating || r.animating;
        same = same && rec.sublayers[i] == sub.uid();
    }
    if (!same) {
        for (std::uint64_t uid : rec.sublayers)
            if (auto it = records.find(uid); it != records.end() && it->second.listed != epoch)
                left.push_back(uid);
        rec.sublayers.clear();
        for (const auto& sub : sublayers) rec.sublayers.push_back(sub->uid());
    }
    rec.branch = branch;
    rec.animating = branchAnimating;
}

void Renderer::Impl::dropContent(std::uint64_t uid) {
    auto it = content.find(uid);
    if (it == content.end()) return;
    keepSpare(std::move(it->second.surface));
    content.erase(it);
}

void Renderer::Impl::dropRaster(std::uint64_t uid) {
    auto it = rasters.find(uid);
    if (it == rasters.end()) return;
    keepSpare(std::move(it->second.surface));
    rasters.erase(it);
}

void Renderer::Impl::keepSpare(SurfaceHolder surface) {
    constexpr std::size_t kSpares = 6;
    constexpr long kSpareBytes = 4L << 20;
    if (!surface.s) return;
    const long bytes =
        long(cairo_image_surface_get_stride(surface.s)) * cairo_image_surface_get_height(surface.s);
    if (bytes > kSpareBytes / 2) return;
    spare.push_back(std::move(surface));
    long total = 0;
    for (const auto& k : spare)
        total += long(cairo_image_surface_get_stride(k.s)) * cairo_image_surface_get_height(k.s);
    while (!spare.empty() && (spare.size() > kSpares || total > kSpareBytes)) {
        total -= long(cairo_image_surface_get_stride(spare.front().s)) *
                 cairo_image_surface_get_height(spare.front().s);
        spare.erase(spare.begin());
    }
}

// A cleared image of w × h pixels, a spare one when there is one.
SurfaceHolder Renderer::Impl::takeSurface(int w, int h) {
    for (auto it = spare.rbegin(); it != spare.rend(); ++it) {
        if (cairo_image_surface_get_width(it->s) != w || cairo_image_surface_get_height(it->s) != h)
            continue;
        SurfaceHolder taken = std::move(*it);
        spare.erase(std::next(it).base());
        cairo_t* clear = cairo_create(taken.s);
        cairo_set_operator(clear, CAIRO_OPERATOR_CLEAR);
        cairo_paint(clear);
        cairo_destroy(clear);
        return taken;
    }
    return SurfaceHolder(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
}

// A layer that left the tree (and its branch, unless a part of it was seen elsewhere in this
// walk): where it was is drawn again, its caches go.
void Renderer::Impl::forget(std::uint64_t uid, Rect& damage) {
    auto it = records.find(uid);
    if (it == records.end() || it->second.visited == epoch || it->second.listed == epoch) return;
    damage = damage.unionWith(it->second.shown);
    changes.push_back({nullptr, it->second.shown});
    const std::vector<std::uint64_t> sublayers = std::move(it->second.sublayers);
    records.erase(it);
    backdropReaders.erase(uid);
    dropContent(uid);
    shadows.erase(uid);
    dropRaster(uid);
    for (std::uint64_t sub : sublayers) forget(sub, damage);
}

namespace {
// Whether `other` is drawn after the content of `layer` (inside it, or above it in the tree's
// order), so that it cannot change what `layer` finds under it.
bool drawnOver(const Layer& layer, const Layer& other) {
    std::vector<const Layer*> up;  // `other` and its superlayers
    for (const Layer* p = &other; p; p = p->superlayer()) up.push_back(p);
    const Layer* below = nullptr;  // the last of `layer` and its superlayers walked
    for (const Layer* p = &layer; p; below = p, p = p->superlayer()) {
        auto at = std::find(up.begin(), up.end(), p);
        if (at == up.end()) continue;
        if (p == &layer) return true;   // inside the layer
        if (p == &other) return false;  // a superlayer's own drawing lies under it
        const Layer* otherSide = *(at - 1);
        for (const auto& sub : p->sublayers()) {
            if (sub.get() == below) return true;  // the layer's branch comes first
            if (sub.get() == otherSide) return false;
        }
        return false;
    }
    return false;  // another tree
}
}  // namespace

Image::Ptr Renderer::render(View& root) {
    Layer& layer = *root.layer();
    Size size = layer.bounds().size;
    int w = int(std::ceil(size.width * scale_ - 1e-9)),
        h = int(std::ceil(size.height * scale_ - 1e-9));
    bool sized =
        impl_->frame && impl_->frame->pixelWidth() == w && impl_->frame->pixelHeight() == h;
    bool full = !sized || impl_->forceFull;
    impl_->forceFull = false;
    if (full) {
        impl_->records.clear();
        impl_->backdropReaders.clear();
    }
    // A new size's buffer is made below, once it is known whether the root paints every pixel.
    if (!sized) impl_->frame.reset();
    Rect damage;
    impl_->animating = false;
    impl_->epoch = Layer::endWalkEpoch();
    impl_->visited.clear();
    impl_->left.clear();
    impl_->changes.clear();
    // A new root is a new tree: what the old one recorded is forgotten below.
    if (impl_->root != layer.uid()) {
        if (impl_->root) impl_->left.push_back(impl_->root);
        impl_->root = layer.uid();
    }
    impl_->collect(layer, AffineTransform(), Rect(0, 0, size.width, size.height), true, false,
                   damage);
    lastHadAnimations_ = impl_->animating;
    lastVisited_ = impl_->visited.size();
    for (std::size_t i = 0; i < impl_->left.size(); ++i) impl_->forget(impl_->left[i], damage);
    // A layer reading what lies under it is drawn whole once any part of it is (which can
    // reach another such layer), unless nothing under it changed and it kept its reading.
    std::unordered_set<std::uint64_t> readAgain;
    for (bool grew = !damage.isEmpty(); grew;) {
        grew = false;
        for (const auto& [uid, reader] : impl_->backdropReaders) {
            auto it = impl_->records.find(uid);
            if (it == impl_->records.end() || readAgain.count(uid)) continue;
            const Rect shown = it->second.shown;
            if (shown.isEmpty() || !shown.intersects(damage)) continue;
            bool under = full || !reader->keepsBackdropFor(this);
            for (std::size_t i = 0; i < impl_->changes.size() && !under; ++i) {
                const Impl::Change& c = impl_->changes[i];
                under = c.rect.intersects(shown) &&
                        (!c.layer || c.layer == reader || !drawnOver(*reader, *c.layer));
            }
            if (!under) continue;
            readAgain.insert(uid);
            impl_->changes.push_back({reader, shown});
            damage = damage.unionWith(shown);
            grew = true;
        }
    }
    for (const auto& [uid, reader] : impl_->backdropReaders) {
        reader->drawingRenderer = this;
        reader->backdropUnchanged = !readAgain.count(uid);
    }
    if (full) {
        damage = Rect(0, 0, size.width, size.height);
        // The caches of the layers the walk met are kept; those of layers gone are not.
        auto dropGone = [&](auto& caches) {
            std::erase_if(caches, [&](const auto& c) { return !impl_->records.count(c.first); });
        };
        dropGone(impl_->content);
        dropGone(impl_->shadows);
        dropGone(impl_->rasters);
    }
    const Rect viewport(0, 0, size.width, size.height);
    damage = damage.intersection(viewport);
    // What scrolled out of sight keeps no cached pixels: a long list costs what its
    // screen costs. Only a visited layer can have moved.
    for (std::uint64_t uid : impl_->visited)
        if (!impl_->records[uid].rect.intersects(viewport)) {
            impl_->dropContent(uid);
            impl_->shadows.erase(uid);
            impl_->dropRaster(uid);
        }
    // Whole device pixels.
    if (!damage.isEmpty()) {
        double x0 = std::floor(damage.minX() * scale_) / scale_,
               y0 = std::floor(damage.minY() * scale_) / scale_;
        double x1 = std::ceil(damage.maxX() * scale_) / scale_,
               y1 = std::ceil(damage.maxY() * scale_) / scale_;
        damage = Rect(x0, y0, x1 - x0, y1 - y0);
    }
    lastDamage_ = damage;
    if (damage.isEmpty()) {
        if (!impl_->frame) impl_->frame = std::make_shared<Image>(w, h, scale_);
        return impl_->frame;
    }
    // A root with an opaque, square background paints every pixel of the damage itself (all
    // of each pixel when its edges fall on whole pixels).
    const LayerState rs = layer.presentation();
    const bool rootPaintsAll = !layer.isHidden() && !layer.mask() && rs.opacity >= 1 &&
                               rs.backgroundColor.a >= 1 && rs.cornerRadius <= 0;
    const bool wholePixels =
        std::abs(size.width * scale_ - w) < 1e-9 && std::abs(size.height * scale_ - h) < 1e-9;
    // What lies under an opaque layer covering the whole damage is not drawn.
    impl_->occluder = impl_->findOccluder(layer, viewport, damage, nullptr);
    impl_->occluderAncestors.clear();
    impl_->occluderReached = impl_->occluder == nullptr || impl_->occluder == &layer;
    if (impl_->occluder)
        for (const Layer* a = impl_->occluder->superlayer(); a; a = a->superlayer())
            impl_->occluderAncestors.insert(a->uid());

    // A new image object per changed frame while someone still holds the previous one;
    // otherwise the previous buffer is drawn over in place.
    Image::Ptr next;
    bool cleared = false;  // a new image starts transparent: no second clear
    if (impl_->frame.use_count() == 1) {
        next = impl_->frame;
        cleared = !sized;
    } else if (full) {
        // Under a root or a layer that paints every pixel a new buffer is not cleared first
        // (the occluder covers the damage, which is in whole pixels).
        next = (rootPaintsAll && wholePixels) || impl_->occluder
                   ? std::make_shared<Image>(w, h, scale_, Image::Unfilled{})
                   : std::make_shared<Image>(w, h, scale_);
        cleared = true;
    } else {
        next = std::make_shared<Image>(*impl_->frame);
    }
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(next->pixels()),
                                            CAIRO_FORMAT_ARGB32, w, h, next->stride());
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale_, scale_);
    cairo_rectangle(cr, damage.origin.x, damage.origin.y, damage.size.width, damage.size.height);
    cairo_clip(cr);
    if (rootPaintsAll || impl_->occluder) cleared = true;
    if (!cleared) {
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    impl_->cullRect = damage;
    impl_->cull = true;
    impl_->drawLayer(cr, layer, true);
    impl_->cull = false;
    impl_->occluder = nullptr;
    impl_->occluderReached = true;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    impl_->frame = next;
    return next;
}

Image::Ptr Renderer::snapshot(View& view, double scale) {
    Renderer r(scale);
    r.impl_->caching = false;
    return r.render(view);
}

void Renderer::Impl::drawViewContent(cairo_t* cr, const Layer& layer, View& view,
                                     const LayerState& s) {
    const Rect& b = s.bounds;
    double ds = deviceScale(cr);
    int w = int(std::ceil(b.size.width * ds - 1e-9)), h = int(std::ceil(b.size.height * ds - 1e-9));
    if (w <= 0 || h <= 0) return;
    auto drawDirectly = [&] {
        cairo_save(cr);
        if (fade < 1)
            drawAtOpacity(view, cr, b, fade);
        else
            view.draw(cr, b);
        cairo_restore(cr);
    };
    if (!caching || w * h > 4096 * 4096) return drawDirectly();
    bool dark = view.traitCollection().isDark();
    ContentCache& c = content[layer.uid()];
    // Shown at a scale that changes from frame to frame (a zoom, a rotary carousel), or first
    // shown at a scale other than the screen's (an item coming into such a carousel): drawing
    // it directly costs less than a new image each frame.
    const bool offScale = std::fabs(ds - scale) > 1e-9;
    const bool rescaled = c.lastScale != 0 ? c.lastScale != ds : offScale;
    c.lastScale = ds;
    // A picture is painted once either way: kept at a scale other than the screen's (a side
    // item of a carousel at rest), its image would only cost memory and a new one per size.
    if (rescaled || (offScale && paintsOnePicture(view))) return drawDirectly();
    if (!c.surface.s || c.version != layer.contentVersion() || c.w != w || c.h != h ||
        c.scale != ds || c.dark != dark) {
        // The kept image, when of the same size, is drawn over.
        keepSpare(std::move(c.surface));
        c.surface = takeSurface(w, h);
        cairo_t* off = cairo_create(c.surface.s);
        cairo_scale(off, ds, ds);
        cairo_translate(off, -b.origin.x, -b.origin.y);
        view.draw(off, b);
        cairo_destroy(off);
        cairo_surface_flush(c.surface.s);
        c.version = layer.contentVersion();
        c.w = w, c.h = h, c.scale = ds, c.dark = dark;
    }
    cairo_save(cr);
    cairo_translate(cr, b.origin.x, b.origin.y);
    cairo_scale(cr, 1 / ds, 1 / ds);
    cairo_set_source_surface(cr, c.surface.s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, w, h);
    if (fade < 1) {
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, fade);
    } else {
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

namespace {

// Shadows of plain shapes (a filled, possibly rounded rectangle) depend only on the shape, the
// colour and the radius, so every switch thumb of a screen shares one blurred image, also
// across renderers (a snapshot makes its own).
using ShapeShadowKey = std::tuple<int, int, double, double, double, double, double, double, double,
                                  double, double, unsigned, double, double, double, double>;
std::mutex shapeShadowsMutex;
std::map<ShapeShadowKey, Image::Ptr>& shapeShadows() {
    static std::map<ShapeShadowKey, Image::Ptr> cache;
    return cache;
}

// The one sublayer whose outline is all a content-following shadow's silhouette holds: an
// opaque, untransformed layer clipped to its bounds, with nothing of the shadow's own layer
// drawn around it (a station logo in its shadow view). Its shadow is then a shape's shadow
// and shared like one, not drawn and blurred for every logo on the screen.
const Layer* solidSilhouette(const Layer& layer) {
    if (layer.sublayers().size() != 1 || layer.hasOwnContent() || layer.contents()) return nullptr;
    if (const View* v = layer.delegateView(); v && v->hasContent()) return nullptr;
    const Layer& sub = *layer.sublayers().front();
    if (sub.isHidden() || sub.mask() || !sub.masksToBounds()) return nullptr;
    const LayerState ss = sub.presentation();
    if (ss.opacity < 0.999 || ss.backgroundColor.a < 1 || !ss.transform.isIdentity() ||
        (ss.shadowOpacity > 0 && ss.shadowColor.a > 0))
        return nullptr;
    return &sub;
}

}  // namespace

void Renderer::Impl::drawShadow(cairo_t* cr, const Layer& layer, const LayerState& s) {
    double ds = deviceScale(cr);
    double margin = std::ceil(s.shadowRadius * 2 + 2);
    const Rect& b = s.bounds;
    int w = int(std::ceil((b.size.width + 2 * margin) * ds)),
        h = int(std::ceil((b.size.height + 2 * margin) * ds));
    if (w <= 0 || h <= 0 || w * h > 4096 * 4096) return;
    ShadowCache& c = shadows[layer.uid()];
    // Content-following shadows depend on the sublayers; shape shadows only on the layer.
    std::uint64_t version = layer.version();
    for (const auto& sub : layer.sublayers()) version = version * 31 + sub->version();
    const Layer* solid =
        !layer.shadowPath() && s.backgroundColor.a <= 0 ? solidSilhouette(layer) : nullptr;
    const bool shape = !layer.shadowPath() && (s.backgroundColor.a > 0 || solid);
    // The filled outline, in the layer's coordinates.
    Rect outline = b;
    double outlineRadius = s.cornerRadius;
    unsigned outlineCorners = layer.maskedCorners();
    if (solid) {
        const LayerState ss = solid->presentation();
        outline = ss.toSuperlayer().apply(ss.bounds);
        outlineRadius = ss.cornerRadius;
        outlineCorners = solid->maskedCorners();
    }
    const ShapeShadowKey key{w,
                             h,
                             ds,
                             margin,
                             b.size.width,
                             b.size.height,
                             outline.origin.x - b.origin.x,
                             outline.origin.y - b.origin.y,
                             outline.size.width,
                             outline.size.height,
                             outlineRadius,
                             outlineCorners,
                             s.shadowColor.r,
                             s.shadowColor.g,
                             s.shadowColor.b,
                             s.shadowRadius};
    bool shared = false;
    if ((!c.image || c.version != version || c.w != w || c.h != h || !caching) && shape) {
        std::lock_guard lock(shapeShadowsMutex);
        if (auto it = shapeShadows().find(key); it != shapeShadows().end()) {
            shared = true;
            c.image = it->second;
            c.version = version;
            c.w = w, c.h = h;
            c.margin = margin;
        }
    }
    if (!shared && (!c.image || c.version != version || c.w != w || c.h != h || !caching)) {
        Image silhouette(w, h, ds);
        cairo_surface_t* surf = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(silhouette.pixels()), CAIRO_FORMAT_ARGB32, w, h,
            silhouette.stride());
        cairo_t* off = cairo_create(surf);
        cairo_scale(off, ds, ds);
        cairo_translate(off, margin - b.origin.x, margin - b.origin.y);
        if (layer.shadowPath()) {
            appendPath(off, *layer.shadowPath());
            cairo_set_source_rgb(off, 0, 0, 0);
            cairo_fill(off);
        } else if (s.backgroundColor.a > 0) {
            outlinePath(off, b, s.cornerRadius, layer.maskedCorners());
            cairo_set_source_rgb(off, 0, 0, 0);
            cairo_fill(off);
        } else if (solid) {
            // As the layer draws: its background, then content over it inside the same clip.
            outlinePath(off, outline, outlineRadius, outlineCorners);
            cairo_set_source_rgb(off, 0, 0, 0);
            cairo_fill_preserve(off);
            cairo_clip(off);
            cairo_paint(off);
        } else {
            // The shadow follows the drawn content of the layer and its sublayers.
            bool wasCulling = cull;
            cull = false;
            for (const auto& sub : layer.sublayers()) drawLayer(off, *sub, false);
            cull = wasCulling;
            if (View* v = layer.delegateView(); v && v->hasContent()) v->draw(off, b);
        }
        cairo_destroy(off);
        cairo_surface_flush(surf);
        cairo_surface_destroy(surf);
        Color sc = s.shadowColor;
        c.image = silhouette.tinted(Color(sc.r, sc.g, sc.b, 1))->blurred(s.shadowRadius / 2);
        if (shape) {
            std::lock_guard lock(shapeShadowsMutex);
            // A bounded set: shapes are few on any screen.
            if (shapeShadows().size() >= 256) shapeShadows().clear();
            shapeShadows()[key] = c.image;
        }
        c.version = version;
        c.w = w, c.h = h;
        c.margin = margin;
    }
    Rect where(b.origin.x - margin + s.shadowOffset.width,
               b.origin.y - margin + s.shadowOffset.height, w / ds, h / ds);
    paintImage(cr, *c.image, where, std::clamp(s.shadowOpacity, 0.0, 1.0) * s.shadowColor.a);
}

namespace {

// A mask that is one opaque rectangle (no corners, content, border or sublayers) lets
// through exactly what a clip to that rectangle lets through: clipped, the layer needs no
// offscreen group for its content and none for the mask.
bool isOpaqueRectangle(const Layer& mask) {
    if (mask.isHidden() || !mask.sublayers().empty() || mask.hasOwnContent() || mask.contents())
        return false;
    if (const View* v = mask.delegateView(); v && v->hasContent()) return false;
    const LayerState m = mask.presentation();
    return m.opacity >= 0.999 && m.backgroundColor.a >= 0.999 && m.cornerRadius <= 0 &&
           m.borderWidth <= 0 && m.shadowOpacity <= 0;
}

// The layer when it draws its own content at its opacity and nothing else (no background,
// border, shadow, contents image, sublayers or mask): faded without a group.
const FadingContentLayer* fadesItself(const Layer& layer, const LayerState& s, bool withShadow) {
    if (!layer.hasOwnContent() || layer.mask() || !layer.sublayers().empty() || layer.contents())
        return nullptr;
    if (const View* v = layer.delegateView(); v && v->hasContent()) return nullptr;
    if (s.backgroundColor.a > 0 || (s.borderWidth > 0 && s.borderColor.a > 0) ||
        (withShadow && s.shadowOpacity > 0 && s.shadowColor.a > 0))
        return nullptr;
    return dynamic_cast<const FadingContentLayer*>(&layer);
}

// A translucent layer that draws nothing itself and holds one shown sublayer, which paints a
// single picture and nothing else (a faded carousel logo): the picture painted at the layer's
// opacity, within the layer's clip, is what a group of the layer would give, without a
// group's surface to clear, fill and blend.
bool fadesThroughOnePicture(const Layer& layer, const LayerState& s, bool withShadow) {
    if (layer.mask() || layer.hasOwnContent() || layer.contents() || layer.shouldRasterize())
        return false;
    if (const View* v = layer.delegateView(); v && v->hasContent()) return false;
    if (s.backgroundColor.a > 0 || (s.borderWidth > 0 && s.borderColor.a > 0) ||
        (withShadow && s.shadowOpacity > 0 && s.shadowColor.a > 0))
        return false;
    const Layer* only = nullptr;
    for (const auto& sub : layer.sublayers()) {
        if (sub->isHidden()) continue;
        if (only) return false;
        only = sub.get();
    }
    if (!only || only->mask() || only->shouldRasterize() || only->hasOwnContent() ||
        !only->sublayers().empty())
        return false;
    const LayerState o = only->presentation();
    if (o.opacity < 0.999 || o.backgroundColor.a > 0 ||
        (o.borderWidth > 0 && o.borderColor.a > 0) || (o.shadowOpacity > 0 && o.shadowColor.a > 0))
        return false;
    const View* v = only->delegateView();
    const bool viewDraws = v && v->hasContent();
    // Nothing to draw, or two pictures that would show through one another.
    if (viewDraws == bool(only->contents())) return false;
    return !viewDraws || paintsOnePicture(*v);
}

// A translucent layer that paints its background and nothing else (a bar's backdrop fading in
// as a page scrolls): the background at the layer's opacity is what its group gives, without
// a group as large as the frame's damage to clear, fill and blend on every frame.
bool paintsOnlyItsBackground(const Layer& layer, const LayerState& s, bool withShadow) {
    if (s.backgroundColor.a <= 0 || layer.mask() || layer.hasOwnContent() || layer.contents())
        return false;
    if (const View* v = layer.delegateView(); v && v->hasContent()) return false;
    if ((s.borderWidth > 0 && s.borderColor.a > 0) ||
        (withShadow && s.shadowOpacity > 0 && s.shadowColor.a > 0))
        return false;
    return std::all_of(layer.sublayers().begin(), layer.sublayers().end(),
                       [](const auto& sub) { return sub->isHidden(); });
}

// A group is as large as the clip: one for a small translucent layer over a large damaged
// area would clear and blend every pixel of that area. Narrowed to the whole device pixels
// around `rect` (what the layer draws, in its coordinates), the result is the same.
void clipToDevicePixels(cairo_t* cr, const Rect& rect) {
    const Rect box = deviceExtents(cr, rect);
    const double x0 = std::floor(box.minX() + 1e-6), y0 = std::floor(box.minY() + 1e-6);
    const double x1 = std::ceil(box.maxX() - 1e-6), y1 = std::ceil(box.maxY() - 1e-6);
    cairo_matrix_t kept;
    cairo_get_matrix(cr, &kept);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0));
    cairo_set_matrix(cr, &kept);
    cairo_clip(cr);
}

}  // namespace

void Renderer::Impl::drawLayer(cairo_t* cr, const Layer& layer, bool isRoot, bool withShadow) {
    if (layer.isHidden()) return;
    bool own = true;
    if (!occluderReached) {
        if (&layer == occluder) {
            occluderReached = true;
        } else if (occluderAncestors.count(layer.uid())) {
            own = false;
        } else {
            return;  // covered
        }
    }
    // Outside the drawn area: nothing of its own to draw, and nothing at all when neither it
    // nor a layer below it reaches into the area.
    bool outside = false;
    if (cull && !isRoot) {
        auto rec = records.find(layer.uid());
        if (rec != records.end() && !rec->second.branch.intersects(cullRect)) return;
        outside = rec != records.end() && !rec->second.rect.intersects(cullRect);
        if (outside && layer.masksToBounds()) return;
    }
    LayerState s = layer.presentation();
    if (s.opacity <= 0.001) return;
    // Sublayers of a translucent or masked layer are drawn through its group.
    if (outside && (s.opacity < 0.999 || layer.mask())) outside = false;
    if (outside) {
        if (layer.sublayers().empty()) return;
        cairo_save(cr);
        cairo_matrix_t m = toCairo(s.toSuperlayer());
        cairo_transform(cr, &m);
        for (const auto& sub : layer.sublayers()) drawLayer(cr, *sub, false);
        cairo_restore(cr);
        return;
    }
    cairo_save(cr);
    if (isRoot) {
        cairo_translate(cr, -s.bounds.origin.x, -s.bounds.origin.y);
    } else {
        cairo_matrix_t m = toCairo(s.toSuperlayer());
        cairo_transform(cr, &m);
    }
    // A layer marked for rasterizing that clips to its bounds draws from its kept image. Until
    // it holds still, it is drawn directly, and the views inside keep no images of their own:
    // its image is their cache once it has one (a pulled stage would otherwise make new ones
    // at every size it passes).
    struct CachingRestore {
        bool& caching;
        bool kept = caching;
        ~CachingRestore() { caching = kept; }
    } cachingRestore{caching};
    if (own && !isRoot && caching && layer.shouldRasterize() && layer.masksToBounds() &&
        !layer.mask()) {
        const Raster raster = drawRasterized(cr, layer, s, withShadow);
        if (raster == Raster::Drawn) {
            cairo_restore(cr);
            return;
        }
        if (raster == Raster::Unsettled) caching = false;
    }
    const bool clipToMask = layer.mask() && isOpaqueRectangle(*layer.mask());
    const bool groupMask = layer.mask() && !clipToMask;
    const FadingContentLayer* fading =
        s.opacity < 0.999 && own ? fadesItself(layer, s, withShadow) : nullptr;
    if (fading) {
        if (layer.masksToBounds()) {
            outlinePath(cr, s.bounds, s.cornerRadius, layer.maskedCorners());
            cairo_clip(cr);
        }
        fading->drawContentAtOpacity(cr, s, s.opacity);
        cairo_restore(cr);
        return;
    }
    if (s.opacity < 0.999 && own && paintsOnlyItsBackground(layer, s, withShadow)) {
        outlinePath(cr, s.bounds, s.cornerRadius, layer.maskedCorners());
        setSource(cr, s.backgroundColor, s.opacity);
        cairo_fill(cr);
        cairo_restore(cr);
        return;
    }
    if (s.opacity < 0.999 && own && fadesThroughOnePicture(layer, s, withShadow)) {
        const double kept = fade;
        fade = kept * s.opacity;
        drawBody(cr, layer, s, own);
        fade = kept;
        cairo_restore(cr);
        return;
    }
    bool group = s.opacity < 0.999 || groupMask;
    if (group && layer.masksToBounds() && !(own && withShadow && s.shadowOpacity > 0))
        clipToDevicePixels(cr, s.bounds);
    if (group) cairo_push_group(cr);
    if (clipToMask) {
        // The path is built in the mask's coordinates; it outlives the restore of the matrix.
        const LayerState m = layer.mask()->presentation();
        cairo_save(cr);
        cairo_matrix_t mm = toCairo(m.toSuperlayer());
        cairo_transform(cr, &mm);
        cairo_rectangle(cr, m.bounds.origin.x, m.bounds.origin.y, m.bounds.size.width,
                        m.bounds.size.height);
        cairo_restore(cr);
        cairo_clip(cr);
    }

    if (own && withShadow && s.shadowOpacity > 0 && s.shadowColor.a > 0) drawShadow(cr, layer, s);
    drawBody(cr, layer, s, own);

    if (group) {
        cairo_pattern_t* content = cairo_pop_group(cr);
        if (groupMask) {
            cairo_push_group(cr);
            drawLayer(cr, *layer.mask(), false);
            cairo_pattern_t* mask = cairo_pop_group(cr);
            cairo_push_group(cr);
            cairo_set_source(cr, content);
            cairo_mask(cr, mask);
            cairo_pattern_destroy(mask);
            cairo_pattern_destroy(content);
            content = cairo_pop_group(cr);
        }
        cairo_set_source(cr, content);
        cairo_paint_with_alpha(cr, std::min(1.0, s.opacity));
        cairo_pattern_destroy(content);
    }
    cairo_restore(cr);
}

namespace {

// Whether a sublayer's opaque, square background covers all of `bounds` (the layer's, on
// whole device pixels): the layer's own background would be painted over entirely.
bool coveredBySublayer(cairo_t* cr, const Layer& layer, const Rect& bounds) {
    double xs[2] = {bounds.minX(), bounds.maxX()}, ys[2] = {bounds.minY(), bounds.maxY()};
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0) return false;
    for (int i = 0; i < 2; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        if (std::fabs(xs[i] - std::round(xs[i])) > 1e-6 ||
            std::fabs(ys[i] - std::round(ys[i])) > 1e-6)
            return false;
    }
    const double e = 1e-9;
    auto covers = [e](const Layer& other, const Rect& area) {
        if (other.isHidden() || other.mask()) return false;
        const LayerState os = other.presentation();
        if (os.opacity < 0.999 || os.backgroundColor.a < 1 || os.cornerRadius > 0) return false;
        const AffineTransform t = os.toSuperlayer();
        if (t.b != 0 || t.c != 0) return false;
        const Rect box = t.apply(os.bounds);
        return box.minX() <= area.minX() + e && box.minY() <= area.minY() + e &&
               box.maxX() >= area.maxX() - e && box.maxY() >= area.maxY() - e;
    };
    for (const auto& sub : layer.sublayers())
        if (covers(*sub, bounds)) return true;
    // A sibling drawn later, in the superlayer's coordinates (not for a layer drawn through a
    // group of its own, whose pixels are blended once more).
    const Layer* parent = layer.superlayer();
    if (!parent || layer.mask()) return false;
    const LayerState s = layer.presentation();
    const AffineTransform t = s.toSuperlayer();
    if (s.opacity < 0.999 || t.b != 0 || t.c != 0) return false;
    const Rect inParent = t.apply(bounds);
    bool after = false;
    for (const auto& sibling : parent->sublayers()) {
        if (after && covers(*sibling, inParent)) return true;
        if (sibling.get() == &layer) after = true;
    }
    return false;
}

}  // namespace

const Layer* Renderer::Impl::findOccluder(const Layer& layer, Rect clip, const Rect& area,
                                          const Layer* found) const {
    if (layer.isHidden() || layer.mask()) return found;
    const LayerState s = layer.presentation();
    // Drawn through a translucent group: neither it nor anything inside covers what is below.
    if (s.opacity < 0.999) return found;
    auto rec = records.find(layer.uid());
    if (rec == records.end()) return found;
    // Nothing in a branch that does not reach over all of the area can cover it.
    const double e = 1e-9;
    const Rect& reach = rec->second.branch;
    if (reach.minX() > area.minX() + e || reach.minY() > area.minY() + e ||
        reach.maxX() < area.maxX() - e || reach.maxY() < area.maxY() - e)
        return found;
    const AffineTransform& m = rec->second.transform;
    if (m.b != 0 || m.c != 0 || m.a <= 0 || m.d <= 0) return found;
    const Rect box = m.apply(s.bounds);
    const Rect covered = box.intersection(clip);
    if (s.backgroundColor.a >= 1 && s.cornerRadius <= 0 && covered.minX() <= area.minX() + e &&
        covered.minY() <= area.minY() + e && covered.maxX() >= area.maxX() - e &&
        covered.maxY() >= area.maxY() - e)
        found = &layer;
    // A rasterized layer's sublayers are drawn inside its image, a rounded clip is no
    // rectangle.
    if (layer.shouldRasterize() && layer.masksToBounds()) return found;
    if (layer.masksToBounds()) {
        if (s.cornerRadius > 0) return found;
        clip = covered;
    }
    for (const auto& sub : layer.sublayers()) found = findOccluder(*sub, clip, area, found);
    return found;
}

void Renderer::Impl::drawBody(cairo_t* cr, const Layer& layer, const LayerState& s, bool own) {
    const Rect& b = s.bounds;
    if (own && s.backgroundColor.a > 0 && !coveredBySublayer(cr, layer, b)) {
        outlinePath(cr, b, s.cornerRadius, layer.maskedCorners());
        setSource(cr, s.backgroundColor);
        cairo_fill(cr);
    }
    cairo_save(cr);
    if (layer.masksToBounds()) {
        outlinePath(cr, b, s.cornerRadius, layer.maskedCorners());
        cairo_clip(cr);
    }
    if (own && layer.hasOwnContent()) {
        cairo_save(cr);
        layer.drawContent(cr, s);
        cairo_restore(cr);
    }
    if (const auto& img = layer.contents(); own && img) paintImage(cr, *img, b, fade);
    if (View* v = layer.delegateView(); own && v && v->hasContent())
        drawViewContent(cr, layer, *v, s);
    for (const auto& sub : layer.sublayers()) drawLayer(cr, *sub, false);
    cairo_restore(cr);
    if (own && s.borderWidth > 0 && s.borderColor.a > 0) {
        Rect inner = b.insetBy(s.borderWidth / 2, s.borderWidth / 2);
        outlinePath(cr, inner, std::max(0.0, s.cornerRadius - s.borderWidth / 2),
                    layer.maskedCorners());
        setSource(cr, s.borderColor);
        cairo_set_line_width(cr, s.borderWidth);
        cairo_stroke(cr);
    }
}

namespace {

void mix(std::uint64_t& h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

void mix(std::uint64_t& h, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    mix(h, bits);
}

void mix(std::uint64_t& h, const Color& c) { mix(h, c.r), mix(h, c.g), mix(h, c.b), mix(h, c.a); }

// The sublayers' part of a rasterized layer's signature; false while one of them animates.
bool mixSublayers(std::uint64_t& h, const Layer& layer) {
    for (const auto& sub : layer.sublayers()) {
        if (sub->hasAnimations()) return false;
        mix(h, sub->uid()), mix(h, sub->version()), mix(h, std::uint64_t(sub->isHidden()));
        if (const auto& m = sub->mask()) {
            if (m->hasAnimations()) return false;
            mix(h, m->uid()), mix(h, m->version());
            if (!mixSublayers(h, *m)) return false;
        }
        if (!mixSublayers(h, *sub)) return false;
    }
    return true;
}

}  // namespace

Renderer::Impl::Raster Renderer::Impl::drawRasterized(cairo_t* cr, const Layer& layer,
                                                      const LayerState& s, bool withShadow) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (std::fabs(m.xy) > 1e-9 || std::fabs(m.yx) > 1e-9 || m.xx <= 0 ||
        std::fabs(m.xx - m.yy) > 1e-9)
        return Raster::Cannot;
    const double ds = m.xx;
    const Rect& b = s.bounds;
    // The bounds' corner in device pixels: the image keeps the fraction, so its pixels fall
    // where drawing the layer directly puts them.
    const double dx = m.x0 + b.origin.x * ds, dy = m.y0 + b.origin.y * ds;
    const double px = std::floor(dx + 1e-6), py = std::floor(dy + 1e-6);
    const double fx = std::max(0.0, dx - px), fy = std::max(0.0, dy - py);
    const int w = int(std::ceil(b.size.width * ds + fx - 1e-6)),
              h = int(std::ceil(b.size.height * ds + fy - 1e-6));
    if (w <= 0 || h <= 0 || w * h > 4096 * 4096) return Raster::Cannot;
    // Everything the image depends on apart from where it goes and how opaque it is.
    std::uint64_t sig = 0;
    if (layer.hasOwnContent()) mix(sig, layer.version());
    mix(sig, b.origin.x), mix(sig, b.origin.y), mix(sig, b.size.width), mix(sig, b.size.height);
    mix(sig, s.backgroundColor), mix(sig, s.borderColor);
    mix(sig, s.cornerRadius), mix(sig, s.borderWidth);
    mix(sig, std::uint64_t(layer.maskedCorners())), mix(sig, layer.contentVersion());
    mix(sig, reinterpret_cast<std::uintptr_t>(layer.contents().get()));
    mix(sig, ds), mix(sig, fx), mix(sig, fy);
    const View* v = layer.delegateView();
    mix(sig, std::uint64_t(v && v->traitCollection().isDark()));
    mix(sig, std::uint64_t(VisualEffectView::isReduceTransparencyEnabled()));
    if (!mixSublayers(sig, layer)) return Raster::Cannot;

    RasterCache& c = rasters[layer.uid()];
    const bool unsettled = !c.shown || c.lastSignature != sig;
    c.lastSignature = sig;
    c.shown = true;
    const bool kept = c.surface.s && c.signature == sig && c.w == w && c.h == h;
    // First shown, or changing from frame to frame (a pull that stretches it): drawn
    // directly, and the kept image stays for when the layer comes back to it.
    if (!kept && unsettled) return Raster::Unsettled;
    if (!kept) {
        // The image it replaces, when of the same size, is drawn over: a new one is faulted
        // in page by page.
        keepSpare(std::move(c.surface));
        c.surface = takeSurface(w, h);
        cairo_t* off = cairo_create(c.surface.s);
        cairo_translate(off, fx, fy);
        cairo_scale(off, ds, ds);
        cairo_translate(off, -b.origin.x, -b.origin.y);
        // The image is the cache: the views inside draw straight into it.
        const bool wasCulling = cull, wasCaching = caching;
        cull = false;
        caching = false;
        const bool wasReached = occluderReached;
        occluderReached = true;
        drawBody(off, layer, s);
        cull = wasCulling;
        caching = wasCaching;
        occluderReached = wasReached;
        cairo_destroy(off);
        cairo_surface_flush(c.surface.s);
        c.signature = sig;
        c.w = w, c.h = h;
    }
    if (withShadow && s.shadowOpacity > 0 && s.shadowColor.a > 0) drawShadow(cr, layer, s);
    // An opaque background over whole pixels leaves every pixel of the image opaque: painted
    // as an image without alpha, which composites faster, and at full opacity as a copy.
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
    const bool opaque = s.backgroundColor.a >= 1 && s.cornerRadius <= 0 && fx == 0 && fy == 0 &&
                        whole(b.size.width * ds) && whole(b.size.height * ds);
    SurfaceHolder rgb;
    if (opaque)
        rgb = SurfaceHolder(cairo_image_surface_create_for_data(
            cairo_image_surface_get_data(c.surface.s), CAIRO_FORMAT_RGB24, w, h,
            cairo_image_surface_get_stride(c.surface.s)));
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, opaque ? rgb.s : c.surface.s, px, py);
    if (opaque && s.opacity >= 0.999) {
        cairo_rectangle(cr, px, py, w, h);
        cairo_clip(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
    } else {
        cairo_paint_with_alpha(cr, std::min(1.0, s.opacity));
    }
    cairo_restore(cr);
    return Raster::Drawn;
}

}  // namespace ui
