/*
 * Drives a blur view whose strength is the completed fraction of a property animator, and compares
 * the intensity it stores with the fraction its inner effect view presents. The two values are
 * separate: the stored one changes at once, the presented one is read after the main run loop has
 * turned. So the tests set an intensity, run the loop and then read. Each test creates the virtual
 * clock before the view, so that animation time moves by advancing the loop and not by waiting.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "toolkit/BlurEffectView.h"
#include "toolkit/BlurIntensityLayer.h"
#include "ui/PropertyAnimator.h"

namespace tunora {
namespace {

using foundation::RunLoop;

TEST(BlurEffectView, StartsWithoutBlurInTheDarkStyle) {
    foundation::ScopedVirtualClock clock;
    auto view = std::make_shared<BlurEffectView>(ui::Rect{0, 0, 100, 100});
    view->layoutIfNeeded();
    EXPECT_EQ(view->effect().style(), ui::BlurEffectStyle::Dark);
    EXPECT_EQ(view->visualEffectView()->frame(), view->bounds());
    EXPECT_EQ(view->intensity(), 0);
    EXPECT_EQ(view->visualEffectView()->presentedFraction(), 0);
    EXPECT_FALSE(view->isUserInteractionEnabled());
}

// Only the presented fraction is limited to 0 to 1; the getter returns what was set. So 1.7 shows
// as 1.0 and -0.5 as 0.0, while intensity() still gives 1.7 and -0.5.
TEST(BlurEffectView, IntensityOutsideTheRangeShowsNoneOrTheFullEffectAndIsKept) {
    foundation::ScopedVirtualClock clock;
    auto view = std::make_shared<BlurEffectView>();
    view->setIntensity(0.4);
    RunLoop::main().runUntilIdle();
    EXPECT_NEAR(view->visualEffectView()->presentedFraction(), 0.4, 1e-9);
    view->setIntensity(1.7);
    RunLoop::main().runUntilIdle();
    EXPECT_NEAR(view->visualEffectView()->presentedFraction(), 1.0, 1e-9);
    EXPECT_EQ(view->intensity(), 1.7);
    view->setIntensity(-0.5);
    RunLoop::main().runUntilIdle();
    EXPECT_NEAR(view->visualEffectView()->presentedFraction(), 0.0, 1e-9);
    EXPECT_EQ(view->intensity(), -0.5);
}

TEST(BlurEffectView, AChangeInsideAViewAnimationMovesTheBlurSmoothly) {
    foundation::ScopedVirtualClock clock;
    // Timers that tests before this one in the same process left on the loop are not the
    // view's.
    const auto timersBefore = RunLoop::main().timerCount();
    auto view = std::make_shared<BlurEffectView>();
    ui::View::animate(0.3, 0, ui::AnimationOptionCurveLinear, [&] { view->setIntensity(1); });
    // The stored value jumps to the target inside the animation block, although nothing of the
    // blur is presented yet.
    EXPECT_EQ(view->intensity(), 1);
    RunLoop::main().runUntilIdle();
    EXPECT_NEAR(view->visualEffectView()->presentedFraction(), 0, 1e-9);
    RunLoop::main().advance(0.1);
    // A linear run of 0.3 s is one third done after 0.1 s. The tolerance of 0.03 is worth 9 ms of
    // that run.
    EXPECT_NEAR(view->visualEffectView()->presentedFraction(), 1.0 / 3, 0.03);
    RunLoop::main().advance(0.1);
    EXPECT_NEAR(view->visualEffectView()->presentedFraction(), 2.0 / 3, 0.03);
    // The three steps add up to 0.35 s, past the end of the 0.3 s run, so the final value must be
    // exact.
    RunLoop::main().advance(0.15);
    EXPECT_NEAR(view->visualEffectView()->presentedFraction(), 1.0, 1e-9);
    // The frame-by-frame redraw ended with the animation.
    EXPECT_LE(RunLoop::main().timerCount(), timersBefore);
}

TEST(BlurEffectView, ANewEffectKeepsTheIntensityAndShowsItAtTheNextChange) {
    foundation::ScopedVirtualClock clock;
    auto view = std::make_shared<BlurEffectView>();
    view->setIntensity(0.6);
    RunLoop::main().runUntilIdle();
    auto before = view->propertyAnimator();
    view->setEffect(ui::BlurEffect(ui::BlurEffectStyle::Light));
    EXPECT_NE(view->propertyAnimator(), before);
    EXPECT_EQ(view->intensity(), 0.6);
    EXPECT_EQ(view->propertyAnimator()->fractionComplete(), 0);
    // Setting the same number again has to reach the new animator, which stands at 0; skipping
    // equal values would leave the new effect without blur.
    view->setIntensity(0.6);
    RunLoop::main().runUntilIdle();
    EXPECT_NEAR(view->propertyAnimator()->fractionComplete(), 0.6, 1e-9);
    EXPECT_EQ(view->visualEffectView()->effect()->style(), ui::BlurEffectStyle::Light);
}

}  // namespace
}  // namespace tunora
