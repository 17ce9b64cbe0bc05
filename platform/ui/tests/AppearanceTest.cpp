// Appearance proxies: a new instance starts with the class's settings, an explicit setting
// on the instance wins, and instances made before the change keep what they had.
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationItem.h"
#include "ui/SegmentedControl.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"

using namespace ui;

namespace {
// Puts a class's appearance back when the test ends, pass or fail.
template <class T>
struct RestoreAppearance {
    // Taken by value when the guard is built, so the guard has to be declared before the test
    // writes its first setting. Built later, it would save the changed settings and put those
    // back.
    typename T::Appearance saved = T::appearance();
    // Runs on every way out of the test, including the early return of a failed ASSERT. Without it
    // the settings would stay in the class and reach every instance that later tests in the same
    // process create.
    ~RestoreAppearance() { T::appearance() = saved; }
};

// The font stays unset unless one is passed. That gap matters: an attribute set that holds only a
// colour lets a test see whether the missing font is taken from another state.
TextAttributes colored(Color c, std::optional<Font> font = {}) {
    TextAttributes a;
    a.foregroundColor = c;
    a.font = font;
    return a;
}
}  // namespace

TEST(Appearance, BarButtonItemTintAndTitleAttributesPerState) {
    foundation::ScopedVirtualClock clock;
    RestoreAppearance<BarButtonItem> restore;
    // Created before any setting changes, so it shows that the settings are taken at creation and
    // not looked up each time the item is asked.
    auto before = BarButtonItem::withTitle("Old");
    BarButtonItem::appearance().tintColor = Color::rgb255(200, 0, 0);
    // Normal gets a colour and a font, Disabled below only a colour. The fallback is therefore
    // checked attribute by attribute: the disabled title must come out with its own grey and the
    // normal font of size 15.
    BarButtonItem::appearance().titleTextAttributes[ControlStateNormal] =
        colored(Color::rgb255(10, 20, 30), Font::systemFontOfSize(15));
    BarButtonItem::appearance().titleTextAttributes[ControlStateDisabled] =
        colored(Color::white(0.5));
    auto item = BarButtonItem::withTitle("Edit");
    auto own = BarButtonItem::withTitle("Done");
    // The tint and the normal title are both set on the instance, after creation, so each must
    // hide the value it received from the class a line earlier.
    own->setTintColor(Color::rgb255(0, 0, 200));
    own->setTitleTextAttributes(colored(Color::black()), ControlStateNormal);

    // No value at all, not a default colour: an item without a tint of its own reports that it has
    // none.
    EXPECT_EQ(before->tintColor(), std::nullopt);
    EXPECT_TRUE(before->titleTextAttributes().empty());
    EXPECT_EQ(item->tintColor(), Color::rgb255(200, 0, 0));
    EXPECT_EQ(item->titleTextAttributesForState(ControlStateNormal).foregroundColor,
              Color::rgb255(10, 20, 30));
    // The disabled state takes its colour and falls back to the normal font.
    TextAttributes disabled = item->titleTextAttributesForState(ControlStateDisabled);
    EXPECT_EQ(disabled.foregroundColor, Color::white(0.5));
    EXPECT_EQ(disabled.font, Font::systemFontOfSize(15));
    EXPECT_EQ(own->tintColor(), Color::rgb255(0, 0, 200));
    EXPECT_EQ(own->titleTextAttributesForState(ControlStateNormal).foregroundColor, Color::black());

    // The navigation bar's button shows them.
    NavigationBar bar({0, 0, 390, 44});
    NavigationItem navItem;
    navItem.setRightBarButtonItems({item});
    bar.setItems({&navItem});
    bar.layoutIfNeeded();
    // at(0) throws when the bar made no right button, and the cast gives null when the view is of
    // another type. Either way the test stops before the checks below use the pointer.
    auto* button = dynamic_cast<Button*>(bar.rightButtons().at(0).get());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->titleColorForState(ControlStateNormal), Color::rgb255(10, 20, 30));
    EXPECT_EQ(button->titleColorForState(ControlStateDisabled), Color::white(0.5));
    EXPECT_EQ(button->titleLabel()->font(), Font::systemFontOfSize(15));
    EXPECT_EQ(button->tintColor(), Color::rgb255(200, 0, 0));
}

TEST(Appearance, SegmentedControlSelectedTintBackgroundAndTitles) {
    foundation::ScopedVirtualClock clock;
    RestoreAppearance<SegmentedControl> restore;
    auto before = SegmentedControl::create({"A", "B"});
    SegmentedControl::appearance().selectedSegmentTintColor = Color::rgb255(255, 80, 0);
    SegmentedControl::appearance().backgroundColor = Color::white(0.2);
    // Only the selected state is styled here, so the normal titles of the same control can show
    // that a setting for one state does not spread to the others.
    SegmentedControl::appearance().titleTextAttributes[ControlStateSelected] =
        colored(Color::white());
    auto styled = SegmentedControl::create({"A", "B"});
    auto own = SegmentedControl::create({"A", "B"});
    own->setSelectedSegmentTintColor(Color::black());
    own->setTitleTextAttributes(colored(Color::rgb255(1, 2, 3)), ControlStateSelected);

    EXPECT_EQ(before->selectedSegmentTintColor(), std::nullopt);
    EXPECT_EQ(before->backgroundColor(), std::nullopt);
    EXPECT_EQ(styled->selectedSegmentTintColor(), Color::rgb255(255, 80, 0));
    EXPECT_EQ(styled->backgroundColor(), Color::white(0.2));
    EXPECT_EQ(styled->titleTextAttributesForState(ControlStateSelected).foregroundColor,
              Color::white());
    // Normal titles keep the built-in colour.
    EXPECT_NE(styled->titleTextAttributesForState(ControlStateNormal).foregroundColor,
              Color::white());
    EXPECT_EQ(own->selectedSegmentTintColor(), Color::black());
    EXPECT_EQ(own->titleTextAttributesForState(ControlStateSelected).foregroundColor,
              Color::rgb255(1, 2, 3));
}

TEST(Appearance, TableViewAndCellColours) {
    foundation::ScopedVirtualClock clock;
    // Each guard restores one class, so a test that styles both the table and its cells needs two
    // of them.
    RestoreAppearance<TableView> restoreTable;
    RestoreAppearance<TableViewCell> restoreCell;
    TableView plainBefore;
    TableViewCell cellBefore;
    TableView::appearance().backgroundColor = Color::rgb255(18, 18, 20);
    TableView::appearance().separatorColor = Color::rgb255(60, 60, 64);
    TableViewCell::appearance().backgroundColor = Color::rgb255(28, 28, 30);
    TableViewCell::appearance().selectionColor = Color::rgb255(0, 90, 200);

    EXPECT_EQ(plainBefore.backgroundColor(), Color::systemBackground());
    EXPECT_EQ(plainBefore.separatorColor().resolved(false), Color::rgb255(198, 198, 200));
    EXPECT_EQ(cellBefore.backgroundColor(), Color::systemBackground());

    // Both styles take the appearance's background over their own defaults.
    for (auto style : {TableViewStyle::Plain, TableViewStyle::Grouped}) {
        // The style is passed to the constructor, where a style could bring its own background.
        // Both must end with the class setting, so the setting has to be applied after, or in
        // place of, the style's default.
        TableView table({}, style);
        EXPECT_EQ(table.backgroundColor(), Color::rgb255(18, 18, 20));
        EXPECT_EQ(table.separatorColor(), Color::rgb255(60, 60, 64));
    }
    TableView own;
    own.setSeparatorColor(Color::black());
    EXPECT_EQ(own.separatorColor(), Color::black());

    TableViewCell cell;
    EXPECT_EQ(cell.backgroundColor(), Color::rgb255(28, 28, 30));
    // Selecting and then laying out comes before the search below, because the search recognises
    // the background by its frame, which must match the cell's bounds by then.
    cell.setSelected(true);
    cell.layoutIfNeeded();
    // The selection shows as a background view under the content in the appearance's colour.
    View* shown = nullptr;
    // No accessor for the built-in background is used here, so it is found by shape: a direct
    // subview, other than the content view, that fills the cell.
    for (auto& sub : cell.subviews())
        if (sub != cell.contentView() && sub->frame() == cell.bounds()) shown = sub.get();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->backgroundColor(), Color::rgb255(0, 90, 200));
    // An explicit colour wins, also for the view already shown.
    cell.setSelectionColor(Color::rgb255(90, 0, 0));
    EXPECT_EQ(shown->backgroundColor(), Color::rgb255(90, 0, 0));
    // An explicit selected background view wins over the colour.
    auto custom = View::create();
    // The custom view takes the place of the coloured one and does not lie on top of it: the old
    // view must end up without a superview.
    cell.setSelectedBackgroundView(custom);
    EXPECT_EQ(custom->superview(), &cell);
    EXPECT_EQ(shown->superview(), nullptr);
}
