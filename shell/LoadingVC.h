#pragma once
// The start-up screen of the interim window: the configuring text (or the upgrading text
// while the store migrates) on the brand's dark background.
#include <memory>

#include "ui/Application.h"
#include "ui/ViewController.h"

namespace ui {
class ActivityIndicatorView;
class Label;
class NavigationBar;
class NavigationItem;
class View;
}  // namespace ui

namespace tunora {

class LoadingVC : public ui::ViewController {
public:
    static constexpr const char* kStoryboard = "Launch Screen Vantra";
    static constexpr const char* kScene = "TabLaunch";

    const char* className() const override { return "LoadingVC"; }
    void showUpgrading();
    ui::StatusBarStyle preferredStatusBarStyle() const override {
        return ui::StatusBarStyle::LightContent;
    }

    std::weak_ptr<ui::Label> configuring;
    std::weak_ptr<ui::View> statusContainer;
    std::weak_ptr<ui::ActivityIndicatorView> activityIndicator;

protected:
    void loadView() override;
    void viewDidLoad() override;
};

}  // namespace tunora
