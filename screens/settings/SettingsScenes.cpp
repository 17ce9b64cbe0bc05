/*
 * Tells the storyboard registry how to make each settings scene. Every entry pairs a storyboard
 * and scene name with a factory that builds a new controller per call, so no screen is created at
 * registration.
 */
#include "screens/settings/SettingsScenes.h"

#include "screens/settings/AlarmStationSelectorVC.h"
#include "screens/settings/AlarmVC.h"
#include "screens/settings/DebugVC.h"
#include "screens/settings/SettingsContainer.h"
#include "screens/settings/SleepTimerVC.h"
#include "ui/NavigationController.h"
#include "ui/Storyboard.h"

namespace tunora {

// Each scene is checked before it is registered, so calling this again adds nothing, and a scene
// already registered under the same names keeps its factory. Call it before one of these scenes is
// requested.
void SettingsScenes::registerScenes() {
    if (!ui::Storyboard::hasScene(SettingsContainer::kStoryboard, SettingsContainer::kScene))
        ui::Storyboard::registerScene(SettingsContainer::kStoryboard, SettingsContainer::kScene,
                                      [] { return std::make_shared<SettingsContainer>(); });
    // The sleep timer and alarm scenes yield a navigation controller with the screen as its root,
    // so code that needs the screen itself must reach it through that controller. The other scenes
    // yield their screen directly.
    if (!ui::Storyboard::hasScene(SleepTimerVC::kStoryboard, SleepTimerVC::kNavScene))
        ui::Storyboard::registerScene(SleepTimerVC::kStoryboard, SleepTimerVC::kNavScene, [] {
            return ui::NavigationController::create(std::make_shared<SleepTimerVC>());
        });
    if (!ui::Storyboard::hasScene(AlarmVC::kStoryboard, AlarmVC::kNavScene))
        ui::Storyboard::registerScene(AlarmVC::kStoryboard, AlarmVC::kNavScene, [] {
            return ui::NavigationController::create(std::make_shared<AlarmVC>());
        });
    if (!ui::Storyboard::hasScene(AlarmStationSelectorVC::kStoryboard,
                                  AlarmStationSelectorVC::kScene))
        ui::Storyboard::registerScene(AlarmStationSelectorVC::kStoryboard,
                                      AlarmStationSelectorVC::kScene,
                                      [] { return std::make_shared<AlarmStationSelectorVC>(); });
    if (!ui::Storyboard::hasScene(DebugVC::kStoryboard, DebugVC::kScene))
        ui::Storyboard::registerScene(DebugVC::kStoryboard, DebugVC::kScene,
                                      [] { return std::make_shared<DebugVC>(); });
}

}  // namespace tunora
