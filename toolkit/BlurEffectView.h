#pragma once
// A blur whose strength is set continuously from 0 (none) to 1 (the full effect) and can
// be animated: a paused property animator moves the effect of `visualEffectView` from
// none to `effect`, and the backing layer's animatable "intensity" selects its fraction
// on every display of the layer.
#include <memory>

#include "ui/VisualEffectView.h"

namespace foundation {
class Timer;
}
namespace ui {
class PropertyAnimator;
}

namespace tunora {

class BlurIntensityLayer;

class BlurEffectView : public ui::View {
public:
    explicit BlurEffectView(const ui::Rect& frame = {});
    ~BlurEffectView() override;
    const char* className() const override { return "BlurEffectView"; }

    // The stored intensity (not clamped).
    double intensity() const;
    void setIntensity(double intensity);
    const ui::BlurEffect& effect() const { return effect_; }
    // Rebuilds the animator; the blur shows the stored intensity again at the next change
    // of the intensity.
    void setEffect(const ui::BlurEffect& effect);
    const std::shared_ptr<ui::VisualEffectView>& visualEffectView() const {
        return visualEffectView_;
    }
    const std::shared_ptr<ui::PropertyAnimator>& propertyAnimator() const {
        return propertyAnimator_;
    }
    BlurIntensityLayer& intensityLayer() const;

    // Maps the layer's presented intensity onto the animator.
    void displayLayer();
    void layoutSubviews() override;

private:
    void rebuildAnimator();
    // Redraws the layer frame by frame while its intensity animates.
    void followAnimation();
    ui::BlurEffect effect_;
    std::shared_ptr<ui::VisualEffectView> visualEffectView_;
    std::shared_ptr<ui::PropertyAnimator> propertyAnimator_;
    // Redraws the layer while its intensity animates.
    std::shared_ptr<foundation::Timer> displayLink_;
};

}  // namespace tunora
