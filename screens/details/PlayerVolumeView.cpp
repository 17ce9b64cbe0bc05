/*
 * Stretches the slider and the route button over the full height of the volume view.
 */
#include "screens/details/PlayerVolumeView.h"

#include "ui/RoutePickerButton.h"
#include "ui/Slider.h"

namespace tunora {

void PlayerVolumeView::layoutSubviews() {
    // The base layout must run first: it sets the x and width that the loop keeps while replacing
    // y and height.
    ui::VolumeView::layoutSubviews();
    const auto b = bounds();
    for (ui::View* v :
         {static_cast<ui::View*>(&volumeSlider()), static_cast<ui::View*>(&routeButton())}) {
        auto f = v->frame();
        v->setFrame({f.origin.x, b.origin.y, f.size.width, b.size.height});
    }
}

}  // namespace tunora
