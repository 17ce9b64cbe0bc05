/*
 * Gives the storyboard registry a factory for each browse and search scene, so that screens can be
 * made by storyboard and scene name. Plain pages get a factory that constructs the controller,
 * while the four tab scenes share tabNavigation, which wraps a tab root in a navigation
 * controller. All of it goes through registerIfMissing, which makes the order of registration
 * matter: the first factory for a name stays.
 */
#include "screens/browse/BrowseScenes.h"

#include "foundation/Bundle.h"
#include "lists/ListScenes.h"
#include "screens/browse/AllSearchResultsVC.h"
#include "screens/browse/BeforeSearchVC.h"
#include "screens/browse/PodcastCategoryVC.h"
#include "screens/browse/PodcastTeaserCVC.h"
#include "screens/browse/PodcastTeaserVC.h"
#include "screens/browse/RadioDiscoverVC.h"
#include "screens/browse/SearchFilterVC.h"
#include "screens/browse/SearchResultVC.h"
#include "screens/browse/SearchSuggestionVC.h"
#include "screens/browse/SegmentedSearchTVC.h"
#include "screens/browse/TilleModuleSubcategoriesVC.h"
#include "shell/RoutePlaceholderVC.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/Storyboard.h"

namespace tunora {
namespace {

constexpr const char* kRadio = "Radio";

// Leaves an existing scene untouched. If FavoritesVC is registered before registerScenes runs,
// that factory is kept and the placeholder below is dropped.
void registerIfMissing(const std::string& storyboard, const std::string& identifier,
                       ui::Storyboard::Factory factory) {
    if (ui::Storyboard::hasScene(storyboard, identifier)) return;
    ui::Storyboard::registerScene(storyboard, identifier, std::move(factory));
}

// A tab: its navigation controller with a tab root over the tab's own page.
ui::Storyboard::Factory tabNavigation(const char* titleKey, const char* image,
                                      const char* beforeSearchScene, bool settingsButton) {
    // Captures the character pointers and not their text, so the arguments must outlive the
    // factory; string literals do. Title and image are looked up when the tab is made, not at
    // registration.
    return [=] {
        auto root = std::make_shared<SegmentedSearchTVC>(beforeSearchScene, settingsButton);
        auto nav = ui::NavigationController::create(root);
        nav->tabBarItem().setTitle(foundation::LocalizedString(titleKey));
        // Without an image of that name the tab keeps its title and gets no icon.
        if (auto img = ui::Image::named(image))
            nav->tabBarItem().setImage(
                img->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate));
        return std::static_pointer_cast<ui::ViewController>(nav);
    };
}

}  // namespace

void BrowseScenes::registerScenes() {
    ListScenes::registerScenes();  // the result pages' lists
    registerIfMissing(kRadio, SearchSuggestionVC::kScene,
                      [] { return std::make_shared<SearchSuggestionVC>(); });
    registerIfMissing(kRadio, SearchFilterVC::kScene,
                      [] { return std::make_shared<SearchFilterVC>(); });
    registerIfMissing(kRadio, AllSearchResultsVC::kScene,
                      [] { return std::make_shared<AllSearchResultsVC>(); });
    registerIfMissing(kRadio, SearchResultVC::kScene,
                      [] { return std::make_shared<SearchResultVC>(); });
    registerIfMissing(kRadio, BeforeSearchVC::kScene,
                      [] { return std::make_shared<BeforeSearchVC>(); });
    // Makes the search root without a navigation controller around it; SegmentedSearchNav below
    // wraps the same class over the same landing page.
    registerIfMissing(kRadio, SegmentedSearchTVC::kScene,
                      [] { return std::make_shared<SegmentedSearchTVC>(BeforeSearchVC::kScene); });
    registerIfMissing(kRadio, PodcastTeaserVC::kScene,
                      [] { return std::make_shared<PodcastTeaserVC>(); });
    registerIfMissing(kRadio, PodcastTeaserCVC::kScene,
                      [] { return std::make_shared<PodcastTeaserCVC>(); });
    registerIfMissing(kRadio, PodcastCategoryVC::kScene,
                      [] { return std::make_shared<PodcastCategoryVC>(); });
    // The one scene here that names its storyboard through its own class instead of kRadio.
    registerIfMissing(TilleModuleSubcategoriesVC::kStoryboard, TilleModuleSubcategoriesVC::kScene,
                      [] { return std::make_shared<TilleModuleSubcategoriesVC>(); });
    registerIfMissing(kRadio, RadioDiscoverVC::kScene,
                      [] { return std::make_shared<RadioDiscoverVC>(); });
    // PLACEHOLDER: the podcast discover page and the my-stuff container, until their
    // screens register these scenes.
    for (const char* page : {"PodcastDiscoverVC", "FavoritesVC"})
        registerIfMissing(kRadio, page, [page] {
            // The path is put together from storyboard and scene name, for example
            // Radio/FavoritesVC.
            return RoutePlaceholderVC::create(std::string(kRadio) + "/" + page, false);
        });
    // The radio tab is the one that passes false for the settings button; the other three pass
    // true. The page is given by scene name, which has to match the name registered above.
    registerIfMissing(kRadio, "RadioNavigation",
                      tabNavigation("tnr_label_radio", "tab_radio", "RadioDiscoverVC", false));
    registerIfMissing(kRadio, "PodcastNavigation",
                      tabNavigation("tnr_label_podcast", "tab_podcast", "PodcastDiscoverVC", true));
    registerIfMissing(kRadio, "FavoritesNavigation",
                      tabNavigation("tnr_menu_myStuff", "cv_tab_heart", "FavoritesVC", true));
    registerIfMissing(kRadio, "SegmentedSearchNav",
                      tabNavigation("tnr_btn_search", "tab_search", BeforeSearchVC::kScene, true));
}

}  // namespace tunora
