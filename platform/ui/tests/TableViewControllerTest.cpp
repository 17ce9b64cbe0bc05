/*
 * Checks controllers that own a table or collection view and act as its data source: a settings
 * table made of ready cells, and a grid that dequeues its tiles. Rows, heights and header views
 * are read back through the table to show that they come from the static sections. The selection
 * tests push and pop a screen on a navigation controller, because the selection is cleared as the
 * screen comes back. One more test compares the settings screen with a named reference picture.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/CollectionViewController.h"
#include "ui/CollectionViewFlowLayout.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Switch.h"
#include "ui/TableViewController.h"
#include "ui/Window.h"
#include "SnapshotCheck.h"

using namespace ui;
using foundation::RunLoop;

namespace {
TableViewCell::Ptr settingCell(const std::string& text, const std::string& detail = {}) {
    // The detail text picks the style: "Privacy" alone gives Default, while "Sleep timer" with
    // "Off" gives Value1, whose detail label is then filled.
    auto cell = std::make_shared<TableViewCell>(
        detail.empty() ? TableViewCellStyle::Default : TableViewCellStyle::Value1, "");
    cell->textLabel()->setText(text);
    if (!detail.empty()) cell->detailTextLabel()->setText(detail);
    return cell;
}

// A settings screen built as a static table.
std::shared_ptr<TableViewController> settings() {
    auto vc = std::make_shared<TableViewController>(TableViewStyle::InsetGrouped);
    vc->setTitle("Settings");
    auto autoplay = settingCell("Autoplay");
    autoplay->setAccessoryView(std::make_shared<Switch>());
    auto about = settingCell("About");
    about->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    // The frame's height of 50 is also the height the section header is expected to get.
    auto banner = View::create({0, 0, 390, 50});
    auto bannerText = std::make_shared<Label>(Rect{20, 14, 350, 22});
    bannerText->setText("Version 1.0 (42)");
    bannerText->setTextColor(Color::secondaryLabel());
    banner->addSubview(bannerText);
    StaticTableSection playback;
    playback.headerTitle = "PLAYBACK";
    playback.cells = {autoplay, settingCell("Streaming quality", "High"),
                      settingCell("Sleep timer", "Off")};
    playback.footerTitle = "High quality uses more data.";
    StaticTableSection info;
    info.cells = {about, settingCell("Privacy")};
    // One height for two rows: row 0 takes 60, and row 1, past the end of the list, gets the
    // table's height.
    info.rowHeights = {60};
    info.headerView = banner;
    vc->setStaticSections({playback, info});
    return vc;
}

struct Grid : CollectionViewController {
    Grid() : CollectionViewController() {}
    long numberOfItemsInSection(CollectionView&, long) override { return 6; }
    CollectionViewCell::Ptr cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) override {
        auto cell = cv.dequeueReusableCell("tile", ip);
        // Green climbs by 20 per item, from 70 for item 0 to 170 for item 5, so the six tiles
        // differ and stay within 255.
        cell->contentView()->setBackgroundColor(Color::rgb255(36, 70 + 20 * int(ip.item()), 140));
        return cell;
    }
    void viewDidLoad() override {
        // The factory has to be registered before the first tile is dequeued under the same name.
        collectionView().registerCell("tile", [](const std::string& id) {
            return std::make_shared<CollectionViewCell>(id);
        });
    }
};
}  // namespace

TEST(TableViewController, AnswersForItsStaticSections) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto vc = settings();
    window->setRootViewController(vc);
    window->layoutIfNeeded();
    TableView& table = vc->tableView();
    EXPECT_EQ(table.dataSource(), vc.get());
    EXPECT_EQ(table.numberOfSections(), 2);
    EXPECT_EQ(table.numberOfRowsInSection(0), 3);
    EXPECT_EQ(table.numberOfRowsInSection(1), 2);
    // The very cells that were given.
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 0}), vc->staticSections()[1].cells[0]);
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 1})->detailTextLabel()->text(), "High");
    // Heights: one given, the rest from the table.
    EXPECT_DOUBLE_EQ(table.rectForRowAtIndexPath({1, 0}).height(), 60);
    EXPECT_DOUBLE_EQ(table.rectForRowAtIndexPath({1, 1}).height(),
                     table.rectForRowAtIndexPath({0, 0}).height());
    // Guards the comparison above, which would also hold if both rows had wrongly taken the 60.
    EXPECT_NE(table.rectForRowAtIndexPath({1, 1}).height(), 60);
    // The header view and its height.
    EXPECT_EQ(table.headerViewForSection(1), vc->staticSections()[1].headerView);
    EXPECT_DOUBLE_EQ(table.rectForHeaderInSection(1).height(), 50);
    EXPECT_FALSE(vc->canEditRowAtIndexPath(table, {0, 0}));
    // Nothing outside the sections.
    EXPECT_EQ(vc->staticCellAt({2, 0}), nullptr);
    // Section 0 has rows 0 to 2, so row 3 is the first one past its end; the answer is null.
    EXPECT_EQ(vc->staticCellAt({0, 3}), nullptr);
}

TEST(TableViewController, ClearsTheSelectionWhenTheScreenComesBack) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto vc = settings();
    auto nav = NavigationController::create(vc);
    window->setRootViewController(nav);
    window->layoutIfNeeded();
    vc->tableView().selectRowAtIndexPath(IndexPath{1, 0}, false, TableViewScrollPosition::None);
    nav->pushViewController(std::make_shared<ViewController>(), false);
    nav->popViewController(false);
    // Gives work scheduled on the virtual clock time to finish before the selection is read.
    RunLoop::main().advance(1);
    EXPECT_TRUE(vc->tableView().indexPathsForSelectedRows().empty());

    // With the option off, the same push and pop must leave the one selected row alone.
    vc->setClearsSelectionOnViewWillAppear(false);
    vc->tableView().selectRowAtIndexPath(IndexPath{1, 0}, false, TableViewScrollPosition::None);
    nav->pushViewController(std::make_shared<ViewController>(), false);
    nav->popViewController(false);
    RunLoop::main().advance(1);
    EXPECT_EQ(vc->tableView().indexPathsForSelectedRows().size(), 1u);
}

TEST(TableViewController, SnapshotOfAStaticSettingsTable) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 600});
    // The window size and these insets shape the picture, so a change to either needs a new
    // reference.
    window->setSafeAreaInsets({47, 0, 34, 0});
    auto vc = settings();
    window->setRootViewController(NavigationController::create(vc));
    ui::tests::checkAgainstReference(*window, "static_table");
}

TEST(CollectionViewController, IsItsViewsDataSourceAndClearsSelection) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto grid = std::make_shared<Grid>();
    // The cast gives null for a layout of another kind, so it is checked before the item size is
    // set.
    auto* flow = dynamic_cast<CollectionViewFlowLayout*>(grid->collectionViewLayout().get());
    ASSERT_NE(flow, nullptr);
    // At most three 100-point tiles fit across 390 points, and the six items make a grid short
    // enough for item 5 to be on screen and have a cell.
    flow->setItemSize({100, 100});
    auto nav = NavigationController::create(grid);
    window->setRootViewController(nav);
    window->layoutIfNeeded();
    CollectionView& cv = grid->collectionView();
    EXPECT_EQ(cv.numberOfItemsInSection(0), 6);
    ASSERT_NE(cv.cellForItemAtIndexPath({0, 5}), nullptr);
    cv.selectItemAtIndexPath(IndexPath{0, 2}, false, CollectionViewScrollPosition::None);
    nav->pushViewController(std::make_shared<ViewController>(), false);
    nav->popViewController(false);
    RunLoop::main().advance(1);
    EXPECT_TRUE(cv.indexPathsForSelectedItems().empty());
}
