#include "shell/ShellScenes.h"

#include <algorithm>
#include <string>

#include "foundation/Bundle.h"
#include "lists/ListScenes.h"
#include "onboarding/OnboardingScenes.h"
#include "screens/browse/BrowseScenes.h"
#include "screens/settings/SettingsScenes.h"
#include "shell/InternalWebViewController.h"
#include "shell/LoadingVC.h"
#include "shell/RoutePlaceholderVC.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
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

// A screen a route pushes, until that screen is built.
ui::Storyboard::Factory placeholder(std::string storyboard, std::string identifier) {
    return [scene = storyboard + "/" + identifier] { return RoutePlaceholderVC::create(scene); };
}

// PLACEHOLDER scenes until the player screens exist: the mini player shows the last played
// item's name, the full-screen player is an empty page.
ui::ViewController::Ptr placeholderStickyPlayer() {
    auto vc = std::make_shared<ui::ViewController>();
    vc->setViewBuilder([](ui::ViewController& c) {
        auto view = ui::View::create({0, 0, 390, 64});
        c.setView(view);
        auto& root = *view;
        root.setBackgroundColor(UIColorRadio::grey100FixColor());
        auto label = std::make_shared<ui::Label>();
        label->setTag(1);
        label->setFont(UIFontRadio::tnr_bodyTextFontBold());
        label->setTextColor(ui::Color::white());
        label->setFrame({16, 0, 300, 64});
        label->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        root.addSubview(label);
    });
    return vc;
}

}  // namespace

void ShellScenes::registerScenes() {
    SettingsScenes::registerScenes();
    BrowseScenes::registerScenes();
    registerIfMissing(LoadingVC::kStoryboard, LoadingVC::kScene, [] {
        return ui::NavigationController::create(std::make_shared<LoadingVC>());
    });
    // The four tabs' navigation controllers and roots are the browse screens'.
    registerIfMissing(kRadioStoryboard, "StickyPlayerVC", placeholderStickyPlayer);
    registerIfMissing(kRadioStoryboard, "FullscreenPlayerVC",
                      [] { return std::make_shared<ui::ViewController>(); });
    for (const char* id : {"MyFavoriteStationsVC", "MyFavoritePodcastsVC", "MyDownloadedEpisodesVC",
                           "StationDetails", "PodcastDetails", "EpisodeDetails"})
        registerIfMissing(kRadioStoryboard, id, placeholder(kRadioStoryboard, id));
    registerIfMissing(kRadioStoryboard, InternalWebViewController::kScene,
                      [] { return std::make_shared<InternalWebViewController>(); });
    ListScenes::registerScenes();
    OnboardingScenes::registerScenes();
    registerIfMissing(kModulesStoryboard, "StandardTableViewController",
                      placeholder(kModulesStoryboard, "StandardTableViewController"));
}

}  // namespace tunora
