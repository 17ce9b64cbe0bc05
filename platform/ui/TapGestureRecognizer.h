#pragma once
// Recognizes one or more taps in place; a tap that moves too far or a next tap that
// comes too late fails it.
#include <memory>

#include "ui/GestureRecognizer.h"

namespace foundation {
class Timer;
}

namespace ui {

class TapGestureRecognizer : public GestureRecognizer {
public:
    explicit TapGestureRecognizer(Action action = {});
    ~TapGestureRecognizer() override;
    const char* className() const override { return "TapGestureRecognizer"; }
    static std::shared_ptr<TapGestureRecognizer> create(Action action = {}) {
        return std::make_shared<TapGestureRecognizer>(std::move(action));
    }

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps < 1 ? 1 : taps; }

    // Movement that still counts as a tap, and the longest gap between taps.
    static constexpr double kAllowableMovement = 10;
    static constexpr double kMaximumTapInterval = 0.35;

protected:
    void touchesBegan(const std::vector<Touch*>&, const Event&) override;
    void touchesMoved(const std::vector<Touch*>&, const Event&) override;
    void touchesEnded(const std::vector<Touch*>&, const Event&) override;
    void reset() override;

private:
    void cancelTimer();
    int tapsRequired_ = 1;
    int taps_ = 0;
    Point start_;
    std::shared_ptr<foundation::Timer> timer_;
};

}  // namespace ui
