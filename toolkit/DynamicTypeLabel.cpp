/*
 * Scales a stored base font to the preferred text size and, after awakeFromNib, does so again
 * whenever that size changes.
 */
#include "toolkit/DynamicTypeLabel.h"

namespace tunora {

DynamicTypeLabel::DynamicTypeLabel(const ui::Rect& frame) : ui::Label(frame), base_(font()) {}

ui::Font DynamicTypeLabel::scaledFont() const {
    return ui::Font::scaledFont(base_, traitCollection().preferredContentSizeCategory);
}

// Takes the base before the scaled font is set; the other order would scale an already scaled
// font.
void DynamicTypeLabel::awakeFromNib() {
    base_ = font();
    follows_ = true;
    ui::Label::setFont(scaledFont());
}

void DynamicTypeLabel::setFont(const ui::Font&) { ui::Label::setFont(scaledFont()); }

// Shown unscaled only until the next setFont or followed size change, which scales this new base.
void DynamicTypeLabel::setUnscaledFont(const ui::Font& font) {
    base_ = font;
    ui::Label::setFont(font);
}

void DynamicTypeLabel::traitCollectionDidChange(const ui::TraitCollection& previous) {
    ui::Label::traitCollectionDidChange(previous);
    if (follows_ &&
        previous.preferredContentSizeCategory != traitCollection().preferredContentSizeCategory)
        ui::Label::setFont(scaledFont());
}

}  // namespace tunora
