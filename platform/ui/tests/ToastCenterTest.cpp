/*
 * Takes toasts through their life on a virtual clock: shown in a window, queued or side by side,
 * timed out, tapped or hidden, and reported through a completion. ToastScene supplies the clock, a
 * window and a list that recorded completions append to, so a test advances the main run loop and
 * then checks that list and the view hierarchy. The advances are chosen to land just before or
 * after a fade or a duration ends, so a change to those timings shifts the expected results. The
 * last test measures a ToastView's layout by itself, without a window or clock.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/ToastCenter.h"
#include "ui/ToastView.h"
#include "ui/Touch.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

namespace {

struct ToastScene {
    // Declared first so that it is destroyed last: the destructor body still advances time, and
    // the window goes before the clock does.
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    std::vector<std::pair<std::string, bool>> completions;
    ToastScene() { window->makeKeyAndVisible(); }
    // Hides what a test left showing and runs the loop past the fade out while the members still
    // exist, because a late completion writes into this scene.
    ~ToastScene() {
        ToastCenter::hideAllToasts(*window);
        RunLoop::main().advance(1);
    }
    // The callback holds a plain pointer to the scene, so the scene must outlive each toast it is
    // given to.
    ToastCenter::Completion record(std::string name) {
        return [this, name](bool tapped) { completions.emplace_back(name, tapped); };
    }
    // Gives "" when no toast is showing, and "?" when the front one is not a ToastView or has no
    // message label, so the two cases fail differently.
    std::string visibleMessage() {
        auto active = ToastCenter::activeToasts(*window);
        if (active.empty()) return "";
        auto toast = std::dynamic_pointer_cast<ToastView>(active.front());
        return toast && toast->messageLabel() ? toast->messageLabel()->text() : "?";
    }
};

}  // namespace

TEST(ToastCenter, MessageToastFadesInStaysForItsDurationAndFadesOut) {
    ToastScene s;
    ToastCenter::makeToast(*s.window, "Saved", 2.0, ToastPlacement::at(ToastPosition::Bottom),
                           "Done", nullptr, ToastCenter::defaultStyle(), s.record("a"));
    auto active = ToastCenter::activeToasts(*s.window);
    ASSERT_EQ(active.size(), 1u);
    auto toast = active.front();
    EXPECT_EQ(toast->superview(), s.window.get());
    // Centred horizontally, its bottom a padding above the host's bottom.
    EXPECT_DOUBLE_EQ(toast->center().x, 195);
    EXPECT_NEAR(toast->frame().maxY(), 844 - s.window->safeAreaInsets().bottom - 10, 1e-9);
    RunLoop::main().advance(0.1);
    // 0.1 s is half of the 0.2 s fade in, so the opacity on screen is near a half; the wide
    // tolerance leaves room for an easing curve.
    EXPECT_NEAR(toast->layer()->presentation().opacity, 0.5, 0.2);
    RunLoop::main().advance(2.0);
    EXPECT_EQ(toast->superview(), s.window.get());
    EXPECT_TRUE(s.completions.empty());
    // Dismissed after fade in and duration (2.2 s), gone after the fade out (2.4 s).
    RunLoop::main().advance(0.35);
    EXPECT_EQ(toast->superview(), nullptr);
    ASSERT_EQ(s.completions.size(), 1u);
    EXPECT_EQ(s.completions[0], std::make_pair(std::string("a"), false));
}

TEST(ToastCenter, ASecondToastWaitsInTheQueueUntilTheFirstHasGone) {
    ToastScene s;
    ToastCenter::makeToast(*s.window, "first", 1.0, ToastPlacement::at(ToastPosition::Center), {},
                           nullptr, ToastCenter::defaultStyle(), s.record("first"));
    ToastCenter::makeToast(*s.window, "second", 1.0, ToastPlacement::at(ToastPosition::Center), {},
                           nullptr, ToastCenter::defaultStyle(), s.record("second"));
    EXPECT_EQ(ToastCenter::activeToasts(*s.window).size(), 1u);
    EXPECT_EQ(ToastCenter::queuedToastCount(*s.window), 1u);
    EXPECT_EQ(s.visibleMessage(), "first");
    // One toast takes 0.2 + 1.0 + 0.2 = 1.4 s, so 1.45 s is just enough for the first to go and
    // the second to take its place.
    RunLoop::main().advance(1.45);
    EXPECT_EQ(s.visibleMessage(), "second");
    EXPECT_EQ(ToastCenter::queuedToastCount(*s.window), 0u);
    RunLoop::main().advance(1.45);
    EXPECT_EQ(s.visibleMessage(), "");
    ASSERT_EQ(s.completions.size(), 2u);
    EXPECT_EQ(s.completions[0].first, "first");
    EXPECT_EQ(s.completions[1].first, "second");
}

TEST(ToastCenter, HideAllRemovesTheVisibleToastAndEmptiesTheQueue) {
    ToastScene s;
    for (const char* m : {"one", "two", "three"})
        ToastCenter::makeToast(*s.window, m, 5.0, ToastPlacement::at(ToastPosition::Top), {},
                               nullptr, ToastCenter::defaultStyle(), s.record(m));
    EXPECT_EQ(ToastCenter::queuedToastCount(*s.window), 2u);
    ToastCenter::hideAllToasts(*s.window);
    // A toast shown right after replaces the old one instead of waiting behind it.
    ToastCenter::makeToast(*s.window, "new", 5.0, ToastPlacement::at(ToastPosition::Top), {},
                           nullptr, ToastCenter::defaultStyle(), s.record("new"));
    EXPECT_EQ(s.visibleMessage(), "new");
    RunLoop::main().advance(0.3);
    // 0.3 s outlasts the fade out of "one". The queued "two" and "three" were dropped without ever
    // showing, and their completions do not run.
    ASSERT_EQ(s.completions.size(), 1u);
    EXPECT_EQ(s.completions[0], std::make_pair(std::string("one"), false));
    EXPECT_EQ(ToastCenter::activeToasts(*s.window).size(), 1u);
    EXPECT_EQ(ToastCenter::queuedToastCount(*s.window), 0u);
}

TEST(ToastCenter, ATapDismissesTheToastAndTheCompletionSaysSo) {
    ToastScene s;
    auto custom = View::create({0, 0, 200, 100});
    // A centre of (100, 300) with a size of 200 by 100 puts the origin at (100 - 100, 300 - 50) =
    // (0, 250).
    ToastCenter::showToast(*s.window, custom, 10, ToastPlacement::centeredAt({100, 300}),
                           s.record("custom"));
    EXPECT_EQ(custom->frame(), Rect(0, 250, 200, 100));
    RunLoop::main().advance(0.3);
    s.window->sendTouch(1, TouchPhase::Began, {100, 300});
    s.window->sendTouch(1, TouchPhase::Ended, {100, 300});
    // Some 0.6 s have passed of a 10 s duration, so the tap must be what ended the toast.
    RunLoop::main().advance(0.3);
    ASSERT_EQ(s.completions.size(), 1u);
    EXPECT_TRUE(s.completions[0].second);
    EXPECT_EQ(custom->superview(), nullptr);
}

TEST(ToastCenter, WithoutQueueingToastsShowSideBySide) {
    ToastScene s;
    // The switch belongs to ToastCenter as a whole, not to one window, so it has to be turned on
    // again at the end for the tests that follow.
    ToastCenter::setQueueEnabled(false);
    ToastCenter::makeToast(*s.window, "a", 1, ToastPlacement::at(ToastPosition::Top));
    ToastCenter::makeToast(*s.window, "b", 1, ToastPlacement::at(ToastPosition::Bottom));
    EXPECT_EQ(ToastCenter::activeToasts(*s.window).size(), 2u);
    ToastCenter::setQueueEnabled(true);
}

TEST(ToastView, ImageTitleAndMessageStayWithinTheHostShare) {
    auto image = std::make_shared<Image>(40, 40);
    const std::string longText(400, 'x');
    auto toast = ToastView::make(longText, "Title", image, ToastCenter::defaultStyle(), {390, 844});
    ASSERT_TRUE(toast);
    // The toast may take 80 % of the host's width, here 312 of 390 points; the small term absorbs
    // rounding.
    EXPECT_LE(toast->frame().width(), 390 * 0.8 + 1e-9);
    EXPECT_GE(toast->messageLabel()->frame().minX(), toast->imageView()->frame().maxX());
    EXPECT_GT(toast->messageLabel()->frame().minY(), toast->titleLabel()->frame().minY());
    // With no message, title or image there is nothing to show, and make returns null.
    EXPECT_FALSE(ToastView::make({}, {}, nullptr, ToastCenter::defaultStyle(), {390, 844}));
}
