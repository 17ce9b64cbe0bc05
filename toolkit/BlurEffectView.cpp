/*
 * Turns a stored intensity into a visible blur. A change goes to the backing layer, and a later
 * main queue turn copies the layer's presented value to the animator's fraction. If the layer is
 * animating by then, a timer repeats that copy until the animation ends.
 */
#include "toolkit/BlurEffectView.h"

#include <algorithm>

#include "foundation/Dispatch.h"
#include "foundation/RunLoop.h"
#include "toolkit/BlurIntensityLayer.h"
#include "ui/PropertyAnimator.h"

namespace tunora {

namespace {
constexpr double kFrameInterval = 1.0 / 60;
}

// The layer passed to the base class is what makes the cast in intensityLayer valid.
BlurEffectView::BlurEffectView(const ui::Rect& frame)
    : ui::View(frame, std::make_shared<BlurIntensityLayer>()),
      effect_(ui::BlurEffectStyle::Dark),
      visualEffectView_(ui::VisualEffectView::create()) {
    setBackgroundColor(ui::Color::clear());
    // Touches go to what lies beneath the blur.
    setUserInteractionEnabled(false);
    addSubview(visualEffectView_);
    rebuildAnimator();
}

BlurEffectView::~BlurEffectView() {
    if (displayLink_) displayLink_->invalidate();
    if (propertyAnimator_) propertyAnimator_->stopAnimation(true);
}

BlurIntensityLayer& BlurEffectView::intensityLayer() const {
    return static_cast<BlurIntensityLayer&>(*layer());
}

double BlurEffectView::intensity() const { return intensityLayer().intensity(); }

void BlurEffectView::setIntensity(double intensity) {
    intensityLayer().setIntensity(intensity);
    // The blur follows at the layer's next display (the next turn of the run loop), when an
    // animation block that made the change has become an animation.
    std::weak_ptr<ui::Responder> weak = weak_from_this();
    foundation::dispatch::mainAsync([this, weak] {
        // The view may be gone by the time this runs; the weak pointer is checked before any
        // member is used.
        if (weak.expired()) return;
        displayLayer();
        followAnimation();
    });
}

void BlurEffectView::followAnimation() {
    // One timer is enough: a change during a running animation is picked up by the timer already
    // there.
    if (!intensityLayer().hasAnimations() || displayLink_) return;
    std::weak_ptr<ui::Responder> weak = weak_from_this();
    displayLink_ =
        foundation::Timer::scheduledTimer(kFrameInterval, true, [this, weak](foundation::Timer& t) {
            if (weak.expired()) return t.invalidate();
            displayLayer();
            // Checked after the copy, so the final value is shown before the timer stops.
            if (!intensityLayer().hasAnimations()) {
                t.invalidate();
                displayLink_.reset();
            }
        });
}

void BlurEffectView::setEffect(const ui::BlurEffect& effect) {
    effect_ = effect;
    rebuildAnimator();
}

void BlurEffectView::rebuildAnimator() {
    if (propertyAnimator_) propertyAnimator_->stopAnimation(true);
    propertyAnimator_ = ui::PropertyAnimator::create(1, ui::AnimationCurve::Linear);
    std::weak_ptr<ui::VisualEffectView> weak = visualEffectView_;
    const ui::BlurEffect effect = effect_;
    // The animation holds the view weakly and its own copy of the effect, so a later change of
    // effect_ needs a new animator.
    propertyAnimator_->addAnimations([weak, effect] {
        if (auto view = weak.lock()) view->setEffect(effect);
    });
    // Keeps the animator usable after it reaches 1, so the intensity can go down again.
    propertyAnimator_->setPausesOnCompletion(true);
}

void BlurEffectView::displayLayer() {
    // The stored value may lie outside the range: 1.3 is shown as 1, and -0.2 as 0.
    const double presented = std::clamp(intensityLayer().presentedIntensity(), 0.0, 1.0);
    propertyAnimator_->setFractionComplete(presented);
}

void BlurEffectView::layoutSubviews() {
    ui::View::layoutSubviews();
    // Left to us by the design: the effect view fills this view.
    visualEffectView_->setFrame(bounds());
}

}  // namespace tunora
