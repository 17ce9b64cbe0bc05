/*
 * Drives controls with synthetic touches sent through a window and checks which events they send,
 * how their state and hit area change, and whether they survive their own actions. Touches go
 * through the window's hit testing rather than straight to the control, so the tests cover
 * dispatch as well as the control itself. Handlers count or record events in locals of the test,
 * which are then compared with the expected values. The lifetime tests drop their own strong
 * references first and watch the objects through weak pointers.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Control.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

namespace {
// The clock is declared first, so it is in place before the window is created and is removed only
// after the window is destroyed.
struct ControlScene {
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
};
}  // namespace

TEST(Control, TouchSequencesSendTheirEvents) {
    struct Case {
        const char* name;
        std::vector<std::pair<TouchPhase, Point>> touches;
        std::vector<unsigned> expected;
    };
    // The control spans x from 10 to 110. A touch at 150 is 40 points past its edge and still
    // counts as inside, while one at 300 is 190 points past and counts as outside.
    const std::vector<Case> cases = {
        {"tap",
         {{TouchPhase::Began, {50, 50}}, {TouchPhase::Ended, {50, 50}}},
         {ControlEventTouchDown, ControlEventTouchUpInside}},
        {"drag out and release far away",
         {{TouchPhase::Began, {50, 50}},
          {TouchPhase::Moved, {300, 50}},
          {TouchPhase::Ended, {300, 50}}},
         {ControlEventTouchDown, ControlEventTouchDragOutside, ControlEventTouchDragExit,
          ControlEventTouchUpOutside}},
        {"slop near the edge still counts as inside",
         {{TouchPhase::Began, {50, 50}},
          {TouchPhase::Moved, {150, 50}},
          {TouchPhase::Ended, {150, 50}}},
         {ControlEventTouchDown, ControlEventTouchDragInside, ControlEventTouchUpInside}},
        {"cancelled",
         {{TouchPhase::Began, {50, 50}}, {TouchPhase::Cancelled, {50, 50}}},
         {ControlEventTouchDown, ControlEventTouchCancel}},
    };
    for (auto& c : cases) {
        // Each case gets a new window and control, so no highlight or tracking state carries over
        // from the case before.
        ControlScene s;
        auto control = std::make_shared<Control>(Rect{10, 10, 100, 100});
        s.window->addSubview(control);
        std::vector<unsigned> got;
        control->addTarget(nullptr, ControlEventAllEvents,
                           [&](Control&, unsigned e) { got.push_back(e); });
        for (auto& [phase, p] : c.touches) s.window->sendTouch(1, phase, p);
        // Comparing whole vectors checks order and repetition too: a doubled event or DragExit
        // before DragOutside would fail.
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_FALSE(control->isHighlighted()) << c.name;
    }
}

TEST(Control, HighlightFollowsTheTouchAndTargetsCanBeRemoved) {
    ControlScene s;
    auto control = std::make_shared<Control>(Rect{0, 0, 100, 44});
    s.window->addSubview(control);
    int a = 0, b = 0;
    // Only the addresses of these two matter, as identities for adding and removing targets; their
    // values are not read.
    int targetA, targetB;
    control->addTarget(&targetA, ControlEventTouchUpInside, [&](Control&, unsigned) { ++a; });
    control->addTarget(&targetB, ControlEventTouchUpInside | ControlEventTouchDown,
                       [&](Control&, unsigned) { ++b; });
    s.window->sendTouch(1, TouchPhase::Began, {10, 10});
    EXPECT_TRUE(control->isHighlighted());
    EXPECT_EQ(control->state(), unsigned(ControlStateHighlighted));
    s.window->sendTouch(1, TouchPhase::Ended, {10, 10});
    EXPECT_EQ(a, 1);
    // The second target listens for two events, so one tap calls it twice: once on touch down and
    // once on touch up inside.
    EXPECT_EQ(b, 2);

    // Removal works per event: the second target stays registered for touch down, so both targets
    // are still listed, but the next touch up inside reaches only the first.
    control->removeTarget(&targetB, ControlEventTouchUpInside);
    EXPECT_EQ(control->allTargets().size(), 2u);
    control->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
    // A null target matches every target, so this clears all remaining registrations.
    control->removeTarget(nullptr, ControlEventAllEvents);
    EXPECT_EQ(control->allControlEvents(), 0u);
}

TEST(Control, DisabledControlLetsTouchesThroughAndOutsetsEnlargeTheHitArea) {
    ControlScene s;
    auto control = std::make_shared<Control>(Rect{100, 100, 20, 20});
    s.window->addSubview(control);
    // The control covers 100 to 120, so (95, 95) misses it by 5 points and falls to the window.
    // Outsets of 10 stretch the hit area to 90 to 130 without changing the frame.
    EXPECT_EQ(s.window->hitTest({95, 95}), s.window.get());
    control->setHitTestOutsets({10, 10, 10, 10});
    EXPECT_EQ(s.window->hitTest({95, 95}), control.get());
    control->setEnabled(false);
    EXPECT_EQ(control->state(), unsigned(ControlStateDisabled));
    // Even the control's centre goes to the window once it is disabled.
    EXPECT_EQ(s.window->hitTest({110, 110}), s.window.get());
    int events = 0;
    control->addTarget(nullptr, ControlEventAllEvents, [&](Control&, unsigned) { ++events; });
    s.window->sendTouch(1, TouchPhase::Began, {110, 110});
    s.window->sendTouch(1, TouchPhase::Ended, {110, 110});
    EXPECT_EQ(events, 0);
}

#include "ui/Button.h"
#include "ui/ViewController.h"

namespace {
// A screen whose only owner is its presenter; its button closes it, as an in-app message's does.
class ClosingScreen : public ViewController {
public:
    std::shared_ptr<Button> button;
    // Points at the test's counter, which outlives the screen. It must be set before the button is
    // tapped, because the action dereferences it without a check.
    int* closes = nullptr;

protected:
    void loadView() override {
        auto v = std::make_shared<View>(Rect{0, 0, 390, 844});
        button = Button::create();
        button->setFrame({100, 400, 190, 44});
        // The handler holds a plain this pointer, so it does not keep the screen alive. The count
        // is raised before the dismissal because dismissing can release the screen.
        button->addTarget(this, ControlEventTouchUpInside, [this](Control&, unsigned) {
            ++*closes;
            dismissViewControllerAnimated(false);
        });
        v->addSubview(button);
        setView(v);
    }
};
}  // namespace

TEST(Control, AButtonWhoseActionClosesItsOwnScreenEndsTheTouchCleanly) {
    ControlScene s;
    auto root = std::make_shared<ViewController>();
    s.window->setRootViewController(root);
    s.window->makeKeyAndVisible();
    int closes = 0;
    std::weak_ptr<ClosingScreen> weakScreen;
    std::weak_ptr<Button> weakButton;
    {
        auto screen = std::make_shared<ClosingScreen>();
        screen->closes = &closes;
        root->presentViewController(screen, false);
        // Asking for the view runs loadView at the latest here, and that creates the button; the
        // weak reference below needs it to exist.
        screen->view()->layoutIfNeeded();
        weakScreen = screen;
        weakButton = screen->button;
        screen->button.reset();  // the view tree alone holds the button
    }
    RunLoop::main().runUntilIdle();
    // The local pointer is gone by now, so a live screen shows that the presenter owns it.
    ASSERT_FALSE(weakScreen.expired());
    s.window->layoutIfNeeded();
    const Point centre{195, 422};
    // Proves the tap will land on the button, whose centre is (100 + 190 / 2, 400 + 44 / 2).
    // Without this, a miss would look like an action that did not fire.
    ASSERT_EQ(s.window->hitTest(centre), weakButton.lock().get());

    // Under ASan a use after free in the dispatch is reported here.
    s.window->sendTouch(1, TouchPhase::Began, centre);
    s.window->sendTouch(1, TouchPhase::Ended, centre);
    EXPECT_EQ(closes, 1);
    // Lets work queued by the dismissal finish before the weak pointers are checked for release.
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(weakScreen.expired());
    EXPECT_TRUE(weakButton.expired());
    EXPECT_FALSE(root->presentedViewController());
    // The next touch finds no stale target.
    s.window->sendTouch(2, TouchPhase::Began, centre);
    s.window->sendTouch(2, TouchPhase::Ended, centre);
    EXPECT_EQ(closes, 1);
}

namespace ui {
namespace {

// A control whose own action removes it from the window (its last owner) finishes the touch
// on a live object.
TEST(Control, AnActionThatReleasesItsControlEndsTheTouchSafely) {
    auto window = Window::create({0, 0, 200, 200});
    window->makeKeyAndVisible();
    auto control = std::make_shared<Control>();
    control->setFrame({0, 0, 100, 100});
    window->addSubview(control);
    std::weak_ptr<Control> watched = control;
    int fired = 0;
    control->addTarget(nullptr, ControlEventTouchUpInside, [&](Control& c, unsigned) {
        ++fired;
        c.removeFromSuperview();
    });
    // From here the window's subview list holds the only strong reference, so removeFromSuperview
    // inside the action gives up the last owner while the touch is still being handled.
    control.reset();
    window->sendTouch(1, TouchPhase::Began, {50, 50});
    window->sendTouch(1, TouchPhase::Ended, {50, 50});
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(watched.expired()) << "released once the touch has ended";
}

}  // namespace
}  // namespace ui

// A bar that places its control only when laid out (as a navigation bar adds its search
// field), shown by an event handled in the same batch as the touch: the touch finds the
// control where the next frame will draw it, not the bare bar of the last frame.
TEST(Control, ATouchRightAfterAChangeFindsTheViewsWhereTheyWillBeDrawn) {
    struct Bar : View {
        std::shared_ptr<Control> field = std::make_shared<Control>(Rect{});
        void layoutSubviews() override {
            View::layoutSubviews();
            // Layout can run many times; the check keeps the field from being added again.
            if (!field->superview()) addSubview(field);
            // Puts the centre of the field at (195, 28), exactly where the test taps.
            field->setFrame({8, 10, 374, 36});
        }
    };
    ControlScene s;
    auto bar = std::make_shared<Bar>();
    bar->setFrame({0, 0, 390, 56});
    s.window->addSubview(bar);  // not laid out yet: no frame has been drawn since
    int tapped = 0;
    bar->field->addTarget(&tapped, ControlEventTouchUpInside,
                          [&](Control&, unsigned) { ++tapped; });
    // Nothing in the test asks for layout first, so the field is found only if sending the touch
    // lays out pending views before hit testing.
    s.window->sendTouch(1, TouchPhase::Began, {195, 28});
    s.window->sendTouch(1, TouchPhase::Ended, {195, 28});
    EXPECT_EQ(tapped, 1);
}
