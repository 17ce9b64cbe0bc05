/*
 * Renders small black and white scenes and reads single pixels to check what a blur view makes of
 * the content behind it, then checks a bar button's badge through its frame and hidden state. The
 * blur view is added after the content it covers, since it works on what has been drawn before it.
 * Tests of animated effects run on a virtual clock or a hand-driven animator and compare the
 * presented fraction instead of pixels.
 */
#include <gtest/gtest.h>
#include <cmath>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/BarButtonBadge.h"
#include "ui/BarButtonItem.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/PropertyAnimator.h"
#include "ui/Renderer.h"
#include "ui/VisualEffectView.h"

using namespace ui;
using foundation::RunLoop;

namespace {

// Black and white stripes 4 points wide under a blur view on the right half.
View::Ptr stripes(const VisualEffectView::Ptr& blur) {
    auto root = View::create({0, 0, 80, 40});
    root->setBackgroundColor(Color::white());
    // Bars start at every eighth point and are 4 wide, so black and white cover equal shares and
    // average to 0.5. The left half has no blur over it and serves as the comparison.
    for (int x = 0; x < 80; x += 8) {
        auto bar = View::create({double(x), 0, 4, 40});
        bar->setBackgroundColor(Color::black());
        root->addSubview(bar);
    }
    blur->setFrame({40, 0, 40, 40});
    root->addSubview(blur);
    return root;
}

// How far the pixels of a column range stray from their mean brightness.
double contrast(const Image& image, int x0, int x1) {
    // Returns the gap between the brightest and the darkest pixel in row 20, the middle of the
    // scene at scale 1. Red alone is enough because the stripes are black and white. The column x1
    // is not included, and an empty range would give -1.
    double lo = 1, hi = 0;
    for (int x = x0; x < x1; ++x) {
        double v = image.pixelColor(x, 20).r;
        lo = std::min(lo, v), hi = std::max(hi, v);
    }
    return hi - lo;
}

}  // namespace

TEST(VisualEffectView, BlursWhatLiesBehindItAndTintsIt) {
    auto blur = VisualEffectView::create(BlurEffect(BlurEffectStyle::Light));
    auto root = stripes(blur);
    auto image = Renderer::snapshot(*root, 1);
    // Both ranges keep 8 pixels away from the borders of their half, so neither the edge of the
    // blur nor the edge of the scene affects the result.
    EXPECT_GT(contrast(*image, 8, 32), 0.9);    // untouched stripes
    EXPECT_LT(contrast(*image, 48, 72), 0.25);  // blurred stripes
    // The light tint lifts the mean towards white.
    EXPECT_GT(image->pixelColor(60, 20).r, 0.55);
}

TEST(VisualEffectView, AtTwiceTheScaleItMatchesAFullResolutionBlur) {
    // Black on the left, white on the right: the blur turns the edge into a ramp, which a
    // blur worked at a lower resolution must reproduce without steps.
    auto root = View::create({0, 0, 120, 40});
    root->setBackgroundColor(Color::white());
    auto black = View::create({0, 0, 60, 40});
    black->setBackgroundColor(Color::black());
    root->addSubview(black);
    auto blur = VisualEffectView::create(BlurEffect(BlurEffectStyle::Light), {0, 0, 120, 40});
    root->addSubview(blur);
    // The blur is hidden for the first snapshot to get the bare backdrop at the same scale. It is
    // shown again for the second, so both images come from one tree.
    blur->setHidden(true);
    auto backdrop = Renderer::snapshot(*root, 2);
    blur->setHidden(false);
    auto image = Renderer::snapshot(*root, 2);
    // The same strength worked on every pixel, then the light tint (white at 0.3) over it.
    auto expected = backdrop->blurred(BlurEffect(BlurEffectStyle::Light).blurRadius() / 2);
    double worst = 0, steepest = 0;
    for (int x = 0; x < image->pixelWidth(); ++x) {
        // White at 0.3 over the blurred value keeps 0.7 of it, so black ends up at 0.3 and white
        // stays at 1. Row 40 is the middle of the image at scale 2.
        const double want = 0.7 * expected->pixelColor(x, 40).r + 0.3;
        worst = std::max(worst, std::abs(image->pixelColor(x, 40).r - want));
        if (x > 0)
            steepest = std::max(
                steepest, std::abs(image->pixelColor(x, 40).r - image->pixelColor(x - 1, 40).r));
    }
    EXPECT_LT(worst, 0.03);
    // The largest step between neighbouring pixels shows whether the coarser blur leaves visible
    // blocks, which a small overall error could still hide.
    EXPECT_LT(steepest, 0.03);
    // The edge is at pixel 120, and the samples lie 20 pixels to either side of it.
    EXPECT_GT(image->pixelColor(140, 40).r - image->pixelColor(100, 40).r, 0.2);  // a ramp
}

TEST(VisualEffectView, AKeptBlurFollowsAChangedBackdrop) {
    auto blur = VisualEffectView::create(BlurEffect(BlurEffectStyle::Dark));
    auto root = stripes(blur);
    auto first = Renderer::snapshot(*root, 2);
    // Pixel (120, 40) is point (60, 20) at scale 2, the centre of the blurred half.
    const double striped = first->pixelColor(120, 40).r;
    // Without the stripes the backdrop is white; the blur must not show the old one.
    for (auto& bar : root->subviews())
        if (bar != blur) bar->setHidden(true);
    auto plain = Renderer::snapshot(*root, 2);
    EXPECT_GT(plain->pixelColor(120, 40).r, striped + 0.05);
    for (auto& bar : root->subviews()) bar->setHidden(false);
    auto again = Renderer::snapshot(*root, 2);
    // The scene is back to its first state, so the pixels must match exactly and not just closely.
    // Steps of 7 against a stripe period of 16 pixels make the samples fall at different places
    // within the stripes.
    for (int x = 80; x < 160; x += 7)
        EXPECT_EQ(again->pixels()[40 * again->pixelWidth() + x],
                  first->pixels()[40 * first->pixelWidth() + x])
            << x;
}

TEST(VisualEffectView, WithoutEffectItShowsTheBackdropUnchanged) {
    auto blur = VisualEffectView::create();
    auto root = stripes(blur);
    auto image = Renderer::snapshot(*root, 1);
    EXPECT_GT(contrast(*image, 48, 72), 0.9);
}

TEST(VisualEffectView, ReduceTransparencyShowsTheTintOpaque) {
    VisualEffectView::setReduceTransparencyEnabled(true);
    auto blur = VisualEffectView::create(BlurEffect(BlurEffectStyle::Dark));
    auto root = stripes(blur);
    auto image = Renderer::snapshot(*root, 1);
    // The setting is static and shared by all effect views, so it is put back as soon as the
    // snapshot exists; otherwise it would carry over into later tests.
    VisualEffectView::setReduceTransparencyEnabled(false);
    EXPECT_LT(contrast(*image, 48, 72), 0.01);
    EXPECT_NEAR(image->pixelColor(60, 20).r, 0.11, 0.02);
}

TEST(VisualEffectView, AnEffectSetInAnAnimationFadesIn) {
    foundation::ScopedVirtualClock clock;
    auto blur = VisualEffectView::create();
    EXPECT_EQ(blur->presentedFraction(), 0);
    View::animate(0.4, 0, AnimationOptionCurveLinear,
                  [&] { blur->setEffect(BlurEffect(BlurEffectStyle::Dark)); });
    RunLoop::main().advance(0.2);
    // Linear timing makes the fraction the elapsed share, 0.2 / 0.4 = 0.5. At 0.5 seconds the
    // animation is over and the fraction must be exactly 1.
    EXPECT_NEAR(blur->presentedFraction(), 0.5, 1e-6);
    RunLoop::main().advance(0.3);
    EXPECT_EQ(blur->presentedFraction(), 1);
}

TEST(VisualEffectView, APausedAnimatorSelectsAStrengthInBetween) {
    foundation::ScopedVirtualClock clock;
    auto blur = VisualEffectView::create();
    auto animator = PropertyAnimator::create(1, AnimationCurve::Linear);
    animator->addAnimations([&] { blur->setEffect(BlurEffect(BlurEffectStyle::Dark)); });
    animator->setPausesOnCompletion(true);
    // The animator is never started. Setting its fraction alone moves the effect, and the linear
    // curve makes both numbers equal.
    animator->setFractionComplete(0.3);
    EXPECT_NEAR(blur->presentedFraction(), 0.3, 1e-6);
    animator->setFractionComplete(0.8);
    EXPECT_NEAR(blur->presentedFraction(), 0.8, 1e-6);
    animator->stopAnimation(true);
}

TEST(BarButtonBadge, ShowsTheValueAtItsOriginAndHidesAtZero) {
    auto button = View::create({0, 0, 30, 30});
    auto item = BarButtonItem::withCustomView(button);
    item->setShouldHideBadgeAtZero(true);
    item->setBadgeOriginX(20);
    item->setBadgeValue("3");
    // The reference is kept through all the later changes of value, so the item has to update this
    // one badge instead of making a new one.
    BarButtonBadge& badge = item->badge();
    EXPECT_EQ(badge.superview(), button.get());
    EXPECT_FALSE(badge.isHidden());
    EXPECT_EQ(badge.frame().minX(), 20);
    // A single digit must not make the badge narrower than it is high; longer text such as 128
    // widens it.
    EXPECT_GE(badge.frame().width(), badge.frame().height());
    item->setBadgeValue("0");
    EXPECT_TRUE(badge.isHidden());
    item->setShouldHideBadgeAtZero(false);
    // Changing the setting applies at once to the value already shown, without setting it again.
    // An empty value hides the badge even with the setting off.
    EXPECT_FALSE(badge.isHidden());
    item->setBadgeValue("");
    EXPECT_TRUE(badge.isHidden());
    item->setBadgeValue("128");
    EXPECT_GT(badge.frame().width(), badge.frame().height());
}
