/*
 * Exercises a table view in a window on a virtual clock: cell reuse, reloads, batch updates, swipe
 * actions, selection, headers, separators, self-sizing and reordering. A model of string rows acts
 * as data source and delegate and logs some of the calls it gets. The scene joins the parts: the
 * table points at the model, a registered factory makes and counts the cells, and touches are sent
 * in window coordinates. Rows are changed in the model before the table is told, by a reload or by
 * matching updates, because the table checks one against the other. Animations follow the clock,
 * so tests advance it before they read an end state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"
#include "ui/TableView.h"
#include "ui/Window.h"

#include "TouchDrag.h"
#include "testsupport/LogCapture.h"

using namespace ui;
using foundation::RunLoop;

namespace {

// Counts how often a cell is prepared for another row, which tells recycled cells from newly made
// ones.
struct CountingCell : TableViewCell {
    using TableViewCell::TableViewCell;
    int reuses = 0;
    void prepareForReuse() override {
        TableViewCell::prepareForReuse();
        ++reuses;
    }
};

// Rows are strings in sections; records the delegate's calls.
struct Model : TableViewDataSource, TableViewDelegate {
    std::vector<std::vector<std::string>> sections;
    std::vector<std::string> headerTitles, indexTitles;
    std::vector<std::string> log;
    std::map<IndexPath, double> heights;  // delegate heights per row (else the table's)
    SwipeActionsConfiguration::Ptr trailing;
    // Raised by the scene's factory and not by the model itself, so it stays 0 in a model that a
    // test creates beside the scene.
    int cellsMade = 0;

    long numberOfSectionsInTableView(TableView&) override {
        return static_cast<long>(sections.size());
    }
    long numberOfRowsInSection(TableView&, long s) override {
        // The index is not checked: the table may ask only for sections below the count given
        // above.
        return static_cast<long>(sections[s].size());
    }
    TableViewCell::Ptr cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        auto cell = tv.dequeueReusableCell("row", ip);
        cell->textLabel()->setText(sections[ip.section][ip.row]);
        return cell;
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, long s) override {
        // The titles may be fewer than the sections; a section past their end has no title.
        if (s < static_cast<long>(headerTitles.size())) return headerTitles[s];
        return std::nullopt;
    }
    std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override {
        return indexTitles;
    }
    std::set<IndexPath> unmovable;
    std::optional<IndexPath> forcedTarget;
    int moves = 0;
    bool canMoveRowAtIndexPath(TableView&, const IndexPath& ip) override {
        return !unmovable.count(ip);
    }
    IndexPath targetIndexPathForMoveFromRowAtIndexPath(TableView&, const IndexPath&,
                                                       const IndexPath& proposed) override {
        // The proposed target stands unless a test has forced another one.
        return forcedTarget.value_or(proposed);
    }
    void moveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to) override {
        ++moves;
        // The value is copied before the erase, which would leave a reference dangling. The target
        // index counts in the list without the moved row: moving 0 to 3 in 0, 1, 2, 3, 4 first
        // leaves 1, 2, 3, 4 and then gives 1, 2, 3, 0, 4.
        auto value = sections[from.section][from.row];
        sections[from.section].erase(sections[from.section].begin() + from.row);
        sections[to.section].insert(sections[to.section].begin() + to.row, value);
    }
    void commitEditingStyle(TableView& tv, TableViewCellEditingStyle,
                            const IndexPath& ip) override {
        // Logged while the index still names the row. The model then loses the row before the
        // table is told, so that the row counts agree when the table checks them.
        log.push_back("commitDelete " + sections[ip.section][ip.row]);
        sections[ip.section].erase(sections[ip.section].begin() + ip.row);
        tv.deleteRowsAtIndexPaths({ip}, TableViewRowAnimation::Automatic);
    }

    double heightForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        auto it = heights.find(ip);
        // Without an entry the row height set on the table rules, which is how most tests get rows
        // of equal height.
        return it == heights.end() ? tv.rowHeight() : it->second;
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("select " + ip.description());
    }
    void didDeselectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("deselect " + ip.description());
    }
    SwipeActionsConfiguration::Ptr trailingSwipeActionsConfigurationForRowAtIndexPath(
        TableView&, const IndexPath&) override {
        // One configuration serves all rows; while it is null, the trailing edge falls back to a
        // Delete action.
        return trailing;
    }
};

// rows(3) gives "Station 0" to "Station 2". The number is the row's first position, so a row can
// be followed by its text through moves and deletions.
std::vector<std::string> rows(int n, const std::string& prefix = "Station ") {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// The factory captures the scene's address and the table gets the address of its model, so a scene
// has to stay where it was built. The clock is the first member and is therefore in place before
// the window and the table are made.
struct TableViewScene {
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    TableView::Ptr table;
    Model model;
    // Weak, so that keeping this record does not keep a cell alive after the table has let it go.
    std::vector<std::weak_ptr<CountingCell>> made;

    explicit TableViewScene(TableViewStyle style = TableViewStyle::Plain) {
        table = TableView::create({0, 0, 390, 600}, style);
        table->registerCell("row", [this](const std::string& id) {
            ++model.cellsMade;
            auto cell = std::make_shared<CountingCell>(TableViewCellStyle::Default, id);
            made.push_back(cell);
            return cell;
        });
        table->setDataSource(&model);
        table->setTableDelegate(&model);
        window->addSubview(table);
    }
    void layout() { table->layoutIfNeeded(); }
    // Lists one section's rows in the order the table reports them; tests take front() and back()
    // as the first and last row shown.
    std::vector<long> visibleRows(long section = 0) {
        std::vector<long> out;
        for (auto& ip : table->indexPathsForVisibleRows())
            if (ip.section == section) out.push_back(ip.row);
        return out;
    }
    void tap(Point p) {
        window->sendTouch(1, TouchPhase::Began, p);
        window->sendTouch(1, TouchPhase::Ended, p);
    }
    // Tests pass a hold of 0.2 where the distance should decide, and leave it at 0 for a flick.
    void drag(Point from, Point to, int steps = 8, double hold = 0) {
        tests::dragTouch(*window, from, to, steps, hold);
    }
    void tapRow(const IndexPath& ip) {
        Rect r = table->rectForRowAtIndexPath(ip);
        // Aims 100 points left of the middle, at x = 95 in a row 390 wide, well clear of the
        // trailing edge. Converting to a null view gives the window coordinates that sendTouch
        // takes, also when the table is scrolled.
        Point p = table->convertPointToView({r.midX() - 100, r.midY()}, nullptr);
        tap(p);
    }
};

using testsupport::LogCapture;

}  // namespace

TEST(TableView, OnlyVisibleRowsHaveCellsAndCellsAreReusedWhileScrolling) {
    TableViewScene s;
    s.model.sections = {rows(1000)};
    s.table->setRowHeight(60);
    s.layout();
    EXPECT_EQ(s.table->contentSize(), (Size{390, 60000}));
    EXPECT_EQ(s.visibleRows().front(), 0);
    EXPECT_EQ(s.visibleRows().back(), 9);  // 600 / 60
    int afterFirstScreen = s.model.cellsMade;
    // Ten rows of 60 fill the 600 points; the limit leaves room for two spare cells.
    EXPECT_LE(afterFirstScreen, 12);

    // End to end in steps of 45 points, as frames of a flick would.
    for (double y = 0; y <= 60000 - 600; y += 45) {
        // A step is shorter than a row, so each layout brings in at most one new row, which a cell
        // that has scrolled out can serve.
        s.table->setContentOffset({0, y});
        s.layout();
    }
    s.table->setContentOffset(s.table->maximumContentOffset());
    s.layout();
    EXPECT_EQ(s.visibleRows().back(), 999);
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 999})->textLabel()->text(), "Station 999");
    // A row that has scrolled away has no cell, so callers have to expect null here.
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 0}), nullptr);
    // A screenful of cells served the whole list.
    EXPECT_LE(s.model.cellsMade, afterFirstScreen + 2);
    // The table has subviews of other kinds too, so the cast picks out the cells.
    long cellsInTree = std::count_if(s.table->subviews().begin(), s.table->subviews().end(),
                                     [](auto& v) { return dynamic_cast<TableViewCell*>(v.get()); });
    EXPECT_LE(cellsInTree, 13);
    int reuses = 0;
    // A cell that no longer exists gives a null lock and is left out of the sum.
    for (auto& w : s.made)
        if (auto c = w.lock()) reuses += c->reuses;
    // After the first ten, 990 more rows scroll in and only about a dozen cells serve them, so the
    // count has to pass 900.
    EXPECT_GT(reuses, 900);
    // Cells sit at their rows' frames.
    auto cell = s.table->cellForRowAtIndexPath({0, 995});
    // The frame is in content coordinates: row 995 starts at 59700, wherever it is on screen.
    EXPECT_EQ(cell->frame(), (Rect{0, 995 * 60.0, 390, 60}));
}

// A reload for one row's new content (a now-playing title) gives every other shown row the
// cell it showed, so their unchanged labels are not drawn again; with either way of dequeuing.
TEST(TableView, AReloadGivesEachRowItsOwnCellBackAndRedrawsOnlyWhatChanged) {
    // Dequeues by identifier alone, so the table is not told which row the cell is for and has to
    // hand out the right one by itself.
    struct PlainDequeueModel : Model {
        TableViewCell::Ptr cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
            auto cell = tv.dequeueReusableCell("row");
            cell->textLabel()->setText(sections[ip.section][ip.row]);
            return cell;
        }
    };
    for (bool withIndexPath : {true, false}) {
        SCOPED_TRACE(withIndexPath ? "dequeue with index path" : "dequeue by identifier");
        TableViewScene s;
        PlainDequeueModel plain;
        Model& model = withIndexPath ? s.model : plain;
        s.table->setDataSource(&model);
        s.table->setTableDelegate(&model);
        model.sections = {rows(100)};
        s.table->setRowHeight(60);
        s.layout();
        s.table->setContentOffset({0, 600});  // rows placed while scrolling, not only at first
        s.layout();
        std::map<IndexPath, TableViewCell::Ptr> before;
        std::map<IndexPath, std::uint64_t> drawn;
        for (auto& ip : s.table->indexPathsForVisibleRows()) {
            before[ip] = s.table->cellForRowAtIndexPath(ip);
            // The version is noted per label before the reload; an equal number afterwards shows
            // that the label's content was not drawn again.
            drawn[ip] = before[ip]->textLabel()->layer()->contentVersion();
        }
        ASSERT_GE(before.size(), 10u);
        // At offset 600 the shown rows are 10 to 19, so row 13 is on screen and has a cell to
        // compare.
        const IndexPath changed{0, 13};
        model.sections[0][13] = "Station 13 - a new song";
        // The factory counts into the scene's model even when the other model is the data source,
        // so the two counters are added.
        int made = model.cellsMade + s.model.cellsMade;
        s.table->reloadData();
        s.layout();
        EXPECT_EQ(model.cellsMade + s.model.cellsMade, made);
        ASSERT_EQ(s.table->indexPathsForVisibleRows().size(), before.size());
        for (auto& [ip, cell] : before) {
            SCOPED_TRACE(ip.description());
            auto now = s.table->cellForRowAtIndexPath(ip);
            ASSERT_TRUE(now);
            // The same object is expected and not just an equal cell: a swap between two rows
            // would force both labels to be drawn again.
            EXPECT_EQ(now.get(), cell.get());
            EXPECT_EQ(now->textLabel()->text(), model.sections[0][ip.row]);
            if (ip == changed)
                EXPECT_GT(now->textLabel()->layer()->contentVersion(), drawn[ip]);
            else
                EXPECT_EQ(now->textLabel()->layer()->contentVersion(), drawn[ip]);
            EXPECT_FALSE(now->isSelected());
        }
    }
}

// A reload of the rows shown leaves their cells, and the pinned header, in the table: the
// next frame draws the row whose text changed and nothing else. Cells no row takes after a
// reload leave the table.
TEST(TableView, AReloadOfTheShownRowsDrawsOnlyTheRowThatChanged) {
    for (bool withHeader : {false, true}) {
        SCOPED_TRACE(withHeader ? "under a section header" : "no header");
        TableViewScene s;
        s.model.sections = {rows(30)};
        if (withHeader) s.model.headerTitles = {"Stations"};
        s.table->setRowHeight(60);
        s.layout();
        if (withHeader) ASSERT_TRUE(s.table->headerViewForSection(0));
        // One renderer serves the whole test, because its damage is what changed since the frame
        // it drew before.
        Renderer renderer(2);
        auto render = [&] {
            s.window->layoutIfNeeded();
            renderer.render(*s.window);
            return renderer.lastDamage();
        };
        // The first frame draws everything, and the empty second one shows that nothing is
        // pending. Damage found later therefore comes from the reload.
        render();
        ASSERT_TRUE(render().isEmpty()) << "nothing changed";
        // Holding the header keeps the view alive, so its parent can still be checked after the
        // table has dropped it.
        const auto header = s.table->headerViewForSection(0);

        s.model.sections[0][3] = "Station 3 - a new song";
        s.table->reloadData();
        const Rect damage = render();
        // The row is converted to window coordinates to be comparable with the damage of the
        // window's frame.
        const Rect row =
            s.table->convertRectToView(s.table->rectForRowAtIndexPath({0, 3}), s.window.get());
        EXPECT_FALSE(damage.isEmpty());
        // The union with the row equals the row only if the damage lies wholly inside it.
        EXPECT_EQ(damage.unionWith(row), row)
            << "drawn again: " << damage.origin.y << " +" << damage.size.height << ", the row "
            << row.origin.y << " +" << row.size.height;
        EXPECT_EQ(s.table->headerViewForSection(0), header);
        EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 3})->textLabel()->text(),
                  "Station 3 - a new song");

        s.model.sections = {rows(2)};
        s.table->reloadData();
        render();
        const long cellsInTree =
            std::count_if(s.table->subviews().begin(), s.table->subviews().end(),
                          [](auto& v) { return dynamic_cast<TableViewCell*>(v.get()); });
        EXPECT_EQ(cellsInTree, 2);
        EXPECT_EQ(s.table->visibleCells().size(), 2u);
        // The rows gone are gone from the frame too: it shows what a full drawing shows.
        auto frame = renderer.render(*s.window);
        // A new renderer has no earlier frame to build on, so it draws the whole window and gives
        // the picture to compare with.
        auto full = Renderer(2).render(*s.window);
        ASSERT_EQ(frame->pixelWidth(), full->pixelWidth());
        long differing = 0;
        // At scale 2 a point is two pixels wide and high, so every second pixel in both directions
        // samples each point once.
        for (int y = 0; y < full->pixelHeight(); y += 2)
            for (int x = 0; x < full->pixelWidth(); x += 2)
                differing += !(frame->pixelColor(x, y) == full->pixelColor(x, y));
        EXPECT_EQ(differing, 0);
        if (withHeader) EXPECT_EQ(header->superview(), s.table.get());
        s.model.headerTitles.clear();
        s.table->reloadData();
        render();
        EXPECT_FALSE(s.table->headerViewForSection(0));
        if (withHeader) EXPECT_NE(header->superview(), s.table.get()) << "no section took it";
    }
}

TEST(TableView, SelfSizingRowsFollowTheirConstraintsAndNearZeroRowsTakeNoSpace) {
    TableViewScene s;
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "a long line of words ";
    s.model.sections = {{"short", longText, "hidden", "short"}};
    s.model.heights[{0, 2}] = 0.01;  // a row hidden by a near-zero height
    // Replaces the scene's factory. The label is tied to all four edges of the content view, so
    // the text's height plus 10 points above and below determines the row height, and 16 points at
    // each side limit the width in which it wraps.
    s.table->registerCell("row", [](const std::string& id) {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
        auto label = std::make_shared<Label>();
        // Zero sets no limit on the lines; held to one line, the long text would make its row no
        // taller than the short one.
        label->setNumberOfLines(0);
        // The tag is how the data source finds this label again in a dequeued cell, so both places
        // must use the same number.
        label->setTag(7);
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        auto& content = *cell->contentView();
        content.addSubview(label);
        LayoutConstraint::activateConstraints({
            label->topAnchor().constraintEqualToAnchor(content.topAnchor(), 10),
            label->bottomAnchor().constraintEqualToAnchor(content.bottomAnchor(), -10),
            label->leadingAnchor().constraintEqualToAnchor(content.leadingAnchor(), 16),
            label->trailingAnchor().constraintEqualToAnchor(content.trailingAnchor(), -16),
        });
        return cell;
    });
    struct Source : Model {
        TableViewCell::Ptr cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
            auto cell = tv.dequeueReusableCell("row", ip);
            static_cast<Label*>(cell->viewWithTag(7))->setText(sections[ip.section][ip.row]);
            return cell;
        }
    } source;
    // Rows without an entry in heights return the table's row height, which this test leaves at
    // its default, and with that default they are sized by their constraints.
    source.sections = s.model.sections;
    source.heights = s.model.heights;
    s.table->setDataSource(&source);
    s.table->setTableDelegate(&source);
    s.layout();

    Rect shortRow = s.table->rectForRowAtIndexPath({0, 0});
    Rect longRow = s.table->rectForRowAtIndexPath({0, 1});
    EXPECT_GT(shortRow.height(), 20);
    EXPECT_LT(shortRow.height(), 60);
    EXPECT_GT(longRow.height(), 3 * shortRow.height());
    EXPECT_DOUBLE_EQ(s.table->rectForRowAtIndexPath({0, 2}).height(), 0.01);
    // The near-zero row still counts: row 3 starts 0.01 below the long row and not exactly at its
    // end.
    EXPECT_DOUBLE_EQ(s.table->rectForRowAtIndexPath({0, 3}).minY(), longRow.maxY() + 0.01);
    EXPECT_DOUBLE_EQ(s.table->contentSize().height,
                     2 * shortRow.height() + longRow.height() + 0.01);
    // The cell's own layout agrees with the row height.
    auto cell = s.table->cellForRowAtIndexPath({0, 1});
    EXPECT_EQ(cell->frame(), longRow);
    auto label = cell->viewWithTag(7);
    EXPECT_DOUBLE_EQ(label->frame().maxY(), longRow.height() - 10);
}

TEST(TableView, BatchUpdatesMoveCellsKeepSelectionAndCompleteOnTheClock) {
    TableViewScene s;
    s.model.sections = {rows(5)};
    s.table->setRowHeight(50);
    s.layout();
    s.table->selectRowAtIndexPath(IndexPath{0, 3}, false, TableViewScrollPosition::None);
    auto cell3 = s.table->cellForRowAtIndexPath({0, 3});

    // Delete row 1, insert two rows at the top, reload row 4 (old index).
    s.model.sections[0] = {"new A",     "new B",     "Station 0",
                           "Station 2", "Station 3", "Station 4 (v2)"};
    bool done = false;
    s.table->performBatchUpdates(
        [&] {
            // Deletions and reloads name rows by their index before the block, insertions by their
            // index after it.
            s.table->deleteRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::Fade);
            s.table->insertRowsAtIndexPaths({{0, 0}, {0, 1}}, TableViewRowAnimation::Fade);
            s.table->reloadRowsAtIndexPaths({{0, 4}}, TableViewRowAnimation::Fade);
        },
        [&](bool finished) { done = finished; });
    EXPECT_EQ(s.table->numberOfRowsInSection(0), 6);
    EXPECT_EQ(s.table->indexPathForSelectedRow(), (IndexPath{0, 4}));
    // The selected row keeps its very cell while it moves from index 3 to 4, so its selected look
    // moves with it.
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 4}), cell3);
    EXPECT_TRUE(cell3->isSelected());
    EXPECT_EQ(cell3->frame(), (Rect{0, 200, 390, 50}));  // the model value at once
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "new A");
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 5})->textLabel()->text(), "Station 4 (v2)");
    EXPECT_EQ(s.table->contentSize().height, 300);
    EXPECT_FALSE(done);
    // The completion has to come after 0.15 seconds and by 0.35, so it waits for the animation and
    // is not called when the block returns.
    RunLoop::main().advance(0.15);
    EXPECT_FALSE(done);
    RunLoop::main().advance(0.2);
    EXPECT_TRUE(done);
    long cellsInTree = std::count_if(s.table->subviews().begin(), s.table->subviews().end(),
                                     [](auto& v) { return dynamic_cast<TableViewCell*>(v.get()); });
    EXPECT_EQ(cellsInTree, 6);  // the deleted and the replaced cell have left

    // A user move within the section in edit mode goes through the data source.
    s.table->setEditing(true);
    // The first row goes to index 5, the last of six; the table asks the model to move the value,
    // so both must agree afterwards.
    EXPECT_TRUE(s.table->moveRowByUser({0, 0}, {0, 5}));
    EXPECT_EQ(s.model.sections[0].back(), "new A");
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 5})->textLabel()->text(), "new A");
}

TEST(TableView, InconsistentUpdatesAreLoggedAndReloadInsteadOfCrashing) {
    struct Case {
        const char* name;
        int rowsAfter;
        std::function<void(TableView&)> update;
    };
    // Each case starts from three rows and pairs a new count with an update that cannot lead to
    // it. An insertion would need 3 + 1 = 4 rows where the source still has 3, and a deletion
    // without removal would need 2. In "delete past the end" the count of 2 fits, but row 7 never
    // existed.
    std::vector<Case> cases = {
        {"insert without a new row", 3,
         [](TableView& t) {
             t.insertRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
         }},
        {"delete past the end", 2,
         [](TableView& t) {
             t.deleteRowsAtIndexPaths({{0, 7}}, TableViewRowAnimation::Fade);
         }},
        {"delete without removing", 3,
         [](TableView& t) {
             t.deleteRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::Fade);
         }},
        {"section count", 3,
         [](TableView& t) { t.insertSections({1}, TableViewRowAnimation::Fade); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableViewScene s;
        LogCapture capture;
        s.model.sections = {rows(3)};
        s.layout();
        s.model.sections = {rows(c.rowsAfter, "After ")};
        // Starts as true, so the false checked below proves that the completion was called.
        bool finished = true;
        s.table->performBatchUpdates([&] { c.update(*s.table); }, [&](bool f) { finished = f; });
        EXPECT_FALSE(finished);
        ASSERT_FALSE(capture.errors.empty());
        EXPECT_NE(capture.errors[0].find("invalid table update"), std::string::npos);
        s.layout();
        // After a rejected update the table shows what the source holds now, with the texts that
        // begin with "After".
        EXPECT_EQ(s.table->numberOfRowsInSection(0), c.rowsAfter);
        EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "After 0");
    }
}

TEST(TableView, AHorizontalDragOnARowRevealsItsSwipeActions) {
    TableViewScene s;
    // Twenty rows of 60 make 1200 points in a table 600 high, so the vertical drag further down
    // has room to scroll.
    s.model.sections = {rows(20)};
    s.table->setRowHeight(60);
    s.layout();
    Rect r = s.table->rectForRowAtIndexPath({0, 2});
    double y = r.midY();
    // A leftward drag past half the actions' width opens the row's default Delete button.
    s.drag({350, y}, {250, y}, 8, 0.2);
    // Lets the slide that opens the row come to rest before positions are read.
    RunLoop::main().advance(0.3);
    ASSERT_TRUE(s.table->swipedRow().has_value());
    EXPECT_EQ(*s.table->swipedRow(), (IndexPath{0, 2}));
    // The model gives no configuration here, so the single action is the table's own.
    ASSERT_EQ(s.table->shownSwipeActions().size(), 1u);
    auto cell = s.table->cellForRowAtIndexPath({0, 2});
    double width = cell->swipeActionsView()->frame().width();
    // The content moves left by exactly the width of the actions, so the two sit side by side
    // without overlapping.
    EXPECT_DOUBLE_EQ(cell->contentView()->frame().minX(), -width);
    EXPECT_EQ(s.table->contentOffset().y, 0);  // the list did not scroll
    EXPECT_TRUE(s.model.log.empty());          // nor was the row selected

    // Dragged back to the right, the row closes.
    s.drag({200, y}, {300, y}, 8, 0.2);
    RunLoop::main().advance(0.3);
    EXPECT_FALSE(s.table->swipedRow().has_value());
    EXPECT_DOUBLE_EQ(cell->contentView()->frame().minX(), 0);

    // A short, slow drag springs back; a quick flick opens.
    s.drag({350, y}, {330, y}, 4, 0.2);
    RunLoop::main().advance(0.3);
    EXPECT_FALSE(s.table->swipedRow().has_value());
    // Only 30 points, but in two steps and without a hold: speed opens the row, where 20 slow
    // points let it spring back.
    s.drag({350, y}, {320, y}, 2);
    RunLoop::main().advance(0.3);
    EXPECT_TRUE(s.table->swipedRow().has_value());
    // Touches another row, at 500 / 60 = row 8, so that the open row is closed before the next
    // drag.
    s.tap({100, 500});
    RunLoop::main().advance(0.3);

    // A vertical drag scrolls and reveals nothing; a rightward drag finds no leading actions.
    s.drag({200, 400}, {200, 300}, 8, 0.2);
    // The bound is loose on purpose of the drag's 100 points, so the exact distance at which a
    // drag starts to scroll does not matter.
    EXPECT_GT(s.table->contentOffset().y, 50);
    EXPECT_FALSE(s.table->swipedRow().has_value());
    double offset = s.table->contentOffset().y;
    s.drag({100, 300}, {250, 300}, 8, 0.2);
    EXPECT_FALSE(s.table->swipedRow().has_value());
    EXPECT_EQ(s.table->contentOffset().y, offset);
}

TEST(TableView, SwipeActionsRunFromATapOnTheirButtonAndDefaultDeleteCommits) {
    TableViewScene s;
    s.model.sections = {rows(4)};
    s.table->setRowHeight(60);
    s.layout();
    std::vector<std::string> handled;
    // The order of the actions matters: a full swipe runs the first one, and the buttons follow
    // the same order, which puts "Share" at index 1.
    s.model.trailing = SwipeActionsConfiguration::create({
        ContextualAction::create(
            ContextualActionStyle::Destructive, "Remove",
            [&](ContextualAction& a, View&, ContextualAction::Completion done) {
                handled.push_back(a.title());
                // The model loses the row before the table is told; the other way round the counts
                // would disagree and the update would be rejected.
                s.model.sections[0].erase(s.model.sections[0].begin() + 1);
                s.table->deleteRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::Automatic);
                // The handler has already deleted the row itself when it answers yes. The count
                // then goes from 4 to 3, so the answer does not remove a second row.
                done(true);
            }),
        ContextualAction::create(
            ContextualActionStyle::Normal, "Share",
            [&](ContextualAction& a, View&, ContextualAction::Completion done) {
                // Answering false keeps the row; the swipe is closed all the same.
                handled.push_back(a.title());
                done(false);
            }),
    });
    ASSERT_TRUE(s.table->showSwipeActions({0, 1}, SwipeActionsEdge::Trailing));
    RunLoop::main().advance(0.3);
    auto cell = s.table->cellForRowAtIndexPath({0, 1});
    ASSERT_EQ(s.table->shownSwipeActions().size(), 2u);
    EXPECT_LT(cell->contentView()->frame().minX(), -100);  // the content slid left
    // Tap "Share" (the second button) on screen.
    auto share = cell->swipeActionsView()->subviews()[1];
    // A point inside the button, converted to window coordinates, so the tap finds its way through
    // the window like a real one.
    Point p = share->convertPointToView({10, 10}, nullptr);
    s.tap(p);
    EXPECT_EQ(handled, std::vector<std::string>{"Share"});
    // The row stops counting as swiped at once, while its content is back at 0 only after the
    // clock has run.
    EXPECT_FALSE(s.table->swipedRow().has_value());
    RunLoop::main().advance(0.3);
    EXPECT_EQ(cell->contentView()->frame().minX(), 0);

    // A full swipe runs the first action, which deletes the row.
    EXPECT_TRUE(s.table->performFullSwipe({0, 1}, SwipeActionsEdge::Trailing));
    EXPECT_EQ(handled.back(), "Remove");
    EXPECT_EQ(s.table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "Station 2");

    // Without a configuration, the trailing edge offers Delete, which commits.
    s.model.trailing = nullptr;
    ASSERT_TRUE(s.table->showSwipeActions({0, 0}, SwipeActionsEdge::Trailing));
    ASSERT_EQ(s.table->shownSwipeActions().size(), 1u);
    EXPECT_EQ(s.table->shownSwipeActions()[0]->title(), "Delete");
    // The default Delete goes through commitEditingStyle, where the model logs the row, removes it
    // and tells the table. Of the three rows left after "Remove", two remain.
    s.table->performShownSwipeAction(0);
    EXPECT_EQ(s.model.log.back(), "commitDelete Station 0");
    EXPECT_EQ(s.table->numberOfRowsInSection(0), 2);
    // Only the trailing edge has a default action, so the leading one has nothing to show and the
    // call returns false.
    EXPECT_FALSE(s.table->showSwipeActions({0, 0}, SwipeActionsEdge::Leading));
}

TEST(TableView, TapsSelectSingleRowsAndToggleMultipleRowsInEditMode) {
    TableViewScene s;
    s.model.sections = {rows(6)};
    s.table->setRowHeight(60);
    s.layout();
    s.tapRow({0, 1});
    // In single selection the old row is deselected before the new one is selected, so two taps
    // leave three log entries.
    s.tapRow({0, 2});
    EXPECT_EQ(s.model.log,
              (std::vector<std::string>{"select [0, 1]", "deselect [0, 1]", "select [0, 2]"}));
    EXPECT_EQ(s.table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 2}}));
    EXPECT_TRUE(s.table->cellForRowAtIndexPath({0, 2})->isSelected());
    EXPECT_FALSE(s.table->cellForRowAtIndexPath({0, 1})->isSelected());

    // Edit mode without selection allowed: taps do nothing.
    s.model.log.clear();
    // Entering edit mode drops the selection without a call to the delegate: the log was cleared
    // just before and is still empty after the next tap.
    s.table->setEditing(true);
    EXPECT_TRUE(s.table->indexPathsForSelectedRows().empty());
    EXPECT_TRUE(s.table->cellForRowAtIndexPath({0, 0})->isEditing());
    s.tapRow({0, 0});
    EXPECT_TRUE(s.model.log.empty());

    s.table->setAllowsMultipleSelectionDuringEditing(true);
    s.table->setAllowsSelectionDuringEditing(true);
    s.tapRow({0, 0});
    s.tapRow({0, 3});
    s.tapRow({0, 5});
    // The second tap on row 3 takes its mark away again, which leaves rows 0 and 5.
    s.tapRow({0, 3});
    EXPECT_EQ(s.table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 0}, {0, 5}}));
    EXPECT_EQ(s.model.log.back(), "deselect [0, 3]");
    s.table->setEditing(false);
    EXPECT_TRUE(s.table->indexPathsForSelectedRows().empty());
}

TEST(TableView, SectionsHeadersAndTheSectionIndex) {
    TableViewScene s(TableViewStyle::Grouped);
    s.model.sections = {rows(3, "A"), rows(20, "B"), rows(4, "C")};
    s.model.headerTitles = {"A", "B", "C"};
    s.model.indexTitles = {"A", "B", "C"};
    s.table->setRowHeight(50);
    s.layout();
    // Grouped: a titled header of 38 and a spacing footer of 18 per section.
    EXPECT_EQ(s.table->rectForSection(0), (Rect{0, 0, 390, 38 + 150 + 18}));
    // Section 0 takes 38 + 3 * 50 + 18 = 206 points, so section 1 begins there and its first row
    // follows a header of 38.
    EXPECT_EQ(s.table->rectForRowAtIndexPath({1, 0}).minY(), 206 + 38);
    auto header =
        std::dynamic_pointer_cast<TableViewHeaderFooterView>(s.table->headerViewForSection(1));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->textLabel()->text(), "B");
    // Section 2 begins at 206 + 38 + 20 * 50 + 18 = 1262, far past the 600 points shown.
    EXPECT_EQ(s.table->headerViewForSection(2), nullptr);  // below the fold
    EXPECT_EQ(s.table->sectionIndexTitles(), (std::vector<std::string>{"A", "B", "C"}));

    s.table->selectSectionIndexTitle(2);
    s.layout();
    // The content ends at 1262 + 38 + 4 * 50 + 18 = 1518, so the offset cannot exceed 918. The
    // section's top at 1262 is out of reach, and the smaller value is the limit.
    EXPECT_EQ(s.table->contentOffset().y,
              std::min(s.table->rectForSection(2).minY(), s.table->maximumContentOffset().y));
    EXPECT_TRUE(s.table->headerViewForSection(2));
    EXPECT_EQ(s.table->indexPathForRowAtPoint({10, s.table->rectForRowAtIndexPath({1, 7}).midY()}),
              (IndexPath{1, 7}));
}

TEST(TableView, ScrollToRowPositions) {
    TableViewScene s;
    s.model.sections = {rows(100)};
    s.table->setRowHeight(40);
    s.layout();
    // Row 50 covers 2000 to 2040. Top puts its upper edge at the offset, Middle puts its centre
    // 2020 at 300 in the table, and Bottom puts its lower edge at 600.
    s.table->scrollToRowAtIndexPath({0, 50}, TableViewScrollPosition::Top, false);
    EXPECT_EQ(s.table->contentOffset().y, 2000);
    s.table->scrollToRowAtIndexPath({0, 50}, TableViewScrollPosition::Middle, false);
    EXPECT_EQ(s.table->contentOffset().y, 2020 - 300);
    s.table->scrollToRowAtIndexPath({0, 50}, TableViewScrollPosition::Bottom, false);
    EXPECT_EQ(s.table->contentOffset().y, 2040 - 600);
    // Row 99 begins at 3960, but the last full screen starts at 3400, so the row cannot reach the
    // top.
    s.table->scrollToRowAtIndexPath({0, 99}, TableViewScrollPosition::Top, false);
    EXPECT_EQ(s.table->contentOffset().y, 4000 - 600);  // clamped
    EXPECT_EQ(s.visibleRows().back(), 99);
    // The only animated scroll in this test; its end position can be read only after the clock has
    // run.
    s.table->scrollToRowAtIndexPath({0, 0}, TableViewScrollPosition::None, true);
    RunLoop::main().advance(0.5);
    EXPECT_EQ(s.table->contentOffset().y, 0);
}

TEST(TableView, HeightFollowsContentThroughIntrinsicSize) {
    TableViewScene s;
    s.model.sections = {rows(3)};
    s.table->setRowHeight(44);
    s.table->setHeightFollowsContent(true);
    s.table->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The constraints fix the top and both sides but no height, so the layout has to take it from
    // the table's intrinsic size.
    LayoutConstraint::activateConstraints({
        s.table->topAnchor().constraintEqualToAnchor(s.window->topAnchor()),
        s.table->leadingAnchor().constraintEqualToAnchor(s.window->leadingAnchor()),
        s.table->trailingAnchor().constraintEqualToAnchor(s.window->trailingAnchor()),
    });
    s.window->layoutIfNeeded();
    // Three rows of 44 make 132, and with no other height given the frame has to match.
    EXPECT_EQ(s.table->intrinsicContentSize().height, 132);
    EXPECT_EQ(s.table->frame().height(), 132);

    s.model.sections[0].push_back("Station 3");
    s.table->insertRowsAtIndexPaths({{0, 3}}, TableViewRowAnimation::None);
    // The frame grows only if the insertion also renews the intrinsic size: 4 * 44 = 176. A stale
    // size would keep the table at 132 and cut off the new row.
    s.window->layoutIfNeeded();
    EXPECT_EQ(s.table->frame().height(), 176);
    EXPECT_EQ(s.visibleRows().size(), 4u);
}

TEST(TableView, PlainHeadersStickToTheTopUntilTheNextSectionPushesThem) {
    TableViewScene s;
    s.model.sections = {rows(20), rows(20), rows(20)};
    s.model.headerTitles = {"A", "B", "C"};
    s.table->setRowHeight(44);
    s.layout();
    // Section tops: 0, 28 + 880 = 908, 1816; headers 28 high.
    struct Case {
        double offset;
        // Expected tops in content coordinates, so a header stuck to the top has the offset itself
        // as its top. At 870 header A ends at 898 and fits above B at 908; at 890 it would end at
        // 918, so B pushes it up to 908 - 28 = 880.
        double headerA, headerB;  // -1: no view
    };
    for (auto c : {Case{0, 0, -1}, Case{300, 300, -1}, Case{870, 870, 908},
                   Case{890, 908 - 28, 908}, Case{1000, -1, 1000}}) {
        SCOPED_TRACE(c.offset);
        s.table->setContentOffset({0, c.offset});
        s.layout();
        auto a = s.table->headerViewForSection(0), b = s.table->headerViewForSection(1);
        // A header that is not needed may be gone or merely lie outside the visible bounds; either
        // will do.
        if (c.headerA < 0) {
            EXPECT_TRUE(!a || !a->frame().intersects(s.table->bounds()));
        } else {
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->frame().minY(), c.headerA);
        }
        if (c.headerB >= 0) {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->frame().minY(), c.headerB);
        }
        // Stuck headers stay over the rows.
        if (a && c.headerA >= 0) {
            auto& subs = s.table->subviews();
            // Picks the row near the top edge: offset 300 gives row 6. Offset 890 gives row 20,
            // which section 0 does not have, so the cell can be null and is checked first.
            auto cell = s.table->cellForRowAtIndexPath({0, static_cast<long>(c.offset / 44)});
            if (cell) {
                // Gives a view's position among the subviews, where a later one is drawn over an
                // earlier one.
                auto at = [&](const View* v) {
                    return std::find_if(subs.begin(), subs.end(),
                                        [v](auto& p) { return p.get() == v; }) -
                           subs.begin();
                };
                EXPECT_GT(at(a.get()), at(cell.get()));
            }
        }
    }
    // Grouped headers scroll with their section.
    TableViewScene g(TableViewStyle::Grouped);
    g.model.sections = {rows(20), rows(20)};
    g.model.headerTitles = {"A", "B"};
    g.table->setRowHeight(44);
    g.layout();
    // The resting place is noted before scrolling. An unchanged top in content coordinates means
    // that the header moved away with its rows and did not stick.
    double top = g.table->rectForHeaderInSection(0).minY();
    g.table->setContentOffset({0, 20});
    g.layout();
    ASSERT_NE(g.table->headerViewForSection(0), nullptr);
    EXPECT_EQ(g.table->headerViewForSection(0)->frame().minY(), top);
}

TEST(TableView, SeparatorsBetweenRowsWithInsets) {
    TableViewScene s;
    // Two sections, so that the rule for the last row is checked for a section's end and not just
    // for the table's end.
    s.model.sections = {rows(3), rows(2)};
    s.table->setRowHeight(44);
    s.layout();
    auto cell = s.table->cellForRowAtIndexPath({0, 0});
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->separatorView(), nullptr);
    // Half a point at scale 2, inset 16 at the leading edge by default.
    EXPECT_EQ(cell->separatorView()->frame(), (Rect{16, 43.5, 374, 0.5}));
    EXPECT_EQ(cell->separatorView()->backgroundColor(), s.table->separatorColor());
    // None under the last row of a section.
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 2})->separatorView(), nullptr);
    EXPECT_NE(s.table->cellForRowAtIndexPath({1, 0})->separatorView(), nullptr);
    EXPECT_EQ(s.table->cellForRowAtIndexPath({1, 1})->separatorView(), nullptr);

    cell->setSeparatorInset({0, 72, 0, 8});
    s.table->setSeparatorColor(Color::rgb255(255, 0, 0));
    s.layout();
    EXPECT_EQ(cell->separatorView()->frame(), (Rect{72, 43.5, 390 - 72 - 8, 0.5}));
    EXPECT_EQ(cell->separatorView()->backgroundColor(), Color::rgb255(255, 0, 0));
    // Without a style the separator view is taken away and not only hidden, so the pointer becomes
    // null.
    s.table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    s.layout();
    EXPECT_EQ(cell->separatorView(), nullptr);
}

// The table's inset is the default of its cells: a cell that set its own keeps it.
TEST(TableView, CellsWithoutTheirOwnInsetTakeTheTables) {
    TableViewScene s;
    s.model.sections = {rows(3)};
    s.table->setRowHeight(44);
    s.table->setSeparatorInset({0, 0, 0, 0});
    s.layout();
    auto first = s.table->cellForRowAtIndexPath({0, 0});
    auto second = s.table->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(first && second && first->separatorView() && second->separatorView());
    EXPECT_EQ(first->separatorView()->frame(), (Rect{0, 43.5, 390, 0.5}));
    // Only the second cell sets an inset of its own, and before the table's changes. The table's
    // 15 must then reach the first cell, 390 - 15 = 375 wide, and leave the second at 40, 350
    // wide.
    second->setSeparatorInset({0, 40, 0, 0});
    s.table->setSeparatorInset({0, 15, 0, 0});
    s.layout();
    EXPECT_EQ(first->separatorView()->frame(), (Rect{15, 43.5, 375, 0.5}));
    EXPECT_EQ(second->separatorView()->frame(), (Rect{40, 43.5, 350, 0.5}));
}

// The index titles take the index colour, also when it is set after they were shown.
TEST(TableView, TheSectionIndexTakesItsColour) {
    TableViewScene s;
    s.model.sections = {rows(5), rows(5)};
    // No header titles are set and the rows read "Station" and a number, so the search below finds
    // these two texts only in the index.
    s.model.indexTitles = {"A", "B"};
    s.layout();
    std::vector<Label*> labels;
    // Walks the whole view tree. It is a std::function because a lambda held in an auto variable
    // could not call itself by name.
    std::function<void(View&)> find = [&](View& v) {
        if (auto* l = dynamic_cast<Label*>(&v); l && (l->text() == "A" || l->text() == "B"))
            labels.push_back(l);
        for (auto& sub : v.subviews()) find(*sub);
    };
    find(*s.table);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0]->textColor(), s.table->tintColor());
    s.table->setSectionIndexColor(Color::rgb255(0, 200, 0));
    s.layout();
    // These are the labels found before the colour was set, so the table has to recolour them in
    // place; the raw pointers rely on the labels staying alive.
    for (auto* l : labels) EXPECT_EQ(l->textColor(), Color::rgb255(0, 200, 0));
}

TEST(TableView, PerRowEstimatesEditingCallbacksAndUncommittedUpdates) {
    TableViewScene s;
    struct Source : Model {
        std::map<IndexPath, double> estimates;
        double estimatedHeightForRowAtIndexPath(TableView&, const IndexPath& ip) override {
            auto it = estimates.find(ip);
            // A value of -1 means no estimate for this row, so the table's 44 applies; only row
            // 300 has one of its own.
            return it == estimates.end() ? -1 : it->second;
        }
        void willBeginEditingRowAtIndexPath(TableView&, const IndexPath& ip) override {
            log.push_back("willBeginEditing " + ip.description());
        }
        void didEndEditingRowAtIndexPath(TableView&, const std::optional<IndexPath>& ip) override {
            log.push_back("didEndEditing " + (ip ? ip->description() : std::string("-")));
        }
    } source;
    source.sections = {rows(400)};
    // Self-sizing rows far below the screen keep their guesses: the table's 44 or the
    // delegate's per-row value.
    for (long r = 0; r < 400; ++r) source.heights[{0, r}] = TableViewAutomaticDimension;
    source.estimates[{0, 300}] = 120;
    s.table->setEstimatedRowHeight(44);
    s.table->setDataSource(&source);
    s.table->setTableDelegate(&source);
    s.layout();
    EXPECT_DOUBLE_EQ(s.table->rectForRowAtIndexPath({0, 299}).height(), 44);
    EXPECT_DOUBLE_EQ(s.table->rectForRowAtIndexPath({0, 300}).height(), 120);

    // Swipe actions opening and closing are the row's editing.
    ASSERT_TRUE(s.table->showSwipeActions({0, 1}, SwipeActionsEdge::Trailing));
    // Opening row 2 closes row 1 first, so the end of editing for row 1 is logged before the
    // beginning for row 2.
    ASSERT_TRUE(s.table->showSwipeActions({0, 2}, SwipeActionsEdge::Trailing));
    s.table->hideSwipeActions(false);
    // Nothing is open any more, so the second call must not log another end of editing.
    s.table->hideSwipeActions(false);
    EXPECT_EQ(source.log,
              (std::vector<std::string>{"willBeginEditing " + IndexPath{0, 1}.description(),
                                        "didEndEditing " + IndexPath{0, 1}.description(),
                                        "willBeginEditing " + IndexPath{0, 2}.description(),
                                        "didEndEditing " + IndexPath{0, 2}.description()}));

    // Uncommitted while an update block is open and until its animation has run.
    EXPECT_FALSE(s.table->hasUncommittedUpdates());
    bool inside = false;
    source.sections[0].erase(source.sections[0].begin());
    s.table->performBatchUpdates([&] {
        // Read inside the block and checked after it, to tell the open block from the animation
        // that follows.
        inside = s.table->hasUncommittedUpdates();
        s.table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
    });
    EXPECT_TRUE(inside);
    EXPECT_TRUE(s.table->hasUncommittedUpdates());
    RunLoop::main().advance(1);
    EXPECT_FALSE(s.table->hasUncommittedUpdates());
}

namespace {
// Opens row `row`'s trailing actions with a leftward drag, as a person does.
void revealActions(TableViewScene& s, long row) {
    Rect r = s.table->rectForRowAtIndexPath({0, row});
    Point from = s.table->convertPointToView({350, r.midY()}, nullptr);
    // Drags 120 points to the left with a hold, so the distance opens the row; the clock then runs
    // until the slide has ended. The row has to be on screen, as the touch lands on its middle.
    s.drag(from, {from.x - 120, from.y}, 8, 0.2);
    RunLoop::main().advance(0.3);
}
void tapShownAction(TableViewScene& s, std::size_t index) {
    // The swiped row is used without a check, so a row must be open when this is called. The index
    // counts the buttons in the order of the actions.
    auto cell = s.table->cellForRowAtIndexPath(*s.table->swipedRow());
    auto button = cell->swipeActionsView()->subviews()[index];
    s.tap(button->convertPointToView({10, 10}, nullptr));
}
}  // namespace

TEST(TableView, ADestructiveActionAnsweringYesRemovesItsRowAfterTheUpdateCheck) {
    struct Case {
        const char* name;
        // Says whether the handler removes the row from the model before it answers. When it
        // answers yes without doing so, the table's own deletion finds five rows where four are
        // due, logs an error and keeps all five.
        bool updatesModel;
        bool answer;
        long rowsAfter;
        bool errorLogged;
    };
    const Case cases[] = {
        {"model updated, yes", true, true, 4, false},
        {"model not updated, yes", false, true, 5, true},
        {"no", false, false, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableViewScene s;
        LogCapture capture;
        s.model.sections = {rows(5)};
        s.table->setRowHeight(60);
        s.layout();
        int calls = 0;
        s.model.trailing = SwipeActionsConfiguration::create({ContextualAction::create(
            ContextualActionStyle::Destructive, "Delete",
            [&](ContextualAction&, View&, ContextualAction::Completion done) {
                ++calls;
                // The handler changes the model only; taking the row out of the table is left to
                // the yes it answers with.
                if (c.updatesModel) s.model.sections[0].erase(s.model.sections[0].begin() + 2);
                done(c.answer);
                done(c.answer);  // a second answer changes nothing
            })});
        revealActions(s, 2);
        ASSERT_EQ(s.table->swipedRow(), (IndexPath{0, 2}));
        auto cell = s.table->cellForRowAtIndexPath({0, 2});
        tapShownAction(s, 0);
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(s.table->swipedRow().has_value());
        RunLoop::main().advance(0.35);  // the row animation
        s.layout();
        EXPECT_EQ(s.table->numberOfRowsInSection(0), c.rowsAfter);
        EXPECT_EQ(!capture.errors.empty(), c.errorLogged);
        if (c.errorLogged) {
            EXPECT_NE(capture.errors[0].find("invalid table update"), std::string::npos);
        }
        // A cell left behind by the deletion, or one placed twice, would make this count differ
        // from the rows.
        long cellsInTree =
            std::count_if(s.table->subviews().begin(), s.table->subviews().end(),
                          [](auto& v) { return dynamic_cast<TableViewCell*>(v.get()); });
        EXPECT_EQ(cellsInTree, c.rowsAfter);
        EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 2})->textLabel()->text(),
                  c.rowsAfter == 4 ? "Station 3" : "Station 2");
        // Whichever cell serves row 2 now, its content must be back at rest and not still slid
        // aside from the swipe.
        EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 2})->contentView()->frame().minX(), 0);
        if (c.rowsAfter == 4) {
            // The cell was fetched before the deletion, so it can still be asked whether it has
            // left the table.
            EXPECT_EQ(cell->superview(), nullptr);
        }
    }
}

TEST(TableView, ARowsHandleDraggedInEditModeMovesItLiveAndOnceOnRelease) {
    TableViewScene s;
    s.model.sections = {rows(5)};
    s.table->setRowHeight(50);
    s.model.unmovable = {{0, 4}};
    s.layout();
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 0})->reorderControl(), nullptr);
    s.table->setEditing(true);
    s.layout();
    // Movable rows carry a handle; the fixed row has none.
    for (long r = 0; r < 4; ++r)
        EXPECT_NE(s.table->cellForRowAtIndexPath({0, r})->reorderControl(), nullptr) << r;
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 4})->reorderControl(), nullptr);

    // Gives the centre of a row's handle in window coordinates, looked up by the row's present
    // index. The row must be on screen, movable and in edit mode, as there is no handle otherwise.
    auto handleCentre = [&](long row) {
        auto control = s.table->cellForRowAtIndexPath({0, row})->reorderControl();
        return control->convertPointToView({control->bounds().midX(), control->bounds().midY()},
                                           nullptr);
    };
    // Row 0 dragged by its handle past the middle of row 3: the row follows the finger and
    // rows 1 to 3 make way before the finger lifts.
    auto cell0 = s.table->cellForRowAtIndexPath({0, 0});
    Point from = handleCentre(0);
    // Row 0 has its centre at 25; 160 points lower it is at 185, past the middle of row 3 at 175,
    // so the target is row 3.
    Point to{from.x, from.y + 160};
    s.window->sendTouch(1, TouchPhase::Began, from);
    for (int i = 1; i <= 8; ++i) {
        // The finger moves 20 points per sixtieth of a second, so the drag takes time on the clock
        // like a real one.
        RunLoop::main().advance(1.0 / 60);
        s.window->sendTouch(1, TouchPhase::Moved, {from.x, from.y + 20.0 * i});
    }
    EXPECT_EQ(s.table->reorderingRow(), (IndexPath{0, 0}));
    EXPECT_EQ(s.table->reorderTargetRow(), (IndexPath{0, 3}));
    EXPECT_NEAR(cell0->frame().minY(), 160, 0.5);
    RunLoop::main().advance(0.25);
    // During the drag the other rows move but keep their old indexes: row 1 is drawn at 0 and row
    // 3 at 100, each one row height higher.
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 1})->frame().minY(), 0);
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 3})->frame().minY(), 100);
    // The data source hears nothing until the finger lifts, so a move is reported once and not for
    // each row passed.
    EXPECT_EQ(s.model.moves, 0);
    EXPECT_EQ(s.table->contentOffset().y, 0);  // the list did not scroll
    s.window->sendTouch(1, TouchPhase::Ended, to);
    RunLoop::main().advance(0.35);
    EXPECT_EQ(s.model.moves, 1);
    EXPECT_EQ(s.model.sections[0], (std::vector<std::string>{"Station 1", "Station 2", "Station 3",
                                                             "Station 0", "Station 4"}));
    // The dragged cell is kept for its new index, and it settles from the finger's 160 to the
    // row's place at 3 * 50 = 150.
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 3}), cell0);
    EXPECT_EQ(cell0->frame().minY(), 150);
    EXPECT_FALSE(s.table->reorderingRow().has_value());

    // The fixed row has no handle: a drag at its trailing edge moves nothing.
    Rect r4 = s.table->rectForRowAtIndexPath({0, 4});
    Point p4 = s.table->convertPointToView({r4.maxX() - 20, r4.midY()}, nullptr);
    s.drag(p4, {p4.x, p4.y - 150}, 8, 0.2);
    RunLoop::main().advance(0.5);
    EXPECT_EQ(s.model.moves, 1);
    EXPECT_EQ(s.model.sections[0][4], "Station 4");

    // The delegate's target wins over where the finger let go.
    s.model.forcedTarget = IndexPath{0, 1};
    // Row 0 is now "Station 1". Moved by 110 its centre is at 135, past the middle of row 2, but
    // the delegate answers with row 1, so it ends just below "Station 2".
    s.drag(handleCentre(0), {handleCentre(0).x, handleCentre(0).y + 110}, 8, 0.1);
    RunLoop::main().advance(0.35);
    EXPECT_EQ(s.model.moves, 2);
    EXPECT_EQ(s.model.sections[0], (std::vector<std::string>{"Station 2", "Station 1", "Station 3",
                                                             "Station 0", "Station 4"}));
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "Station 1");
}

// A row dragged by its handle, up or down, to a neighbour or past the list's end: the rows
// in between make way (each still shown, one row height over or under), and the release
// moves it to where the finger left it.
TEST(TableView, ARowDraggedUpOrDownToTheEndsMovesThere) {
    struct Case {
        long rows, from;
        double dy;  // the finger's way; past an end the row stops at that end
        long to;
    };
    // With rows of 50, row 3 dragged by -110 moves its centre from 175 to 65, above the middle of
    // row 1 at 75, so it goes to 1. Row 2 dragged by -400 leaves the list at the top and stops at
    // 0.
    const Case cases[] = {
        {2, 1, -60, 0}, {2, 0, 60, 1},  {3, 2, -120, 0}, {3, 2, -400, 0}, {3, 2, -60, 1},
        {3, 0, 120, 2}, {3, 0, 400, 2}, {3, 1, -60, 0},  {3, 1, 60, 2},   {5, 3, -110, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.from << " by " << c.dy);
        TableViewScene s;
        s.model.sections = {rows(c.rows)};
        s.table->setRowHeight(50);
        s.table->setEditing(true);
        s.layout();
        auto control = s.table->cellForRowAtIndexPath({0, c.from})->reorderControl();
        ASSERT_TRUE(control);
        Point from = control->convertPointToView(
            {control->bounds().midX(), control->bounds().midY()}, nullptr);
        s.window->sendTouch(1, TouchPhase::Began, from);
        for (int i = 1; i <= 10; ++i) {
            RunLoop::main().advance(1.0 / 60);
            s.window->sendTouch(1, TouchPhase::Moved, {from.x, from.y + c.dy * i / 10});
        }
        // Lets the rows that make way reach their places before their frames are compared.
        RunLoop::main().advance(0.25);
        EXPECT_EQ(s.table->reorderTargetRow(), (IndexPath{0, c.to}));
        // Every other row is in the tree where it makes way, none hidden or away.
        for (long r = 0; r < c.rows; ++r) {
            if (r == c.from) continue;
            auto cell = s.table->cellForRowAtIndexPath({0, r});
            ASSERT_TRUE(cell) << r;
            EXPECT_NE(cell->superview(), nullptr) << r;
            EXPECT_FALSE(cell->isHidden()) << r;
            // Rows between the two ends shift by one towards the gap: from 3 to 1, rows 1 and 2 go
            // down one place; from 0 to 2, rows 1 and 2 go up one. The rest stay where they are.
            long place = r;
            if (c.to < c.from && r >= c.to && r < c.from) place = r + 1;
            if (c.to > c.from && r > c.from && r <= c.to) place = r - 1;
            EXPECT_EQ(cell->frame().minY(), 50.0 * place) << r;
        }
        s.window->sendTouch(1, TouchPhase::Ended, {from.x, from.y + c.dy});
        RunLoop::main().advance(0.35);
        // Builds the expected list as the model does, by taking the row out first and inserting it
        // at the target in the shortened list.
        auto expected = rows(c.rows);
        auto moved = expected[std::size_t(c.from)];
        expected.erase(expected.begin() + c.from);
        expected.insert(expected.begin() + c.to, moved);
        EXPECT_EQ(s.model.sections[0], expected);
        EXPECT_EQ(s.model.moves, c.to == c.from ? 0 : 1);
    }
}

// Rows that can be marked among others in edit mode carry a mark at their leading edge,
// filled while the row is marked; out of edit mode, or without marking, there is none.
TEST(TableView, RowsMarkedInEditModeShowTheirMark) {
    TableViewScene s;
    s.model.sections = {rows(3)};
    s.table->setRowHeight(50);
    s.table->setAllowsSelectionDuringEditing(true);
    s.table->setAllowsMultipleSelectionDuringEditing(true);
    s.layout();
    // Allowing several marks is not enough by itself; the mark appears only once edit mode is on.
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 0})->selectionMark(), nullptr);
    s.table->setEditing(true);
    s.layout();
    s.tapRow({0, 1});
    s.layout();
    for (long r = 0; r < 3; ++r) {
        auto cell = s.table->cellForRowAtIndexPath({0, r});
        auto mark = cell->selectionMark();
        ASSERT_TRUE(mark) << r;
        EXPECT_GT(mark->frame().width(), 0);
        // The content has to begin at or after the end of the mark, so the mark does not cover the
        // text.
        EXPECT_GE(cell->contentView()->frame().minX(), mark->frame().maxX()) << r;
        const bool marked = r == 1;
        EXPECT_EQ(cell->isSelected(), marked) << r;
        // The traits are bit flags, so the selected bit is masked out and compared with whether
        // the row is marked.
        EXPECT_EQ((mark->accessibilityTraits() & AccessibilityTraitSelected) != 0, marked) << r;
        // The fill is reached as the first subview of the mark's first subview, so this check
        // depends on how the mark is built up.
        EXPECT_EQ(mark->subviews().front()->subviews().front()->isHidden(), !marked) << r;
    }
    s.table->setEditing(false);
    s.layout();
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 1})->selectionMark(), nullptr);

    // Edit mode without marking several rows: no mark.
    TableViewScene single;
    single.model.sections = {rows(2)};
    single.table->setEditing(true);
    single.layout();
    EXPECT_EQ(single.table->cellForRowAtIndexPath({0, 0})->selectionMark(), nullptr);
}

// A data source whose cell making changes the rows and reloads (a save that one cell's data
// caused): the rows being placed stay valid, and the reload follows in the same layout.
TEST(TableView, AReloadAskedForWhileACellIsMadeFollowsThatPass) {
    struct ReloadingModel : Model {
        bool reloadOnce = false;
        TableViewCell::Ptr cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
            if (reloadOnce) {
                // Cleared before the reload is asked for, so the cells made by the following pass
                // do not ask for another one.
                reloadOnce = false;
                // The source shrinks from 20 rows to 2 while the table is in the middle of placing
                // 20, so indexes from before the change no longer fit the new rows.
                sections = {rows(2, "After ")};
                tv.reloadData();
            }
            return Model::cellForRowAtIndexPath(tv, ip);
        }
    };
    TableViewScene s;
    ReloadingModel model;
    model.sections = {rows(20)};
    s.table->setDataSource(&model);
    s.table->setTableDelegate(&model);
    // The first layout runs with the flag off, so the table already shows cells when the reload
    // inside a reload happens.
    s.layout();
    model.sections = {rows(20, "Again ")};
    model.reloadOnce = true;
    s.table->reloadData();
    s.layout();
    s.layout();
    // The rows set while a cell was being made win over the "Again" rows that the outer reload
    // started with.
    EXPECT_EQ(s.table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "After 1");
    EXPECT_EQ(s.table->indexPathsForVisibleRows().size(), 2u);
}
