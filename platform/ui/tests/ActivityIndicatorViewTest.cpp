/*
 * Drives the spinner through start, stop and release, and checks its step counter and visibility
 * after each. A virtual clock is set up first, so time passes when the test advances the main run
 * loop and not by waiting.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/ActivityIndicatorView.h"

using namespace ui;
using foundation::RunLoop;

TEST(ActivityIndicatorView, SpinsOnTheRunLoopClockOnlyWhileAnimating) {
    foundation::ScopedVirtualClock clock;
    auto spinner = ActivityIndicatorView::create();
    EXPECT_TRUE(spinner->isHidden());  // stopped and hidden when stopped
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    // The extra 0.01 puts the third step clearly in the past, so rounding cannot leave the count
    // at 2.
    RunLoop::main().advance(ActivityIndicatorView::kStepInterval * 3 + 0.01);
    EXPECT_EQ(spinner->animationStep(), 3);
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    RunLoop::main().advance(1);
    EXPECT_EQ(spinner->animationStep(), 3);

    spinner->setHidesWhenStopped(false);
    EXPECT_FALSE(spinner->isHidden());
    spinner->startAnimating();
    RunLoop::main().advance(1.01);  // a full turn
    // The counter went on from 3 and wrapped round to 3 again.
    EXPECT_EQ(spinner->animationStep(), 3);
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->isHidden());
}

TEST(ActivityIndicatorView, StopsWhenReleasedWhileAnimating) {
    foundation::ScopedVirtualClock clock;
    {
        auto spinner = ActivityIndicatorView::create(ActivityIndicatorViewStyle::Large);
        EXPECT_EQ(spinner->intrinsicContentSize(), (Size{37, 37}));
        spinner->startAnimating();
    }
    RunLoop::main().advance(1);  // the timer no longer touches the released view
}
