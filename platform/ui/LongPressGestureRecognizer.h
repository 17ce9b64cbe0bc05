/*
 * Declares a recognizer that waits by means of a timer it owns, started and cancelled by its touch
 * handlers and dropped again by reset and the destructor.
 */
#pragma once
// Begins once a touch has been held long enough without moving far; continuous after that.
#include <memory>

#include "ui/GestureRecognizer.h"

namespace foundation {
class Timer;
}

namespace ui {

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    explicit LongPressGestureRecognizer(Action action = {});
    ~LongPressGestureRecognizer() override;
    const char* className() const override { return "LongPressGestureRecognizer"; }
    // Shared ownership is needed: without it weak_from_this() yields an empty pointer, and the
    // timer's callback would do nothing.
    static std::shared_ptr<LongPressGestureRecognizer> create(Action action = {}) {
        return std::make_shared<LongPressGestureRecognizer>(std::move(action));
    }

    double minimumPressDuration() const { return minimumPressDuration_; }
    // Read when the touch goes down, so a change during a press counts from the next one.
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double points) { allowableMovement_ = points; }

protected:
    void touchesBegan(const std::vector<Touch*>&, const Event&) override;
    void touchesMoved(const std::vector<Touch*>&, const Event&) override;
    void touchesEnded(const std::vector<Touch*>&, const Event&) override;
    void reset() override;

private:
    void cancelTimer();
    double minimumPressDuration_ = 0.5;
    double allowableMovement_ = 10;
    Point start_;
    // Stays set after firing, until the touch ends or the recognizer is reset.
    std::shared_ptr<foundation::Timer> timer_;
};

}  // namespace ui
