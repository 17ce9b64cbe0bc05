#pragma once
// An interruptible animation: changes made in its blocks run over its duration once
// started, can be paused, scrubbed (fraction complete), stopped or finished, and report
// where they ended to their completions. Runs on the run loop's clock.
#include <functional>
#include <memory>
#include <vector>

#include "ui/Animation.h"

namespace foundation {
class Timer;
}

namespace ui {

class Layer;

enum class ViewAnimatingPosition { End = 0, Start = 1, Current = 2 };
enum class ViewAnimatingState { Inactive = 0, Active = 1, Stopped = 2 };

class PropertyAnimator : public std::enable_shared_from_this<PropertyAnimator> {
public:
    using Ptr = std::shared_ptr<PropertyAnimator>;
    static Ptr create(double duration, AnimationCurve curve, std::function<void()> animations = {});
    static Ptr create(double duration, double dampingRatio, std::function<void()> animations = {});
    ~PropertyAnimator();

    void addAnimations(const std::function<void()>& animations);
    void addCompletion(std::function<void(ViewAnimatingPosition)> completion);
    void startAnimation();
    void startAnimationAfterDelay(double delay);
    void pauseAnimation();
    // Without finishing: properties keep their current values, no completion runs.
    // Otherwise the animator waits stopped for finishAnimationAtPosition.
    void stopAnimation(bool withoutFinishing);
    void finishAnimationAtPosition(ViewAnimatingPosition position);

    double fractionComplete() const;
    // Pauses and moves every animation to the fraction.
    void setFractionComplete(double fraction);
    ViewAnimatingState state() const { return state_; }
    bool isRunning() const { return running_; }
    bool pausesOnCompletion() const { return pausesOnCompletion_; }
    void setPausesOnCompletion(bool pauses) { pausesOnCompletion_ = pauses; }
    double duration() const { return duration_; }

    PropertyAnimator(double duration, TimingFunction timing, bool spring, double damping);

private:
    struct Driver;
    void scheduleEnd();
    void settle(int mode);  // 0 current, 1 end, 2 start
    double duration_;
    TimingFunction timing_;
    bool spring_;
    double damping_;
    std::shared_ptr<Driver> driver_;
    std::vector<std::weak_ptr<Layer>> layers_;
    std::vector<std::function<void(ViewAnimatingPosition)>> completions_;
    ViewAnimatingState state_ = ViewAnimatingState::Inactive;
    bool running_ = false;
    bool pausesOnCompletion_ = false;
    std::shared_ptr<foundation::Timer> timer_;
};

}  // namespace ui
