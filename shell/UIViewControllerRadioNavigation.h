#pragma once
// Navigation-bar styling and visibility tests of any view controller, used by the routes
// and the screens they open.
namespace ui {
class ViewController;
}

namespace tunora::UIViewControllerRadio {

// The controller's navigation bar: dark background, white buttons, bold white 17 pt title.
void setupNavBarStyle(ui::ViewController& controller);
// Clear bar background when `translucent`, else the dark background.
void makeNavBarTranslucent(ui::ViewController& controller, bool translucent);
// The view is loaded and sits in a window.
bool isVisible(const ui::ViewController& controller);
// Follows the presented controllers from `controller` to the last one.
ui::ViewController* topmostController(ui::ViewController& controller);

}  // namespace tunora::UIViewControllerRadio
