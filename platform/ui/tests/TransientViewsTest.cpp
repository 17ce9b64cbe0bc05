// The marquee label, the shimmer placeholder and the tooltip.
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/MarqueeLabel.h"
#include "ui/ShimmerView.h"
#include "ui/TooltipView.h"
#include "ui/Window.h"
#include "SnapshotCheck.h"

using namespace ui;
using foundation::RunLoop;

namespace {
const char* kLong = "Miles Davis - So What, from the album Kind of Blue, recorded in 1959";

// Puts a 200 point wide label with the long text into the window. The tests' arithmetic rests on
// the rate of 40 points a second and the 1 s pause set here.
std::shared_ptr<MarqueeLabel> marquee(Window& window) {
    auto label = std::make_shared<MarqueeLabel>(Rect{20, 100, 200, 20});
    label->setFont(Font::systemFontOfSize(13));
    label->setText(kLong);
    label->setScrollRate(40);
    label->setPauseDuration(1);
    window.addSubview(label);
    window.layoutIfNeeded();
    return label;
}

// Builds a new label for each tooltip, as a view can sit in one superview at a time.
std::shared_ptr<Label> tipLabel() {
    auto label = std::make_shared<Label>(Rect{0, 0, 200, 50});
    label->setNumberOfLines(0);
    label->setTextAlignment(TextAlignment::Center);
    label->setFont(Font::systemFontOfSize(14));
    label->setText("Notifications for new episodes activated");
    return label;
}
}  // namespace

TEST(MarqueeLabel, ScrollsAtItsRateWithPausesAtBothEnds) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto label = marquee(*window);
    ASSERT_TRUE(label->needsScrolling());
    // The scroll distance is the part of the text that does not fit into the 200 points of the
    // label.
    double overflow = label->textLabel().frame().width() - 200;
    // More than 100 points means over 2.5 s of travel at 40 points a second, so the check 1 s into
    // the scroll falls well before the end.
    ASSERT_GT(overflow, 100);
    RunLoop::main().advance(0.9);
    EXPECT_DOUBLE_EQ(label->scrollOffset(), 0) << "resting at the start";
    RunLoop::main().advance(1.1);  // 1 s into the scroll
    EXPECT_NEAR(label->scrollOffset(), 40, 1);
    // The scroll is done by moving the inner text label left by the offset.
    EXPECT_NEAR(label->textLabel().frame().minX(), -label->scrollOffset(), 1e-9);
    // One way takes overflow / 40 seconds; an overflow of 200 would take 5 s. The next advance
    // takes off the 1 s already scrolled and adds half of the pause at the end.
    double travel = overflow / 40;
    RunLoop::main().advance(travel - 1 + 0.5);  // resting at the end
    EXPECT_NEAR(label->scrollOffset(), overflow, 1);
    RunLoop::main().advance(0.4);
    EXPECT_NEAR(label->scrollOffset(), overflow, 1);
    // The first 0.1 s uses up the end pause (0.5 + 0.4 + 0.1 = 1 s), and half a travel time then
    // brings the text back to the middle.
    RunLoop::main().advance(0.1 + travel / 2);  // halfway back
    EXPECT_NEAR(label->scrollOffset(), overflow / 2, 2);
    // A new text starts again at the start.
    label->setText(std::string(kLong) + " (live)");
    // Half a second lies within the new 1 s starting pause; had the old scroll carried on, the
    // offset would not be 0.
    RunLoop::main().advance(0.5);
    EXPECT_DOUBLE_EQ(label->scrollOffset(), 0);
}

TEST(MarqueeLabel, ShortTextsAndLabelizedLabelsStayStill) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto label = marquee(*window);
    label->setText("Jazz FM");
    EXPECT_FALSE(label->needsScrolling());
    // 5 s is well past the 1 s pause, so a label that meant to scroll would have moved by now.
    RunLoop::main().advance(5);
    EXPECT_DOUBLE_EQ(label->scrollOffset(), 0);
    label->setText(kLong);
    // The text is too long again, so what keeps the label still now is the labelized setting and
    // not the width.
    label->setLabelized(true);
    RunLoop::main().advance(5);
    EXPECT_DOUBLE_EQ(label->scrollOffset(), 0);
    // Off screen nothing runs; back on screen it moves again.
    label->setLabelized(false);
    label->removeFromSuperview();
    // The count covers the whole main run loop, so a timer left behind by the removed label would
    // show up here.
    EXPECT_EQ(RunLoop::main().timerCount(), 0u);
    window->addSubview(label);
    // 1 s of pause and about 1 s of scrolling.
    RunLoop::main().advance(2);
    EXPECT_GT(label->scrollOffset(), 0);
}

TEST(ShimmerView, SweepsTheBandAcrossThenPauses) {
    foundation::ScopedVirtualClock clock;
    auto shimmer = std::make_shared<ShimmerView>(Rect{0, 0, 200, 60});
    auto content = View::create();
    content->setBackgroundColor(Color::white(0.85));
    shimmer->setContentView(content);
    shimmer->layoutIfNeeded();
    EXPECT_EQ(content->layer()->mask(), nullptr);
    shimmer->setShimmering(true);
    shimmer->setPauseDuration(1.5);
    ASSERT_NE(content->layer()->mask(), nullptr);
    // The band's centre travels from -100 to 300, half a width beyond either side, which is twice
    // the width of 200 points.
    double sweep = 2 * 200 / shimmer->speed();
    EXPECT_DOUBLE_EQ(shimmer->cycleDuration(), sweep + 1.5);
    EXPECT_NEAR(shimmer->bandCentre(), -100, 1);
    RunLoop::main().advance(sweep / 2);
    EXPECT_NEAR(shimmer->bandCentre(), 100, 2) << "the band crosses the middle";
    // This lands 1 s into the 1.5 s pause, with the band beyond the right edge.
    RunLoop::main().advance(sweep / 2 + 1.0);
    EXPECT_GT(shimmer->bandCentre(), 300) << "out of sight during the pause";
    // The last 0.5 s of the pause completes the cycle, so the band is back at its start.
    RunLoop::main().advance(0.5);
    EXPECT_NEAR(shimmer->bandCentre(), -100, 2) << "and again";
    shimmer->setShimmering(false);
    // The mask exists just while shimmering; leaving it on would keep the content partly covered.
    EXPECT_EQ(content->layer()->mask(), nullptr);
}

TEST(TooltipView, PointsAtTheAnchorStaysInsideAndDismissesItself) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto bell = View::create({340, 200, 30, 30});
    window->addSubview(bell);
    auto tip = std::make_shared<TooltipView>(tipLabel(), Color::white(0.95), Color::white(0.5),
                                             TooltipArrowDirection::Up);
    int dismissed = 0;
    tip->setDismissHandler([&] { ++dismissed; });
    tip->presentFromView(*bell, *window, 10, true);
    tip->dismissAfter(5);
    EXPECT_TRUE(tip->isPresented());
    EXPECT_EQ(tip->superview(), window.get());
    // Below the bell, kept 10 points from the right edge, the arrow on the bell's centre.
    EXPECT_DOUBLE_EQ(tip->frame().minY(), 230);
    // The bell's centre is at x = 355, so a tip centred there would cross the right edge. It is
    // pushed left to 390 - 10 = 380 instead.
    EXPECT_DOUBLE_EQ(tip->frame().maxX(), 380);
    // The arrow tip is given in the tooltip's own coordinates, so the frame's origin is added to
    // compare it with the bell's centre, 340 + 15.
    EXPECT_DOUBLE_EQ(tip->frame().minX() + tip->arrowTip().x, 355);
    RunLoop::main().advance(4.9);
    EXPECT_TRUE(tip->isPresented());
    RunLoop::main().advance(0.2);
    EXPECT_FALSE(tip->isPresented());
    // The tip counts as no longer presented before this point; the extra second leaves time for
    // its removal from the window.
    RunLoop::main().advance(1);
    EXPECT_EQ(tip->superview(), nullptr);
    EXPECT_EQ(dismissed, 1);

    // Above the anchor with the arrow down; a tap dismisses it.
    auto up = std::make_shared<TooltipView>(tipLabel(), Color::white(0.95), Color::white(0.5),
                                            TooltipArrowDirection::Down);
    up->presentFromView(*bell, *window, 10, false);
    // The bell's top edge is at y = 200, and the tip's lower edge, arrow included, rests on it.
    EXPECT_DOUBLE_EQ(up->frame().maxY(), 200);
    Point inside{up->frame().midX(), up->frame().midY()};
    window->sendTouch(1, TouchPhase::Began, inside);
    window->sendTouch(1, TouchPhase::Ended, inside);
    RunLoop::main().advance(1);
    EXPECT_EQ(up->superview(), nullptr);
    // Dismissing again does nothing.
    up->dismiss(false);
}

TEST(TransientViews, Snapshot) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 300});
    window->setBackgroundColor(Color::white());
    auto label = marquee(*window);
    // Moves the marquee up from the helper's place at y = 100 to make room for the placeholder;
    // the width stays 200, so it scrolls as before.
    label->setFrame({20, 30, 200, 20});
    auto shimmer = std::make_shared<ShimmerView>(Rect{20, 70, 350, 64});
    auto content = View::create();
    auto logo = View::create({0, 0, 64, 64});
    logo->setBackgroundColor(Color::white(0.8));
    logo->layer()->setCornerRadius(4);
    content->addSubview(logo);
    auto line1 = View::create({76, 12, 200, 14});
    line1->setBackgroundColor(Color::white(0.8));
    content->addSubview(line1);
    auto line2 = View::create({76, 36, 140, 14});
    line2->setBackgroundColor(Color::white(0.8));
    content->addSubview(line2);
    shimmer->setContentView(content);
    shimmer->setShimmering(true);
    window->addSubview(shimmer);
    auto bell = View::create({330, 160, 30, 30});
    bell->setBackgroundColor(Color::rgb255(67, 198, 30));
    bell->layer()->setCornerRadius(15);
    window->addSubview(bell);
    auto tip = std::make_shared<TooltipView>(tipLabel(), Color::white(0.95), Color::white(0.6),
                                             TooltipArrowDirection::Up);
    tip->presentFromView(*bell, *window, 10, false);
    // 1.52 s in (the check advances 1 s): the marquee has moved a little, the band is in
    // the middle of the placeholder.
    RunLoop::main().advance(0.52);
    // At 1.52 s the marquee has scrolled for 0.52 s after its 1 s pause, about 21 points. Changing
    // the rate, the pause or the advance above changes the picture.
    ui::tests::checkAgainstReference(*window, "transient_views");
}
