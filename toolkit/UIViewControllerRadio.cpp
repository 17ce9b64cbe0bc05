#include "toolkit/UIViewControllerRadio.h"

#include "ui/ViewController.h"
#include "ui/Window.h"

namespace tunora::UIViewControllerRadio {

bool hasSafeAreaWithAreaPosition(const ui::ViewController& controller, std::string_view position) {
    const auto& view = controller.viewIfLoaded();
    const ui::Window* window = view ? view->window() : nullptr;
    if (!window) return false;
    const ui::EdgeInsets insets = window->windowSafeAreaInsets();
    return position == "top" ? insets.top > 20 : insets.bottom > 0;
}

bool hasNotch(const ui::ViewController& controller) {
    return hasSafeAreaWithAreaPosition(controller, "top");
}

bool hasBottomHomeIndicator(const ui::ViewController& controller) {
    return hasSafeAreaWithAreaPosition(controller, "bottom");
}

bool hasCompactWidth(const ui::ViewController& controller) {
    return controller.traitCollection().horizontalSizeClass == ui::UserInterfaceSizeClass::Compact;
}

}  // namespace tunora::UIViewControllerRadio
