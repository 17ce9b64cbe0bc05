#pragma once
// Safe-area and size-class tests of a view controller (the view-controller extension).
#include <string_view>

namespace ui {
class ViewController;
}

namespace tunora::UIViewControllerRadio {

// "top": the window's top safe-area inset exceeds 20 points; anything else: its bottom inset
// exceeds 0. NO when the view is not in a window.
bool hasSafeAreaWithAreaPosition(const ui::ViewController& controller, std::string_view position);
bool hasNotch(const ui::ViewController& controller);
bool hasBottomHomeIndicator(const ui::ViewController& controller);
// The horizontal size class is compact.
bool hasCompactWidth(const ui::ViewController& controller);

}  // namespace tunora::UIViewControllerRadio
