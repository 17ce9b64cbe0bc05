#include "shell/ShellScenes.h"

#include <algorithm>
#include <string>

#include "carplay/CarPlaySceneDelegate.h"
#include "foundation/Bundle.h"
#include "lists/ListScenes.h"
#include "screens/details/DetailScenes.h"
#include "screens/settings/SettingsScenes.h"
#include "shell/InternalWebViewController.h"
#include "shell/LoadingVC.h"
#include "shell/RoutePlaceholderVC.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "toolkit/UIViewControllerSettings.h"
#include "ui/BarButtonItem.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/Storyboard.h"

namespace tunora {
namespace {

void registerIfMissing(const std::string& storyboard, const std::string& identifier,
                       ui::Storyboard::Factory factory) {
    if (ui::Storyboard::hasScene(storyboard, identifier)) return;
    ui::Storyboard::registerScene(storyboard, identifier, std::move(factory));
}

// An empty root screen of a tab, titled like its tab, until its browse screen exists; it
// keeps what the routes set on the tab root (the segment to show). The podcast, my-stuff and
// search roots carry the settings button.
class TabRootPlaceholder : public RoutePlaceholderVC {
public:
    explicit TabRootPlaceholder(bool settingsButton)
        : RoutePlaceholderVC("Radio/SegmentedSearchTVC", false), settingsButton_(settingsButton) {}

protected:
    // On load, so the diagnostics badge shows the count of that moment.
    void viewDidLoad() override {
        RoutePlaceholderVC::viewDidLoad();
        if (settingsButton_) UIViewControllerSettings::configureNavBarSettingsButton(*this);
    }

private:
    bool settingsButton_;
};

ui::ViewController::Ptr emptyScene(const std::string& titleKey, bool settingsButton) {
    auto vc = std::make_shared<TabRootPlaceholder>(settingsButton);
    vc->setTitle(foundation::LocalizedString(titleKey));
    return vc;
}

// A screen a route pushes, until that screen is built.
ui::Storyboard::Factory placeholder(std::string storyboard, std::string identifier) {
    return [scene = storyboard + "/" + identifier] { return RoutePlaceholderVC::create(scene); };
}

ui::ViewController::Ptr tabNavigation(const std::string& titleKey, const char* image,
                                      bool settingsButton = true) {
    auto nav = ui::NavigationController::create(emptyScene(titleKey, settingsButton));
    nav->tabBarItem().setTitle(foundation::LocalizedString(titleKey));
    if (auto img = ui::Image::named(image))
        nav->tabBarItem().setImage(img->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate));
    return nav;
}

}  // namespace

void ShellScenes::registerScenes() {
    SettingsScenes::registerScenes();
    registerIfMissing(LoadingVC::kStoryboard, LoadingVC::kScene, [] {
        return ui::NavigationController::create(std::make_shared<LoadingVC>());
    });
    registerIfMissing(kRadioStoryboard, "RadioNavigation",
                      [] { return tabNavigation("tnr_label_radio", "tab_radio", false); });
    registerIfMissing(kRadioStoryboard, "PodcastNavigation",
                      [] { return tabNavigation("tnr_label_podcast", "tab_podcast"); });
    registerIfMissing(kRadioStoryboard, "FavoritesNavigation",
                      [] { return tabNavigation("tnr_menu_myStuff", "cv_tab_heart"); });
    registerIfMissing(kRadioStoryboard, "SegmentedSearchNav",
                      [] { return tabNavigation("tnr_btn_search", "tab_search"); });
    DetailScenes::registerScenes();
    for (const char* id : {"MyFavoriteStationsVC", "MyFavoritePodcastsVC", "MyDownloadedEpisodesVC"})
        registerIfMissing(kRadioStoryboard, id, placeholder(kRadioStoryboard, id));
    registerIfMissing(kRadioStoryboard, InternalWebViewController::kScene,
                      [] { return std::make_shared<InternalWebViewController>(); });
    ListScenes::registerScenes();
    // The car's scene delegate, by the class name the scene manifest gives.
    CarPlaySceneDelegate::registerScene();
    registerIfMissing(kModulesStoryboard, "StandardTableViewController",
                      placeholder(kModulesStoryboard, "StandardTableViewController"));
}

}  // namespace tunora
