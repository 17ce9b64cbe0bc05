// The application delegate's routes: each selects a tab of the root controller, returns it
// to its root, closes what is presented over it and, for the deeper routes, pushes one
// configured screen. Pushes and modal presentations are queued on the main queue so they
// land after the tab switch and the pop.
#include <algorithm>
#include <functional>
#include <utility>

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "football/Strapi.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"
#include "shell/LibraryListInput.h"
#include "shell/ListModuleInput.h"
#include "shell/ShellLog.h"
#include "shell/ShellScenes.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "shell/TabRootRouting.h"
#include "shell/TagListInput.h"
#include "shell/UIViewControllerRadioNavigation.h"
#include "toolkit/UIColorRadio.h"
#include "ui/NavigationController.h"
#include "ui/PopupBarController.h"
#include "ui/Storyboard.h"
#include "ui/TableView.h"
#include "ui/TableViewController.h"
#include "ui/Window.h"

namespace tunora {
using shell_log::defaults;
using shell_log::generalLog;

namespace {

// Defaults key that carries the wanted result type from showSearchStations and showSearchPodcasts
// to showSearchClosePresentedVC and on to the search tab's root.
constexpr const char* kSearchScope = "SearchScope";
// Name of the notification that showDiscoverPodcastCategory enqueues once it has asked for a
// podcast list.
constexpr const char* kShowDiscoverPodcastList = "ShowDiscoverPodcastList";
constexpr const char* kModules = ShellScenes::kModulesStoryboard;
constexpr const char* kRadio = ShellScenes::kRadioStoryboard;

// The screen a route shows, or null when no scene of that name is registered: the route
// then shows nothing and says so.
ui::ViewController::Ptr instantiate(const char* storyboard, const std::string& identifier) {
    // Runs before every lookup, so the scenes are registered whichever route happens to be used
    // first.
    ShellScenes::registerScenes();
    auto board = ui::Storyboard::storyboardWithName(storyboard);
    auto screen = board ? board->instantiateViewControllerWithIdentifier(identifier) : nullptr;
    // Covers an unknown storyboard as well as an unknown identifier. Callers get null in both
    // cases and have to check before they push or present.
    if (!screen)
        generalLog().error("Route screen " + std::string(storyboard) + "/" + identifier +
                           " is unknown: nothing is shown");
    return screen;
}

// Hands a route's configuration to the screen by property name: a tab root and a library
// list take their own keys.
void configure(const ui::ViewController::Ptr& controller,
               std::initializer_list<std::pair<const char*, foundation::Value>> values) {
    // Values are applied in the order the caller lists them, and a key that matches none of the
    // names is skipped without a message. For checkSearchTargetScope only the key matters: its
    // value is not read.
    if (auto* root = dynamic_cast<TabRootRouting*>(controller.get())) {
        for (const auto& [key, value] : values) {
            const std::string_view k = key;
            if (k == "beforeSearchVC.initialSegmentIndex")
                root->setBeforeSearchInitialSegmentIndex(static_cast<long>(value.integerValue()));
            else if (k == "beforeSearchVC.segmentedVC.jumpToIndex")
                root->jumpBeforeSearchToIndex(static_cast<long>(value.integerValue()));
            else if (k == "checkSearchTargetScope")
                root->checkSearchTargetScope();
        }
        return;
    }
    // Reached only when the controller is not a tab root, since the branch above returns. The two
    // groups of keys therefore never mix.
    if (auto* list = dynamic_cast<LibraryListInput*>(controller.get())) {
        for (const auto& [key, value] : values) {
            const std::string_view k = key;
            if (k == "isUserPlaylist")
                list->setIsUserPlaylist(value.boolValue());
            else if (k == "initialScrollToRow")
                list->setInitialScrollToRow(static_cast<std::int32_t>(value.integerValue()));
        }
        return;
    }
    // A null controller passes silently, because instantiate has already logged the missing scene.
    // That lets showMyPodcastPlaylist configure its screen before checking it.
    if (controller)
        generalLog().error(std::string("Route configuration for ") + controller->className() +
                           ", which takes none, dropped");
}

// The root is the bottom of the navigation stack, whatever has been pushed over it. A missing
// navigation controller or an empty stack gives null, and callers then skip the configuration.
ui::ViewController::Ptr tabRoot(ui::NavigationController* nav) {
    if (!nav || nav->viewControllers().empty()) return nullptr;
    return nav->viewControllers().front();
}

// Compares by identity, not by title or type. When the controller is not among the tabs the result
// is empty, and callers leave the selected tab as it is.
std::optional<std::size_t> indexOf(TabBarController& tabs, const ui::ViewController* tab) {
    const auto& all = tabs.viewControllers();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].get() == tab) return i;
    return std::nullopt;
}

// Pops the tab to its root, closes what the root controller presents and selects the tab.
void selectTab(TabBarController& tabs, ui::NavigationController* nav, bool animated) {
    // The three steps do not depend on each other: without a navigation controller the pop is
    // skipped, but a presented screen is still closed. The pop is done before the switch, so the
    // tab comes up at its root.
    if (nav) nav->popToRootViewController(animated);
    if (tabs.presentedViewController()) tabs.dismissViewControllerAnimated(animated);
    if (auto index = indexOf(tabs, nav)) tabs.switchToTabIndex(*index);
}

// Null arguments are ignored, so a route may pass on the result of instantiate unchecked.
void pushLater(ui::NavigationController* nav, ui::ViewController::Ptr controller, bool animated) {
    if (!nav || !controller) return;
    // The queued block runs after this function has returned, so it needs shared ownership of the
    // navigation controller and not the raw pointer, which could dangle by then.
    auto navPtr = std::static_pointer_cast<ui::NavigationController>(nav->shared_from_this());
    foundation::dispatch::mainAsync(
        [navPtr, controller, animated] { navPtr->pushViewController(controller, animated); });
}

// "tnr_label_%@" with the category, "radio" and "podcast" removed and the rest lower-cased.
std::string tagListTitleKey(std::string_view category) {
    // The words are removed before lower-casing and the search is case-sensitive. "radioGenres"
    // becomes "Genres", then "genres", and the key is "tnr_label_genres". "radioLanguages" and
    // "podcastLanguages" both end up as "tnr_label_languages" and so share one title.
    std::string rest(category);
    for (const std::string word : {"radio", "podcast"})
        for (auto at = rest.find(word); at != std::string::npos; at = rest.find(word))
            rest.erase(at, word.size());
    std::transform(rest.begin(), rest.end(), rest.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "tnr_label_" + rest;
}

// One entry of the route table. A name ending in ":" marks a route that uses the argument; the
// other entries receive it too and ignore it.
struct Route {
    const char* name;
    std::function<void(TNRAppDelegate&, std::string_view)> run;
};

const std::vector<Route>& routes() {
    using D = TNRAppDelegate;
    // Built on the first call and kept. The order here is the order of routeNames, and
    // performRoute takes the first match. A new route method can be reached by name only after it
    // gets an entry here, with the ":" if it takes an argument.
    static const std::vector<Route> table = {
        {"showHome", [](D& d, std::string_view) { d.showHome(); }},
        {"showDiscoverRadio", [](D& d, std::string_view) { d.showDiscoverRadio(); }},
        {"showDiscoverPodcasts", [](D& d, std::string_view) { d.showDiscoverPodcasts(); }},
        {"showMyRadio", [](D& d, std::string_view) { d.showMyRadio(); }},
        {"showMyPodcasts", [](D& d, std::string_view) { d.showMyPodcasts(); }},
        {"showMyPodcastsFavorites", [](D& d, std::string_view) { d.showMyPodcastsFavorites(); }},
        {"showMyPodcastPlaylist", [](D& d, std::string_view) { d.showMyPodcastPlaylist(); }},
        {"showMyDownloadedEpisodes", [](D& d, std::string_view) { d.showMyDownloadedEpisodes(); }},
        {"showMyLatestEpisodes", [](D& d, std::string_view) { d.showMyLatestEpisodes(); }},
        {"showMyStuffForYou", [](D& d, std::string_view) { d.showMyStuffForYou(); }},
        {"showMyStuffStations", [](D& d, std::string_view) { d.showMyStuffStations(); }},
        {"showMyStuffPodcasts", [](D& d, std::string_view) { d.showMyStuffPodcasts(); }},
        {"showMyStuffStationFavorites",
         [](D& d, std::string_view) { d.showMyStuffStationFavorites(); }},
        {"showMyStuffPodcastFavorites",
         [](D& d, std::string_view) { d.showMyStuffPodcastFavorites(); }},
        {"showMyStuffSongs", [](D& d, std::string_view) { d.showMyStuffSongs(); }},
        {"showDiscoverEditorPicks", [](D& d, std::string_view) { d.showDiscoverEditorPicks(); }},
        {"showSearch", [](D& d, std::string_view) { d.showSearch(); }},
        {"showSearchStations", [](D& d, std::string_view) { d.showSearchStations(); }},
        {"showSearchPodcasts", [](D& d, std::string_view) { d.showSearchPodcasts(); }},
        {"showSleepTimer", [](D& d, std::string_view) { d.showSleepTimer(); }},
        {"showAlarm", [](D& d, std::string_view) { d.showAlarm(); }},
        {"showDiscoverTop100", [](D& d, std::string_view) { d.showDiscoverTop100(); }},
        {"showDiscoverPodcastTop100",
         [](D& d, std::string_view) { d.showDiscoverPodcastTop100(); }},
        {"showDiscoverLocalStations",
         [](D& d, std::string_view) { d.showDiscoverLocalStations(); }},
        {"showDiscoverBundesliga", [](D& d, std::string_view) { d.showDiscoverBundesliga(); }},
        {"showStickyPlayer", [](D& d, std::string_view) { d.showStickyPlayer(); }},
        {"popNavigation", [](D& d, std::string_view) { d.popNavigation(); }},
        {"showDiscoverGenre:", [](D& d, std::string_view s) { d.showDiscoverGenre(s); }},
        {"showDiscoverTopic:", [](D& d, std::string_view s) { d.showDiscoverTopic(s); }},
        {"showDiscoverCountry:", [](D& d, std::string_view s) { d.showDiscoverCountry(s); }},
        {"showDiscoverLanguage:", [](D& d, std::string_view s) { d.showDiscoverLanguage(s); }},
        {"showDiscoverCity:", [](D& d, std::string_view s) { d.showDiscoverCity(s); }},
        {"showDiscoverPodcastLanguage:",
         [](D& d, std::string_view s) { d.showDiscoverPodcastLanguage(s); }},
        {"showDiscoverPodcastCategory:",
         [](D& d, std::string_view s) { d.showDiscoverPodcastCategory(s); }},
    };
    return table;
}

}  // namespace

// Gives the names as they stand in the table, including the trailing ":" of routes with an
// argument. The list is built once from routes(), so it cannot drift from what performRoute
// accepts.
const std::vector<std::string>& TNRAppDelegate::routeNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& r : routes()) out.emplace_back(r.name);
        return out;
    }();
    return names;
}

// One trailing ":" is dropped from both sides before comparing, so "showDiscoverGenre" and
// "showDiscoverGenre:" find the same entry. The result tells whether the name is known, not
// whether a screen appeared: a route that finds no tab controller or no scene still returns true.
bool TNRAppDelegate::performRoute(std::string_view name, std::string_view argument) {
    if (!name.empty() && name.back() == ':') name.remove_suffix(1);
    for (const auto& r : routes()) {
        std::string_view known(r.name);
        // Calling back() relies on each table name being non-empty; the requested name has its own
        // check for that above.
        if (known.back() == ':') known.remove_suffix(1);
        if (known != name) continue;
        // The argument is only a view of the caller's text. A route that queues work for later has
        // to copy it first, as showDiscoverPodcastCategory does.
        r.run(*this, argument);
        return true;
    }
    generalLog().debug("Unknown route " + std::string(name));
    return false;
}

// --- tabs ---

void TNRAppDelegate::showHome() { showHomeAnimated(true); }
void TNRAppDelegate::showDiscoverRadio() { showDiscoverRadioAnimated(true); }
// Home and the radio discovery page are the same tab, so both routes end in
// showDiscoverRadioAnimated.
void TNRAppDelegate::showHomeAnimated(bool animated) { showDiscoverRadioAnimated(animated); }

void TNRAppDelegate::showDiscoverRadioAnimated(bool animated) {
    // Without a tab controller the route does nothing.
    if (auto tabs = tabBarController()) selectTab(*tabs, tabs->radioNavController(), animated);
}

void TNRAppDelegate::showDiscoverPodcasts() { showDiscoverPodcastsAnimated(true); }

void TNRAppDelegate::showDiscoverPodcastsAnimated(bool animated) {
    if (auto tabs = tabBarController()) selectTab(*tabs, tabs->podcastNavController(), animated);
}

void TNRAppDelegate::showMyRadio() { showMyRadioAnimated(true); }

// Radio and podcasts are two segments of the favourites tab: this method picks segment 0 and
// showMyPodcastsAnimated picks segment 1.
void TNRAppDelegate::showMyRadioAnimated(bool animated) {
    auto tabs = tabBarController();
    if (!tabs) return;
    auto* nav = tabs->favoritesNavController();
    if (auto root = tabRoot(nav)) {
        // On a tab that has not been opened yet the root may have no view. It is loaded first so
        // that the segment is set on a screen that is already built.
        root->loadViewIfNeeded();
        configure(root, {{"beforeSearchVC.initialSegmentIndex", foundation::Value(0)},
                         {"beforeSearchVC.segmentedVC.jumpToIndex", foundation::Value(0)}});
    }
    // Selecting comes after the configuration, so the tab appears with the right segment already
    // chosen.
    selectTab(*tabs, nav, animated);
}

void TNRAppDelegate::showMyPodcasts() { showMyPodcastsAnimated(true); }

void TNRAppDelegate::showMyPodcastsAnimated(bool animated) {
    auto tabs = tabBarController();
    if (!tabs) return;
    auto* nav = tabs->favoritesNavController();
    if (auto root = tabRoot(nav)) {
        root->loadViewIfNeeded();
        // Here the jump is listed before the initial index, the reverse of showMyRadioAnimated,
        // and configure applies them in that order.
        configure(root, {{"beforeSearchVC.segmentedVC.jumpToIndex", foundation::Value(1)},
                         {"beforeSearchVC.initialSegmentIndex", foundation::Value(1)}});
    }
    selectTab(*tabs, nav, animated);
}

// --- my stuff ---

void TNRAppDelegate::showMyRadioFavoritesAnimated(bool animated) {
    // Selects the tab, its radio segment and its root first, so the favourites screen lands
    // directly above the root and not on top of earlier pushes.
    showMyRadioAnimated(animated);
    auto tabs = tabBarController();
    if (!tabs) return;
    auto* nav = tabs->favoritesNavController();
    auto screen = instantiate(kRadio, "MyFavoriteStationsVC");
    if (!nav || !screen) return;
    // Pushed at once and not through pushLater, as the other favourites routes do too.
    nav->pushViewController(screen, animated);
    UIViewControllerRadio::setupNavBarStyle(*screen);
}

void TNRAppDelegate::showMyPodcastsFavorites() {
    // The tab change is not animated, so the only movement the listener sees is the push of the
    // screen.
    showMyPodcastsAnimated(false);
    auto tabs = tabBarController();
    if (!tabs) return;
    auto* nav = tabs->favoritesNavController();
    if (auto screen = instantiate(kRadio, "MyFavoritePodcastsVC"); nav && screen)
        nav->pushViewController(screen, true);
}

void TNRAppDelegate::showMyPodcastPlaylist() {
    showMyPodcastsAnimated(false);
    auto tabs = tabBarController();
    if (!tabs) return;
    // The playlist uses the same scene as the podcast favourites. The isUserPlaylist flag, set
    // before the push, is what tells the two apart.
    auto screen = instantiate(kRadio, "MyFavoritePodcastsVC");
    configure(screen, {{"isUserPlaylist", foundation::Value(true)}});
    if (auto* nav = tabs->favoritesNavController(); nav && screen)
        nav->pushViewController(screen, true);
}

void TNRAppDelegate::showMyDownloadedEpisodes() {
    // Brings the favourites tab to its root on the podcast segment, so going back from the
    // downloads leads to the podcasts.
    showMyPodcastsAnimated(false);
    auto tabs = tabBarController();
    if (!tabs) return;
    auto screen = instantiate(kRadio, "MyDownloadedEpisodesVC");
    if (auto* nav = tabs->favoritesNavController(); nav && screen)
        nav->pushViewController(screen, true);
}

void TNRAppDelegate::showMyLatestEpisodes() {
    showMyPodcastsAnimated(true);
    auto tabs = tabBarController();
    if (!tabs) return;
    auto controller = instantiate(kModules, "StationsList");
    // Casting a null pointer gives null, so this one check covers a missing scene as well as a
    // scene of another type. The pointer does not own the module: it stays valid because the
    // controller variable lives to the end of the method.
    auto* module = dynamic_cast<ListModuleInput*>(controller.get());
    if (!module) return;
    const auto name = foundation::LocalizedString("tnr_label_new_episodes_of_faved_podcasts");
    module->setListName(name);
    // This module is itself the short version, limited to three entries, and is never pushed. It
    // serves as the source for longListScreen below.
    module->setIsLongVersion(false);
    module->setNeedsNowPlaying(false);
    module->setFetchLimit(3);
    module->setModuleContentType(3);
    module->setModuleListType(12);
    module->setAnalyticsModule(name);
    module->setIsPartOfSegmentedController(true);
    // Asked for only after the module has its name, types and limit, because the long list is
    // derived from the module. Null means there is nothing to push.
    auto screen = module->longListScreen();
    if (!screen) return;
    if (auto* nav = tabs->favoritesNavController()) nav->pushViewController(screen, true);
}

void TNRAppDelegate::showMyStuffForYou() { showMyRadio(); }
void TNRAppDelegate::showMyStuffStations() { showMyRadio(); }
void TNRAppDelegate::showMyStuffPodcasts() { showMyPodcasts(); }
// Passes false, so the tab change and the push of the favourites both happen without animation.
void TNRAppDelegate::showMyStuffStationFavorites() { showMyRadioFavoritesAnimated(false); }
void TNRAppDelegate::showMyStuffPodcastFavorites() { showMyPodcastsFavorites(); }
void TNRAppDelegate::showMyStuffSongs() {}
void TNRAppDelegate::showDiscoverEditorPicks() { showDiscoverRadio(); }

// --- search ---

void TNRAppDelegate::showSearch() { showSearchClosePresentedVC(true); }

// Unlike selectTab, this leaves presented screens alone when closePresented is false, and it
// returns the tab to its root without animation in either case.
void TNRAppDelegate::showSearchClosePresentedVC(bool closePresented) {
    auto tabs = tabBarController();
    if (!tabs) return;
    auto* nav = tabs->searchNavController();
    if (auto index = indexOf(*tabs, nav)) tabs->switchToTabIndex(*index);
    if (nav) nav->popToRootViewController(false);
    if (closePresented) {
        if (tabs->presentedViewController()) tabs->dismissViewControllerAnimated(true);
        // The full-screen player sits in the popup bar and not among the presented controllers, so
        // it needs its own call to close.
        if (fullscreenPlayerVisible()) tabs->popupBarController().closePopup(true);
    }
    // With no scope stored, as in a plain showSearch, the route ends at the search tab's root.
    // Otherwise the value is read now and carried into the queued block.
    const auto scope = defaults().objectForKey(kSearchScope);
    if (scope.isNil() || !nav) return;
    auto navPtr = std::static_pointer_cast<ui::NavigationController>(nav->shared_from_this());
    foundation::dispatch::mainAsync([navPtr, scope] {
        // Writes the scope back just before it is used. The key may have been removed between the
        // read above and this block, and the root would then find nothing to open.
        defaults().setObject(scope, kSearchScope);
        if (navPtr->viewControllers().empty()) return;
        // The search tab root opens that results page and removes the key.
        configure(navPtr->viewControllers().back(), {{"checkSearchTargetScope", scope}});
    });
}

void TNRAppDelegate::showSearchStations() {
    // Has to be stored before the call below, which reads it. The podcast route does the same with
    // "podcast".
    defaults().setObject(foundation::Value("station"), kSearchScope);
    showSearchClosePresentedVC(false);
}

void TNRAppDelegate::showSearchPodcasts() {
    defaults().setObject(foundation::Value("podcast"), kSearchScope);
    showSearchClosePresentedVC(false);
}

// --- modal screens ---

namespace {

// All the work is queued, so the starting controller is looked up when the block runs and not when
// the route is called. The identifier is captured as a bare pointer and must outlive the block;
// the callers pass string literals.
void presentModally(TNRAppDelegate& delegate, const char* identifier) {
    // A weak reference, so a queued presentation does not keep the delegate alive. If it has gone
    // by then, nothing is shown.
    std::weak_ptr<TNRAppDelegate> weak = delegate.weak_from_this();
    foundation::dispatch::mainAsync([weak, identifier] {
        auto d = weak.lock();
        if (!d) return;
        auto screen = instantiate(kRadio, identifier);
        if (!screen) return;
        screen->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
        ui::ViewController* from = nullptr;
        if (auto tabs = d->tabBarController()) {
            // An already presented screen is preferred as the starting point, then the selected
            // tab. The window's root is used only when there is no tab controller.
            from = tabs->presentedViewController() ? tabs->presentedViewController()
                                                   : tabs->selectedTabContainer();
        } else if (d->window()) {
            from = d->window()->rootViewController().get();
        }
        if (!from) return;
        // Climbs from the starting point to the topmost controller, so the new screen appears
        // above whatever else is open.
        UIViewControllerRadio::topmostController(*from)->presentViewController(screen, true);
    });
}

}  // namespace

void TNRAppDelegate::showSleepTimer() { presentModally(*this, "SleepTimerNavVC"); }
void TNRAppDelegate::showAlarm() { presentModally(*this, "AlarmNavVC"); }

// --- long lists ---

std::shared_ptr<ui::ViewController> TNRAppDelegate::instantiateLongListModule() {
    // Returns the controller and not its input side, because the controller is what owns the
    // module. The defaults set here, such as the limit of 100, can be changed by the caller before
    // the push.
    auto controller = instantiate(kModules, "StationsList");
    auto* list = dynamic_cast<ListModuleInput*>(controller.get());
    if (!list) return nullptr;
    list->setIsLongVersion(true);
    list->setFetchLimit(100);
    list->setShowLoadingStateIfNeeded(true);
    return controller;
}

namespace {

// The long list module and its configuration; both null when the scene is not registered.
struct LongList {
    // Holds the ownership; the input below points into the same object and is valid only as long
    // as this controller lives.
    ui::ViewController::Ptr controller;
    ListModuleInput* input = nullptr;
    ListModuleInput* operator->() const { return input; }
    // To be tested before the arrow is used, since the arrow hands out the input without a check.
    explicit operator bool() const { return input != nullptr; }
};

LongList longList(TNRAppDelegate& delegate) {
    auto controller = delegate.instantiateLongListModule();
    auto* input = dynamic_cast<ListModuleInput*>(controller.get());
    // The input pointer is taken before the move. Moving the shared pointer changes its owner but
    // not the object's address, so the pointer stays good.
    return {std::move(controller), input};
}

}  // namespace

void TNRAppDelegate::showDiscoverTop100() {
    // The tab changes without animation, and the animated push follows through the main queue
    // after it.
    showDiscoverRadioAnimated(false);
    auto tabs = tabBarController();
    if (!tabs) return;
    auto list = longList(*this);
    if (!list) return;
    const auto name = RadioRestAPI::sharedInstance().bundleSpecificTop100Name();
    list->setListName(name);
    list->setNeedsNowPlaying(true);
    list->setAnalyticsModule(name);
    list->setModuleContentType(1);
    list->setModuleListType(15);
    list->setShowIndices(true);
    // pushLater copies the controller into its block, which keeps the list alive after the local
    // LongList is gone.
    pushLater(tabs->radioNavController(), list.controller, true);
}

void TNRAppDelegate::showDiscoverPodcastTop100() {
    showDiscoverPodcastsAnimated(false);
    auto tabs = tabBarController();
    if (!tabs) return;
    auto list = longList(*this);
    if (!list) return;
    const auto name = RadioRestAPI::sharedInstance().bundleSpecificTop100Name();
    list->setListName(name);
    list->setNeedsNowPlaying(true);
    // Content type 2 and list type 16 separate this list from the station top 100, which uses 1
    // and 15. The name comes from the same call in both.
    list->setModuleContentType(2);
    list->setModuleListType(16);
    list->setShowIndices(true);
    list->setShowLoadingStateIfNeeded(true);
    list->setAnalyticsModule(name);
    pushLater(tabs->podcastNavController(), list.controller, true);
}

void TNRAppDelegate::showDiscoverLocalStations() {
    showHomeAnimated(false);
    auto tabs = tabBarController();
    if (!tabs) return;
    auto list = longList(*this);
    if (!list) return;
    const auto name = foundation::LocalizedString("tnr_label_localStations");
    list->setListName(name);
    list->setAnalyticsModule(name);
    list->setNeedsNowPlaying(true);
    list->setFetchEntityName("Station");
    list->setModuleContentType(1);
    list->setModuleListType(11);
    list->setShowLoadingStateIfNeeded(true);
    // Keeps stations whose "local" value is set and above zero: 3 passes, while 0 and an unset
    // value do not.
    list->setFetchPredicate(store::Predicate::predicateWithFormat(
        "local != %@ AND local > %@", {foundation::Value(), foundation::Value(0)}));
    // Ascending, so a station with 1 stands before one with 2. The limit of 100 from
    // instantiateLongListModule still applies.
    list->setSortDescriptors({store::SortDescriptor("local", true)});
    pushLater(tabs->radioNavController(), list.controller, true);
}

void TNRAppDelegate::showDiscoverBundesliga() {
    showDiscoverRadioAnimated(false);
    auto tabs = tabBarController();
    if (!tabs) return;
    // Built directly and not through instantiateLongListModule, because the limit and the loading
    // state differ from the defaults given there. Those values are therefore all set here.
    auto controller = instantiate(kModules, "StationsList");
    auto* list = dynamic_cast<ListModuleInput*>(controller.get());
    if (!list) return;
    list->setIsLongVersion(true);
    list->setListName("1. Bundesliga");
    list->setFetchEntityName("Station");
    list->setFetchPredicate(
        store::Predicate::predicateWithFormat("isBundesliga = %@", {foundation::Value(true)}));
    // The match day orders like the start date, which the store can sort by; the module
    // sections the list by that day.
    list->setSortDescriptors({store::SortDescriptor("matchStartDate", true),
                              store::SortDescriptor("isFromCMS", true),
                              store::SortDescriptor("matchId", true)});
    list->setIsBundesliga(true);
    // The client writes the matches as stations, which the list reads from the store: the
    // answer itself needs no handling here.
    list->setFetchServerDataBlock([] {
        // The same call as in fetchMatchStations, which in contrast needs the completion to carry
        // on.
        Strapi::shared().fetchBundesligaMatches(
            [](std::optional<std::vector<Match>>, std::optional<foundation::Error>) {});
    });
    list->setFetchLimit(10000);
    list->setNeedsNowPlaying(false);
    list->setAnalyticsModule("full_list_teaser_carousel_bundesliga");
    list->setModuleContentType(1);
    list->setModuleListType(31);
    list->setShowIndices(false);
    list->setShowLoadingStateIfNeeded(false);
    list->setIsPartOfSegmentedController(false);
    list->setSystemName("Bundesliga");
    list->setIsPlaylist(false);
    list->setHideHeader(false);
    // Loads the view once the module is fully configured and before its table and background are
    // touched below.
    controller->loadViewIfNeeded();
    if (auto* table = dynamic_cast<ui::TableViewController*>(controller.get()))
        table->tableView().setAlwaysBounceVertical(true);
    controller->view()->setBackgroundColor(UIColorRadio::grey10Color());
    // Pushed directly, since the view is already loaded, and not queued like the top 100 lists.
    if (auto* nav = tabs->radioNavController()) nav->pushViewController(controller, true);
}

// --- tag lists and podcast categories ---

void TNRAppDelegate::showDiscoverGenre(std::string_view s) {
    // The category decides the tab and the title, the tag type is handed to the list, and the
    // argument names the tag to open.
    showTagListForTagCategory("radioGenres", "genres", s);
}
void TNRAppDelegate::showDiscoverTopic(std::string_view s) {
    showTagListForTagCategory("radioTopics", "topics", s);
}
void TNRAppDelegate::showDiscoverCountry(std::string_view s) {
    showTagListForTagCategory("radioCountries", "countries", s);
}
void TNRAppDelegate::showDiscoverLanguage(std::string_view s) {
    showTagListForTagCategory("radioLanguages", "languages", s);
}
void TNRAppDelegate::showDiscoverCity(std::string_view s) {
    showTagListForTagCategory("radioCities", "cities", s);
}
void TNRAppDelegate::showDiscoverPodcastLanguage(std::string_view s) {
    // Shares the tag type "languages" with the radio route. The category alone sends it to the
    // podcast tab.
    showTagListForTagCategory("podcastLanguages", "languages", s);
}

void TNRAppDelegate::showDiscoverPodcastCategory(std::string_view systemName) {
    // Copied because the operations below run after the caller's text may be gone.
    const std::string s(systemName);
    const bool top = s == "PODCASTS_TOP";
    const bool trending = s == "TRENDING_PODCASTS";
    const auto recommendations = defaults().objectForKey("PodcastRecommendations");
    bool recommended = false;
    // A stored value that is missing or not an array leaves recommended false; otherwise one exact
    // match is enough.
    if (const auto* lists = recommendations.ifArray())
        recommended = std::any_of(lists->begin(), lists->end(),
                                  [&](const foundation::Value& v) { return v.stringValue() == s; });
    // The two fixed names and the stored recommendations open a podcast list. With nothing stored,
    // any name without the "CATEGORY_" prefix counts as a list too: "NEWS" gives a list and
    // "CATEGORY_NEWS" the tag page. Once recommendations are stored, a "NEWS" that is not among
    // them goes to the tag page. The rfind with position 0 tests the prefix only.
    const bool isList =
        top || trending || recommended || (recommendations.isNil() && s.rfind("CATEGORY_", 0) != 0);
    if (!isList) {
        showTagListForTagCategory("podcastCategories", "categories", s);
        return;
    }
    std::weak_ptr<TNRAppDelegate> weak = weak_from_this();
    auto& queue = foundation::OperationQueue::main();
    // The three operations are queued in the order they are meant to happen: select the podcast
    // tab, request the list, then announce it. The tab needs the delegate, held weakly; the other
    // two work without it.
    queue.addOperation([weak] {
        if (auto self = weak.lock()) self->showDiscoverPodcasts();
    });
    queue.addOperation([s, top, trending] {
        auto& api = RadioRestAPI::sharedInstance();
        if (top)
            api.fetchPodcastTop100();
        else if (trending)
            api.fetchPodcastsTrending();
        else
            api.fetchStationListForSystemName(s, "PodcastRecommendations", 1, 20, 33);
    });
    queue.addOperation([s] {
        // Carries the system name, so the receiver knows which of the requested lists to show.
        EntityManager::sharedInstance().enqueueNotification(
            kShowDiscoverPodcastList, 0,
            foundation::Value::dictionary({{"podcastListSystemName", foundation::Value(s)}}));
    });
}

void TNRAppDelegate::showTagListForTagCategory(std::string_view category, std::string_view tagType,
                                               std::string_view systemName) {
    // This one flag picks the tab, the navigation controller for the push and the list's podcast
    // setting, so the three agree. A new podcast category has to be added here, or it would open
    // on the radio tab.
    const bool podcast = category == "podcastLanguages" || category == "podcastCategories";
    if (podcast)
        showDiscoverPodcasts();
    else
        showDiscoverRadioAnimated(false);
    auto tabs = tabBarController();
    if (!tabs) return;
    auto list = instantiate(kModules, "StandardTableViewController");
    // A missing scene gives null here, and pushLater then ignores it, so no separate check is
    // needed.
    if (auto* input = dynamic_cast<TagListInput*>(list.get())) {
        input->setModuleContentType(0);
        input->setListName(foundation::LocalizedString(tagListTitleKey(category)));
        input->setTagCategory(std::string(category));
        input->setTagType(std::string(tagType));
        input->setTagIsPodcast(podcast);
        input->setShouldGroupAlphabetically(true);
        input->setIsLongVersion(true);
        input->setSystemNameForAutoShow(std::string(systemName));
    }
    pushLater(podcast ? tabs->podcastNavController() : tabs->radioNavController(), list, true);
}

// --- the rest ---

void TNRAppDelegate::showStickyPlayer() {
    // The window does not rotate: always portrait.
    if (auto tabs = tabBarController()) tabs->willRotateTo(true);
}

// Affects only the selected tab and leaves presented screens open, unlike selectTab. A selected
// container that is not a navigation controller is left alone.
void TNRAppDelegate::popNavigation() {
    auto tabs = tabBarController();
    if (!tabs) return;
    if (auto* nav = dynamic_cast<ui::NavigationController*>(tabs->selectedTabContainer()))
        nav->popToRootViewController(true);
}

// Null when there is no window yet; otherwise the search starts at the window's root controller.
ui::ViewController* TNRAppDelegate::visibleViewController() {
    return window_ ? getVisibleViewControllerFrom(window_->rootViewController().get()) : nullptr;
}

// Walks one step down per turn until a controller has nothing further to show. From a tab
// controller it goes to the selected tab, from a navigation controller to its visible screen, and
// that screen is the result. A null start gives null.
ui::ViewController* TNRAppDelegate::getVisibleViewControllerFrom(ui::ViewController* controller) {
    while (controller) {
        // What a controller presents covers it; the navigation layer's visible controller
        // is its top one only.
        ui::ViewController* next = controller->presentedViewController();
        // Children are looked at only when nothing is presented, because a presented screen hides
        // them.
        if (!next) {
            if (auto* nav = dynamic_cast<ui::NavigationController*>(controller))
                next = nav->visibleViewController();
            else if (auto* tabs = dynamic_cast<ui::TabBarController*>(controller))
                next = tabs->selectedViewController();
        }
        // Also ends the walk at a container without a child to show, which is then itself the
        // answer.
        if (!next) return controller;
        controller = next;
    }
    return nullptr;
}

}  // namespace tunora
