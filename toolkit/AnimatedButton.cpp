/*
 * Wraps a lazily made animation view inside a custom button: the first setup builds and centres
 * the view, later setups only swap the composition in it, and the frame count is read from it.
 */
#include "toolkit/AnimatedButton.h"

#include "ui/AnimationView.h"
#include "ui/LayoutAnchor.h"

namespace tunora {

AnimatedButton::AnimatedButton(const ui::Rect& frame) : ui::Button(ui::ButtonType::Custom, frame) {}

AnimatedButton::~AnimatedButton() = default;

void AnimatedButton::setupWithAnimation(std::string_view name, double width, double height) {
    setImage(nullptr, ui::ControlStateNormal);
    if (!animation_) {
        animation_ = ui::AnimationView::named(name);
        // Touches pass through the animation to the button beneath it, which does the tapping and
        // highlighting.
        animation_->setUserInteractionEnabled(false);
        animation_->setFrame({0, 0, width, height});
        addSubview(animation_);
        animation_->setTranslatesAutoresizingMaskIntoConstraints(false);
        addConstraint(animation_->centerXAnchor().constraintEqualToAnchor(centerXAnchor()));
        addConstraint(animation_->centerYAnchor().constraintEqualToAnchor(centerYAnchor()));
        animation_->addConstraint(animation_->widthAnchor().constraintEqualToConstant(width));
        animation_->addConstraint(animation_->heightAnchor().constraintEqualToConstant(height));
    } else if (currentName_ != name) {
        // The view and its constraints stay, so width and height are ignored here; the same name
        // again loads nothing.
        animation_->loadNamed(name);
    }
    currentName_ = std::string(name);
}

double AnimatedButton::totalFrames() const { return animation_ ? animation_->endFrame() : 0; }

void AnimatedButton::setHighlighted(bool highlighted) {
    ui::Button::setHighlighted(highlighted);
    setAlpha(highlighted ? 0.7 : 1.0);
}

}  // namespace tunora
