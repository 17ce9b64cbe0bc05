/*
 * Counts finished touches in taps_ until the required number is reached. Between taps a one-shot
 * timer runs: the next touch cancels it, and if it fires first the gesture fails. Movement is
 * measured from the start of the current tap, and reset() clears the count and the timer for a new
 * attempt.
 */
#include "ui/TapGestureRecognizer.h"

#include <cmath>

#include "foundation/RunLoop.h"
#include "ui/Touch.h"

namespace ui {

TapGestureRecognizer::TapGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}

TapGestureRecognizer::~TapGestureRecognizer() { cancelTimer(); }

void TapGestureRecognizer::cancelTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void TapGestureRecognizer::touchesBegan(const std::vector<Touch*>&, const Event&) {
    cancelTimer();
    start_ = locationInView(nullptr);
}

void TapGestureRecognizer::touchesMoved(const std::vector<Touch*>&, const Event&) {
    Point p = locationInView(nullptr);
    if (std::hypot(p.x - start_.x, p.y - start_.y) > kAllowableMovement)
        setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesEnded(const std::vector<Touch*>&, const Event&) {
    if (++taps_ >= tapsRequired_) {
        setState(GestureRecognizerStateRecognized);
        return;
    }
    // The timer holds only a weak reference, so a pending wait does not keep the recognizer alive.
    // The state check leaves an already decided gesture alone.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    timer_ = foundation::Timer::scheduledTimer(kMaximumTapInterval, false, [weak](auto&) {
        if (auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock()))
            if (self->state() == GestureRecognizerState::Possible)
                self->setState(GestureRecognizerState::Failed);
    });
}

void TapGestureRecognizer::reset() {
    cancelTimer();
    taps_ = 0;
}

}  // namespace ui
