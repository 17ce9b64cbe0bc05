/*
 * Turns a held touch into a continuous gesture. The first touch records its position and starts a
 * one-shot timer, which moves the state from Possible to Began unless movement or lifting cancels
 * it first. Later moves then report Changed, and lifting reports Ended.
 */
#include "ui/LongPressGestureRecognizer.h"

#include <cmath>

#include "foundation/RunLoop.h"

namespace ui {

using S = GestureRecognizerState;

LongPressGestureRecognizer::LongPressGestureRecognizer(Action action)
    : GestureRecognizer(std::move(action)) {}

LongPressGestureRecognizer::~LongPressGestureRecognizer() { cancelTimer(); }

void LongPressGestureRecognizer::cancelTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void LongPressGestureRecognizer::touchesBegan(const std::vector<Touch*>&, const Event&) {
    // A further finger neither restarts the timer nor replaces the start point.
    if (numberOfTouches() > 1) return;
    start_ = locationInView(nullptr);
    // Held weakly, so a pending timer does not keep the recognizer alive.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    timer_ = foundation::Timer::scheduledTimer(minimumPressDuration_, false, [weak](auto&) {
        if (auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock()))
            if (self->state() == S::Possible && self->numberOfTouches() > 0)
                self->setState(S::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const std::vector<Touch*>&, const Event&) {
    Point p = locationInView(nullptr);
    if (state() == S::Possible) {
        // Straight-line distance: with the default of 10, moving by (6, 8) is still allowed.
        if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement_) {
            cancelTimer();
            setState(S::Failed);
        }
    } else if (state() == S::Began || state() == S::Changed) {
        setState(S::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const std::vector<Touch*>&, const Event&) {
    cancelTimer();
    setState(state() == S::Possible ? S::Failed : S::Ended);
}

void LongPressGestureRecognizer::reset() { cancelTimer(); }

}  // namespace ui
