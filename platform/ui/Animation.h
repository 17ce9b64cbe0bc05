#pragma once
// Timing curves, animatable values and explicit layer animations. Everything runs on the
// run loop's clock, so tests step animations with a virtual clock.
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "ui/Color.h"
#include "ui/Geometry.h"

namespace ui {

// A cubic Bézier timing curve through (0,0), c1, c2, (1,1).
struct TimingFunction {
    double c1x = 0, c1y = 0, c2x = 1, c2y = 1;
    static TimingFunction linear() { return {0, 0, 1, 1}; }
    static TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
    static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
    static TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
    // Progress (0..1) of the value at time fraction t (0..1).
    double evaluate(double t) const;
};

// The value of an animatable property as up to six numbers (opacity: 1, position: 2,
// bounds: 4, colour: 4, transform: 6).
struct AnimationValue {
    std::array<double, 6> v{};
    int n = 0;
    static AnimationValue of(double x);
    static AnimationValue of(Point p);
    static AnimationValue of(Size s);
    static AnimationValue of(const Rect& r);
    static AnimationValue of(Color c);
    static AnimationValue of(const AffineTransform& t);
    bool operator==(const AnimationValue&) const = default;
};

// View animation options (the platform's bit layout).
enum AnimationOptions : unsigned {
    AnimationOptionNone = 0,
    AnimationOptionAllowUserInteraction = 1 << 1,
    AnimationOptionBeginFromCurrentState = 1 << 2,
    AnimationOptionRepeat = 1 << 3,
    AnimationOptionAutoreverse = 1 << 4,
    AnimationOptionCurveEaseInOut = 0 << 16,
    AnimationOptionCurveEaseIn = 1 << 16,
    AnimationOptionCurveEaseOut = 2 << 16,
    AnimationOptionCurveLinear = 3 << 16,
    // Transitions of a whole view (transitionWithView).
    AnimationOptionTransitionNone = 0u << 20,
    AnimationOptionTransitionCrossDissolve = 5u << 20,
};

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };
TimingFunction timingFunctionFor(AnimationCurve curve);

// An explicit animation of one layer key path ("opacity", "position", "bounds",
// "transform", "backgroundColor", "cornerRadius", "borderWidth", "borderColor",
// "shadowOpacity", "shadowRadius", "shadowOffset", "shadowColor" or a custom key).
// Without `toValue` it runs to the model value; without `fromValue` from the
// presentation value.
class BasicAnimation {
public:
    explicit BasicAnimation(std::string keyPath) : keyPath_(std::move(keyPath)) {}
    const std::string& keyPath() const { return keyPath_; }

    std::optional<AnimationValue> fromValue, toValue;
    double duration = 0.25;
    // Seconds after it is added.
    double beginTimeOffset = 0;
    TimingFunction timingFunction = TimingFunction::linear();
    // 0 plays once; HUGE_VAL repeats for ever.
    double repeatCount = 0;
    bool autoreverses = false;
    bool removedOnCompletion = true;
    // Called once when the animation stops (false when removed or replaced first).
    std::function<void(bool finished)> completion;

private:
    std::string keyPath_;
};

}  // namespace ui
