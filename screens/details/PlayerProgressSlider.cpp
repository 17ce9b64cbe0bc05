/*
 * A slider with enlarged touch areas: the constructor widens the hit area of the control, and the
 * thumb rectangle is grown on top of what the base class computes.
 */
#include "screens/details/PlayerProgressSlider.h"

namespace tunora {

PlayerProgressSlider::PlayerProgressSlider(const ui::Rect& frame) : ui::Slider(frame) {
    setHitTestOutsets({kTouchOutset, kTouchOutset, kTouchOutset, kTouchOutset});
}

ui::Rect PlayerProgressSlider::thumbRectForBounds(const ui::Rect& bounds, const ui::Rect& track,
                                                  float value) const {
    // Growing by the same amount on each side keeps the thumb's centre: a 28-point thumb at x 100
    // becomes 88 points wide at x 70.
    const auto r = ui::Slider::thumbRectForBounds(bounds, track, value);
    return {r.origin.x - kThumbOutset, r.origin.y - kThumbOutset, r.size.width + 2 * kThumbOutset,
            r.size.height + 2 * kThumbOutset};
}

}  // namespace tunora
