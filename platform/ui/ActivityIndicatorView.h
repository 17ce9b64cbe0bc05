#pragma once
// A spinning indicator of work in progress. It spins on the run loop's clock while
// animating and, by default, is hidden while stopped.
#include <optional>

#include "ui/View.h"

namespace foundation {
class Timer;
}

namespace ui {

enum class ActivityIndicatorViewStyle { Medium, Large };

class ActivityIndicatorView : public View {
public:
    using Ptr = std::shared_ptr<ActivityIndicatorView>;
    static Ptr create(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::Medium) {
        return std::make_shared<ActivityIndicatorView>(style);
    }
    explicit ActivityIndicatorView(
        ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::Medium);
    ~ActivityIndicatorView() override;
    const char* className() const override { return "ActivityIndicatorView"; }

    ActivityIndicatorViewStyle style() const { return style_; }
    void setStyle(ActivityIndicatorViewStyle style);
    std::optional<Color> color() const { return color_; }
    void setColor(std::optional<Color> color);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The step of the spin (0 ... kSteps-1), advanced on the run loop's clock.
    int animationStep() const { return step_; }

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    bool hasContent() const override { return true; }
    void draw(void* cairo, const Rect& bounds) const override;
    void didMoveToWindow() override;
    void windowVisibilityDidChange() override;

    static constexpr int kSteps = 8;
    // One full turn per second.
    static constexpr double kStepInterval = 1.0 / kSteps;

private:
    ActivityIndicatorViewStyle style_;
    std::optional<Color> color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
    int step_ = 0;
    void schedule();
    void unschedule();
    std::shared_ptr<foundation::Timer> timer_;
};

}  // namespace ui
