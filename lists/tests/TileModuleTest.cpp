// The tag grid: tiles per width, no partial grids, what rebuilds it, where a tile leads.
#include "../../toolkit/tests/SnapshotCompare.h"
#include "ListTestSupport.h"
#include "foundation/UserDefaults.h"
#include "lists/TileModuleViewController.h"
#include "lists/TileViewCell.h"
#include "ui/CollectionView.h"
#include "ui/Label.h"
#include "ui/Renderer.h"

namespace tunora::liststest {
namespace {

using foundation::Value;

class TileModuleTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        TileModuleViewController::registerScenes();
        for (const char* key : {"radioGenres", "sorted_radioGenres", "top_radioGenres"})
            defaults().removeObjectForKey(key);
    }
    foundation::UserDefaults& defaults() {
        return foundation::UserDefaults::standardUserDefaults();
    }
    // Replaces the whole stored list with n tags. Display names repeat after fifteen, but the
    // system names G0, G1 and so on stay unique and tell which tag a tile stands for.
    void storeTags(int n) {
        static const char* names[] = {"Pop",    "Rock",  "Jazz",     "Klassik", "Electronic",
                                      "Blues",  "Metal", "Schlager", "Hip-Hop", "Country",
                                      "Reggae", "Soul",  "Funk",     "Indie",   "Folk"};
        Value tags = Value::array();
        for (int i = 0; i < n; ++i)
            tags.append(Value::dictionary(
                {{"name", names[i % 15]}, {"systemName", "G" + std::to_string(i)}}));
        defaults().setObject(tags, "radioGenres");
    }
    // Each call builds a new window of the given width and leaves it in the fixture, so one test
    // can go through several widths. The category and type are set before the module is shown, and
    // the tags must already be stored.
    std::shared_ptr<TileModuleViewController> tiles(double width) {
        window = ui::Window::create({0, 0, width, 600});
        auto module = TileModuleViewController::instantiate();
        module->setTagCategory("radioGenres");
        module->setTagType("genres");
        nav = ui::NavigationController::create(module);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        settle();
        module->view()->layoutIfNeeded();
        settle();
        return module;
    }
};

TEST_F(TileModuleTest, TilesPerWidth) {
    storeTags(15);
    struct Case {
        double width;
        // Three full rows at each width, with 12 points around and between the tiles. 390 fits
        // three per row: (390 - 4 * 12) / 3 = 114, nine tiles. 414 fits four: (414 - 5 * 12) / 4 =
        // 88.5, so twelve of the fifteen tags show. 800 fits five, less six gaps, 72 points in
        // all.
        long tiles;
        double tileWidth;
    } cases[] = {{390, 9, 114}, {414, 12, 88.5}, {800, 15, (800 - 72) / 5.0}};
    for (const auto& c : cases) {
        auto module = tiles(c.width);
        auto& cv = module->collectionView();
        EXPECT_EQ(cv.numberOfItemsInSection(0), c.tiles) << c.width;
        auto cell = cv.cellForItemAtIndexPath({0, 0});
        ASSERT_TRUE(cell) << c.width;
        EXPECT_DOUBLE_EQ(cell->frame().width(), c.tileWidth) << c.width;
        EXPECT_DOUBLE_EQ(cell->frame().height(), 84) << c.width;
    }
}

TEST_F(TileModuleTest, ElevenTagsAtFourPerRowShowNoTiles) {
    // One short of the twelve that three rows of four need. The grid stays empty rather than
    // showing two full rows or a gap in the third.
    storeTags(11);
    auto module = tiles(414);
    EXPECT_EQ(module->collectionView().numberOfItemsInSection(0), 0);
}

TEST_F(TileModuleTest, OnlyShortListsRebuildAFilledGrid) {
    // Nine tags just fill the grid at 390 points; the test depends on it being full before the
    // stored list changes.
    storeTags(9);
    auto module = tiles(390);
    const auto before = module->tagList();
    storeTags(12);
    foundation::NotificationCenter::defaultCenter().post(
        "TagListSaved", nullptr, Value::dictionary({{"tagCategory", "radioGenres"}}));
    settle();
    // The new tags are already in the defaults, yet a filled grid ignores this notification, even
    // though it names the grid's own category.
    EXPECT_EQ(module->tagList(), before);
    foundation::NotificationCenter::defaultCenter().post("ShortListsUpdated", nullptr);
    settle();
    // The module holds all twelve stored tags, more than the nine tiles this width has room for.
    EXPECT_EQ(module->tagList().arrayValue().size(), 12u);
}

TEST_F(TileModuleTest, ARadioTileOpensARadioList) {
    storeTags(9);
    auto module = tiles(390);
    // The second tile, not the first, so that a module that always opened its first tag would
    // fail: item 1 is "Rock" with the system name G1.
    auto cell = module->collectionView().cellForItemAtIndexPath({0, 1});
    ASSERT_TRUE(cell);
    const auto b = cell->bounds();
    const auto p = cell->convertPointToView({b.width() / 2, b.height() / 2}, window.get());
    window->sendTouch(1, ui::TouchPhase::Began, p);
    foundation::RunLoop::main().advance(0.05);
    window->sendTouch(1, ui::TouchPhase::Ended, p);
    settle(1);
    auto* list = dynamic_cast<PlayableTableVC*>(nav->topViewController());
    // The cast gives null if the tap pushed nothing or another kind of controller, and the checks
    // below would then read through it.
    ASSERT_TRUE(list);
    EXPECT_EQ(list->listName(), "Rock");
    EXPECT_EQ(list->moduleContentType(), 1);  // polls now playing as a radio list
    EXPECT_EQ(list->moduleListType(), 22);
    EXPECT_EQ(recording->count("tag G1 genres 0 20 0"), 1u);
}

class TileSnapshot : public TileModuleTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TileSnapshot, Grid) {
    storeTags(15);
    // The steps of tiles() are repeated here because that helper makes its own window and shows it
    // at once, leaving no point at which to set the style first.
    window = ui::Window::create({0, 0, 390, 420});
    window->setOverrideUserInterfaceStyle(GetParam() ? ui::UserInterfaceStyle::Dark
                                                     : ui::UserInterfaceStyle::Light);
    auto module = TileModuleViewController::instantiate();
    module->setTagCategory("radioGenres");
    module->setTagType("genres");
    nav = ui::NavigationController::create(module);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    settle(1);
    window->layoutIfNeeded();
    testing::expectMatchesReference(*ui::Renderer::snapshot(*window, 1),
                                    std::string("tiles") + (GetParam() ? "_dark" : "_light"));
}

// Light and dark each have their own reference picture, chosen by the same parameter that names
// the test.
INSTANTIATE_TEST_SUITE_P(Appearance, TileSnapshot, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tunora::liststest
