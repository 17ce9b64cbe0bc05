/*
 * Taps a page control through its window and records the current page at each value-changed event,
 * then sets pages from code and checks that the page is clamped and the record unchanged. A second
 * test covers hiding and size.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "ui/PageControl.h"
#include "ui/Window.h"

using namespace ui;

TEST(PageControl, TapsBesideTheCurrentDotStepOnePageAndStopAtTheEnds) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto pages = PageControl::create({0, 100, 390, PageControl::kHeight});
    window->addSubview(pages);
    pages->setNumberOfPages(3);
    std::vector<long> changes;
    pages->addTarget(nullptr, ControlEventValueChanged, [&](Control& c, unsigned) {
        changes.push_back(static_cast<PageControl&>(c).currentPage());
    });
    auto tap = [&](double x) {
        window->sendTouch(1, TouchPhase::Began, {x, 110});
        window->sendTouch(1, TouchPhase::Ended, {x, 110});
    };
    tap(300);
    tap(300);
    tap(300);  // already on the last page
    tap(20);
    EXPECT_EQ(changes, (std::vector<long>{1, 2, 1}));
    // From code: clamped, no event; fewer pages pull the current page in.
    pages->setCurrentPage(9);
    EXPECT_EQ(pages->currentPage(), 2);
    pages->setNumberOfPages(2);
    EXPECT_EQ(pages->currentPage(), 1);
    EXPECT_EQ(changes.size(), 3u);
}

TEST(PageControl, HidesForASinglePageWhenAsked) {
    PageControl pages;
    pages.setHidesForSinglePage(true);
    pages.setNumberOfPages(1);
    EXPECT_TRUE(pages.isHidden());
    pages.setNumberOfPages(4);
    EXPECT_FALSE(pages.isHidden());
    // 28 + 27 + 18 = 73: a share for each of the four pages, one for each of the three gaps
    // between them, and a fixed rest.
    EXPECT_EQ(pages.sizeForNumberOfPages(4).width, 4 * 7 + 3 * 9 + 18);
}
