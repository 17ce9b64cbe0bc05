#include "ui/BlurredImageView.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <list>
#include <mutex>

#include "foundation/Dispatch.h"
#include "internal/BackdropBlur.h"
#include "internal/CairoUtil.h"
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

// One picture being made: whoever comes first (the worker or a view being drawn) makes it.
struct Job {
    Look look;
    Image::Ptr image;  // held while the job is listed: its address is part of the look
    Size size;
    BlurEffect effect;
    std::mutex mutex;
    std::condition_variable done;
    bool claimed = false, finished = false;
    Image::Ptr result;

    // The finished picture; nullptr when `wait` is false and a worker is still making it (a
    // worker held back by a busy machine must not hold up a frame).
    Image::Ptr get(bool wait = true) {
        std::unique_lock lock(mutex);
        if (claimed) {
            if (!wait && !finished) return nullptr;
            done.wait(lock, [&] { return finished; });
            return result;
        }
        claimed = true;
        lock.unlock();
        auto made = BlurredImageView::picture(image, size, look.scale, effect, look.dark,
                                              look.background);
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
class PictureLayer : public Layer {
public:
    Image::Ptr image;
    BlurEffect effect;
    Color background;
    bool hasOwnContent() const override { return true; }
    void drawContent(void* cairo, const LayerState& state) const override {
        auto* cr = static_cast<cairo_t*>(cairo);
        const Rect& b = state.bounds;
        const double ds = deviceScale(cr);
        const View* view = delegateView();
        const bool dark = view && view->traitCollection().isDark();
        if (!image) {
            // A blur of one colour is that colour: the background under the tint.
            setSource(cr, background);
            cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
            cairo_fill(cr);
            setSource(cr, effect.tintColor().resolved(dark));
            cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
            cairo_fill(cr);
            return;
        }
        const Look look{image.get(), pixels(b.width(), ds), pixels(b.height(), ds), ds,
                        effect.style(), dark, background};
        if (!picture_ || !(look_ == look)) {
            auto job = prepared().take(look);
            if (auto made = job ? job->get(false) : nullptr) {
                picture_ = made;
                ++gTaken;
            } else {
                picture_ = BlurredImageView::picture(image, b.size, ds, effect, dark, background);
                ++gMadeWhileDrawing;
            }
            look_ = look;
        }
        if (picture_) paintImage(cr, *picture_, Rect(b.origin, {picture_->pixelWidth() / ds,
                                                               picture_->pixelHeight() / ds}));
    }

private:
    mutable Image::Ptr picture_;
    mutable Look look_;
};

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
    const int w = pixels(size.width, scale), h = pixels(size.height, scale);
    if (w <= 0 || h <= 0) return std::make_shared<Image>(0, 0, scale);
    auto out = std::make_shared<Image>(w, h, scale);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(out->pixels()), CAIRO_FORMAT_ARGB32, w, h,
        out->stride());
    cairo_t* cr = cairo_create(surface);
    setSource(cr, background);
    cairo_paint(cr);
    const Rect bounds(0, 0, size.width, size.height);
    const int radius = backdrop::boxRadius(effect.blurRadius(), 1, scale);
    if (image && radius > 0) {
        // The image as the shrunk backdrop sees it: drawn straight at the reduced size, each
        // small pixel covering `factor` device pixels a side.
        const int factor = backdrop::shrinkFactor(radius);
        const int sw = (w + factor - 1) / factor, sh = (h + factor - 1) / factor;
        cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
        cairo_t* sc = cairo_create(small);
        setSource(sc, background);
        cairo_paint(sc);
        cairo_scale(sc, scale / factor, scale / factor);
        paintImage(sc, *image,
                   ImageView::contentRect(ContentMode::ScaleAspectFill, image->size(), bounds));
        cairo_destroy(sc);
        cairo_surface_flush(small);
        backdrop::boxBlur(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(small)),
                          sw, sh, cairo_image_surface_get_stride(small),
                          int(std::lround(double(radius) / factor)));
        cairo_surface_mark_dirty(small);
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_clip(cr);
        backdrop::paintEnlarged(cr, small, factor);
        cairo_restore(cr);
        cairo_surface_destroy(small);
    } else if (image) {
        cairo_scale(cr, scale, scale);
        paintImage(cr, *image,
                   ImageView::contentRect(ContentMode::ScaleAspectFill, image->size(), bounds));
        cairo_identity_matrix(cr);
    }
    setSource(cr, effect.tintColor().resolved(dark));
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return out;
}

void BlurredImageView::prepare(Image::Ptr image, Size size, double scale, BlurEffect effect,
                               bool dark, Color background) {
    if (!image || pixels(size.width, scale) <= 0 || pixels(size.height, scale) <= 0) return;
    const Look look{image.get(), pixels(size.width, scale), pixels(size.height, scale), scale,
                    effect.style(), dark, background};
    auto job = prepared().add(std::move(image), size, look, effect);
    if (!job) return;
    foundation::dispatch::globalAsync([job] { job->get(); });
}

long BlurredImageView::preparedPicturesTaken() { return gTaken; }

long BlurredImageView::picturesMadeWhileDrawing() { return gMadeWhileDrawing; }

}  // namespace ui
