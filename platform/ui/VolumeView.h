#pragma once
// A volume slider over a volume source, with the audio-output button at its end. The
// slider is a subview the application may look up by its class name "MPVolumeSlider".
#include <memory>

#include "ui/View.h"

namespace ui {

class AudioRouteSource;
class RoutePickerButton;
class Slider;
class VolumeSource;

class VolumeView : public View {
public:
    using Ptr = std::shared_ptr<VolumeView>;
    static Ptr create(const Rect& frame = {}) { return std::make_shared<VolumeView>(frame); }
    explicit VolumeView(const Rect& frame = {});
    ~VolumeView() override;
    const char* className() const override { return "VolumeView"; }

    // Neither is owned; the caller keeps them alive while the view shows them.
    VolumeSource* volumeSource() const { return volume_; }
    void setVolumeSource(VolumeSource* source);
    AudioRouteSource* routeSource() const { return routes_; }
    void setRouteSource(AudioRouteSource* source);

    bool showsVolumeSlider() const { return showsSlider_; }
    void setShowsVolumeSlider(bool shows);
    // The output button shows only with a route source as well.
    bool showsRouteButton() const { return showsRoute_; }
    void setShowsRouteButton(bool shows);

    Slider& volumeSlider() const { return *slider_; }
    RoutePickerButton& routeButton() const { return *button_; }

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override;
    void tintColorDidChange() override;

private:
    void volumeChanged();
    void describeSlider();
    VolumeSource* volume_ = nullptr;
    AudioRouteSource* routes_ = nullptr;
    bool showsSlider_ = true, showsRoute_ = true;
    std::shared_ptr<Slider> slider_;
    std::shared_ptr<RoutePickerButton> button_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
