/*
 * Gives the navigation bar its grey background once the base class has loaded the view.
 */
#include "toolkit/BaseNavigationController.h"

#include "toolkit/UIColorRadio.h"
#include "ui/NavigationBar.h"

namespace tunora {

void BaseNavigationController::viewDidLoad() {
    ui::NavigationController::viewDidLoad();
    navigationBar().setBackgroundColor(UIColorRadio::grey100FixColor());
}

}  // namespace tunora
