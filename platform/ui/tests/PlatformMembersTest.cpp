// Members the browse, player and settings screens read: the scroll indicators' flash, the
// status bar's frame, the search bar placement, the section-header top padding and colours
// given in Display-P3.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/Color.h"
#include "ui/NavigationItem.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

TEST(ScrollIndicators, AFlashShowsTheBarsOfTheAxesThatScrollThenFadesThem) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto scroll = ScrollView::create({0, 0, 390, 400});
    window->addSubview(scroll);
    scroll->setContentSize({390, 1600});
    scroll->setContentOffset({0, 600});
    window->layoutIfNeeded();
    scroll->flashScrollIndicators();
    auto bar = scroll->verticalScrollIndicator();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->superview(), scroll.get());
    EXPECT_GT(bar->alpha(), 0.3);
    // A quarter of the content shows: a quarter of the track, half way down it.
    Rect f = bar->frame();
    EXPECT_NEAR(f.height(), (400 - 6) / 4.0, 0.01);
    EXPECT_NEAR(f.minY() - scroll->bounds().minY(), 3 + 0.5 * (394 - f.height()), 0.01);
    EXPECT_NEAR(f.maxX(), scroll->bounds().maxX() - 3, 0.01);
    EXPECT_EQ(scroll->horizontalScrollIndicator(), nullptr);  // nothing to scroll across
    RunLoop::main().advance(0.5);
    EXPECT_GT(bar->alpha(), 0.3);
    RunLoop::main().advance(1);
    EXPECT_EQ(bar->alpha(), 0);
    // Hidden indicators do not flash.
    scroll->setShowsVerticalScrollIndicator(false);
    scroll->flashScrollIndicators();
    EXPECT_EQ(bar->alpha(), 0);
}

TEST(StatusBar, ItsFrameIsTheKeyWindowsTopSafeArea) {
    auto window = Window::create({0, 0, 390, 844});
    window->setSafeAreaInsets({47, 0, 34, 0});
    window->makeKeyAndVisible();
    EXPECT_EQ(Application::shared().statusBarFrame(), (Rect{0, 0, 390, 47}));
}

TEST(StoredMembers, SearchBarPlacementAndSectionHeaderTopPadding) {
    NavigationItem item;
    EXPECT_EQ(item.preferredSearchBarPlacement(), NavigationItemSearchBarPlacement::Automatic);
    item.setPreferredSearchBarPlacement(NavigationItemSearchBarPlacement::Stacked);
    EXPECT_EQ(item.preferredSearchBarPlacement(), NavigationItemSearchBarPlacement::Stacked);

    auto table = TableView::create({0, 0, 390, 600}, TableViewStyle::Grouped);
    EXPECT_EQ(table->sectionHeaderTopPadding(), TableViewAutomaticDimension);
    table->setSectionHeaderTopPadding(0);
    EXPECT_EQ(table->sectionHeaderTopPadding(), 0);
    table->layoutIfNeeded();
    EXPECT_EQ(table->rectForSection(0), Rect{});  // no section: no padding drawn either
}

TEST(DisplayP3, ComponentsConvertToSRGBAndOutOfGamutValuesAreClamped) {
    struct Case {
        double r, g, b;
        double er, eg, eb;
    };
    // Expected values worked out from the two spaces' primaries (D65 white, sRGB's transfer
    // curve on both sides).
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},
        {1, 1, 1, 1, 1, 1},
        {0.5, 0.5, 0.5, 0.5, 0.5, 0.5},  // greys stay put
        {1, 0, 0, 1, 0, 0},              // P3 red is beyond sRGB: clamped
        {0, 1, 0, 0, 1, 0},              // so is P3 green
        {126 / 255.0, 211 / 255.0, 33 / 255.0, 0.3640, 0.8379, 0},  // the player's slider
        {0.8, 0.2, 0.4, 0.8715, 0.0939, 0.3980},
        {-0.2, 1.4, 0.5, 0, 1, 0.4320},  // components outside 0..1 clamp first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b);
        Color s = Color::colorWithDisplayP3Red(c.r, c.g, c.b, 0.5);
        EXPECT_NEAR(s.r, c.er, 0.002);
        EXPECT_NEAR(s.g, c.eg, 0.002);
        EXPECT_NEAR(s.b, c.eb, 0.002);
        EXPECT_EQ(s.a, 0.5);
        EXPECT_GE(std::min({s.r, s.g, s.b}), 0);
        EXPECT_LE(std::max({s.r, s.g, s.b}), 1);
    }
}
