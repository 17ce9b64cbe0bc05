/*
 * Plays a vector animation by deriving the frame from elapsed time. A play call stores the range
 * and start time and sets a repeating timer; tick turns the time since then into frame_ and asks
 * for a redraw, and draw renders that frame through rlottie into an image it keeps. A completed,
 * paused, stopped or replaced run ends in finish, which stops the timer and calls the completion.
 */
#include "ui/AnimationView.h"

#include <rlottie.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "ui/Image.h"
#include "ui/internal/AnimationEngine.h"
#include "ui/internal/CairoUtil.h"

namespace ui {
namespace {

const foundation::Logger& animationLog() {
    static const foundation::Logger log("ui", "Animation");
    return log;
}

}  // namespace

struct AnimationView::Impl {
    std::unique_ptr<rlottie::Animation> animation;
    // The last drawn frame, reused while neither frame nor size changes.
    mutable Image::Ptr cached;
    mutable std::size_t cachedFrame = std::size_t(-1);
};

AnimationView::AnimationView(const Rect& frame) : View(frame), impl_(std::make_unique<Impl>()) {
    setOpaque(false);
}

// Bypasses finish, so the completion of a run still in progress is dropped, not called.
AnimationView::~AnimationView() {
    if (timer_) timer_->invalidate();
}

AnimationView::Ptr AnimationView::named(std::string_view name) {
    auto v = std::make_shared<AnimationView>();
    v->loadNamed(name);
    if (v->hasAnimation()) {
        Size s = v->animationSize();
        v->setFrame(Rect(0, 0, s.width, s.height));
    }
    return v;
}

// Takes the first file that also parses, so a broken file in one folder does not hide a good one
// in a later folder. A slash is refused to keep the lookup inside the resource folders.
bool AnimationView::loadNamed(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return false;
    for (const auto& dir : Image::resourceDirectories()) {
        std::string path = dir + "/" + std::string(name) + ".json";
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        if (loadJSON(s.str(), path)) {
            name_ = std::string(name);
            return true;
        }
    }
    return false;
}

// Parses before touching the view, so a failed load leaves the present animation, frame and run
// alone.
bool AnimationView::loadJSON(std::string_view json, const std::string& cacheKey) {
    auto anim = rlottie::Animation::loadFromData(std::string(json), cacheKey, "", false);
    if (!anim) {
        animationLog().error("Animation not loaded (" + std::to_string(json.size()) +
                             " bytes): " + cacheKey);
        return false;
    }
    // The old run ends while its animation is still installed, so its completion sees the length
    // it played with.
    if (playing_) finish(false);
    impl_->animation = std::move(anim);
    // The cache is matched by frame and pixel size only; without this reset the old animation's
    // image could be drawn for the new one.
    impl_->cached.reset();
    frame_ = startFrame();
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
    return true;
}

bool AnimationView::hasAnimation() const { return impl_->animation != nullptr; }

double AnimationView::startFrame() const { return 0; }

// One past the last drawable frame: 60 frames are numbered 0 to 59 and end at 60.
double AnimationView::endFrame() const {
    return impl_->animation ? double(impl_->animation->totalFrame()) : 0;
}

double AnimationView::frameRate() const {
    return impl_->animation ? impl_->animation->frameRate() : 30;
}

double AnimationView::duration() const {
    return impl_->animation ? impl_->animation->duration() : 0;
}

Size AnimationView::animationSize() const {
    if (!impl_->animation) return {};
    std::size_t w = 0, h = 0;
    impl_->animation->size(w, h);
    return {double(w), double(h)};
}

Size AnimationView::intrinsicContentSize() const {
    if (!impl_->animation) return {ViewNoIntrinsicMetric, ViewNoIntrinsicMetric};
    return animationSize();
}

// Seeking ends a run as unfinished even when the requested frame is already showing.
void AnimationView::setCurrentFrame(double frame) {
    const double to = std::clamp(frame, startFrame(), endFrame());
    if (!playing_ && to == frame_) return;  // shows that frame already
    if (playing_) finish(false);
    frame_ = to;
    setNeedsDisplay();
}

double AnimationView::currentProgress() const {
    double span = endFrame() - startFrame();
    return span > 0 ? (frame_ - startFrame()) / span : 0;
}

void AnimationView::setCurrentProgress(double progress) {
    setCurrentFrame(startFrame() + std::clamp(progress, 0.0, 1.0) * (endFrame() - startFrame()));
}

void AnimationView::play(Completion completion) {
    playFromFrame(frame_ >= endFrame() ? startFrame() : frame_, endFrame(), std::move(completion));
}

void AnimationView::playFromProgress(double from, double to, Completion completion) {
    double span = endFrame() - startFrame();
    playFromFrame(startFrame() + from * span, startFrame() + to * span, std::move(completion));
}

void AnimationView::playToProgress(double to, Completion completion) {
    playFromFrame(frame_, startFrame() + to * (endFrame() - startFrame()), std::move(completion));
}

void AnimationView::playToFrame(double to, Completion completion) {
    playFromFrame(frame_, to, std::move(completion));
}

void AnimationView::playFromFrame(double from, double to, Completion completion) {
    if (playing_) finish(false);
    if (!impl_->animation) {
        if (completion) completion(false);
        return;
    }
    from_ = std::clamp(from, startFrame(), endFrame());
    to_ = std::clamp(to, startFrame(), endFrame());
    frame_ = from_;
    completion_ = std::move(completion);
    playing_ = true;
    playStart_ = animationNow();
    setNeedsDisplay();
    // The closure holds the view weakly, because a strong pointer would let view and timer keep
    // each other alive.
    std::weak_ptr<Responder> weak = weak_from_this();
    // At 30 frames a second this fires about every 33 ms. The floor of 1 prevents a division by
    // zero.
    timer_ = foundation::Timer::scheduledTimer(foundation::RunLoop::main(),
                                               1.0 / std::max(1.0, frameRate()), true,
                                               [this, weak](foundation::Timer& t) {
                                                   if (weak.expired()) return t.invalidate();
                                                   tick();
                                               });
}

// Works from the time since playStart_ instead of adding a step per call, so late timer turns skip
// frames rather than slow the run.
void AnimationView::tick() {
    if (!playing_) return;
    double span = std::fabs(to_ - from_);
    double frames = (animationNow() - playStart_) * frameRate() * speed_;
    double dir = to_ >= from_ ? 1 : -1;
    if (frames + 1e-6 >= span) {
        // With a span of 60, 75 elapsed frames wrap to 15. A span of 0 would break fmod, so it
        // finishes at once even in the looping modes.
        if (loopMode_ == AnimationLoopMode::Loop && span > 0) {
            frames = std::fmod(frames, span);
        } else if (loopMode_ == AnimationLoopMode::AutoReverse && span > 0) {
            // A round trip is twice the span: with 60, 75 elapsed frames fold to 45 on the way
            // back, and 130 to 10 on the way out again.
            frames = std::fmod(frames, 2 * span);
            if (frames > span) frames = 2 * span - frames;
        } else {
            frame_ = to_;
            setNeedsDisplay();
            finish(true);
            return;
        }
    }
    frame_ = from_ + dir * frames;
    setNeedsDisplay();
}

// Timer, flag and completion are cleared before the call, since the completion may start another
// run that sets them anew.
void AnimationView::finish(bool finished) {
    playing_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    auto c = std::move(completion_);
    completion_ = nullptr;
    if (c) c(finished);
}

void AnimationView::stop() {
    bool was = playing_;
    if (!was && frame_ == startFrame()) return;  // stopped at the start already
    // Finishes before rewinding, so the completion still sees the frame where the run was cut.
    if (was) finish(false);
    frame_ = startFrame();
    setNeedsDisplay();
}

void AnimationView::pause() {
    if (playing_) {
        // Brings frame_ up to the present moment. This may itself complete the run, hence the
        // second look at playing_.
        tick();
        if (playing_) finish(false);
    }
}

void AnimationView::draw(void* cairo, const Rect& bounds) const {
    if (!impl_->animation || bounds.isEmpty()) return;
    auto* cr = static_cast<cairo_t*>(cairo);
    Size natural = animationSize();
    Rect r = bounds;
    if (natural.width > 0 && natural.height > 0) {
        // Aspect fit, as the animation views of the platform package do by default.
        double k = std::min(bounds.size.width / natural.width, bounds.size.height / natural.height);
        // Centres the fitted box: a 100 by 50 animation in 200 by 200 gets k = 2 and covers 200 by
        // 100, with 50 points free above and below.
        r = Rect(bounds.midX() - natural.width * k / 2, bounds.midY() - natural.height * k / 2,
                 natural.width * k, natural.height * k);
    }
    double scale = deviceScale(cr);
    int w = int(std::ceil(r.size.width * scale)), h = int(std::ceil(r.size.height * scale));
    if (w <= 0 || h <= 0) return;
    // A run that finished at 60 draws frame 59, the last one there is; fractions go to the nearest
    // frame, so 12.4 draws 12.
    std::size_t frame = std::size_t(std::lround(std::min(frame_, endFrame() - 1)));
    if (!impl_->cached || impl_->cachedFrame != frame || impl_->cached->pixelWidth() != w ||
        impl_->cached->pixelHeight() != h) {
        auto img = std::make_shared<Image>(w, h, scale);
        rlottie::Surface surface(img->pixels(), std::size_t(w), std::size_t(h),
                                 std::size_t(img->stride()));
        impl_->animation->renderSync(frame, surface);
        impl_->cached = img;
        impl_->cachedFrame = frame;
    }
    paintImage(cr, *impl_->cached, r);
}

}  // namespace ui
