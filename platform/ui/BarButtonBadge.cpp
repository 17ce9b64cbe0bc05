/*
 * A label is turned into a pill that sizes itself to its text. The setters for value, origin and
 * zero hiding store their field and then call update(), which sets text, frame, corner radius and
 * visibility together.
 */
#include "ui/BarButtonBadge.h"

#include <algorithm>
#include <cstdlib>

#include "ui/Layer.h"

namespace ui {

BarButtonBadge::BarButtonBadge() {
    setFont(Font::systemFontOfSize(12));
    setTextColor(Color::white());
    setTextAlignment(TextAlignment::Center);
    setClipsToBounds(true);
    setUserInteractionEnabled(false);
    layer()->setBackgroundColor(background_);
    setHidden(true);
}

BarButtonBadge::~BarButtonBadge() = default;

bool BarButtonBadge::isShowing() const {
    if (value_.empty()) return false;
    if (hideAtZero_) {
        char* end = nullptr;
        // The whole value must parse as a number to count as zero: "0" and "00" are hidden, "0+"
        // is shown.
        const long n = std::strtol(value_.c_str(), &end, 10);
        if (end && *end == '\0' && n == 0) return false;
    }
    return true;
}

void BarButtonBadge::setValue(std::string_view value) {
    value_ = std::string(value);
    update();
}

void BarButtonBadge::setShouldHideAtZero(bool hide) {
    hideAtZero_ = hide;
    update();
}

void BarButtonBadge::setOriginX(double x) {
    origin_.x = x;
    update();
}

void BarButtonBadge::setOriginY(double y) {
    origin_.y = y;
    update();
}

void BarButtonBadge::setBadgeBackgroundColor(Color color) {
    background_ = color;
    layer()->setBackgroundColor(color);
}

void BarButtonBadge::attachTo(View* host) {
    if (!host || superview() == host) return;
    removeFromSuperview();
    // shared_from_this() needs the badge to be owned by a shared_ptr already.
    host->addSubview(std::static_pointer_cast<View>(shared_from_this()));
    update();
}

void BarButtonBadge::update() {
    setText(value_);
    const Size text = Label::sizeThatFits({1000, 1000});
    const double height = std::max(kMinimumSize, text.height + 2);
    // Never narrower than tall: text 5 wide and 15 high gives 18 by 18, a circle of radius 9.
    const double width = std::max(height, text.width + kPadding * 2);
    setFrame({origin_.x, origin_.y, width, height});
    layer()->setCornerRadius(height / 2);
    setHidden(!isShowing());
}

}  // namespace ui
