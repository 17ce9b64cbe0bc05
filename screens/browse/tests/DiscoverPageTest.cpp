// The radio discover page's dynamic groups: lists of the store built as carousels, rebuilt
// as whole stacks, and activated when built while the page is the visible one.
#include "BrowseTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "ui/internal/LayoutEngine.h"
#include "lists/PlayableTableVC.h"
#include "screens/browse/RadioDiscoverVC.h"
#include "ui/LayoutConstraint.h"
#include "ui/StackView.h"

namespace tunora {
namespace {

using foundation::Value;

class DiscoverPageTest : public browsetest::BrowseTest {
protected:
    // A list of the recommendations group with one station; `startIn` seconds from now.
    void addList(const char* systemName, long long position, double startIn = -86400) {
        auto station = insert(main, "Station",
                              {{"subdomain", Value(std::string(systemName) + "-station")},
                               {"name", Value(std::string(systemName) + " FM")}});
        auto list = insert(
            main, "StationList",
            {{"systemName", Value(systemName)},
             {"name", Value(std::string(systemName) + " list")},
             {"dynamicGroup", Value("StationRecommendations")},
             {"dynamicGroupPosition", Value(position)},
             {"startDate", Value(foundation::Date::fromTimeIntervalSince1970(
                               foundation::Date::now().timeIntervalSince1970() + startIn))}});
        list->mutableOrderedSetValueForKey("stations").addObject(station);
        ASSERT_TRUE(main->save().ok());
    }
};

TEST_F(DiscoverPageTest, ListsBuildOneCarouselEachInOrderAndAListStartingTomorrowIsLeftOut) {
    addList("FIRST", 0);
    addList("LATER", 1, 86400);
    addList("SECOND", 2);
    auto page = std::make_shared<RadioDiscoverVC>();
    show(page);
    settle();
    ASSERT_EQ(page->recommendationsListModules().size(), 2u);
    EXPECT_EQ(page->recommendationsListModules()[0]->listName(), "FIRST list");
    EXPECT_EQ(page->recommendationsListModules()[1]->listName(), "SECOND list");
    EXPECT_EQ(page->recommendationsListModules()[0]->moduleListType(), 21);
    EXPECT_TRUE(page->shouldShowDynamicGroup("StationRecommendations"));
    EXPECT_FALSE(page->shouldShowDynamicGroup("highlights"));
}

TEST_F(DiscoverPageTest, AGroupOfOnlyAListStartingTomorrowIsVisibleButEmpty) {
    addList("LATER", 0, 86400);
    auto page = std::make_shared<RadioDiscoverVC>();
    show(page);
    settle();
    EXPECT_TRUE(page->recommendationsListModules().empty());
    EXPECT_TRUE(page->shouldShowDynamicGroup("StationRecommendations"));
}

TEST_F(DiscoverPageTest, RebuildsDetachTheOldModulesAndActivateNewOnesOnlyWhileShown) {
    addList("FIRST", 0);
    addList("SECOND", 1);
    auto page = std::make_shared<RadioDiscoverVC>();
    show(page);
    settle();
    // Not the visible page yet: built, not activated.
    auto first = page->recommendationsListModules();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_FALSE(first[0]->activated());

    page->segmentDidAppear();
    EXPECT_TRUE(first[0]->activated());
    page->updateDynamicGroup("StationRecommendations");
    page->updateDynamicGroup("StationRecommendations");
    const auto& now = page->recommendationsListModules();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(page->recommendationsStackView()->arrangedSubviews().size(), 2u);
    for (const auto& m : now) EXPECT_TRUE(m->activated());  // built while shown
    for (const auto& old : first) {
        EXPECT_FALSE(old->activated());
        EXPECT_EQ(old->parentViewController(), nullptr);
        EXPECT_EQ(old->view()->superview(), nullptr);
    }
    std::size_t children = 0;
    for (const auto& c : page->childViewControllers())
        if (std::dynamic_pointer_cast<PlayableTableVC>(c) &&
            std::dynamic_pointer_cast<PlayableTableVC>(c)->isCarousel() &&
            std::dynamic_pointer_cast<PlayableTableVC>(c)->moduleListType() == 21)
            ++children;
    EXPECT_EQ(children, 2u);

    // The tab left: the page is no longer shown, rebuilt modules wait for the next appearance.
    page->segmentDidDisAppear();
    page->updateDynamicGroup("StationRecommendations");
    for (const auto& m : page->recommendationsListModules()) EXPECT_FALSE(m->activated());
}

// A rebuilt module's container is sized by its rows when it is built: the page's next pass
// then finds every height in place and keeps it.
TEST_F(DiscoverPageTest, RebuiltModulesHoldTheirRowsHeightBeforeThePageIsLaidOut) {
    addList("FIRST", 0);
    addList("SECOND", 1);
    auto page = std::make_shared<RadioDiscoverVC>();
    show(page);
    page->segmentDidAppear();
    settle();
    page->updateDynamicGroup("StationRecommendations");
    const auto& modules = page->recommendationsListModules();
    const auto& wrappers = page->recommendationsStackView()->arrangedSubviews();
    ASSERT_EQ(modules.size(), 2u);
    ASSERT_EQ(wrappers.size(), 2u);
    auto heightOf = [](const ui::View& wrapper) -> std::optional<double> {
        for (const auto& c : wrapper.constraints())
            if (c->firstItem() == &wrapper && c->firstAttribute() == ui::LayoutAttribute::Height &&
                !c->secondItem())
                return c->constant();
        return std::nullopt;
    };
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const double rows = modules[i]->tableView().intrinsicContentSize().height;
        EXPECT_GT(rows, 0) << i;
        EXPECT_EQ(heightOf(*wrappers[i]), rows) << "module " << i << " before the pass";
    }
    window->layoutIfNeeded();
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const double rows = modules[i]->tableView().intrinsicContentSize().height;
        EXPECT_EQ(heightOf(*wrappers[i]), rows) << "module " << i << " after the pass";
        EXPECT_EQ(wrappers[i]->frame().height(), rows) << "module " << i;
        EXPECT_EQ(modules[i]->view()->frame().height(), rows) << "module " << i;
    }
}

// The group is rebuilt on every appearance: many rebuilds leave no more behind than one (the
// replaced modules are released at once, though their subscriptions queued before are still
// to run; the run loop's turn then leaves no work, observer, timer or constraint over).
TEST_F(DiscoverPageTest, RebuildsOnEveryAppearanceLeaveNothingBehind) {
    addList("FIRST", 0);
    addList("SECOND", 1);
    auto page = std::make_shared<RadioDiscoverVC>();
    show(page);
    page->segmentDidAppear();
    page->updateDynamicGroup("StationRecommendations");
    settle();
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto& loop = foundation::RunLoop::main();
    const std::size_t observers = center.observerCount();
    const std::size_t timers = loop.timerCount();
    const std::size_t constraints = window->layoutEngine()->constraintCount();
    const std::size_t children = page->childViewControllers().size();
    ASSERT_EQ(page->recommendationsListModules().size(), 2u);

    for (int i = 0; i < 25; ++i) {
        std::vector<std::weak_ptr<PlayableTableVC>> replaced;
        for (const auto& m : page->recommendationsListModules()) replaced.push_back(m);
        page->updateDynamicGroup("StationRecommendations");
        for (const auto& old : replaced) EXPECT_TRUE(old.expired()) << "rebuild " << i;
        settle();
        EXPECT_TRUE(foundation::OperationQueue::main().operations().empty()) << "rebuild " << i;
    }
    EXPECT_EQ(center.observerCount(), observers);
    EXPECT_EQ(loop.timerCount(), timers);
    EXPECT_EQ(window->layoutEngine()->constraintCount(), constraints);
    EXPECT_EQ(page->childViewControllers().size(), children);
    for (const auto& m : page->recommendationsListModules()) EXPECT_TRUE(m->activated());
}

// Will-appear builds the group before the page's queued set-up runs: the set-up keeps a build
// that still matches the store's lists and rebuilds one that no longer does.
TEST_F(DiscoverPageTest, TheQueuedSetUpRebuildsTheGroupOnlyWhenItsListsChangedSinceAppearing) {
    struct Case {
        const char* label;
        bool listAddedBeforeSetUp;
        std::size_t modules;
    };
    addList("FIRST", 0);
    addList("SECOND", 1);
    for (const Case& c : {Case{"unchanged", false, 2}, Case{"a list added", true, 3}}) {
        SCOPED_TRACE(c.label);
        auto page = std::make_shared<RadioDiscoverVC>();
        root->addChildViewController(page);
        page->view()->setFrame(root->view()->bounds());
        root->view()->addSubview(page->view());
        page->didMoveToParentViewController(root.get());
        const auto appeared = page->recommendationsListModules();
        ASSERT_EQ(appeared.size(), 2u);
        if (c.listAddedBeforeSetUp) addList("THIRD", 2);
        settle();
        const auto& now = page->recommendationsListModules();
        ASSERT_EQ(now.size(), c.modules);
        EXPECT_EQ(page->recommendationsStackView()->arrangedSubviews().size(), c.modules);
        EXPECT_EQ(now.front() == appeared.front(), !c.listAddedBeforeSetUp);
        page->willMoveToParentViewController(nullptr);
        page->view()->removeFromSuperview();
        page->removeFromParentViewController();
        settle();
    }
}

TEST_F(DiscoverPageTest, TheSponsoredStationAppearsWhenFlaggedAndAnnouncedWhileShown) {
    auto page = std::make_shared<RadioDiscoverVC>();
    show(page);
    settle();
    EXPECT_TRUE(page->sponsoredPlayableContainer()->isHidden());
    EXPECT_TRUE(page->lastPlayedStationsContainer()->isHidden());  // nothing played yet
    EXPECT_TRUE(page->callingAllStationsStackView()->isHidden());
    page->segmentDidAppear();
    page->segmentDidAppear();  // again, as the tab root sends it on every appearance
    insert(main, "Station",
           {{"subdomain", Value("sponsor")},
            {"name", Value("Sponsor FM")},
            {"isRadioDiscoverSponsoredStation", Value(true)}});
    ASSERT_TRUE(main->save().ok());
    foundation::NotificationCenter::defaultCenter().post(
        foundation::Notification("RadioDiscoverSponsorUpdate"));
    settle(0.5);
    EXPECT_FALSE(page->sponsoredPlayableContainer()->isHidden());
    // After the page stopped being the visible one the announcement is not followed.
    page->segmentDidDisAppear();
    page->sponsoredPlayableContainer()->setHidden(true);
    foundation::NotificationCenter::defaultCenter().post(
        foundation::Notification("RadioDiscoverSponsorUpdate"));
    settle(0.5);
    EXPECT_TRUE(page->sponsoredPlayableContainer()->isHidden());
}

TEST_F(DiscoverPageTest, TheAdFreeTeaserNeedsAnEnabledValueWithPlayables) {
    struct Case {
        const char* what;
        std::optional<Value> value;
        bool shown;
    };
    const Value one = Value::array({Value::dictionary({{"subdomain", "radio-abendwind"}})});
    const std::vector<Case> cases = {
        {"absent", std::nullopt, false},
        {"not a dictionary", Value("yes"), false},
        {"disabled", Value::dictionary({{"enabled", false}, {"playables", one}}), false},
        {"empty", Value::dictionary({{"enabled", true}, {"playables", Value::array()}}), false},
        {"playables not a list", Value::dictionary({{"enabled", true}, {"playables", "x"}}), false},
        {"enabled with playables", Value::dictionary({{"enabled", true}, {"playables", one}}),
         true},
    };
    auto page = std::make_shared<RadioDiscoverVC>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.value)
            browsetest::defaults().setObject(*c.value, "AdfreeRadios");
        else
            browsetest::defaults().removeObjectForKey("AdfreeRadios");
        EXPECT_EQ(page->shouldShowAdFreeRadiosContainer(), c.shown);
    }
    browsetest::defaults().removeObjectForKey("AdfreeRadios");
}

TEST_F(DiscoverPageTest, TheAllStationsCarouselFollowsTheTestOptionOnATestDevice) {
    hub->testDevice = true;
    browsetest::defaults().setBool(false, "TNRCallingAllStations");
    auto page = std::make_shared<RadioDiscoverVC>();
    show(page);
    settle();
    EXPECT_TRUE(page->callingAllStationsStackView()->isHidden());
    browsetest::defaults().setBool(true, "TNRCallingAllStations");
    settle(0.5);
    EXPECT_FALSE(page->callingAllStationsStackView()->isHidden());
    browsetest::defaults().setBool(false, "TNRCallingAllStations");
    settle(0.5);
    EXPECT_TRUE(page->callingAllStationsStackView()->isHidden());
    browsetest::defaults().removeObjectForKey("TNRCallingAllStations");
}

}  // namespace
}  // namespace tunora
