#pragma once
// A placeholder that shimmers while content loads: its content view is drawn dimmed with
// a brighter band sweeping across it, then a pause, again and again.
#include <memory>

#include "ui/View.h"

namespace ui {

class GradientLayer;

class ShimmerView : public View {
public:
    using Ptr = std::shared_ptr<ShimmerView>;
    explicit ShimmerView(const Rect& frame = {});
    ~ShimmerView() override;
    const char* className() const override { return "ShimmerView"; }

    // The view that shimmers (added as a subview filling this one).
    const View::Ptr& contentView() const { return content_; }
    void setContentView(View::Ptr content);
    bool isShimmering() const { return shimmering_; }
    void setShimmering(bool shimmering);
    // Seconds between two sweeps (default 0.4).
    double pauseDuration() const { return pause_; }
    void setPauseDuration(double seconds);
    // Points per second of the band (default 230).
    double speed() const { return speed_; }
    void setSpeed(double pointsPerSecond);
    // The dimmed content's opacity outside the band (default 0.5).
    static constexpr double kDimmedOpacity = 0.5;
    // Seconds one sweep and its pause take.
    double cycleDuration() const;
    // The band's centre now, in the content's coordinates (for tests and drawing).
    double bandCentre() const;

    void layoutSubviews() override;

private:
    void restart();
    View::Ptr content_;
    std::shared_ptr<GradientLayer> mask_;
    bool shimmering_ = false;
    double pause_ = 0.4, speed_ = 230;
};

}  // namespace ui
