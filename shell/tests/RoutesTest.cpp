// Every route by name: the tab it selects, the screen it pushes (with the configuration the
// screen gets) or presents, and the state it leaves; then the routes' edges.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "RouteTestSupport.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/browse/FavoritesVC.h"
#include "screens/browse/SegmentedSearchTVC.h"
#include "shell/ShellScenes.h"
#include "testsupport/ScopedObserver.h"
#include "toolkit/Formatter.h"
#include "toolkit/PagingSegmentedVC.h"
#include "toolkit/StripeSegmentedControl.h"
#include "ui/PopupBarController.h"
#include "ui/Storyboard.h"

namespace tunora::shelltest {
namespace {

// Runs the app delegate's routes against a live tab bar and checks where they lead. One
// parameterised test feeds rows of route, argument and expected outcome through performRoute, and
// single tests call route methods directly for cases a row can't express, such as an open player,
// a missing scene or a missing root controller. They share the fixture's delegate, tabs and push
// recorder. Routes leave work and animations queued on the virtual clock, so settle() has to run
// before results are read. The recorder only grows, so tests that look at pushes clear it after
// their preparation.
struct RouteCase {
    std::string route;
    std::string argument;
    // Selected before the route runs. Where it differs from the expected tab, as 3 against 0 for
    // showHome, the row proves a switch; the sleep timer and alarm rows use 1 and 1 to prove that
    // a sheet leaves the tab alone.
    std::size_t startTab;
    std::size_t tab;           // selected afterwards
    std::string pushed;        // "tab:scene" pushed, or ""
    std::string presented;     // scene presented, or ""
    // Only the keys listed here are compared, so a row can leave out properties it doesn't care
    // about. The key "systemNameForAutoShow" is no property of the screen: the test handles it
    // apart, as the tag whose station list must open next.
    foundation::Value config;  // expected configuration of the pushed screen (a subset)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RouteCase. Without it a failing row would be reported as raw bytes instead of its route and
// argument.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.route << " " << c.argument; }

using V = foundation::Value;

// The fixture comes from RouteTest and WithParamInterface adds only GetParam(). GoogleTest builds
// a new fixture for each row, so a row starts with its own delegate, tabs and recorder and doesn't
// depend on the rows before it.
class Routes : public RouteTest, public ::testing::WithParamInterface<RouteCase> {};

// Follows a row in three stages: the tab and sheet first, then the first push, then the
// configuration of the pushed screen. Rows without a push end after the first stage.
TEST_P(Routes, ReachTheirTabAndScreen) {
    const auto& c = GetParam();
    tabs->switchToTabIndex(c.startTab);
    settle();
    // Cleared only after the start tab has settled, so that anything shown by that switch isn't
    // counted as a push of the route.
    recorder.pushes.clear();
    ASSERT_TRUE(delegate->performRoute(c.route, c.argument));
    settle();
    EXPECT_EQ(tabs->selectedIndex(), c.tab);
    EXPECT_EQ(presented(), c.presented);
    if (c.pushed.empty()) {
        // The streamed front() is evaluated only when the check fails, which means the list has an
        // entry to print.
        EXPECT_TRUE(recorder.pushes.empty()) << recorder.pushes.front();
        return;
    }
    // A lower bound, not an exact count: a tag route records two pushes, the tag list and then the
    // station list it opens by itself.
    ASSERT_GE(recorder.pushes.size(), 1u);
    EXPECT_EQ(recorder.pushes.front(), c.pushed);
    // The tab number doubles as an index into navs because SetUp adds the controllers in tab
    // order: radio 0, podcast 1, favourites 2, search 3. The recorder's "tab:" prefix rests on the
    // same order.
    auto* nav = recorder.navs[c.tab];
    ASSERT_GE(nav->viewControllers().size(), 2u) << "pushed on the tab's root";
    // Index 1 is the screen directly above the root. The top of the stack would be wrong here,
    // since after an automatic opening it is the station list and not the tag list that the route
    // configured.
    const auto config = configurationOf(nav->viewControllers()[1].get());
    for (const auto& [key, value] : c.config.dictionaryValue()) {
        if (key == "systemNameForAutoShow") {
            // The tag list opens that tag's station list as soon as it shows.
            ASSERT_EQ(recorder.pushes.size(), 2u) << c.route;
            EXPECT_EQ(recorder.pushes.back(), std::to_string(c.tab) + ":Modules/StationsList");
            // (a podcast list names its tag by the slug: "CATEGORY_comedy" is "comedy").
            EXPECT_EQ(configurationOf(nav->topViewController())["systemName"],
                      V(Formatter::systemNameToSlug(value.stringValue())));
            continue;
        }
        EXPECT_EQ(config[key], value) << key << " of " << c.route;
    }
}

// An empty dictionary makes the configuration loop run zero times. It serves rows that push
// nothing as well as rows where the pushed scene alone is checked.
const V kNone = V::dictionary();

// Columns follow the fields of RouteCase. Traced for "CATEGORY_comedy": from tab 3 the route
// selects tab 1 and pushes "1:Modules/StandardTableViewController", whose properties are compared
// at stack index 1; then "1:Modules/StationsList" must follow as the second push, with the
// systemName "comedy". GoogleTest numbers the cases by position, so inserting a row shifts the
// numbers of those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, Routes,
    ::testing::Values(
        RouteCase{"showHome", "", 3, 0, "", "", kNone},
        RouteCase{"showDiscoverRadio", "", 3, 0, "", "", kNone},
        RouteCase{"showDiscoverEditorPicks", "", 3, 0, "", "", kNone},
        RouteCase{"showDiscoverPodcasts", "", 3, 1, "", "", kNone},
        RouteCase{"showMyRadio", "", 3, 2, "", "", kNone},
        RouteCase{"showMyPodcasts", "", 3, 2, "", "", kNone},
        RouteCase{"showMyStuffForYou", "", 3, 2, "", "", kNone},
        RouteCase{"showMyStuffStations", "", 3, 2, "", "", kNone},
        RouteCase{"showMyStuffPodcasts", "", 3, 2, "", "", kNone},
        RouteCase{"showMyStuffSongs", "", 3, 3, "", "", kNone},
        RouteCase{"showMyStuffStationFavorites", "", 3, 2, "2:Radio/MyFavoriteStationsVC", "",
                  kNone},
        RouteCase{"showMyStuffPodcastFavorites", "", 3, 2, "2:Radio/MyFavoritePodcastsVC", "",
                  kNone},
        RouteCase{"showMyPodcastsFavorites", "", 3, 2, "2:Radio/MyFavoritePodcastsVC", "", kNone},
        RouteCase{"showMyPodcastPlaylist", "", 3, 2, "2:Radio/MyFavoritePodcastsVC", "",
                  V::dictionary({{"isUserPlaylist", V(true)}})},
        RouteCase{"showMyDownloadedEpisodes", "", 3, 2, "2:Radio/MyDownloadedEpisodesVC", "",
                  kNone},
        // The long version of a short module: its limit and flags are the long version's own.
        RouteCase{"showMyLatestEpisodes", "", 3, 2, "2:Modules/StationsList", "",
                  V::dictionary({{"listName", V("New episodes of your podcasts")},
                                 {"isLongVersion", V(true)},
                                 {"needsNowPlaying", V(false)},
                                 {"fetchLimit", V(5000)},
                                 {"moduleContentType", V(3)},
                                 {"moduleListType", V(12)},
                                 {"analyticsModule", V()},
                                 {"isPartOfSegmentedController", V(false)}})},
        RouteCase{"showSearch", "", 0, 3, "", "", kNone},
        RouteCase{"showSearchStations", "", 0, 3, "", "", kNone},
        RouteCase{"showSearchPodcasts", "", 0, 3, "", "", kNone},
        RouteCase{"showSleepTimer", "", 1, 1, "", "SleepTimerVC", kNone},
        RouteCase{"showAlarm", "", 1, 1, "", "AlarmVC", kNone},
        RouteCase{"showDiscoverTop100", "", 3, 0, "0:Modules/StationsList", "",
                  V::dictionary({{"isLongVersion", V(true)},
                                 {"fetchLimit", V(100)},
                                 {"showLoadingStateIfNeeded", V(true)},
                                 {"needsNowPlaying", V(true)},
                                 {"moduleContentType", V(1)},
                                 {"moduleListType", V(15)},
                                 {"showIndices", V(true)}})},
        RouteCase{"showDiscoverPodcastTop100", "", 3, 1, "1:Modules/StationsList", "",
                  V::dictionary({{"isLongVersion", V(true)},
                                 {"needsNowPlaying", V(true)},
                                 {"moduleContentType", V(2)},
                                 {"moduleListType", V(16)},
                                 {"showIndices", V(true)}})},
        RouteCase{"showDiscoverLocalStations", "", 3, 0, "0:Modules/StationsList", "",
                  V::dictionary({{"listName", V("Local stations")},
                                 {"analyticsModule", V("Local stations")},
                                 {"fetchEntityName", V("Station")},
                                 {"moduleContentType", V(1)},
                                 {"moduleListType", V(11)},
                                 {"fetchPredicate", V("local != nil AND local > 0")}})},
        RouteCase{"showDiscoverBundesliga", "", 3, 0, "0:Modules/StationsList", "",
                  V::dictionary({{"listName", V("1. Bundesliga")},
                                 {"isBundesliga", V(true)},
                                 {"fetchLimit", V(10000)},
                                 {"needsNowPlaying", V(false)},
                                 {"moduleContentType", V(1)},
                                 {"moduleListType", V(31)},
                                 {"showLoadingStateIfNeeded", V(false)},
                                 {"systemName", V("Bundesliga")},
                                 {"analyticsModule", V("full_list_teaser_carousel_bundesliga")}})},
        RouteCase{"showDiscoverGenre:", "rock", 3, 0, "0:Modules/StandardTableViewController", "",
                  V::dictionary({{"listName", V("Genres")},
                                 {"tagCategory", V("radioGenres")},
                                 {"tagType", V("genres")},
                                 {"tagIsPodcast", V(false)},
                                 {"moduleContentType", V(0)},
                                 {"shouldGroupAlphabetically", V(true)},
                                 {"isLongVersion", V(true)},
                                 {"systemNameForAutoShow", V("rock")}})},
        RouteCase{"showDiscoverTopic:", "news", 3, 0, "0:Modules/StandardTableViewController", "",
                  V::dictionary({{"listName", V("Topics")},
                                 {"tagCategory", V("radioTopics")},
                                 {"tagType", V("topics")}})},
        RouteCase{"showDiscoverCountry:", "austria", 3, 0, "0:Modules/StandardTableViewController",
                  "",
                  V::dictionary({{"listName", V("Countries")},
                                 {"tagCategory", V("radioCountries")},
                                 {"tagType", V("countries")},
                                 {"systemNameForAutoShow", V("austria")}})},
        RouteCase{"showDiscoverLanguage:", "french", 3, 0, "0:Modules/StandardTableViewController",
                  "",
                  V::dictionary({{"listName", V("Languages")},
                                 {"tagCategory", V("radioLanguages")},
                                 {"tagType", V("languages")}})},
        RouteCase{"showDiscoverCity:", "hamburg", 3, 0, "0:Modules/StandardTableViewController", "",
                  V::dictionary({{"listName", V("Cities")},
                                 {"tagCategory", V("radioCities")},
                                 {"tagType", V("cities")}})},
        RouteCase{"showDiscoverPodcastLanguage:", "de", 3, 1,
                  "1:Modules/StandardTableViewController", "",
                  V::dictionary({{"listName", V("Languages")},
                                 {"tagCategory", V("podcastLanguages")},
                                 {"tagType", V("languages")},
                                 {"tagIsPodcast", V(true)},
                                 {"systemNameForAutoShow", V("de")}})},
        RouteCase{"showDiscoverPodcastCategory:", "CATEGORY_comedy", 3, 1,
                  "1:Modules/StandardTableViewController", "",
                  V::dictionary({{"listName", V("Categories")},
                                 {"tagCategory", V("podcastCategories")},
                                 {"tagType", V("categories")},
                                 {"tagIsPodcast", V(true)},
                                 {"systemNameForAutoShow", V("CATEGORY_comedy")}})},
        // The podcast page opens its full top list.
        RouteCase{"showDiscoverPodcastCategory:", "PODCASTS_TOP", 3, 1, "1:Modules/StationsList",
                  "", V::dictionary({{"systemName", V("PODCASTS_TOP")}})}));

// Takes the names from the delegate itself, so a newly added route is covered without touching
// this test. The "x" goes to routes that take no argument too. Only the returned success is
// checked here; destinations belong to the table.
TEST_F(RouteTest, EveryNamedRouteRunsAndAnUnknownNameDoesNot) {
    for (const auto& name : TNRAppDelegate::routeNames()) {
        EXPECT_TRUE(delegate->performRoute(name, "x")) << name;
        settle();
        // A sheet left open by one route would still cover the tabs when the next one runs, so it
        // is closed between names.
        if (tabs->presentedViewController()) tabs->dismissViewControllerAnimated(false);
        settle();
    }
    // The name may come with or without its colon.
    EXPECT_TRUE(delegate->performRoute("showDiscoverGenre", "pop"));
    EXPECT_FALSE(delegate->performRoute("showNothing"));
    EXPECT_FALSE(delegate->performRoute(""));
}

// A route whose screen has no scene shows nothing in its place and says which one is missing.
TEST_F(RouteTest, ARouteToAnUnknownSceneLogsAnErrorAndPushesNothing) {
    // The log sink writes here through a reference, so the sink has to be taken out before this
    // vector goes out of scope.
    std::vector<std::string> errors;
    foundation::log::setSink([&](foundation::LogLevel level, std::string_view, std::string_view,
                                 std::string_view message) {
        // The comparison also takes in levels ranked above Error, while warnings and lower are
        // dropped.
        if (level >= foundation::LogLevel::Error) errors.emplace_back(message);
    });
    // The scene is known by name but makes no screen.
    ui::Storyboard::registerScene("Radio", "MyDownloadedEpisodesVC", {});
    recorder.pushes.clear();
    delegate->showMyDownloadedEpisodes();
    settle();
    // Removed before the checks, so the lambda can't be called once its local vector is gone and
    // errors logged later don't join the list.
    foundation::log::setSink({});
    // The real scenes come back for the tests after this one.
    ui::Storyboard::unregisterStoryboard("Radio");
    ShellScenes::registerScenes();
    EXPECT_TRUE(recorder.pushes.empty()) << recorder.pushes.front();
    // A stack of one is the tab's root alone, which also rules out a blank screen pushed in place
    // of the missing one.
    EXPECT_EQ(tabs->favoritesNavController()->viewControllers().size(), 1u);
    // Searches for the storyboard and scene name inside the messages, so the wording around it may
    // change and unrelated errors don't matter.
    const bool named = std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
        return e.find("Radio/MyDownloadedEpisodesVC") != std::string::npos;
    });
    EXPECT_TRUE(named) << errors.size() << " errors";
}

// The my-stuff page under the tab root's search bar.
FavoritesVC* myStuffPage(TabBarController& tabs) {
    // The tab's root is the search wrapper, not the page itself. A root of another type yields
    // null, which the caller must check for.
    auto* root = dynamic_cast<SegmentedSearchTVC*>(
        tabs.favoritesNavController()->viewControllers().front().get());
    if (!root) return nullptr;
    // Asks for the view before the page is read, so the caller need not have shown the favourites
    // tab first.
    root->loadViewIfNeeded();
    // The pointer is borrowed: the page belongs to the controllers under the tab bar and must not
    // be used after they go.
    return dynamic_cast<FavoritesVC*>(root->beforeSearchVC());
}

// The segment is held in two places, the page's pager and the tab bar controller, and both must
// agree after each route. Going to podcasts (1) first makes the later radio value (0) a real
// change and not just a starting value.
TEST_F(RouteTest, MyStuffRoutesSetTheSegmentOnTheTabRoot) {
    auto* root = myStuffPage(*tabs);
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->segmentedVC());
    delegate->showMyPodcasts();
    settle();
    EXPECT_EQ(root->segmentedVC()->currentPageIndex(), 1);
    EXPECT_EQ(tabs->favoritesSegmentIndex(), 1);
    delegate->showMyRadio();
    settle();
    EXPECT_EQ(root->segmentedVC()->currentPageIndex(), 0);
    EXPECT_EQ(tabs->favoritesSegmentIndex(), 0);
}

TEST_F(RouteTest, FavouritesRouteClosesASheetAndPushesOnTheMyStuffRoot) {
    // Something deep on my stuff and a sheet over everything.
    delegate->showMyDownloadedEpisodes();
    settle();
    delegate->showAlarm();
    settle();
    // Proves the sheet is really up; otherwise the empty result expected after the route would say
    // nothing about closing it.
    ASSERT_EQ(presented(), "AlarmVC");
    recorder.pushes.clear();

    // The animated form is used on purpose with a settle after it: the clock has to advance for
    // the dismissal and the push to finish.
    delegate->showMyRadioFavoritesAnimated(true);
    settle();
    EXPECT_EQ(presented(), "");
    EXPECT_EQ(tabs->selectedIndex(), std::size_t(TabBarController::FavoritesTab));
    auto* nav = tabs->favoritesNavController();
    // Two entries are the root and the favourite stations. Had the route pushed without going back
    // to the root, the downloaded episodes would still lie between them and the count would be 3.
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(PushRecorder::sceneOf(nav->topViewController()), "Radio/MyFavoriteStationsVC");
    EXPECT_EQ(tabs->favoritesSegmentIndex(), 0);
}

TEST_F(RouteTest, SearchClosesTheOpenPlayerAndHandsTheStoredScopeToTheSearchRoot) {
    auto& popup = tabs->popupBarController();
    // A plain view controller is enough to fill the popup: the fullscreen check that follows turns
    // true without anything being played.
    popup.presentPopupBar(std::make_shared<ui::ViewController>(), false);
    settle();
    popup.openPopup(false);
    settle();
    ASSERT_TRUE(delegate->fullscreenPlayerVisible());
    // Puts a list on the radio tab, so the end of the test can tell whether the search route
    // touched the stack of another tab.
    delegate->showDiscoverTop100();
    settle();
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Must be stored before the route runs, because showSearch() takes no scope of its own.
    defaults.setObject(V("podcast"), "SearchScope");

    delegate->showSearch();
    settle();
    EXPECT_FALSE(delegate->fullscreenPlayerVisible());
    EXPECT_EQ(tabs->selectedIndex(), std::size_t(TabBarController::SearchTab));
    // The search tab's root opened the podcast results and took the scope away.
    auto* root = dynamic_cast<SegmentedSearchTVC*>(
        tabs->searchNavController()->viewControllers().front().get());
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->showsResults());
    // Segment 2 is the podcast page and segment 1 the stations page, as the scope routes in the
    // next test confirm.
    EXPECT_EQ(root->searchResultsSegmentedVC()->segmentedControl()->selectedSegmentIndex(), 2);
    EXPECT_FALSE(defaults.stringForKey("SearchScope"));
    // The radio tab keeps its pushed list: only the search tab goes back to its root.
    EXPECT_EQ(tabs->radioNavController()->viewControllers().size(), 2u);
}

// Both routes run on the same search root, so the second has to move results already open from
// page 1 to page 2. The stored scope must be gone after each, or it would linger into a later
// visit to the tab.
TEST_F(RouteTest, SearchScopeRoutesOpenTheirResultsPage) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    auto* root = dynamic_cast<SegmentedSearchTVC*>(
        tabs->searchNavController()->viewControllers().front().get());
    ASSERT_TRUE(root);
    delegate->showSearchStations();
    settle();
    EXPECT_EQ(root->searchResultsSegmentedVC()->segmentedControl()->selectedSegmentIndex(), 1);
    EXPECT_FALSE(defaults.stringForKey("SearchScope"));
    delegate->showSearchPodcasts();
    settle();
    EXPECT_EQ(root->searchResultsSegmentedVC()->segmentedControl()->selectedSegmentIndex(), 2);
    EXPECT_FALSE(defaults.stringForKey("SearchScope"));
    EXPECT_TRUE(root->showsResults());
}

TEST_F(RouteTest, PodcastListCategoriesOpenThePodcastTabAndAnnounceTheList) {
    // Declared before the observer that writes to it. Locals are destroyed in reverse order, so
    // the vector outlives the observer even if an assertion leaves the test early.
    std::vector<std::string> announced;
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), "ShowDiscoverPodcastList", nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) {
            announced.push_back(n.userInfo["podcastListSystemName"].stringValue());
        });
    // No recommendations are stored at this point, since SetUp removes that key, so this name must
    // count as a list without any help from the defaults.
    delegate->showDiscoverPodcastCategory("PODCASTS_TOP");
    settle();
    EXPECT_EQ(tabs->selectedIndex(), std::size_t(TabBarController::PodcastTab));
    EXPECT_EQ(announced, std::vector<std::string>{"PODCASTS_TOP"});

    // A stored recommendation list is a list, whatever its name; once lists are stored, a
    // name outside them is a category tag.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Stays in the shared defaults when the test ends; the next fixture's SetUp removes the key
    // again.
    defaults.setObject(V::array({V("CATEGORY_best")}), "PodcastRecommendations");
    delegate->showDiscoverPodcastCategory("CATEGORY_best");
    settle();
    EXPECT_EQ(announced.back(), "CATEGORY_best");
    recorder.pushes.clear();
    delegate->showDiscoverPodcastCategory("SOMETHING_ELSE");
    settle();
    // Still two, from PODCASTS_TOP and CATEGORY_best: the third name posted nothing and went to
    // the tag list instead.
    EXPECT_EQ(announced.size(), 2u);
    ASSERT_FALSE(recorder.pushes.empty());
    EXPECT_EQ(recorder.pushes.front(), "1:Modules/StandardTableViewController");
    token.reset();
}

// The return values are ignored on purpose. What counts is that each named route copes with a null
// root controller and leaves no push or sheet behind once the queued work has run.
TEST_F(RouteTest, RoutesReachNothingWithoutTheRootController) {
    // Only the delegate loses its reference. The fixture still owns the tabs, with the recorder
    // attached, so a stray push or sheet would be seen.
    delegate->setTabBarController(nullptr);
    for (const auto& name : TNRAppDelegate::routeNames()) delegate->performRoute(name, "x");
    settle();
    EXPECT_TRUE(recorder.pushes.empty());
    EXPECT_EQ(presented(), "");
    delegate->setTabBarController(tabs);
}

TEST_F(RouteTest, VisibleViewControllerDescendsThroughTabsNavigationAndPresentation) {
    delegate->showDiscoverTop100();
    settle();
    auto* visible = TNRAppDelegate::getVisibleViewControllerFrom(tabs.get());
    ASSERT_TRUE(visible);
    // Tells a full descent from a partial one: sceneOf() names a navigation controller after its
    // root, so stopping there would give the radio tab's root and not the pushed list.
    EXPECT_EQ(PushRecorder::sceneOf(visible), "Modules/StationsList");
    delegate->showSleepTimer();
    settle();
    // The list is still on the radio tab beneath, so this passes only if the search prefers a
    // presented screen to the tab's own stack.
    EXPECT_EQ(PushRecorder::sceneOf(TNRAppDelegate::getVisibleViewControllerFrom(tabs.get())),
              "SleepTimerVC");
}

}  // namespace
}  // namespace tunora::shelltest

namespace tunora::shelltest {
namespace {

// The screen the search field covers is the active tab's own page.
TEST_F(RouteTest, TheSearchFieldCoversTheActiveTabsPage) {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    // Pairs a route with the screen name expected after it. The route is kept as a function, so
    // that it runs inside the loop and not while the table is built.
    struct Case {
        std::function<void()> route;
        const char* screen;
    };
    // The cases run in sequence on one set of tabs, and each expected name differs from the
    // others, so a value left over from the previous case fails. My radio and my podcasts share a
    // tab, which shows that the name follows the segment too.
    const std::vector<Case> cases = {
        {[&] { delegate->showDiscoverPodcasts(); }, "podcast_discover"},
        {[&] { delegate->showDiscoverRadio(); }, "radio_discover"},
        {[&] { delegate->showMyRadio(); }, "radio_my"},
        {[&] { delegate->showMyPodcasts(); }, "podcast_my"},
        {[&] { delegate->showSearch(); }, "search_recommendation"},
    };
    for (const auto& c : cases) {
        c.route();
        settle();
        // Called after settling, because the name is taken from the tab and segment active at that
        // moment.
        hub.setAllScreenStatsToSearchInitial();
        EXPECT_EQ(hub.usedAnalyticsScreen(), c.screen);
    }
}

}  // namespace
}  // namespace tunora::shelltest
