// The podcast discover page: deep links to podcast lists (opened now, waiting for the
// group, or refused), its recommendations group built as podcast carousels, placement by
// mode, and the radio page's groups in search-results mode and after a coalesced update.
#include "BrowseTestSupport.h"
#include "lists/PlayableTableCell.h"
#include "lists/PlayableTableVC.h"
#include "screens/browse/PodcastDiscoverVC.h"
#include "screens/browse/RadioDiscoverVC.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/StackView.h"

namespace tunora {
namespace {

using foundation::Value;

constexpr const char* kPending = PodcastDiscoverVC::kPendingListKey;

class PodcastDiscoverPageTest : public browsetest::BrowseTest {
protected:
    void SetUp() override {
        browsetest::BrowseTest::SetUp();
        // The defaults outlast a single test. The keys are cleared before and after, so a pending
        // link, a list of known names or a search-results switch left by another test cannot steer
        // this one.
        for (const char* key : {"PodcastRecommendations", kPending,
                                "TNRDynamicGroupPodcastRecommendationsAreSearchResults",
                                "TNRDynamicGroupStationRecommendationsAreSearchResults"})
            browsetest::defaults().removeObjectForKey(key);
    }
    void TearDown() override {
        for (const char* key : {"PodcastRecommendations", kPending,
                                "TNRDynamicGroupPodcastRecommendationsAreSearchResults",
                                "TNRDynamicGroupStationRecommendationsAreSearchResults"})
            browsetest::defaults().removeObjectForKey(key);
        browsetest::BrowseTest::TearDown();
    }
    // A list of `group` with one podcast (or station) entry; `name` is its display name.
    store::ManagedObjectPtr addList(const std::string& systemName, long long position,
                                    const std::string& name, bool podcast = true,
                                    const char* group = "PodcastRecommendations",
                                    double startIn = -86400) {
        // Each list brings one entry of its own, with a subdomain taken from the display name:
        // addList("A", 0, "Alpha") adds "Alpha-entry". The page treats a list without entries
        // differently, so the test that needs one inserts it itself.
        auto entry = insert(main, "Station",
                            {{"subdomain", Value(name + "-entry")},
                             {"name", Value(name + " entry")},
                             {"isPodcastStation", Value(podcast)}});
        // `startIn` counts seconds from now and is negative for a list that has already begun; the
        // default of -86400 is one day ago.
        auto list = insert(
            main, "StationList",
            {{"systemName", Value(systemName)},
             {"name", Value(name)},
             {"dynamicGroup", Value(group)},
             {"dynamicGroupPosition", Value(position)},
             {"startDate", Value(foundation::Date::fromTimeIntervalSince1970(
                               foundation::Date::now().timeIntervalSince1970() + startIn))}});
        list->mutableOrderedSetValueForKey("stations").addObject(entry);
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this method
        // has to return the list.
        EXPECT_TRUE(main->save().ok());
        return list;
    }
    // The page under a navigation controller, as the podcast tab holds it.
    std::shared_ptr<PodcastDiscoverVC> showPage() {
        auto page = std::make_shared<PodcastDiscoverVC>();
        nav = ui::NavigationController::create(page);
        show(nav);
        settle();
        return page;
    }
    std::shared_ptr<PlayableTableVC> pushed() {
        // The wait comes first, so a push under way can end and an unwanted one has time to show
        // up. A null result means either that only the page is on the stack or that the controller
        // on top is not a table.
        settle(1);
        if (!nav || nav->viewControllers().size() < 2) return nullptr;
        return std::dynamic_pointer_cast<PlayableTableVC>(nav->viewControllers().back());
    }
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(PodcastDiscoverPageTest, DeepLinksOpenWaitOrAreRefused) {
    struct Case {
        const char* what;
        std::optional<std::vector<std::string>> known;           // "PodcastRecommendations"
        std::vector<std::pair<std::string, std::string>> lists;  // system name, name
        std::string link;
        std::string opens;    // the pushed list's name, "" for none
        std::string pending;  // what waits afterwards, "" for nothing
    };
    // A link opens when its list is built, waits when its name is known or when no names are known
    // yet, and is refused when the known names leave it out. A CATEGORY_ link does not wait even
    // with nothing known. Of two lists with one system name, the one at the higher position opens.
    const std::vector<Case> cases = {
        {"no recommendations known, a category", std::nullopt, {}, "CATEGORY_news", "", ""},
        {"no recommendations known, another name waits",
         std::nullopt,
         {},
         "MORNING",
         "",
         "MORNING"},
        {"known, not among them", std::vector<std::string>{"A"}, {}, "MORNING", "", ""},
        {"known and built", std::vector<std::string>{"A"}, {{"A", "Alpha"}}, "A", "Alpha", ""},
        {"known, not built yet: waits",
         std::vector<std::string>{"B"},
         {{"A", "Alpha"}},
         "B",
         "",
         "B"},
        {"twice in the group: the later one",
         std::vector<std::string>{"A"},
         {{"A", "Alpha one"}, {"A", "Alpha two"}},
         "A",
         "Alpha two",
         ""},
    };
    // Each case on its own names and its own page; the store keeps the earlier cases' lists.
    long long position = 0;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The prefix keeps the cases apart in the shared store: in the fourth, "A" becomes C4_A
        // and its list is called C4_Alpha. An empty name stays empty, since it stands for nothing
        // expected, and a CATEGORY_ link keeps its beginning, which is what that case is about.
        const std::string prefix = "C" + std::to_string(++n) + "_";
        auto named = [&](const std::string& s) {
            return s.empty() || s.starts_with("CATEGORY_") ? s : prefix + s;
        };
        browsetest::defaults().removeObjectForKey(kPending);
        browsetest::defaults().removeObjectForKey("PodcastRecommendations");
        if (c.known) {
            std::vector<Value> names;
            for (const auto& k : *c.known) names.emplace_back(named(k));
            browsetest::defaults().setObject(Value(foundation::Array(names)),
                                             "PodcastRecommendations");
        }
        // The lists are stored before the page is made, so they can be built by the time the link
        // arrives. Positions go on counting over the cases, which puts "Alpha two" at 3, after
        // "Alpha one" at 2.
        for (const auto& [systemName, name] : c.lists)
            addList(named(systemName), position++, prefix + name);
        auto page = showPage();
        page->showPodcastListForSystemName(named(c.link));
        auto list = pushed();
        if (c.opens.empty()) {
            EXPECT_FALSE(list);
        } else {
            ASSERT_TRUE(list);
            EXPECT_EQ(list->listName(), prefix + c.opens);
            EXPECT_TRUE(list->isLongVersion());
        }
        EXPECT_EQ(browsetest::defaults().stringForKey(kPending).value_or(""), named(c.pending));
        // The page is taken out of the window and let go before the next case. Otherwise it would
        // stay in place and could still answer notifications while the next page is tested.
        nav->willMoveToParentViewController(nullptr);
        nav->view()->removeFromSuperview();
        nav->removeFromParentViewController();
        nav.reset();
        settle();
    }
}

TEST_F(PodcastDiscoverPageTest, TheTopListsPushANewFullListEveryTime) {
    auto page = showPage();
    // No recommendations are stored, yet the two names used here open at once where "MORNING"
    // would wait. Each call pushes a new controller and not the page's embedded list, so the stack
    // grows from 1 to 2, 3 and 4.
    page->showPodcastListForSystemName("PODCASTS_TOP");
    auto first = pushed();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->systemName(), "PODCASTS_TOP");
    EXPECT_NE(first, page->top100Podcasts());
    page->showPodcastListForSystemName("PODCASTS_TOP");
    settle(1);
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    page->showPodcastListForSystemName("TRENDING_PODCASTS");
    auto trending = pushed();
    ASSERT_TRUE(trending);
    EXPECT_EQ(trending->systemName(), "TRENDING_PODCASTS");
    EXPECT_EQ(nav->viewControllers().size(), 4u);
}

TEST_F(PodcastDiscoverPageTest, ARouteMessageOpensTheList) {
    addList("A", 0, "Alpha");
    auto page = showPage();
    foundation::NotificationCenter::defaultCenter().post(foundation::Notification(
        "ShowDiscoverPodcastList", nullptr, Value::dictionary({{"podcastListSystemName", "A"}})));
    auto list = pushed();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->listName(), "Alpha");
}

TEST_F(PodcastDiscoverPageTest, APendingListOpensAfterTheRebuildThatBringsIt) {
    auto page = showPage();
    page->showPodcastListForSystemName("LATE");
    page->showPodcastListForSystemName("LATE");  // a repeated link waits once
    EXPECT_EQ(browsetest::defaults().stringForKey(kPending).value_or(""), "LATE");
    addList("OTHER", 0, "Other");
    page->updateDynamicGroup("PodcastRecommendations");
    // A build without it leaves it waiting.
    EXPECT_EQ(browsetest::defaults().stringForKey(kPending).value_or(""), "LATE");
    addList("LATE", 1, "Late");
    page->updateDynamicGroup("PodcastRecommendations");
    // The rebuild that brings the list moves the request from the defaults to the module: the key
    // is gone, and only the module for LATE carries showLongVersionOnAppear. It is at index 1
    // because its position follows that of OTHER.
    const auto& modules = page->recommendationsListModules();
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_FALSE(modules[0]->showLongVersionOnAppear());
    EXPECT_TRUE(modules[1]->showLongVersionOnAppear());
    EXPECT_FALSE(browsetest::defaults().stringForKey(kPending));
}

TEST_F(PodcastDiscoverPageTest, APendingListFromAnEarlierRunIsDroppedWhenTheViewLoads) {
    // The key is written before the page exists, as an earlier run would have left it, and the
    // list it names is in the store. Had the page built its modules before dropping the key, the
    // module would carry showLongVersionOnAppear; the last check rules that out.
    browsetest::defaults().setObject(Value("STALE"), kPending);
    addList("STALE", 0, "Stale");
    auto page = showPage();
    settle();
    EXPECT_FALSE(browsetest::defaults().stringForKey(kPending));
    ASSERT_EQ(page->recommendationsListModules().size(), 1u);
    EXPECT_FALSE(page->recommendationsListModules()[0]->showLongVersionOnAppear());
}

TEST_F(PodcastDiscoverPageTest, RecommendationsArePodcastCarouselsAndAnEmptyListFetchesItself) {
    addList("A", 0, "Alpha", false);  // even a station entry: the podcast page says podcast
    // A list with neither stations nor a start date still gets its carousel, at position 1. With
    // nothing of its own in the store it is given a fetchServerDataBlock, while "Alpha", which has
    // an entry, is not.
    auto empty = insert(main, "StationList",
                        {{"systemName", Value("EMPTY")},
                         {"name", Value("Empty")},
                         {"dynamicGroup", Value("PodcastRecommendations")},
                         {"dynamicGroupPosition", Value(1)}});
    ASSERT_TRUE(main->save().ok());
    auto page = showPage();
    const auto& modules = page->recommendationsListModules();
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0]->moduleContentType(), 2);
    EXPECT_TRUE(modules[0]->tagIsPodcast());
    EXPECT_EQ(modules[0]->moduleListType(), 21);
    EXPECT_FALSE(modules[0]->fetchServerDataBlock());
    EXPECT_TRUE(modules[1]->fetchServerDataBlock());
    EXPECT_FALSE(page->recommendationsContainer()->isHidden());
    // Built before the page was shown: activated by its appearance, not before.
    EXPECT_FALSE(modules[0]->activated());
    page->segmentDidAppear();
    EXPECT_TRUE(modules[0]->activated());
    EXPECT_EQ(browsetest::defaults().integerForKey("PodcastInitialSegmentIndex"), 1);
    page->segmentDidDisAppear();
    EXPECT_FALSE(modules[0]->activated());
}

TEST_F(PodcastDiscoverPageTest, SearchResultModeMovesTheRecommendationsBelowTheSponsor) {
    addList("A", 0, "Alpha");
    auto page = showPage();
    // Gives the place of a view in the stack, counted from 0, so "directly below" is a difference
    // of 1. A view that is not in the stack gets the number of arranged views.
    auto index = [&](const std::shared_ptr<ui::View>& v) {
        const auto& views = page->stackView()->arrangedSubviews();
        return std::size_t(std::find(views.begin(), views.end(), v) - views.begin());
    };
    EXPECT_EQ(index(page->recommendationsContainer()),
              index(page->podcastPlaylistsContainer()) + 1);
    // The call after the switch makes the page apply the new mode. Once the recommendations have
    // left their place under the playlists, the trending container closes up to it.
    browsetest::defaults().setBool(true, "TNRDynamicGroupPodcastRecommendationsAreSearchResults");
    page->updateModuleVisibiltyAnimated(false);
    EXPECT_EQ(index(page->recommendationsContainer()),
              index(page->sponsoredPlayableContainer()) + 1);
    EXPECT_EQ(index(page->trendingContainer()), index(page->podcastPlaylistsContainer()) + 1);
}

// The radio page, search-results mode: the group's tag searches instead of its lists.
TEST_F(PodcastDiscoverPageTest, TheRadioRecommendationsFlipToTagSearches) {
    // The group holds one list and one tag search at the same position 0, so the switch alone
    // decides which of them becomes the module. A single module before and after also shows that
    // the two are not mixed.
    addList("LIST", 0, "A list", false, "StationRecommendations");
    auto station = insert(main, "Station", {{"subdomain", Value("tagged")}, {"name", Value("T")}});
    auto search = insert(main, "SearchResult",
                         {{"tagSystemName", Value("rock")},
                          {"tagType", Value("genres")},
                          {"marketingName", Value("Rock picks")},
                          {"matchCount", Value(12)},
                          {"dynamicGroup", Value("StationRecommendations")},
                          {"dynamicGroupPosition", Value(0)}});
    search->mutableOrderedSetValueForKey("stations").addObject(station);
    ASSERT_TRUE(main->save().ok());
    auto page = std::make_shared<RadioDiscoverVC>();
    show(page);
    settle();
    ASSERT_EQ(page->recommendationsListModules().size(), 1u);
    EXPECT_EQ(page->recommendationsListModules()[0]->moduleListType(), 21);
    EXPECT_EQ(page->recommendationsListModules()[0]->listName(), "A list");
    browsetest::defaults().setBool(true, "TNRDynamicGroupStationRecommendationsAreSearchResults");
    page->updateDynamicGroup("StationRecommendations");
    ASSERT_EQ(page->recommendationsListModules().size(), 1u);
    const auto& module = page->recommendationsListModules()[0];
    // The module takes its list name from marketingName and its system name from tagSystemName. It
    // has a fetchServerDataBlock although a station is stored with the search, unlike a list that
    // has an entry.
    EXPECT_EQ(module->moduleListType(), 22);
    EXPECT_EQ(module->listName(), "Rock picks");
    EXPECT_EQ(module->systemName(), "rock");
    EXPECT_TRUE(module->fetchServerDataBlock());
    EXPECT_EQ(page->recommendationsStackView()->arrangedSubviews().size(), 1u);
}

// The store coalesces "DynamicGroupUpdate" on its name: a post naming one group also brings
// the other group's new lists.
TEST_F(PodcastDiscoverPageTest, ACoalescedUpdateRebuildsTheRadioGroupThatChanged) {
    auto page = std::make_shared<RadioDiscoverVC>();
    show(page);
    settle();
    EXPECT_TRUE(page->highlightsListModules().empty());
    addList("SUMMER", 0, "Summer", false, "highlights");
    addList("NEWS", 0, "News", false, "StationRecommendations");
    foundation::NotificationCenter::defaultCenter().post(foundation::Notification(
        "DynamicGroupUpdate", nullptr,
        Value::dictionary({{"dynamicGroupName", "StationRecommendations"}})));
    settle();
    ASSERT_EQ(page->recommendationsListModules().size(), 1u);
    ASSERT_EQ(page->highlightsListModules().size(), 1u);
    EXPECT_EQ(page->highlightsListModules()[0]->listName(), "Summer");
    EXPECT_FALSE(page->highlightsStackView()->superview()->isHidden());
}

}  // namespace
}  // namespace tunora

namespace tunora {
namespace {

// Searches depth first and returns the first cell it meets, the view itself included, or null when
// there is none. The sponsor test takes that first cell for the sponsored row and stores no lists
// whose cells could come before it.
PlayableTableCell* podcastDiscoverPageTestRow(ui::View& v) {
    if (auto* c = dynamic_cast<PlayableTableCell*>(&v)) return c;
    for (auto& s : v.subviews())
        if (auto* c = podcastDiscoverPageTestRow(*s)) return c;
    return nullptr;
}

// A sponsor stored while the page shows (a first start) fills the sponsored row while its slot
// is still hidden, at no width; the slot shown next, the row's badge is whole.
TEST_F(PodcastDiscoverPageTest, ASponsorArrivingWhileThePageShowsHasItsWholeBadge) {
    for (ui::Size screen : {ui::Size{390, 844}, ui::Size{1000, 700}}) {
        SCOPED_TRACE(screen.width);
        window->setFrame({0, 0, screen.width, screen.height});
        auto page = showPage();
        page->segmentDidAppear();
        settle(1);
        auto sponsor = insert(main, "Station",
                              {{"subdomain", Value("sponsor")},
                               {"name", Value("Nachgefragt")},
                               {"isPodcastStation", Value(true)},
                               {"isPodcastDiscoverSponsoredStation", Value(true)},
                               {"sponsoredBackgroundColor", Value("#1E6FD9")},
                               {"sponsoredTextColor", Value("#FFFFFF")},
                               {"sponsoredText", Value("Anzeige")}});
        ASSERT_TRUE(main->save().ok());
        // The rows are laid out before the notification that shows the slot comes.
        settle(0.1);
        foundation::NotificationCenter::defaultCenter().post("PodcastDiscoverSponsorUpdate");
        settle(1);
        auto* row = podcastDiscoverPageTestRow(*page->view());
        ASSERT_TRUE(row);
        // A hidden badge would make the label checks below say nothing, so the test stops here in
        // that case.
        ASSERT_FALSE(row->flagContainer().isHidden());
        EXPECT_EQ(row->flagLabel().text(), "Anzeige");
        EXPECT_FALSE(row->flagLabel().isTruncated()) << row->flagLabel().frame().width();
        // The width wanted is what the label asks for when 1e6 points are on offer, which is no
        // limit in practice. A badge laid out at no width and not laid out again would fall below
        // it.
        EXPECT_GE(row->flagLabel().frame().width(),
                  row->flagLabel().sizeThatFits({1e6, 18}).width);
        // For looking at; the page's other modules make it no reference.
        window->layoutIfNeeded();
        // The picture is an extra: when rendering or encoding gives nothing, the file is left out
        // and the test does not fail. The two sizes write names ending in 390.png and 1000.png.
        // The stream is a temporary, closed at the end of the statement.
        if (auto image = ui::Renderer::snapshot(*window, 1))
            if (auto png = image->pngData(); png.ok())
                std::ofstream(std::string(TEST_BINARY_DIR) + "/podcast_discover_sponsor_badge_" +
                                  std::to_string(int(screen.width)) + ".png",
                              std::ios::binary)
                    .write(reinterpret_cast<const char*>(png.value().data()),
                           long(png.value().size()));
        page->segmentDidDisAppear();
        nav->willMoveToParentViewController(nullptr);
        nav->view()->removeFromSuperview();
        nav->removeFromParentViewController();
        // The sponsor is deleted and the deletion saved so that the second size starts without one
        // again. Left in the store, it would be there when the next page loads and would no longer
        // arrive while the page shows.
        main->deleteObject(sponsor);
        ASSERT_TRUE(main->save().ok());
        settle();
    }
}

}  // namespace
}  // namespace tunora
