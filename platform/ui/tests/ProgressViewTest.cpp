/*
 * Runs a progress view on a virtual clock and compares two widths of its bar: the model frame,
 * which takes the new value at once, and the layer's presentation frame, which gets there over the
 * animation.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Layer.h"
#include "ui/ProgressView.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

TEST(ProgressView, ProgressIsClampedAndAnimatedMovesTheBarOverTime) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto progress = ProgressView::create();
    progress->setFrame({0, 0, 200, ProgressView::kHeight});
    window->addSubview(progress);
    window->layoutIfNeeded();

    progress->setProgress(1.5f);
    EXPECT_EQ(progress->progress(), 1.0f);
    progress->setProgress(-1);
    EXPECT_EQ(progress->progress(), 0.0f);
    EXPECT_EQ(progress->progressBar().frame().size.width, 0);

    progress->setProgress(0.5f, true);
    EXPECT_EQ(progress->progressBar().frame().size.width, 100);  // the model at once
    // Halfway, the bar must be between its ends; the loose 5 and 95 leave the easing curve free.
    RunLoop::main().advance(ProgressView::kAnimationDuration / 2);
    double mid = progress->progressBar().layer()->presentation().frame().size.width;
    EXPECT_GT(mid, 5);
    EXPECT_LT(mid, 95);
    RunLoop::main().advance(1);
    EXPECT_EQ(progress->progressBar().layer()->presentation().frame().size.width, 100);

    // The bar follows the width.
    progress->setFrame({0, 0, 300, ProgressView::kHeight});
    // Progress is still 0.5, so 300 points give 150.
    window->layoutIfNeeded();
    EXPECT_EQ(progress->progressBar().frame().size.width, 150);
}
