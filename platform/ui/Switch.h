#pragma once
// An on/off control of the platform's fixed size; a tap toggles it and sends
// value-changed.
#include <optional>

#include "ui/Control.h"

namespace ui {

class Switch : public Control {
public:
    using Ptr = std::shared_ptr<Switch>;
    static Ptr create() { return std::make_shared<Switch>(); }
    explicit Switch(const Rect& frame = {});
    ~Switch() override;
    const char* className() const override { return "Switch"; }

    bool isOn() const { return on_; }
    // Setting the value from code sends no event.
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> color);
    std::optional<Color> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::optional<Color> color);

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    void setFrame(const Rect& frame) override;
    void layoutSubviews() override;
    void tintColorDidChange() override { updateAppearance(); }

    static constexpr Size kSize{51, 31};

protected:
    void didTouchUpInside() override;

private:
    void updateAppearance();
    bool on_ = false;
    std::optional<Color> onTint_, thumbTint_;
    View::Ptr track_, thumb_;
};

}  // namespace ui
