#pragma once
// Recognizes a quick stroke in one of the permitted directions.
#include <memory>

#include "ui/GestureRecognizer.h"

namespace ui {

enum SwipeDirection : unsigned {
    SwipeDirectionRight = 1 << 0,
    SwipeDirectionLeft = 1 << 1,
    SwipeDirectionUp = 1 << 2,
    SwipeDirectionDown = 1 << 3,
};

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    explicit SwipeGestureRecognizer(Action action = {});
    const char* className() const override { return "SwipeGestureRecognizer"; }
    static std::shared_ptr<SwipeGestureRecognizer> create(Action action = {}) {
        return std::make_shared<SwipeGestureRecognizer>(std::move(action));
    }

    unsigned direction() const { return direction_; }
    void setDirection(unsigned direction) { direction_ = direction; }

    // The stroke must cover this distance within this time, mostly along one axis.
    static constexpr double kMinimumDistance = 50;
    static constexpr double kMaximumDuration = 0.5;

protected:
    void touchesBegan(const std::vector<Touch*>&, const Event&) override;
    void touchesMoved(const std::vector<Touch*>&, const Event&) override;
    void touchesEnded(const std::vector<Touch*>&, const Event&) override;

private:
    unsigned direction_ = SwipeDirectionRight;
    Point start_;
    double startTime_ = 0;
};

}  // namespace ui
