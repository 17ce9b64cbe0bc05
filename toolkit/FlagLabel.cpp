/*
 * Draws a label with padding around its text and reports sizes that include it. setText picks the
 * insets from the letters of the text, and drawing and both size methods then read the same
 * edgeInsets_, so the measured and drawn areas agree. A change of insets asks for new layout and
 * drawing.
 */
#include "toolkit/FlagLabel.h"

#include "toolkit/Formatter.h"

namespace tunora {

FlagLabel::FlagLabel(const ui::Rect& frame) : ui::Label(frame) {
    ui::Label::setBackgroundColor(ui::Color::clear());
}

void FlagLabel::setEdgeInsets(const ui::EdgeInsets& insets) {
    edgeInsets_ = insets;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void FlagLabel::setText(std::string_view text) {
    // One capital is enough: "New" gets the upper-case insets, "new" the others. Both pairs of
    // vertical insets add up to 0, so the choice shifts the text without changing the height.
    setEdgeInsets(Formatter::hasUpperCaseChars(text) ? kUpperCaseInsets : kLowerCaseInsets);
    ui::Label::setText(text);
}

void FlagLabel::setBackgroundColor(std::optional<ui::Color>) {
    ui::Label::setBackgroundColor(ui::Color::clear());
}

void FlagLabel::drawTextInRect(void* cairo, const ui::Rect& rect) const {
    const ui::EdgeInsets& e = edgeInsets_;
    ui::Label::drawTextInRect(
        cairo, {rect.minX() + e.left, rect.minY() + e.top, rect.width() - e.left - e.right,
                rect.height() - e.top - e.bottom});
}

ui::Size FlagLabel::intrinsicContentSize() const {
    // The label's own size for unlimited room (its intrinsic size would add the insets twice).
    ui::Size s = ui::Label::sizeThatFits({1e6, 1e6});
    return {s.width + edgeInsets_.left + edgeInsets_.right,
            s.height + edgeInsets_.top + edgeInsets_.bottom};
}

ui::Size FlagLabel::sizeThatFits(ui::Size size) const {
    ui::Size s = ui::Label::sizeThatFits(size);
    return {s.width + edgeInsets_.left + edgeInsets_.right,
            s.height + edgeInsets_.top + edgeInsets_.bottom};
}

}  // namespace tunora
