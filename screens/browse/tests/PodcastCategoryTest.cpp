// The podcast categories: the grid of name tiles by width, its tag list read once, the
// category page's carousels for the category and its sub-categories, and the way there
// and back by touch.
#include "BrowseTestSupport.h"
#include "catalogue/EntityManager.h"
#include "lists/PlayableTableVC.h"
#include "lists/TileViewCell.h"
#include "screens/browse/PodcastCategoryVC.h"
#include "screens/browse/PodcastTeaserCVC.h"
#include "screens/browse/PodcastTeaserVC.h"
#include "screens/browse/TilleModuleSubcategoriesVC.h"
#include "store/ManagedObjectContext.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/CollectionView.h"
#include "ui/CollectionViewLayoutAttributes.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/StackView.h"
#include "ui/Storyboard.h"

namespace tunora {
namespace {

using browsetest::defaults;
using foundation::Value;

// The one name serves as the defaults key the tag list is stored under and as the tag category the
// grid is given. TearDown also removes its `sorted_` and `top_` forms.
constexpr const char* kCategories = "podcastCategories";

Value tags(int n) {
    Value out = Value::array();
    for (int i = 0; i < n; ++i)
        out.append(Value::dictionary({{"name", "Category " + std::to_string(i)},
                                      {"systemName", "category-" + std::to_string(i)}}));
    return out;
}

// With 0 sub-categories the dictionary has no "subSystemNames" key at all, rather than an empty
// array, so the malformed-input test can set its own value. category(2) lists society-sub-0 and
// society-sub-1.
Value category(int subs) {
    Value dict = Value::dictionary({{"name", "Society & Culture"}, {"systemName", "society"}});
    Value list = Value::array();
    for (int i = 0; i < subs; ++i)
        list.append(Value::dictionary({{"name", "Sub " + std::to_string(i)},
                                       {"systemName", "society-sub-" + std::to_string(i)}}));
    if (subs > 0) dict.set("subSystemNames", list);
    return dict;
}

class PodcastCategoryTest : public browsetest::BrowseTest {
protected:
    void TearDown() override {
        // The navigation stack is emptied and the window gets `root` back before the references
        // go, and settle() runs in between so that pending work can end while the grids are still
        // held. The defaults outlast a test, so a list left under the keys below would fill the
        // next test's grid at once.
        if (nav) nav->setViewControllers({}, false);
        window->setRootViewController(root);
        settle();
        nav.reset();
        grids.clear();
        for (const std::string key :
             {kCategories, "sorted_podcastCategories", "top_podcastCategories"})
            defaults().removeObjectForKey(key);
        browsetest::BrowseTest::TearDown();
    }
    // The grid as the podcast discover page embeds it, on a page inside a navigation
    // controller `width` points wide.
    TilleModuleSubcategoriesVC::Ptr grid(double width) {
        window->setFrame({0, 0, width, 768});
        auto board = ui::Storyboard::storyboardWithName(TilleModuleSubcategoriesVC::kStoryboard);
        auto g = std::dynamic_pointer_cast<TilleModuleSubcategoriesVC>(
            board->instantiateViewControllerWithIdentifier(TilleModuleSubcategoriesVC::kScene));
        EXPECT_TRUE(g);
        if (!g) return nullptr;
        // The settings come before the first call to view(), so the grid already knows its
        // category when it looks for a list in the defaults.
        g->setTagCategory(kCategories);
        g->setTagType("categories");
        g->setModuleContentType(2);
        g->setSystemName(std::string("podcasts_by_categories"));
        g->setAnalyticsModule(std::string("tiles_categories"));
        host = std::make_shared<ui::ViewController>();
        nav = ui::NavigationController::create(host);
        window->setRootViewController(nav);
        settle();
        auto container = ui::View::create({0, 120, width, 420});
        host->view()->addSubview(container);
        host->addChildViewController(g);
        g->view()->setFrame(container->bounds());
        container->addSubview(g->view());
        g->didMoveToParentViewController(host.get());
        settle(0.5);
        grids.push_back(g);
        return g;
    }
    PodcastCategoryVC::Ptr page(const Value& dict) {
        auto board = ui::Storyboard::storyboardWithName(PodcastCategoryVC::kStoryboard);
        auto p = std::dynamic_pointer_cast<PodcastCategoryVC>(
            board->instantiateViewControllerWithIdentifier(PodcastCategoryVC::kScene));
        EXPECT_TRUE(p);
        if (!p) return nullptr;
        p->setCategoryDict(dict);
        // A test may open two pages in turn or have a grid open already. The existing navigation
        // controller is then reused, and the new page goes on top of its stack.
        if (!nav) {
            host = std::make_shared<ui::ViewController>();
            nav = ui::NavigationController::create(host);
            window->setRootViewController(nav);
            settle();
        }
        nav->pushViewController(p, false);
        settle(0.5);
        return p;
    }
    static long tiles(const TilleModuleSubcategoriesVC::Ptr& g) {
        return g->collectionView().numberOfItemsInSection(0);
    }

    ui::ViewController::Ptr host;
    std::shared_ptr<ui::NavigationController> nav;
    std::vector<TilleModuleSubcategoriesVC::Ptr> grids;
};

TEST_F(PodcastCategoryTest, GridShowsAtMostThreeRowsByWidth) {
    defaults().setObject(tags(20), kCategories);
    const struct {
        double width;
        // Three rows are the cap, so the tile counts are 3 * perRow. They all stay below the 20
        // stored tags; otherwise the list and not the width would decide.
        long perRow, tiles;
    } cases[] = {{375, 3, 9}, {414, 4, 12}, {1024, 5, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        auto g = grid(c.width);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->itemCountPerRowForCurrentViewSize(), c.perRow);
        EXPECT_EQ(tiles(g), c.tiles);
        auto a = g->collectionView().layoutAttributesForItemAtIndexPath({0, 0});
        ASSERT_TRUE(a);
        // Gaps of 12 points stand between the tiles and at both edges, one more than there are
        // tiles in a row. At 375 that gives (375 - 48) / 3 = 109, at 414 (414 - 60) / 4 = 88.5 and
        // at 1024 (1024 - 72) / 5 = 190.4.
        EXPECT_NEAR(a->frame.width(), (c.width - 12.0 * double(c.perRow + 1)) / double(c.perRow),
                    0.01);
        EXPECT_DOUBLE_EQ(a->frame.height(), 84);
        auto* tile =
            dynamic_cast<TileViewCell*>(g->collectionView().cellForItemAtIndexPath({0, 1}).get());
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->tileLabel().text(), "Category 1");
    }
}

TEST_F(PodcastCategoryTest, SevenCategoriesShowSevenTiles) {
    // Seven is under the nine that fit at this width, and the last row stays at one tile: 3 + 3 +
    // 1. The count is neither padded nor cut to whole rows.
    defaults().setObject(tags(7), kCategories);
    auto g = grid(375);
    ASSERT_TRUE(g);
    EXPECT_EQ(tiles(g), 7);
}

TEST_F(PodcastCategoryTest, TheGridWaitsForItsOwnTagListAndKeepsTheFirstOne) {
    auto g = grid(375);
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->activityIndicator());
    EXPECT_TRUE(g->activityIndicator()->isAnimating());
    EXPECT_EQ(tiles(g), 0);
    // A list saved for another category must not end the wait, even though the same notification
    // name announces it.
    defaults().setObject(tags(20), "podcastLanguages");
    foundation::NotificationCenter::defaultCenter().post(
        "TagListSaved", nullptr, Value::dictionary({{"tagCategory", "podcastLanguages"}}));
    settle();
    EXPECT_EQ(tiles(g), 0);
    defaults().setObject(tags(7), kCategories);
    foundation::NotificationCenter::defaultCenter().post(
        "TagListSaved", nullptr, Value::dictionary({{"tagCategory", kCategories}}));
    settle();
    EXPECT_FALSE(g->activityIndicator()->isAnimating());
    EXPECT_EQ(tiles(g), 7);
    // The list is replaced and its `sorted_` entry removed, so a grid that read the defaults again
    // would no longer find seven entries there. Seven tiles after both notifications therefore
    // mean that the first list was kept.
    defaults().setObject(tags(3), kCategories);
    defaults().removeObjectForKey("sorted_podcastCategories");
    for (const char* name : {"TagListSaved", "ShortListsUpdated"})
        foundation::NotificationCenter::defaultCenter().post(
            name, nullptr, Value::dictionary({{"tagCategory", kCategories}}));
    settle();
    EXPECT_EQ(tiles(g), 7);
    EXPECT_TRUE(loggedLine("TagList slready created: podcastCategories"));
    // TearDown does not clear this key, so the test removes it. Only EXPECTs stand between storing
    // it and here, so a failed check cannot skip this line.
    defaults().removeObjectForKey("podcastLanguages");
}

TEST_F(PodcastCategoryTest, APageHasACarouselForTheCategoryAndEachSubCategory) {
    auto p = page(category(2));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->subCategoriesListModules().size(), 3u);
    EXPECT_EQ(p->subCategoriesStackView()->arrangedSubviews().size(), 3u);
    // Each carousel takes 207 points of the stack, so the category itself and two sub-categories
    // make 3 * 207 = 621. The constraint has to follow the number of modules.
    EXPECT_DOUBLE_EQ(p->stackHeightConstraint()->constant(), 3 * 207.0);
    EXPECT_EQ(p->title(), "Society & Culture");
    const std::vector<std::string> names = {"Society & Culture", "Sub 0", "Sub 1"};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& m = p->subCategoriesListModules()[i];
        EXPECT_EQ(m->listName(), names[i]);
        EXPECT_TRUE(m->isCarousel());
        EXPECT_EQ(m->fetchLimit(), 8);
        EXPECT_EQ(m->moduleListType(), 22);
        EXPECT_EQ(m->moduleContentType(), 2);
    }
    EXPECT_EQ(p->subCategoriesListModules()[1]->systemName(), "society-sub-0");
    EXPECT_TRUE(loggedLine("Trying to log screen_view 'podcast_discover'"));
}

TEST_F(PodcastCategoryTest, ASubCategoryKnownToBeEmptyIsLeftOut) {
    auto& em = EntityManager::sharedInstance();
    // A stored result with resultsAvailable set and matchCount 0 is what marks a sub-category as
    // known to be empty. It is saved before the page opens, so the first build can already see it.
    // The test makes no such result for society-sub-0, which keeps its carousel.
    main->performAndWait([&] {
        auto result = em.searchResultForTagType("categories", "society-sub-1", 1, main);
        ASSERT_TRUE(result);
        result->setValueForKey("resultsAvailable", true);
        result->setValueForKey("matchCount", 0LL);
        ASSERT_TRUE(main->save().ok());
    });
    auto p = page(category(2));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->subCategoriesListModules().size(), 2u);
    EXPECT_EQ(p->subCategoriesListModules()[1]->listName(), "Sub 0");
    EXPECT_DOUBLE_EQ(p->stackHeightConstraint()->constant(), 2 * 207.0);
    EXPECT_TRUE(loggedLine("No showing empty module society-sub-1"));
}

TEST_F(PodcastCategoryTest, MalformedSubCategoriesLeaveTheCategoryItself) {
    Value dict = category(0);
    dict.set("subSystemNames", "music");
    auto p = page(dict);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->subCategoriesListModules().size(), 1u);
    EXPECT_TRUE(loggedLine("Category \"society\": \"subSystemNames\" is not an array"));
    nav->popViewController(false);
    settle();
    // Of the three entries the number is no dictionary and the second has no systemName, so both
    // are skipped. The third has a name and a systemName and counts, although it repeats the
    // category's own "society": 1 + 1 = 2 modules.
    dict.set("subSystemNames",
             Value::array({Value(3), Value::dictionary({{"name", "No id"}}), category(0)}));
    auto q = page(dict);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->subCategoriesListModules().size(), 2u);
}

TEST_F(PodcastCategoryTest, SearchResultsRebuildThePageOnlyWhileItIsShown) {
    auto p = page(category(1));
    ASSERT_TRUE(p);
    // The copy keeps the old modules alive through the rebuild. A new module therefore cannot
    // reuse an old address, and the old one can still be asked for its parent.
    auto first = p->subCategoriesListModules();
    ASSERT_EQ(first.size(), 2u);
    foundation::NotificationCenter::defaultCenter().post("SearchSaved");
    settle();
    ASSERT_EQ(p->subCategoriesListModules().size(), 2u);
    EXPECT_NE(p->subCategoriesListModules()[0], first[0]);
    // The old modules are released from the page.
    EXPECT_EQ(first[0]->parentViewController(), nullptr);
    EXPECT_EQ(p->subCategoriesStackView()->arrangedSubviews().size(), 2u);
    auto shown = p->subCategoriesListModules();
    // Another page on top takes the category page off screen without destroying it. The second
    // "SearchSaved" must then leave the same module objects in place.
    auto other = std::make_shared<ui::ViewController>();
    nav->pushViewController(other, false);
    settle(0.5);
    foundation::NotificationCenter::defaultCenter().post("SearchSaved");
    settle();
    EXPECT_EQ(p->subCategoriesListModules()[0], shown[0]);
}

TEST_F(PodcastCategoryTest, ATileOpensItsCategoryPageAndBackReturnsToTheGrid) {
    defaults().setObject(tags(7), kCategories);
    auto g = grid(375);
    ASSERT_TRUE(g);
    auto cell = g->collectionView().cellForItemAtIndexPath({0, 2});
    ASSERT_TRUE(cell);
    tap(*cell);
    settle(0.6);
    auto* opened = dynamic_cast<PodcastCategoryVC*>(nav->topViewController());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->categoryDict()["systemName"], Value("category-2"));
    EXPECT_EQ(opened->title(), "Category 2");
    EXPECT_EQ(hub->named("module_action").size(), 1u);
    auto* back = nav->navigationBar().backButton().get();
    ASSERT_TRUE(back);
    tap(*back);
    settle(0.6);
    // Back must end at `host`, the page that embeds the grid; the grid is a child of that page and
    // not itself on the stack.
    EXPECT_EQ(nav->topViewController(), host.get());
}

class PodcastCategoryLook : public PodcastCategoryTest,
                            public ::testing::WithParamInterface<bool> {};

TEST_P(PodcastCategoryLook, GridAndPage) {
    const bool dark = GetParam();
    const std::string suffix = dark ? "dark" : "light";
    window->setOverrideUserInterfaceStyle(dark ? ui::UserInterfaceStyle::Dark
                                               : ui::UserInterfaceStyle::Light);
    Value list = tags(8);
    // The generated names are all short; one long name shows how a tile copes with more text than
    // its neighbours have.
    list.mutableArray()[3].set("name", "True Crime & Investigations");
    defaults().setObject(list, kCategories);
    auto g = grid(375);
    ASSERT_TRUE(g);
    settle();
    EXPECT_FALSE(snapshot("PodcastCategoryGrid-" + suffix).empty());
    nav->pushViewController(g->collectionView().numberOfItemsInSection(0) ? [&] {
        auto board = ui::Storyboard::storyboardWithName(PodcastCategoryVC::kStoryboard);
        auto p = std::dynamic_pointer_cast<PodcastCategoryVC>(
            board->instantiateViewControllerWithIdentifier(PodcastCategoryVC::kScene));
        p->setCategoryDict(category(2));
        return std::static_pointer_cast<ui::ViewController>(p);
    }() : nullptr, false);
    settle(1.0);
    EXPECT_FALSE(snapshot("PodcastCategoryPage-" + suffix).empty());
}

INSTANTIATE_TEST_SUITE_P(Appearance, PodcastCategoryLook, ::testing::Bool());

}  // namespace
}  // namespace tunora

namespace tunora {
namespace {

TEST_F(PodcastCategoryTest, ThePodcastPageHoldsTheCategoryGridAndThePodcastTeaser) {
    defaults().setObject(tags(7), kCategories);
    defaults().setObject(
        Value::dictionary(
            {{"headline", "New podcasts"},
             {"items", Value::array({Value::dictionary({{"playableId", "pod-a"}}),
                                     Value::dictionary({{"playableId", "pod-b"}})})}}),
        "PodcastTeaser");
    auto board = ui::Storyboard::storyboardWithName("Radio");
    auto page = board->instantiateViewControllerWithIdentifier("PodcastDiscoverVC");
    ASSERT_TRUE(page);
    show(page);
    settle(0.5);
    TilleModuleSubcategoriesVC* grid = nullptr;
    PodcastTeaserVC* teaser = nullptr;
    // The grid and the teaser are found by type among the page's direct children. The locals
    // `grid` and `page` hide the fixture's helpers of those names; the controllers looked at here
    // come from the storyboard page, not from the helpers.
    for (const auto& child : page->childViewControllers()) {
        if (auto* g = dynamic_cast<TilleModuleSubcategoriesVC*>(child.get())) grid = g;
        if (auto* t = dynamic_cast<PodcastTeaserVC*>(child.get())) teaser = t;
    }
    ASSERT_TRUE(grid);
    // These are the values the fixture's grid() sets by hand. If the page comes to embed the grid
    // with other settings, this fails, and grid() has to follow or the other tests check a grid
    // set up differently from the page's.
    EXPECT_EQ(grid->tagCategory(), kCategories);
    EXPECT_EQ(grid->tagType(), "categories");
    EXPECT_EQ(grid->moduleContentType(), 2u);
    EXPECT_EQ(grid->systemName(), "podcasts_by_categories");
    EXPECT_EQ(grid->analyticsModule(), "tiles_categories");
    EXPECT_EQ(grid->collectionView().numberOfItemsInSection(0), 7);
    ASSERT_TRUE(teaser);
    EXPECT_FALSE(teaser->isAdfreeRadios());
    ASSERT_TRUE(teaser->teaserCVC());
    EXPECT_EQ(teaser->teaserCVC()->collectionView().numberOfItemsInSection(0), 4);
    defaults().removeObjectForKey("PodcastTeaser");
}

}  // namespace
}  // namespace tunora
