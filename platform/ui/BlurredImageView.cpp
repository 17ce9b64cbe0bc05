#include "ui/BlurredImageView.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/Dispatch.h"
#include "internal/BackdropBlur.h"
#include "internal/CairoUtil.h"
#include "internal/FadingContentLayer.h"
#include "ui/ImageView.h"
#include "ui/Layer.h"

namespace ui {
namespace {

std::atomic<long> gTaken{0}, gMadeWhileDrawing{0};

struct Look {
    const Image* image = nullptr;
    int w = 0, h = 0;
    double scale = 0;
    BlurEffectStyle style = BlurEffectStyle::Regular;
    bool dark = false;
    Color background;
    bool operator==(const Look& o) const {
        return image == o.image && w == o.w && h == o.h && scale == o.scale && style == o.style &&
               dark == o.dark && background.r == o.background.r &&
               background.g == o.background.g && background.b == o.background.b &&
               background.a == o.background.a;
    }
};

int pixels(double points, double scale) { return int(std::ceil(points * scale - 1e-9)); }

// Whether a picture of w x h pixels can be made: an image surface holds at most 32767 pixels
// a side, and a picture is never larger than an image may be. Beyond, the surfaces would not
// be made and their pixels would not exist.
bool fits(int w, int h) {
    constexpr int kMaxSide = 32767;
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide &&
           (long long)w * h <= Image::kMaxPixelCount;
}

// The memory of the last pictures let go, for the next ones of the same size: a new
// screenful of memory is faulted in page by page, which on a busy machine costs far more
// than drawing the picture. A station change lets one picture go as it makes one.
class SpareBuffers {
public:
    static constexpr std::size_t kKept = 2;
    std::unique_ptr<unsigned char[]> take(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        for (auto it = spare_.begin(); it != spare_.end(); ++it)
            if (it->first == bytes) {
                auto data = std::move(it->second);
                spare_.erase(it);
                return data;
            }
        return std::unique_ptr<unsigned char[]>(new unsigned char[bytes]);
    }
    void give(std::size_t bytes, std::unique_ptr<unsigned char[]> data) {
        std::lock_guard lock(mutex_);
        if (spare_.size() >= kKept) spare_.erase(spare_.begin());
        spare_.emplace_back(bytes, std::move(data));
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::size_t, std::unique_ptr<unsigned char[]>>> spare_;
};

SpareBuffers& spareBuffers() {
    static auto* s = new SpareBuffers;
    return *s;
}

// A finished picture in memory that is written once, never cleared: every pixel is painted
// when it is made. Opaque pictures (an opaque background) have no alpha, so drawing one
// is a copy.
struct Picture {
    std::unique_ptr<unsigned char[]> data;
    std::size_t bytes = 0;
    cairo_surface_t* surface = nullptr;
    int w = 0, h = 0;
    bool opaque = false;
    Picture(int width, int height, bool isOpaque) : w(width), h(height), opaque(isOpaque) {
        const cairo_format_t format = opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
        const int stride = cairo_format_stride_for_width(format, w);
        bytes = std::size_t(stride) * std::size_t(h);
        data = spareBuffers().take(bytes);
        surface = cairo_image_surface_create_for_data(data.get(), format, w, h, stride);
    }
    ~Picture() {
        cairo_surface_destroy(surface);
        if (bytes > 0) spareBuffers().give(bytes, std::move(data));
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
};
using PicturePtr = std::shared_ptr<Picture>;

PicturePtr makePicture(const Image::Ptr& image, Size size, double scale, BlurEffect effect,
                       bool dark, Color background);

// One picture being made: whoever comes first (the worker or a view being drawn) makes it.
struct Job {
    Look look;
    Image::Ptr image;  // held while the job is listed: its address is part of the look
    Size size;
    BlurEffect effect;
    std::mutex mutex;
    std::condition_variable done;
    bool claimed = false, finished = false;
    PicturePtr result;

    // The finished picture; nullptr when `wait` is false and a worker is still making it (a
    // worker held back by a busy machine must not hold up a frame).
    PicturePtr get(bool wait = true) {
        std::unique_lock lock(mutex);
        if (claimed) {
            if (!wait && !finished) return nullptr;
            done.wait(lock, [&] { return finished; });
            return result;
        }
        claimed = true;
        lock.unlock();
        auto made = makePicture(image, size, look.scale, effect, look.dark, look.background);
        lock.lock();
        result = made;
        finished = true;
        done.notify_all();
        return result;
    }
};

class Prepared {
public:
    std::shared_ptr<Job> add(Image::Ptr image, Size size, const Look& look, BlurEffect effect) {
        std::lock_guard lock(mutex_);
        for (const auto& job : jobs_)
            if (job->look == look) return nullptr;
        auto job = std::make_shared<Job>();
        job->look = look;
        job->image = std::move(image);
        job->size = size;
        job->effect = effect;
        jobs_.push_front(job);
        while (jobs_.size() > BlurredImageView::kPrepared) jobs_.pop_back();
        return job;
    }
    // The job for a look, taken out of the list.
    std::shared_ptr<Job> take(const Look& look) {
        std::lock_guard lock(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
            if ((*it)->look == look) {
                auto job = *it;
                jobs_.erase(it);
                return job;
            }
        return nullptr;
    }

private:
    std::mutex mutex_;
    std::list<std::shared_ptr<Job>> jobs_;  // most recent first
};

Prepared& prepared() {
    static auto* p = new Prepared;
    return *p;
}

// Draws the kept picture; makes or takes it when the device size or scale changed.
class PictureLayer : public FadingContentLayer {
public:
    Image::Ptr image;
    BlurEffect effect;
    Color background;
    // A change of station fades the new backdrop in over the old one: one blended copy of the
    // picture per frame.
    void drawContentAtOpacity(cairo_t* cr, const LayerState& state,
                              double opacity) const override {
        const Rect& b = state.bounds;
        const double ds = deviceScale(cr);
        const View* view = delegateView();
        const bool dark = view && view->traitCollection().isDark();
        opacity = std::clamp(opacity, 0.0, 1.0);
        // A blur of one colour is that colour: the background under the tint. So it shows
        // without an image, and when too large for a picture (see fits).
        auto drawPlain = [&] {
            if (opacity < 1) cairo_push_group(cr);
            setSource(cr, background);
            cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
            cairo_fill(cr);
            setSource(cr, effect.tintColor().resolved(dark));
            cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
            cairo_fill(cr);
            if (opacity < 1) {
                cairo_pop_group_to_source(cr);
                cairo_paint_with_alpha(cr, opacity);
            }
        };
        if (!image || !fits(pixels(b.width(), ds), pixels(b.height(), ds))) return drawPlain();
        const Look look{image.get(), pixels(b.width(), ds), pixels(b.height(), ds), ds,
                        effect.style(), dark, background};
        if (!picture_ || !(look_ == look)) {
            if (!pending_ || !(pending_->look == look)) pending_ = prepared().take(look);
            if (auto made = pending_ ? pending_->get(false) : nullptr) {
                picture_ = made;
                ++gTaken;
            } else if (pending_ && opacity < 1) {
                // A worker is still making it while the view fades in: what lies below shows
                // until it is done (the fade draws again each frame). Making it here as well
                // would hold up the frame for a whole blur of the screen.
                return;
            } else {
                picture_ = makePicture(image, b.size, ds, effect, dark, background);
                ++gMadeWhileDrawing;
            }
            pending_.reset();
            look_ = look;
        }
        if (!picture_ || !picture_->surface || picture_->w == 0 || picture_->h == 0)
            return drawPlain();
        cairo_save(cr);
        cairo_rectangle(cr, b.minX(), b.minY(), picture_->w / ds, picture_->h / ds);
        cairo_clip(cr);
        cairo_translate(cr, b.minX(), b.minY());
        cairo_scale(cr, 1 / ds, 1 / ds);
        cairo_set_source_surface(cr, picture_->surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        if (opacity >= 1)
            cairo_paint(cr);
        else
            cairo_paint_with_alpha(cr, opacity);
        cairo_restore(cr);
    }

private:
    mutable PicturePtr picture_;
    mutable Look look_;
    mutable std::shared_ptr<Job> pending_;  // taken from the prepared ones, a worker at it
};

PicturePtr makePicture(const Image::Ptr& image, Size size, double scale, BlurEffect effect,
                       bool dark, Color background) {
    const int w = pixels(size.width, scale), h = pixels(size.height, scale);
    if (!fits(w, h)) return std::make_shared<Picture>(0, 0, false);
    auto out = std::make_shared<Picture>(w, h, background.a >= 1);
    cairo_t* cr = cairo_create(out->surface);
    const Color tint = effect.tintColor().resolved(dark);
    const Rect bounds(0, 0, size.width, size.height);
    const int radius = backdrop::boxRadius(effect.blurRadius(), 1, scale);
    if (image && radius > 0) {
        // The image as the shrunk backdrop sees it: drawn straight at the reduced size, each
        // small pixel covering `factor` device pixels a side.
        const int factor = backdrop::shrinkFactor(radius);
        const int sw = (w + factor - 1) / factor, sh = (h + factor - 1) / factor;
        cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
        if (cairo_surface_status(small) != CAIRO_STATUS_SUCCESS) {
            // No memory for it: nothing to blur in.
            cairo_surface_destroy(small);
            cairo_destroy(cr);
            return std::make_shared<Picture>(0, 0, false);
        }
        cairo_t* sc = cairo_create(small);
        setSource(sc, background);
        cairo_paint(sc);
        cairo_scale(sc, scale / factor, scale / factor);
        paintImage(sc, *image,
                   ImageView::contentRect(ContentMode::ScaleAspectFill, image->size(), bounds));
        cairo_surface_flush(small);
        backdrop::boxBlur(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(small)),
                          sw, sh, cairo_image_surface_get_stride(small),
                          int(std::lround(double(radius) / factor)));
        cairo_surface_mark_dirty(small);
        // The tint is one colour over all and enlarging takes weighted means, so tinting the
        // small picture gives the same pixels (to rounding) for far fewer of them.
        cairo_identity_matrix(sc);
        setSource(sc, tint);
        cairo_paint(sc);
        cairo_destroy(sc);
        cairo_surface_flush(small);
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_clip(cr);
        backdrop::paintEnlarged(cr, small, factor);
        cairo_restore(cr);
        cairo_surface_destroy(small);
    } else {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        setSource(cr, background);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        if (image) {
            cairo_scale(cr, scale, scale);
            paintImage(cr, *image,
                       ImageView::contentRect(ContentMode::ScaleAspectFill, image->size(), bounds));
            cairo_identity_matrix(cr);
        }
        setSource(cr, tint);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(out->surface);
    return out;
}

}  // namespace

BlurredImageView::BlurredImageView(Image::Ptr image, BlurEffect effect, Color background,
                                   const Rect& frame)
    : View(frame, std::make_shared<PictureLayer>()) {
    auto& layer = static_cast<PictureLayer&>(*this->layer());
    layer.image = std::move(image);
    layer.effect = effect;
    layer.background = background;
    setClipsToBounds(true);
}

BlurredImageView::~BlurredImageView() = default;

const Image::Ptr& BlurredImageView::image() const {
    return static_cast<const PictureLayer&>(*layer()).image;
}

Image::Ptr BlurredImageView::picture(const Image::Ptr& image, Size size, double scale,
                                     BlurEffect effect, bool dark, Color background) {
    auto made = makePicture(image, size, scale, effect, dark, background);
    auto out = std::make_shared<Image>(made->w, made->h, scale);
    if (!made->surface || made->w == 0 || made->h == 0) return out;
    const int stride = cairo_image_surface_get_stride(made->surface);
    const std::uint32_t alpha = made->opaque ? 0xff000000u : 0;
    for (int y = 0; y < made->h; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(made->data.get() + std::size_t(y) * stride);
        std::uint32_t* to = out->pixels() + std::size_t(y) * std::size_t(made->w);
        for (int x = 0; x < made->w; ++x) to[x] = row[x] | alpha;
    }
    return out;
}

void BlurredImageView::prepare(Image::Ptr image, Size size, double scale, BlurEffect effect,
                               bool dark, Color background) {
    if (!image || !fits(pixels(size.width, scale), pixels(size.height, scale))) return;
    const Look look{image.get(), pixels(size.width, scale), pixels(size.height, scale), scale,
                    effect.style(), dark, background};
    auto job = prepared().add(std::move(image), size, look, effect);
    if (!job) return;
    foundation::dispatch::globalAsync([job] { job->get(); });
}

long BlurredImageView::preparedPicturesTaken() { return gTaken; }

long BlurredImageView::picturesMadeWhileDrawing() { return gMadeWhileDrawing; }

}  // namespace ui
