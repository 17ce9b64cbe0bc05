#pragma once
// The application's page of the system settings, as the desktop has none: what openSettings
// (and the settings URL) shows. A notifications switch and a location switch over the
// answers the notification centre and the location layer keep; closing the page reports
// resign and become-active, as coming back from the system's settings does, so screens
// re-read the permissions.
#include <memory>

#include "ui/ViewController.h"

namespace ui {
class Button;
class Switch;
class Window;
}  // namespace ui

namespace tunora {

class AppSettingsPage : public ui::ViewController {
public:
    // Installs the application's settings handler: the page is presented on the window's
    // top controller while the window lives.
    static void install(std::weak_ptr<ui::Window> window);

    const char* className() const override { return "AppSettingsPage"; }
    ui::Switch* notificationsSwitch() const { return notifications_.get(); }
    ui::Switch* locationSwitch() const { return location_.get(); }
    ui::Button* doneButton() const { return done_.get(); }

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    void close();
    std::shared_ptr<ui::Switch> notifications_, location_;
    std::shared_ptr<ui::Button> done_;
};

}  // namespace tunora
