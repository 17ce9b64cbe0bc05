#pragma once
// A label that follows the listener's text size: its font is the body text style's
// scaling of its current font; setFont keeps that rule, setUnscaledFont bypasses it.
#include "ui/Label.h"

namespace tunora {

class DynamicTypeLabel : public ui::Label {
public:
    explicit DynamicTypeLabel(const ui::Rect& frame = {});
    const char* className() const override { return "DynamicTypeLabel"; }
    void awakeFromNib();
    // Sets the scaled version of the current font; `font` is not used.
    void setFont(const ui::Font& font) override;
    void setUnscaledFont(const ui::Font& font);
    ui::Font scaledFont() const;
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;

private:
    // The font before scaling, so that changes of the text size do not compound.
    ui::Font base_;
    bool follows_ = false;
};

}  // namespace tunora
