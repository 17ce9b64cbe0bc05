#pragma once
// Internal: running layer animations, animation blocks and their completions. Progress is
// read from the run loop's clock; completions fire from one-shot timers at each end.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Animation.h"

namespace ui {

class Layer;
struct LayerState;

// Completions of one animation block: they run once every animation of the block ended.
struct AnimationGroup {
    std::vector<std::function<void(bool)>> completions;
    int pending = 0;
    bool allFinished = true;
    bool fired = false;
    void animationEnded(bool finished);
    void fire(bool finished);
};

// Drives animations by a fraction instead of the clock (property animators).
struct AnimationDriver {
    virtual ~AnimationDriver() = default;
    virtual double fraction() const = 0;
};

struct LayerAnimation {
    AnimationValue from;
    std::optional<AnimationValue> to;
    double begin = 0;  // monotonic seconds
    double duration = 0;
    TimingFunction timing = TimingFunction::easeInEaseOut();
    bool spring = false;
    double damping = 1, velocity = 0;
    double repeatCount = 0;
    bool autoreverses = false;
    bool removedOnCompletion = true;
    std::shared_ptr<AnimationGroup> group;
    std::shared_ptr<AnimationDriver> driver;
    bool ended = false;

    double endTime() const;
    // Eased progress at `now` (may overshoot for springs).
    double progress(double now) const;
    bool isFinished(double now) const;
};

AnimationValue readAnimatable(const LayerState& state, const std::string& key);
void writeAnimatable(LayerState& state, const std::string& key, const AnimationValue& value);
double springProgress(double t, double damping, double velocity);

// The innermost animation block being recorded (View::animate) or nullptr.
struct AnimationContext {
    double duration = 0, delay = 0;
    TimingFunction timing = TimingFunction::easeInEaseOut();
    bool spring = false;
    double damping = 1, velocity = 0;
    bool repeat = false, autoreverse = false;
    bool disabled = false;  // performWithoutAnimation
    std::shared_ptr<AnimationGroup> group;
    std::shared_ptr<AnimationDriver> driver;
    struct Change {
        std::weak_ptr<Layer> layer;
        std::string key;
        AnimationValue from;
    };
    std::vector<Change> changes;

    static AnimationContext* current();
    static void push(AnimationContext* context);
    static void pop();
    // Turns the recorded changes into animations; returns the layers that got one.
    std::vector<std::weak_ptr<Layer>> commit(double now);
};

// Seconds on the run loop's clock.
double animationNow();
// Schedules the pruning of `layers` at `seconds` from now.
void scheduleAnimationEnd(double seconds, std::vector<std::weak_ptr<Layer>> layers);
// Whether any layer animation is running (the window host redraws while so).
bool hasRunningAnimations();
void registerAnimatedLayer(const std::shared_ptr<Layer>& layer);

}  // namespace ui
