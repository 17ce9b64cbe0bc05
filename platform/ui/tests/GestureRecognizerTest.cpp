#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Control.h"
#include "ui/LongPressGestureRecognizer.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/ScrollView.h"
#include "ui/SwipeGestureRecognizer.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;
using S = GestureRecognizerState;

namespace {
struct GestureRecognizerScene {
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    View::Ptr view = View::create({0, 0, 200, 200});
    GestureRecognizerScene() { window->addSubview(view); }
    void tap(Point p) {
        window->sendTouch(1, TouchPhase::Began, p);
        window->sendTouch(1, TouchPhase::Ended, p);
    }
    // A straight drag in `steps` moves, `seconds` apart on the virtual clock.
    void drag(Point from, Point to, int steps, double seconds, bool lift = true) {
        window->sendTouch(1, TouchPhase::Began, from);
        for (int i = 1; i <= steps; ++i) {
            RunLoop::main().advance(seconds);
            double f = double(i) / steps;
            window->sendTouch(1, TouchPhase::Moved,
                              {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        if (lift) window->sendTouch(1, TouchPhase::Ended, to);
    }
};

// A view that records what reaches it.
class TouchLog : public View {
public:
    using View::View;
    std::vector<std::string> log;
    void touchesBegan(const std::vector<Touch*>&, const Event&) override { log.push_back("began"); }
    void touchesEnded(const std::vector<Touch*>&, const Event&) override { log.push_back("ended"); }
    void touchesCancelled(const std::vector<Touch*>&, const Event&) override {
        log.push_back("cancelled");
    }
};
}  // namespace

TEST(TapGestureRecognizer, RecognizesATapAndCancelsTheViewsTouch) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto view = std::make_shared<TouchLog>(Rect{0, 0, 100, 100});
    window->addSubview(view);
    int taps = 0;
    auto tap = TapGestureRecognizer::create([&](GestureRecognizer& g) {
        EXPECT_EQ(g.state(), S::Ended);
        ++taps;
    });
    view->addGestureRecognizer(tap);
    EXPECT_EQ(tap->view(), view.get());
    window->sendTouch(1, TouchPhase::Began, {10, 10});
    window->sendTouch(1, TouchPhase::Ended, {10, 10});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(view->log, (std::vector<std::string>{"began", "cancelled"}));
    EXPECT_EQ(tap->state(), S::Possible);

    // Without cancelling, the view sees the whole touch; a moved touch is no tap.
    view->log.clear();
    tap->setCancelsTouchesInView(false);
    window->sendTouch(1, TouchPhase::Began, {10, 10});
    window->sendTouch(1, TouchPhase::Moved, {40, 10});
    window->sendTouch(1, TouchPhase::Ended, {40, 10});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(view->log, (std::vector<std::string>{"began", "ended"}));
}

TEST(TapGestureRecognizer, DoubleTapAndSingleTapThatRequiresItToFail) {
    GestureRecognizerScene s;
    int singles = 0, doubles = 0;
    auto single = TapGestureRecognizer::create([&](GestureRecognizer&) { ++singles; });
    auto dbl = TapGestureRecognizer::create([&](GestureRecognizer&) { ++doubles; });
    dbl->setNumberOfTapsRequired(2);
    single->requireGestureRecognizerToFail(dbl);
    s.view->addGestureRecognizer(single);
    s.view->addGestureRecognizer(dbl);

    s.tap({50, 50});
    RunLoop::main().advance(0.1);
    EXPECT_EQ(singles, 0);  // waiting for the double tap to fail
    s.tap({50, 50});
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(singles, 0);

    s.tap({50, 50});
    EXPECT_EQ(singles, 0);
    RunLoop::main().advance(TapGestureRecognizer::kMaximumTapInterval + 0.01);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(singles, 1);
    EXPECT_EQ(single->state(), S::Possible);
    EXPECT_EQ(dbl->state(), S::Possible);
}

TEST(GestureRecognizer, DelegateCanRefuseBeginAndTouches) {
    struct Delegate : GestureRecognizerDelegate {
        bool begin = true, receive = true;
        bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
        bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch& t) override {
            return receive || t.locationInWindow.x > 100;
        }
    } delegate;
    GestureRecognizerScene s;
    int taps = 0;
    auto tap = TapGestureRecognizer::create([&](GestureRecognizer&) { ++taps; });
    tap->setDelegate(&delegate);
    s.view->addGestureRecognizer(tap);
    delegate.begin = false;
    s.tap({50, 50});
    EXPECT_EQ(taps, 0);
    delegate.begin = true;
    delegate.receive = false;
    s.tap({50, 50});
    EXPECT_EQ(taps, 0);
    s.tap({150, 50});
    EXPECT_EQ(taps, 1);
    tap->setEnabled(false);
    s.tap({150, 50});
    EXPECT_EQ(taps, 1);
}

TEST(LongPressGestureRecognizer, BeginsAfterTheHoldOnVirtualTime) {
    GestureRecognizerScene s;
    std::vector<S> states;
    auto press = LongPressGestureRecognizer::create(
        [&](GestureRecognizer& g) { states.push_back(g.state()); });
    s.view->addGestureRecognizer(press);
    s.window->sendTouch(1, TouchPhase::Began, {50, 50});
    RunLoop::main().advance(0.4);
    EXPECT_TRUE(states.empty());
    RunLoop::main().advance(0.2);
    EXPECT_EQ(states, std::vector<S>{S::Began});
    s.window->sendTouch(1, TouchPhase::Moved, {80, 50});
    s.window->sendTouch(1, TouchPhase::Ended, {80, 50});
    EXPECT_EQ(states, (std::vector<S>{S::Began, S::Changed, S::Ended}));

    // Released early, or moved too far: fails.
    states.clear();
    s.tap({50, 50});
    s.drag({50, 50}, {90, 50}, 2, 0.1, false);
    RunLoop::main().advance(1);
    s.window->sendTouch(1, TouchPhase::Ended, {90, 50});
    EXPECT_TRUE(states.empty());
}

TEST(PanGestureRecognizer, TranslationAndVelocity) {
    GestureRecognizerScene s;
    std::vector<S> states;
    Point lastTranslation, velocity;
    auto pan = PanGestureRecognizer::create([&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        states.push_back(g.state());
        lastTranslation = p.translationInView(s.view.get());
        velocity = p.velocityInView(s.view.get());
    });
    s.view->addGestureRecognizer(pan);
    // 100 points right in 0.1 s: 1000 points per second.
    s.drag({10, 10}, {110, 10}, 10, 0.01);
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), S::Began);
    EXPECT_EQ(states.back(), S::Ended);
    EXPECT_DOUBLE_EQ(lastTranslation.x, 100);
    EXPECT_DOUBLE_EQ(lastTranslation.y, 0);
    EXPECT_NEAR(velocity.x, 1000, 1);

    // Small movements do not begin a pan.
    states.clear();
    s.drag({10, 10}, {15, 12}, 3, 0.01);
    EXPECT_TRUE(states.empty());
}

// Moves reach the recognizer when the run loop takes them: after a busy moment several come
// at one instant. The velocity still follows the finger's pace, not the handful of
// milliseconds between two late moves.
TEST(PanGestureRecognizer, VelocityKeepsTheFingersPaceWhenMovesArriveLate) {
    struct Case {
        const char* name;
        std::vector<double> pauses;  // seconds before each move; moves are 12 points apart
    };
    const std::vector<double> steady(12, 0.1);
    const std::vector<Case> cases = {
        {"on time", steady},
        // Three moves held back 0.3 s come together, the last one a millisecond after them.
        {"held back, then one more", {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.3, 0, 0, 0.001}},
        // The last four moves and the lift come at one instant.
        {"held back to the end", {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.4, 0, 0, 0}},
        // One move alone a millisecond after the one before it.
        {"one late move", {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.199, 0.001}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GestureRecognizerScene s;
        Point velocity;
        auto pan = PanGestureRecognizer::create([&](GestureRecognizer& g) {
            velocity = static_cast<PanGestureRecognizer&>(g).velocityInView(s.view.get());
        });
        s.view->addGestureRecognizer(pan);
        const Point from{100, 190};
        s.window->sendTouch(1, TouchPhase::Began, from);
        double elapsed = 0;
        for (std::size_t i = 0; i < c.pauses.size(); ++i) {
            RunLoop::main().advance(c.pauses[i]);
            elapsed += c.pauses[i];
            s.window->sendTouch(1, TouchPhase::Moved, {from.x, from.y - 12.0 * double(i + 1)});
        }
        s.window->sendTouch(1, TouchPhase::Ended,
                            {from.x, from.y - 12.0 * double(c.pauses.size())});
        // 144 points up over the drag's time.
        const double pace = -144 / elapsed;
        EXPECT_NEAR(velocity.y, pace, -pace / 2);
        EXPECT_EQ(velocity.x, 0);
    }
}

TEST(PanGestureRecognizer, BeganPanCancelsAControlsTouch) {
    GestureRecognizerScene s;
    auto control = std::make_shared<Control>(Rect{0, 0, 100, 100});
    s.view->addSubview(control);
    std::vector<unsigned> events;
    control->addTarget(nullptr, ControlEventAllEvents,
                       [&](Control&, unsigned e) { events.push_back(e); });
    s.view->addGestureRecognizer(PanGestureRecognizer::create());
    s.drag({50, 50}, {50, 90}, 4, 0.01);
    EXPECT_EQ(events.front(), unsigned(ControlEventTouchDown));
    EXPECT_EQ(events.back(), unsigned(ControlEventTouchCancel));
    EXPECT_FALSE(control->isHighlighted());
}

// A page rebuilt under the finger takes its views along while the window still holds the
// touch and its recognizers: the actions, which reach into the gone view, must not run.
TEST(GestureRecognizer, AViewGoneDuringItsGestureGetsNoMoreActions) {
    GestureRecognizerScene s;
    auto page = View::create({0, 0, 200, 200});
    s.window->addSubview(page);
    std::vector<S> panned, held;
    auto pan = std::make_shared<PanGestureRecognizer>(
        [&](GestureRecognizer& g) { panned.push_back(g.state()); });
    page->addGestureRecognizer(pan);
    s.drag({100, 100}, {40, 100}, 3, 0.02, false);
    ASSERT_FALSE(panned.empty());
    const auto before = panned.size();
    page->removeFromSuperview();
    page.reset();
    s.window->sendTouch(1, TouchPhase::Moved, {20, 100});
    s.window->sendTouch(1, TouchPhase::Ended, {20, 100});
    EXPECT_EQ(panned.size(), before);

    // A hold whose view went before the hold's time was up.
    auto other = View::create({0, 0, 200, 200});
    s.window->addSubview(other);
    auto press = LongPressGestureRecognizer::create(
        [&](GestureRecognizer& g) { held.push_back(g.state()); });
    other->addGestureRecognizer(press);
    s.window->sendTouch(2, TouchPhase::Began, {50, 50});
    other->removeFromSuperview();
    other.reset();
    RunLoop::main().advance(2);
    s.window->sendTouch(2, TouchPhase::Ended, {50, 50});
    EXPECT_TRUE(held.empty());
}

// A picker's "tap elsewhere closes it" recognizer, taken off its view by the tap that closes
// the picker and put back when it opens again, must recognize the next tap.
TEST(GestureRecognizer, ARecognizerTakenOffItsViewMidGestureWorksWhenPutBack) {
    GestureRecognizerScene s;
    auto label = View::create({0, 0, 100, 40});
    s.view->addSubview(label);
    int elsewhere = 0, onLabel = 0;
    auto outside = TapGestureRecognizer::create([&](GestureRecognizer&) { ++elsewhere; });
    outside->setCancelsTouchesInView(false);
    auto labelTap = TapGestureRecognizer::create([&](GestureRecognizer&) {
        ++onLabel;
        s.view->removeGestureRecognizer(outside.get());
    });
    labelTap->setCancelsTouchesInView(false);
    outside->requireGestureRecognizerToFail(labelTap);
    label->addGestureRecognizer(labelTap);
    s.view->addGestureRecognizer(outside);

    s.tap({20, 20});  // on the label: its tap takes the other off mid-gesture
    EXPECT_EQ(onLabel, 1);
    EXPECT_EQ(elsewhere, 0);
    ASSERT_EQ(outside->view(), nullptr);
    EXPECT_EQ(outside->state(), S::Possible);

    s.view->addGestureRecognizer(outside);
    RunLoop::main().advance(1);
    s.tap({150, 150});  // elsewhere
    EXPECT_EQ(elsewhere, 1);
    EXPECT_EQ(onLabel, 1);
}

TEST(SwipeGestureRecognizer, DirectionDistanceAndTime) {
    struct Case {
        unsigned direction;
        Point to;
        double stepSeconds;
        bool recognized;
    };
    const Case cases[] = {
        {SwipeDirectionRight, {180, 100}, 0.02, true},
        {SwipeDirectionLeft, {180, 100}, 0.02, false},
        {SwipeDirectionLeft, {20, 100}, 0.02, true},
        {SwipeDirectionUp | SwipeDirectionDown, {100, 190}, 0.02, true},
        {SwipeDirectionRight, {180, 100}, 0.2, false},   // too slow
        {SwipeDirectionRight, {130, 100}, 0.02, false},  // too short
        {SwipeDirectionRight, {170, 170}, 0.02, false},  // diagonal
    };
    for (auto& c : cases) {
        GestureRecognizerScene s;
        int swipes = 0;
        auto swipe = SwipeGestureRecognizer::create([&](GestureRecognizer&) { ++swipes; });
        swipe->setDirection(c.direction);
        s.view->addGestureRecognizer(swipe);
        s.drag({100, 100}, c.to, 5, c.stepSeconds);
        EXPECT_EQ(swipes, c.recognized ? 1 : 0) << c.direction << " to " << c.to.x << "," << c.to.y;
    }
}

TEST(GestureRecognizer, RecognizersExcludeEachOtherUnlessAllowed) {
    struct Simultaneous : GestureRecognizerDelegate {
        bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&,
                                                            GestureRecognizer&) override {
            return true;
        }
    } together;
    for (bool allow : {false, true}) {
        GestureRecognizerScene s;
        auto inner = View::create({0, 0, 100, 100});
        s.view->addSubview(inner);
        int innerPans = 0, outerPans = 0;
        auto innerPan = PanGestureRecognizer::create([&](GestureRecognizer& g) {
            if (g.state() == S::Began) ++innerPans;
        });
        auto outerPan = PanGestureRecognizer::create([&](GestureRecognizer& g) {
            if (g.state() == S::Began) ++outerPans;
        });
        if (allow) innerPan->setDelegate(&together);
        inner->addGestureRecognizer(innerPan);
        s.view->addGestureRecognizer(outerPan);
        s.drag({50, 50}, {50, 90}, 4, 0.01);
        EXPECT_EQ(innerPans, 1);
        EXPECT_EQ(outerPans, allow ? 1 : 0);
    }
}

namespace {
// Answers from a long press's side that a pan must wait for it (a hold menu on a row
// that can also be dragged).
struct HoldFirst : GestureRecognizerDelegate {
    GestureRecognizer* pan = nullptr;
    bool gestureRecognizerShouldBeRequiredToFailByGestureRecognizer(
        GestureRecognizer&, GestureRecognizer& other) override {
        return &other == pan;
    }
};
}  // namespace

TEST(GestureRecognizer, WaitsForARecognizerThatADelegateNamesUntilItFails) {
    GestureRecognizerScene s;
    auto inner = View::create({20, 20, 100, 100});
    s.view->addSubview(inner);
    std::vector<std::pair<S, double>> pans;
    auto pan = PanGestureRecognizer::create([&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        pans.push_back({g.state(), p.translationInView(nullptr).x});
    });
    inner->addGestureRecognizer(pan);
    int holds = 0;
    auto hold = LongPressGestureRecognizer::create([&](GestureRecognizer& g) {
        if (g.state() == S::Began) ++holds;
    });
    hold->setAllowableMovement(40);
    HoldFirst delegate;
    delegate.pan = pan.get();
    hold->setDelegate(&delegate);
    s.view->addGestureRecognizer(hold);

    // Past the pan's threshold but within the hold's allowance: the pan waits.
    s.window->sendTouch(1, TouchPhase::Began, {30, 30});
    RunLoop::main().advance(0.05);
    s.window->sendTouch(1, TouchPhase::Moved, {50, 30});
    EXPECT_TRUE(pans.empty());
    EXPECT_TRUE(pan->isWaitingForRequiredFailure());
    // Beyond the allowance the hold fails and the pan begins on that same move, with the
    // whole way the finger went.
    RunLoop::main().advance(0.05);
    s.window->sendTouch(1, TouchPhase::Moved, {80, 30});
    ASSERT_EQ(pans.size(), 1u);
    EXPECT_EQ(pans[0].first, S::Began);
    EXPECT_DOUBLE_EQ(pans[0].second, 50);
    s.window->sendTouch(1, TouchPhase::Ended, {80, 30});
    EXPECT_EQ(pans.back().first, S::Ended);
    EXPECT_EQ(holds, 0);

    // A hold that is recognized first keeps the pan from ever beginning.
    pans.clear();
    s.window->sendTouch(1, TouchPhase::Began, {30, 30});
    RunLoop::main().advance(0.6);
    EXPECT_EQ(holds, 1);
    s.window->sendTouch(1, TouchPhase::Moved, {60, 30});
    s.window->sendTouch(1, TouchPhase::Moved, {90, 30});
    s.window->sendTouch(1, TouchPhase::Ended, {90, 30});
    EXPECT_TRUE(pans.empty());

    // The answer holds per gesture: without a delegate the next drag pans at once.
    hold->setDelegate(nullptr);
    s.drag({30, 30}, {90, 30}, 3, 0.02);
    ASSERT_FALSE(pans.empty());
    EXPECT_EQ(pans.front().first, S::Began);
    EXPECT_DOUBLE_EQ(pans.front().second, 20);
}

TEST(GestureRecognizer, ARequiredRecognizerOutsideTheTouchCountsAsFailed) {
    GestureRecognizerScene s;
    auto other = View::create({250, 0, 100, 100});
    s.window->addSubview(other);
    int singles = 0;
    auto single = TapGestureRecognizer::create([&](GestureRecognizer&) { ++singles; });
    auto dbl = TapGestureRecognizer::create([](GestureRecognizer&) {});
    dbl->setNumberOfTapsRequired(2);
    single->requireGestureRecognizerToFail(dbl);
    s.view->addGestureRecognizer(single);
    other->addGestureRecognizer(dbl);
    // The double tap sits on another view and never sees this touch: nothing to wait for.
    s.tap({50, 50});
    EXPECT_EQ(singles, 1);

    // A required recognizer switched off while it is deciding releases the one waiting.
    s.view->addGestureRecognizer(dbl);
    s.tap({50, 50});
    EXPECT_EQ(singles, 1);
    EXPECT_TRUE(single->isWaitingForRequiredFailure());
    dbl->setEnabled(false);
    EXPECT_EQ(singles, 2);
}

namespace {
// A horizontal pager whose drag waits for the lists on its pages.
class Pager : public ScrollView {
public:
    using ScrollView::ScrollView;
    bool gestureRecognizerShouldRequireFailureOfGestureRecognizer(
        GestureRecognizer&, GestureRecognizer& other) override {
        return dynamic_cast<ScrollView*>(other.view()) != nullptr;
    }
};
}  // namespace

TEST(GestureRecognizer, ListInsideAPagerScrollsVerticallyAndThePagerHorizontally) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto pager = std::make_shared<Pager>(Rect{0, 0, 390, 600});
    pager->setPagingEnabled(true);
    pager->setContentSize({390 * 3, 600});
    window->addSubview(pager);
    auto list = ScrollView::create({0, 0, 390, 600});
    list->setContentSize({390, 3000});
    pager->addSubview(list);
    window->layoutIfNeeded();
    auto drag = [&](Point from, Point to) {
        window->sendTouch(1, TouchPhase::Began, from);
        for (int i = 1; i <= 6; ++i) {
            RunLoop::main().advance(0.03);
            double f = i / 6.0;
            window->sendTouch(1, TouchPhase::Moved,
                              {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        RunLoop::main().advance(0.2);  // rest before lifting: no flick
        window->sendTouch(1, TouchPhase::Ended, to);
        RunLoop::main().advance(1.0);
    };
    drag({200, 400}, {195, 200});
    EXPECT_GT(list->contentOffset().y, 150);
    EXPECT_EQ(pager->contentOffset().x, 0);

    double listY = list->contentOffset().y;
    drag({300, 300}, {50, 310});
    EXPECT_EQ(list->contentOffset().y, listY);
    EXPECT_EQ(pager->contentOffset().x, 390);  // settled on the next page
}
