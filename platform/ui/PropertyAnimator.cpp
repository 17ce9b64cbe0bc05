/*
 * Plays property changes along a fraction from 0 to 1 that can be started, paused, set by hand and
 * ended early. Changes recorded by addAnimations() share one driver; starting, pausing and
 * scrubbing alter only its start values, from which the current fraction is computed on demand. A
 * timer on the main run loop ends a running span through finishAnimationAtPosition(), which
 * settles the touched layers and then calls the completions. stopAnimation(false) leaves both of
 * these steps to a later call of finishAnimationAtPosition().
 */
#include "ui/PropertyAnimator.h"

#include <algorithm>

#include "foundation/RunLoop.h"
#include "ui/Layer.h"
#include "ui/internal/AnimationEngine.h"

namespace ui {

struct PropertyAnimator::Driver : AnimationDriver {
    double duration = 0;
    double startTime = 0;      // clock time when the running span began
    double startFraction = 0;  // fraction at that time
    bool running = false;
    double fraction() const override {
        if (!running) return startFraction;
        if (duration <= 0) return 1;
        // With a duration of 2, a start fraction of 0.25 and 0.5 seconds gone, this gives 0.25 +
        // 0.25 = 0.5. The check above keeps a zero duration out of the division.
        return std::clamp(startFraction + (animationNow() - startTime) / duration, 0.0, 1.0);
    }
};

PropertyAnimator::PropertyAnimator(double duration, TimingFunction timing, bool spring,
                                   double damping)
    : duration_(duration),
      timing_(timing),
      spring_(spring),
      damping_(damping),
      driver_(std::make_shared<Driver>()) {
    driver_->duration = duration;
}

PropertyAnimator::~PropertyAnimator() {
    if (timer_) timer_->invalidate();
}

PropertyAnimator::Ptr PropertyAnimator::create(double duration, AnimationCurve curve,
                                               std::function<void()> animations) {
    auto a = std::make_shared<PropertyAnimator>(duration, timingFunctionFor(curve), false, 1);
    if (animations) a->addAnimations(animations);
    return a;
}

PropertyAnimator::Ptr PropertyAnimator::create(double duration, double dampingRatio,
                                               std::function<void()> animations) {
    auto a =
        std::make_shared<PropertyAnimator>(duration, TimingFunction::linear(), true, dampingRatio);
    if (animations) a->addAnimations(animations);
    return a;
}

void PropertyAnimator::addAnimations(const std::function<void()>& animations) {
    if (!animations || state_ == ViewAnimatingState::Stopped) return;
    AnimationContext ctx;
    ctx.duration = duration_;
    ctx.timing = timing_;
    ctx.spring = spring_;
    ctx.damping = damping_;
    ctx.driver = driver_;
    // The context is a local, so it must be popped before this method returns. Changes made by the
    // block are collected in between, and commit() then yields the layers to settle later.
    AnimationContext::push(&ctx);
    animations();
    AnimationContext::pop();
    auto touched = ctx.commit(animationNow());
    layers_.insert(layers_.end(), touched.begin(), touched.end());
    // Active even before a start, so the animator can be stopped or finished from here on.
    if (state_ == ViewAnimatingState::Inactive) state_ = ViewAnimatingState::Active;
}

void PropertyAnimator::addCompletion(std::function<void(ViewAnimatingPosition)> completion) {
    completions_.push_back(std::move(completion));
}

void PropertyAnimator::startAnimation() {
    if (state_ == ViewAnimatingState::Stopped || running_) return;
    state_ = ViewAnimatingState::Active;
    // Continues from where a pause or a scrub left off; the fresh start time keeps the paused time
    // from counting.
    driver_->startFraction = driver_->fraction();
    driver_->startTime = animationNow();
    driver_->running = running_ = true;
    scheduleEnd();
}

void PropertyAnimator::startAnimationAfterDelay(double delay) {
    std::weak_ptr<PropertyAnimator> weak = weak_from_this();
    state_ = ViewAnimatingState::Active;
    foundation::Timer::scheduledTimer(foundation::RunLoop::main(), delay, false,
                                      [weak](foundation::Timer&) {
                                          if (auto self = weak.lock()) self->startAnimation();
                                      });
}

void PropertyAnimator::scheduleEnd() {
    if (timer_) timer_->invalidate();
    // Only the rest of the span is timed: resumed at 0.25 with a duration of 2, the timer fires
    // after 1.5 seconds.
    double remaining = (1 - driver_->fraction()) * duration_;
    std::weak_ptr<PropertyAnimator> weak = weak_from_this();
    timer_ = foundation::Timer::scheduledTimer(
        foundation::RunLoop::main(), std::max(0.0, remaining), false, [weak](foundation::Timer&) {
            auto self = weak.lock();
            if (!self || !self->running_) return;
            // Holds at the end instead of finishing: the state stays Active, the layers stay
            // unsettled and the completions wait.
            if (self->pausesOnCompletion_) {
                self->driver_->startFraction = 1;
                self->driver_->running = self->running_ = false;
                return;
            }
            self->finishAnimationAtPosition(ViewAnimatingPosition::End);
        });
}

void PropertyAnimator::pauseAnimation() {
    if (state_ == ViewAnimatingState::Stopped) return;
    // Has to be read while the driver still runs; once running is false, fraction() returns the
    // old start value and the progress since then would be lost.
    driver_->startFraction = driver_->fraction();
    driver_->running = running_ = false;
    if (timer_) timer_->invalidate();
    state_ = ViewAnimatingState::Active;
}

double PropertyAnimator::fractionComplete() const { return driver_->fraction(); }

void PropertyAnimator::setFractionComplete(double fraction) {
    if (state_ == ViewAnimatingState::Stopped) return;
    // Pausing first stops the clock from moving the fraction on from the value set here.
    pauseAnimation();
    driver_->startFraction = std::clamp(fraction, 0.0, 1.0);
    for (auto& w : layers_)
        if (auto l = w.lock()) l->setNeedsDisplay();
}

// finishAnimationAtPosition() passes 1 for End, 2 for Start and 0 for any other position; stopping
// without finishing passes 0 too. Layers that are gone by now are skipped, and the emptied list
// keeps the next settle from touching these again.
void PropertyAnimator::settle(int mode) {
    for (auto& w : layers_)
        if (auto l = w.lock()) l->settleDrivenAnimations(driver_.get(), mode);
    layers_.clear();
}

void PropertyAnimator::stopAnimation(bool withoutFinishing) {
    if (state_ != ViewAnimatingState::Active) return;
    if (timer_) timer_->invalidate();
    driver_->startFraction = driver_->fraction();
    driver_->running = running_ = false;
    // This way the completions are dropped without being called, and the animator is Inactive,
    // ready to take new animations.
    if (withoutFinishing) {
        settle(0);
        state_ = ViewAnimatingState::Inactive;
        completions_.clear();
    } else {
        state_ = ViewAnimatingState::Stopped;
    }
}

void PropertyAnimator::finishAnimationAtPosition(ViewAnimatingPosition position) {
    if (timer_) timer_->invalidate();
    driver_->running = running_ = false;
    settle(position == ViewAnimatingPosition::End     ? 1
           : position == ViewAnimatingPosition::Start ? 2
                                                      : 0);
    state_ = ViewAnimatingState::Inactive;
    // Moved out, with the state already Inactive, so a completion can add animations or
    // completions to this same animator without disturbing the loop; those wait for the next end.
    auto completions = std::move(completions_);
    completions_.clear();
    for (auto& c : completions)
        if (c) c(position);
}

}  // namespace ui
