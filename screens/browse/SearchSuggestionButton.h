#pragma once
// A chip: a rounded text button, green when selected; unselected it shows a border on the
// page colour, or a forced background colour without a border.
#include <optional>

#include "ui/Button.h"
#include "ui/Color.h"

namespace tunora {

class SearchSuggestionButton : public ui::Button {
public:
    using Ptr = std::shared_ptr<SearchSuggestionButton>;
    static Ptr create();
    SearchSuggestionButton();
    const char* className() const override { return "SearchSuggestionButton"; }

    bool unselectedHasBorder() const { return unselectedHasBorder_; }
    void setUnselectedHasBorder(bool v) { unselectedHasBorder_ = v; }
    const std::optional<ui::Color>& forcedBackgroundColor() const { return forced_; }
    void setForcedBackgroundColor(std::optional<ui::Color> color) { forced_ = color; }

    void setup();
    void selectItem();
    void deselectItem();
    void showBorder();
    void hideBorder();
    // Whether the chip shows as selected (set by selectItem and deselectItem).
    bool showsSelected() const { return showsSelected_; }

    static constexpr double kCornerRadius = 12;
    static constexpr double kFontSize = 13;

private:
    bool unselectedHasBorder_ = false, showsSelected_ = false;
    std::optional<ui::Color> forced_;
};

}  // namespace tunora
