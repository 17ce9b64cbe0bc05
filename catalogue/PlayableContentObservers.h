#pragma once
// What the layers below the screens may ask of the car's playable-content tree that the
// store keeps a reference to: to drop its observers and its timer.
namespace tunora {

class PlayableContentObservers {
public:
    virtual ~PlayableContentObservers() = default;
    virtual void deactiveObservers() = 0;
};

}  // namespace tunora
