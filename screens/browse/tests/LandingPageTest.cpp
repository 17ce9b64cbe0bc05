// The search landing page: its chip rows, clearing the recent terms, and its banner slot
// against the development ad server; pictures in light and dark at phone and tablet width.
#include <gtest/gtest.h>

#include <algorithm>

#include "BrowseTestSupport.h"
#include "dev-backend/Server.h"
#include "measurement/TNRBannerSlot.h"
#include "screens/browse/BeforeSearchVC.h"
#include "screens/browse/PageBannerSlot.h"
#include "screens/browse/RecentSearchTerms.h"
#include "screens/browse/SearchSuggestionVC.h"
#include "services/AdManagerBannerView.h"
#include "services/MobileAds.h"
#include "ui/Button.h"
#include "ui/Storyboard.h"

namespace tunora::browsetest {
namespace {

using V = foundation::Value;

// Fixture for the landing page tests. SetUp starts a loopback ad server and points the ad service
// at it; showPage() then builds the page, which requests its banner from that server. The helpers
// read the page through the member `page`, so they speak of the one shown last, and
// bannerSettled() may be called only after showPage().
class LandingPageTest : public BrowseTest {
protected:
    // The base set-up runs first, then the server and the defaults, all before a page exists,
    // because the tests expect the page to pick up these values when it is shown.
    void SetUp() override {
        BrowseTest::SetUp();
        toasts = std::make_shared<ToastRecorder>();
        TNRAppDelegate::setSharedInstanceForTesting(toasts);
        server = std::make_unique<devbackend::Server>(devbackend::Config{});
        // A failure here leaves SetUp at once: gtest skips the test body but still runs TearDown.
        ASSERT_TRUE(server->start()) << server->lastError();
        services::MobileAds::sharedInstance().setServiceURL(server->baseUrl() + "/ads");
        services::MobileAds::sharedInstance().setRequestTimeout(5);
        // This code becomes the first part of the ad unit paths expected below, as in
        // "/1234/KEL_iOS_Display_Search_MREC".
        defaults().setObject(V("1234"), "TNRAdNetworkAccountCode");
        // Seven terms, so the popular row is expected to hold seven chips unless a test replaces
        // the array before showing the page.
        defaults().setObject(V::array({V("Nachrichten"), V("Jazz"), V("Krimi"), V("Fußball"),
                                       V("80er"), V("Hörspiel"), V("Comedy")}),
                             "TNRPopularSearchTerms");
    }
    // The page is released before the base fixture goes, and the server stops after both, so a
    // request still under way keeps its server until then.
    void TearDown() override {
        page.reset();
        BrowseTest::TearDown();
        server->stop();
        defaults().removeObjectForKey("TNRAdNetworkAccountCode");
    }
    // The window and the root view get their size before the page is created, so its first layout
    // and its choice of banner already see the wanted width. A later call replaces `page` but
    // leaves the earlier one in the view hierarchy; tests that show several pages take each one
    // out themselves.
    std::shared_ptr<BeforeSearchVC> showPage(double width = 375, double height = 667) {
        window->setFrame({0, 0, width, height});
        root->view()->setFrame({0, 0, width, height});
        page = std::dynamic_pointer_cast<BeforeSearchVC>(
            ui::Storyboard::storyboardWithName("Radio")->instantiateViewControllerWithIdentifier(
                "BeforeSearchVC"));
        // EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning
        // void.
        EXPECT_TRUE(page);
        show(page);
        return page;
    }
    // Keeps the main run loop turning while it waits, so that answers can be delivered. Callers
    // wrap it in ASSERT_TRUE: without a settled banner the checks after it would mean nothing.
    bool waitFor(const std::function<bool()>& done) {
        return foundation::RunLoop::main().runUntil(done, 10);
    }
    // Settled means failed or filled. A slot not created yet counts as unsettled, so waiting on
    // this also covers the time before the page makes its slot.
    bool bannerSettled() {
        auto slot = page->bannerSlot()->slot();
        return slot && (slot->failed() || slot->bannerView()->hasAd());
    }
    // The ad lines in the order they were logged. rfind with position 0 tests for a prefix, so a
    // line that merely mentions "GAD:" further on is left out.
    std::vector<std::string> gadLines() {
        std::vector<std::string> out;
        for (const auto& l : logged())
            if (l.rfind("GAD:", 0) == 0 || l.rfind("Prebid:", 0) == 0) out.push_back(l);
        return out;
    }
    std::shared_ptr<ToastRecorder> toasts;
    std::unique_ptr<devbackend::Server> server;
    std::shared_ptr<BeforeSearchVC> page;
};

TEST_F(LandingPageTest, RecentRowShowsStoredTermsNewestFirstAndItsButtonClearsThem) {
    auto vc = showPage();
    EXPECT_TRUE(vc->recentSearchesContainer()->isHidden());
    EXPECT_EQ(vc->frequentSearchesSuggestionVC()->suggestionsArray().size(), 7u);
    // A term stored by the tab root shows without leaving the page.
    RecentSearchTerms::store({"rock", "jazz"});
    // The test posts the announcement itself after storing. Terms are stored oldest first and
    // shown newest first: {"rock", "jazz"} becomes jazz, rock.
    foundation::NotificationCenter::defaultCenter().post("RecentSearchTermsUpdated");
    settle();
    EXPECT_FALSE(vc->recentSearchesContainer()->isHidden());
    EXPECT_EQ(vc->recentSearchesSuggestionVC()->suggestionsArray(),
              (std::vector<std::string>{"jazz", "rock"}));
    // The banner's creative comes over loopback: pictured once it is there, not whenever.
    ASSERT_TRUE(waitFor([&] { return bannerSettled(); }));
    settle();
    snapshot("landing_page_light_phone");
    window->setOverrideUserInterfaceStyle(ui::UserInterfaceStyle::Dark);
    settle();
    snapshot("landing_page_dark_phone");
    window->setOverrideUserInterfaceStyle(ui::UserInterfaceStyle::Unspecified);
    settle();
    // No settle() follows the tap, so the row must be hidden and the stored terms gone by the time
    // tap() returns.
    tap(*vc->recentSearchesSuggestionVC()->xButton());
    EXPECT_TRUE(vc->recentSearchesContainer()->isHidden());
    EXPECT_TRUE(RecentSearchTerms::load().empty());
}

TEST_F(LandingPageTest, PopularTermsOfTheWrongTypeShowNoChips) {
    // A plain string replaces the array from SetUp. It must not turn into a single "Jazz" chip.
    defaults().setObject(V("Jazz"), "TNRPopularSearchTerms");
    auto vc = showPage();
    EXPECT_TRUE(vc->frequentSearchesSuggestionVC()->suggestionsArray().empty());
}

TEST_F(LandingPageTest, TheSlotSizeFollowsThePageWidth) {
    struct Case {
        double width;
        const char* unit;
        double w, h;
        const char* sizeName;
    };
    // The two widths sit on either side of the switch: a page of 728 still gets the 300x250 slot,
    // and one point more gets the 728x90 one. The height stays at 800, so the width alone decides.
    for (const auto& c : {Case{728, "/1234/KEL_iOS_Display_Search_MREC", 300, 250, "MREC"},
                          Case{729, "/1234/KEL_iOS_Display_Search_LB", 728, 90, "Leader Board"}}) {
        // Cleared before the page is shown, so that lines[0] is this page's request and not a line
        // from the width before.
        clearLogged();
        auto vc = showPage(c.width, 800);
        ASSERT_TRUE(waitFor([&] { return bannerSettled(); })) << c.width;
        EXPECT_EQ(vc->bannerSlot()->adUnitPath(), c.unit);
        auto view = vc->bannerSlot()->slot()->bannerView();
        EXPECT_EQ(view->adSize().width, c.w);
        EXPECT_EQ(view->adSize().height, c.h);
        EXPECT_TRUE(view->hasAd());
        EXPECT_EQ(vc->rectAdBannerContainer()->frame().size, ui::Size(c.w, c.h));
        const auto lines = gadLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], std::string("GAD: Requesting ad for ") + c.sizeName +
                                " on Search (non native GADBannerView) " + c.unit);
        // The page's own answer follows the request.
        EXPECT_NE(std::find(lines.begin() + 1, lines.end(), "GAD: Ad received"), lines.end());
        // Takes the page out so the next width starts with an empty root.
        page->removeFromParentViewController();
        page->view()->removeFromSuperview();
    }
    // The tablet-wide page in both appearances.
    window->setOverrideUserInterfaceStyle(ui::UserInterfaceStyle::Dark);
    showPage(1024, 768);
    RecentSearchTerms::store({"rock", "jazz", "news"});
    // The terms are stored after the page appeared and no announcement is posted, so the page is
    // told directly to read them again.
    page->updateSuggestions();
    ASSERT_TRUE(waitFor([&] { return bannerSettled(); }));
    snapshot("landing_page_dark_1024");
    window->setOverrideUserInterfaceStyle(ui::UserInterfaceStyle::Light);
    settle();
    snapshot("landing_page_light_1024");
}

TEST_F(LandingPageTest, TestTagsMarkTheRequestedAndReportedUnit) {
    // Set before the page is shown, as the unit is requested on showing. The suffix is then
    // checked in three places: the slot's path, the log line and the request that reached the
    // server.
    defaults().setBool(true, "TNRUseTestTags");
    auto vc = showPage();
    ASSERT_TRUE(waitFor([&] { return bannerSettled(); }));
    EXPECT_EQ(vc->bannerSlot()->adUnitPath(), "/1234/KEL_iOS_Display_Search_MREC_TEST");
    EXPECT_EQ(gadLines()[0],
              "GAD: Requesting ad for MREC on Search (non native GADBannerView) "
              "/1234/KEL_iOS_Display_Search_MREC_TEST");
    bool requested = false;
    // The search text leaves out the "/1234/" part, so it does not depend on how slashes are
    // written in the request's target.
    for (const auto& r : server->requests())
        requested |= r.path == "/ads/banner" &&
                     r.target.find("KEL_iOS_Display_Search_MREC_TEST") != std::string::npos;
    EXPECT_TRUE(requested);
}

TEST_F(LandingPageTest, AFailedBannerStaysVisibleAndEmptyAndToastsOnlyOnATestDevice) {
    struct Case {
        bool prebidDebug, testDevice;
        std::size_t toasts;
    };
    // A toast needs both switches: debug without a test device gives none, and neither does a test
    // device without debug.
    for (const auto& c : {Case{true, true, 1}, Case{true, false, 0}, Case{false, true, 0}}) {
        // Nothing listens there: the request fails.
        services::MobileAds::sharedInstance().setServiceURL("http://127.0.0.1:9/ads");
        defaults().setBool(c.prebidDebug, "TNRUsePrebidDebug");
        hub->testDevice = c.testDevice;
        // The recorder lives through all three cases; uncleared, the second would still count the
        // first one's toast.
        toasts->toasts.clear();
        clearLogged();
        auto vc = showPage();
        ASSERT_TRUE(waitFor([&] { return bannerSettled(); }));
        // The wait ends as soon as the slot reports failure. Settling gives a toast time to
        // arrive, also an unwanted one in the cases that expect none.
        settle();
        auto slot = vc->bannerSlot()->slot();
        EXPECT_TRUE(slot->failed());
        EXPECT_FALSE(vc->rectAdBannerContainer()->isHidden());
        EXPECT_FALSE(slot->bannerView()->hasAd());
        EXPECT_EQ(vc->rectAdBannerContainer()->frame().size, ui::Size(300, 250));
        ASSERT_EQ(toasts->toasts.size(), c.toasts);
        if (c.toasts) {
            const auto& t = toasts->toasts[0];
            EXPECT_EQ(t.title, "Failed to receive ad");
            EXPECT_EQ(t.message.rfind("Prebid did fail to receive ad with error: ", 0), 0u);
            EXPECT_EQ(t.duration, 15);
            EXPECT_TRUE(t.hasImage);        // the "Prebid" image
            EXPECT_FALSE(t.hidesPrevious);  // earlier toasts kept
            EXPECT_EQ(t.position, 1);       // at the bottom
        }
        const auto lines = gadLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0].rfind("GAD: Requesting ad for MREC on Search", 0), 0u);
        EXPECT_TRUE(lines[1].rfind("Prebid: adView:didFailToReceiveAdWithError: ", 0) == 0);
        page->removeFromParentViewController();
        page->view()->removeFromSuperview();
    }
}

// A resize that changes a size class loads the slot again, once, at the new width; a resize
// within the same classes loads nothing.
TEST_F(LandingPageTest, ASizeClassChangeReloadsTheSlotOncePerChange) {
    auto vc = showPage();
    // With flexible width and height the page's view follows the root view, whose frame the loop
    // sets by hand.
    vc->view()->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                    ui::ViewAutoresizingFlexibleHeight);
    ASSERT_TRUE(waitFor([&] { return bannerSettled(); }));
    struct Case {
        double width, height;
        const char* requested;  // the load's log line, or none
        ui::Size slot;
    };
    const char* lb =
        "GAD: Requesting ad for Leader Board on Search (non native GADBannerView) "
        "/1234/KEL_iOS_Display_Search_LB";
    const char* mrec =
        "GAD: Requesting ad for MREC on Search (non native GADBannerView) "
        "/1234/KEL_iOS_Display_Search_MREC";
    // The order matters: each case starts from the size the one before left, the first from the
    // 375x667 of showPage().
    const std::vector<Case> cases = {
        {1024, 768, lb, {728, 90}},       // compact → regular width
        {1000, 700, nullptr, {728, 90}},  // still regular: no load
        {375, 667, mrec, {300, 250}},     // back to compact width
        {390, 844, nullptr, {300, 250}},  // same classes
        {375, 400, mrec, {300, 250}},     // compact height only
        {375, 667, mrec, {300, 250}},     // and back
    };
    for (const auto& c : cases) {
        clearLogged();
        // The server's list keeps growing over the cases, so the requests of this case are those
        // from this index on.
        const auto before = server->requests().size();
        window->transitionToSize({c.width, c.height});
        root->view()->setFrame({0, 0, c.width, c.height});
        settle();
        if (c.requested)
            ASSERT_TRUE(waitFor([&] { return loggedLine("GAD: Ad received"); })) << c.width;
        // Time for the slot's own report, and for a second or unwanted load to show itself before
        // lines and requests are counted.
        settle(1);
        const auto lines = gadLines();
        std::size_t banners = 0;
        const auto all = server->requests();
        for (std::size_t i = before; i < all.size(); ++i) banners += all[i].path == "/ads/banner";
        const std::string at = std::to_string(int(c.width)) + "x" + std::to_string(int(c.height));
        if (!c.requested) {
            EXPECT_TRUE(lines.empty()) << at << ": " << (lines.empty() ? "" : lines[0]);
            EXPECT_EQ(banners, 0u) << at;
        } else {
            // The page's request, its answer, then the slot's own report.
            ASSERT_EQ(lines.size(), 3u) << at;
            EXPECT_EQ(lines[0], c.requested) << at;
            EXPECT_EQ(lines[1], "GAD: Ad received") << at;
            EXPECT_EQ(lines[2].rfind("GAD: Banner Ad received for ", 0), 0u) << at;
            EXPECT_EQ(banners, 1u) << at;
        }
        EXPECT_EQ(vc->rectAdBannerContainer()->frame().size, c.slot) << at;
    }
}

}  // namespace
}  // namespace tunora::browsetest
