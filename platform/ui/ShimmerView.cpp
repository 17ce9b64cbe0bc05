#include "ui/ShimmerView.h"

#include <algorithm>
#include <cmath>

#include "ui/Animation.h"
#include "ui/GradientLayer.h"
#include "ui/Layer.h"

namespace ui {

ShimmerView::ShimmerView(const Rect& frame) : View(frame) {}

ShimmerView::~ShimmerView() = default;

void ShimmerView::setContentView(View::Ptr content) {
    if (content_ == content) return;
    if (content_) {
        content_->layer()->setMask(nullptr);
        if (content_->superview() == this) content_->removeFromSuperview();
    }
    content_ = std::move(content);
    if (content_) addSubview(content_);
    setNeedsLayout();
    restart();
}

void ShimmerView::setShimmering(bool shimmering) {
    if (shimmering_ == shimmering) return;
    shimmering_ = shimmering;
    restart();
}

void ShimmerView::setPauseDuration(double seconds) {
    pause_ = std::max(0.0, seconds);
    restart();
}

void ShimmerView::setSpeed(double pointsPerSecond) {
    speed_ = std::max(1.0, pointsPerSecond);
    restart();
}

double ShimmerView::cycleDuration() const {
    double w = bounds().width();
    // The band travels from fully left of the content to fully right of it.
    return 2 * w / speed_ + pause_;
}

double ShimmerView::bandCentre() const {
    if (!mask_ || !content_) return 0;
    // The mask's centre is the band's centre.
    return mask_->presentation().position.x;
}

void ShimmerView::layoutSubviews() {
    View::layoutSubviews();
    if (content_) {
        Rect b = bounds();
        if (!(content_->frame() == b)) {
            content_->setFrame(b);
            restart();
        }
    }
}

void ShimmerView::restart() {
    if (!content_) return;
    if (!shimmering_) {
        content_->layer()->setMask(nullptr);
        mask_.reset();
        return;
    }
    double w = bounds().width(), h = bounds().height();
    if (w <= 0 || h <= 0) return;
    mask_ = GradientLayer::create();
    // The band's centre runs from half a width left of the content to half a width right
    // of it, then on out of sight for the pause's worth of travel; the mask stays wide
    // enough to cover the content all the way.
    double pauseTravel = speed_ * pause_;
    double half = 1.5 * w + pauseTravel;
    double bandHalf = (w / 2) / (2 * half);
    Color dim = Color::white(1, kDimmedOpacity);
    mask_->setColors({dim, dim, Color::white(), dim, dim});
    mask_->setLocations({0, 0.5 - bandHalf, 0.5, 0.5 + bandHalf, 1});
    mask_->setStartPoint({0, 0.5});
    mask_->setEndPoint({1, 0.5});
    mask_->setBounds({0, 0, 2 * half, h});
    mask_->setPosition({-w / 2, h / 2});
    BasicAnimation anim("position");
    anim.fromValue = AnimationValue::of(Point{-w / 2, h / 2});
    anim.toValue = AnimationValue::of(Point{-w / 2 + speed_ * cycleDuration(), h / 2});
    anim.duration = cycleDuration();
    anim.repeatCount = HUGE_VAL;
    anim.timingFunction = TimingFunction::linear();
    mask_->addAnimation(anim, "shimmer");
    content_->layer()->setMask(mask_);
}

}  // namespace ui
