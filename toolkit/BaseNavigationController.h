#pragma once
// The navigation controller of the tabs: a dark bar and light status bar content.
#include "ui/Application.h"
#include "ui/NavigationController.h"

namespace tunora {

class BaseNavigationController : public ui::NavigationController {
public:
    using ui::NavigationController::NavigationController;
    const char* className() const override { return "BaseNavigationController"; }
    ui::StatusBarStyle preferredStatusBarStyle() const { return ui::StatusBarStyle::LightContent; }

protected:
    void viewDidLoad() override;
};

}  // namespace tunora
