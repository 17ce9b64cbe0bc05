#include "toolkit/UIViewControllerSettings.h"

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRDebugBadgeTarget.h"
#include "screens/settings/DebugVC.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "toolkit/Formatter.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIImageRadio.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/Layer.h"
#include "ui/NavigationItem.h"
#include "ui/PopoverPresentationController.h"
#include "ui/Storyboard.h"
#include "ui/ViewController.h"

namespace tunora::UIViewControllerSettings {
namespace {

constexpr const char* kBadgeKey = "TNRDebugBadgeValue";
constexpr const char* kLoggingStartKey = "TNRTestDeviceLoggingStartDate";
constexpr double kBadgeOriginX = 20;

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

// Hands the hub's new badge counts to the diagnostics item. Kept alive by the item's button
// (its action holds it), so it lives as long as the item.
class DebugBadge : public TNRDebugBadgeTarget {
public:
    explicit DebugBadge(std::weak_ptr<ui::BarButtonItem> item) : item_(std::move(item)) {}
    void setBadgeValue(const std::string& value) override {
        if (auto item = item_.lock()) item->setBadgeValue(value);
    }

private:
    std::weak_ptr<ui::BarButtonItem> item_;
};

std::shared_ptr<ui::Button> imageButton(ui::Image::Ptr image) {
    auto button = ui::Button::create(ui::ButtonType::Custom);
    const ui::Size size = image ? image->size() : ui::Size{24, 24};
    button->setImage(std::move(image), ui::ControlStateNormal);
    button->setFrame({0, 0, size.width, size.height});
    return button;
}

ui::BarButtonItem::Ptr settingsItem(bool testDevice) {
    auto image = ui::Image::named("Settings");
    // Drawn in the bar's tint (white on the dark bars, the tint colour on light ones), so it
    // shows on any bar; a test device's stays yellow.
    if (image && testDevice)
        image = UIImageRadio::imageWithColor(*image, ui::Color(1, 1, 0));
    else if (image)
        image = image->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate);
    auto button = imageButton(std::move(image));
    button->setAccessibilityLabel("Settings");
    button->addTarget(nullptr, ui::ControlEventTouchUpInside, [](ui::Control&, unsigned) {
        if (auto tabs = TNRAppDelegate::sharedInstance().tabBarController())
            tabs->presentTNRSettings();
    });
    return ui::BarButtonItem::withCustomView(button);
}

ui::BarButtonItem::Ptr debugItem(ui::ViewController& screen) {
    auto symbol = ui::Image::systemImageNamed("ladybug");
    auto button = imageButton(
        symbol ? symbol->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate) : nullptr);
    button->setAccessibilityLabel("Diagnostics");
    button->layer()->setCornerRadius(4);
    button->setClipsToBounds(true);
    auto item = ui::BarButtonItem::withCustomView(button);
    item->setShouldHideBadgeAtZero(true);
    item->setBadgeOriginX(kBadgeOriginX);
    item->setBadgeValue(std::to_string(defaults().integerForKey(kBadgeKey)));
    auto badge = std::make_shared<DebugBadge>(item);
    TNRAnalyticsHelper::sharedInstance().addDebugBarButton(badge);
    std::weak_ptr<ui::Responder> weakScreen = screen.weak_from_this();
    button->addTarget(nullptr, ui::ControlEventTouchUpInside,
                      [weakScreen, badge](ui::Control&, unsigned) {
                          if (auto strong = weakScreen.lock())
                              showDebugView(static_cast<ui::ViewController&>(*strong));
                      });
    return item;
}

}  // namespace

void configureNavBarSettingsButton(ui::ViewController& screen) {
    ui::NavigationItem& navigationItem = screen.navigationItem();
    if (!navigationItem.leftBarButtonItems().empty()) return;
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    std::vector<ui::BarButtonItem::Ptr> items{settingsItem(hub.isTestDevice())};
    if (hub.isDebugRunOrTestDevice()) items.push_back(debugItem(screen));
    navigationItem.setLeftBarButtonItems(std::move(items));
}

void showDebugView(ui::ViewController& screen) {
    auto board = ui::Storyboard::storyboardWithName(DebugVC::kStoryboard);
    auto debug = board ? board->instantiateViewControllerWithIdentifier(DebugVC::kScene) : nullptr;
    auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
    auto* presenter = tabs ? tabs->selectedViewController() : nullptr;
    if (!debug || !presenter) {
        foundation::Logger("de.tunora.tunora", "General").error("Diagnostics screen not available");
        return;
    }
    debug->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
    const ui::Size size = screen.view()->bounds().size;
    const double side = std::min(0.8 * size.width, 0.8 * size.height);
    debug->setPreferredContentSize({side, side});
    const foundation::Value start = defaults().objectForKey(kLoggingStartKey);
    debug->setTitle(
        "🚀 " + (start.isDate() ? Formatter::timezoneUTCWithSeconds(start.date()) : std::string()));
    const auto& left = screen.navigationItem().leftBarButtonItems();
    if (auto* popover = debug->popoverPresentationController()) {
        if (!left.empty() && left.back()->customView()) {
            // Anchored on the whole button: its bounds, in its own coordinates.
            popover->setSourceView(left.back()->customView());
            popover->setSourceRect(left.back()->customView()->bounds());
        }
        popover->setPermittedArrowDirections(ui::PopoverArrowDirectionUp);
    }
    // Our popover has no frame of its own around the content: its background is the page's.
    debug->view()->setBackgroundColor(UIColorRadio::grey0Color());
    presenter->presentViewController(debug, true);
}

}  // namespace tunora::UIViewControllerSettings
