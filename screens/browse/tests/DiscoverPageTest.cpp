// The radio discover page's dynamic groups: lists of the store built as carousels, rebuilt
// as whole stacks, and activated when built while the page is the visible one.
#include "BrowseTestSupport.h"
#include "backend/GeoLocationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "lists/PlayableTableVC.h"
#include "location/LocationManager.h"
#include "measurement/TNRBannerSlot.h"
#include "screens/browse/PageBannerSlot.h"
#include "screens/browse/PodcastDiscoverVC.h"
#include "screens/browse/RadioDiscoverVC.h"
#include "services/AdManagerBannerView.h"
#include "ui/Application.h"
#include "ui/LayoutConstraint.h"
#include "ui/StackView.h"
#include "ui/internal/LayoutEngine.h"

namespace tunora {
namespace {

using foundation::Value;

class DiscoverPageTest : public browsetest::BrowseTest {
protected:
    // A list of the recommendations group with one station; `startIn` seconds from now.
    void addList(const char* systemName, long long position, double startIn = -86400) {
        // The station is named after its list, so lists added in one test do not share stations.
        auto station = insert(main, "Station",
                              {{"subdomain", Value(std::string(systemName) + "-station")},
                               {"name", Value(std::string(systemName) + " FM")}});
        // The start date is the virtual now plus startIn: the default of -86400 s puts it one day
        // back, 86400 one day ahead. The position decides the order in the group.
        auto list = insert(
            main, "StationList",
            {{"systemName", Value(systemName)},
             {"name", Value(std::string(systemName) + " list")},
             {"dynamicGroup", Value("StationRecommendations")},
             {"dynamicGroupPosition", Value(position)},
             {"startDate", Value(foundation::Date::fromTimeIntervalSince1970(
                               foundation::Date::now().timeIntervalSince1970() + startIn))}});
        list->mutableOrderedSetValueForKey("stations").addObject(station);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(main->save().ok());
    }
};

TEST_F(DiscoverPageTest, ListsBuildOneCarouselEachInOrderAndAListStartingTomorrowIsLeftOut) {
    addList("FIRST", 0);
    // LATER holds position 1 but starts a day ahead, so SECOND with position 2 must come out at
    // index 1: positions order the modules and need not be without gaps.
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
    // No list was stored for highlights, and a group without lists is not shown.
    EXPECT_FALSE(page->shouldShowDynamicGroup("highlights"));
}

// The football teaser is not part of the radio page: its embed is refused, so no football
// teaser is made, whatever the football data.
TEST_F(DiscoverPageTest, TheFootballTeaserIsNotPartOfThePage) {
    auto page = std::make_shared<RadioDiscoverVC>();
    show(page);
    settle();
    // AdfreeRadios goes through the same call and is allowed, which shows that the refusal depends
    // on the identifier.
    EXPECT_FALSE(page->shouldPerformSegueWithIdentifier("Bundesliga", {}));
    EXPECT_TRUE(page->shouldPerformSegueWithIdentifier("AdfreeRadios", {}));
    // Children of other types give a null cast and are passed over; an ad-free teaser may be there
    // but must not be a football one.
    for (const auto& child : page->childViewControllers())
        if (auto* teaser = dynamic_cast<PodcastTeaserVC*>(child.get()))
            EXPECT_FALSE(teaser->isBundesliga());
}

TEST_F(DiscoverPageTest, AGroupOfOnlyAListStartingTomorrowIsVisibleButEmpty) {
    addList("LATER", 0, 86400);
    auto page = std::make_shared<RadioDiscoverVC>();
    show(page);
    settle();
    // The group counts as present because a list of it is stored, whether or not that list has
    // started; the modules are built from started lists.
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
    // first is a copy of the list, so the old modules stay alive through the rebuilds and can be
    // examined afterwards.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_FALSE(first[0]->activated());

    page->segmentDidAppear();
    EXPECT_TRUE(first[0]->activated());
    // Twice without a settle in between: the second rebuild replaces modules before the run loop
    // has turned, and the result must still be two.
    page->updateDynamicGroup("StationRecommendations");
    page->updateDynamicGroup("StationRecommendations");
    const auto& now = page->recommendationsListModules();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(page->recommendationsStackView()->arrangedSubviews().size(), 2u);
    for (const auto& m : now) EXPECT_TRUE(m->activated());  // built while shown
    // A replaced module must be let go in three ways: no longer active, no parent controller, no
    // superview.
    for (const auto& old : first) {
        EXPECT_FALSE(old->activated());
        EXPECT_EQ(old->parentViewController(), nullptr);
        EXPECT_EQ(old->view()->superview(), nullptr);
    }
    // The child list is counted apart from the stack, as a module could leave the stack and stay a
    // child. Other children are sorted out by type, carousel flag and the list type 21 these
    // modules carry.
    std::size_t children = 0;
    for (const auto& c : page->childViewControllers())
        if (std::dynamic_pointer_cast<PlayableTableVC>(c) &&
            std::dynamic_pointer_cast<PlayableTableVC>(c)->isCarousel() &&
            std::dynamic_pointer_cast<PlayableTableVC>(c)->moduleListType() == 21)
            ++children;
    EXPECT_EQ(children, 2u);

    // The tab left: the page is no longer shown, rebuilt modules wait for the next appearance.
    page->segmentDidDisAppear();
    // Same call as above, now after the page was left: modules are built but stay inactive.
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
    // No layout pass runs between this rebuild and the first loop, so the heights compared there
    // were set while building.
    page->updateDynamicGroup("StationRecommendations");
    const auto& modules = page->recommendationsListModules();
    const auto& wrappers = page->recommendationsStackView()->arrangedSubviews();
    ASSERT_EQ(modules.size(), 2u);
    ASSERT_EQ(wrappers.size(), 2u);
    // A fixed height is a constraint on the wrapper itself with no second item. Without one the
    // result is nullopt, which equals no row height, so the comparison fails instead of passing by
    // chance.
    auto heightOf = [](const ui::View& wrapper) -> std::optional<double> {
        for (const auto& c : wrapper.constraints())
            if (c->firstItem() == &wrapper && c->firstAttribute() == ui::LayoutAttribute::Height &&
                !c->secondItem())
                return c->constant();
        return std::nullopt;
    };
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const double rows = modules[i]->tableView().intrinsicContentSize().height;
        // Above zero, or a table without rows would match a height of 0 and prove nothing.
        EXPECT_GT(rows, 0) << i;
        EXPECT_EQ(heightOf(*wrappers[i]), rows) << "module " << i << " before the pass";
    }
    // After the pass the constant must be unchanged and the frames of wrapper and module view must
    // have taken it.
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
    // One rebuild goes before the counts are taken, so they describe the same state the loop
    // leaves behind.
    page->updateDynamicGroup("StationRecommendations");
    settle();
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto& loop = foundation::RunLoop::main();
    // Baselines for an exact comparison: a single observer, timer or constraint left over per
    // rebuild would add 25 by the end.
    const std::size_t observers = center.observerCount();
    const std::size_t timers = loop.timerCount();
    const std::size_t constraints = window->layoutEngine()->constraintCount();
    const std::size_t children = page->childViewControllers().size();
    ASSERT_EQ(page->recommendationsListModules().size(), 2u);

    for (int i = 0; i < 25; ++i) {
        // Weak pointers, so the test itself does not keep the replaced modules alive.
        std::vector<std::weak_ptr<PlayableTableVC>> replaced;
        for (const auto& m : page->recommendationsListModules()) replaced.push_back(m);
        page->updateDynamicGroup("StationRecommendations");
        // Checked before settle(): the modules must go with the rebuild itself, not with a later
        // turn of the run loop.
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
    // The order matters: THIRD stays in the store, so a case after it would already find three
    // modules on appearing.
    for (const Case& c : {Case{"unchanged", false, 2}, Case{"a list added", true, 3}}) {
        SCOPED_TRACE(c.label);
        // The steps of show() without its settle(), so the queued set-up has not run when the
        // modules are noted.
        auto page = std::make_shared<RadioDiscoverVC>();
        root->addChildViewController(page);
        page->view()->setFrame(root->view()->bounds());
        root->view()->addSubview(page->view());
        page->didMoveToParentViewController(root.get());
        // A copy that keeps the modules alive, so no new module can get the address of an old one
        // and mislead the comparison of pointers below.
        const auto appeared = page->recommendationsListModules();
        ASSERT_EQ(appeared.size(), 2u);
        // Added after the build but before the set-up runs: three lists are stored against two
        // modules, which must lead to new ones. In the other case the first module has to be the
        // same object.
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
    // A second appearance must not leave a second observer: one segmentDidDisAppear() has to end
    // the reaction, which the last check shows.
    page->segmentDidAppear();  // again, as the tab root sends it on every appearance
    // Stored and saved before the announcement, which carries no station itself, so the page has
    // to look it up.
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
    // Hidden by hand while the flagged station is still stored: a page that followed the
    // announcement would show the container again.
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
    // One page serves every case without being shown, so the answer has to follow the stored value
    // on each call.
    auto page = std::make_shared<RadioDiscoverVC>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.value)
            browsetest::defaults().setObject(*c.value, "AdfreeRadios");
        else
            browsetest::defaults().removeObjectForKey("AdfreeRadios");
        EXPECT_EQ(page->shouldShowAdFreeRadiosContainer(), c.shown);
    }
    // AdfreeRadios is not among the keys clearKeys() removes.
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
    // Half a second of virtual time lets the change reach the page; the option is then taken back
    // to see the carousel hide again.
    settle(0.5);
    EXPECT_FALSE(page->callingAllStationsStackView()->isHidden());
    browsetest::defaults().setBool(false, "TNRCallingAllStations");
    settle(0.5);
    EXPECT_TRUE(page->callingAllStationsStackView()->isHidden());
    browsetest::defaults().removeObjectForKey("TNRCallingAllStations");
}

}  // namespace
// The page asks for positions while it is on screen and when the application becomes active
// with it on screen; it stops them when it leaves the screen and when the application goes to
// the background.
TEST_F(DiscoverPageTest, LocationUpdatesRunWhileThePageIsOnScreenAndTheAppInFront) {
    location::LocationManager::resetForTesting();
    location::LocationManager::setGeoClueBusAddressForTesting(std::nullopt);
    auto& positions = GeoLocationManager::sharedInstance().locationManager();
    // Updates are stopped first, so the running state checked next is the page's doing.
    positions.stopUpdatingLocation();
    auto page = std::make_shared<RadioDiscoverVC>();
    show(page);
    settle();
    EXPECT_TRUE(positions.isUpdatingLocation()) << "appeared";
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.post(ui::Application::DidEnterBackgroundNotification);
    settle();
    EXPECT_FALSE(positions.isUpdatingLocation()) << "in the background";
    center.post(ui::Application::DidBecomeActiveNotification);
    settle();
    EXPECT_TRUE(positions.isUpdatingLocation()) << "active again";
    // page keeps the controller alive after this, so the last check is about a page that exists
    // but is off screen.
    page->willMoveToParentViewController(nullptr);
    page->view()->removeFromSuperview();
    page->removeFromParentViewController();
    settle();
    EXPECT_FALSE(positions.isUpdatingLocation()) << "left the screen";
    center.post(ui::Application::DidBecomeActiveNotification);
    settle();
    EXPECT_FALSE(positions.isUpdatingLocation()) << "active, the page not on screen";
    location::LocationManager::resetForTesting();
}

}  // namespace tunora

namespace tunora {
namespace {

class RadioDiscoverBannerTest : public browsetest::BrowseTest {
protected:
    // The banner requests logged since the last call, and the lines cleared.
    std::vector<std::string> requests() {
        // rfind with position 0 looks at the start of the line and nowhere else, which makes it a
        // prefix test. Clearing afterwards lets the next call see the requests of the next
        // occasion alone.
        std::vector<std::string> out;
        for (const auto& l : logged())
            if (l.rfind("GAD: Requesting ad for ", 0) == 0) out.push_back(l);
        clearLogged();
        return out;
    }
    static bool endsWith(const std::string& s, const std::string& end) {
        // The length is compared first, as the subtraction would wrap around for a longer end.
        // Since the end must match, "Discover_Radio_MREC" does not accept a path that goes on with
        // "_BTF".
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    }
};

const char* const kUpperMrec =
    "GAD: Requesting ad for MREC below stage on Radio Discover (non native GADBannerView) "
    "/00000000/KEL_iOS_Display_Discover_Radio_MREC";
// One load of the lower banner logs both lines in this order; both name the same unit, and the
// first ends in a full stop.
const char* const kLowerMrec[] = {
    "GAD: Requesting ad for small Leader Board BTF on Discover Radio (non native GADBannerView) "
    "/00000000/KEL_iOS_Display_Discover_Radio_MREC_BTF.",
    "GAD: Requesting ad for MREC BTF on Discover Radio (non native GADBannerView) "
    "/00000000/KEL_iOS_Display_Discover_Radio_MREC_BTF"};

// Appearing loads the upper banner, then the one below the fold, each a fresh request to its
// own banner view; a consent change loads both again whether shown or not; the closing
// full-screen player only while the page is the screen in use.
TEST_F(RadioDiscoverBannerTest, BothBannersLoadOnEveryOccasionOfThePage) {
    auto page = std::make_shared<RadioDiscoverVC>();
    show(page);
    settle();
    EXPECT_TRUE(page->rectAdContainer()->isHidden());
    EXPECT_TRUE(page->rectAdContainerBTF()->isHidden());
    // The result is dropped: the call clears what was logged so far.
    requests();
    page->segmentDidAppear();
    settle();
    const std::vector<std::string> both{kUpperMrec, kLowerMrec[0], kLowerMrec[1]};
    // Whole vectors are compared, so order and number count as well: one line for the upper
    // banner, two for the lower.
    EXPECT_EQ(requests(), both);
    EXPECT_FALSE(page->rectAdContainer()->isHidden());
    EXPECT_FALSE(page->rectAdContainerBTF()->isHidden());
    EXPECT_TRUE(endsWith(page->banner()->adUnitPath(), "Discover_Radio_MREC"));
    EXPECT_TRUE(endsWith(page->bannerBTF()->adUnitPath(), "Discover_Radio_MREC_BTF"));
    const auto upperView = page->banner()->slot()->bannerView();
    ASSERT_TRUE(upperView);

    // Nothing played yet: the upper banner stands two places below the last played row.
    const auto arranged = page->stackView()->arrangedSubviews();
    // The three must be neighbours in this order, for example 3, 4 and 5. A view that is not found
    // leaves its index at 0.
    std::size_t last = 0, ad = 0, teaser = 0;
    for (std::size_t i = 0; i < arranged.size(); ++i) {
        if (arranged[i] == page->lastPlayedStationsContainer()) last = i;
        if (arranged[i] == page->rectAdContainer()) ad = i;
        if (arranged[i] == page->adFreeRadiosContainer()) teaser = i;
    }
    EXPECT_EQ(ad, last + 1);
    EXPECT_EQ(teaser, ad + 1);

    auto post = [&](const char* name) {
        foundation::NotificationCenter::defaultCenter().post(foundation::Notification(name));
        settle();
    };
    post("TNRConsentUpdated");
    EXPECT_EQ(requests(), both);
    EXPECT_EQ(page->banner()->slot()->bannerView(), upperView) << "the same banner view";
    post("FullscreenPlayerDidClose");
    EXPECT_EQ(requests(), both);
    EXPECT_EQ(page->banner()->slot()->bannerView(), upperView) << "the same banner view";
    hub->setUsedAnalyticsScreen("station_details");
    post("FullscreenPlayerDidClose");
    EXPECT_TRUE(requests().empty());
    // The screen in use is still station_details and the page is left, yet a consent change must
    // load both banners.
    page->segmentDidDisAppear();
    post("TNRConsentUpdated");
    EXPECT_EQ(requests(), both);
}

// The podcast page's one banner: on appearing, and on a consent change or the closing
// full-screen player only while the page is on screen and the screen in use.
TEST_F(RadioDiscoverBannerTest, ThePodcastPageLoadsItsBannerWhileItIsTheScreenInUse) {
    auto page = std::make_shared<PodcastDiscoverVC>();
    show(page);
    settle();
    EXPECT_TRUE(page->rectAdContainer()->isHidden());
    requests();
    page->segmentDidAppear();
    settle();
    const std::vector<std::string> one{
        "GAD: Requesting ad for Medium Rect on Podcast Discover (non native GADBannerView) "
        "/00000000/KEL_iOS_Display_Discover_Podcast_MREC"};
    EXPECT_EQ(requests(), one);
    EXPECT_FALSE(page->rectAdContainer()->isHidden());
    auto post = [&](const char* name) {
        foundation::NotificationCenter::defaultCenter().post(foundation::Notification(name));
        settle();
    };
    post("TNRConsentUpdated");
    EXPECT_EQ(requests(), one);
    post("FullscreenPlayerDidClose");
    EXPECT_EQ(requests(), one);
    // With another screen in use neither notification may load the banner, unlike on the radio
    // page, where a consent change does.
    hub->setUsedAnalyticsScreen("episode_details");
    post("TNRConsentUpdated");
    post("FullscreenPlayerDidClose");
    EXPECT_TRUE(requests().empty());
}

TEST_F(RadioDiscoverBannerTest, TheUnitsFollowThePageWidthAndTheTestTags) {
    // upper and lower are endings of the unit path. The switch lies between the first two widths:
    // 728 still gets the MREC units, 729 the LB ones. Test tags add _TEST after _BTF.
    struct Case {
        double width;
        bool testTags;
        const char *upper, *lower;
    } cases[] = {
        {728, false, "Discover_Radio_MREC", "Discover_Radio_MREC_BTF"},
        {729, false, "Discover_Radio_LB", "Discover_Radio_LB_BTF"},
        {375, true, "Discover_Radio_MREC_TEST", "Discover_Radio_MREC_BTF_TEST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        browsetest::defaults().setBool(c.testTags, "TNRUseTestTags");
        auto page = std::make_shared<RadioDiscoverVC>();
        show(page);
        // show() gives the page the window's 375, so the width of the case is set afterwards and
        // the two loads are called directly, before a layout pass could change it.
        page->view()->setFrame({0, 0, c.width, 667});
        page->loadRectAd();
        page->loadBelowTheFoldRectAd();
        settle();
        EXPECT_TRUE(endsWith(page->banner()->adUnitPath(), c.upper))
            << page->banner()->adUnitPath();
        EXPECT_TRUE(endsWith(page->bannerBTF()->adUnitPath(), c.lower))
            << page->bannerBTF()->adUnitPath();
        page->willMoveToParentViewController(nullptr);
        page->view()->removeFromSuperview();
        page->removeFromParentViewController();
        settle();
    }
    browsetest::defaults().removeObjectForKey("TNRUseTestTags");
}

}  // namespace
}  // namespace tunora
