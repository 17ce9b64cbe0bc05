/*
 * Slides a one-line child label sideways inside a clipping view. The position is worked out from
 * the time since start_ rather than added up frame by frame, so late frames cause no drift.
 * Setters that affect the motion go through restartLabel; those, layout, a change of window and a
 * return to sight all reach update, which decides whether a timer should run. tick then moves the
 * label and picks the kind of timer: timer_ holds either a repeating frame timer or a one-shot
 * that sleeps through a rest.
 */
#include "ui/MarqueeLabel.h"

#include <algorithm>
#include <cmath>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Label.h"

namespace ui {

namespace {
constexpr double kMarqueeLabelFrameInterval = 1.0 / 60;
double marqueeClockNow() { return foundation::Clock::current().monotonic(); }
}  // namespace

MarqueeLabel::MarqueeLabel(const Rect& frame) : View(frame) {
    setClipsToBounds(true);
    label_ = std::make_shared<Label>();
    label_->setNumberOfLines(1);
    addSubview(label_);
    start_ = marqueeClockNow();
}

MarqueeLabel::~MarqueeLabel() { stopTimer(); }

const std::string& MarqueeLabel::text() const { return label_->text(); }

void MarqueeLabel::setText(std::string_view text) {
    if (text == label_->text()) return;
    label_->setText(text);
    restartLabel();
}

void MarqueeLabel::setFont(const Font& font) {
    label_->setFont(font);
    restartLabel();
}

void MarqueeLabel::setTextColor(Color color) { label_->setTextColor(color); }

void MarqueeLabel::setScrollRate(double pointsPerSecond) {
    // The floor of 1 keeps the division by rate_ in tick finite.
    rate_ = std::max(pointsPerSecond, 1.0);
    restartLabel();
}

void MarqueeLabel::setPauseDuration(double seconds) {
    pause_ = std::max(seconds, 0.0);
    restartLabel();
}

void MarqueeLabel::setLabelized(bool labelized) {
    labelized_ = labelized;
    restartLabel();
}

void MarqueeLabel::restartLabel() {
    start_ = marqueeClockNow();
    offset_ = 0;
    // offset_ is already 0 here and tick moves the label only when the offset changes, so it is
    // the layout pass that puts a scrolled label back.
    setNeedsLayout();
    update();
}

Size MarqueeLabel::intrinsicContentSize() const { return label_->intrinsicContentSize(); }

double MarqueeLabel::overflow() const {
    double textWidth = label_->intrinsicContentSize().width;
    return std::max(0.0, std::ceil(textWidth) - bounds().width());
}

bool MarqueeLabel::needsScrolling() const { return !labelized_ && overflow() > 0.5; }

void MarqueeLabel::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    double width = std::max(b.width(), std::ceil(label_->intrinsicContentSize().width));
    label_->setFrame({-offset_, 0, width, b.height()});
    update();
}

void MarqueeLabel::didMoveToWindow() { update(); }

// Time out of sight is taken out of the cycle by moving start_ forward. With start_ at 10, hidden
// at 12 and shown at 20, start_ becomes 18, so the elapsed time is still 2.
void MarqueeLabel::windowVisibilityDidChange() {
    if (isWindowOutOfSight()) {
        stopTimer();
        hiddenAt_ = marqueeClockNow();
        return;
    }
    // Goes on from where it stopped (from the start, when restarted while out of sight).
    if (hiddenAt_ >= 0) start_ += marqueeClockNow() - std::max(hiddenAt_, start_);
    hiddenAt_ = -1;
    update();
}

// One cycle: rest, out, rest, back.
void MarqueeLabel::tick() {
    // With an overflow of 60, a rate of 30 and a pause of 1.5, travel is 2 and the cycle 7
    // seconds. At t = 2.5 the offset is (2.5 - 1.5) * 30 = 30; at t = 6, on the way back, it is 60
    // - (6 - 3 - 2) * 30 = 30 again.
    double distance = overflow();
    double travel = distance / rate_;
    double cycle = 2 * (pause_ + travel);
    double t = std::fmod(std::max(0.0, marqueeClockNow() - start_), cycle);
    double offset;
    if (t < pause_)
        offset = 0;
    else if (t < pause_ + travel)
        offset = (t - pause_) * rate_;
    else if (t < 2 * pause_ + travel)
        offset = distance;
    else
        offset = distance - (t - 2 * pause_ - travel) * rate_;
    offset = std::clamp(offset, 0.0, distance);
    if (offset != offset_) {
        offset_ = offset;
        Rect f = label_->frame();
        label_->setFrame({-offset_, f.minY(), f.width(), f.height()});
    }
    // At rest the text stands still: no frames until it moves again.
    double rest = 0;
    if (t < pause_)
        rest = pause_ - t;
    else if (t >= pause_ + travel && t < 2 * pause_ + travel)
        rest = 2 * pause_ + travel - t;
    if (!timer_) return;
    // An interval other than the frame interval marks the one-shot rest timer.
    const bool sleeping = timer_->timeInterval() != kMarqueeLabelFrameInterval;
    if (rest > 2 * kMarqueeLabelFrameInterval) {
        // A new text, rate or width moves the end of the rest.
        if (sleeping && std::fabs(timer_->fireTime() - (marqueeClockNow() + rest)) <=
                            kMarqueeLabelFrameInterval)
            return;
        stopTimer();
        std::weak_ptr<Responder> weak = weak_from_this();
        timer_ = foundation::Timer::scheduledTimer(rest, false, [weak](auto&) {
            auto self = weak.lock();
            if (!self) return;
            auto* label = static_cast<MarqueeLabel*>(self.get());
            // The fired one-shot must go first, because startTimer does nothing while timer_ is
            // set.
            label->timer_.reset();
            label->update();
        });
    } else if (sleeping) {
        stopTimer();
        startTimer();
    }
}

void MarqueeLabel::update() {
    if (window() && needsScrolling()) {
        if (isWindowOutOfSight()) return;  // windowVisibilityDidChange resumes it
        startTimer();
        tick();
    } else {
        stopTimer();
        if (offset_ != 0) {
            offset_ = 0;
            setNeedsLayout();
        }
    }
}

void MarqueeLabel::startTimer() {
    if (timer_) return;
    std::weak_ptr<Responder> weak = weak_from_this();
    timer_ = foundation::Timer::scheduledTimer(kMarqueeLabelFrameInterval, true, [weak](auto&) {
        if (auto self = weak.lock()) static_cast<MarqueeLabel*>(self.get())->tick();
    });
}

void MarqueeLabel::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

}  // namespace ui
