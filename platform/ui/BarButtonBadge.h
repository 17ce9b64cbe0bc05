#pragma once
// The numeric badge of a bar button item: a pill with the value's text on the item's
// custom view, at a settable origin, hidden when empty (and at zero when asked).
#include <memory>
#include <string>
#include <string_view>

#include "ui/Label.h"

namespace ui {

class BarButtonBadge : public Label {
public:
    using Ptr = std::shared_ptr<BarButtonBadge>;
    BarButtonBadge();
    ~BarButtonBadge() override;
    const char* className() const override { return "BarButtonBadge"; }

    const std::string& value() const { return value_; }
    void setValue(std::string_view value);
    bool shouldHideAtZero() const { return hideAtZero_; }
    void setShouldHideAtZero(bool hide);
    double originX() const { return origin_.x; }
    void setOriginX(double x);
    double originY() const { return origin_.y; }
    void setOriginY(double y);
    Color badgeBackgroundColor() const { return background_; }
    void setBadgeBackgroundColor(Color color);
    // Whether the badge shows its value (not empty, not a hidden zero).
    bool isShowing() const;

    // Puts the badge on the item's custom view (nothing without one).
    void attachTo(View* host);
    static constexpr double kMinimumSize = 18;
    static constexpr double kPadding = 6;

private:
    void update();
    std::string value_;
    bool hideAtZero_ = true;
    Point origin_{0, -4};
    Color background_ = Color::rgb255(255, 59, 48);
};

}  // namespace ui
