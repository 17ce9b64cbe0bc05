#pragma once
// A padded badge label ("new" and row flags): text inset by `edgeInsets`, which follow
// the text (lower-case text sits one point higher); the background stays clear, owners
// colour the badge through its layer.
#include <string_view>

#include "ui/Label.h"

namespace tunora {

class FlagLabel : public ui::Label {
public:
    explicit FlagLabel(const ui::Rect& frame = {});
    const char* className() const override { return "FlagLabel"; }
    ui::EdgeInsets edgeInsets() const { return edgeInsets_; }
    void setEdgeInsets(const ui::EdgeInsets& insets);
    void setText(std::string_view text) override;
    void setBackgroundColor(std::optional<ui::Color> color) override;
    void drawTextInRect(void* cairo, const ui::Rect& rect) const override;
    ui::Size intrinsicContentSize() const override;
    ui::Size sizeThatFits(ui::Size size) const override;

    static constexpr ui::EdgeInsets kUpperCaseInsets{0, 6, 0, 6};
    static constexpr ui::EdgeInsets kLowerCaseInsets{-1, 6, 1, 6};

private:
    ui::EdgeInsets edgeInsets_ = kLowerCaseInsets;
};

}  // namespace tunora
