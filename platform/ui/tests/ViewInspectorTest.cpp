// What the inspection object answers of the windows: the visible views with their
// accessibility and frames in window points, and idle only once layout and animations end.
#include "ui/ViewInspector.h"

#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/JSON.h"
#include "foundation/RunLoop.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

namespace {

// Searches the windows in order and returns the first view with this label, or null if there is
// none. The pointer leads into the answer, so the parsed answer must outlive it.
const foundation::Value* findView(const foundation::Value& answer, std::string_view label) {
    const auto& windows = answer["windows"];
    for (std::size_t w = 0; w < windows.count(); ++w) {
        const auto& views = windows[w]["views"];
        for (std::size_t i = 0; i < views.count(); ++i)
            if (views[i]["label"].string() == label) return &views[i];
    }
    return nullptr;
}

TEST(ViewInspector, DescribesVisibleViewsInWindowPointsAndLeavesHiddenOnesOut) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    window->makeKeyAndVisible();
    auto panel = View::create({20, 100, 300, 200});
    window->addSubview(panel);
    auto play = Button::create();
    play->setTitle("Play");
    play->setFrame({10, 20, 80, 44});
    play->setAccessibilityIdentifier("player.play");
    play->setAccessibilityTraits(AccessibilityTraitButton);
    panel->addSubview(play);
    auto title = std::make_shared<Label>();
    title->setText("Abendwind");
    title->setFrame({10, 80, 200, 20});
    // Half transparent still counts as visible; the label must be listed, with its alpha.
    title->setAlpha(0.5);
    panel->addSubview(title);
    auto hiddenPanel = View::create({0, 400, 390, 100});
    hiddenPanel->setHidden(true);
    // This label is not hidden itself. It must be left out because the panel around it is.
    auto secret = std::make_shared<Label>();
    secret->setText("Not shown");
    hiddenPanel->addSubview(secret);
    window->addSubview(hiddenPanel);
    auto offscreen = std::make_shared<Label>();
    offscreen->setText("Far away");
    // Starts at x = 1000 in a window 390 points wide, so no part of it can be seen.
    offscreen->setFrame({1000, 0, 50, 20});
    window->addSubview(offscreen);
    auto field = std::make_shared<TextField>(Rect{20, 600, 300, 40});
    field->setAccessibilityLabel("Search field");
    window->addSubview(field);
    // Without the focus the firstResponder check further down would have nothing to find, hence an
    // ASSERT.
    ASSERT_TRUE(field->becomeFirstResponder());
    window->layoutIfNeeded();

    auto parsed = foundation::json::parse(ViewInspector::describeWindows());
    ASSERT_TRUE(parsed);
    const auto* button = findView(*parsed, "Play");  // a button is read by its title
    ASSERT_TRUE(button);
    EXPECT_EQ((*button)["class"].string(), "Button");
    EXPECT_EQ((*button)["identifier"].string(), "player.play");
    EXPECT_EQ((*button)["traits"].integerValue(), AccessibilityTraitButton);
    // Window points add up the origins on the way: the panel's (20, 100) and the button's (10, 20)
    // give (30, 120).
    EXPECT_EQ((*button)["frame"]["x"].doubleValue(), 30);
    EXPECT_EQ((*button)["frame"]["y"].doubleValue(), 120);
    EXPECT_EQ((*button)["frame"]["width"].doubleValue(), 80);
    // Depth counts from the window's direct subviews: the panel is at 0, the button inside it at
    // 1.
    EXPECT_EQ((*button)["depth"].integerValue(), 1);
    const auto* label = findView(*parsed, "Abendwind");
    ASSERT_TRUE(label);
    EXPECT_EQ((*label)["alpha"].doubleValue(), 0.5);
    EXPECT_FALSE((*label)["firstResponder"].boolValue());
    const auto* typing = findView(*parsed, "Search field");
    ASSERT_TRUE(typing);
    EXPECT_TRUE((*typing)["firstResponder"].boolValue());
    EXPECT_EQ(findView(*parsed, "Not shown"), nullptr);
    EXPECT_EQ(findView(*parsed, "Far away"), nullptr);
    field->resignFirstResponder();
}

TEST(ViewInspector, IdleOnlyWithoutPendingLayoutOrRunningAnimation) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    window->makeKeyAndVisible();
    auto box = View::create({0, 0, 100, 100});
    window->addSubview(box);
    // Finishes whatever showing the window has set going, and the layout after it, so the checks
    // below start from rest.
    RunLoop::main().runUntilIdle();
    window->layoutIfNeeded();
    EXPECT_TRUE(ViewInspector::isIdle());

    // A pending layout alone is enough to be busy; no time passes before the window is laid out
    // and idle again.
    box->setNeedsLayout();
    EXPECT_FALSE(ViewInspector::isIdle());
    window->layoutIfNeeded();
    EXPECT_TRUE(ViewInspector::isIdle());

    View::animate(0.3, [&] { box->setAlpha(0.2); });
    EXPECT_FALSE(ViewInspector::isIdle());
    auto parsed = foundation::json::parse(ViewInspector::describeWindows());
    ASSERT_TRUE(parsed);
    // The JSON answer carries the same state, so a reader of the answer needs no separate call.
    EXPECT_FALSE((*parsed)["idle"].boolValue());
    // Just past the 0.3 s of the animation.
    RunLoop::main().advance(0.31);
    EXPECT_TRUE(ViewInspector::isIdle());
}

// A page still gliding after the finger lifted, or moving to an offset asked with animation,
// is not at rest: a test reading it then would find its views on their way.
TEST(ViewInspector, NotIdleWhileAScrollViewGlides) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    window->makeKeyAndVisible();
    auto scroll = ScrollView::create({0, 0, 390, 600});
    // Content of 3000 points in a view 600 high leaves 2400 points to scroll, enough room for the
    // page to glide on after the finger lifts.
    scroll->setContentSize({390, 3000});
    window->addSubview(scroll);
    RunLoop::main().runUntilIdle();
    window->layoutIfNeeded();
    ASSERT_TRUE(ViewInspector::isIdle());

    // 200 points up in 0.2 s, then lifted: the page glides on.
    window->sendTouch(1, TouchPhase::Began, {200, 400});
    // Ten moves of 20 points, 0.02 s apart, make 1000 points a second. The finger lifts right
    // after the last move, since a wait there would let the speed die away.
    for (int i = 1; i <= 10; ++i) {
        RunLoop::main().advance(0.02);
        window->sendTouch(1, TouchPhase::Moved, {200, 400 - 20.0 * i});
    }
    window->sendTouch(1, TouchPhase::Ended, {200, 200});
    // Clears the layout that scrolling may have asked for, so that the glide is the reason for not
    // being idle.
    window->layoutIfNeeded();
    ASSERT_TRUE(scroll->isDecelerating());
    EXPECT_FALSE(ViewInspector::isIdle());
    RunLoop::main().advance(0.5);
    window->layoutIfNeeded();
    EXPECT_FALSE(ViewInspector::isIdle());
    // Far longer than the glide needs; the deceleration must have ended by itself.
    RunLoop::main().advance(10);
    window->layoutIfNeeded();
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_TRUE(ViewInspector::isIdle());

    // The page has glided beyond 200 points by now, so going to 100 is a real movement and not one
    // that ends at once.
    scroll->setContentOffset({0, 100}, true);
    EXPECT_FALSE(ViewInspector::isIdle());
    RunLoop::main().advance(1);
    window->layoutIfNeeded();
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 100}));
    EXPECT_TRUE(ViewInspector::isIdle());

    // One that is gone holds nothing up.
    auto other = ScrollView::create({0, 0, 390, 600});
    other->setContentSize({390, 3000});
    window->addSubview(other);
    window->layoutIfNeeded();
    other->setContentOffset({0, 600}, true);
    EXPECT_FALSE(ViewInspector::isIdle());
    // Removed and released in the middle of its animated scroll. The clock is not advanced before
    // the last check, so idle cannot come from the animation having run out.
    other->removeFromSuperview();
    other.reset();
    window->layoutIfNeeded();
    EXPECT_TRUE(ViewInspector::isIdle());
}

}  // namespace
