// The download ring, drawn and read back pixel by pixel.
#include <gtest/gtest.h>

#include <array>

#include "lists/ProgressCircleView.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"
#include "ui/ShapeLayer.h"
#include "ui/View.h"

namespace tunora {
namespace {

// Opaque pixels in each quadrant of a snapshot at scale 1, clockwise from the top right.
std::array<int, 4> inkByQuadrant(ProgressCircleView& view) {
    // Layout has to run first: the ring layer does not exist until the view's first layout, so a
    // snapshot taken earlier would miss a progress value set beforehand.
    view.layoutIfNeeded();
    auto image = ui::Renderer::snapshot(view, 1);
    std::array<int, 4> ink{};
    const int w = image->pixelWidth(), h = image->pixelHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Pixels less than half opaque are skipped, so the faint smoothed edges of the stroke
            // do not count as ink in a neighbouring quadrant.
            if (image->pixelColor(x, y).a < 0.5) continue;
            const bool right = x >= w / 2, bottom = y >= h / 2;
            // In a 40 by 40 image the halves split at 20: pixel (30, 5) counts in 0, (30, 30) in
            // 1, (5, 30) in 2 and (5, 5) in 3.
            ink[right ? (bottom ? 1 : 0) : (bottom ? 2 : 3)]++;
        }
    return ink;
}

TEST(ProgressCircleViewTest, AQuarterFillsFromTwelveToThree) {
    auto view = ProgressCircleView::create({0, 0, 40, 40});
    view->setProgress(0.25);
    const auto ink = inkByQuadrant(*view);
    EXPECT_GT(ink[0], 20);
    EXPECT_EQ(ink[1], 0);
    EXPECT_EQ(ink[2], 0);
    EXPECT_EQ(ink[3], 0);
}

TEST(ProgressCircleViewTest, AValueSetBeforeLayoutShowsAfterIt) {
    auto view = ProgressCircleView::create({0, 0, 40, 40});
    view->setProgress(0.5);
    EXPECT_FALSE(view->ringLayer());  // nothing drawn before the first layout
    const auto ink = inkByQuadrant(*view);
    ASSERT_TRUE(view->ringLayer());
    EXPECT_DOUBLE_EQ(view->ringLayer()->strokeEnd(), 0.5);
    EXPECT_GT(ink[1], 20);
    // Half a turn clockwise from twelve ends at six, so the bottom right holds ink and the bottom
    // left must stay empty.
    EXPECT_EQ(ink[2], 0);
}

TEST(ProgressCircleViewTest, NonPositiveWidthDrawsTwoWide) {
    for (double width : {0.0, -3.0}) {
        auto view = ProgressCircleView::create({0, 0, 40, 40});
        view->setLineWidth(width);
        view->setProgress(1);
        view->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(view->lineWidth(), 2);
        EXPECT_DOUBLE_EQ(view->ringLayer()->lineWidth(), 2);
    }
    auto negative = ProgressCircleView::create({0, 0, 40, 40});
    negative->setProgress(-1);
    negative->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(negative->progress(), 0);
}

TEST(ProgressCircleViewTest, TrackOnlyWithAColour) {
    auto bare = ProgressCircleView::create({0, 0, 40, 40});
    const auto none = inkByQuadrant(*bare);
    // Progress was not set here, so any ink would have to come from a track drawn without a
    // colour.
    EXPECT_EQ(none[0] + none[1] + none[2] + none[3], 0);
    EXPECT_FALSE(bare->backgroundRingLayer()->strokeColor().has_value());

    auto tracked = ProgressCircleView::create({0, 0, 40, 40});
    tracked->setRingColor(ui::Color(0.5, 0.5, 0.5));
    const auto track = inkByQuadrant(*tracked);
    // Progress is still unset, so the ink in all four quadrants is the track's alone.
    for (int q : track) EXPECT_GT(q, 20);
}

TEST(ProgressCircleViewTest, ProgressNeverAnimates) {
    auto view = ProgressCircleView::create({0, 0, 40, 40});
    view->layoutIfNeeded();
    ui::View::animate(1.0, [&] { view->setProgress(0.75); });
    // Read straight after the block: a one-second animation would still show a value near its
    // start, while an immediate change already shows 0.75.
    EXPECT_DOUBLE_EQ(view->ringLayer()->presentation().customValue("strokeEnd", 1), 0.75);
    EXPECT_DOUBLE_EQ(view->ringLayer()->strokeEnd(), 0.75);
}

}  // namespace
}  // namespace tunora
