#pragma once
// A button that shows one named vector animation in place of an image; its owner drives
// the animation (frames, progresses) through `animation`.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/Button.h"

namespace ui {
class AnimationView;
}

namespace tunora {

class AnimatedButton : public ui::Button {
public:
    using Ptr = std::shared_ptr<AnimatedButton>;
    explicit AnimatedButton(const ui::Rect& frame = {});
    ~AnimatedButton() override;
    const char* className() const override { return "AnimatedButton"; }

    // Loads the named animation; the view (and its size) is made by the first call only.
    void setupWithAnimation(std::string_view name, double width, double height);
    const std::shared_ptr<ui::AnimationView>& animation() const { return animation_; }
    const std::optional<std::string>& currentName() const { return currentName_; }
    // The end frame of the loaded composition; 0 before the first setup.
    double totalFrames() const;
    // Drawn at alpha 0.7 while highlighted.
    void setHighlighted(bool highlighted) override;

private:
    std::shared_ptr<ui::AnimationView> animation_;
    std::optional<std::string> currentName_;
};

}  // namespace tunora
