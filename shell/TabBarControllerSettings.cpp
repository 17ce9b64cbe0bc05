// The settings part of the root tab bar: the settings screen opened from the settings button
// of the tab roots' navigation bars.
#include "foundation/Log.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/settings/SettingsContainer.h"
#include "shell/TabBarController.h"
#include "ui/Storyboard.h"

namespace tunora {

void TabBarController::presentTNRSettings() {
    auto board = ui::Storyboard::storyboardWithName(SettingsContainer::kStoryboard);
    auto controller =
        board ? board->instantiateViewControllerWithIdentifier(SettingsContainer::kScene) : nullptr;
    auto* selected = selectedViewController();
    if (!controller || !selected) {
        foundation::Logger("de.tunora.tunora", "General").error("Settings screen not available");
        return;
    }
    if (auto* settings = dynamic_cast<SettingsContainer*>(controller.get())) {
        auto& hub = TNRAnalyticsHelper::sharedInstance();
        settings->setCoveredScreenName(hub.usedAnalyticsScreen());
        settings->setCoveredModuleName(hub.usedAnalyticsModule());
    }
    controller->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    selected->presentViewController(controller, true);
}

}  // namespace tunora
