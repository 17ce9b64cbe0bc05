#include "ui/PanGestureRecognizer.h"

#include <cmath>

namespace ui {

using S = GestureRecognizerState;

namespace {
// Velocity is measured over at least the last tenth of a second of movement (or the whole
// touch, when shorter).
constexpr double kVelocityWindow = 0.1;
}  // namespace

PanGestureRecognizer::PanGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}

Point PanGestureRecognizer::translationInView(const View*) const {
    if (numberOfTouches() == 0 && samples_.empty()) return {};
    Point p = numberOfTouches() ? locationInView(nullptr) : samples_.back().location;
    return {p.x - origin_.x, p.y - origin_.y};
}

void PanGestureRecognizer::setTranslation(Point translation, const View*) {
    Point p = numberOfTouches() ? locationInView(nullptr)
                                : (samples_.empty() ? Point{} : samples_.back().location);
    origin_ = {p.x - translation.x, p.y - translation.y};
}

Point PanGestureRecognizer::velocityInView(const View*) const { return velocity_; }

void PanGestureRecognizer::addSample() {
    double t = now();
    Point p = locationInView(nullptr);
    samples_.push_back({t, p});
    // The oldest sample kept is the newest one at or before the window's start. Moves are
    // stamped when the run loop takes them: a busy moment hands several over at one instant,
    // and a span of a millisecond between two of them would read as a flick of millions of
    // points a second, throwing the page to its end.
    while (samples_.size() > 2 && t - samples_[1].time >= kVelocityWindow) samples_.pop_front();
    const Sample& first = samples_.front();
    double dt = t - first.time;
    if (dt > 0) velocity_ = {(p.x - first.location.x) / dt, (p.y - first.location.y) / dt};
}

void PanGestureRecognizer::touchesBegan(const std::vector<Touch*>&, const Event&) {
    if (numberOfTouches() > 1) return;
    origin_ = locationInView(nullptr);
    samples_.clear();
    velocity_ = {};
    addSample();
}

void PanGestureRecognizer::touchesMoved(const std::vector<Touch*>&, const Event&) {
    addSample();
    if (state() == S::Possible) {
        Point t = translationInView(nullptr);
        if (std::hypot(t.x, t.y) >= kHysteresis) setState(S::Began);
    } else if (state() == S::Began || state() == S::Changed) {
        setState(S::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const std::vector<Touch*>&, const Event&) {
    // A finger resting before lifting has no velocity.
    if (!samples_.empty() && now() - samples_.back().time > kVelocityWindow) velocity_ = {};
    setState(state() == S::Possible ? S::Failed : S::Ended);
}

void PanGestureRecognizer::reset() {
    samples_.clear();
    velocity_ = {};
    origin_ = {};
}

}  // namespace ui
