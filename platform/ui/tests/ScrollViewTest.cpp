#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

namespace {
struct ScrollViewRecorder : ScrollViewDelegate {
    std::vector<std::string> log;
    int scrolls = 0;
    Point velocity;
    std::optional<Point> retarget;
    void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
    void scrollViewWillBeginDragging(ScrollView&) override { log.push_back("willBeginDragging"); }
    void scrollViewWillEndDragging(ScrollView&, Point v, Point* target) override {
        log.push_back("willEndDragging");
        velocity = v;
        if (retarget) *target = *retarget;
    }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        log.push_back(decelerate ? "didEndDragging(decelerate)" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override {
        log.push_back("willBeginDecelerating");
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { log.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override {
        log.push_back("didEndScrollingAnimation");
    }
};

struct ScrollViewScene {
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    ScrollView::Ptr scroll = ScrollView::create({0, 0, 390, 600});
    ScrollViewRecorder delegate;
    ScrollViewScene() {
        window->addSubview(scroll);
        scroll->setContentSize({390, 3000});
        scroll->setDelegate(&delegate);
    }
    // A vertical drag by `dy` over `steps` frames of `dt` seconds.
    void drag(double dy, int steps, double dt, double hold = 0) {
        Point p{200, 400};
        window->sendTouch(1, TouchPhase::Began, p);
        for (int i = 1; i <= steps; ++i) {
            RunLoop::main().advance(dt);
            window->sendTouch(1, TouchPhase::Moved, {p.x, p.y + dy * i / steps});
        }
        if (hold > 0) RunLoop::main().advance(hold);
        window->sendTouch(1, TouchPhase::Ended, {p.x, p.y + dy});
    }
};
}  // namespace

TEST(ScrollView, OffsetLimitsFollowContentSizeAndInsets) {
    ScrollViewScene s;
    EXPECT_EQ(s.scroll->maximumContentOffset(), (Point{0, 2400}));
    s.scroll->setContentInset({20, 0, 30, 0});
    EXPECT_EQ(s.scroll->minimumContentOffset(), (Point{0, -20}));
    EXPECT_EQ(s.scroll->maximumContentOffset(), (Point{0, 2430}));
    // Content resting at the top stays at the top as the insets change.
    EXPECT_EQ(s.scroll->contentOffset(), (Point{0, -20}));
    s.window->setSafeAreaInsets({47, 0, 34, 0});
    EXPECT_EQ(s.scroll->adjustedContentInset(), (EdgeInsets{67, 0, 30, 0}));
    EXPECT_EQ(s.scroll->contentOffset(), (Point{0, -67}));
    s.scroll->setContentInsetAdjustmentBehavior(ScrollViewContentInsetAdjustmentBehavior::Never);
    EXPECT_EQ(s.scroll->adjustedContentInset(), (EdgeInsets{20, 0, 30, 0}));
    EXPECT_EQ(s.scroll->contentOffset(), (Point{0, -20}));

    s.delegate.scrolls = 0;
    s.scroll->setContentOffset({0, 100});
    EXPECT_EQ(s.scroll->bounds().origin, (Point{0, 100}));
    EXPECT_EQ(s.delegate.scrolls, 1);
    // Scrolled content stays where it is.
    s.scroll->setContentInset({10, 0, 30, 0});
    EXPECT_EQ(s.scroll->contentOffset(), (Point{0, 100}));
    // Content moves with the offset: a subview at y=150 shows at y=50 in the window.
    auto child = View::create({0, 150, 10, 10});
    s.scroll->addSubview(child);
    EXPECT_EQ(child->convertPointToView({0, 0}, nullptr), (Point{0, 50}));
}

TEST(ScrollView, FlickDeceleratesOnVirtualTimeAndStops) {
    ScrollViewScene s;
    // 100 points up in 0.1 s: 1000 points per second.
    s.drag(-100, 10, 0.01);
    EXPECT_EQ(s.delegate.log,
              (std::vector<std::string>{"willBeginDragging", "willEndDragging",
                                        "didEndDragging(decelerate)", "willBeginDecelerating"}));
    EXPECT_NEAR(s.delegate.velocity.y, 1.0, 0.01);  // points per millisecond
    EXPECT_TRUE(s.scroll->isDecelerating());
    double afterDrag = s.scroll->contentOffset().y;
    EXPECT_NEAR(afterDrag, 100, 1e-9);

    RunLoop::main().advance(0.5);
    double mid = s.scroll->contentOffset().y;
    EXPECT_GT(mid, afterDrag + 200);
    RunLoop::main().advance(5);
    EXPECT_FALSE(s.scroll->isDecelerating());
    EXPECT_EQ(s.delegate.log.back(), "didEndDecelerating");
    // The rest point is what the deceleration rate projects: v * r / (1 - r) / 1000.
    double projected = afterDrag + 1000 * 0.998 / 0.002 / 1000;
    EXPECT_NEAR(s.scroll->contentOffset().y, projected, 15);
    EXPECT_EQ(RunLoop::main().timerCount(), 0u);
}

TEST(ScrollView, SlowReleaseDoesNotDecelerateAndEdgesSpringBack) {
    ScrollViewScene s;
    s.drag(-60, 6, 0.05, 0.3);
    EXPECT_EQ(s.delegate.log.back(), "didEndDragging");
    EXPECT_FALSE(s.scroll->isDecelerating());
    EXPECT_NEAR(s.scroll->contentOffset().y, 60, 1e-9);

    // Pulled down past the top: the content follows less than the finger, then returns.
    s.delegate.log.clear();
    s.scroll->setContentOffset({0, 0});
    s.drag(200, 10, 0.05, 0.3);
    double pulled = s.scroll->contentOffset().y;
    EXPECT_LT(pulled, 0);
    EXPECT_GT(pulled, -200);
    EXPECT_TRUE(s.scroll->isDecelerating());
    RunLoop::main().advance(ScrollView::kScrollAnimationDuration + 0.05);
    EXPECT_DOUBLE_EQ(s.scroll->contentOffset().y, 0);
    EXPECT_EQ(s.delegate.log.back(), "didEndDecelerating");

    // Without bouncing the drag stops at the edge.
    s.scroll->setBounces(false);
    s.drag(200, 10, 0.05, 0.3);
    EXPECT_DOUBLE_EQ(s.scroll->contentOffset().y, 0);
}

TEST(ScrollView, DelegateRetargetAndPaging) {
    ScrollViewScene s;
    s.delegate.retarget = Point{0, 500};
    s.drag(-100, 10, 0.01);
    RunLoop::main().advance(1);
    EXPECT_DOUBLE_EQ(s.scroll->contentOffset().y, 500);
    EXPECT_EQ(s.delegate.log.back(), "didEndDecelerating");

    ScrollViewScene p;
    p.scroll->setPagingEnabled(true);
    p.drag(-100, 10, 0.01);  // a flick: next page
    RunLoop::main().advance(1);
    EXPECT_DOUBLE_EQ(p.scroll->contentOffset().y, 600);
    p.drag(-100, 10, 0.05, 0.3);  // a slow short drag: back to the same page
    RunLoop::main().advance(1);
    EXPECT_DOUBLE_EQ(p.scroll->contentOffset().y, 600);
    p.drag(-400, 10, 0.05, 0.3);  // past half a page: the next one
    RunLoop::main().advance(1);
    EXPECT_DOUBLE_EQ(p.scroll->contentOffset().y, 1200);
}

TEST(ScrollView, AnimatedOffsetWheelAndRectToVisible) {
    ScrollViewScene s;
    s.scroll->setContentOffset({0, 300}, true);
    RunLoop::main().advance(ScrollView::kScrollAnimationDuration / 2);
    double mid = s.scroll->contentOffset().y;
    EXPECT_GT(mid, 150);  // ease-out: past half way at half time
    EXPECT_LT(mid, 300);
    RunLoop::main().advance(ScrollView::kScrollAnimationDuration);
    EXPECT_DOUBLE_EQ(s.scroll->contentOffset().y, 300);
    EXPECT_EQ(s.delegate.log, std::vector<std::string>{"didEndScrollingAnimation"});

    s.window->sendScroll({100, 100}, 0, 50);
    EXPECT_DOUBLE_EQ(s.scroll->contentOffset().y, 350);
    s.window->sendScroll({100, 100}, 0, 10000);
    EXPECT_DOUBLE_EQ(s.scroll->contentOffset().y, 2400);

    s.scroll->scrollRectToVisible({0, 100, 10, 50}, false);
    EXPECT_DOUBLE_EQ(s.scroll->contentOffset().y, 100);
    s.scroll->scrollRectToVisible({0, 1000, 10, 50}, false);
    EXPECT_DOUBLE_EQ(s.scroll->contentOffset().y, 450);
    s.scroll->scrollRectToVisible({0, 800, 10, 50}, false);  // already visible
    EXPECT_DOUBLE_EQ(s.scroll->contentOffset().y, 450);
}

TEST(ScrollView, DraggingStopsDecelerationAndDisabledScrollingIgnoresDrags) {
    ScrollViewScene s;
    s.drag(-100, 10, 0.01);
    RunLoop::main().advance(0.2);
    ASSERT_TRUE(s.scroll->isDecelerating());
    s.window->sendTouch(2, TouchPhase::Began, {200, 400});
    s.window->sendTouch(2, TouchPhase::Moved, {200, 380});
    EXPECT_FALSE(s.scroll->isDecelerating());
    EXPECT_TRUE(s.scroll->isDragging());
    s.window->sendTouch(2, TouchPhase::Cancelled, {200, 380});
    RunLoop::main().advance(2);

    ScrollViewScene d;
    d.scroll->setScrollEnabled(false);
    d.drag(-100, 10, 0.01);
    EXPECT_DOUBLE_EQ(d.scroll->contentOffset().y, 0);
    EXPECT_TRUE(d.delegate.log.empty());
}

// The wheel over a scroll view that moves along one axis only: the way along the other axis
// goes on to the scroll view around it, and a sideways wheel stays with the inner one.
TEST(ScrollView, WheelAlongAnAxisTheViewDoesNotScrollGoesToTheViewAround) {
    ScrollViewScene s;
    s.scroll->setContentSize({390, 2000});
    auto carousel = ScrollView::create({0, 100, 390, 150});
    carousel->setContentSize({1200, 150});
    s.scroll->addSubview(carousel);
    const Point over{200, 170};
    s.window->sendScroll(over, 0, 80);
    EXPECT_EQ(s.scroll->contentOffset(), (Point{0, 80}));
    EXPECT_EQ(carousel->contentOffset(), (Point{0, 0}));
    // Sideways and down at once: each view takes its own axis.
    s.window->sendScroll({200, 90}, 60, 40);
    EXPECT_EQ(carousel->contentOffset(), (Point{60, 0}));
    EXPECT_EQ(s.scroll->contentOffset(), (Point{0, 120}));
}
