#include "shell/ShellScenes.h"

#include <string>

#include "carplay/CarPlaySceneDelegate.h"
#include "lists/ListScenes.h"
#include "onboarding/OnboardingScenes.h"
#include "screens/browse/BrowseScenes.h"
#include "screens/details/DetailScenes.h"
#include "screens/settings/SettingsScenes.h"
#include "shell/InternalWebViewController.h"
#include "shell/LoadingVC.h"
#include "ui/NavigationController.h"
#include "ui/Storyboard.h"

namespace tunora {
namespace {

void registerIfMissing(const std::string& storyboard, const std::string& identifier,
                       ui::Storyboard::Factory factory) {
    if (ui::Storyboard::hasScene(storyboard, identifier)) return;
    ui::Storyboard::registerScene(storyboard, identifier, std::move(factory));
}

}  // namespace

void ShellScenes::registerScenes() {
    SettingsScenes::registerScenes();
    BrowseScenes::registerScenes();
    registerIfMissing(LoadingVC::kStoryboard, LoadingVC::kScene, [] {
        return ui::NavigationController::create(std::make_shared<LoadingVC>());
    });
    // The four tabs' navigation controllers and roots are the browse screens'.
    DetailScenes::registerScenes();
    registerIfMissing(kRadioStoryboard, InternalWebViewController::kScene,
                      [] { return std::make_shared<InternalWebViewController>(); });
    ListScenes::registerScenes();
    OnboardingScenes::registerScenes();
    // The car's scene delegate, by the class name the scene manifest gives.
    CarPlaySceneDelegate::registerScene();
}

}  // namespace tunora
