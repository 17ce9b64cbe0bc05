/*
 * Drives a tab bar controller with logging screens and checks which screen is shown, which
 * appearance calls it gets and what the delegate is asked. The screens of a scene share one log,
 * so the order of calls across screens can be compared. A selection arrives either as a tap on the
 * bar, which consults the delegate, or through a setter, which does not. Showing the first tab
 * already writes to the log, so it is cleared before a later step is checked.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TabBar.h"
#include "ui/TabBarController.h"
#include "ui/Window.h"

using namespace ui;

namespace {
using Log = std::vector<std::string>;

class TabBarControllerScreen : public ViewController {
public:
    // The title comes from name_, because name has been moved from by the time the body runs. The
    // log is borrowed and has to outlive the screen.
    TabBarControllerScreen(std::string name, Log* log) : name_(std::move(name)), log_(log) {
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

class Delegate : public TabBarControllerDelegate {
public:
    // Compared by address; while it is null no controller is refused, since a reference never has
    // a null address.
    ViewController* refuse = nullptr;
    Log calls;
    bool tabBarControllerShouldSelect(TabBarController&, ViewController& vc) override {
        calls.push_back("should " + vc.title());
        return &vc != refuse;
    }
    void tabBarControllerDidSelect(TabBarController&, ViewController& vc) override {
        calls.push_back("did " + vc.title());
    }
};

struct TabBarControllerScene {
    foundation::ScopedVirtualClock clock;
    // Declared before the screens that hold its address, so it is built before them and destroyed
    // after them.
    Log log;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    std::shared_ptr<TabBarControllerScreen> a = std::make_shared<TabBarControllerScreen>("A", &log);
    std::shared_ptr<TabBarControllerScreen> b = std::make_shared<TabBarControllerScreen>("B", &log);
    std::shared_ptr<TabBarControllerScreen> c = std::make_shared<TabBarControllerScreen>("C", &log);
    TabBarController::Ptr tabs = TabBarController::create();
    TabBarControllerScene() {
        window->setSafeAreaInsets({47, 0, 34, 0});
        tabs->setViewControllers({a, b, c});
        window->setRootViewController(tabs);
        window->layoutIfNeeded();
    }
};
}  // namespace

TEST(TabBarController, TabSwitchCallsAppearanceInOrder) {
    TabBarControllerScene s;
    EXPECT_EQ(s.log, (Log{"A.viewWillAppear", "A.viewDidAppear"}));
    EXPECT_EQ(s.tabs->selectedViewController(), s.a.get());
    EXPECT_EQ(s.a->tabBarController(), s.tabs.get());
    s.log.clear();
    s.tabs->setSelectedIndex(2);
    // Both "will" calls come before both "did" calls, so the two screens overlap during a switch
    // between tabs.
    EXPECT_EQ(s.log, (Log{"A.viewWillDisappear", "C.viewWillAppear", "A.viewDidDisappear",
                          "C.viewDidAppear"}));
    EXPECT_EQ(s.tabs->selectedViewController(), s.c.get());
    EXPECT_EQ(s.a->view()->superview(), nullptr);
    EXPECT_EQ(s.c->view()->superview(), s.tabs->view().get());
    EXPECT_EQ(s.tabs->tabBar().selectedItem(), &s.c->tabBarItem());
    // The bar stays on top, over the home indicator.
    EXPECT_EQ(s.tabs->view()->subviews().back().get(), &s.tabs->tabBar());
    // The bar is 49 points plus the bottom safe area of 34, so 83 high, and starts at 844 - 83 =
    // 761.
    EXPECT_EQ(s.tabs->tabBar().frame(), (Rect{0, 844 - 49 - 34, 390, 49 + 34}));
    // Out of range: nothing happens.
    s.log.clear();
    s.tabs->setSelectedIndex(7);
    EXPECT_TRUE(s.log.empty());
    EXPECT_EQ(s.tabs->selectedIndex(), 2u);
}

TEST(TabBarController, TapsAskTheDelegate) {
    TabBarControllerScene s;
    Delegate delegate;
    s.tabs->setDelegate(&delegate);
    // The tap on tab 1 leaves a "should" entry without a "did" entry, and the index stays 0.
    delegate.refuse = s.b.get();
    s.tabs->tabBar().tapItemAtIndex(1);
    EXPECT_EQ(s.tabs->selectedIndex(), 0u);
    s.tabs->tabBar().tapItemAtIndex(2);
    EXPECT_EQ(s.tabs->selectedIndex(), 2u);
    EXPECT_EQ(delegate.calls, (Log{"should B", "should C", "did C"}));
    // Selecting in code does not ask.
    delegate.calls.clear();
    s.tabs->setSelectedViewController(s.a.get());
    EXPECT_TRUE(delegate.calls.empty());
    EXPECT_EQ(s.tabs->selectedIndex(), 0u);
    // A disabled item takes no taps.
    s.b->tabBarItem().setEnabled(false);
    // Lifts the refusal, so that only the disabled item can hold the next tap back.
    delegate.refuse = nullptr;
    s.tabs->tabBar().tapItemAtIndex(1);
    EXPECT_EQ(s.tabs->selectedIndex(), 0u);
}

TEST(TabBarController, ItemsShowTitleBadgeAndTag) {
    TabBarControllerScene s;
    EXPECT_EQ(s.b->tabBarItem().title(), std::optional<std::string>("B"));
    s.b->tabBarItem().setTag(42);
    s.b->tabBarItem().setBadgeValue(std::string("3"));
    // The tag was set after the bar got its items, so it is seen here only if the bar follows the
    // screen's own item.
    EXPECT_EQ(s.tabs->tabBar().items()[1]->tag(), 42);
    ASSERT_NE(s.tabs->tabBar().badgeLabelAtIndex(1), nullptr);
    EXPECT_EQ(s.tabs->tabBar().badgeLabelAtIndex(1)->text(), "3");
    EXPECT_FALSE(s.tabs->tabBar().badgeLabelAtIndex(1)->isHidden());
    EXPECT_EQ(s.tabs->tabBar().badgeLabelAtIndex(0), nullptr);
    s.b->tabBarItem().setBadgeValue(std::nullopt);
    // Without a badge value the lookup gives null again, so a caller has to test the pointer each
    // time.
    EXPECT_EQ(s.tabs->tabBar().badgeLabelAtIndex(1), nullptr);
    EXPECT_EQ(s.tabs->tabBar().itemViews().size(), 3u);
}

TEST(TabBarController, AnItemsImageInsetsMoveItsImage) {
    TabBarControllerScene s;
    // Top 2 with bottom -2 moves the image down by 2 and keeps its height, as what one edge takes
    // the other gives back.
    s.b->tabBarItem().setImageInsets({2, 0, -2, 0});
    s.tabs->view()->layoutIfNeeded();
    const auto& views = s.tabs->tabBar().itemViews();
    ASSERT_EQ(views.size(), 3u);
    // Each item view is laid out by itself because the frames compared next belong to its
    // subviews.
    for (const auto& v : views) v->layoutIfNeeded();
    const Rect plain = views[0]->subviews().front()->frame();
    const Rect moved = views[1]->subviews().front()->frame();
    EXPECT_EQ(moved.minY(), plain.minY() + 2);
    EXPECT_EQ(moved.height(), plain.height());
    EXPECT_EQ(moved.width(), plain.width());
}

TEST(TabBarController, ReplacingControllersKeepsTheShownOneAndRetappingPopsToRoot) {
    TabBarControllerScene s;
    s.tabs->setSelectedIndex(1);
    s.log.clear();
    auto d = std::make_shared<TabBarControllerScreen>("D", &s.log);
    // The shown screen B is in both lists, at index 1 each time, so the swap causes no appearance
    // calls.
    s.tabs->setViewControllers({d, s.b});
    EXPECT_EQ(s.tabs->selectedViewController(), s.b.get());
    EXPECT_EQ(s.tabs->selectedIndex(), 1u);
    EXPECT_EQ(s.a->parentViewController(), nullptr);
    EXPECT_TRUE(s.log.empty());
    // Removing the shown one selects the first.
    s.tabs->setViewControllers({d});
    // Here the old screen has fully disappeared before the new one starts to appear, unlike the
    // overlapping calls of a switch between tabs.
    EXPECT_EQ(s.log, (Log{"B.viewWillDisappear", "B.viewDidDisappear", "D.viewWillAppear",
                          "D.viewDidAppear"}));

    auto root = std::make_shared<TabBarControllerScreen>("R", &s.log);
    auto nav = NavigationController::create(root);
    s.tabs->setViewControllers({d, nav});
    s.tabs->tabBar().tapItemAtIndex(1);
    nav->pushViewController(std::make_shared<TabBarControllerScreen>("P", &s.log), false);
    // The first tap selected this tab; this one hits the tab already shown, and that is what pops
    // the pushed screen.
    s.tabs->tabBar().tapItemAtIndex(1);
    // Ends the pop's transition at once, so the top controller can be read without advancing the
    // clock.
    nav->finishTransition();
    EXPECT_EQ(nav->topViewController(), root.get());
}

TEST(TabBarController, ASubclassHearsOfTappedItemsBeforeTheSwitch) {
    // The hook runs while the bar still has the old selection, hence "item B while showing 0" for
    // a tap on tab 1. It reads the selected index without a check, so a tab must be selected, and
    // log must be set before the first tap.
    struct Tabs : TabBarController {
        Log* log = nullptr;
        void tabBarDidSelectItem(TabBar& bar, TabBarItem& item) override {
            log->push_back("item " + item.title().value_or("?") + " while showing " +
                           std::to_string(*bar.selectedIndex()));
        }
    };
    foundation::ScopedVirtualClock clock;
    Log log;
    auto window = Window::create({0, 0, 390, 844});
    auto a = std::make_shared<TabBarControllerScreen>("A", &log);
    auto b = std::make_shared<TabBarControllerScreen>("B", &log);
    auto tabs = std::make_shared<Tabs>();
    tabs->log = &log;
    tabs->setViewControllers({a, b});
    window->setRootViewController(tabs);
    window->layoutIfNeeded();
    Delegate delegate;
    tabs->setDelegate(&delegate);
    // Drops the calls made while A appeared, so that front() is the first entry the tap causes.
    log.clear();
    tabs->tabBar().tapItemAtIndex(1);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "item B while showing 0");
    // The shown tab tapped again is reported too; one the delegate refuses is not; nor is
    // a switch in code.
    log.clear();
    tabs->tabBar().tapItemAtIndex(1);
    EXPECT_EQ(log, (Log{"item B while showing 1"}));
    log.clear();
    delegate.refuse = a.get();
    tabs->tabBar().tapItemAtIndex(0);
    tabs->setSelectedIndex(0);
    // rfind with position 0 can match only at the start of an entry. The switch in code may add
    // appearance entries, and these are not counted.
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(), [](auto& e) { return e.rfind("item", 0) == 0; }), 0);
}
