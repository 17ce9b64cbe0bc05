// Faults that showed only once screens were built as an application builds them: a
// solver left broken by one conflict, safe areas under bars, freed controllers and
// delegates, and the renderer's caches.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/ImageContext.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Renderer.h"
#include "ui/TabBar.h"
#include "ui/TabBarController.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "ui/internal/LayoutEngine.h"
#include "ui/internal/Solver.h"
#include "LogoCell.h"

using namespace ui;

namespace {

// H = 200, y = 10, H >= y + h + 10; then h = 250 (fails) and h = 100.
TEST(Solver, AFailedRequiredConstraintLeavesTheSolverAsItWas) {
    // A constraint is the sum of its terms plus a constant, compared with zero, so {{H, 1}}, -200,
    // Equal reads H = 200. addConstraint returns an id of at least 0, or a negative number when a
    // required constraint can't be met.
    Solver s;
    int H = s.newVariable(), y = s.newVariable(), h = s.newVariable();
    using R = Solver::Relation;
    ASSERT_GE(s.addConstraint({{H, 1}}, -200, R::Equal, Solver::kRequired), 0);
    ASSERT_GE(s.addConstraint({{y, 1}}, -10, R::Equal, Solver::kRequired), 0);
    // H - y - h - 10 >= 0, which with H = 200 and y = 10 leaves h at most 180.
    ASSERT_GE(s.addConstraint({{H, 1}, {y, -1}, {h, -1}}, -10, R::GreaterOrEqual,
                              Solver::kRequired),
              0);
    // 250 is over the 180 left. The next constraint is added with no cleanup between, so a
    // half-entered row from this one would spoil the values read below.
    EXPECT_LT(s.addConstraint({{h, 1}}, -250, R::Equal, Solver::kRequired), 0);
    int ok = s.addConstraint({{h, 1}}, -100, R::Equal, Solver::kRequired);
    EXPECT_GE(ok, 0);
    s.updateVariables();
    EXPECT_NEAR(s.value(h), 100, 1e-9);
    EXPECT_NEAR(s.value(H), 200, 1e-9);
    EXPECT_NEAR(s.value(y), 10, 1e-9);
    // And after that, a weak wish moves what is free.
    s.removeConstraint(ok);
    // Only the inequality still bounds h, and 120 is under its limit of 180, so even a low
    // strength is met in full.
    s.addConstraint({{h, 1}}, -120, R::Equal, 1000);
    s.updateVariables();
    EXPECT_NEAR(s.value(h), 120, 1e-9);
}

// A constant moved in place must give what a solver built with the new constant gives.
TEST(Solver, AConstantChangedInPlaceSolvesAsAFreshSolver) {
    using R = Solver::Relation;
    struct Case {
        double compress, hug, wish;  // w >= compress (strong), w <= hug (weak), w == wish
    };
    const Case start{80, 80, 50};
    // With x = 10 and x + w <= 300, w can't pass 290. The cases solve to w = 120, 40, 290, 10, 250
    // and 290: the third wants 400 and is cut by the required edge, the fifth is free to take its
    // wish of 250 between 80 and 300.
    const Case cases[] = {{120, 120, 50}, {40, 40, 200}, {400, 60, 10}, {10, 10, 500},
                          {80, 300, 250}, {290, 290, 290}};
    // Adds the same five constraints in the same order to whichever solver it is given. It hands
    // back the ids of the three that are not required, since those are the ones moved later.
    auto build = [&](Solver& s, int x, int w, const Case& c, int ids[3]) {
        s.addConstraint({{x, 1}}, -10, R::Equal, Solver::kRequired);
        s.addConstraint({{x, 1}, {w, 1}}, -300, R::LessOrEqual, Solver::kRequired);
        // The strengths 32768, 32 and 1 decide who yields: for {40, 40, 200} the upper limit of 40
        // outweighs the wish for 200.
        ids[0] = s.addConstraint({{w, 1}}, -c.compress, R::GreaterOrEqual, 32768);
        ids[1] = s.addConstraint({{w, 1}}, -c.hug, R::LessOrEqual, 32);
        ids[2] = s.addConstraint({{w, 1}}, -c.wish, R::Equal, 1);
    };
    for (const auto& c : cases) {
        Solver edited, fresh;
        int ex = edited.newVariable(), ew = edited.newVariable();
        int fx = fresh.newVariable(), fw = fresh.newVariable();
        int ids[3], unused[3];
        build(edited, ex, ew, start, ids);
        build(fresh, fx, fw, c, unused);
        // The new constant is negated just as in build, because it replaces the constant term and
        // not the right-hand side. The constants move one at a time, and the values are read after
        // the last.
        EXPECT_TRUE(edited.changeConstant(ids[0], -c.compress));
        EXPECT_TRUE(edited.changeConstant(ids[1], -c.hug));
        EXPECT_TRUE(edited.changeConstant(ids[2], -c.wish));
        edited.updateVariables();
        fresh.updateVariables();
        EXPECT_NEAR(edited.value(ew), fresh.value(fw), 1e-6) << c.compress << " " << c.hug;
        EXPECT_NEAR(edited.value(ex), fresh.value(fx), 1e-6);
    }
    Solver s;
    int v = s.newVariable();
    int required = s.addConstraint({{v, 1}}, -5, R::Equal, Solver::kRequired);
    // A required constraint refuses the change and says so by returning false; v keeps its 5, so a
    // caller has to look at the result.
    EXPECT_FALSE(s.changeConstant(required, -6));
    s.updateVariables();
    EXPECT_NEAR(s.value(v), 5, 1e-9);
}

// The child's top is at 10 and its bottom may reach 190 in a root 200 high, so 180 is the tallest
// it can be. The height constraint stays active throughout and goes from 250 to 100 and back to
// 250, so the engine has to remember it while it can't be met.
TEST(LayoutEngine, ASkippedConstraintIsTriedAgainWhenWhatItConflictedWithChanges) {
    auto root = View::create({0, 0, 300, 200});
    auto child = View::create();
    // The constraints below are meant to place the child alone, without any made from its empty
    // starting frame.
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(child);
    LayoutConstraint::activateConstraints({
        child->topAnchor().constraintEqualToAnchor(root->topAnchor(), 10),
        child->bottomAnchor().constraintLessThanOrEqualToAnchor(root->bottomAnchor(), -10),
        child->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
        child->widthAnchor().constraintEqualToConstant(50),
    });
    root->layoutIfNeeded();
    // Too tall for the root as it is: skipped, the rest holds.
    auto height = child->heightAnchor().constraintEqualToConstant(250);
    height->setActive(true);
    root->layoutIfNeeded();
    EXPECT_LE(child->frame().maxY(), 190 + 1e-9);
    EXPECT_DOUBLE_EQ(child->frame().minY(), 10);
    // A height that fits, after the failure, is met exactly.
    height->setConstant(100);
    root->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(child->frame().height(), 100);
    EXPECT_DOUBLE_EQ(child->frame().minY(), 10);
    // Too tall again; then the root grows and the skipped height is met.
    height->setConstant(250);
    root->layoutIfNeeded();
    EXPECT_LE(child->frame().maxY(), 190 + 1e-9);
    // Only the root changes here; nothing touches the height constraint, so the engine itself must
    // try it again. The bottom limit is now 390 and 10 + 250 = 260 fits.
    root->setFrame({0, 0, 300, 400});
    root->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(child->frame().height(), 250);
    EXPECT_DOUBLE_EQ(child->frame().minY(), 10);
}

// A window lives as long as the program while its cells and screens come and go: the solver
// of its tree must not keep what they left behind, and what stays is laid out as before.
TEST(LayoutEngine, ViewsThatComeAndGoLeaveTheSolverNoBigger) {
    auto root = View::create({0, 0, 300, 600});
    auto header = View::create();
    header->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(header);
    LayoutConstraint::activateConstraints({
        header->topAnchor().constraintEqualToAnchor(root->topAnchor(), 20),
        header->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 10),
        header->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -10),
        header->heightAnchor().constraintEqualToConstant(44),
    });
    // Checks all four numbers in one expectation with a slack of 1e-6, so a wrong frame gives a
    // single message that names the round and prints the whole frame.
    auto expectFrame = [](const View& v, Rect r, const std::string& what) {
        const Rect f = v.frame();
        EXPECT_TRUE(std::fabs(f.minX() - r.minX()) < 1e-6 && std::fabs(f.minY() - r.minY()) < 1e-6 &&
                    std::fabs(f.width() - r.width()) < 1e-6 &&
                    std::fabs(f.height() - r.height()) < 1e-6)
            << what << ": " << f.minX() << "," << f.minY() << " " << f.width() << "x" << f.height();
    };
    // Adds a cell below the header, lays it out, checks it and returns it still in the tree; the
    // caller removes it. The top is 20 + 44 + 8 = 72 and the left edge is the header's 10. The
    // height is 80 because the weak preference lies above the minimum of 60 and nothing opposes
    // it.
    auto showCell = [&](int round) {
        auto cell = View::create();
        cell->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(cell);
        // A weak preferred height as well, so error symbols come and go too.
        auto preferred = cell->heightAnchor().constraintEqualToConstant(80);
        preferred->setPriority(250);
        LayoutConstraint::activateConstraints({
            cell->topAnchor().constraintEqualToAnchor(header->bottomAnchor(), 8),
            cell->leadingAnchor().constraintEqualToAnchor(header->leadingAnchor()),
            cell->widthAnchor().constraintEqualToConstant(100 + round % 50),
            cell->heightAnchor().constraintGreaterThanOrEqualToConstant(60),
            preferred,
        });
        root->layoutIfNeeded();
        expectFrame(*cell, {10, 72, 100.0 + round % 50, 80}, "cell " + std::to_string(round));
        return cell;
    };
    // One cell comes and goes before the count is taken, so the baseline already includes whatever
    // a first cell leaves in the solver.
    showCell(0)->removeFromSuperview();
    root->layoutIfNeeded();
    const std::size_t settled = root->layoutEngine()->solverSymbolCount();
    std::size_t most = 0;
    for (int round = 1; round <= 3000; ++round) {
        showCell(round)->removeFromSuperview();
        root->layoutIfNeeded();
        // Keeps the peak and not the last count, so growth in the middle of the run is seen too.
        // The 8192 of slack below leaves room for an engine that gives symbols up in batches and
        // not at each removal.
        most = std::max(most, root->layoutEngine()->solverSymbolCount());
    }
    // Each round takes about ten symbols: 3000 rounds would hold ~30000 if none were given up.
    EXPECT_LT(most, settled + 8192);
    expectFrame(*header, {10, 20, 280, 44}, "header");
    // The header's constraints date from before all the rounds. A new width of 400 - 10 - 10 = 380
    // shows they still work in the solver and were not dropped along with those of the cells.
    root->setFrame({0, 0, 400, 600});
    root->layoutIfNeeded();
    expectFrame(*header, {10, 20, 380, 44}, "header after a resize");
    expectFrame(*showCell(7), {10, 72, 107, 80}, "a cell after the rounds");
}

using ui::tests::LogoCell;

// Feeds 1000 rows whose text length, and so height, changes from row to row, while one image made
// in the constructor is shared by the cells. The table is given a plain pointer to it, so the
// tests declare the list before the table and it is destroyed after it.
struct LogoList : TableViewDataSource {
    long rows = 1000;
    Image::Ptr image;
    LogoList() {
        ImageContext ctx({48, 48}, 2);
        ctx.fillRect({0, 0, 48, 48}, Color::rgb255(36, 70, 140));
        image = ctx.image();
    }
    // Row 0 is just "Station 1", row 6 carries the longer phrase six times and row 7 starts again
    // with none, so short and tall rows sit side by side.
    static std::string text(long row) {
        std::string t = "Station " + std::to_string(row + 1);
        for (long i = 0; i < row % 7; ++i) t += " with a longer description";
        return t;
    }
    long numberOfRowsInSection(TableView&, long) override { return rows; }
    TableViewCell::Ptr cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        // The cast is unchecked and relies on "logo" being registered with a factory that makes
        // LogoCell, as logoTable does. A dequeued cell may have shown another row, so both image
        // and text are set each time.
        auto cell = std::static_pointer_cast<LogoCell>(tv.dequeueReusableCell("logo", ip));
        cell->logo->setImage(image);
        cell->label->setText(text(ip.row));
        return cell;
    }
};

TableView::Ptr logoTable(LogoList& list, Rect frame) {
    auto table = TableView::create(frame);
    table->registerCell("logo", [](const std::string& id) { return std::make_shared<LogoCell>(id); });
    table->setRowHeight(TableViewAutomaticDimension);
    // The estimate is lower than the 64 points the test expects of the shortest row, so the
    // content grows as real heights replace it.
    table->setEstimatedRowHeight(44);
    table->setDataSource(&list);
    return table;
}

TEST(TableView, SelfSizingCellsAreLaidOutRightAllTheWayThrough1000Rows) {
    foundation::ScopedVirtualClock clock;
    LogoList list;
    auto table = logoTable(list, {0, 0, 390, 844});
    table->layoutIfNeeded();
    int checked = 0;
    // Steps of 397 are less than half the 844 visible, so neighbouring stops overlap and rows are
    // checked at more than one offset. The largest offset is read again on each turn because it
    // moves as rows are measured; the minimum makes the last stop land on the end.
    for (double y = 0;; y += 397) {
        table->setContentOffset({0, std::min(y, table->maximumContentOffset().y)});
        table->layoutIfNeeded();
        for (auto& c : table->visibleCells()) {
            auto* cell = static_cast<LogoCell*>(c.get());
            auto ip = table->indexPathForCell(cell);
            // Fatal, since the index path is dereferenced just below.
            ASSERT_TRUE(ip);
            SCOPED_TRACE("row " + std::to_string(ip->row));
            Rect row = table->rectForRowAtIndexPath(*ip);
            EXPECT_EQ(cell->frame(), row);
            // The logo's 8 above and 48 of height leave 8 below it in a row of 64, the least a row
            // may have even when its text is one line.
            EXPECT_GE(row.height(), 64 - 1e-9);
            Rect label = cell->label->frame();
            // Asks what height the text needs at the width the label really got; a label lower
            // than that would cut its text.
            Size fits = cell->label->sizeThatFits({label.width(), 0});
            // The logo ends at 16 + 48 = 64, so the text starts 12 points after it.
            EXPECT_DOUBLE_EQ(label.minX(), 76);
            EXPECT_GE(label.height() + 1e-6, fits.height);
            EXPECT_LE(label.maxY(), row.height() - 10 + 1e-6);
            EXPECT_EQ(cell->logo->frame(), Rect(16, 8, 48, 48));
            ++checked;
        }
        // Compared after layout, with the maximum as it now is: if measuring made the content
        // longer, the loop goes on.
        if (y >= table->maximumContentOffset().y) break;
    }
    // Guards against a run that passes because hardly any cells were visible. A row counts once
    // for each stop at which it is seen.
    EXPECT_GT(checked, 200);
}

// A tab bar controller with a list in a navigation controller and a mini player that the
// shell puts between the content and the tab bar.
struct Rows : TableViewDataSource {
    long numberOfRowsInSection(TableView&, long) override { return 30; }
    TableViewCell::Ptr cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        auto cell = tv.dequeueReusableCell("row", ip);
        cell->textLabel()->setText("Row " + std::to_string(ip.row + 1));
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
};

// A window with two tabs, the first a list inside a navigation controller and the second a plain
// controller. Member order matters: the clock is there before any view is made and goes last, and
// rows, which the table points to, is destroyed after the table.
struct TabScene {
    static constexpr double kMiniHeight = 64;
    foundation::ScopedVirtualClock clock;
    Rows rows;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    TabBarController::Ptr tabs = TabBarController::create();
    std::shared_ptr<ViewController> list = std::make_shared<ViewController>();
    std::shared_ptr<ViewController> other = std::make_shared<ViewController>();
    View::Ptr mini = View::create();
    TableView::Ptr table;
    TabScene() {
        window->setSafeAreaInsets({47, 0, 34, 0});
        window->setBackgroundColor(Color::white());
        table = TableView::create({0, 0, 390, 844});
        table->registerCell("row", [](const std::string& id) {
            return std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
        });
        table->setDataSource(&rows);
        list->setTitle("Radio");
        list->setView(table);
        other->setTitle("Podcasts");
        tabs->setViewControllers({NavigationController::create(list), other});
        window->setRootViewController(tabs);
        // The first layout gives the tab bar its final frame; barTop is read from it below, so
        // this must come before the mini player is placed.
        window->layoutIfNeeded();
        // The shell's mini player: above the tab bar, its height added to the content's
        // safe area.
        View& root = *tabs->view();
        double barTop = tabs->tabBar().frame().minY();
        mini->setFrame({0, barTop - kMiniHeight, 390, kMiniHeight});
        mini->setBackgroundColor(Color::rgb255(240, 240, 245));
        auto title = std::make_shared<Label>(Rect{16, 20, 300, 24});
        title->setText("Jazz FM - Miles Davis");
        mini->addSubview(title);
        // Below the bar but above the content, an order that has to survive tab switches.
        root.insertSubviewBelow(mini, &tabs->tabBar());
        // Set on the tab controller's view, from where the selected content inherits it. It adds
        // to the 34 of the window and the bar's height.
        root.setAdditionalSafeAreaInsets({0, 0, kMiniHeight, 0});
        window->layoutIfNeeded();
    }
    // Position among the tab view's subviews, where a later one is drawn over an earlier one. A
    // view that isn't there gives the size of the list, so it compares as above all that are.
    std::size_t indexOf(const View* v) const {
        auto& subs = tabs->view()->subviews();
        for (std::size_t i = 0; i < subs.size(); ++i)
            if (subs[i].get() == v) return i;
        return subs.size();
    }
};

TEST(TabBarController, TheLastRowOfAListInATabScrollsFullyAboveTheMiniPlayer) {
    TabScene s;
    EXPECT_DOUBLE_EQ(s.tabs->tabBar().frame().maxY(), 844);
    EXPECT_DOUBLE_EQ(s.tabs->tabBar().frame().height(), TabBar::kHeight + 34);
    EXPECT_DOUBLE_EQ(s.table->safeAreaInsets().bottom, 34 + TabBar::kHeight + s.kMiniHeight);
    s.table->setContentOffset(s.table->maximumContentOffset());
    s.window->layoutIfNeeded();
    auto last = s.table->cellForRowAtIndexPath({0, 29});
    ASSERT_TRUE(last);
    // Converted to the window's coordinates, while the mini player's frame is in those of the tab
    // view; the two can be compared as long as that view starts at the window's origin.
    Rect inWindow = last->convertRectToView(last->bounds(), s.window.get());
    // Bounded from both sides: a missing inset would hide the row behind the mini player, and one
    // counted twice would leave a gap of more than a point.
    EXPECT_LE(inWindow.maxY(), s.mini->frame().minY() + 1e-6);
    EXPECT_GE(inWindow.maxY(), s.mini->frame().minY() - 1);
    // The bar still sits at the bottom: the shell's inset is not the tab bar's.
    EXPECT_DOUBLE_EQ(s.tabs->tabBar().frame().minY(), 844 - 34 - TabBar::kHeight);
}

TEST(TabBarController, TabSwitchesKeepTheMiniPlayerAboveTheContent) {
    TabScene s;
    // Tab 1 is chosen twice, the second time with its view already loaded, so both the first
    // insertion of a view and its return are covered.
    for (std::size_t tab : {1, 0, 1}) {
        s.tabs->tabBar().tapItemAtIndex(tab);
        s.window->layoutIfNeeded();
        const View* content = s.tabs->selectedViewController()->viewIfLoaded().get();
        ASSERT_EQ(s.mini->superview(), s.tabs->view().get());
        EXPECT_LT(s.indexOf(content), s.indexOf(s.mini.get()));
        EXPECT_LT(s.indexOf(s.mini.get()), s.indexOf(&s.tabs->tabBar()));
        EXPECT_DOUBLE_EQ(s.tabs->selectedViewController()->view()->safeAreaInsets().bottom,
                         34 + TabBar::kHeight + s.kMiniHeight);
    }
}

TEST(NavigationController, PushAndPopKeepTheChildsOwnAdditionalInsets) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    window->setSafeAreaInsets({47, 0, 34, 0});
    auto root = std::make_shared<ViewController>();
    auto next = std::make_shared<ViewController>();
    auto nav = NavigationController::create(root);
    window->setRootViewController(nav);
    window->layoutIfNeeded();
    root->view()->setAdditionalSafeAreaInsets({0, 0, 20, 0});
    // Push and pop are not animated, so both are done without advancing the virtual clock.
    nav->pushViewController(next, false);
    nav->popViewController(false);
    window->layoutIfNeeded();
    // The 20 is the child's own and must come back unchanged. What the container contributes, the
    // bar's height at the top, may show up in safeAreaInsets but must not overwrite or add to this
    // value.
    EXPECT_DOUBLE_EQ(root->view()->additionalSafeAreaInsets().bottom, 20);
    EXPECT_DOUBLE_EQ(root->view()->safeAreaInsets().bottom, 34 + 20);
    EXPECT_DOUBLE_EQ(root->view()->safeAreaInsets().top, 47 + nav->navigationBar().barHeight());
}

// Under AddressSanitizer: the tab bar must not touch the freed children's items.
TEST(TabBarController, ADestroyedTabBarControllerLeavesNothingDangling) {
    foundation::ScopedVirtualClock clock;
    View::Ptr kept;
    {
        auto tabs = TabBarController::create();
        tabs->setViewControllers(
            {std::make_shared<ViewController>(), std::make_shared<ViewController>()});
        // Nothing but the tab bar controller holds the children, so they die with it at the end of
        // this block, while this pointer keeps the view and its tab bar alive.
        kept = tabs->view();
        kept->layoutIfNeeded();
    }
    // The view outlived its controller: taps and layout reach nothing that is gone.
    for (auto& v : kept->subviews())
        if (auto* bar = dynamic_cast<TabBar*>(v.get())) {
            // By now the bar should have no items, so index 1 is out of range as well as orphaned,
            // and the tap must do nothing.
            bar->tapItemAtIndex(1);
            EXPECT_TRUE(bar->items().empty());
        }
    kept->layoutIfNeeded();
    kept.reset();
    // The five-line case: destroyed with a loaded view and nothing else holding it.
    auto tabs = TabBarController::create();
    tabs->setViewControllers({std::make_shared<ViewController>()});
    tabs->loadViewIfNeeded();
    tabs.reset();
}

TEST(TableView, AScreenReleasedBeforeItsTableIsNeverCalledAgain) {
    foundation::ScopedVirtualClock clock;
    // One object is controller, data source and delegate at once, and the table gets plain
    // pointers to it. They have to be cleared when it is destroyed, or the next scroll or reload
    // would call into freed memory.
    struct Screen : ViewController, TableViewDataSource, TableViewDelegate {
        long numberOfRowsInSection(TableView&, long) override { return 50; }
        TableViewCell::Ptr cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
            auto cell = tv.dequeueReusableCell("row", ip);
            cell->textLabel()->setText("Row " + std::to_string(ip.row));
            return cell;
        }
        void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
        int scrolls = 0;
    };
    auto table = TableView::create({0, 0, 390, 600});
    table->registerCell("row", [](const std::string& id) {
        return std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    });
    {
        auto screen = std::make_shared<Screen>();
        table->setDataSource(screen.get());
        table->setTableDelegate(screen.get());
        table->layoutIfNeeded();
        table->setContentOffset({0, 100});
        // Exactly one: the move to 100 is reported once and the first layout not at all.
        EXPECT_EQ(screen->scrolls, 1);
        EXPECT_FALSE(table->visibleCells().empty());
    }
    // The only shared pointer to the screen went with the block above. The scroll delegate is
    // checked too, although the test set just the table delegate.
    EXPECT_EQ(table->dataSource(), nullptr);
    EXPECT_EQ(table->tableDelegate(), nullptr);
    EXPECT_EQ(table->delegate(), nullptr);
    // Scrolls while the old cells may still be in place, then reloads; with no data source the
    // table must end up with no rows.
    table->setContentOffset({0, 300});
    table->reloadData();
    table->layoutIfNeeded();
    EXPECT_TRUE(table->visibleCells().empty());
}

// A label freed and another made in its place (often at the same address) shows its own
// text, not the cached pixels of the first.
TEST(Renderer, ANewLayerAtAFreedOnesAddressShowsItsOwnContent) {
    auto root = View::create({0, 0, 200, 40});
    root->setBackgroundColor(Color::white());
    // One renderer serves all four labels, so whatever it caches for one is still there when the
    // next is drawn. The snapshot of the same tree at the same scale serves as the reference.
    Renderer renderer(2);
    const char* texts[] = {"AAAA first", "BBBB second", "CCCC third", "DDDD fourth"};
    for (const char* text : texts) {
        auto label = std::make_shared<Label>(Rect{0, 0, 200, 40});
        label->setText(text);
        root->addSubview(label);
        auto frame = renderer.render(*root);
        auto fresh = Renderer::snapshot(*root, 2);
        ASSERT_EQ(frame->pixelWidth(), fresh->pixelWidth());
        long n = long(frame->pixelWidth()) * frame->pixelHeight();
        long differing = 0;
        // Each comparison adds 0 or 1, so this counts the differing pixels; stale content from the
        // previous label would show up as a number above zero.
        for (long i = 0; i < n; ++i) differing += frame->pixels()[i] != fresh->pixels()[i];
        EXPECT_EQ(differing, 0) << text;
        // Drops the tree's share of the label, so the pointer in the loop is the last one and the
        // label is freed before the next is made.
        label->removeFromSuperview();
    }
}

}  // namespace
