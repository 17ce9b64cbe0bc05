/*
 * Lets the title wrap over any number of lines and derives the button's size from the wrapped
 * label.
 */
#include "screens/browse/AutoFitButton.h"

#include <algorithm>

#include "ui/Label.h"

namespace tunora {

AutoFitButton::AutoFitButton(ui::ButtonType type) : ui::Button(type) {
    if (const auto& label = titleLabel()) label->setNumberOfLines(0);
}

void AutoFitButton::setBounds(const ui::Rect& bounds) {
    // Compared before the base call, which stores the new bounds and would make both sides equal.
    if (bounds != this->bounds()) invalidateIntrinsicContentSize();
    ui::Button::setBounds(bounds);
}

ui::Size AutoFitButton::intrinsicContentSize() const {
    const auto& label = titleLabel();
    if (!label) return ui::Button::intrinsicContentSize();
    const auto content = contentEdgeInsets();
    const auto title = titleEdgeInsets();
    // A 100 point frame with content insets of 8 left and right leaves 84; a frame narrower than
    // its insets gives 0.
    const double width =
        std::max(0.0, frame().width() - content.left - content.right - title.left - title.right);
    auto labelFrame = label->frame();
    label->setFrame({labelFrame.origin.x, labelFrame.origin.y, width, 0});
    const auto fitting = label->sizeThatFits({width, 0});
    return {fitting.width + kMargin, fitting.height + kMargin};
}

}  // namespace tunora
