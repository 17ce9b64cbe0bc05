/*
 * Shows a still image, a highlighted one or a run of animation frames, placed in the view by its
 * content mode. Setters store state and ask for a redraw; at draw time currentImage picks the
 * image, contentRect places it and paintImage puts it on the cairo context. An animation works out
 * its frame from the time since it started, so the timer only decides when to look. The timer runs
 * only while a watch reports the view as visible, and stopAnimating drops both. Vector images pass
 * through a small shared cache of rasterisations.
 */
#include "ui/ImageView.h"

#include <cmath>
#include <deque>
#include <mutex>
#include <optional>

#include "foundation/RunLoop.h"
#include "ui/OnScreen.h"
#include "ui/internal/AnimationEngine.h"
#include "ui/internal/CairoUtil.h"
#include "ui/internal/ImageViewDrawing.h"

namespace ui {

ImageView::ImageView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

ImageView::ImageView(Image::Ptr image) : ImageView(Rect{}) {
    if (image) setFrame(Rect(Point{}, image->size()));
    setImage(std::move(image));
}

ImageView::~ImageView() {
    // The timer's callback captures a bare this, so the timer is stopped together with the view.
    if (timer_) timer_->invalidate();
}

void ImageView::setImage(Image::Ptr image) {
    if (image == image_) return;  // images do not change: the same one draws the same
    // Going to or from no image counts as a size change, because intrinsicContentSize then
    // switches between no metric and a real size.
    bool sizeChanged = !image_ || !image || image_->size() != image->size();
    image_ = std::move(image);
    setNeedsDisplay();
    if (sizeChanged) invalidateIntrinsicContentSize();
}

void ImageView::setHighlightedImage(Image::Ptr image) {
    highlightedImage_ = std::move(image);
    if (highlighted_) setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void ImageView::setAnimationImages(std::vector<Image::Ptr> images) {
    if (images == animationImages_) return;
    animationImages_ = std::move(images);
    // The timer must not outlive the frames: its callback takes a remainder by their number.
    if (animationImages_.empty()) stopAnimating();
    // Only a running animation shows them.
    if (animating_) setNeedsDisplay();
}

void ImageView::startAnimating() {
    if (animationImages_.empty()) return;
    // With no duration set, frames run at 30 a second, so 15 images take 0.5 s. The result is
    // stored as the duration.
    if (animationDuration_ <= 0) animationDuration_ = animationImages_.size() / 30.0;
    animating_ = true;
    animationStart_ = animationNow();
    frame_ = 0;
    // Frames nobody can see (a row scrolled away, a page not shown, a minimised window) are
    // not ticked: the frames follow the clock, so the animation is where it would be once it
    // shows again.
    std::weak_ptr<Responder> weak = weak_from_this();
    watch_ = std::make_unique<OnScreenWatch>(*this, [this, weak](bool shown) {
        if (weak.expired() || !animating_) return;
        if (shown) {
            startFrameTimer();
        } else {
            // Only the timer goes. animating_ and animationStart_ stay, so the next frame shown is
            // worked out from the full time elapsed.
            if (timer_) timer_->invalidate();
            timer_.reset();
        }
    });
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (watch_->lookNow()) startFrameTimer();
    setNeedsDisplay();
}

void ImageView::startFrameTimer() {
    if (timer_) timer_->invalidate();
    // The tick interval is fixed here, but the callback reads duration and frame count afresh. A
    // change during a run alters the choice of frame at the next tick, and the tick rate only when
    // a timer is next made.
    double step = animationDuration_ / double(animationImages_.size());
    std::weak_ptr<Responder> weak = weak_from_this();
    timer_ = foundation::Timer::scheduledTimer(
        foundation::RunLoop::main(), step, true, [this, weak](foundation::Timer& t) {
            if (weak.expired()) return t.invalidate();
            double elapsed = animationNow() - animationStart_;
            // The index comes from the clock, so late ticks skip frames instead of slowing the
            // animation. The 1e-9 absorbs rounding: with a step of 0.1 s, 0.3 / 0.1 gives
            // 2.9999999999999996, which would floor to 2 instead of 3.
            long n = long(std::floor(
                elapsed / (animationDuration_ / double(animationImages_.size())) + 1e-9));
            long total = long(animationImages_.size());
            // n keeps counting across rounds: 4 frames repeated twice end at n = 8.
            if (animationRepeatCount_ > 0 && n >= total * animationRepeatCount_) {
                stopAnimating();
                return;
            }
            if (int(n % total) == frame_) return;
            frame_ = int(n % total);
            setNeedsDisplay();
        });
}

void ImageView::stopAnimating() {
    if (!animating_ && !timer_ && !watch_) return;  // shows its image already
    animating_ = false;
    frame_ = 0;
    if (timer_) timer_->invalidate();
    timer_.reset();
    watch_.reset();
    setNeedsDisplay();
}

Image::Ptr ImageView::currentImage() const {
    // setAnimationImages can shorten the list during a run without touching frame_, so the
    // remainder keeps the index in range: frame 5 of 3 images shows image 2.
    if (animating_ && !animationImages_.empty())
        return animationImages_[std::size_t(frame_) % animationImages_.size()];
    if (highlighted_ && highlightedImage_) return highlightedImage_;
    return image_;
}

Size ImageView::intrinsicContentSize() const {
    Image::Ptr img = currentImage();
    if (!img) return {ViewNoIntrinsicMetric, ViewNoIntrinsicMetric};
    return img->size();
}

Size ImageView::sizeThatFits(Size) const {
    Image::Ptr img = currentImage();
    return img ? img->size() : Size{};
}

Rect ImageView::contentRect(ContentMode mode, Size s, const Rect& b) {
    double bw = b.size.width, bh = b.size.height;
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw:
            return b;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // An empty image has no aspect ratio, and the divisions below would be by zero.
            if (s.width <= 0 || s.height <= 0) return b;
            double k = mode == ContentMode::ScaleAspectFit ? std::min(bw / s.width, bh / s.height)
                                                           : std::max(bw / s.width, bh / s.height);
            // A 200 by 100 image in a 100 by 100 box has ratios 0.5 and 1. Fit takes 0.5 and gives
            // 100 by 50 at y = 25; fill takes 1 and gives 200 by 100 at x = -50.
            double w = s.width * k, h = s.height * k;
            return Rect(b.origin.x + (bw - w) / 2, b.origin.y + (bh - h) / 2, w, h);
        }
        case ContentMode::Center:
            return Rect(b.origin.x + (bw - s.width) / 2, b.origin.y + (bh - s.height) / 2, s.width,
                        s.height);
        case ContentMode::Top:
            return Rect(b.origin.x + (bw - s.width) / 2, b.origin.y, s.width, s.height);
        case ContentMode::Bottom:
            return Rect(b.origin.x + (bw - s.width) / 2, b.maxY() - s.height, s.width, s.height);
        case ContentMode::Left:
            return Rect(b.origin.x, b.origin.y + (bh - s.height) / 2, s.width, s.height);
        case ContentMode::Right:
            return Rect(b.maxX() - s.width, b.origin.y + (bh - s.height) / 2, s.width, s.height);
        case ContentMode::TopLeft:
            return Rect(b.origin, s);
        case ContentMode::TopRight:
            return Rect(b.maxX() - s.width, b.origin.y, s.width, s.height);
        case ContentMode::BottomLeft:
            return Rect(b.origin.x, b.maxY() - s.height, s.width, s.height);
        case ContentMode::BottomRight:
            return Rect(b.maxX() - s.width, b.maxY() - s.height, s.width, s.height);
    }
    return b;
}

namespace {

// A small vector image drawn again as it was (the next round of an animation's frames, an
// icon whose view is redrawn) reuses its last rasterisation instead of parsing and drawing
// its SVG again.
struct VectorRaster {
    // Held weakly, so the cache does not keep an image alive. Once the image is gone the entry
    // locks to null and matches no live image, even one at the same address.
    std::weak_ptr<const Image> source;
    Size size;
    double scale = 1;
    std::optional<Color> tint;
    Image::Ptr drawn;
};

Image::Ptr vectorRaster(const Image::Ptr& img, Size size, double scale, std::optional<Color> tint) {
    constexpr std::size_t kEntries = 24;
    constexpr double kMaxPixels = 128 * 128;  // at most 1.5 MB held in all
    static std::mutex mutex;  // drawings may be made off the main thread (snapshots)
    static std::deque<VectorRaster> recent;
    {
        // The lock covers the lookup but not the rendering, so a slow drawing holds up no other
        // thread. Two threads that miss together both render, and both results are stored.
        std::lock_guard lock(mutex);
        for (const auto& e : recent)
            if (e.size == size && e.scale == scale && e.tint == tint && e.source.lock() == img)
                return e.drawn;
    }
    Image::Ptr drawn = img->rendered(size, scale);
    if (tint) drawn = drawn->tinted(*tint);
    // The limit is in device pixels: 64 by 64 at scale 2 is 16384 and just fits, while at scale 3
    // it is 36864 and is drawn afresh each time. Hits do not reorder the list, so the entry
    // dropped is the one stored longest ago.
    if (size.width * size.height * scale * scale <= kMaxPixels) {
        std::lock_guard lock(mutex);
        recent.push_front({img, size, scale, tint, drawn});
        if (recent.size() > kEntries) recent.pop_back();
    }
    return drawn;
}

}  // namespace

void ImageView::draw(void* cairo, const Rect& bounds) const {
    drawImageViewAtOpacity(*this, static_cast<cairo_t*>(cairo), bounds, 1);
}

void drawImageViewAtOpacity(const ImageView& view, cairo_t* cr, const Rect& bounds,
                            double opacity) {
    Image::Ptr img = view.currentImage();
    if (!img) return;
    Rect r = ImageView::contentRect(view.contentMode(), img->size(), bounds);
    double scale = deviceScale(cr);
    std::optional<Color> tint;
    // The tint is resolved for light or dark before it becomes part of the cache key, so the two
    // appearances do not share a raster.
    if (img->renderingMode() == ImageRenderingMode::AlwaysTemplate)
        tint = view.tintColor().resolved(view.traitCollection().isDark());
    Image::Ptr drawn = img;
    // A vector image is rasterised at the size it will cover and the device's scale; other images
    // keep their pixels and are tinted on each draw.
    if (img->isVector())
        drawn = vectorRaster(img, r.size, scale, tint);
    else if (tint)
        drawn = drawn->tinted(*tint);
    paintImage(cr, *drawn, r, opacity);
}

}  // namespace ui
