/*
 * Provides a settings page with one switch for notifications and one for location. install()
 * registers a handler with the application that presents a new page on the window's topmost
 * controller. loadView() builds the rows and wires each switch to write straight into the
 * notification centre or the location layer, and viewWillAppear() copies their state back into the
 * switches. The page keeps no copy of the permissions itself. Closing it sends the application
 * through resign and become-active once the page has gone.
 */
#include "shell/AppSettingsPage.h"

#include "foundation/Log.h"
#include "location/LocationManager.h"
#include "notify/UserNotificationCenter.h"
#include "shell/PermissionPrompts.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/Switch.h"
#include "ui/Window.h"

namespace tunora {

namespace {

const foundation::Logger& appSettingsPageLog() {
    static const foundation::Logger logger("de.tunora.tunora", "Settings");
    return logger;
}

// Provisional and ephemeral grants also show as on. The switch has just two positions, so turning
// it off and on again replaces such a grant with plain Authorized.
bool notificationsAllowed(notify::AuthorizationStatus s) {
    return s == notify::AuthorizationStatus::Authorized ||
           s == notify::AuthorizationStatus::Provisional ||
           s == notify::AuthorizationStatus::Ephemeral;
}

bool locationAllowed(location::AuthorizationStatus s) {
    return s == location::AuthorizationStatus::AuthorizedWhenInUse ||
           s == location::AuthorizationStatus::AuthorizedAlways;
}

constexpr double kRowHeight = 52;
constexpr double kMargin = 16;

}  // namespace

void AppSettingsPage::install(std::weak_ptr<ui::Window> window) {
    // The handler holds the window weakly, so registering it does not keep the window alive. It
    // returns false when the window is gone or has no root controller, which tells the caller that
    // no page was shown.
    ui::Application::shared().setSettingsHandler([window] {
        auto w = window.lock();
        ui::ViewController* top = w ? w->rootViewController().get() : nullptr;
        if (!top) return false;
        // Climbs to the controller that is on top now. A presented controller that is already
        // being dismissed ends the climb, because a page presented on it would hang on something
        // that is leaving.
        while (top->presentedViewController() &&
               !top->presentedViewController()->isBeingDismissed())
            top = top->presentedViewController();
        appSettingsPageLog().info("Showing the application's settings page");
        top->presentViewController(std::make_shared<AppSettingsPage>(), true);
        return true;
    });
}

void AppSettingsPage::loadView() {
    const bool german = PermissionPrompts::prefersGerman();
    auto root = ui::View::create(ui::Screen::mainScreen().bounds());
    root->setBackgroundColor(ui::Color::groupedBackground());
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                              ui::ViewAutoresizingFlexibleHeight);
    const double width = root->bounds().width();

    auto title = std::make_shared<ui::Label>();
    title->setText(PermissionPrompts::applicationName());
    title->setFont(ui::Font::boldSystemFontOfSize(17));
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setFrame({80, 16, width - 160, 44});
    title->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    root->addSubview(title);

    done_ = ui::Button::create(ui::ButtonType::System);
    done_->setTitle(std::string(german ? "Fertig" : "Done"));
    done_->setAccessibilityLabel(german ? "Fertig" : "Done");
    done_->setFrame({width - 80, 16, 72, 44});
    done_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    done_->addTarget(this, ui::ControlEventTouchUpInside,
                     [this](ui::Control&, unsigned) { close(); });
    root->addSubview(done_);

    // Builds one row and hands its switch back through `toggle`, which fills the member. It
    // captures locals by reference, so it must not outlive loadView().
    auto row = [&](double y, const std::string& text, std::shared_ptr<ui::Switch>& toggle) {
        auto background = ui::View::create({0, y, width, kRowHeight});
        background->setBackgroundColor(ui::Color::systemBackground());
        background->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        auto label = std::make_shared<ui::Label>();
        label->setText(text);
        // Leaves a margin left of the label, between label and switch, and right of the switch,
        // which is 51 wide. At a width of 375 the label is 276 wide and ends at 292, and the
        // switch starts at 308.
        label->setFrame({kMargin, 0, width - 3 * kMargin - 51, kRowHeight});
        background->addSubview(label);
        toggle = ui::Switch::create();
        toggle->setAccessibilityLabel(text);
        toggle->setFrame({width - kMargin - 51, (kRowHeight - 31) / 2, 51, 31});
        toggle->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
        background->addSubview(toggle);
        root->addSubview(background);
    };
    row(84, german ? "Mitteilungen" : "Notifications", notifications_);
    // The second row starts at 84 + 52 + 1 = 137, so one point of the grouped background shows
    // between the rows as a separator.
    row(84 + kRowHeight + 1, german ? "Standort" : "Location", location_);

    // The handler writes the new status at once, without asking again. It works on the control it
    // is given, so it needs no reference to the page.
    notifications_->addTarget(this, ui::ControlEventValueChanged, [](ui::Control& c, unsigned) {
        const bool on = static_cast<ui::Switch&>(c).isOn();
        auto& center = notify::UserNotificationCenter::currentNotificationCenter();
        if (on)
            center.setAuthorizationStatus(notify::AuthorizationStatus::Authorized,
                                          notify::AuthorizationOptionAlert |
                                              notify::AuthorizationOptionSound |
                                              notify::AuthorizationOptionBadge);
        else
            center.setAuthorizationStatus(notify::AuthorizationStatus::Denied, 0);
        appSettingsPageLog().info(std::string("Notifications switched ") + (on ? "on" : "off"));
    });
    // Switching on grants use while the app is in use. An earlier AuthorizedAlways therefore does
    // not come back after off and on.
    location_->addTarget(this, ui::ControlEventValueChanged, [](ui::Control& c, unsigned) {
        const bool on = static_cast<ui::Switch&>(c).isOn();
        location::LocationManager::setAuthorizationStatus(
            on ? location::AuthorizationStatus::AuthorizedWhenInUse
               : location::AuthorizationStatus::Denied);
        appSettingsPageLog().info(std::string("Location switched ") + (on ? "on" : "off"));
    });
    setView(root);
}

// Reads the status on each appearance, so a change made elsewhere shows up. The switches come from
// loadView(), which must have run before this.
void AppSettingsPage::viewWillAppear(bool) {
    notifications_->setOn(notificationsAllowed(
        notify::UserNotificationCenter::currentNotificationCenter().authorizationStatus()));
    location_->setOn(locationAllowed(location::LocationManager::authorizationStatus()));
}

void AppSettingsPage::close() {
    dismissViewControllerAnimated(true, [] {
        // As coming back from the system's settings: observers re-read what may have changed.
        auto& app = ui::Application::shared();
        // Resign is sent just when the application is active, so an inactive one is not resigned
        // twice; become-active follows in both cases.
        if (app.applicationState() == ui::ApplicationState::Active) app.resignActive();
        app.becomeActive();
    });
}

}  // namespace tunora
