#pragma once
// A button whose intrinsic size follows its wrapped title: the title is fitted into the
// button's current width (less its content and title insets), plus a margin of 20 points
// in each direction. A change of bounds makes it measure again.
#include "ui/Button.h"

namespace tunora {

class AutoFitButton : public ui::Button {
public:
    using Ptr = std::shared_ptr<AutoFitButton>;
    static constexpr double kMargin = 20;
    explicit AutoFitButton(ui::ButtonType type = ui::ButtonType::System);
    const char* className() const override { return "AutoFitButton"; }
    void setBounds(const ui::Rect& bounds) override;
    ui::Size intrinsicContentSize() const override;
};

}  // namespace tunora
