/*
 * Checks how animated values move between a start and an end, at chosen moments of virtual time. A
 * change made in an animation block reaches the model at once, while the layer's presentation
 * travels there as the run loop advances, so tests read the two separately. Completion handlers
 * tell whether an animation ended by itself or was cut short. The same rules are then checked for
 * animations added directly to a layer, for an animator that can be paused and scrubbed, and for
 * custom layer values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Animation.h"
#include "ui/Layer.h"
#include "ui/PropertyAnimator.h"
#include "ui/View.h"

using namespace ui;
using foundation::RunLoop;

namespace {
// The opacity as it is on screen at this moment; alpha() gives the model's value, which is already
// the final one during an animation.
double presentedAlpha(const View& v) { return v.layer()->presentation().opacity; }
}  // namespace

TEST(Animation, TimingCurves) {
    EXPECT_DOUBLE_EQ(TimingFunction::linear().evaluate(0.3), 0.3);
    // This curve is symmetric about its middle, so half the time gives half the way. Easing in
    // lags behind that point and easing out is ahead of it.
    EXPECT_NEAR(TimingFunction::easeInEaseOut().evaluate(0.5), 0.5, 1e-6);
    EXPECT_LT(TimingFunction::easeIn().evaluate(0.5), 0.5);
    EXPECT_GT(TimingFunction::easeOut().evaluate(0.5), 0.5);
    EXPECT_DOUBLE_EQ(TimingFunction::easeIn().evaluate(1), 1);
}

TEST(Animation, ViewAnimationAtMidpointAndEnd) {
    foundation::ScopedVirtualClock clock;
    auto v = View::create({0, 0, 100, 100});
    int completions = 0;
    bool finished = false;
    View::animate(
        0.3,
        [&] {
            v->setAlpha(0);
            v->setFrame({100, 0, 200, 100});
        },
        [&](bool f) {
            ++completions;
            finished = f;
        });
    // The model takes the new values at once; the presentation moves over time.
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_EQ(v->frame(), Rect(100, 0, 200, 100));
    EXPECT_NEAR(presentedAlpha(*v), 1.0, 1e-9);
    RunLoop::main().advance(0.15);
    // Half of 0.3 seconds on a symmetric curve is half the way: x from 0 to 100 is at 50, and
    // width from 100 to 200 is at 150.
    EXPECT_NEAR(presentedAlpha(*v), 0.5, 1e-6);
    Rect mid = v->layer()->presentation().frame();
    EXPECT_NEAR(mid.origin.x, 50, 1e-6);
    EXPECT_NEAR(mid.size.width, 150, 1e-6);
    EXPECT_EQ(completions, 0);
    RunLoop::main().advance(0.15);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(v->layer()->hasAnimations());
    EXPECT_NEAR(presentedAlpha(*v), 0.0, 1e-9);
    // Running on for another second must not call the completion again.
    RunLoop::main().advance(1);
    EXPECT_EQ(completions, 1);
}

TEST(Animation, CurvesDelaysAndSprings) {
    foundation::ScopedVirtualClock clock;
    struct Case {
        const char* name;
        std::function<void(View&)> start;
        // `at` is the time in seconds after the start when the opacity is read. It goes from 1 to
        // 0, so a quarter of a linear second gives 0.75, and 1.0 with a delay of 0.5 is halfway,
        // 0.5.
        double at, expected, tolerance;
    };
    std::vector<Case> cases = {
        {"linear",
         [](View& v) { View::animate(1, 0, AnimationOptionCurveLinear, [&] { v.setAlpha(0); }); },
         0.25, 0.75, 1e-6},
        {"ease in is slow at first",
         [](View& v) { View::animate(1, 0, AnimationOptionCurveEaseIn, [&] { v.setAlpha(0); }); },
         0.25, 1 - TimingFunction::easeIn().evaluate(0.25), 1e-6},
        {"delay holds the start value",
         [](View& v) { View::animate(1, 0.5, AnimationOptionCurveLinear, [&] { v.setAlpha(0); }); },
         0.4, 1.0, 1e-9},
        {"delay then runs",
         [](View& v) { View::animate(1, 0.5, AnimationOptionCurveLinear, [&] { v.setAlpha(0); }); },
         1.0, 0.5, 1e-6},
        {"underdamped spring overshoots",
         [](View& v) { View::animateWithSpring(1, 0, 0.3, 0, 0, [&] { v.setAlpha(0); }); }, 0.14,
         -0.05, 0.1},
    };
    for (auto& c : cases) {
        auto v = View::create();
        c.start(*v);
        RunLoop::main().advance(c.at);
        // A case with "spring" in its name is checked just for having gone below 0, the end value,
        // and its expected number and tolerance are not used. The name therefore decides which
        // check runs.
        if (std::string(c.name).find("spring") != std::string::npos)
            EXPECT_LT(presentedAlpha(*v), 0.0) << c.name;
        else
            EXPECT_NEAR(presentedAlpha(*v), c.expected, c.tolerance) << c.name;
        // Two more seconds outlast the longest case, a delay of 0.5 plus a duration of 1, so each
        // must have come to rest at 0.
        RunLoop::main().advance(2);
        EXPECT_NEAR(presentedAlpha(*v), 0.0, 1e-9) << c.name;
    }
}

TEST(Animation, ReplacedAnimationCompletesUnfinishedAndNewOneStartsFromPresentation) {
    foundation::ScopedVirtualClock clock;
    auto v = View::create();
    std::vector<bool> first, second;
    View::animate(
        0.4, 0, AnimationOptionCurveLinear, [&] { v->setAlpha(0); },
        [&](bool f) { first.push_back(f); });
    RunLoop::main().advance(0.2);
    View::animate(
        0.2, 0, AnimationOptionCurveLinear, [&] { v->setAlpha(1); },
        [&](bool f) { second.push_back(f); });
    // Replacing the animation ends the first one there and then, as unfinished, without a turn of
    // the run loop.
    EXPECT_EQ(first, std::vector<bool>{false});
    EXPECT_NEAR(presentedAlpha(*v), 0.5, 1e-6);
    RunLoop::main().advance(0.1);
    // The second animation goes from the 0.5 that was on screen to 1 in 0.2 seconds, so after 0.1
    // it is at 0.75. Starting from the model's 0 would give 0.5.
    EXPECT_NEAR(presentedAlpha(*v), 0.75, 1e-6);
    RunLoop::main().advance(0.1);
    EXPECT_EQ(second, std::vector<bool>{true});
    // The first handler is not called again at the time when its animation would have ended.
    EXPECT_EQ(first.size(), 1u);
}

TEST(Animation, NoChangesOrWithoutAnimationCompletesOnTheNextTurn) {
    foundation::ScopedVirtualClock clock;
    auto v = View::create();
    int calls = 0;
    View::animate(
        0.3, [] {}, [&](bool f) { calls += f ? 1 : 100; });
    // Nothing was changed, so there is nothing to wait for, yet the handler is put off to the next
    // turn and does not run inside animate().
    EXPECT_EQ(calls, 0);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);
    // The outer block wins over the animation inside it: the value is set with no animation on the
    // layer.
    View::performWithoutAnimation([&] { View::animate(0.3, [&] { v->setAlpha(0.2); }); });
    EXPECT_FALSE(v->layer()->hasAnimations());
    EXPECT_EQ(v->alpha(), 0.2);
}

TEST(Animation, LayerBasicAnimationLeavesTheModelAlone) {
    foundation::ScopedVirtualClock clock;
    auto layer = Layer::create();
    layer->setCornerRadius(2);
    BasicAnimation a("cornerRadius");
    // The start is given as 0 although the model holds 2; the animation runs between its own two
    // values, so halfway it shows 5.
    a.fromValue = AnimationValue::of(0.0);
    a.toValue = AnimationValue::of(10.0);
    a.duration = 1;
    bool done = false;
    a.completion = [&](bool f) { done = f; };
    layer->addAnimation(a, "round");
    EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"round"});
    RunLoop::main().advance(0.5);
    EXPECT_NEAR(layer->presentation().cornerRadius, 5, 1e-6);
    EXPECT_EQ(layer->cornerRadius(), 2);
    RunLoop::main().advance(0.5);
    EXPECT_TRUE(done);
    // When it is over the animation goes, and the model's value, which it did not change, shows
    // again.
    EXPECT_EQ(layer->presentation().cornerRadius, 2);
    // Removing early reports unfinished; repeats with autoreverse come back.
    BasicAnimation pulse("opacity");
    pulse.fromValue = AnimationValue::of(1.0);
    pulse.toValue = AnimationValue::of(0.0);
    pulse.duration = 0.5;
    pulse.autoreverses = true;
    // Repeats without end, so this animation can end just by being removed.
    pulse.repeatCount = HUGE_VAL;
    int stops = 0;
    pulse.completion = [&](bool f) { stops += f ? 100 : 1; };
    layer->addAnimation(pulse, "pulse");
    RunLoop::main().advance(0.75);
    // 0.5 seconds bring the opacity down to 0, and 0.25 more are half of the way back, so it
    // stands at 0.5.
    EXPECT_NEAR(layer->presentation().opacity, 0.5, 1e-6);
    layer->removeAnimation("pulse");
    // Removal calls the handler once with false; a true would have added 100.
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(layer->hasAnimations());
}

TEST(PropertyAnimator, RunsPausesScrubsAndStops) {
    foundation::ScopedVirtualClock clock;
    auto v = View::create();
    std::vector<ViewAnimatingPosition> ends;
    auto animator = PropertyAnimator::create(1.0, AnimationCurve::Linear, [&] { v->setAlpha(0); });
    animator->addCompletion([&](ViewAnimatingPosition p) { ends.push_back(p); });
    // Creating the animator already applies the changes and makes it active, but the opacity stays
    // at 1 until it is started or scrubbed.
    EXPECT_EQ(animator->state(), ViewAnimatingState::Active);
    EXPECT_NEAR(presentedAlpha(*v), 1.0, 1e-9);
    animator->startAnimation();
    RunLoop::main().advance(0.25);
    EXPECT_NEAR(animator->fractionComplete(), 0.25, 1e-9);
    EXPECT_NEAR(presentedAlpha(*v), 0.75, 1e-6);
    animator->pauseAnimation();
    // Time that passes during a pause does not count towards the animation.
    RunLoop::main().advance(5);
    EXPECT_NEAR(presentedAlpha(*v), 0.75, 1e-6);
    animator->setFractionComplete(0.6);
    EXPECT_NEAR(presentedAlpha(*v), 0.4, 1e-6);
    animator->startAnimation();
    // Started again from 0.6, it has 0.4 of its one second left, so it ends exactly here.
    RunLoop::main().advance(0.4);
    EXPECT_EQ(ends, std::vector<ViewAnimatingPosition>{ViewAnimatingPosition::End});
    EXPECT_EQ(animator->state(), ViewAnimatingState::Inactive);
    EXPECT_NEAR(presentedAlpha(*v), 0.0, 1e-9);

    // Stopping without finishing keeps the current value and calls no completion.
    auto w = View::create();
    bool called = false;
    auto second = PropertyAnimator::create(1.0, AnimationCurve::Linear, [&] { w->setAlpha(0); });
    second->addCompletion([&](ViewAnimatingPosition) { called = true; });
    // Scrubbing works without starting the animator first.
    second->setFractionComplete(0.3);
    second->stopAnimation(true);
    EXPECT_FALSE(called);
    // The model was already 0 from the animation block; stopping writes the value on screen, 1
    // less 0.3, back into it.
    EXPECT_NEAR(w->alpha(), 0.7, 1e-6);
    EXPECT_FALSE(w->layer()->hasAnimations());

    // Pausing on completion keeps the animations at the end, uncompleted.
    auto x = View::create();
    auto third =
        PropertyAnimator::create(0.5, AnimationCurve::EaseInOut, [&] { x->setAlpha(0.5); });
    third->setPausesOnCompletion(true);
    third->startAnimation();
    RunLoop::main().advance(1);
    // At its end after 0.5 seconds it stands still but remains active, so it can be scrubbed back
    // to the start, as the last lines do.
    EXPECT_EQ(third->state(), ViewAnimatingState::Active);
    EXPECT_FALSE(third->isRunning());
    EXPECT_NEAR(presentedAlpha(*x), 0.5, 1e-9);
    third->setFractionComplete(0);
    EXPECT_NEAR(presentedAlpha(*x), 1.0, 1e-9);
}

TEST(PropertyAnimator, CustomLayerValuesAnimateLikeOthers) {
    foundation::ScopedVirtualClock clock;
    auto v = View::create();
    // Set outside an animation block, this is the value the animation starts from.
    v->layer()->setValueForKey("intensity", 0);
    View::animate(0.3, 0, AnimationOptionCurveLinear,
                  [&] { v->layer()->setValueForKey("intensity", 1); });
    RunLoop::main().advance(0.15);
    EXPECT_NEAR(v->layer()->presentation().customValue("intensity"), 0.5, 1e-6);
    // As with alpha, the model has the end value while the presentation is still halfway.
    EXPECT_EQ(v->layer()->valueForKey("intensity"), 1);
}
