/*
 * Keeps a slider and a route button in step with two sources the view borrows. A drag goes from
 * the slider's action into the volume source; a change made elsewhere comes back through the
 * source's handler into volumeChanged, which also runs whenever a source is set or removed. Both
 * paths end in describeSlider, so the accessibility text follows the slider. The route and
 * visibility setters store their state and ask for layout, and layoutSubviews then decides what is
 * hidden and where it sits.
 */
#include "ui/VolumeView.h"

#include <algorithm>

#include "foundation/NumberFormatter.h"
#include "ui/RoutePickerButton.h"
#include "ui/Slider.h"
#include "ui/VolumeSource.h"

namespace ui {

namespace {
// The slider inside; the application finds it by this name.
class VolumeSlider : public Slider {
public:
    using Slider::Slider;
    const char* className() const override { return "MPVolumeSlider"; }
};
}  // namespace

VolumeView::VolumeView(const Rect& frame) : View(frame) {
    slider_ = std::make_shared<VolumeSlider>();
    // Until a source is set the slider reads full, because volumeChanged writes no value without
    // one.
    slider_->setValue(1);
    slider_->addTarget(this, ControlEventValueChanged, [this](Control&, unsigned) {
        if (volume_) volume_->setVolume(slider_->value());
        describeSlider();
    });
    addSubview(slider_);
    button_ = RoutePickerButton::create();
    button_->setHidden(true);
    addSubview(button_);
    describeSlider();
}

VolumeView::~VolumeView() {
    *alive_ = false;
    // The handler captures `this`, so it is taken off a source that outlives the view. The source
    // must still exist here.
    if (volume_) volume_->setVolumeChangedHandler({});
    button_->setSource(nullptr);
}

void VolumeView::setVolumeSource(VolumeSource* source) {
    if (volume_ == source) return;
    // The old source lets go before the new one is wired, so it can no longer move this slider.
    if (volume_) volume_->setVolumeChangedHandler({});
    volume_ = source;
    if (volume_) {
        std::weak_ptr<bool> alive = alive_;
        volume_->setVolumeChangedHandler([this, alive] {
            if (auto a = alive.lock(); a && *a) volumeChanged();
        });
    }
    volumeChanged();
}

void VolumeView::volumeChanged() {
    // Without a source the slider stays enabled and keeps its last value.
    slider_->setEnabled(!volume_ || volume_->isAdjustable());
    // A finger on the thumb wins over news from elsewhere.
    if (volume_ && !slider_->isTracking())
        slider_->setValue(std::clamp(volume_->volume(), 0.0f, 1.0f));
    describeSlider();
}

void VolumeView::describeSlider() {
    // The volume as a percentage, and whether it can be changed now.
    foundation::NumberFormatter percent;
    percent.setNumberStyle(foundation::NumberFormatter::Style::Percent);
    slider_->setAccessibilityValue(percent.stringFromNumber(slider_->value()));
    slider_->setAccessibilityTraits(AccessibilityTraitAdjustable |
                                    (slider_->isEnabled() ? 0 : AccessibilityTraitNotEnabled));
}

void VolumeView::setRouteSource(AudioRouteSource* source) {
    routes_ = source;
    button_->setSource(source);
    setNeedsLayout();
}

void VolumeView::setShowsVolumeSlider(bool shows) {
    showsSlider_ = shows;
    setNeedsLayout();
}

void VolumeView::setShowsRouteButton(bool shows) {
    showsRoute_ = shows;
    setNeedsLayout();
}

void VolumeView::tintColorDidChange() {
    slider_->setNeedsDisplay();
    button_->setNeedsDisplay();
}

Size VolumeView::sizeThatFits(Size size) const {
    return {size.width, std::max(RoutePickerButton::kSize, Slider::kThumbSize)};
}

void VolumeView::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    bool button = showsRoute_ && routes_;
    button_->setHidden(!button);
    slider_->setHidden(!showsSlider_);
    double side = RoutePickerButton::kSize;
    // The slider gives up the button's side plus a gap of 4 only while the button shows: a width
    // of 200 and a side of 40 would leave 156. Very narrow bounds are held at zero width below.
    double sliderWidth = b.size.width - (button ? side + 4 : 0);
    double sliderHeight = Slider::kThumbSize;
    slider_->setFrame({b.origin.x, b.origin.y + (b.size.height - sliderHeight) / 2,
                       std::max(0.0, sliderWidth), sliderHeight});
    button_->setFrame(
        {b.origin.x + b.size.width - side, b.origin.y + (b.size.height - side) / 2, side, side});
}

}  // namespace ui
