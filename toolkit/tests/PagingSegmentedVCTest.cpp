/*
 * Runs a paging container inside a navigation controller and a window, and checks which pages are
 * told that they appear or disappear, in what order and when. The pages write a line into a shared
 * call list through a global pointer, and each test compares that list and empties it between
 * steps. Time stands on a virtual clock, so animated page turns finish only when a test advances
 * the main run loop. Further tests cover the hiding of the navigation bar, scrolling to the top,
 * the search behaviour and a reference picture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SnapshotCompare.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "testsupport/LogCapture.h"
#include "toolkit/PagingSegmentedDelegate.h"
#include "toolkit/PagingSegmentedVC.h"
#include "toolkit/StripeSegmentedControl.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Renderer.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

namespace tunora {
namespace {

using foundation::RunLoop;

// Points at the call list of the living PagingScene and is null otherwise. Page writes through it
// without a check, so a Page may be told something only while a scene exists.
std::vector<std::string>* gCalls = nullptr;

// Each call is recorded as the page's name with "+" for appearing or "-" for disappearing, so one
// list of strings holds both who was told and the order.
class Page : public ui::ViewController, public PagingSegmentedDelegate {
public:
    explicit Page(std::string name, ui::Color color) : name_(std::move(name)), color_(color) {}
    void segmentDidAppear() override { gCalls->push_back(name_ + "+"); }
    void segmentDidDisAppear() override { gCalls->push_back(name_ + "-"); }
    std::string analyticsScreenName() const override { return name_; }
    std::shared_ptr<ui::ScrollView> list;

protected:
    void viewDidLoad() override {
        view()->setBackgroundColor(color_);
        list = ui::ScrollView::create(view()->bounds());
        list->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                  ui::ViewAutoresizingFlexibleHeight);
        // At 3000 points the content is far taller than the 844 point window, so the drags in the
        // tests stay within its range.
        list->setContentSize({390, 3000});
        for (int i = 0; i < 12; ++i) {
            // Rows are 44 high at a pitch of 52, which leaves gaps of 8. The twelfth starts at 8 +
            // 52 * 11 = 580 and ends at 624.
            auto row = std::make_shared<ui::Label>(ui::Rect{16, 8.0 + 52 * i, 358, 44});
            row->setText(name_ + " row " + std::to_string(i + 1));
            row->setTextColor(ui::Color::white());
            list->addSubview(row);
        }
        view()->addSubview(list);
    }

private:
    std::string name_;
    ui::Color color_;
};

// A page that does not take part in the appearance calls.
class PlainPage : public ui::ViewController {};

// The clock is declared first so that everything built after it runs on virtual time. The scene
// keeps the pages by their own type too, so tests can reach their lists.
struct PagingScene {
    foundation::ScopedVirtualClock clock;
    std::vector<std::string> calls;
    ui::Window::Ptr window = ui::Window::create({0, 0, 390, 844});
    std::shared_ptr<PagingSegmentedVC> container = std::make_shared<PagingSegmentedVC>();
    std::shared_ptr<ui::NavigationController> nav;
    std::vector<std::shared_ptr<Page>> pages;

    // A count of 2 gives the radio pair of names. Other counts take the first names of the array,
    // so count must not exceed 4.
    explicit PagingScene(int count, bool search = false) {
        gCalls = &calls;
        std::vector<ui::ViewController::Ptr> vcs;
        std::vector<std::string> titles;
        const std::string names[] = {"all", "stations", "podcasts", "episodes"};
        for (int i = 0; i < count; ++i) {
            std::string name = count == 2 ? (i == 0 ? "my radio" : "discover") : names[i];
            pages.push_back(std::make_shared<Page>(
                name, i % 2 ? ui::Color::rgb255(40, 60, 90) : ui::Color::rgb255(30, 30, 30)));
            vcs.push_back(pages.back());
            titles.push_back(name);
        }
        container->setSectionTitles(titles);
        container->setPagingViewControllers(vcs);
        // The search flag also keeps the navigation bar visible. Both are set before the container
        // enters the window, so the first appearance already runs under them.
        container->setSegmentsAreSearchResults(search);
        container->setKeepNavBarVisibleOnScroll(search);
        nav = std::make_shared<ui::NavigationController>(container);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // Lets the first appearance finish, so its calls are in the list before the test body
        // starts. Tests that don't care about them clear the list first.
        RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    // The list dies with the scene, so the global must not go on pointing at it.
    ~PagingScene() { gCalls = nullptr; }
    // Compares the whole list, order included, and then empties it, so the next check sees just
    // what was told since this one.
    void takeCalls(std::vector<std::string> expected) {
        EXPECT_EQ(calls, expected);
        calls.clear();
    }
    // A drag of a page's list: begin, move in steps, end.
    void drag(ui::ScrollView& list, double toY) {
        // Moving the offset from code involves no finger, so the begin and end calls are made on
        // the container by hand.
        container->scrollViewWillBeginDragging(list);
        const double from = list.contentOffset().y;
        // Ten equal steps: from 40 to 81 the list moves 4.1 points at a time, and the last step
        // hits the target.
        for (int i = 1; i <= 10; ++i) list.setContentOffset({0, from + (toY - from) * i / 10});
        // The false says that no deceleration follows, so the drag is over here.
        container->scrollViewDidEndDragging(list, false);
    }
};

TEST(PagingSegmentedVC, FirstAppearanceTellsTheFirstPageToDisappearThenAppear) {
    PagingScene s(2);
    s.takeCalls({"my radio-", "my radio+"});
    EXPECT_EQ(s.container->latestSelectedIndex(), 0);
    EXPECT_TRUE(s.container->scrollToTopForTabTap());
    // The pages sit side by side, each as large as the paging view.
    const ui::Rect paging = s.container->pagingScrollView()->bounds();
    // The second page starts one paging width to the right, which is what makes a page index times
    // the width its offset.
    EXPECT_EQ(s.pages[1]->view()->frame().minX(), paging.width());
    EXPECT_EQ(s.pages[1]->view()->frame().height(), paging.height());
    // Scroll insets make room for the segment bar.
    EXPECT_EQ(s.pages[0]->list->contentInset().top,
              s.container->segmentedControl()->frame().height());
}

TEST(PagingSegmentedVC, JumpingToThePageTwoTellsBothOnceThePagingViewReachesItsEnd) {
    PagingScene s(2);
    s.calls.clear();
    s.container->jumpToIndex(1, true);
    // An animated jump tells nobody at first: the calls come when the paging view arrives, after
    // the clock has moved.
    EXPECT_TRUE(s.calls.empty());
    RunLoop::main().advance(0.5);
    s.takeCalls({"my radio-", "discover+"});
    EXPECT_EQ(s.container->segmentedControl()->selectedSegmentIndex(), 1);
    EXPECT_EQ(s.container->currentPageIndex(), 1);
}

TEST(PagingSegmentedVC, TappingASegmentMovesThePages) {
    PagingScene s(2);
    s.calls.clear();
    auto control = s.container->segmentedControl();
    const ui::Rect second = control->rectForSegmentAtIndex(1);
    // Touches are sent in window coordinates, so the middle of the segment is converted from the
    // control's own space.
    const ui::Point p = control->convertPointToView({second.midX(), second.midY()}, s.window.get());
    s.window->sendTouch(1, ui::TouchPhase::Began, p);
    s.window->sendTouch(1, ui::TouchPhase::Ended, p);
    RunLoop::main().advance(0.5);
    EXPECT_EQ(s.container->pagingScrollView()->contentOffset().x, 390);
    s.takeCalls({"my radio-", "discover+"});
}

TEST(PagingSegmentedVC, SearchResultsChangePageAtOnceOnAJump) {
    PagingScene s(4, true);
    s.takeCalls({"all-", "all+"});
    s.container->jumpToIndex(3, true);
    // No time passes between the jump and this check, so the search container must have told its
    // pages within the jump itself, although it was animated.
    s.takeCalls({"all-", "episodes+"});
}

// While the root tab bar shows its search tab, a two-page container decides its page by the
// selected segment and tells its pages at once, as the search results do.
TEST(PagingSegmentedVC, OnTheSearchTabATwoPageContainerFollowsItsSegment) {
    PagingScene s(2);
    s.takeCalls({"my radio-", "my radio+"});
    // The shared delegate is how the container gets to the root tab bar. It is global, so the test
    // takes it away again at its end.
    auto delegate = std::make_shared<TNRAppDelegate>();
    TNRAppDelegate::setSharedInstanceForTesting(delegate);
    auto tabs = TabBarController::create();
    tabs->loadViewIfNeeded();
    delegate->setTabBarController(tabs);
    tabs->setSelectedIndex(TabBarController::RadioTab);
    ASSERT_FALSE(tabs->isSearchTabActive());
    EXPECT_FALSE(s.container->isSearch());
    tabs->setSelectedIndex(TabBarController::SearchTab);
    ASSERT_TRUE(tabs->isSearchTabActive());
    // The same container now answers differently, though only the selected tab has changed: the
    // tab is looked up when asked, not stored.
    EXPECT_TRUE(s.container->isSearch());
    // The two lines looked for below appear at debug level. The old level is kept and put back
    // afterwards, since it applies to the whole process.
    const auto level = foundation::log::minimumLevel();
    foundation::log::setMinimumLevel(foundation::LogLevel::Debug);
    {
        // The capture lives in its own block, so it ends before the level is restored.
        testsupport::LogCapture log;
        s.container->jumpToIndex(1, true);
        // The pages are named by their analytics screens.
        EXPECT_EQ(log.count("VC my radio disappering"), 1);
        EXPECT_EQ(log.count("VC discover appearing"), 1);
    }
    foundation::log::setMinimumLevel(level);
    s.takeCalls({"my radio-", "discover+"});
    EXPECT_EQ(s.container->currentPageIndex(), 1);
    RunLoop::main().advance(0.5);
    // The paging animation has had its time by now, and its arrival must not tell the pages a
    // second time.
    EXPECT_TRUE(s.calls.empty());
    TNRAppDelegate::setSharedInstanceForTesting(nullptr);
}

TEST(PagingSegmentedVC, ASearchSwipeTellsThePagesWhenItComesToRest) {
    PagingScene s(4, true);
    // Puts the swipe's start at offset 390, on "stations". The calls this causes are dropped.
    s.container->jumpToIndex(1, false);
    s.calls.clear();
    auto paging = s.container->pagingScrollView();
    // The swipe moves the content; nothing is told while it moves.
    for (int i = 1; i <= 5; ++i) paging->setContentOffset({390 + 390.0 * i / 5, 0});
    EXPECT_TRUE(s.calls.empty());
    // The five steps ended at 780, and 780 / 390 = 2, so coming to rest selects "podcasts".
    s.container->scrollViewDidEndDecelerating(*paging);
    s.takeCalls({"stations-", "podcasts+"});
    EXPECT_EQ(s.container->segmentedControl()->selectedSegmentIndex(), 2);
}

TEST(PagingSegmentedVC, ScrollingContentDownHidesTheBarAndUpShowsItAgain) {
    PagingScene s(2);
    auto& list = *s.pages[0]->list;
    list.setContentOffset({0, 0});
    s.drag(list, 40);  // 40 points never toggle
    EXPECT_FALSE(s.nav->isNavigationBarHidden());
    // The list stands at 40 from the drag before, so this one covers 41 points, just enough to
    // hide the bar.
    s.drag(list, 81);
    EXPECT_TRUE(s.nav->isNavigationBarHidden());
    // From 81 back to 30 is 51 points the other way, which brings the bar back.
    s.drag(list, 30);
    EXPECT_FALSE(s.nav->isNavigationBarHidden());
}

TEST(PagingSegmentedVC, KeepNavBarVisibleNeverHidesIt) {
    PagingScene s(4, true);
    auto& list = *s.pages[0]->list;
    // 300 points would hide the bar in an ordinary container. The scene's search flag has asked
    // for it to stay.
    s.drag(list, 300);
    EXPECT_FALSE(s.nav->isNavigationBarHidden());
}

TEST(PagingSegmentedVC, TabReselectionScrollsToTopUnlessAlreadyThere) {
    PagingScene s(2);
    auto& list = *s.pages[0]->list;
    // The top of a list with insets is minus its top inset, not zero. At that offset there is
    // nothing to scroll, and the call reports false.
    list.setContentOffset({0, -list.adjustedContentInset().top});
    EXPECT_FALSE(s.container->scrollToTop());
    list.setContentOffset({0, 500});
    EXPECT_TRUE(s.container->scrollToTop());
    // The scroll is animated, so the list reaches the top only after the clock has moved.
    RunLoop::main().advance(0.5);
    EXPECT_EQ(list.contentOffset().y, -list.adjustedContentInset().top);
}

TEST(PagingSegmentedVC, LeavingAndReenteringTellsTheCurrentPageAgain) {
    PagingScene s(2);
    s.calls.clear();
    auto other = std::make_shared<ui::ViewController>();
    s.nav->pushViewController(other, false);
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(s.container->scrollToTopForTabTap());
    // Leaving resets the index to -1, so coming back counts as a first appearance and gives the
    // same pair of calls, "-" before "+".
    EXPECT_EQ(s.container->latestSelectedIndex(), -1);
    s.takeCalls({"my radio-"});
    s.nav->popViewController(false);
    RunLoop::main().runUntilIdle();
    s.takeCalls({"my radio-", "my radio+"});
}

TEST(PagingSegmentedVC, PagesWithoutTheProtocolAreShownButNeverTold) {
    // This test builds its own window instead of a PagingScene, so there is no call list here and
    // the pages must not need one.
    foundation::ScopedVirtualClock clock;
    auto window = ui::Window::create({0, 0, 390, 844});
    auto container = std::make_shared<PagingSegmentedVC>();
    container->setSectionTitles({"a", "b"});
    container->setPagingViewControllers(
        {std::make_shared<PlainPage>(), std::make_shared<PlainPage>()});
    window->setRootViewController(container);
    window->makeKeyAndVisible();
    RunLoop::main().runUntilIdle();
    // The jump still changes the page and the index. Only the calls to the pages are left out.
    container->jumpToIndex(1, false);
    EXPECT_EQ(container->latestSelectedIndex(), 1);
}

TEST(PagingSegmentedVCSnapshot, TwoPagesMatchTheReviewedReference) {
    PagingScene s(2);
    s.container->setTitle("Radio");
    // The title was set after the scene's layout, so the bar needs another pass before the picture
    // is taken.
    s.window->layoutIfNeeded();
    testing::expectMatchesReference(*ui::Renderer::snapshot(*s.window, 1), "paging_two_pages");
}

}  // namespace
}  // namespace tunora
