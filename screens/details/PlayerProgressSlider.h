#pragma once
// The seek slider of the player screens: its thumb takes touches 30 points beyond its drawn
// rectangle and the slider touches up to 20 points outside its bounds, so a finger finds it
// on a thin track.
#include "ui/Slider.h"

namespace tunora {

class PlayerProgressSlider : public ui::Slider {
public:
    using Ptr = std::shared_ptr<PlayerProgressSlider>;
    static constexpr double kThumbOutset = 30;
    static constexpr double kTouchOutset = 20;

    explicit PlayerProgressSlider(const ui::Rect& frame = {});
    const char* className() const override { return "PlayerProgressSlider"; }
    ui::Rect thumbRectForBounds(const ui::Rect& bounds, const ui::Rect& track,
                                float value) const override;
};

}  // namespace tunora
