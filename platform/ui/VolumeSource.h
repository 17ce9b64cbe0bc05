#pragma once
// The volume a volume view shows and sets, 0 to 1. The audio layer's model is adapted to
// this where both are visible.
#include <functional>

namespace ui {

class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
    // One handler, called on the main loop when the volume changes from elsewhere; an
    // empty function removes it.
    virtual void setVolumeChangedHandler(std::function<void()> handler) = 0;
    // False while nothing set here would be heard; the view then shows its slider disabled.
    // A change is told through the same handler.
    virtual bool isAdjustable() const { return true; }
};

}  // namespace ui
