/*
 * Shows the time left until a date, computed from the date again on each tick instead of counted
 * down, so a late tick does not make the text drift.
 */
#include "extension/CountdownLabel.h"

#include <cmath>
#include <cstdio>

#include "foundation/RunLoop.h"

namespace extension {

CountdownLabel::~CountdownLabel() {
    if (timer_) timer_->invalidate();
}

std::string CountdownLabel::countdownText(double remaining) {
    // Whole seconds left, rounded up, so the text reaches 0:00 at the date itself.
    const long long s = remaining > 0 ? static_cast<long long>(std::ceil(remaining)) : 0;
    char buf[32];
    // 3723 seconds give "1:02:03", 899 give "14:59".
    if (s >= 3600) {
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    }
    return buf;
}

void CountdownLabel::setTargetDate(foundation::Date target) {
    target_ = target;
    tick();
}

void CountdownLabel::tick() { setText(countdownText(target_.timeIntervalSinceNow())); }

void CountdownLabel::didMoveToWindow() {
    ui::Label::didMoveToWindow();
    // Stops the old timer on each move, so going from one window to another does not leave two
    // running.
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (!window()) return;
    // A weak pointer, so the timer does not keep the label alive.
    std::weak_ptr<CountdownLabel> weak =
        std::static_pointer_cast<CountdownLabel>(shared_from_this());
    timer_ = foundation::Timer::scheduledTimer(1.0, true, [weak](foundation::Timer& t) {
        if (auto self = weak.lock()) self->tick();
        else t.invalidate();
    });
}

}  // namespace extension
