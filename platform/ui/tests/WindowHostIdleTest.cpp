/*
 * Checks that a window host attached to the main run loop works when something on screen needs it
 * and otherwise leaves the loop asleep. The fixture opens a window with one red box on SDL's dummy
 * driver and notes the loop's timer count before attaching the host. The tests then change a view
 * or push an SDL event, run the loop on a virtual clock and compare the counts of rendered and
 * presented frames with earlier values. The two counts are kept apart because an exposed window is
 * presented again without a new rendering.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <tuple>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

using namespace ui;
using foundation::RunLoop;

namespace {

struct IdleHost : ::testing::Test {
    // Declared first, so it is destroyed last, after the host, the views and the window.
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<Window> window = Window::create({0, 0, 390, 844});
    std::shared_ptr<View> box = std::make_shared<View>(Rect{20, 100, 100, 100});
    std::unique_ptr<WindowHost> host;
    // Equal to the current count whenever the attached host has no frame timer running.
    std::size_t timersBefore = 0;

    void SetUp() override {
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
        box->setBackgroundColor(Color(1, 0, 0));
        window->addSubview(box);
        host = std::make_unique<WindowHost>(window);
        auto opened = host->open();
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        RunLoop::main().runUntilIdle();
        // Taken once the work left by opening has drained and before attaching, so a timer that
        // the host adds afterwards shows up as a difference.
        timersBefore = RunLoop::main().timerCount();
        host->attachToRunLoop();
        // Gets the first frame out, so that the tests start from a window with nothing left to
        // draw.
        RunLoop::main().runUntilIdle();
    }
    void TearDown() override {
        // The host goes first, then the loop drains, so work still queued runs while the window,
        // the box and the virtual clock exist.
        host.reset();
        RunLoop::main().runUntilIdle();
    }
};

}  // namespace

TEST_F(IdleHost, AnIdleWindowRendersNothingAndADamagedOneOnce) {
    ASSERT_EQ(host->framesPresented(), 1);  // the first frame, once attached
    const int rendered = host->framesRendered();
    // A second of nothing changing: no frame timer, no rendering, no frame.
    RunLoop::main().advance(1.0);
    EXPECT_EQ(RunLoop::main().timerCount(), timersBefore);
    EXPECT_EQ(host->framesRendered(), rendered);
    EXPECT_EQ(host->framesPresented(), 1);

    box->setBackgroundColor(Color(0, 0, 1));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(host->framesRendered(), rendered + 1);
    EXPECT_EQ(host->framesPresented(), 2);
    // A second idle stretch shows that one change costs one frame and does not leave the host
    // drawing.
    RunLoop::main().advance(1.0);
    EXPECT_EQ(host->framesRendered(), rendered + 1);
    EXPECT_EQ(host->framesPresented(), 2);
}

TEST_F(IdleHost, AnAnimationGetsFramesUntilItEndsAndThenTheLoopSleepsAgain) {
    const int presented = host->framesPresented();
    View::animate(0.5, [&] { box->setAlpha(0.2); });
    // Half a second at 1/60 s a frame is 30 frames; the bounds of 28 and 32 allow two either way.
    RunLoop::main().advance(0.5);
    // A frame per 1/60 s while it runs (the frame timer's firings), not a fixed count of
    // wake-ups.
    EXPECT_GE(host->framesPresented() - presented, 28);
    EXPECT_LE(host->framesPresented() - presented, 32);
    // Goes a little past the end, so the last frame and the removal of the timer are over before
    // the counts are read.
    RunLoop::main().advance(0.1);
    EXPECT_FALSE(host->isAnimating());
    EXPECT_EQ(RunLoop::main().timerCount(), timersBefore);
    const int after = host->framesPresented();
    const int renders = host->framesRendered();
    RunLoop::main().advance(2.0);
    EXPECT_EQ(host->framesPresented(), after);
    EXPECT_EQ(host->framesRendered(), renders);
}

TEST_F(IdleHost, TheLoopTakesWindowEventsWhenItRunsOutOfWork) {
    EXPECT_NE(RunLoop::main().waiter(), nullptr);
    const int presented = host->framesPresented();
    // An exposed window gets its last frame again, without a new rendering of the views.
    SDL_Event exposed{};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    SDL_PushEvent(&exposed);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(host->framesPresented(), presented + 1);
    RunLoop::main().advance(1.0);
    EXPECT_EQ(host->framesPresented(), presented + 1);

    host->detachFromRunLoop();
    EXPECT_EQ(RunLoop::main().waiter(), nullptr);
    // With the host detached the loop does not take this event, so it stays in SDL's queue until
    // the flush below.
    SDL_PushEvent(&exposed);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(host->framesPresented(), presented + 1);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(IdleHost, AMinimisedWindowDrawsNothingUntilItIsRestored) {
    auto send = [](SDL_WindowEventID id) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = id;
        SDL_PushEvent(&e);
        RunLoop::main().runUntilIdle();
    };
    host->setLifecycleHandler([](AppLifecycleEvent) {});
    const int presented = host->framesPresented();
    const int rendered = host->framesRendered();
    send(SDL_WINDOWEVENT_MINIMIZED);
    // Changes and animations out of sight cost no rendering and no frame timer.
    box->setBackgroundColor(Color(0, 1, 0));
    // The 0.5 s run out within the second advanced next, so after the restore a single frame shows
    // the final state.
    View::animate(0.5, [&] { box->setAlpha(0.3); });
    RunLoop::main().advance(1.0);
    EXPECT_EQ(host->framesRendered(), rendered);
    EXPECT_EQ(host->framesPresented(), presented);
    EXPECT_EQ(RunLoop::main().timerCount(), timersBefore);

    // Shown again: one whole frame with what changed meanwhile.
    send(SDL_WINDOWEVENT_RESTORED);
    EXPECT_EQ(host->framesRendered(), rendered + 1);
    EXPECT_EQ(host->framesPresented(), presented + 1);
}

namespace {
// Counts layout passes and still runs the base class, so it lays out like a plain view.
struct LayoutCounter : View {
    using View::View;
    int layouts = 0;
    void layoutSubviews() override {
        ++layouts;
        View::layoutSubviews();
    }
};

// Reads the surface behind the SDL window, which is what was presented and not what the views
// would render. Without a surface, or right of or below it, the result is all zeros; x and y must
// not be negative.
SDL_Color pixelAt(const WindowHost& host, int x, int y) {
    SDL_Surface* s = SDL_GetWindowSurface(SDL_GetWindowFromID(host.windowID()));
    SDL_Color c{};
    if (!s || x >= s->w || y >= s->h) return c;
    // Rows are pitch bytes apart, which can be more than the width times the pixel size.
    const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    Uint32 v = 0;
    std::memcpy(&v, row + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
    SDL_GetRGB(v, s->format, &c.r, &c.g, &c.b);
    return c;
}
}  // namespace

TEST_F(IdleHost, ARedrawLaysNothingOutAndChangesOnlyWhatChangedOnScreen) {
    auto counter = std::make_shared<LayoutCounter>(Rect{200, 300, 50, 50});
    counter->setBackgroundColor(Color(0, 1, 0));
    window->addSubview(counter);
    RunLoop::main().runUntilIdle();
    const int laidOut = counter->layouts;
    // (5, 5) lies outside both the box (x 20 to 120, y 100 to 200) and the counter (x 200 to 250,
    // y 300 to 350).
    const SDL_Color outside = pixelAt(*host, 5, 5);

    box->setBackgroundColor(Color(0, 0, 1));  // a redraw, no layout
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(counter->layouts, laidOut);
    // The middle of the box: 20 + 50 and 100 + 50.
    const SDL_Color inBox = pixelAt(*host, 70, 150);
    EXPECT_EQ(inBox.r, 0);
    EXPECT_EQ(inBox.b, 255);
    const SDL_Color inCounter = pixelAt(*host, 225, 325);
    EXPECT_EQ(inCounter.g, 255);
    const SDL_Color after = pixelAt(*host, 5, 5);
    EXPECT_EQ(std::tie(after.r, after.g, after.b), std::tie(outside.r, outside.g, outside.b));

    // The counterpart of the check above: when a layout is asked for, the counter does move, by
    // one.
    counter->setNeedsLayout();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(counter->layouts, laidOut + 1);
}
