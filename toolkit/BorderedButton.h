#pragma once
// The pill-shaped bordered button of storyboards and nibs: green border while selected,
// white otherwise and while highlighted.
#include "ui/Button.h"

namespace tunora {

class BorderedButton : public ui::Button {
public:
    explicit BorderedButton(const ui::Rect& frame = {});
    const char* className() const override { return "BorderedButton"; }
    // What decoding from an interface file does (scene builders call it once the frame is set).
    void awakeFromNib();
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    static constexpr ui::Color kSelectedBorder = ui::Color::rgb255(52, 199, 89);
};

}  // namespace tunora
