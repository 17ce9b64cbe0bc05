// Views that tick on a frame timer (marquee, spinner, scroll deceleration, carousel) stop
// while their window is minimised or hidden and go on from where they were once it shows.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/CarouselView.h"
#include "ui/Font.h"
#include "ui/MarqueeLabel.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

using namespace ui;
using foundation::RunLoop;

namespace {

// A view offered for reuse goes back as it is; a new one is made only when none is offered.
struct OutOfSightTimersItems : CarouselViewDataSource {
    long numberOfItemsInCarousel(CarouselView&) override { return 10; }
    View::Ptr viewForItemAtIndex(CarouselView&, long, View::Ptr reusing) override {
        return reusing ? reusing : View::create({0, 0, 100, 100});
    }
};

// Puts the four ticking views in one window. The virtual clock is declared first, so it is in
// place before the views are made and outlives them.
struct OutOfSightTimersScene {
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    std::shared_ptr<MarqueeLabel> marquee = std::make_shared<MarqueeLabel>(Rect{20, 40, 200, 20});
    std::shared_ptr<ActivityIndicatorView> spinner = ActivityIndicatorView::create();
    ScrollView::Ptr scroll = ScrollView::create({0, 100, 390, 400});
    std::shared_ptr<CarouselView> carousel = std::make_shared<CarouselView>(Rect{0, 600, 390, 200});
    OutOfSightTimersItems items;
    std::size_t timersAtRest = 0;

    OutOfSightTimersScene() {
        // The main run loop is shared by the whole process, so the tests compare timer counts with
        // this reading and not with zero.
        timersAtRest = RunLoop::main().timerCount();
        marquee->setFont(Font::systemFontOfSize(13));
        marquee->setText("A title far too long to fit in two hundred points of a narrow row");
        marquee->setScrollRate(40);
        marquee->setPauseDuration(1);
        window->addSubview(marquee);
        window->addSubview(spinner);
        scroll->setContentSize({390, 5000});
        window->addSubview(scroll);
        window->addSubview(carousel);
        carousel->setDataSource(&items);
        window->layoutIfNeeded();
        spinner->startAnimating();
    }
    // A flick upwards: 1000 points per second at release.
    void flick() {
        // Ten moves of 10 points, 0.01 s apart, make 100 points in 0.1 s. The finger stays inside
        // the scroll view's frame, which spans y 100 to 500.
        Point p{200, 400};
        window->sendTouch(1, TouchPhase::Began, p);
        for (int i = 1; i <= 10; ++i) {
            RunLoop::main().advance(0.01);
            window->sendTouch(1, TouchPhase::Moved, {p.x, p.y - 10.0 * i});
        }
        // No time passes between the last move and the release, so the finger does not rest before
        // it lifts.
        window->sendTouch(1, TouchPhase::Ended, {p.x, p.y - 100});
    }
};

}  // namespace

TEST(OutOfSightTimers, StopWhileTheWindowIsOutOfSightAndGoOnFromWhereTheyWereOnShow) {
    OutOfSightTimersScene s;
    ASSERT_TRUE(s.marquee->needsScrolling());
    s.flick();
    ASSERT_TRUE(s.scroll->isDecelerating());
    s.carousel->scrollToItemAtIndex(5, 2.0);
    RunLoop::main().advance(1.5);  // the marquee 0.5 s into its travel
    ASSERT_GT(RunLoop::main().timerCount(), s.timersAtRest + 3);

    const double marquee = s.marquee->scrollOffset();
    const double scroll = s.scroll->contentOffset().y;
    const double carousel = s.carousel->scrollOffset();
    const int step = s.spinner->animationStep();
    // Shows that the views have really moved; otherwise the equalities below could hold for views
    // that never started.
    EXPECT_GT(marquee, 10);
    EXPECT_GT(carousel, 0.5);
    EXPECT_LT(carousel, 5);

    s.window->setOutOfSight(true);
    // Read before the loop runs again, so the timers must be gone by the time setOutOfSight
    // returns.
    EXPECT_EQ(RunLoop::main().timerCount(), s.timersAtRest);
    RunLoop::main().advance(30);
    EXPECT_EQ(s.marquee->scrollOffset(), marquee);
    EXPECT_EQ(s.scroll->contentOffset().y, scroll);
    // Still decelerating after 30 s means the motion is held, not finished; the same goes for the
    // carousel, whose scroll lasts only 2 s.
    EXPECT_TRUE(s.scroll->isDecelerating());
    EXPECT_EQ(s.carousel->scrollOffset(), carousel);
    EXPECT_TRUE(s.carousel->isScrolling());
    EXPECT_EQ(s.spinner->animationStep(), step);

    // Shown again: each goes on from the same place, not from where 30 s would have put it.
    s.window->setOutOfSight(false);
    RunLoop::main().advance(0.2);
    // 0.2 s at 40 points a second is 8 points, so the marquee does not begin its one-second pause
    // again.
    EXPECT_NEAR(s.marquee->scrollOffset(), marquee + 8, 1);
    EXPECT_GT(s.scroll->contentOffset().y, scroll);
    EXPECT_LT(s.scroll->contentOffset().y, scroll + 100);
    EXPECT_GT(s.carousel->scrollOffset(), carousel);
    // About 0.5 s of the 2 s scroll was left, so after 0.2 s it is still short of item 5, where
    // the hidden time would have put it.
    EXPECT_LT(s.carousel->scrollOffset(), 5);
    EXPECT_NE(s.spinner->animationStep(), step);

    // The flick still comes to rest where its velocity projects it: 100 + v r / (1 - r).
    RunLoop::main().advance(6);
    EXPECT_FALSE(s.scroll->isDecelerating());
    // The drag gives 100 and the glide 1000 * 0.998 / 0.002 / 1000 = 499, so rest is near 599. The
    // division by 1000 turns points per second into points per millisecond.
    EXPECT_NEAR(s.scroll->contentOffset().y, 100 + 1000 * 0.998 / 0.002 / 1000, 15);
    EXPECT_FALSE(s.carousel->isScrolling());
    EXPECT_EQ(s.carousel->currentItemIndex(), 5);
}

TEST(OutOfSightTimers, WorkStartedOutOfSightWaitsForTheWindowToShow) {
    OutOfSightTimersScene s;
    s.spinner->stopAnimating();
    s.window->setOutOfSight(true);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(RunLoop::main().timerCount(), s.timersAtRest);

    // A new title, a spinner, an animated scroll and a view added meanwhile start no timer.
    s.marquee->setText("Another title far too long to fit in two hundred points of a row");
    s.window->layoutIfNeeded();
    s.spinner->startAnimating();
    s.scroll->setContentOffset({0, 600}, true);
    // Started without a window and then added to one already out of sight, so no change of state
    // tells it to wait; it has to find that out when added.
    auto second = ActivityIndicatorView::create();
    second->startAnimating();
    s.window->addSubview(second);
    RunLoop::main().advance(10);
    EXPECT_EQ(RunLoop::main().timerCount(), s.timersAtRest);
    EXPECT_EQ(s.marquee->scrollOffset(), 0);
    EXPECT_EQ(s.spinner->animationStep(), 0);
    EXPECT_EQ(s.scroll->contentOffset().y, 0);

    // On show the marquee starts from its rest at the start, the scroll from its beginning.
    s.window->setOutOfSight(false);
    RunLoop::main().advance(0.2);
    EXPECT_EQ(s.marquee->scrollOffset(), 0);
    EXPECT_GT(s.scroll->contentOffset().y, 0);
    EXPECT_LT(s.scroll->contentOffset().y, 600);
    EXPECT_GT(second->animationStep(), 0);
    // Now 1.2 s after showing: the one-second pause is over, leaving about 0.2 * 40 = 8 points of
    // travel, and the scroll has arrived.
    RunLoop::main().advance(1);
    EXPECT_GT(s.marquee->scrollOffset(), 0);
    EXPECT_EQ(s.scroll->contentOffset().y, 600);
}

// Through the window host: minimising the window stops a spinner's timer, restoring it
// starts it again.
TEST(OutOfSightTimers, AMinimisedHostWindowStopsItsViewsTimers) {
    // Set before the host opens its window, so SDL needs no display; the override priority beats a
    // driver named in the environment.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto spinner = ActivityIndicatorView::create();
    window->addSubview(spinner);
    auto host = std::make_unique<WindowHost>(window);
    auto opened = host->open();
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    host->setLifecycleHandler([](AppLifecycleEvent) {});
    host->attachToRunLoop();
    RunLoop::main().runUntilIdle();
    // Taken with the host attached and the loop idle, so timers the host may keep are in the
    // baseline and the one added next is the spinner's.
    const std::size_t atRest = RunLoop::main().timerCount();
    spinner->startAnimating();
    EXPECT_EQ(RunLoop::main().timerCount(), atRest + 1);

    auto send = [](SDL_WindowEventID id) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = id;
        SDL_PushEvent(&e);
        RunLoop::main().runUntilIdle();
    };
    send(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_TRUE(window->isOutOfSight());
    RunLoop::main().advance(1);
    EXPECT_EQ(RunLoop::main().timerCount(), atRest);
    const int step = spinner->animationStep();
    RunLoop::main().advance(1);
    EXPECT_EQ(spinner->animationStep(), step);

    send(SDL_WINDOWEVENT_RESTORED);
    EXPECT_FALSE(window->isOutOfSight());
    // At least, not exactly: other timers may run after a restore, and the step check below shows
    // that the spinner itself is ticking.
    EXPECT_GE(RunLoop::main().timerCount(), atRest + 1);
    RunLoop::main().advance(0.5);
    EXPECT_NE(spinner->animationStep(), step);
    spinner->stopAnimating();
    // The host goes first, then queued work is run and SDL's process-wide queue is emptied, so no
    // window event is left for a later test.
    host.reset();
    RunLoop::main().runUntilIdle();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}
