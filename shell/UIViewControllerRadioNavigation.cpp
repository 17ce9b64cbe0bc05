#include "shell/UIViewControllerRadioNavigation.h"

#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/View.h"

namespace tunora::UIViewControllerRadio {

void setupNavBarStyle(ui::ViewController& controller) {
    auto* nav = controller.navigationController();
    if (!nav) return;
    auto& bar = nav->navigationBar();
    auto look = bar.standardAppearance();
    look.backgroundColor = UIColorRadio::grey100FixColor();
    look.tintColor = ui::Color::white();
    look.titleColor = ui::Color::white();
    look.titleFont = UIFontRadio::tnr_offcBoldFont().fontWithSize(17);
    bar.setStandardAppearance(look);
}

void makeNavBarTranslucent(ui::ViewController& controller, bool translucent) {
    auto* nav = controller.navigationController();
    if (!nav) return;
    auto& bar = nav->navigationBar();
    auto look = bar.standardAppearance();
    look.backgroundColor = translucent ? ui::Color::clear() : UIColorRadio::grey100FixColor();
    bar.setStandardAppearance(look);
}

bool isVisible(const ui::ViewController& controller) {
    const auto& view = controller.viewIfLoaded();
    return view && view->window() != nullptr;
}

ui::ViewController* topmostController(ui::ViewController& controller) {
    ui::ViewController* top = &controller;
    while (auto* next = top->presentedViewController()) top = next;
    return top;
}

}  // namespace tunora::UIViewControllerRadio
