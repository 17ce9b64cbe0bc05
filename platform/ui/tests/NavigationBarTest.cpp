/*
 * Checks what a navigation bar shows for the controllers on its stack: item buttons, back button,
 * large title, title view, search bar and the look each page gives it. The scene tests set up
 * navigation items, push or pop, then force a layout or advance the run loop before reading
 * frames, alphas and text back. Animations run on a virtual clock, so they progress when a test
 * moves time. Expected heights build on a top inset of 47 and a title row of 44, so a plain bar is
 * 91 high. The appearance proxy is shared between tests and has to be restored after a change.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/SearchBar.h"
#include "ui/SearchController.h"
#include "ui/TableView.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

namespace {
// A window with "Radio" as the root and "Station" ready to be pushed. Member order matters: the
// clock is installed before any view exists and is destroyed after them, and the root must be
// built before the navigation controller that takes it.
struct NavigationBarScene {
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    ViewController::Ptr a = std::make_shared<ViewController>();
    ViewController::Ptr b = std::make_shared<ViewController>();
    NavigationController::Ptr nav = NavigationController::create(a);
    NavigationBarScene() {
        a->setTitle("Radio");
        b->setTitle("Station");
        window->setSafeAreaInsets({47, 0, 34, 0});
        window->setRootViewController(nav);
        window->layoutIfNeeded();
    }
    // The bar belongs to the navigation controller, so the reference is good for as long as the
    // scene lives.
    NavigationBar& bar() { return nav->navigationBar(); }
};
}  // namespace

TEST(NavigationBar, ShowsTheTopItemsButtonsAndRunsTheirActions) {
    NavigationBarScene s;
    int edits = 0, adds = 0;
    auto edit = BarButtonItem::withTitle("Edit", [&](BarButtonItem&) { ++edits; });
    auto add = BarButtonItem::withTitle(
        "Add", [&](BarButtonItem&) { ++adds; }, BarButtonItemStyle::Done);
    // Index 0 is Edit and index 1 is Add, in the bar's buttons too; the checks below index by that
    // order.
    s.b->navigationItem().setRightBarButtonItems({edit, add});
    s.nav->pushViewController(s.b, false);
    s.window->layoutIfNeeded();
    // ASSERT rather than EXPECT, because indexing [0] and [1] below needs both buttons to exist.
    ASSERT_EQ(s.bar().rightButtons().size(), 2u);
    // Outermost first: Edit at the right edge.
    EXPECT_GT(s.bar().rightButtons()[0]->frame().minX(), s.bar().rightButtons()[1]->frame().maxX());
    EXPECT_LE(s.bar().rightButtons()[0]->frame().maxX(), 390);
    // The list is not typed as Button, hence the unchecked cast. This sends the tap through the
    // view, which must reach Add's closure, while Edit below is triggered on the item itself.
    static_cast<Button&>(*s.bar().rightButtons()[1])
        .sendActionsForControlEvents(ControlEventTouchUpInside);
    edit->trigger();
    // A disabled item ignores trigger(), so of the two calls only the first counts and edits stays
    // at 1.
    edit->setEnabled(false);
    edit->trigger();
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(adds, 1);
    // Vertically inside the bar, under the status bar.
    EXPECT_GE(s.bar().rightButtons()[0]->frame().minY(), 47);
}

TEST(NavigationBar, BackButtonTakesTheTitleBelowAndPops) {
    NavigationBarScene s;
    s.nav->pushViewController(s.b, false);
    s.window->layoutIfNeeded();
    ASSERT_NE(s.bar().backButton(), nullptr);
    // A substring search, so the button may show more than the title of the controller below.
    EXPECT_NE(s.bar().backButton()->currentTitle()->find("Radio"), std::string::npos);
    // The tap starts the pop, and finishTransition() ends it at once, so the test need not advance
    // the clock.
    s.bar().backButton()->sendActionsForControlEvents(ControlEventTouchUpInside);
    s.nav->finishTransition();
    EXPECT_EQ(s.nav->topViewController(), s.a.get());
    s.window->layoutIfNeeded();
    // The root has nothing below it, so after the pop there is no back button at all.
    EXPECT_EQ(s.bar().backButton(), nullptr);

    // A back item of the controller below names it; a left item replaces it.
    s.a->navigationItem().setBackBarButtonItem(BarButtonItem::withTitle("Stations"));
    s.nav->pushViewController(s.b, false);
    s.window->layoutIfNeeded();
    EXPECT_NE(s.bar().backButton()->currentTitle()->find("Stations"), std::string::npos);
    // The item changes while its controller is already on top, with no push to refresh the bar, so
    // the test marks the bar for layout itself.
    s.b->navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle("Close"));
    s.bar().setNeedsLayout();
    s.window->layoutIfNeeded();
    EXPECT_EQ(s.bar().backButton(), nullptr);
    EXPECT_EQ(s.bar().leftButtons().size(), 1u);
}

TEST(NavigationBar, LargeTitlesAndTitleView) {
    NavigationBarScene s;
    s.bar().setPrefersLargeTitles(true);
    s.window->layoutIfNeeded();
    EXPECT_TRUE(s.bar().showsLargeTitle());
    // 47 inset + 44 title row + 52 large title = 143.
    EXPECT_EQ(s.bar().frame().height(), 47 + 44 + 52);
    EXPECT_EQ(s.bar().largeTitleLabel()->text(), "Radio");
    EXPECT_FALSE(s.bar().largeTitleLabel()->isHidden());
    // The item's own mode wins over the bar's preference, which stays on: with this page on top
    // the height falls from 143 to 91.
    s.b->navigationItem().setLargeTitleDisplayMode(LargeTitleDisplayMode::Never);
    auto logo = View::create({0, 0, 100, 30});
    s.b->navigationItem().setTitleView(logo);
    s.nav->pushViewController(s.b, false);
    s.window->layoutIfNeeded();
    EXPECT_FALSE(s.bar().showsLargeTitle());
    EXPECT_EQ(s.bar().frame().height(), 47 + 44);
    EXPECT_EQ(logo->superview(), &s.bar());
    // The title view is centred in the 44-point row and not in the whole bar: x is 390 / 2 = 195,
    // y is 47 + 22 = 69.
    EXPECT_EQ(logo->center(), (Point{195, 47 + 22}));
    EXPECT_TRUE(s.bar().titleLabel()->isHidden());
}

TEST(NavigationBar, AppearanceProxyAppliesToNewBars) {
    // The proxy is global state, so a copy is kept to put back. The checks up to the restore are
    // EXPECTs, which let the test run on to it even when one fails.
    NavigationBar::Appearance saved = NavigationBar::appearance();
    NavigationBar::appearance().backgroundColor = Color::rgb255(20, 20, 30);
    NavigationBar::appearance().titleColor = Color::white();
    // Built after the proxy was changed, because a bar picks its look up from there when it is
    // created.
    NavigationBar bar;
    EXPECT_EQ(bar.backgroundColor(), Color::rgb255(20, 20, 30));
    EXPECT_EQ(bar.titleLabel()->textColor(), Color::white());
    NavigationBar::appearance() = saved;
    // Built after the restore, so it must have the default colour again; this shows that the
    // change did not stick.
    NavigationBar plain;
    EXPECT_EQ(plain.backgroundColor(), Color::barBackground());
    NavigationBar::Appearance custom;
    custom.backgroundColor = Color::black();
    // An appearance set on one bar replaces what that bar took from the proxy.
    plain.setStandardAppearance(custom);
    EXPECT_EQ(plain.backgroundColor(), Color::black());
}

TEST(NavigationBar, HidesWithAnimation) {
    NavigationBarScene s;
    s.nav->setNavigationBarHidden(true, true);
    // The controller reports the requested state immediately, while the bar view stays unhidden
    // until the fade has ended, since a hidden view could not be seen fading.
    EXPECT_TRUE(s.nav->isNavigationBarHidden());
    EXPECT_FALSE(s.bar().isHidden());
    RunLoop::main().advance(NavigationController::kTransitionDuration / 4);
    // The value in mid-animation is read from the presentation layer. A quarter of the way in it
    // must lie strictly between 0 and 1, whatever the timing curve.
    double alpha = s.bar().layer()->presentation().opacity;
    EXPECT_GT(alpha, 0.0);
    EXPECT_LT(alpha, 1.0);
    // A quarter plus a whole duration has now passed, so the animation is over.
    RunLoop::main().advance(NavigationController::kTransitionDuration);
    EXPECT_TRUE(s.bar().isHidden());
    s.nav->setNavigationBarHidden(false, false);
    EXPECT_FALSE(s.bar().isHidden());
    // Showing without animation must also undo the alpha that the fade-out changed, or the bar
    // would be unhidden but invisible.
    EXPECT_EQ(s.bar().alpha(), 1);
}

TEST(NavigationBar, ShowsTheItemsSearchBarAndHidesItWhenTheContentScrolls) {
    // The table gets the address of this object, so it is declared outside the loop and outlives
    // the tables of both passes. A hundred rows leave plenty to scroll.
    struct Rows : TableViewDataSource {
        long numberOfRowsInSection(TableView&, long) override { return 100; }
        TableViewCell::Ptr cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
            return tv.dequeueReusableCell("row", ip);
        }
    } rows;
    // Both settings go through the same steps; they may differ only while the content is scrolled
    // away from the top.
    for (bool hides : {true, false}) {
        SCOPED_TRACE(hides);
        foundation::ScopedVirtualClock clock;
        Window::Ptr window = Window::create({0, 0, 390, 844});
        window->setSafeAreaInsets({47, 0, 34, 0});
        auto page = std::make_shared<ViewController>();
        auto table = TableView::create({0, 0, 390, 844});
        table->registerCellClass<TableViewCell>("row");
        table->setDataSource(&rows);
        page->setView(table);
        page->setTitle("Stations");
        auto search = SearchController::create();
        page->navigationItem().setSearchController(search);
        page->navigationItem().setHidesSearchBarWhenScrolling(hides);
        auto nav = NavigationController::create(page);
        window->setRootViewController(nav);
        // Running the loop for a second lets the first layout happen by itself, without a call to
        // layoutIfNeeded().
        RunLoop::main().advance(1);

        NavigationBar& bar = nav->navigationBar();
        auto& searchBar = *search->searchBar();
        ASSERT_EQ(searchBar.superview(), &bar);
        EXPECT_FALSE(searchBar.isHidden());
        EXPECT_EQ(bar.frame().height(), 47 + 44 + NavigationBar::kSearchBarHeight);
        // Under the title, across the bar.
        EXPECT_EQ(searchBar.frame(), (Rect{0, 47 + 44, 390, NavigationBar::kSearchBarHeight}));
        EXPECT_GE(searchBar.frame().minY(), bar.titleLabel()->frame().maxY());

        // Scrolls relative to the current offset, because the resting offset of a table under a
        // bar need not be 0.
        table->setContentOffset({0, table->contentOffset().y + 200});
        RunLoop::main().advance(0.1);
        EXPECT_EQ(searchBar.isHidden(), hides);
        // When hiding, the bar gives up the search bar's height and returns to 47 + 44 = 91;
        // otherwise it keeps its full height.
        EXPECT_EQ(bar.frame().height(), 47 + 44 + (hides ? 0 : NavigationBar::kSearchBarHeight));
        // Back at the top it shows again.
        table->setContentOffset(table->minimumContentOffset());
        RunLoop::main().advance(0.1);
        EXPECT_FALSE(searchBar.isHidden());
        EXPECT_EQ(bar.frame().height(), 47 + 44 + NavigationBar::kSearchBarHeight);

        // A pushed controller without search: no search bar; back again: shown.
        auto detail = std::make_shared<ViewController>();
        nav->pushViewController(detail, false);
        RunLoop::main().advance(1);
        // The search bar is taken out of the bar here and not just hidden as it is by scrolling,
        // since it belongs to the other page's item.
        EXPECT_EQ(searchBar.superview(), nullptr);
        EXPECT_EQ(bar.frame().height(), 47 + 44);
        nav->popViewController(false);
        RunLoop::main().advance(1);
        EXPECT_EQ(searchBar.superview(), &bar);
    }
}

TEST(NavigationBar, TheSearchBarThenTheLargeTitleCollapseWithTheScrolling) {
    struct Rows : TableViewDataSource {
        long numberOfRowsInSection(TableView&, long) override { return 100; }
        TableViewCell::Ptr cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
            auto cell = tv.dequeueReusableCell("row", ip);
            cell->textLabel()->setText("Station " + std::to_string(ip.row + 1));
            return cell;
        }
    } rows;
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    window->setSafeAreaInsets({47, 0, 34, 0});
    auto page = std::make_shared<ViewController>();
    auto table = TableView::create({0, 0, 390, 844});
    table->registerCellClass<TableViewCell>("row");
    table->setDataSource(&rows);
    page->setView(table);
    page->setTitle("Stations");
    auto search = SearchController::create();
    page->navigationItem().setSearchController(search);
    auto nav = NavigationController::create(page);
    nav->navigationBar().setPrefersLargeTitles(true);
    window->setRootViewController(nav);
    RunLoop::main().advance(1);
    NavigationBar& bar = nav->navigationBar();
    auto& searchBar = *search->searchBar();
    // With the large title at 52 and the search bar at 56 this is 47 + 44 + 52 + 56 = 199.
    const double full =
        47 + 44 + NavigationBar::kLargeTitleHeight + NavigationBar::kSearchBarHeight;
    ASSERT_EQ(bar.frame().height(), full);
    // The resting offset, read before any scrolling. The cases add their distance to it, so it
    // must not be read again inside the loop.
    double top = table->contentOffset().y;
    double inset = page->view()->safeAreaInsets().top;

    // One scroll distance from rest with the bar height and alphas expected there. The first 56
    // points use up the search bar and the next 52 the large title. At 82, for example, the search
    // bar is gone and 26 of 52 remain, giving a height of 117 and an alpha of 0.5.
    struct Case {
        double scrolled, barHeight, searchAlpha, largeAlpha;
    } cases[] = {
        {0, full, 1, 1},
        {28, full - 28, 0.5, 1},          // the search bar half gone
        {56 + 26, 47 + 44 + 26, 0, 0.5},  // then the large title half
        {200, 47 + 44, 0, 0},
        {10, full - 10, 1 - 10.0 / 56, 1},  // and back
    };
    // The cases run in order on the same table, so the last one scrolls back from 200 to 10 and
    // checks that the collapse reverses.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scrolled);
        table->setContentOffset({0, top + c.scrolled});
        RunLoop::main().advance(0.05);
        window->layoutIfNeeded();
        EXPECT_NEAR(bar.frame().height(), c.barHeight, 1e-6);
        // Once fully collapsed the search bar is hidden, and its alpha and frame no longer matter.
        if (c.searchAlpha > 0) {
            EXPECT_FALSE(searchBar.isHidden());
            EXPECT_NEAR(searchBar.alpha(), c.searchAlpha, 1e-6);
            // The search bar stays attached to the bottom edge of the bar as that edge moves up.
            EXPECT_NEAR(searchBar.frame().maxY(), bar.bounds().maxY(), 1e-6);
        } else {
            EXPECT_TRUE(searchBar.isHidden());
        }
        EXPECT_NEAR(bar.largeTitleLabel()->alpha(), c.largeAlpha, 1e-6);
        // The small title fades in as the large one goes.
        EXPECT_NEAR(bar.titleLabel()->alpha(), 1 - c.largeAlpha, 1e-6);
        if (c.largeAlpha < 1) EXPECT_EQ(bar.titleLabel()->text(), "Stations");
        // The content's insets stay put: it scrolls up under the shrinking bar.
        EXPECT_EQ(page->view()->safeAreaInsets().top, inset);
    }
}

#include <fstream>

#include "ui/Image.h"
#include "ui/Renderer.h"

namespace {
// Renders the view at scale 2 into the test's binary directory for a person to look at; nothing is
// compared. A failed ASSERT leaves only this helper, and the calling test goes on.
void writeSnapshot(View& view, const std::string& name) {
    auto png = Renderer::snapshot(view, 2)->pngData();
    ASSERT_TRUE(png.ok());
    std::ofstream(std::string(TEST_BINARY_DIR) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));
}
}  // namespace

TEST(NavigationBar, LongBackTitleTitleAndButtonsNeverOverlap) {
    for (double width : {320.0, 390.0, 1024.0}) {
        SCOPED_TRACE(width);
        NavigationBarScene s;
        // Replaces the scene's width of 390, so that the narrow and the wide case lay out the same
        // three texts.
        s.window->transitionToSize({width, 844});
        s.a->setTitle("Alle Sender aus Berlin und Brandenburg in einer Liste");
        s.b->setTitle("Rundfunk Berlin-Brandenburg Kulturradio mit langem Namen");
        s.b->navigationItem().setRightBarButtonItem(
            BarButtonItem::withTitle("Bearbeiten", [](BarButtonItem&) {}));
        s.nav->pushViewController(s.b, false);
        s.window->layoutIfNeeded();
        auto& bar = s.bar();
        ASSERT_TRUE(bar.backButton());
        ASSERT_EQ(bar.rightButtons().size(), 1u);
        Rect back = bar.backButton()->frame();
        Rect right = bar.rightButtons()[0]->frame();
        Rect title = bar.titleLabel()->frame();
        EXPECT_GE(back.minX(), 0);
        EXPECT_LE(right.maxX(), width);
        // Together with the next check this fixes the order back, title, right button from left to
        // right; touching edges are allowed.
        EXPECT_LE(back.maxX(), title.minX()) << "back title runs into the title";
        EXPECT_LE(title.maxX(), right.minX()) << "title runs into the right button";
        // Without a minimum, a title squeezed to nothing would pass the overlap checks.
        EXPECT_GT(title.width(), 40);
        // The title truncates (its full text is wider than the room it got).
        EXPECT_LT(title.width(), bar.titleLabel()->sizeThatFits({1e6, 44}).width);
        writeSnapshot(bar, "navigation-bar-long-titles-" + std::to_string(int(width)) + ".png");
    }
}

TEST(NavigationBar, AShortTitleStaysCentredOnTheBar) {
    NavigationBarScene s;
    s.nav->pushViewController(s.b, false);
    s.window->layoutIfNeeded();
    // The back button takes room on the left and nothing does on the right, yet the title's middle
    // stays at 390 / 2 = 195, give or take half a point for rounding.
    EXPECT_NEAR(s.bar().titleLabel()->frame().midX(), 195, 0.5);
}

TEST(NavigationBar, APagesAppearanceComesBackWhenItShowsAgainAndDoesNotPassToTheNext) {
    NavigationBarScene s;
    auto c = std::make_shared<ViewController>();
    const Color dark = Color::rgb255(20, 20, 30);
    NavigationBar::Appearance rootLook = s.bar().standardAppearance();
    s.nav->pushViewController(s.b, false);
    // A copy: changing its fields does nothing to the bar until it is handed back through
    // setStandardAppearance().
    auto look = s.bar().standardAppearance();
    look.backgroundColor = dark;
    look.titleColor = Color::white();
    s.bar().setStandardAppearance(look);  // what the pushed page sets for itself
    EXPECT_EQ(s.bar().backgroundColor(), dark);

    s.nav->pushViewController(c, false);
    // The next page starts from the look the bar had for the root, not from the one the page below
    // it set.
    EXPECT_EQ(s.bar().standardAppearance().backgroundColor, rootLook.backgroundColor);
    EXPECT_NE(s.bar().backgroundColor(), dark);
    s.nav->popViewController(false);
    // The pop brings back the dark look without anyone setting it again, so it is remembered for
    // that page while another one covers it.
    EXPECT_EQ(s.bar().backgroundColor(), dark);
    EXPECT_EQ(s.bar().titleLabel()->textColor(), Color::white());
    s.nav->popViewController(false);
    EXPECT_NE(s.bar().backgroundColor(), dark);
    EXPECT_EQ(s.bar().standardAppearance().titleColor, rootLook.titleColor);

    // Animated, the pop restores the look as well.
    s.nav->pushViewController(s.b, false);
    s.bar().setStandardAppearance(look);
    s.nav->popViewController(true);
    // One second is meant to outlast the transition, so the look is checked after the pop has
    // finished.
    RunLoop::main().advance(1);
    EXPECT_NE(s.bar().backgroundColor(), dark);
}
