/*
 * Judges a swipe while the finger is still moving: touchesBegan records where and when the stroke
 * started, and touchesMoved measures from there until distance, direction or time settles it.
 */
#include "ui/SwipeGestureRecognizer.h"

#include <cmath>

namespace ui {

using S = GestureRecognizerState;

SwipeGestureRecognizer::SwipeGestureRecognizer(Action action)
    : GestureRecognizer(std::move(action)) {}

void SwipeGestureRecognizer::touchesBegan(const std::vector<Touch*>&, const Event&) {
    start_ = locationInView(nullptr);
    startTime_ = now();
}

void SwipeGestureRecognizer::touchesMoved(const std::vector<Touch*>&, const Event&) {
    if (now() - startTime_ > kMaximumDuration) {
        setState(S::Failed);
        return;
    }
    Point p = locationInView(nullptr);
    double dx = p.x - start_.x, dy = p.y - start_.y;
    bool horizontal = std::fabs(dx) >= std::fabs(dy);
    double along = horizontal ? std::fabs(dx) : std::fabs(dy);
    double across = horizontal ? std::fabs(dy) : std::fabs(dx);
    if (along < kMinimumDistance) return;
    unsigned dir = horizontal ? (dx > 0 ? SwipeDirectionRight : SwipeDirectionLeft)
                              : (dy > 0 ? SwipeDirectionDown : SwipeDirectionUp);
    // Drift may be at most half the travel: 60 right and 25 down passes, as 25 <= 30, while 60
    // right and 35 down fails, as does a direction outside the mask.
    if ((direction_ & dir) && across <= along * 0.5)
        setState(GestureRecognizerStateRecognized);
    else
        setState(S::Failed);
}

void SwipeGestureRecognizer::touchesEnded(const std::vector<Touch*>&, const Event&) {
    setState(S::Failed);
}

}  // namespace ui
