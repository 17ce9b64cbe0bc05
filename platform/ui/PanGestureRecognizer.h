#pragma once
// Begins once a touch has moved past a small distance; reports translation and velocity
// (points per second on the run loop's clock).
#include <deque>
#include <memory>

#include "ui/GestureRecognizer.h"

namespace ui {

class PanGestureRecognizer : public GestureRecognizer {
public:
    explicit PanGestureRecognizer(Action action = {});
    const char* className() const override { return "PanGestureRecognizer"; }
    static std::shared_ptr<PanGestureRecognizer> create(Action action = {}) {
        return std::make_shared<PanGestureRecognizer>(std::move(action));
    }

    // Translations are the same in every unrotated, unscaled view; `view` is kept for
    // the platform's shape.
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    Point velocityInView(const View* view) const;

    static constexpr double kHysteresis = 10;

protected:
    void touchesBegan(const std::vector<Touch*>&, const Event&) override;
    void touchesMoved(const std::vector<Touch*>&, const Event&) override;
    void touchesEnded(const std::vector<Touch*>&, const Event&) override;
    void reset() override;

private:
    struct Sample {
        double time;
        Point location;
    };
    Point origin_;
    std::deque<Sample> samples_;
    Point velocity_;
    void addSample();
};

}  // namespace ui
