/*
 * Drives the popup bar of a TabBarController with synthetic touches and direct calls, on a virtual
 * clock that moves only when a test advances it. A scene builds the window, one tab and a custom
 * bar controller, and its screens write their appearance callbacks into one shared log. Tests
 * usually start a transition, check what holds at once, then settle the clock and check the end
 * state, the log and the completions. The log is cleared between steps so that a comparison covers
 * one step alone. The last test draws the bar and a half-open popup against reference images.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/PopupBar.h"
#include "ui/PopupBarController.h"
#include "ui/Slider.h"
#include "ui/TabBar.h"
#include "ui/TabBarController.h"
#include "ui/Window.h"
#include "SnapshotCheck.h"

using namespace ui;
using foundation::RunLoop;
using State = PopupPresentationState;

namespace {
using Log = std::vector<std::string>;

// Writes its callbacks as "name.callback" into a log it does not own, so the log must outlive the
// screen. One log for several screens lets a test check the order between controllers as well as
// within one.
class PopupBarControllerScreen : public ViewController {
public:
    // The title is read from name_, not from the parameter, which has been moved from by the time
    // the body runs.
    PopupBarControllerScreen(std::string name, Log* log) : name_(std::move(name)), log_(log) {
        setTitle(name_);
    }

protected:
    void viewWillAppear(bool) override { add("viewWillAppear"); }
    void viewDidAppear(bool) override { add("viewDidAppear"); }
    void viewWillDisappear(bool) override { add("viewWillDisappear"); }
    void viewDidDisappear(bool) override { add("viewDidDisappear"); }

private:
    void add(const char* what) { log_->push_back(name_ + "." + what); }
    std::string name_;
    Log* log_;
};

// Refuses the drag for touches on sliders, as the full-screen player asks.
struct SliderGuard : GestureRecognizerDelegate {
    bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch& touch) override {
        // A touch may land on a subview of a slider, so the whole chain of superviews is searched.
        // A touch without a view skips the loop and is accepted.
        for (View* v = touch.view; v; v = v->superview())
            if (dynamic_cast<Slider*>(v)) return false;
        return true;
    }
};

// Member order matters here: the clock comes first so that everything after it is built and
// destroyed under virtual time, and the log precedes the screens that keep its address.
struct PopupBarControllerScene {
    foundation::ScopedVirtualClock clock;
    Log log;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    std::shared_ptr<PopupBarControllerScreen> tab =
        std::make_shared<PopupBarControllerScreen>("Tab", &log);
    std::shared_ptr<PopupBarControllerScreen> bar =
        std::make_shared<PopupBarControllerScreen>("Bar", &log);
    std::shared_ptr<PopupBarControllerScreen> content =
        std::make_shared<PopupBarControllerScreen>("Content", &log);
    TabBarController::Ptr tabs = TabBarController::create();
    // Borrowed from tabs and valid only as long as that controller lives. It is filled in by the
    // constructor once the tabs are in the window.
    PopupBarController* popup = nullptr;
    // The custom bar controller is set but nothing is presented yet, so tests start with the bar
    // hidden. Clearing the log last drops the entries the tab screen made while the window was set
    // up.
    PopupBarControllerScene() {
        window->setSafeAreaInsets({47, 0, 34, 0});
        tabs->setViewControllers({tab});
        window->setRootViewController(tabs);
        window->layoutIfNeeded();
        popup = &tabs->popupBarController();
        popup->setPopupBarCustomViewController(bar);
        log.clear();
    }
    // Puts the bar up without animation and lays it out, so that its frame can be read straight
    // away. The bar's own appearance entries are dropped; a test that wants them has to present by
    // itself.
    void present() {
        popup->presentPopupBar(content, false);
        window->layoutIfNeeded();
        log.clear();
    }
    // The tests count on one virtual second outlasting a popup transition. The layout pass comes
    // afterwards because frames and safe areas are compared once the new state is laid out.
    void settle() {
        RunLoop::main().advance(1);
        window->layoutIfNeeded();
    }
    // The time is per step, not for the whole drag: 10 steps of 0.05 take half a second. No time
    // passes between the last move and the release, so the finger is let go at the speed of the
    // drag. For 120 points in 4 steps of 0.02 that is 30 points per step, or 1500 points a second.
    void drag(Point from, Point to, int steps, double seconds) {
        window->sendTouch(1, TouchPhase::Began, from);
        for (int i = 1; i <= steps; ++i) {
            RunLoop::main().advance(seconds);
            double f = double(i) / steps;
            window->sendTouch(1, TouchPhase::Moved,
                              {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        window->sendTouch(1, TouchPhase::Ended, to);
    }
    // The popup places the content inside a wrapper view, and it is the wrapper that moves. Call
    // this only while content is presented and its view is in that wrapper, since no pointer on
    // the way is checked.
    Rect contentFrame() const { return popup->popupContentViewController()->view()->superview()->frame(); }
};
}  // namespace

TEST(PopupBarController, PresentsTheBarOverTheTabBarAndInsetsTheTabs) {
    PopupBarControllerScene s;
    EXPECT_EQ(s.popup->popupPresentationState(), State::BarHidden);
    // Taken before the bar exists, as the baseline for the inset check below: the tab must gain
    // exactly the bar's height on top of what the tab bar already costs it.
    double tabChildBottomBefore = s.tab->view()->safeAreaInsets().bottom;
    bool done = false;
    s.popup->presentPopupBar(s.content, true, [&] { done = true; });
    // The state becomes Closed and the bar is unhidden within the call itself, while the
    // completion and viewDidAppear wait for the animation to end.
    EXPECT_FALSE(done);
    EXPECT_EQ(s.popup->popupPresentationState(), State::Closed);
    EXPECT_FALSE(s.popup->popupBar().isHidden());
    EXPECT_EQ(s.log, (Log{"Bar.viewWillAppear"}));
    s.settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(s.log, (Log{"Bar.viewWillAppear", "Bar.viewDidAppear"}));
    Rect barFrame = s.popup->popupBar().frame();
    EXPECT_DOUBLE_EQ(barFrame.maxY(), s.tabs->tabBar().frame().minY());
    EXPECT_DOUBLE_EQ(barFrame.height(), PopupBar::kDefaultHeight);
    EXPECT_EQ(s.popup->popupBar().customBarView(), s.bar->view());
    // The tab's content ends above the bar.
    EXPECT_DOUBLE_EQ(s.tab->view()->safeAreaInsets().bottom,
                     tabChildBottomBefore + PopupBar::kDefaultHeight);
    // The content is not loaded until it opens.
    EXPECT_FALSE(s.content->isViewLoaded());
}

TEST(PopupBarController, TheBarTakesTheCustomControllersPreferredHeight) {
    PopupBarControllerScene s;
    s.present();
    s.bar->setPreferredContentSize({0, 80});
    // The new height is checked after a layout pass. The bar's bottom edge stays on the tab bar's
    // top, so the extra height goes upward.
    s.window->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(s.popup->popupBar().frame().height(), 80);
    EXPECT_DOUBLE_EQ(s.popup->popupBar().frame().maxY(), s.tabs->tabBar().frame().minY());
}

TEST(PopupBarController, OpensAndClosesWithStatesAppearanceAndCompletions) {
    PopupBarControllerScene s;
    s.present();
    // Counters rather than flags, so that a completion run twice fails the test as surely as one
    // never run.
    int opened = 0, closed = 0;
    s.popup->openPopup(true, [&] { ++opened; });
    EXPECT_EQ(s.popup->popupPresentationState(), State::Transitioning);
    EXPECT_EQ(s.log, (Log{"Content.viewWillAppear"}));
    // Halfway through, neither the state nor the completion may have moved on.
    RunLoop::main().advance(PopupBarController::kTransitionDuration / 2);
    EXPECT_EQ(s.popup->popupPresentationState(), State::Transitioning);
    EXPECT_EQ(opened, 0);
    s.settle();
    EXPECT_EQ(s.popup->popupPresentationState(), State::Open);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(s.log, (Log{"Content.viewWillAppear", "Content.viewDidAppear"}));
    EXPECT_DOUBLE_EQ(s.contentFrame().minY(), 0);
    // The open content is in front of the tab bar.
    EXPECT_EQ(s.tabs->view()->subviews().back().get(), s.content->view()->superview());

    s.log.clear();
    s.popup->closePopup(true, [&] { ++closed; });
    EXPECT_EQ(s.popup->popupPresentationState(), State::Transitioning);
    s.settle();
    EXPECT_EQ(s.popup->popupPresentationState(), State::Closed);
    EXPECT_EQ(closed, 1);
    // Still one: closing must not run the completion of the earlier opening again.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(s.log, (Log{"Content.viewWillDisappear", "Content.viewDidDisappear"}));
    // The closed content keeps its view and its wrapper in place; the wrapper is merely hidden.
    EXPECT_TRUE(s.content->view()->superview()->isHidden());
    // Closing what is closed completes at once.
    s.popup->closePopup(true, [&] { ++closed; });
    // The clock has not moved since the call, so this completion ran before closePopup returned.
    EXPECT_EQ(closed, 2);
}

namespace {
// Places a button below its safe area's top in each pass, as the full-screen player does.
class SafeAreaReadingScreen : public ViewController {
public:
    std::shared_ptr<Button> close = Button::create(ButtonType::Custom);

protected:
    void viewDidLoad() override { view()->addSubview(close); }
    void viewDidLayoutSubviews() override {
        // The position depends on the safe area at the time of the pass. With the window's top
        // inset of 47 and the content fully open the button sits at 51, and a pass made with
        // another inset would put it elsewhere.
        close->setFrame({8, view()->safeAreaInsets().top + 4, 44, 44});
    }
};
}  // namespace

// The content is laid out for where it opens to, by a tap or by a drag, so that a later pass
// (something added to it, a screen that covered it going away) moves nothing.
TEST(PopupBarController, TheOpenContentKeepsItsPlaceUnderTheStatusBar) {
    for (bool byDrag : {false, true}) {
        SCOPED_TRACE(byDrag ? "drag" : "tap");
        PopupBarControllerScene s;
        auto screen = std::make_shared<SafeAreaReadingScreen>();
        s.popup->presentPopupBar(screen, false);
        s.window->layoutIfNeeded();
        Rect bar = s.popup->popupBar().frame();
        if (byDrag) {
            // Held part way up for a moment (a pass lays it out there), then let go high up.
            Point mid{bar.midX(), bar.midY()};
            s.window->sendTouch(1, TouchPhase::Began, mid);
            // Ten moves of 66 points carry the finger 660 up. Layout is forced after every move,
            // so the content is laid out while it is still away from its open position.
            for (int i = 1; i <= 10; ++i) {
                RunLoop::main().advance(0.05);
                s.window->sendTouch(1, TouchPhase::Moved, {mid.x, mid.y - 66.0 * i});
                screen->view()->setNeedsLayout();
                s.window->layoutIfNeeded();
            }
            s.window->sendTouch(1, TouchPhase::Ended, {mid.x, mid.y - 660});
        } else {
            s.popup->openPopup(true);
        }
        s.settle();
        ASSERT_EQ(s.popup->popupPresentationState(), State::Open);
        // Converted to window coordinates, so that a wrapper resting at the wrong height shows up
        // as well as a wrong inset inside the content.
        Rect shown = s.window->convertRectFromView(screen->close->bounds(), screen->close.get());
        EXPECT_DOUBLE_EQ(shown.minY(), 47 + 4);
        // A later pass leaves it where it is.
        screen->view()->setNeedsLayout();
        s.window->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(
            s.window->convertRectFromView(screen->close->bounds(), screen->close.get()).minY(),
            shown.minY());
    }
}

TEST(PopupBarController, CloseThenOpenFromTheCompletionEndsOpen) {
    PopupBarControllerScene s;
    s.present();
    s.popup->openPopup(false);
    ASSERT_EQ(s.popup->popupPresentationState(), State::Open);
    bool reopened = false;
    // The second opening starts inside the completion of the close, partway through the first
    // settle. The second settle gives it a full second of its own.
    s.popup->closePopup(true, [&] { s.popup->openPopup(true, [&] { reopened = true; }); });
    s.settle();
    s.settle();
    EXPECT_TRUE(reopened);
    EXPECT_EQ(s.popup->popupPresentationState(), State::Open);
}

TEST(PopupBarController, ALaterCallTakesOverAndEveryCompletionRunsOnce) {
    PopupBarControllerScene s;
    s.present();
    int opened = 0, closed = 0;
    s.popup->openPopup(true, [&] { ++opened; });
    // Lets the opening get under way, so that the close interrupts it instead of replacing one
    // that has not begun.
    RunLoop::main().advance(0.1);
    s.popup->closePopup(true, [&] { ++closed; });
    s.settle();
    // The interrupted opening still owes its caller a completion, even though the popup never
    // reached Open.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(s.popup->popupPresentationState(), State::Closed);
    // The content ended up off screen: it never stays "appearing".
    EXPECT_EQ(s.content->appearanceState(), AppearanceState::Disappeared);
}

TEST(PopupBarController, TapAndUpwardDragOnTheBarOpenAShortDragDoesNot) {
    PopupBarControllerScene s;
    s.present();
    Rect bar = s.popup->popupBar().frame();
    Point mid{bar.midX(), bar.midY()};
    s.window->sendTouch(1, TouchPhase::Began, mid);
    s.window->sendTouch(1, TouchPhase::Ended, mid);
    s.settle();
    EXPECT_EQ(s.popup->popupPresentationState(), State::Open);
    // Returns to the closed state without animation, so the next drag starts from the bar at rest.
    s.popup->closePopup(false);

    // A slow short drag falls back into the bar.
    s.drag(mid, {mid.x, mid.y - 60}, 10, 0.05);
    // The release only starts the fall back into the bar. At 6 points per 0.05 seconds the finger
    // moved at 120 points a second, over 60 points in all.
    EXPECT_EQ(s.popup->popupPresentationState(), State::Transitioning);
    s.settle();
    EXPECT_EQ(s.popup->popupPresentationState(), State::Closed);
    EXPECT_EQ(s.content->appearanceState(), AppearanceState::Disappeared);

    // A drag most of the way up opens; the content follows the finger meanwhile.
    s.window->sendTouch(1, TouchPhase::Began, mid);
    for (int i = 1; i <= 10; ++i) {
        RunLoop::main().advance(0.05);
        s.window->sendTouch(1, TouchPhase::Moved, {mid.x, mid.y - 50.0 * i});
    }
    // Checked before the release, while the finger alone decides the position: the wrapper starts
    // at the bar's top and has followed all 500 points one for one.
    EXPECT_NEAR(s.contentFrame().minY(), bar.minY() - 500, 1);
    s.window->sendTouch(1, TouchPhase::Ended, {mid.x, mid.y - 500});
    s.settle();
    EXPECT_EQ(s.popup->popupPresentationState(), State::Open);
    EXPECT_EQ(s.content->appearanceState(), AppearanceState::Appeared);
}

TEST(PopupBarController, DownwardDragClosesTheContentExceptOnRefusedTouches) {
    PopupBarControllerScene s;
    s.present();
    auto slider = Slider::create({20, 500, 350, 40});
    // Asking for the view loads it before the popup opens. The slider covers y 500 to 540, so the
    // first drag below, from y 520, begins on it.
    s.content->view()->addSubview(slider);
    SliderGuard guard;
    s.popup->popupInteractionGestureRecognizer().setDelegate(&guard);
    s.popup->openPopup(false);
    s.window->layoutIfNeeded();

    // On the slider: the content stays open.
    s.drag({100, 520}, {100, 820}, 10, 0.02);
    // This drag is as fast as the closing flick further down and goes 300 points instead of 120,
    // so it is the delegate's refusal that keeps the content open.
    s.settle();
    EXPECT_EQ(s.popup->popupPresentationState(), State::Open);

    // A sideways drag belongs to what is inside.
    s.drag({100, 300}, {300, 320}, 10, 0.02);
    // The finger goes 200 points across and only 20 down.
    s.settle();
    EXPECT_EQ(s.popup->popupPresentationState(), State::Open);

    // A quick flick down closes.
    s.log.clear();
    // 120 points is a small part of the 844-point screen, but the finger leaves at 1500 points a
    // second.
    s.drag({100, 300}, {100, 420}, 4, 0.02);
    s.settle();
    EXPECT_EQ(s.popup->popupPresentationState(), State::Closed);
    EXPECT_EQ(s.log, (Log{"Content.viewWillDisappear", "Content.viewDidDisappear"}));
}

TEST(PopupBarController, TheGrabberClosesAndStyleNoneHidesIt) {
    PopupBarControllerScene s;
    s.present();
    s.popup->openPopup(false);
    s.popup->closeButton().sendActionsForControlEvents(ControlEventTouchUpInside);
    s.settle();
    EXPECT_EQ(s.popup->popupPresentationState(), State::Closed);
    s.popup->setCloseButtonStyle(PopupCloseButtonStyle::None);
    EXPECT_TRUE(s.popup->closeButton().isHidden());
}

TEST(PopupBarController, DismissingHidesTheBarClosesTheContentAndRestoresTheInsets) {
    PopupBarControllerScene s;
    double before = s.tab->view()->safeAreaInsets().bottom;
    s.present();
    s.popup->openPopup(false);
    s.log.clear();
    bool done = false;
    s.popup->dismissPopupBar(true, [&] { done = true; });
    // The state reports the outcome at once, while the bar and the content are still on their way
    // out.
    EXPECT_EQ(s.popup->popupPresentationState(), State::BarHidden);
    s.settle();
    EXPECT_TRUE(done);
    EXPECT_TRUE(s.popup->popupBar().isHidden());
    EXPECT_EQ(s.popup->popupContentViewController(), nullptr);
    EXPECT_EQ(s.content->parentViewController(), nullptr);
    EXPECT_DOUBLE_EQ(s.tab->view()->safeAreaInsets().bottom, before);
    // The open content finishes disappearing before the bar begins to.
    EXPECT_EQ(s.log, (Log{"Content.viewWillDisappear", "Content.viewDidDisappear",
                          "Bar.viewWillDisappear", "Bar.viewDidDisappear"}));
    // Opening without a bar does nothing but complete.
    bool completed = false;
    s.popup->openPopup(true, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(s.popup->popupPresentationState(), State::BarHidden);
    // Presented again, it works as before.
    s.popup->presentPopupBar(s.content, false);
    // The custom bar controller is not set again: it survives the dismissal, and so does the
    // content controller, which can be presented anew.
    s.popup->openPopup(false);
    EXPECT_EQ(s.popup->popupPresentationState(), State::Open);
}

TEST(PopupBarController, ABarThatTakesNoTouchesDoesNotOpen) {
    PopupBarControllerScene s;
    s.present();
    // The same tap opens the popup in the tap test above, so the switched-off interaction is the
    // one difference.
    s.popup->popupBar().setUserInteractionEnabled(false);
    Rect bar = s.popup->popupBar().frame();
    s.window->sendTouch(1, TouchPhase::Began, {bar.midX(), bar.midY()});
    s.window->sendTouch(1, TouchPhase::Ended, {bar.midX(), bar.midY()});
    s.settle();
    EXPECT_EQ(s.popup->popupPresentationState(), State::Closed);
}

namespace {
// A mini player as the shell builds it: a logo, two lines of text and a play button.
ViewController::Ptr miniPlayer() {
    auto vc = std::make_shared<ViewController>();
    // The builder runs when the view is first needed and has to hand over its root with setView.
    // Sizes, texts and colours are fixed because the reference images depend on them.
    vc->setViewBuilder([](ViewController& self) {
        auto root = View::create({0, 0, 390, 64});
        root->setBackgroundColor(Color::clear());
        auto logo = View::create({16, 10, 44, 44});
        logo->setBackgroundColor(Color::rgb255(36, 70, 140));
        logo->layer()->setCornerRadius(6);
        root->addSubview(logo);
        auto name = std::make_shared<Label>(Rect{72, 12, 250, 20});
        name->setText("Jazz FM");
        name->setFont(Font::boldSystemFontOfSize(15));
        root->addSubview(name);
        auto playing = std::make_shared<Label>(Rect{72, 33, 250, 18});
        playing->setText("Miles Davis - So What");
        playing->setFont(Font::systemFontOfSize(13));
        playing->setTextColor(Color::secondaryLabel());
        root->addSubview(playing);
        auto play = View::create({340, 18, 28, 28});
        play->setBackgroundColor(Color::rgb255(67, 198, 30));
        // Half of the 28-point side, which turns the square into a disc.
        play->layer()->setCornerRadius(14);
        root->addSubview(play);
        self.setView(root);
    });
    return vc;
}

ViewController::Ptr fullScreenPlayer() {
    auto vc = std::make_shared<ViewController>();
    // Built at the full window size with a dark background, so that its edge stands out against
    // the white tab screen when the popup is half open.
    vc->setViewBuilder([](ViewController& self) {
        auto root = View::create({0, 0, 390, 844});
        root->setBackgroundColor(Color::rgb255(30, 34, 48));
        auto cover = View::create({70, 160, 250, 250});
        cover->setBackgroundColor(Color::rgb255(36, 70, 140));
        cover->layer()->setCornerRadius(12);
        root->addSubview(cover);
        auto name = std::make_shared<Label>(Rect{20, 440, 350, 30});
        name->setText("Jazz FM");
        name->setTextAlignment(TextAlignment::Center);
        name->setTextColor(Color::white());
        name->setFont(Font::boldSystemFontOfSize(22));
        root->addSubview(name);
        self.setView(root);
    });
    return vc;
}

ViewController::Ptr tabScreen() {
    auto vc = std::make_shared<ViewController>();
    vc->setTitle("Radio");
    vc->setViewBuilder([](ViewController& self) {
        auto root = View::create({0, 0, 390, 844});
        root->setBackgroundColor(Color::white());
        for (int i = 0; i < 14; ++i) {
            // Rows start 52 points apart but are 51.5 high, leaving half a point between them. The
            // last one starts at 60 + 52 * 13 = 736.
            auto label = std::make_shared<Label>(Rect{16, 60 + 52.0 * i, 358, 51.5});
            label->setText("Station " + std::to_string(i + 1));
            root->addSubview(label);
        }
        self.setView(root);
    });
    return vc;
}
}  // namespace

TEST(PopupBarController, SnapshotsOfTheBarAndTheContentHalfOpen) {
    for (bool halfOpen : {false, true}) {
        // Clock, window and controllers are made afresh in both rounds, so the dragged picture
        // inherits nothing from the resting one.
        foundation::ScopedVirtualClock clock;
        auto window = Window::create({0, 0, 390, 844});
        window->setSafeAreaInsets({47, 0, 34, 0});
        window->setBackgroundColor(Color::white());
        auto tabs = TabBarController::create();
        tabs->setViewControllers({tabScreen(), tabScreen()});
        window->setRootViewController(tabs);
        window->layoutIfNeeded();
        auto& popup = tabs->popupBarController();
        popup.setPopupBarCustomViewController(miniPlayer());
        popup.presentPopupBar(fullScreenPlayer(), false);
        window->layoutIfNeeded();
        if (halfOpen) {
            // Stopped halfway up an upward drag.
            Rect bar = popup.popupBar().frame();
            window->sendTouch(1, TouchPhase::Began, {bar.midX(), bar.midY()});
            // Eight moves of 45 points hold the content 360 points above the bar. The touch is not
            // released, as that would start an animation to one of the ends.
            for (int i = 1; i <= 8; ++i) {
                RunLoop::main().advance(0.05);
                window->sendTouch(1, TouchPhase::Moved, {bar.midX(), bar.midY() - 45.0 * i});
            }
        }
        ui::tests::checkAgainstReference(*window, halfOpen ? "popup_bar_dragging" : "popup_bar");
        // Ends the touch that is still down before the window goes away.
        if (halfOpen) window->sendTouch(1, TouchPhase::Cancelled, {0, 0});
    }
}
