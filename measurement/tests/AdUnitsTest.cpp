// Display-banner units per placement and size, their paths, a failing banner slot, and a
// sponsored native ad's single impression against the development backend.
#include <gtest/gtest.h>

#include "MeasurementTestSupport.h"
#include "dev-backend/Server.h"
#include "dev-backend/ServiceEndpoints.h"
#include "measurement/TNRAdUnits.h"
#include "measurement/TNRBannerSlot.h"
#include "measurement/TNRSponsoredNativeAd.h"
#include "services/AdLoader.h"
#include "services/AdLoaderDelegate.h"
#include "services/AdManagerBannerView.h"
#include "services/CustomNativeAd.h"
#include "services/MobileAds.h"

using namespace tunora;
using namespace tunora::measurementtest;

namespace {

// One row of the table: the three widths and heights passed in, then the unit expected back.
// Container sizes stay 0 where the rows do not exercise them, and width and height are not
// compared when expected is nullptr.
struct PlacementCase {
    TNRBannerPlacement placement;
    double viewWidth, containerWidth, containerHeight;
    const char* expected;  // nullptr: no banner
    double width, height;
};

class AdUnitsTest : public MeasurementTest {};

// Runs every row through bannerUnit and compares name and size. The rows come in pairs on either
// side of a limit, so a changed comparison such as >= for > fails here.
TEST_F(AdUnitsTest, EachPlacementChoosesItsUnitAndSizeByTheViewAndContainer) {
    using P = TNRBannerPlacement;
    // The view must be wider than 728 for a leaderboard: 729 gives 728 x 90, while 728 gives 300 x
    // 250. Below the fold on a station page the narrow unit is 320 x 50 instead. In the
    // full-screen player a station needs a container height above 90 for the leaderboard and above
    // 50 for the small banner, a podcast above 130 and above 90. A container 320 wide gets no
    // banner even at height 200, while 321 is enough.
    const PlacementCase cases[] = {
        {P::DiscoverRadio, 729, 0, 0, "KEL_iOS_Display_Discover_Radio_LB", 728, 90},
        {P::DiscoverRadio, 728, 0, 0, "KEL_iOS_Display_Discover_Radio_MREC", 300, 250},
        {P::DiscoverRadioBelowFold, 1024, 0, 0, "KEL_iOS_Display_Discover_Radio_LB_BTF", 728, 90},
        {P::DiscoverRadioBelowFold, 390, 0, 0, "KEL_iOS_Display_Discover_Radio_MREC_BTF", 300,
         250},
        {P::DiscoverPodcast, 1024, 0, 0, "KEL_iOS_Display_Discover_Podcast_LB", 728, 90},
        {P::DiscoverPodcast, 390, 0, 0, "KEL_iOS_Display_Discover_Podcast_MREC", 300, 250},
        {P::MyRadio, 800, 0, 0, "KEL_iOS_Display_MyRadio_LB", 728, 90},
        {P::MyRadio, 390, 0, 0, "KEL_iOS_Display_MyRadio_MREC", 300, 250},
        {P::Search, 800, 0, 0, "KEL_iOS_Display_Search_LB", 728, 90},
        {P::Search, 390, 0, 0, "KEL_iOS_Display_Search_MREC", 300, 250},
        {P::StationDetail, 800, 0, 0, "KEL_iOS_Display_Station_Detail_LB", 728, 90},
        {P::StationDetail, 390, 0, 0, "KEL_iOS_Display_Station_Detail_MREC", 300, 250},
        {P::StationDetailBelowFold, 800, 0, 0, "KEL_iOS_Display_Station_Detail_LB_BTF", 728, 90},
        {P::StationDetailBelowFold, 390, 0, 0, "KEL_iOS_Display_Station_Detail_LB_SMALL_BTF", 320,
         50},
        {P::PodcastDetail, 800, 0, 0, "KEL_iOS_Display_Podcast_Detail_LB", 728, 90},
        {P::PodcastDetail, 390, 0, 0, "KEL_iOS_Display_Podcast_Detail_MREC", 300, 250},
        {P::EpisodeDetail, 800, 0, 0, "KEL_iOS_Display_Episoden_Detail_LB", 728, 90},
        {P::EpisodeDetail, 390, 0, 0, "KEL_iOS_Display_Episoden_Detail_MREC", 300, 250},
        // Full-screen player: the container's height decides too.
        {P::FullscreenStation, 1024, 1024, 91, "KEL_iOS_Display_Fullscreen_Station_LB", 728, 90},
        {P::FullscreenStation, 1024, 1024, 90, "KEL_iOS_Display_Fullscreen_Station_LB_SMALL", 320,
         50},
        {P::FullscreenStation, 390, 321, 51, "KEL_iOS_Display_Fullscreen_Station_LB_SMALL", 320,
         50},
        {P::FullscreenStation, 390, 320, 200, nullptr, 0, 0},
        {P::FullscreenStation, 390, 390, 50, nullptr, 0, 0},
        {P::FullscreenPodcast, 1024, 1024, 131, "KEL_iOS_Display_Fullscreen_Podcast_LB", 728, 90},
        {P::FullscreenPodcast, 1024, 1024, 130, "KEL_iOS_Display_Fullscreen_Podcast_LB_SMALL", 320,
         50},
        {P::FullscreenPodcast, 390, 390, 91, "KEL_iOS_Display_Fullscreen_Podcast_LB_SMALL", 320,
         50},
        {P::FullscreenPodcast, 390, 390, 90, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        // Names the failing row by placement number, view width and container height. The
        // container width is not part of it, so rows that differ only there would look alike.
        SCOPED_TRACE(std::to_string(static_cast<int>(c.placement)) + " " +
                     std::to_string(c.viewWidth) + "/" + std::to_string(c.containerHeight));
        auto unit = TNRAdUnits::bannerUnit(c.placement, c.viewWidth, c.containerWidth,
                                           c.containerHeight);
        // The name is read only if the expectation fails, which is when a unit exists. The
        // continue keeps the checks below from dereferencing an empty result.
        if (!c.expected) {
            EXPECT_FALSE(unit) << unit->name;
            continue;
        }
        // Has to be an ASSERT, because the next lines dereference the unit; it ends the whole test
        // at the first row without one.
        ASSERT_TRUE(unit);
        EXPECT_EQ(unit->name, c.expected);
        EXPECT_EQ(unit->width, c.width);
        EXPECT_EQ(unit->height, c.height);
    }
}

// The account code comes from the defaults and forms the first path segment. Flipping the switch
// on and off around the same unit shows that bannerPath reads it at each call and adds _TEST to
// the result only, so a cached path would fail the second or third check.
TEST_F(AdUnitsTest, BannerPathsLieUnderTheAccountAndFollowTheTestTagSwitchAtEveryLoad) {
    defaults().setObject(foundation::Value("4711"), "TNRAdNetworkAccountCode");
    const TNRBannerUnit unit{"KEL_iOS_Display_Search_MREC", 300, 250};
    EXPECT_EQ(TNRAdUnits::path(unit.name), "/4711/KEL_iOS_Display_Search_MREC");
    EXPECT_EQ(TNRAdUnits::bannerPath(unit), "/4711/KEL_iOS_Display_Search_MREC");
    defaults().setBool(true, "TNRUseTestTags");
    EXPECT_EQ(TNRAdUnits::bannerPath(unit), "/4711/KEL_iOS_Display_Search_MREC_TEST");
    defaults().setBool(false, "TNRUseTestTags");
    EXPECT_EQ(TNRAdUnits::bannerPath(unit), "/4711/KEL_iOS_Display_Search_MREC");
}

// The flag picks the segment: false gives /s/, true gives /p/. A base address with a trailing
// slash does not lead to a double slash, and an empty last part gives an empty result, not an
// address that ends in /p/.
TEST_F(AdUnitsTest, DetailPagesAddTheirContentAddress) {
    EXPECT_EQ(TNRAdUnits::contentURL("https://www.tunora.example", false, "radioeins"),
              "https://www.tunora.example/s/radioeins");
    EXPECT_EQ(TNRAdUnits::contentURL("https://www.tunora.example/", true, "talk"),
              "https://www.tunora.example/p/talk");
    EXPECT_EQ(TNRAdUnits::contentURL("https://www.tunora.example/", true, ""), "");
}

// Gives each test its own development server and points the shared ads client at it, so what the
// client sent can be checked on the server's side.
class AdsAgainstBackendTest : public MeasurementTest {
protected:
    // The server has to be started before its base address is handed to the ads client. If the
    // start fails, the ASSERT leaves SetUp and the test body is skipped, but TearDown still runs.
    // The account code 1234 set here turns up in the unit paths the tests expect.
    void SetUp() override {
        MeasurementTest::SetUp();
        server = std::make_unique<devbackend::Server>(devbackend::Config{});
        ASSERT_TRUE(server->start()) << server->lastError();
        services::MobileAds::sharedInstance().setServiceURL(server->baseUrl() + "/ads");
        services::MobileAds::sharedInstance().setRequestTimeout(5);
        defaults().setObject(foundation::Value("1234"), "TNRAdNetworkAccountCode");
    }
    void TearDown() override {
        server->stop();
        MeasurementTest::TearDown();
    }
    // Counts exact path matches and leaves out requests recorded with status 0.
    std::size_t requestsTo(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            if (r.path == path && r.status != 0) ++n;
        return n;
    }
    // Runs the main loop while waiting, so callbacks delivered there can arrive. Callers must
    // check the result, since the wait also ends when the limit of 10 is reached.
    bool waitFor(const std::function<bool()>& done) {
        return foundation::RunLoop::main().runUntil(done, 10);
    }
    std::unique_ptr<devbackend::Server> server;
};

TEST_F(AdsAgainstBackendTest, AFailedBannerLeavesItsSlotVisibleAndEmptyIsLoggedAndNotRetried) {
    auto slot = std::make_shared<TNRBannerSlot>("search");
    // The development ad server has no fill for units that are not display units.
    slot->load(TNRBannerUnit{"KEL_iOS_Unfilled_MREC", 300, 250});
    ASSERT_TRUE(waitFor([&] { return slot->failed(); }));
    auto view = slot->bannerView();
    // A failed slot keeps its place: the view stays visible at the requested 300 x 250 although it
    // holds no ad.
    EXPECT_FALSE(view->isHidden());
    EXPECT_FALSE(view->hasAd());
    EXPECT_EQ(view->adSize().width, 300);
    EXPECT_EQ(view->adSize().height, 250);
    drain();
    const auto failed = defaults().arrayForKey("TNRTestDeviceTrackedFailedDisplayAds");
    ASSERT_EQ(failed.count(), 1u);
    // The entry carries the full path, with the account code from SetUp, and the screen name given
    // to the slot's constructor.
    EXPECT_EQ(failed[0]["bannerAdUnitID"], foundation::Value("/1234/KEL_iOS_Unfilled_MREC"));
    EXPECT_EQ(failed[0]["screen"], foundation::Value("search"));
    // No second load: the ad server saw one request however long the screen stays.
    foundation::RunLoop::main().runUntil([] { return false; }, 0.5);
    // The condition in the wait above never holds, so the loop runs for the full 0.5 before the
    // count; a retry in that time would make it 2.
    EXPECT_EQ(requestsTo("/ads/banner"), 1u);
    EXPECT_FALSE(view->hasAd());
}

TEST_F(AdsAgainstBackendTest, ALoadedBannerFillsItsSlot) {
    auto slot = std::make_shared<TNRBannerSlot>("search");
    auto unit = TNRAdUnits::bannerUnit(TNRBannerPlacement::Search, 390);
    ASSERT_TRUE(unit);
    slot->load(*unit);
    // Waits for either outcome, so a failed load ends the wait at once and shows up in the checks
    // below, not as a timeout.
    ASSERT_TRUE(waitFor([&] { return slot->bannerView()->hasAd() || slot->failed(); }));
    EXPECT_TRUE(slot->bannerView()->hasAd());
    EXPECT_FALSE(slot->failed());
}

// Keeps the loader's answer in one of two fields, ad or error; the test polls both and so needs no
// callback of its own.
struct NativeDelegate : services::AdLoaderDelegate {
    std::shared_ptr<services::CustomNativeAd> ad;
    std::optional<foundation::Error> error;
    std::vector<std::string> customNativeAdFormatIDsForAdLoader(services::AdLoader&) override {
        return {"12345678"};
    }
    void adLoaderDidReceiveCustomNativeAd(services::AdLoader&,
                                          std::shared_ptr<services::CustomNativeAd> a) override {
        ad = a;
    }
    void adLoaderDidFailToReceiveAdWithError(services::AdLoader&,
                                             const foundation::Error& e) override {
        error = e;
    }
};

TEST_F(AdsAgainstBackendTest, ASponsoredRowPingsOneImpressionHoweverOftenItAppears) {
    auto delegate = std::make_shared<NativeDelegate>();
    auto loader = std::make_shared<services::AdLoader>(
        TNRAdUnits::path("KEL_iOS_Sponsored_Discover_Radio"), std::weak_ptr<ui::ViewController>(),
        std::vector<std::string>{services::AdLoaderAdTypeCustomNative});
    // Set before the request goes out, so the answer has a receiver.
    loader->setDelegate(delegate);
    loader->loadRequest({});
    ASSERT_TRUE(waitFor([&] { return delegate->ad || delegate->error; }));
    ASSERT_TRUE(delegate->ad);
    // Built only after the ASSERT above has shown that an ad arrived.
    TNRSponsoredNativeAd ad(delegate->ad);
    EXPECT_EQ(ad.stringForKey("Subdomain"), "radio-abendwind");
    EXPECT_EQ(ad.stringForKey("Type"), "Station");
    // Four appearances stand for a row that is scrolled in and out; only the first may report.
    for (int appearance = 0; appearance < 4; ++appearance) ad.rowDidAppear();
    ASSERT_TRUE(waitFor([&] { return requestsTo("/ads/impression") >= 1; }));
    foundation::RunLoop::main().runUntil([] { return false; }, 0.3);
    // Waiting for the first ping alone would miss duplicates, so the loop runs 0.3 longer before
    // the server's own record is counted.
    EXPECT_EQ(server->services().impressions().size(), 1u);
}

}  // namespace
