#pragma once
// The backing layer of BlurEffectView: one animatable value, "intensity". A change inside
// an animation block animates from the presented value to the new one with the block's
// timing, like the layer's own properties.
#include "ui/Layer.h"

namespace tunora {

class BlurIntensityLayer : public ui::Layer {
public:
    static constexpr const char* kIntensityKey = "intensity";
    double intensity() const { return valueForKey(kIntensityKey); }
    void setIntensity(double intensity) { setValueForKey(kIntensityKey, intensity); }
    // The value being shown now (the presentation's, running animations applied).
    double presentedIntensity() const { return presentation().customValue(kIntensityKey); }
};

}  // namespace tunora
