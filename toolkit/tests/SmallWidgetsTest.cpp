/*
 * Drives a handful of small toolkit widgets through their public setters and reads back the
 * insets, border, font, size or frame that results. Each test builds its own widget, so no widget
 * state passes from one to the next. The main bundle is shared by the whole process, so the
 * toolbar test sets its preferred languages and resets them again. Widgets that style themselves
 * in awakeFromNib get that call by hand, because a widget constructed in code is not loaded from a
 * nib.
 */
#include <gtest/gtest.h>

#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "toolkit/BaseNavigationController.h"
#include "toolkit/BorderedButton.h"
#include "toolkit/DynamicTypeLabel.h"
#include "toolkit/EditToolbarView.h"
#include "toolkit/FlagLabel.h"
#include "toolkit/IndexedCollectionView.h"
#include "toolkit/ResizingCollectionView.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Button.h"
#include "ui/CollectionViewFlowLayout.h"
#include "ui/Layer.h"
#include "ui/NavigationBar.h"
#include "ui/Window.h"

namespace tunora {
namespace {

// "Neu" takes the upper case insets, so a capital at the start is enough even when the rest is
// lower case. Empty text has no capital and takes the lower case insets. The "ärger" and "Ärger"
// pair needs case detection that works beyond ASCII.
TEST(FlagLabel, InsetsFollowTheCaseOfTheText) {
    struct Row {
        const char* text;
        ui::EdgeInsets insets;
    };
    const Row rows[] = {
        {"NEU", FlagLabel::kUpperCaseInsets},   {"new", FlagLabel::kLowerCaseInsets},
        {"Neu", FlagLabel::kUpperCaseInsets},   {"", FlagLabel::kLowerCaseInsets},
        {"ärger", FlagLabel::kLowerCaseInsets}, {"Ärger", FlagLabel::kUpperCaseInsets}};
    for (const auto& r : rows) {
        FlagLabel label;
        label.setText(r.text);
        EXPECT_EQ(label.edgeInsets(), r.insets) << r.text;
    }
}

TEST(FlagLabel, SizeAddsTheInsetsAndTheBackgroundStaysClear) {
    FlagLabel label;
    ui::Label plain;
    label.setText("new");
    plain.setText("new");
    const ui::Size a = label.intrinsicContentSize(), b = plain.intrinsicContentSize();
    // The text is lower case, so the extra 12 is the left and right part of kLowerCaseInsets
    // together; those insets add nothing to the height.
    EXPECT_DOUBLE_EQ(a.width, b.width + 12);
    EXPECT_DOUBLE_EQ(a.height, b.height);
    // The red is dropped: the label still reports a clear background after the setter has run.
    label.setBackgroundColor(ui::Color(1, 0, 0));
    EXPECT_EQ(*label.backgroundColor(), ui::Color::clear());
}

TEST(BorderedButton, SelectedThenHighlightedShowsWhiteUntilSelectedAgain) {
    BorderedButton button({0, 0, 120, 32});
    button.awakeFromNib();
    // Half of the height of 32, which gives the button fully rounded ends.
    EXPECT_EQ(button.layer()->cornerRadius(), 16);
    EXPECT_EQ(button.layer()->borderWidth(), 1);
    EXPECT_EQ(button.layer()->borderColor(), ui::Color::white());
    button.setSelected(true);
    EXPECT_EQ(button.layer()->borderColor(), BorderedButton::kSelectedBorder);
    button.setHighlighted(true);
    EXPECT_EQ(button.layer()->borderColor(), ui::Color::white());
    // Ending the highlight does not bring the selected border back, although setSelected(false)
    // was never called. The border stays white until setSelected(true) runs again, so the order of
    // these calls matters.
    button.setHighlighted(false);
    EXPECT_EQ(button.layer()->borderColor(), ui::Color::white());
    button.setSelected(true);
    EXPECT_EQ(button.layer()->borderColor(), BorderedButton::kSelectedBorder);
}

TEST(DynamicTypeLabel, SetFontKeepsTheCurrentFontOnlySetUnscaledFontChangesIt) {
    DynamicTypeLabel label;
    label.setUnscaledFont(ui::Font::systemFontOfSize(15));
    label.awakeFromNib();
    // Compared with whatever size the label settled on after awakeFromNib, not with 15, because
    // scaling may have changed it.
    const ui::Font current = label.font();
    label.setFont(ui::Font::boldSystemFontOfSize(30));
    EXPECT_EQ(label.font().pointSize(), current.pointSize());
    label.setUnscaledFont(ui::Font::systemFontOfSize(22));
    EXPECT_EQ(label.font().pointSize(), 22);
}

// Minimal data source whose count can be changed between reloads. It answers the same count for
// every section, and its cells are dequeued as "tile", so that identifier must be registered on
// the view first.
struct Tiles : ui::CollectionViewDataSource {
    long count = 0;
    long numberOfItemsInSection(ui::CollectionView&, long) override { return count; }
    ui::CollectionViewCell::Ptr cellForItemAtIndexPath(ui::CollectionView& view,
                                                       const ui::IndexPath& path) override {
        return view.dequeueReusableCell("tile", path);
    }
};

TEST(ResizingCollectionView, GrowingContentRaisesTheIntrinsicHeight) {
    auto layout = std::make_shared<ui::CollectionViewFlowLayout>();
    layout->setItemSize({100, 100});
    layout->setMinimumLineSpacing(0);
    layout->setMinimumInteritemSpacing(0);
    auto view = std::make_shared<ResizingCollectionView>(ui::Rect{0, 0, 300, 100}, layout);
    view->registerCell(
        "tile", [](const std::string&) { return std::make_shared<ui::CollectionViewCell>(); });
    Tiles tiles;
    tiles.count = 6;
    view->setDataSource(&tiles);
    // With no spacing, 300 / 100 gives three tiles in a row, so 6 tiles make two rows of 100. The
    // frame is only 100 high, which shows that the height comes from the content.
    EXPECT_EQ(view->intrinsicContentSize().height, 200);
    EXPECT_EQ(view->intrinsicContentSize().width, ui::ViewNoIntrinsicMetric);
    tiles.count = 12;
    // Changing count tells the view nothing by itself; the reload makes it ask again. 12 tiles
    // make four rows, hence 400.
    view->reloadData();
    EXPECT_EQ(view->intrinsicContentSize().height, 400);
}

TEST(IndexedCollectionView, CarriesItsRowFields) {
    IndexedCollectionView view({0, 0, 300, 100}, std::make_shared<ui::CollectionViewFlowLayout>());
    view.section = 3;
    view.rowType = "carousel";
    view.isSponsoredSection = true;
    EXPECT_EQ(view.section, 3);
    // Never assigned here, so this checks its default and that marking the section as sponsored
    // leaves it alone.
    EXPECT_FALSE(view.isLocalSection);
}

TEST(EditToolbarView, ContentFillsTheToolbarWithTranslatedButtons) {
    foundation::Bundle::mainBundle().setPreferredLanguagesForTesting({"de"});
    EditToolbarView toolbar({0, 0, 390, 50});
    toolbar.layoutIfNeeded();
    // The override is lifted before the checks, so the German titles read below must have been set
    // during construction or layout.
    foundation::Bundle::mainBundle().setPreferredLanguagesForTesting({});
    EXPECT_EQ(toolbar.contentView()->frame(), ui::Rect(0, 0, 390, 50));
    EXPECT_EQ(*toolbar.markAllBtn()->titleForState(ui::ControlStateNormal), "Alle auswählen");
    EXPECT_EQ(*toolbar.deleteBtn()->titleForState(ui::ControlStateNormal), "Löschen");
    EXPECT_GT(toolbar.deleteBtn()->frame().minX(), toolbar.markAllBtn()->frame().maxX());
}

TEST(BaseNavigationController, DarkBarAndLightStatusBar) {
    foundation::ScopedVirtualClock clock;
    auto nav = std::make_shared<BaseNavigationController>(std::make_shared<ui::ViewController>());
    nav->loadViewIfNeeded();
    EXPECT_EQ(*nav->navigationBar().backgroundColor(), UIColorRadio::grey100FixColor());
    EXPECT_EQ(nav->preferredStatusBarStyle(), ui::StatusBarStyle::LightContent);
}

}  // namespace
}  // namespace tunora
