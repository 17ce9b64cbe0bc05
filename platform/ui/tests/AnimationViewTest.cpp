#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/AnimationView.h"
#include "ui/Image.h"
#include "ui/Renderer.h"

using namespace ui;
using foundation::RunLoop;

TEST(AnimationView, LoadsPlaysAndReportsCompletion) {
    foundation::ScopedVirtualClock clock;
    Image::setResourceDirectories({TEST_FIXTURES_DIR});
    auto view = AnimationView::named("box");
    ASSERT_TRUE(view->hasAnimation());
    EXPECT_EQ(view->endFrame(), 30);
    EXPECT_EQ(view->frameRate(), 30);
    EXPECT_EQ(view->frame(), Rect(0, 0, 100, 100));
    EXPECT_FALSE(AnimationView::named("missing")->hasAnimation());

    // Frame 0 draws the box on the left, the last frame on the right.
    auto left = Renderer::snapshot(*view, 1);
    EXPECT_GT(left->pixelColor(25, 50).a, 0.9);
    EXPECT_LT(left->pixelColor(75, 50).a, 0.1);
    view->setCurrentProgress(1);
    auto right = Renderer::snapshot(*view, 1);
    EXPECT_GT(right->pixelColor(74, 50).a, 0.9);

    std::vector<bool> results;
    view->playFromProgress(0, 1, [&](bool f) { results.push_back(f); });
    EXPECT_TRUE(view->isAnimationPlaying());
    RunLoop::main().advance(0.5);
    EXPECT_NEAR(view->currentFrame(), 15, 1.01);
    RunLoop::main().advance(0.6);
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(view->currentFrame(), 30);
    EXPECT_FALSE(view->isAnimationPlaying());

    // Stopping a running play reports it unfinished and goes back to the start.
    view->playFromFrame(0, 30, [&](bool f) { results.push_back(f); });
    RunLoop::main().advance(0.2);
    view->stop();
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
    EXPECT_EQ(view->currentFrame(), 0);
    // A new play replaces the running one (which ends unfinished).
    view->playToProgress(1, [&](bool f) { results.push_back(f); });
    view->playToFrame(10, [&](bool f) { results.push_back(f); });
    RunLoop::main().advance(1);
    EXPECT_EQ(results, (std::vector<bool>{true, false, false, true}));
    EXPECT_FALSE(view->loadJSON("{not json", "bad"));
    EXPECT_TRUE(view->hasAnimation());
    Image::setResourceDirectories({});
}

// A favourite button set up again at the frame it shows draws nothing again.
TEST(AnimationView, TheFrameItShowsAgainAsksNothingToDrawAgain) {
    foundation::ScopedVirtualClock clock;
    Image::setResourceDirectories({TEST_FIXTURES_DIR});
    auto view = AnimationView::named("box");
    ASSERT_TRUE(view->hasAnimation());
    view->setCurrentProgress(0.5);
    const auto drawn = view->layer()->contentVersion();
    view->setCurrentProgress(0.5);
    view->setCurrentFrame(view->currentFrame());
    EXPECT_EQ(view->layer()->contentVersion(), drawn);
    view->setCurrentProgress(1);
    EXPECT_GT(view->layer()->contentVersion(), drawn);
    EXPECT_EQ(view->currentFrame(), 30);
    // Stopped where it stands, at the start: nothing to draw again.
    view->stop();
    EXPECT_EQ(view->currentFrame(), 0);
    const auto stopped = view->layer()->contentVersion();
    view->stop();
    EXPECT_EQ(view->layer()->contentVersion(), stopped);
    // A play stopped at the frame it is on still ends, unfinished.
    std::vector<bool> results;
    view->playFromFrame(0, 30, [&](bool f) { results.push_back(f); });
    RunLoop::main().advance(0.2);
    view->setCurrentFrame(view->currentFrame());
    EXPECT_FALSE(view->isAnimationPlaying());
    EXPECT_EQ(results, std::vector<bool>{false});
    Image::setResourceDirectories({});
}
