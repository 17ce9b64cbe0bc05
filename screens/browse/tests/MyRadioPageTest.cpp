// The my-stuff tab's radio page: favourites or the call to action, the podcasts-of-favourites
// group (order, cap, debounce, activation while shown), the ad's place, bad input.
#include "MyStuffTestSupport.h"
#include "lists/PlayableTableVC.h"
#include "measurement/TNRBannerSlot.h"
#include "screens/browse/ActionModuleViewController.h"
#include "screens/browse/MyRadioVC.h"
#include "screens/browse/PageBannerSlot.h"
#include "services/MobileAds.h"
#include "ui/Button.h"
#include "ui/StackView.h"

namespace tunora {
namespace {

using browsetest::MyStuffTest;

// Checks what the radio page shows for the stations and favourites a test puts in the store, and
// when it builds its group of podcast carousels. Time matters here: the first build comes with the
// next pass of the run loop, while requests on a shown page are gathered until five seconds after
// the last one, so tests settle for six seconds to see the outcome. A second fixture further down
// covers the banner: its unit, its failure and its reload on a resize. Tests take their pages out
// of the window before showing another.
class MyRadioPageTest : public MyStuffTest {
protected:
    // Does not report the segment as appeared; tests that need an active page call
    // segmentDidAppear themselves.
    std::shared_ptr<MyRadioVC> showPage() {
        auto page = std::make_shared<MyRadioVC>();
        show(page);
        settle();
        return page;
    }
    // Names of the group's carousels, top to bottom.
    static std::vector<std::string> groupNames(const MyRadioVC& page) {
        std::vector<std::string> names;
        for (const auto& m : page.podcastOfRadiosModules()) names.push_back(m->listName());
        return names;
    }
    // The visible arranged views of the page's stack.
    static std::vector<ui::View*> visible(const MyRadioVC& page) {
        // Plain pointers, for comparing only: they hold as long as the page's stack keeps the
        // views.
        std::vector<ui::View*> out;
        for (const auto& v : page.stackView()->arrangedSubviews())
            if (!v->isHidden()) out.push_back(v.get());
        return out;
    }
};

TEST_F(MyRadioPageTest, NoFavouritesShowTheCallToActionAndAFavouriteSwapsItAndFetchesPodcasts) {
    auto page = showPage();
    EXPECT_TRUE(page->favoriteStationsContainer()->isHidden());
    EXPECT_FALSE(page->discoverRadioContainer()->isHidden());
    EXPECT_TRUE(page->lastPlayedStationsContainer()->isHidden());
    EXPECT_TRUE(page->podcastOfRadiosModules().empty());
    ASSERT_TRUE(page->discoverRadioActionModule());
    EXPECT_FALSE(page->discoverRadioActionModule()->firstBtn()->isHidden());

    // Taken after the first showing, so that only fetches caused by the new favourite are counted.
    const int before = counting->familyFetches;
    favorite(station("one", std::string("One FM")));
    post("TNRFavoritesUpdatedNotification");
    settle(0.5);
    EXPECT_FALSE(page->favoriteStationsContainer()->isHidden());
    EXPECT_TRUE(page->discoverRadioContainer()->isHidden());
    // One favourite, one fetch: a page that asked again for each update it makes would exceed
    // this.
    EXPECT_EQ(counting->familyFetches, before + 1);
}

TEST_F(MyRadioPageTest, TheGroupShowsTheFirstThreeFavouritesWithPodcastsInFavouritesOrder) {
    // s1 has no podcasts and is passed over. s2 to s5 have two each, and the cap of three leaves
    // s5 out.
    favorite(station("s1", std::string("S1"), 0));
    for (int i = 2; i <= 5; ++i)
        favorite(station("s" + std::to_string(i), "S" + std::to_string(i), 2));
    auto page = showPage();
    EXPECT_EQ(groupNames(*page),
              (std::vector<std::string>{"Podcasts of S2", "Podcasts of S3", "Podcasts of S4"}));
    // Stops the test before front() is called on an empty list.
    ASSERT_EQ(page->podcastOfRadiosModules().size(), 3u);
    const auto& first = page->podcastOfRadiosModules().front();
    EXPECT_EQ(first->moduleListType(), 27);
    EXPECT_TRUE(first->isCarousel());
    EXPECT_EQ(first->radioSubdomain(), std::optional<std::string>("s2"));
    EXPECT_EQ(page->podcastsStackView()->arrangedSubviews().size(), 3u);
    EXPECT_TRUE(page->podcastsOfFavoritesVisible());
}

// A long list: the favourites with podcasts far down it are found in its order, past the
// stretches the page reads the list by; a station with podcasts that is no favourite, and a
// favourite with podcasts but no family, get none.
TEST_F(MyRadioPageTest, TheGroupFollowsTheOrderOfALongListOfFavourites) {
    station("not-a-favourite", std::string("Not a favourite"), 2);
    for (int i = 0; i < 320; ++i) {
        // 40 has podcasts but no family, by the last argument below, and 260 would be a fourth
        // carousel. That leaves 99, 100 and 250, with long runs of favourites without podcasts
        // between them.
        const bool podcasts = i == 40 || i == 99 || i == 100 || i == 250 || i == 260;
        favorite(
            station("s" + std::to_string(i), "S" + std::to_string(i), podcasts ? 2 : 0, i != 40));
    }
    auto page = showPage();
    EXPECT_EQ(groupNames(*page), (std::vector<std::string>{"Podcasts of S99", "Podcasts of S100",
                                                           "Podcasts of S250"}));
}

TEST_F(MyRadioPageTest, AFavouriteWithPodcastsButNoFamiliesGetsNoCarousel) {
    favorite(station("nofam", std::string("No family"), 3, false));
    auto page = showPage();
    EXPECT_TRUE(page->podcastOfRadiosModules().empty());
    EXPECT_FALSE(page->podcastsOfFavoritesVisible());
    // With no carousel the container goes too, so no empty group is left on the page.
    EXPECT_TRUE(page->podcastsContainer()->isHidden());
}

TEST_F(MyRadioPageTest, TheGroupRebuildsAtOnceUntilShownThenOnceFiveSecondsAfterABurst) {
    favorite(station("a", std::string("A"), 1));
    // Built by hand because showPage settles, and the first build is to be seen without time
    // passing.
    auto page = std::make_shared<MyRadioVC>();
    show(page);
    // The first build waits for the next pass of the run loop only.
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_EQ(page->podcastOfRadiosModules().size(), 1u);
    // This copy keeps the old carousel alive. A new one therefore cannot get the same address, and
    // comparing the pointers below does tell them apart.
    auto built = page->podcastOfRadiosModules().front();
    // Now shown: a burst of requests rebuilds once, five seconds after the last.
    for (int i = 0; i < 3; ++i) {
        // The requests come at 0, 1 and 2 seconds and the loop ends at 3. The rebuild is due five
        // seconds after the last, at 7.
        page->updateDynamicPodcastsGroup();
        settle(1);
    }
    EXPECT_EQ(page->podcastOfRadiosModules().front(), built);
    // Now at 6.9 seconds. A delay counted from the first request would have ended at 5 and already
    // replaced the carousel.
    settle(3.9);
    EXPECT_EQ(page->podcastOfRadiosModules().front(), built);
    // Now at 8.1 seconds, past the 7 at which the rebuild is due.
    settle(1.2);
    ASSERT_EQ(page->podcastOfRadiosModules().size(), 1u);
    auto rebuilt = page->podcastOfRadiosModules().front();
    EXPECT_NE(rebuilt, built);
    // Long enough for a second rebuild to show, had each request kept a timer of its own.
    settle(10);
    EXPECT_EQ(page->podcastOfRadiosModules().front(), rebuilt);  // one rebuild for the burst
    // The replaced carousel must be detached from the page, not merely dropped from the list.
    EXPECT_EQ(built->parentViewController(), nullptr);
}

TEST_F(MyRadioPageTest, ARebuildWhileShownActivatesTheGroupAfterLeavingItDoesNot) {
    favorite(station("a", std::string("A"), 1));
    auto page = showPage();
    page->segmentDidAppear();
    settle(0.1);
    // Family podcasts arrive while the page is shown: the new carousels are active at once.
    post("FamilyPodcastsUpdated");
    // Past the five seconds for which a shown page holds the request back.
    settle(6);
    ASSERT_EQ(page->podcastOfRadiosModules().size(), 1u);
    EXPECT_TRUE(page->podcastOfRadiosModules().front()->activated());
    // The tab left (no segmentDidDisAppear comes): a later rebuild stays inactive.
    root->view()->setHidden(true);
    // The two calls belong together, as begin and end of one disappearance. They are the only sign
    // the page gets here that it was left, and isShown must turn false from them alone.
    page->beginAppearanceTransition(false, false);
    page->endAppearanceTransition();
    EXPECT_FALSE(page->isShown());
    page->updateDynamicPodcastsGroup();
    // The wait covers the full delay, in case the request is still held back. The group is
    // expected to exist afterwards, only not active.
    settle(6);
    ASSERT_EQ(page->podcastOfRadiosModules().size(), 1u);
    EXPECT_FALSE(page->podcastOfRadiosModules().front()->activated());
}

TEST_F(MyRadioPageTest, TheAdStandsAtTheThirdVisiblePlaceOrAtTheTop) {
    // Only the call to action and the ad: fewer than three visible, the ad goes on top.
    auto page = showPage();
    page->loadRectAd();
    settle();
    auto shown = visible(*page);
    // Checked before indexing: just the ad and the call to action are visible, too few for a third
    // place.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], page->rectAdContainer().get());
    // Recently played, favourites and a carousel of podcasts: the ad stands third.
    auto s = station("p", std::string("Played"), 2);
    // One station feeds three modules: played, it shows in recently played; as a favourite, in the
    // favourites; and its two podcasts give a carousel.
    s->setValueForKey("lastPlayed", foundation::Value(foundation::Date::now()));
    favorite(s);
    post("TNRFavoritesUpdatedNotification");
    post("LastPlayedUpdate");
    // Six seconds, so that the carousels are built too. loadRectAd is not called again: the page
    // has to move the ad it already has.
    settle(6);
    shown = visible(*page);
    // Recently played, favourites, ad and carousel make at least four; index 2 is the third place.
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown[2], page->rectAdContainer().get());
    EXPECT_EQ(shown[0], page->lastPlayedStationsContainer().get());
}

TEST_F(MyRadioPageTest, AFavouriteWithoutANameIsLoggedAndItsCarouselStillBuilt) {
    // nullopt leaves the station without a name, while its one podcast still earns it a carousel.
    auto s = station("anon", std::nullopt, 1);
    favorite(s);
    auto page = showPage();
    ASSERT_EQ(page->podcastOfRadiosModules().size(), 1u);
    EXPECT_TRUE(loggedLine("A favourite station without a name: anon"));
    // Showing the page must leave no pending change in the context, such as a substitute name set
    // on the station.
    EXPECT_FALSE(main->hasChanges());
}

TEST_F(MyRadioPageTest, AStoreNotReadyCountsNothingAndShowsTheCallToAction) {
    EntityManager::setSharedInstanceForTesting(std::make_shared<EntityManager>());
    auto page = showPage();
    page->segmentDidAppear();
    // Goes past the five-second delay, so that a group build put off until then also meets the
    // manager that is not ready.
    settle(6);
    EXPECT_TRUE(page->favoriteStationsContainer()->isHidden());
    EXPECT_TRUE(page->lastPlayedStationsContainer()->isHidden());
    EXPECT_FALSE(page->discoverRadioContainer()->isHidden());
    EXPECT_TRUE(page->podcastOfRadiosModules().empty());
    // Puts the fixture's manager back; the checks above are EXPECTs, so this line is reached even
    // when one fails.
    EntityManager::setSharedInstanceForTesting(em);
}

TEST_F(MyRadioPageTest, DiscoverOnTheCallToActionTakesTheRouteByTouch) {
    // Two counters, so that buttons with swapped routes are noticed: discover is checked before
    // the second button is touched.
    struct Routes : testing::FakeAppDelegate {
        void showDiscoverRadio() override { ++discover; }
        void showSearch() override { ++search; }
        int discover = 0, search = 0;
    };
    auto routes = std::make_shared<Routes>();
    TNRAppDelegate::setSharedInstanceForTesting(routes);
    auto page = showPage();
    page->segmentDidAppear();
    settle(0.5);
    const auto& module = page->discoverRadioActionModule();
    tap(*module->firstBtn());
    EXPECT_EQ(routes->discover, 1);
    tap(*module->secondBtn());
    EXPECT_EQ(routes->search, 1);
    TNRAppDelegate::setSharedInstanceForTesting(delegate);
}

TEST_F(MyRadioPageTest, PicturesEmptyAndFullInLightAndDark) {
    for (bool dark : {false, true}) {
        setDark(dark);
        auto page = showPage();
        EXPECT_FALSE(snapshot(std::string("my_radio_empty_") + (dark ? "dark" : "light")).empty());
        // These pages never had segmentDidAppear called, so they are taken out without its
        // counterpart, unlike the full ones below.
        page->willMoveToParentViewController(nullptr);
        page->view()->removeFromSuperview();
        page->removeFromParentViewController();
        settle();
    }
    for (int i = 1; i <= 4; ++i) {
        // The first favourite has no podcasts and the other three have some, which fills the group
        // to its cap of three.
        auto s = station("f" + std::to_string(i), "Favourite " + std::to_string(i), i == 1 ? 0 : 3);
        // The first two were played one and two minutes ago, so recently played has two stations
        // in a known order.
        if (i <= 2)
            s->setValueForKey("lastPlayed",
                              foundation::Value(foundation::Date::fromTimeIntervalSince1970(
                                  foundation::Date::now().timeIntervalSince1970() - i * 60)));
        favorite(s);
    }
    for (bool dark : {false, true}) {
        setDark(dark);
        auto page = showPage();
        page->segmentDidAppear();
        settle(1);
        EXPECT_FALSE(page->favoriteStationsContainer()->isHidden());
        // The whole page: the window as tall as its content.
        window->setFrame({0, 0, 375, 1400});
        root->view()->setFrame({0, 0, 375, 1400});
        // The page gets the height as well as the window and root view; the settle then lets the
        // added rows and pictures appear.
        page->view()->setFrame({0, 0, 375, 1400});
        settle(1);
        EXPECT_FALSE(snapshot(std::string("my_radio_full_") + (dark ? "dark" : "light")).empty());
        // Restored before the next round, which would otherwise start in the tall window.
        window->setFrame({0, 0, 375, 667});
        root->view()->setFrame({0, 0, 375, 667});
        page->segmentDidDisAppear();
        page->willMoveToParentViewController(nullptr);
        page->view()->removeFromSuperview();
        page->removeFromParentViewController();
        settle();
    }
}

TEST_F(MyRadioPageTest, ShowingAndLeavingThePageLeavesNoTimerBehind) {
    // Favourites whose carousels have podcasts without logos (each logo is asked again
    // later), one recently played.
    for (int i = 1; i <= 4; ++i) {
        // Station 1 has no podcasts but was just played; 2 to 4 have four each and give the three
        // carousels that the loop asserts.
        auto s = station("t" + std::to_string(i), "Timer " + std::to_string(i), i == 1 ? 0 : 4);
        if (i == 1) s->setValueForKey("lastPlayed", foundation::Value(foundation::Date::now()));
        favorite(s);
    }
    auto& loop = foundation::RunLoop::main();
    // The program's own timers (the screen view report, the defaults' save) are armed by a
    // first visit and stay one each; the page's must not add to them.
    std::size_t before = 0;
    // The first round sets the number of timers to expect and the next three must match it, so a
    // page that left even one behind would show in the second round.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Declared outside the inner block, so that it can still be asked after the test's own
        // reference to the page has ended there.
        std::weak_ptr<MyRadioVC> gone;
        {
            auto page = showPage();
            page->segmentDidAppear();
            settle();
            // A round without carousels would arm none of their timers and prove nothing, so the
            // test stops.
            ASSERT_EQ(page->podcastOfRadiosModules().size(), 3u);
            page->segmentDidDisAppear();
            page->willMoveToParentViewController(nullptr);
            page->view()->removeFromSuperview();
            page->removeFromParentViewController();
            gone = page;
        }
        // No time passes: what the page armed must have been stopped with it.
        loop.runUntilIdle();
        // Nothing may still own the page, be it a timer, a pending block or the view hierarchy.
        EXPECT_TRUE(gone.expired());
        if (round == 0)
            before = loop.timerCount();
        else
            EXPECT_EQ(loop.timerCount(), before);
    }
}

}  // namespace
}  // namespace tunora

namespace tunora {
namespace {

// Adds nothing to the base fixture; it gives the banner tests a suite name of their own.
class MyRadioAdTest : public browsetest::MyStuffTest {};

TEST_F(MyRadioAdTest, TheBannerFollowsThePageWidthAndTheTestTags) {
    struct Case {
        double width;
        bool testTags;
        const char* unit;
        const char* logged;  // the request's log line names the unit before the "_TEST" suffix
    };
    // 728 and 729 lie on both sides of the switch: up to 728 wide the page asks for the medium
    // rectangle, from 729 for the leader board. The other two cases repeat the choice with test
    // tags, which lengthen the unit's path but not the logged line.
    const Case cases[] = {
        {728, false, "/00000000/KEL_iOS_Display_MyRadio_MREC",
         "GAD: Requesting ad for Medium Rect on MyRadio (non native GADBannerView) "
         "/00000000/KEL_iOS_Display_MyRadio_MREC"},
        {729, false, "/00000000/KEL_iOS_Display_MyRadio_LB",
         "GAD: Requesting ad for Leader Board on MyRadio (non native GADBannerView) "
         "/00000000/KEL_iOS_Display_MyRadio_LB"},
        {375, true, "/00000000/KEL_iOS_Display_MyRadio_MREC_TEST",
         "GAD: Requesting ad for Medium Rect on MyRadio (non native GADBannerView) "
         "/00000000/KEL_iOS_Display_MyRadio_MREC"},
        {1024, true, "/00000000/KEL_iOS_Display_MyRadio_LB_TEST",
         "GAD: Requesting ad for Leader Board on MyRadio (non native GADBannerView) "
         "/00000000/KEL_iOS_Display_MyRadio_LB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        browsetest::defaults().setBool(c.testTags, "TNRUseTestTags");
        auto page = std::make_shared<MyRadioVC>();
        show(page);
        // Set between showing the page and loading the ad. The window keeps its size, so the
        // choice has to follow the page's own width.
        page->view()->setFrame({0, 0, c.width, 667});
        // Cleared after the page is shown, so that only lines logged from the load onwards are
        // compared.
        clearLogged();
        page->loadRectAd();
        settle();
        EXPECT_EQ(page->banner()->adUnitPath(), c.unit);
        std::vector<std::string> requests;
        for (const auto& l : logged())
            if (l.rfind("GAD: Requesting ad for ", 0) == 0) requests.push_back(l);
        // Comparing whole lists also fails on a second request, not only on a wrong one.
        EXPECT_EQ(requests, std::vector<std::string>{c.logged});
        EXPECT_FALSE(page->rectAdContainer()->isHidden());
        page->willMoveToParentViewController(nullptr);
        page->view()->removeFromSuperview();
        page->removeFromParentViewController();
        settle();
    }
}

// A failed banner leaves its row visible; on a test device with the prebid debug switch it
// adds a toast with its image to those already shown, none elsewhere.
TEST_F(MyRadioAdTest, AFailedBannerToastsBesideTheToastShownOnlyOnATestDevice) {
    // Nothing listens there: the request fails.
    services::MobileAds::sharedInstance().setServiceURL("http://127.0.0.1:9/ads");
    // Shorter than the ten seconds waited below, so a request that is never answered still fails
    // within the wait.
    services::MobileAds::sharedInstance().setRequestTimeout(5);
    auto toasts = std::make_shared<browsetest::ToastRecorder>();
    TNRAppDelegate::setSharedInstanceForTesting(toasts);
    struct Case {
        bool prebidDebug, testDevice;
        std::size_t toasts;
    };
    // Each condition is also tried without the other: the toast needs both the debug switch and a
    // test device.
    for (const auto& c : {Case{true, true, 1}, Case{true, false, 0}, Case{false, true, 0}}) {
        SCOPED_TRACE(std::to_string(c.prebidDebug) + std::to_string(c.testDevice));
        browsetest::defaults().setBool(c.prebidDebug, "TNRUsePrebidDebug");
        hub->testDevice = c.testDevice;
        toasts->toasts.clear();
        auto page = std::make_shared<MyRadioVC>();
        show(page);
        page->loadRectAd();
        auto slot = page->banner()->slot();
        // Waits for the failure itself instead of a fixed time; the settle after it leaves room
        // for the toast to be handed to the recorder.
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return slot->failed(); }, 10));
        settle();
        // Holds in the cases without a toast too: the row stays whether or not the failure is
        // reported.
        EXPECT_FALSE(page->rectAdContainer()->isHidden());
        ASSERT_EQ(toasts->toasts.size(), c.toasts);
        if (c.toasts) {
            const auto& t = toasts->toasts[0];
            EXPECT_EQ(t.title, "Failed to receive ad");
            // Only the beginning is compared, because the text of the error follows it.
            EXPECT_EQ(t.message.rfind("Prebid did fail to receive ad with error: ", 0), 0u);
            EXPECT_EQ(t.duration, 15);
            EXPECT_TRUE(t.hasImage);
            // Toasts already on screen must stay, so this one may not ask for them to be hidden.
            EXPECT_FALSE(t.hidesPrevious);
            EXPECT_NE(t.position, 0);  // centred
            EXPECT_NE(t.position, 1);
        }
        page->willMoveToParentViewController(nullptr);
        page->view()->removeFromSuperview();
        page->removeFromParentViewController();
        settle();
    }
    // The defaults and the ad service are shared beyond this test, so the switch and the address
    // set above are undone.
    browsetest::defaults().removeObjectForKey("TNRUsePrebidDebug");
    services::MobileAds::sharedInstance().setServiceURL("");
}

// A resize that changes a size class loads the banner again, once, at the new width.
TEST_F(MyRadioAdTest, ASizeClassChangeReloadsTheBannerOncePerChange) {
    auto page = std::make_shared<MyRadioVC>();
    show(page);
    // Lets the page follow the root view's frame, which is all the loop below resizes besides the
    // window.
    page->view()->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                      ui::ViewAutoresizingFlexibleHeight);
    settle();
    struct Case {
        double width, height;
        const char* requested;  // the load's log line, or none
    };
    const char* lb =
        "GAD: Requesting ad for Leader Board on MyRadio (non native GADBannerView) "
        "/00000000/KEL_iOS_Display_MyRadio_LB";
    const char* mrec =
        "GAD: Requesting ad for Medium Rect on MyRadio (non native GADBannerView) "
        "/00000000/KEL_iOS_Display_MyRadio_MREC";
    // The order counts, as each case starts from the size the one before it left. 1024 by 768
    // changes a size class and loads the leader board, 900 by 700 changes none. 375 by 667 changes
    // back and loads the medium rectangle, and 390 by 844 again changes none.
    for (const auto& c : {Case{1024, 768, lb}, Case{900, 700, nullptr}, Case{375, 667, mrec},
                          Case{390, 844, nullptr}}) {
        const std::string at = std::to_string(int(c.width)) + "x" + std::to_string(int(c.height));
        // Cleared for each size, so that a request is held against the resize that caused it.
        clearLogged();
        window->transitionToSize({c.width, c.height});
        // The root view is given its frame by hand, and the page's view follows through its
        // resizing mask.
        root->view()->setFrame({0, 0, c.width, c.height});
        settle();
        std::vector<std::string> requests;
        for (const auto& l : logged())
            if (l.rfind("GAD: Requesting ad for ", 0) == 0) requests.push_back(l);
        // A change of class must give exactly one request, so two for the same resize fail as
        // well. Without a change not even a repeat of the same unit is allowed.
        if (c.requested)
            EXPECT_EQ(requests, std::vector<std::string>{c.requested}) << at;
        else
            EXPECT_TRUE(requests.empty()) << at;
    }
    page->willMoveToParentViewController(nullptr);
    page->view()->removeFromSuperview();
    page->removeFromParentViewController();
    settle();
}

}  // namespace
}  // namespace tunora
