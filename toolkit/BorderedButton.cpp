/*
 * Shapes the button as a pill and sets its border colour on changes of state.
 */
#include "toolkit/BorderedButton.h"

#include "ui/Layer.h"

namespace tunora {

BorderedButton::BorderedButton(const ui::Rect& frame) : ui::Button(ui::ButtonType::Custom, frame) {}

void BorderedButton::awakeFromNib() {
    setClipsToBounds(true);
    // Taken from the frame once, so the frame must be set before: a height of 40 gives a radius of
    // 20.
    layer()->setCornerRadius(frame().height() / 2);
    layer()->setBorderWidth(1);
    // Goes through the override to give the border its first colour.
    setSelected(false);
}

void BorderedButton::setSelected(bool selected) {
    ui::Button::setSelected(selected);
    layer()->setBorderColor(selected ? kSelectedBorder : ui::Color::white());
}

void BorderedButton::setHighlighted(bool highlighted) {
    ui::Button::setHighlighted(highlighted);
    if (highlighted) layer()->setBorderColor(ui::Color::white());
}

}  // namespace tunora
