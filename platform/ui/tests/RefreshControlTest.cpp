#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/RefreshControl.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

namespace {
struct RefreshControlScene {
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    ScrollView::Ptr scroll = ScrollView::create({0, 0, 390, 600});
    RefreshControl::Ptr refresh = RefreshControl::create();
    int valueChanged = 0;
    RefreshControlScene() {
        window->addSubview(scroll);
        scroll->setContentSize({390, 3000});
        scroll->setRefreshControl(refresh);
        refresh->addTarget(nullptr, ControlEventValueChanged,
                           [this](Control&, unsigned) { ++valueChanged; });
    }
    // A slow downward pull by `dy`, held still before release.
    void pull(double dy, bool release = true) {
        Point p{200, 100};
        window->sendTouch(1, TouchPhase::Began, p);
        for (int i = 1; i <= 10; ++i) {
            RunLoop::main().advance(0.05);
            window->sendTouch(1, TouchPhase::Moved, {p.x, p.y + dy * i / 10});
        }
        RunLoop::main().advance(0.2);
        if (release) window->sendTouch(1, TouchPhase::Ended, {p.x, p.y + dy});
    }
};
}  // namespace

TEST(RefreshControl, PullPastThresholdRefreshesOnceAndHoldsTheContentBelowIt) {
    RefreshControlScene s;
    s.pull(400, false);
    EXPECT_TRUE(s.refresh->isRefreshing());
    EXPECT_EQ(s.valueChanged, 1);  // one pull, one event, however far it goes
    EXPECT_LT(s.scroll->contentOffset().y, -RefreshControl::kPullThreshold);
    EXPECT_EQ(s.refresh->frame(),
              (Rect{0, -RefreshControl::kHeight, 390, RefreshControl::kHeight}));
    s.window->sendTouch(1, TouchPhase::Ended, {200, 500});
    RunLoop::main().advance(1);
    EXPECT_EQ(s.scroll->contentOffset().y, -RefreshControl::kHeight);
    EXPECT_EQ(s.scroll->adjustedContentInset().top, RefreshControl::kHeight);
    // The control stays where it was: above the content, now in view.
    EXPECT_EQ(s.refresh->frame().origin.y, -RefreshControl::kHeight);

    s.refresh->endRefreshing();
    EXPECT_FALSE(s.refresh->isRefreshing());
    EXPECT_EQ(s.scroll->adjustedContentInset().top, 0);
    RunLoop::main().advance(1);
    EXPECT_EQ(s.scroll->contentOffset().y, 0);

    // A new pull refreshes again.
    s.pull(400);
    EXPECT_EQ(s.valueChanged, 2);
    s.refresh->endRefreshing();
    RunLoop::main().advance(1);
}

TEST(RefreshControl, ShortPullOrCodeSendsNothing) {
    RefreshControlScene s;
    s.pull(100);  // rubber-banded to well under the threshold
    RunLoop::main().advance(1);
    EXPECT_FALSE(s.refresh->isRefreshing());
    EXPECT_EQ(s.scroll->contentOffset().y, 0);

    // From code: the inset grows by the control's height under the safe area, no event.
    s.window->setSafeAreaInsets({47, 0, 34, 0});
    s.refresh->beginRefreshing();
    EXPECT_TRUE(s.refresh->isRefreshing());
    EXPECT_EQ(s.scroll->adjustedContentInset().top, 47 + RefreshControl::kHeight);
    EXPECT_EQ(s.refresh->frame().origin.y, -47 - RefreshControl::kHeight);
    // Pulling while already refreshing sends nothing more.
    s.pull(400);
    RunLoop::main().advance(1);
    EXPECT_EQ(s.scroll->contentOffset().y, -47 - RefreshControl::kHeight);
    EXPECT_EQ(s.valueChanged, 0);
    s.refresh->endRefreshing();
    RunLoop::main().advance(1);
    EXPECT_EQ(s.scroll->contentOffset().y, -47);
    EXPECT_EQ(s.scroll->contentInset().top, 0);  // the content inset itself never changed
}

TEST(RefreshControl, RemovingTheControlWhileRefreshingDropsItsInset) {
    RefreshControlScene s;
    s.refresh->beginRefreshing();
    EXPECT_EQ(s.scroll->adjustedContentInset().top, RefreshControl::kHeight);
    s.scroll->setRefreshControl(nullptr);
    EXPECT_EQ(s.scroll->adjustedContentInset().top, 0);
    EXPECT_EQ(s.refresh->superview(), nullptr);
    s.refresh->endRefreshing();
}
