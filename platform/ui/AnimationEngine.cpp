/*
 * Turns time into animated layer values: timing curves and springs give a progress, and key paths
 * map layer properties to plain numbers and back. Property changes collected by an
 * AnimationContext become LayerAnimations in commit(), which starts each from the old value while
 * the model already holds the new one. Animations may share an AnimationGroup, which counts them
 * and runs its completions once when the last has ended. A one-shot timer later asks the layers to
 * drop what has finished. The context stack and the list of animated layers are static state
 * without locks, so use them from one thread.
 */
#include "ui/internal/AnimationEngine.h"

#include <algorithm>
#include <cmath>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Layer.h"

namespace ui {

double TimingFunction::evaluate(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    // With both control points on the diagonal x(s) and y(s) are the same polynomial, so progress
    // equals time.
    if (c1x == c1y && c2x == c2y) return t;  // linear
    // Solve x(s) = t for the curve parameter s by Newton steps, then bisection.
    auto bez = [](double s, double p1, double p2) {
        double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    auto dbez = [](double s, double p1, double p2) {
        double u = 1 - s;
        return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
    };
    double s = t;
    for (int i = 0; i < 8; ++i) {
        double x = bez(s, c1x, c2x) - t;
        double d = dbez(s, c1x, c2x);
        // Tested before the slope, because easeOut at t = 0 and easeIn at t = 1 have a zero slope
        // exactly where the guess is already the answer.
        if (std::fabs(x) < 1e-9) return bez(s, c1y, c2y);
        if (std::fabs(d) < 1e-9) break;
        s -= x / d;
    }
    // Reached when Newton meets a flat slope or has not converged in eight steps. Halving needs
    // x(s) to rise over 0..1, which holds while c1x and c2x lie within 0..1.
    double lo = 0, hi = 1;
    s = t;
    for (int i = 0; i < 60; ++i) {
        double x = bez(s, c1x, c2x);
        if (std::fabs(x - t) < 1e-10) break;
        (x < t ? lo : hi) = s;
        s = (lo + hi) / 2;
    }
    return bez(s, c1y, c2y);
}

TimingFunction timingFunctionFor(AnimationCurve curve) {
    switch (curve) {
        case AnimationCurve::EaseIn:
            return TimingFunction::easeIn();
        case AnimationCurve::EaseOut:
            return TimingFunction::easeOut();
        case AnimationCurve::Linear:
            return TimingFunction::linear();
        case AnimationCurve::EaseInOut:
            break;
    }
    // Placed after the switch so that a value outside the enum also returns a curve.
    return TimingFunction::easeInEaseOut();
}

// `n` tells how many leading numbers count. The rest stay zero, which matters because equality
// compares all six. The order chosen in these overloads is the one writeAnimatable indexes by.
AnimationValue AnimationValue::of(double x) {
    AnimationValue v;
    v.v[0] = x, v.n = 1;
    return v;
}
AnimationValue AnimationValue::of(Point p) {
    AnimationValue v;
    v.v = {p.x, p.y}, v.n = 2;
    return v;
}
AnimationValue AnimationValue::of(Size s) {
    AnimationValue v;
    v.v = {s.width, s.height}, v.n = 2;
    return v;
}
AnimationValue AnimationValue::of(const Rect& r) {
    AnimationValue v;
    v.v = {r.origin.x, r.origin.y, r.size.width, r.size.height}, v.n = 4;
    return v;
}
AnimationValue AnimationValue::of(Color c) {
    AnimationValue v;
    v.v = {c.r, c.g, c.b, c.a}, v.n = 4;
    return v;
}
AnimationValue AnimationValue::of(const AffineTransform& t) {
    AnimationValue v;
    v.v = {t.a, t.b, t.c, t.d, t.tx, t.ty}, v.n = 6;
    return v;
}

// A single unfinished animation makes the result false for the whole group: with three animations
// of which one is replaced, the completions get false once the third has ended.
void AnimationGroup::animationEnded(bool finished) {
    if (!finished) allFinished = false;
    if (--pending <= 0) fire(allFinished);
}

void AnimationGroup::fire(bool finished) {
    if (fired) return;
    // Marked and emptied before the blocks run, so a block that leads back here cannot run them
    // twice.
    fired = true;
    auto blocks = std::move(completions);
    for (auto& b : blocks)
        if (b) b(finished);
}

// Endless and driver-run animations get a huge finite time. Otherwise, begin 10, duration 0.5,
// three repeats and autoreverse give 10 + 0.5 * 3 * 2 = 13; a repeat count of 0 counts as one
// cycle.
double LayerAnimation::endTime() const {
    if (driver) return 1e308;
    if (std::isinf(repeatCount)) return 1e308;
    double cycles = repeatCount > 0 ? repeatCount : 1;
    return begin + duration * cycles * (autoreverses ? 2 : 1);
}

bool LayerAnimation::isFinished(double now) const {
    if (driver) return false;
    // The small tolerance lets a timer set for the exact end time count as on time despite
    // rounding.
    return now >= endTime() - 1e-9;
}

// Finds the raw fraction t first, then shapes it by spring or curve. The result can pass 1 with a
// spring that overshoots.
double LayerAnimation::progress(double now) const {
    double t;
    if (driver) {
        // A driver replaces the clock altogether: begin, duration and repeats play no part.
        t = std::clamp(driver->fraction(), 0.0, 1.0);
    } else if (duration <= 0) {
        // Handled apart because the phase below divides by duration; the value jumps at the begin
        // time.
        t = now >= begin ? 1 : 0;
    } else {
        double elapsed = now - begin;
        if (elapsed <= 0) {
            // During a delay the animation holds its starting value.
            t = 0;
        } else if (isFinished(now)) {
            // Autoreverse ends where it began, so its final fraction is 0.
            t = autoreverses ? 0 : 1;
        } else {
            double cycle = duration * (autoreverses ? 2 : 1);
            double phase = std::fmod(elapsed, cycle) / duration;
            // The second half of a cycle runs backwards: duration 0.5 with autoreverse, 0.8 s
            // after the start, has phase 1.6 and so t = 0.4.
            t = phase > 1 ? 2 - phase : phase;
        }
    }
    if (spring) return springProgress(t, damping, velocity);
    return timing.evaluate(t);
}

// Position of a damped spring moving from 0 to 1, where `velocity` is the slope at t = 0. The ends
// are returned exactly, since the formulas only come close to 1.
double springProgress(double t, double damping, double velocity) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    // Keeps the division below away from zero.
    double zeta = std::max(damping, 0.01);
    if (zeta < 1) {
        double w0 = 6.9 / zeta;  // the envelope falls to 0.1 % at the end
        // Real and above zero because zeta is below 1 here; this is why larger values take the
        // other branch.
        double wd = w0 * std::sqrt(1 - zeta * zeta);
        double e = std::exp(-zeta * w0 * t);
        return 1 - e * (std::cos(wd * t) + (zeta * w0 - velocity) / wd * std::sin(wd * t));
    }
    // Any damping of 1 or more uses the critically damped form, which does not oscillate. Without
    // initial velocity about 0.05 % is left at the end: 11 * exp(-10).
    double w0 = 10;
    return 1 - std::exp(-w0 * t) * (1 + (w0 - velocity) * t);
}

AnimationValue readAnimatable(const LayerState& s, const std::string& key) {
    if (key == "opacity") return AnimationValue::of(s.opacity);
    if (key == "position") return AnimationValue::of(s.position);
    if (key == "bounds") return AnimationValue::of(s.bounds);
    if (key == "transform") return AnimationValue::of(s.transform);
    if (key == "backgroundColor") return AnimationValue::of(s.backgroundColor);
    if (key == "cornerRadius") return AnimationValue::of(s.cornerRadius);
    if (key == "borderWidth") return AnimationValue::of(s.borderWidth);
    if (key == "borderColor") return AnimationValue::of(s.borderColor);
    if (key == "shadowColor") return AnimationValue::of(s.shadowColor);
    if (key == "shadowOpacity") return AnimationValue::of(s.shadowOpacity);
    if (key == "shadowOffset") return AnimationValue::of(s.shadowOffset);
    if (key == "shadowRadius") return AnimationValue::of(s.shadowRadius);
    // An unknown key is not an error; it is looked up as a custom value of one number.
    return AnimationValue::of(s.customValue(key));
}

// The numbers are taken by position without looking at v.n, so the value must have been made for
// the same kind of property. A new key needs a branch here and in readAnimatable.
void writeAnimatable(LayerState& s, const std::string& key, const AnimationValue& v) {
    const auto& a = v.v;
    if (key == "opacity")
        s.opacity = a[0];
    else if (key == "position")
        s.position = {a[0], a[1]};
    else if (key == "bounds")
        s.bounds = Rect(a[0], a[1], a[2], a[3]);
    else if (key == "transform")
        s.transform = {a[0], a[1], a[2], a[3], a[4], a[5]};
    else if (key == "backgroundColor")
        s.backgroundColor = Color(a[0], a[1], a[2], a[3]);
    else if (key == "cornerRadius")
        s.cornerRadius = a[0];
    else if (key == "borderWidth")
        s.borderWidth = a[0];
    else if (key == "borderColor")
        s.borderColor = Color(a[0], a[1], a[2], a[3]);
    else if (key == "shadowColor")
        s.shadowColor = Color(a[0], a[1], a[2], a[3]);
    else if (key == "shadowOpacity")
        s.shadowOpacity = a[0];
    else if (key == "shadowOffset")
        s.shadowOffset = {a[0], a[1]};
    else if (key == "shadowRadius")
        s.shadowRadius = a[0];
    else {
        // An existing entry is updated in place, so a custom key is stored at most once through
        // this path.
        for (auto& [k, val] : s.custom)
            if (k == key) {
                val = a[0];
                return;
            }
        s.custom.emplace_back(key, a[0]);
    }
}

namespace {
// The stack does not own its contexts; each must stay alive until it is popped.
std::vector<AnimationContext*>& contextStack() {
    static std::vector<AnimationContext*> stack;
    return stack;
}
// Weak references, so being listed does not keep a layer alive.
std::vector<std::weak_ptr<Layer>>& animatedLayers() {
    static std::vector<std::weak_ptr<Layer>> layers;
    return layers;
}
}  // namespace

AnimationContext* AnimationContext::current() {
    auto& s = contextStack();
    return s.empty() ? nullptr : s.back();
}
void AnimationContext::push(AnimationContext* context) { contextStack().push_back(context); }
void AnimationContext::pop() {
    if (!contextStack().empty()) contextStack().pop_back();
}

std::vector<std::weak_ptr<Layer>> AnimationContext::commit(double now) {
    std::vector<std::weak_ptr<Layer>> touched;
    std::vector<std::pair<const Layer*, std::string>> seen;
    for (auto& change : changes) {
        auto layer = change.layer.lock();
        if (!layer) continue;
        std::pair<const Layer*, std::string> id{layer.get(), change.key};
        // The first record of a layer and key wins, because it holds the value from before the
        // block. For opacity set 1 to 0.5 and then to 0, one animation runs from 1 to 0.
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(id);
        AnimationValue to = readAnimatable(layer->model(), change.key);
        // A property that ended where it started gets no animation and does not count in the
        // group.
        if (to == change.from) continue;
        auto anim = std::make_shared<LayerAnimation>();
        anim->from = change.from;
        anim->begin = now + delay;
        anim->duration = duration;
        anim->timing = timing;
        anim->spring = spring;
        anim->damping = damping;
        anim->velocity = velocity;
        anim->repeatCount = repeat ? HUGE_VAL : 0;
        anim->autoreverses = autoreverse;
        // A driven animation never reports itself finished, so a group waiting for it could stay
        // pending.
        anim->group = driver ? nullptr : group;
        anim->driver = driver;
        // Counted before the layer receives it, so an end reported during the add would already be
        // matched.
        if (anim->group) ++group->pending;
        layer->addLayerAnimation(change.key, anim);
        // A layer is listed once per animated key, so it can appear more than once.
        touched.push_back(layer);
    }
    return touched;
}

double animationNow() { return foundation::Clock::current().monotonic(); }

void scheduleAnimationEnd(double seconds, std::vector<std::weak_ptr<Layer>> layers) {
    // Fires once and reads the clock again at that moment. Holding the layers weakly lets them be
    // destroyed in the meantime, and a negative delay becomes 0.
    foundation::Timer::scheduledTimer(foundation::RunLoop::main(), std::max(0.0, seconds), false,
                                      [layers = std::move(layers)](foundation::Timer&) {
                                          double now = animationNow();
                                          for (auto& w : layers)
                                              if (auto l = w.lock())
                                                  l->pruneFinishedAnimations(now);
                                      });
}

void registerAnimatedLayer(const std::shared_ptr<Layer>& layer) {
    auto& layers = animatedLayers();
    // Dead entries are swept on each registration, which keeps the list from growing as layers
    // come and go.
    layers.erase(std::remove_if(layers.begin(), layers.end(),
                                [](const std::weak_ptr<Layer>& w) { return w.expired(); }),
                 layers.end());
    for (auto& w : layers)
        if (w.lock() == layer) return;
    layers.push_back(layer);
}

bool hasRunningAnimations() {
    // Being listed is not enough, since layers stay registered after their animations end; each
    // living one is asked.
    for (auto& w : animatedLayers())
        if (auto l = w.lock(); l && l->hasAnimations()) return true;
    return false;
}

}  // namespace ui
