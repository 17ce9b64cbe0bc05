#include "screens/settings/SettingsScenes.h"

#include "screens/settings/DebugVC.h"
#include "screens/settings/SettingsContainer.h"
#include "ui/Storyboard.h"

namespace tunora {

void SettingsScenes::registerScenes() {
    if (!ui::Storyboard::hasScene(SettingsContainer::kStoryboard, SettingsContainer::kScene))
        ui::Storyboard::registerScene(SettingsContainer::kStoryboard, SettingsContainer::kScene,
                                      [] { return std::make_shared<SettingsContainer>(); });
    if (!ui::Storyboard::hasScene(DebugVC::kStoryboard, DebugVC::kScene))
        ui::Storyboard::registerScene(DebugVC::kStoryboard, DebugVC::kScene,
                                      [] { return std::make_shared<DebugVC>(); });
}

}  // namespace tunora
