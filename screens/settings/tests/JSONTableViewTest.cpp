// The JSON tree: rows per root kind, value texts, markers, the arrow, expand and collapse.
#include "screens/settings/JSONTableView.h"

#include <gtest/gtest.h>

#include "TreeTestSupport.h"
#include "foundation/Date.h"
#include "foundation/JSON.h"
#include "screens/settings/JSONTableViewCell.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Pasteboard.h"
#include "ui/ScrollView.h"
#include "ui/StackView.h"
#include "ui/TextView.h"

namespace tunora {
namespace {

using foundation::Value;
using Cell = JSONTableViewCell;

// Puts a fresh tree into a window of its own, so that touches and layout work on it as on screen.
// The rows returned by load belong to that load: a later load replaces them in the tree, so take
// the new vector before checking further.
struct Tree {
    testing::TreeWindow host;
    std::shared_ptr<JSONTableView> tree = std::make_shared<JSONTableView>(ui::Rect{0, 0, 390, 844});
    Tree() { host.window->addSubview(tree); }
    std::vector<std::shared_ptr<Cell>> load(Value data) {
        tree->setData(std::move(data));
        tree->reload();
        host.settle();
        return tree->rows();
    }
};

// Gives the direct child rows in their order, leaving out arranged subviews that are not cells. It
// can be called on a closed row, which stays closed, and on a leaf, for which it gives an empty
// list. Because it builds the children itself, a test of when they get built must read the stack's
// arranged subviews instead.
std::vector<std::shared_ptr<Cell>> jsonTableViewChildrenOf(Cell& cell) {
    // Built as the row's first opening builds them.
    cell.buildChildren();
    std::vector<std::shared_ptr<Cell>> out;
    for (const auto& v : cell.expandStack()->arrangedSubviews())
        if (auto c = std::dynamic_pointer_cast<Cell>(v)) out.push_back(c);
    return out;
}

// Decided by the superview and not by the pointer, since valueText() and expandButton() can be
// asked for on rows that don't show them.
bool isValueRow(const Cell& cell) { return cell.valueText()->superview() != nullptr; }
bool hasArrow(const Cell& cell) { return cell.expandButton()->superview() != nullptr; }

TEST(JSONTableView, RowsForEachKindOfRoot) {
    Tree t;
    auto rows = t.load(foundation::json::parse(R"({"b":1,"a":2})").value());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->titleLabel()->text(), "b");  // document order, no sorting
    EXPECT_EQ(rows[1]->titleLabel()->text(), "a");
    // Rows of an array take their index as title, counted from 0.
    rows = t.load(Value::array({Value("x"), Value("y")}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->titleLabel()->text(), "0");
    EXPECT_EQ(rows[1]->titleLabel()->text(), "1");
    // Each scalar goes into the tree that has just held two array rows, so an empty result also
    // shows that the old rows are gone.
    for (const Value& scalar : {Value("t"), Value(3), Value(true), Value::jsonNull()})
        EXPECT_TRUE(t.load(scalar).empty());
}

TEST(JSONTableView, ValueTexts) {
    Tree t;
    // The order of these entries matters: texts and red below are matched to the rows by index, so
    // an entry added here needs one at the same place in both.
    auto data = Value::dictionary({
        {"null", Value::jsonNull()},
        {"yes", Value(true)},
        {"no", Value(false)},
        {"int", Value(42)},
        {"real", Value(2.5)},
        {"date", Value(foundation::Date::fromTimeIntervalSince1970(0))},
        {"data", Value(foundation::Data{1, 2})},
        {"unknown", Value("unknown")},
        {"bang", Value("!hello")},
        {"marker", Value("!(2,Int(>3))")},
        {"commas", Value("!(,,)")},
        {"empty", Value("!()")},
    });
    auto rows = t.load(data);
    ASSERT_EQ(rows.size(), 12u);
    // A date, raw data and the string "unknown" all show the no-entries text. The marker
    // "!(2,Int(>3))" comes out as its value, 2, and its rule, Int(>3), with a middle dot between
    // them. The markers without usable parts, "!(,,)" and "!()", are shown as they are.
    const char* texts[] = {"null",
                           "true",
                           "false",
                           "42",
                           "2.5",
                           Cell::kNoEntries,
                           Cell::kNoEntries,
                           Cell::kNoEntries,
                           "!hello",
                           "2 \xC2\xB7 Int(>3)",
                           "!(,,)",
                           "!()"};
    // Red goes by the "!(...)" form, not by whether the marker could be split: the last three rows
    // are red, while "!hello" has no parentheses and keeps the default colour.
    const bool red[] = {false, false, false, false, false, false,
                        false, false, false, true,  true,  true};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]->title());
        EXPECT_TRUE(isValueRow(*rows[i]));
        EXPECT_FALSE(hasArrow(*rows[i]));
        EXPECT_FALSE(rows[i]->canExpand());
        EXPECT_EQ(rows[i]->valueText()->text(), texts[i]);
        EXPECT_EQ(rows[i]->valueText()->textColor(),
                  red[i] ? rows[i]->invalidDataTextColor() : rows[i]->defaultTextColor());
        // Read-only but selectable: a long press has to be able to copy the value without a
        // keyboard ever changing it.
        EXPECT_FALSE(rows[i]->valueText()->isEditable());
        EXPECT_TRUE(rows[i]->valueText()->isSelectable());
    }
}

TEST(JSONTableView, ValidatorMarksObjectsButNotArrays) {
    Tree t;
    // The value 2 breaks the rule Int(>3), so the row must look just like one whose data held the
    // marker "!(2,Int(>3))" from the start.
    t.tree->setValidator(DataValidator(Value::dictionary({{"height", "Int(>3)"}})));
    auto rows = t.load(Value::dictionary({{"height", Value(2)}}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->valueText()->text(), "2 \xC2\xB7 Int(>3)");
    EXPECT_EQ(rows[0]->valueText()->textColor(), ui::Color(1, 0, 0));
    // The markers are a property of the root object only: nested objects keep their values.
    rows = t.load(Value::array({Value::dictionary({{"height", Value(2)}})}));
    // The root is now an array, so rows[0] is its element "0" and the height row is one level
    // down, where the same validator leaves the plain "2".
    auto children = jsonTableViewChildrenOf(*rows[0]);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->valueText()->text(), "2");
}

// An arrow tells that the value is a container, canExpand() that the container has something in
// it. Empty ones have the first without the second, and a tap then changes the stored state but
// leaves the stack hidden.
TEST(JSONTableView, EmptyContainersHaveAnInertArrow) {
    Tree t;
    auto rows = t.load(Value::dictionary({{"a", Value::array()}, {"o", Value::dictionary()}}));
    for (const auto& row : rows) {
        EXPECT_TRUE(hasArrow(*row));
        EXPECT_FALSE(row->canExpand());
        EXPECT_EQ(row->valueText()->text(), "");
        t.host.tap(*row->expandButton());
        EXPECT_TRUE(row->isExpanded());  // stored, but nothing to show
        EXPECT_TRUE(row->expandStack()->isHidden());
    }
}

TEST(JSONTableView, ArrowOpensOnlyItsRowAndChildrenKeepTheirState) {
    Tree t;
    auto rows = t.load(foundation::json::parse(R"({"outer":{"inner":{"leaf":1}},"x":2})").value());
    auto& outer = *rows[0];
    // Taken before outer is opened. The tap below must show this same cell and not build another,
    // or the checks on inner would look at a row that is not in the tree.
    auto inner = jsonTableViewChildrenOf(outer)[0];
    EXPECT_TRUE(outer.canExpand());
    EXPECT_FALSE(isValueRow(outer));
    EXPECT_TRUE(outer.expandStack()->isHidden());
    t.host.tap(*outer.expandButton());
    EXPECT_TRUE(outer.isExpanded());
    EXPECT_FALSE(outer.expandStack()->isHidden());
    EXPECT_FALSE(inner->isExpanded());
    t.host.tap(*inner->expandButton());
    EXPECT_TRUE(inner->isExpanded());
    // Measured with both levels open, so closing outer must take away the height of inner and its
    // leaf together.
    const double openHeight = outer.frame().height();
    t.host.tap(*outer.expandButton());
    EXPECT_FALSE(outer.isExpanded());
    EXPECT_TRUE(outer.expandStack()->isHidden());
    EXPECT_LT(outer.frame().height(), openHeight);
    EXPECT_TRUE(inner->isExpanded());  // the child keeps its state
    // Opening outer again brings inner back open with its stack showing, without a tap on inner.
    t.host.tap(*outer.expandButton());
    EXPECT_TRUE(inner->isExpanded());
    EXPECT_FALSE(inner->expandStack()->isHidden());
}

TEST(JSONTableView, ExpandAllAndCollapseAllReachEveryDepth) {
    Tree t;
    auto rows = t.load(foundation::json::parse(R"({"a":{"b":{"c":{"d":[1,[2]]}}},"e":3})").value());
    std::vector<std::shared_ptr<Cell>> all;
    std::vector<std::shared_ptr<Cell>> pending = rows;
    // Walks the whole tree with a stack, building each row's children on the way, so the cells are
    // known before expandAll runs. The eight are a, b, c, d, the two elements of d, the 2 inside
    // its second element, and e.
    while (!pending.empty()) {
        auto c = pending.back();
        pending.pop_back();
        all.push_back(c);
        for (auto& child : jsonTableViewChildrenOf(*c)) pending.push_back(child);
    }
    ASSERT_EQ(all.size(), 8u);
    t.tree->expandAll();
    t.host.settle();
    for (auto& c : all) {
        // Leaves are marked expanded too, so the check on the stack is kept to rows that have
        // something to show.
        EXPECT_TRUE(c->isExpanded()) << c->title();
        if (c->canExpand()) EXPECT_FALSE(c->expandStack()->isHidden()) << c->title();
    }
    t.tree->collapseAll();
    t.host.settle();
    for (auto& c : all) {
        EXPECT_FALSE(c->isExpanded()) << c->title();
        EXPECT_TRUE(c->expandStack()->isHidden()) << c->title();
    }
    // Loading the same data again starts with closed rows: the expanded state lives in the cells
    // and is not carried over by a reload.
    t.tree->expandAll();
    rows = t.load(t.tree->data());
    for (auto& r : rows) EXPECT_FALSE(r->isExpanded());
}

TEST(JSONTableView, ReloadTwiceLeavesOneTree) {
    Tree t;
    t.load(Value::dictionary({{"a", Value(1)}, {"b", Value(2)}}));
    auto rows = t.load(Value::dictionary({{"c", Value(1)}}));
    ASSERT_EQ(rows.size(), 1u);
    std::size_t cells = 0;
    // Counts the cells really present in the view, since rows() could be right while cells of the
    // first load were still on screen. Subviews of other types are skipped.
    for (const auto& v : t.tree->stackView()->subviews())
        if (dynamic_cast<Cell*>(v.get())) ++cells;
    EXPECT_EQ(cells, 1u);
}

TEST(JSONTableView, RowsIndentAndNestAtMostToTheLimit) {
    Tree t;
    // Wraps 1 in 200 arrays. The "deep" row is depth 1 and holds all 200, and each step down takes
    // one off, so a row at depth d holds 201 - d; depth 3, for instance, holds 198.
    std::string deep = "1";
    for (int i = 0; i < 200; ++i) deep = "[" + deep + "]";
    auto rows = t.load(foundation::json::parse("{\"deep\":" + deep + "}").value());
    auto cell = rows[0];
    t.tree->expandAll();
    t.host.settle();
    int depth = 1;
    // Converted to window coordinates, because a label's frame is relative to its own cell and
    // would not show the indent that the parents add.
    double left = cell->convertRectToView(cell->titleLabel()->frame(), nullptr).origin.x;
    while (cell->canExpand()) {
        auto next = jsonTableViewChildrenOf(*cell)[0];
        // The indent is compared for the first three steps only, from depth 1 to 4; below that the
        // loop just counts levels.
        if (depth < 4) {
            const double x = next->convertRectToView(next->titleLabel()->frame(), nullptr).origin.x;
            EXPECT_DOUBLE_EQ(x - left, 16);
            left = x;
        }
        cell = next;
        ++depth;
    }
    EXPECT_EQ(depth, Cell::kMaxDepth);
    // At the limit a row stops being expandable and shows the rest of its data as text. Four
    // brackets must still be left there, so with 201 - d of them this needs kMaxDepth to be at
    // most 197.
    EXPECT_TRUE(cell->valueText()->text().starts_with("[[[["));
}

// A section of thousands of rows: the rows follow one another without gaps or overlaps, the
// section and the rows below it make room for them, and a row inside still opens.
TEST(JSONTableView, ALargeSectionOpensWithItsRowsStackedAndWorking) {
    Tree t;
    Value events = Value::array();
    // Each event is an object with two leaves, so its row has an arrow and opens to exactly two
    // rows further down.
    for (int i = 0; i < 2000; ++i) events.append(Value::dictionary({{"n", i}, {"name", "view"}}));
    auto rows = t.load(Value::dictionary({{"events", events}, {"after", 1}}));
    ASSERT_EQ(rows.size(), 2u);
    auto& section = *rows[0];
    t.host.tap(*section.expandButton());
    auto children = jsonTableViewChildrenOf(section);
    ASSERT_EQ(children.size(), 2000u);
    const auto list = section.expandStack()->frame();
    // Below the key and its arrow, indented by one step.
    EXPECT_DOUBLE_EQ(list.origin.y, section.expandButton()->frame().maxY());
    EXPECT_DOUBLE_EQ(list.origin.x, 16);
    // Running sum of the heights so far, in the stack's own coordinates. Each row must begin
    // exactly where the one before it ended, and the final sum must be the height of the stack.
    // ASSERT stops at the first row that is off, which keeps one gap from failing 2000 times.
    double y = 0;
    for (const auto& child : children) {
        const auto f = child->frame();
        ASSERT_DOUBLE_EQ(f.origin.y, y) << child->title();
        ASSERT_GT(f.height(), 0) << child->title();
        ASSERT_DOUBLE_EQ(f.width(), list.width());
        y += f.height();
    }
    EXPECT_DOUBLE_EQ(list.height(), y);
    EXPECT_DOUBLE_EQ(section.frame().height(), list.maxY());
    EXPECT_DOUBLE_EQ(rows[1]->frame().origin.y, section.frame().maxY());
    EXPECT_GE(t.tree->scrollView()->contentSize().height, rows[1]->frame().maxY());

    // The key of a row with an arrow is centred beside it; a value sits 8 below its key.
    auto& first = *children[0];
    EXPECT_DOUBLE_EQ(first.titleLabel()->frame().height(), first.expandButton()->frame().height());
    // Noted before the tap, as the place from which the second row has to move.
    const double secondTop = children[1]->frame().origin.y;
    t.host.tap(*first.expandButton());
    ASSERT_TRUE(first.isExpanded());
    auto leaves = jsonTableViewChildrenOf(first);
    ASSERT_EQ(leaves.size(), 2u);
    const auto& leaf = *leaves[0];
    EXPECT_DOUBLE_EQ(leaf.valueText()->frame().origin.y, leaf.titleLabel()->frame().maxY() + 8);
    EXPECT_DOUBLE_EQ(leaf.frame().height(), leaf.valueText()->frame().maxY() + 16);
    EXPECT_DOUBLE_EQ(leaves[1]->frame().origin.y, leaf.frame().maxY());
    // The rows after it moved down by what opened.
    const double opened = leaf.frame().height() + leaves[1]->frame().height();
    // Only the heights of the two leaves are added: the opened row's own key and arrow keep their
    // height, so nothing else may push the next row down.
    EXPECT_DOUBLE_EQ(children[1]->frame().origin.y, secondTop + opened);
    EXPECT_DOUBLE_EQ(section.expandStack()->frame().height(), y + opened);
}

// Like a table view's cells, only the rows in the scrolled-to area are in the view tree (laid
// out, with their arrows); scrolling brings others in and takes those left behind out, and a
// row keeps its state while out of view.
TEST(JSONTableView, OnlyTheRowsInViewAreInTheViewTree) {
    Tree t;
    Value events = Value::array();
    for (int i = 0; i < 2000; ++i) events.append(Value::dictionary({{"n", i}}));
    auto rows = t.load(Value::dictionary({{"events", events}, {"after", 1}}));
    auto& section = *rows[0];
    t.host.tap(*section.expandButton());
    auto children = jsonTableViewChildrenOf(section);
    ASSERT_EQ(children.size(), 2000u);
    auto& scroll = *t.tree->scrollView();
    auto shownRows = [&] {
        std::vector<std::size_t> shown;
        for (std::size_t i = 0; i < children.size(); ++i)
            if (children[i]->superview()) shown.push_back(i);
        return shown;
    };
    // The ASSERTs in here return from the lambda and not from the test, so a failure ends this
    // check and the test goes on after it.
    auto checkShown = [&] {
        const auto visible = scroll.bounds();
        const auto shown = shownRows();
        ASSERT_FALSE(shown.empty());
        // The shown rows are those that meet the visible area, no more, no fewer.
        for (std::size_t i = 0; i < children.size(); ++i) {
            const auto f = section.expandStack()->convertRectToView(children[i]->frame(), &scroll);
            // Both comparisons are strict: a row whose bottom edge lies exactly on the top of the
            // visible area does not count as shown.
            const bool meets = f.maxY() > visible.minY() && f.minY() < visible.maxY();
            ASSERT_EQ(children[i]->superview() != nullptr, meets) << i;
        }
        for (const auto i : shown) {
            auto& row = *children[i];
            // Laid out: the key, and the arrow (made on screen) as tall as the row's text.
            ASSERT_GT(row.titleLabel()->frame().height(), 0) << i;
            ASSERT_EQ(row.expandButton()->superview(), &row) << i;
            ASSERT_DOUBLE_EQ(row.expandButton()->frame().height(),
                             std::max(row.titleLabel()->frame().height(),
                                      row.expandButton()->intrinsicContentSize().height));
            // A closed row is its arrow's height plus 16. Open rows are left out, since their
            // height also depends on their children.
            if (!row.isExpanded())
                ASSERT_DOUBLE_EQ(row.frame().height(), 16 + row.expandButton()->frame().height());
        }
    };
    checkShown();
    // A loose bound that does not depend on the exact row height, but fails clearly if the 2000
    // rows are all kept in the tree.
    EXPECT_LT(shownRows().size(), 40u);
    EXPECT_TRUE(children[0]->superview());
    EXPECT_FALSE(children[1999]->superview());

    // A row opened while on screen, then scrolled away and back, is still open.
    t.host.tap(*children[1]->expandButton());
    ASSERT_TRUE(children[1]->isExpanded());
    // The child's origin is relative to the stack and the stack's to the section, so both are
    // added to bring row 1000 into view.
    scroll.setContentOffset({0, section.expandStack()->frame().origin.y +
                                    children[1000]->frame().origin.y});
    t.host.settle();
    checkShown();
    EXPECT_FALSE(children[1]->superview());
    EXPECT_TRUE(children[1000]->superview());
    // A row that comes into view is touched like any other.
    t.host.tap(*children[1000]->expandButton());
    EXPECT_TRUE(children[1000]->isExpanded());
    // Event i holds n = i, so "1000" shows that the row scrolled into view has its own data and
    // not that of a row that was there before.
    EXPECT_EQ(jsonTableViewChildrenOf(*children[1000])[0]->valueText()->text(), "1000");
    EXPECT_TRUE(jsonTableViewChildrenOf(*children[1000])[0]->superview());

    scroll.setContentOffset({0, scroll.maximumContentOffset().y});
    t.host.settle();
    checkShown();
    EXPECT_TRUE(children[1999]->superview());
    EXPECT_TRUE(rows[1]->superview());
    EXPECT_GE(scroll.contentSize().height, rows[1]->frame().maxY());

    scroll.setContentOffset({0, 0});
    t.host.settle();
    checkShown();
    EXPECT_TRUE(children[1]->isExpanded());
    EXPECT_FALSE(children[1]->expandStack()->isHidden());
    EXPECT_TRUE(jsonTableViewChildrenOf(*children[1])[0]->superview());
    // Closed and opened again, the section shows the same rows.
    t.host.tap(*section.expandButton());
    t.host.tap(*section.expandButton());
    // Compares pointers, so the rows must be the same cells as before and not equal copies.
    EXPECT_EQ(jsonTableViewChildrenOf(section), children);
    checkShown();
}

// A row off screen is measured without its label: the same height as with it, for short
// keys, long ones, keys that wrap and keys beyond ASCII.
TEST(JSONTableView, RowsOffScreenMeasureAsTheirLabelsDo) {
    testing::TreeWindow host;
    const std::string long40(40, 'W');
    const std::string titles[] = {"0",         "4999", "name", "key with spaces", long40,
                                  std::string(70, 'i'), "caf\xC3\xA9", "\xF0\x9F\x8E\xB5 x"};
    for (const auto& title : titles)
        for (const double width : {358.0, 120.0, 40.0}) {
            SCOPED_TRACE(title + " at " + std::to_string(width));
            // A new pair for every title and width, so no height or label from an earlier round
            // can be reused.
            Cell measured, labelled;
            for (Cell* c : {&measured, &labelled}) {
                c->setTitle(title);
                c->setData(Value(1));
                c->configure();
            }
            // Called for its effect: asking for the label creates it. The other cell must never be
            // asked, or both would be measured in the same way and the comparison would prove
            // nothing.
            labelled.titleLabel();
            EXPECT_DOUBLE_EQ(measured.heightForWidth(width), labelled.heightForWidth(width));
        }
}

// Rows opened by expandAll while out of view show their arrows turned once they come in.
TEST(JSONTableView, RowsOpenedOutOfViewShowTurnedArrows) {
    Tree t;
    Value events = Value::array();
    for (int i = 0; i < 300; ++i) events.append(Value::dictionary({{"n", i}}));
    auto rows = t.load(Value::dictionary({{"events", events}}));
    t.tree->expandAll();
    t.host.settle();
    auto children = jsonTableViewChildrenOf(*rows[0]);
    ASSERT_EQ(children.size(), 300u);
    // The last row must not have been on screen yet; otherwise its arrow could have been turned
    // while visible and the case would not be tested.
    EXPECT_FALSE(children[299]->superview());
    auto& scroll = *t.tree->scrollView();
    scroll.setContentOffset({0, scroll.maximumContentOffset().y});
    t.host.settle();
    ASSERT_TRUE(children[299]->superview());
    EXPECT_TRUE(children[299]->isExpanded());
    // Half a turn, compared exactly, so the arrow must already be at its final position and not on
    // the way there.
    EXPECT_EQ(children[299]->expandButton()->transform(), ui::AffineTransform::rotation(M_PI));
    EXPECT_TRUE(jsonTableViewChildrenOf(*children[299])[0]->superview());
}

}  // namespace
}  // namespace tunora

namespace tunora {
namespace {

// Holds a finger on the middle of the view. The 0.6 seconds pass on the run loop between Began and
// Ended, because a long press is recognised while the finger is still down. The view has to be in
// the window and on screen for the touch to reach it.
void longPress(testing::TreeWindow& host, const ui::View& view) {
    const auto frame = view.convertRectToView(view.bounds(), nullptr);
    const ui::Point p{frame.origin.x + frame.size.width / 2,
                      frame.origin.y + frame.size.height / 2};
    host.window->sendTouch(1, ui::TouchPhase::Began, p);
    foundation::RunLoop::main().advance(0.6);
    foundation::RunLoop::main().runUntilIdle();
    host.window->sendTouch(1, ui::TouchPhase::Ended, p);
    host.settle();
}

TEST(JSONTableView, ChildRowsAreBuiltWhenARowFirstOpensAndKeptAfterwards) {
    Tree t;
    auto rows = t.load(foundation::json::parse(R"({"outer":{"inner":{"leaf":1}},"x":2})").value());
    auto& outer = *rows[0];
    // Whether a row can open is known from its data, before a single child cell exists. The stack
    // is read directly here, as jsonTableViewChildrenOf would build the children and spoil the
    // check.
    EXPECT_FALSE(outer.childrenBuilt());
    EXPECT_TRUE(outer.expandStack()->arrangedSubviews().empty());
    EXPECT_TRUE(outer.canExpand());
    t.host.tap(*outer.expandButton());
    ASSERT_TRUE(outer.childrenBuilt());
    ASSERT_EQ(outer.expandStack()->arrangedSubviews().size(), 1u);
    auto inner = outer.expandStack()->arrangedSubviews()[0];
    // Opening a row builds one level only; the grandchildren wait until inner is opened itself.
    EXPECT_FALSE(std::dynamic_pointer_cast<Cell>(inner)->childrenBuilt());
    t.host.tap(*outer.expandButton());
    t.host.tap(*outer.expandButton());
    // Opened again: the same rows, not a second set.
    ASSERT_EQ(outer.expandStack()->arrangedSubviews().size(), 1u);
    EXPECT_EQ(outer.expandStack()->arrangedSubviews()[0], inner);
}

TEST(JSONTableView, ALongPressSelectsAndCopiesAValueATapEndsTheSelection) {
    // The pasteboard is shared by the whole process, so it is reset for the change count at the
    // end to cover this test alone.
    ui::Pasteboard::general().resetForTesting();
    Tree t;
    auto rows = t.load(Value::dictionary({{"a", "hello"}, {"b", 2}}));
    longPress(t.host, *rows[0]->valueText());
    EXPECT_TRUE(rows[0]->isValueSelected());
    EXPECT_EQ(ui::Pasteboard::general().string(), "hello");
    EXPECT_EQ(rows[0]->valueText()->text(), "hello");  // read-only: nothing changed
    // Selecting a value in one row ends the selection in the other, so the tree has one selected
    // value at a time. The number is copied as the text shown, "2".
    longPress(t.host, *rows[1]->valueText());
    EXPECT_FALSE(rows[0]->isValueSelected());
    EXPECT_TRUE(rows[1]->isValueSelected());
    EXPECT_EQ(ui::Pasteboard::general().string(), "2");
    t.host.tap(*rows[1]->valueText());
    EXPECT_FALSE(rows[1]->isValueSelected());
    // A plain tap selects nothing and copies nothing.
    t.host.tap(*rows[0]->valueText());
    EXPECT_FALSE(rows[0]->isValueSelected());
    // Two changes for the two long presses; the taps added none.
    EXPECT_EQ(ui::Pasteboard::general().changeCount(), 2);
}

}  // namespace
}  // namespace tunora
