// Sponsored and partner native ads against the development ad server: the request with its
// unit path and targeting, the store marking the slot's row, one impression per ad however
// often the row appears, failures clearing the slot, and the loader set kept on main.
#include <gtest/gtest.h>

#include <thread>

#include "../../catalogue/tests/CatalogueTestSupport.h"
#include "BackendTestSupport.h"
#include "dev-backend/ServiceEndpoints.h"
#include "foundation/NotificationCenter.h"
#include "measurement/NativeCustomTemplateAd.h"
#include "measurement/TNRSponsoredNativeAd.h"
#include "services/MobileAds.h"
#include "store/FetchRequest.h"
#include "store/Predicate.h"

namespace tunora::backendtest {
namespace {

using foundation::Value;
using testing::NotificationCounter;

// Fills a slot without a request: tests hand it straight to em, and it names its station and the
// type "Station". The other ads come through api, which sends requests to the local test server.
// The tests then run the main loop until a notification, a count of answers or an empty loader set
// shows that the work is done, and only then look at store rows, user defaults and the ad
// properties.
class Fixed : public NativeCustomTemplateAd {
public:
    explicit Fixed(std::string subdomain) : subdomain_(std::move(subdomain)) {}
    std::optional<std::string> stringForKey(std::string_view key) const override {
        if (key == "Subdomain") return subdomain_;
        if (key == "Type") return std::string("Station");
        return std::nullopt;
    }

private:
    std::string subdomain_;
};

class NativeAdRequestsTest : public BackendTest {
protected:
    // The base class goes first because server and api are used below. User defaults outlive a
    // single test, so stored images and test switches are removed here; a leftover switch could
    // change the unit path that a test expects. The account code becomes the first part of that
    // path, as in "/1234/KEL_iOS_Promo_Video".
    void SetUp() override {
        BackendTest::SetUp();
        auto& d = foundation::UserDefaults::standardUserDefaults();
        for (const char* key :
             {"PartnerStationImage", "PartnerPrerollImage", "force_test_tags_sponsored_details",
              "TNRUseTestTags", "force_clear_test_tags_sponsored_home"})
            d.removeObjectForKey(key);
        d.setObject(Value("1234"), "TNRAdNetworkAccountCode");
        // With this base, ad requests arrive at "/ads/native" and impressions at
        // "/ads/impression". Tests that need a failure later change the base to "/no-ad-server".
        services::MobileAds::sharedInstance().setServiceURL(server->baseUrl() + "/ads");
        services::MobileAds::sharedInstance().setRequestTimeout(5);
        api->setUpSharedClient();
    }
    // Runs the main loop while it waits, so work queued for main can go on; sleeping on this
    // thread would hold that work up. A condition that is not met in time gives false, which the
    // callers assert on.
    bool waitFor(const std::function<bool()>& done) {
        return foundation::RunLoop::main().runUntil(done, 10);
    }
    // Leaves out requests whose status is still 0, so a request that has only arrived is not
    // counted.
    std::size_t answered(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : requestsTo(path))
            if (r.status != 0) ++n;
        return n;
    }
    // Each call fetches through a new context on the shared coordinator, so the result does not
    // depend on objects an earlier context had loaded. performAndWait returns after the block has
    // run, which lets the block fill the local rows. A failed fetch gives the same empty vector as
    // no match.
    std::vector<store::ManagedObjectPtr> flagged(const char* attribute) {
        auto context = store::ManagedObjectContext::create(
            store::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        context->setPersistentStoreCoordinator(coordinator);
        store::FetchRequest request("Station");
        request.setPredicate(
            store::Predicate::predicateWithFormat(std::string(attribute) + " == %@", {true}));
        std::vector<store::ManagedObjectPtr> rows;
        context->performAndWait([&] {
            auto fetched = context->executeFetchRequest(request);
            if (fetched.ok()) rows = fetched->objects;
        });
        return rows;
    }
};

TEST_F(NativeAdRequestsTest, EachSlotRequestsItsUnitPathWithItsTargeting) {
    struct Case {
        std::function<void()> request;
        std::string unit;
        std::map<std::string, std::string> extra;  // beyond app_version
    };
    const std::vector<Case> cases = {
        {[&] { api->requestRadioDiscoverSponsoredStationAd(); },
         "/1234/KEL_iOS_Sponsored_Discover_Radio",
         {}},
        {[&] { api->requestPodcastDiscoverSponsoredStationAd(); },
         "/1234/KEL_iOS_Sponsored_Discover_Podcast",
         {}},
        {[&] {
             // The extra key is added to the standard targeting, so the expected text is
             // app_version followed by "&station=radioeins".
             Value t = api->appVersionAndInterestsDict();
             t.set("station", Value("radioeins"));
             api->requestRadioDetailsSponsoredStationAdWithCustomTargeting(t);
         },
         "/1234/KEL_iOS_Sponsored_Station_Detail",
         {{"station", "radioeins"}}},
        {[&] { api->requestStationNativePartnerAd(); }, "/1234/KEL_iOS_Promo_Station_Detail", {}},
        {[&] { api->requestPrerollNativePartnerAd(); }, "/1234/KEL_iOS_Promo_Video", {}},
    };
    // The cases run one at a time, so the request at index i belongs to case i. For the station
    // detail case i is 2: the loop waits for three answers and then reads entry 2.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].unit);
        cases[i].request();
        ASSERT_TRUE(waitFor([&] { return answered("/ads/native") == i + 1; }));
        const auto sent = requestsTo("/ads/native")[i];
        EXPECT_EQ(sent.param("iu"), cases[i].unit);
        std::string expected = "app_version=" + api->releaseNumber();
        for (const auto& [k, v] : cases[i].extra) expected += "&" + k + "=" + v;
        EXPECT_EQ(sent.param("cust_params"), expected);
        EXPECT_FALSE(sent.param("ppid").empty());
        // The template id of the slot's format.
        EXPECT_EQ(sent.param("format_ids"),
                  cases[i].unit.find("Promo_Station") != std::string::npos ? "11873025"
                  : cases[i].unit.find("Promo_Video") != std::string::npos ? "11873026"
                                                                           : "11873024");
    }
    // The server's answer can come before the client has finished with its loader, so the end of
    // the loaders is awaited separately.
    ASSERT_TRUE(waitFor([&] { return api->pendingAdLoaderCount() == 0; }));
}

// With the consent platform in use, a sponsored request waits for a grant of advertising:
// nothing reaches the ad server before, and the consent change sends what was held.
TEST_F(NativeAdRequestsTest, ARequestWithoutConsentIsHeldUntilConsentAllowsIt) {
    auto& d = foundation::UserDefaults::standardUserDefaults();
    d.setBool(true, "TNRCmpActive");
    d.setBool(false, "CmpAllowsGoogleAdvertisingProducts");
    api->requestHomeNativeSponsoredAd();
    // The condition is never true, so the loop runs for its full time. A request that was wrongly
    // let through gets the chance to arrive before the check for none.
    foundation::RunLoop::main().runUntil([] { return false; }, 1);
    EXPECT_TRUE(requestsTo("/ads/native").empty());

    d.setBool(true, "CmpAllowsGoogleAdvertisingProducts");
    // The new permission is written before the post, so whoever handles the notification already
    // reads the grant.
    foundation::NotificationCenter::defaultCenter().post("TNRConsentUpdated");
    EXPECT_TRUE(waitFor([&] { return answered("/ads/native") >= 2; }));
    ASSERT_TRUE(waitFor([&] { return api->pendingAdLoaderCount() == 0; }));
    // SetUp's list does not name these two keys, so they are removed here; otherwise the consent
    // rule would stay on for later tests.
    d.removeObjectForKey("CmpAllowsGoogleAdvertisingProducts");
    d.removeObjectForKey("TNRCmpActive");
}

TEST_F(NativeAdRequestsTest, ASponsoredAdMarksItsRowAndPingsOneImpressionHoweverOftenItAppears) {
    NotificationCounter updated("RadioDiscoverSponsorUpdate");
    api->requestRadioDiscoverSponsoredStationAd();
    ASSERT_TRUE(waitFor([&] { return updated.count >= 1; }));
    ASSERT_TRUE(waitFor([&] { return api->pendingAdLoaderCount() == 0; }));
    auto rows = flagged("isRadioDiscoverSponsoredStation");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->valueForKey("subdomain"), Value("radio-abendwind"));
    EXPECT_EQ(rows[0]->valueForKey("sponsoredText"), Value("Anzeige"));

    // rowDidAppear is called on the sponsored type, so the slot's ad is cast first. A null result
    // means the slot is empty or holds another kind of ad, and the test stops before using it.
    auto ad = std::dynamic_pointer_cast<TNRSponsoredNativeAd>(api->nativeAdRadioDiscoverStation());
    ASSERT_TRUE(ad);
    for (int appearance = 0; appearance < 5; ++appearance) ad->rowDidAppear();
    ASSERT_TRUE(waitFor([&] { return answered("/ads/impression") >= 1; }));
    // The first ping has arrived by now. The extra time lets a second one show up, so that the
    // exact count of 1 means something after five appearances.
    foundation::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(server->services().impressions().size(), 1u);
}

TEST_F(NativeAdRequestsTest, AFailedSponsoredRequestClearsItsRowAndKeepsTheLastAd) {
    NotificationCounter updated("RadioDiscoverSponsorUpdate");
    auto previous = std::make_shared<Fixed>("radio-one");
    // The slot is filled directly through em, which gives the failing request below both a marked
    // row to clear and an ad to keep.
    em->configureRadioDiscoverSponsoredStationAd(previous);
    ASSERT_TRUE(waitFor([&] { return updated.count == 1; }));
    ASSERT_EQ(flagged("isRadioDiscoverSponsoredStation").size(), 1u);

    services::MobileAds::sharedInstance().setServiceURL(server->baseUrl() + "/no-ad-server");
    api->requestRadioDiscoverSponsoredStationAd();
    // Both conditions are polled together because the cleared row and the end of the loader need
    // not come at the same moment.
    ASSERT_TRUE(waitFor([&] {
        return flagged("isRadioDiscoverSponsoredStation").empty() &&
               api->pendingAdLoaderCount() == 0;
    }));
    // A failure unmarks the row in the store but leaves the property alone: it is still the same
    // pointer.
    EXPECT_EQ(api->nativeAdRadioDiscoverStation(), previous);
}

TEST_F(NativeAdRequestsTest, APartnerAdStoresItsImageAndAFailureRemovesIt) {
    auto& d = foundation::UserDefaults::standardUserDefaults();
    NotificationCounter posted("PartnerStationImageUpdated");
    api->requestStationNativePartnerAd();
    ASSERT_TRUE(waitFor([&] { return posted.count == 1; }));
    auto png = d.dataForKey("PartnerStationImage");
    ASSERT_TRUE(png);
    // A PNG file starts with an eight-byte signature whose second to fourth bytes are "PNG". More
    // than 8 bytes means there is content after it, and index 1 must be 'P'.
    ASSERT_GT(png->size(), 8u);
    EXPECT_EQ((*png)[1], 'P');
    auto ad = api->nativeAdStation();
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->stringForKey("OpenIn"), "InApp");

    // The test switch moves the partner request to the partner test unit.
    d.setBool(true, "force_test_tags_sponsored_details");
    services::MobileAds::sharedInstance().setServiceURL(server->baseUrl() + "/no-ad-server");
    api->requestStationNativePartnerAd();
    EXPECT_EQ(api->partnerStationAdTag(), "/1234/DE_MOBILE_Partnerintegration_TEST");
    // A failure posts the same notification as a success, so the count goes from 1 to 2 and the
    // stored image is gone by then.
    ASSERT_TRUE(waitFor([&] { return posted.count == 2; }));
    EXPECT_FALSE(d.dataForKey("PartnerStationImage"));
    EXPECT_EQ(api->nativeAdStation(), ad) << "a failure keeps the last ad";
    // There is no wait here: the loader must already have left the set when the failure's
    // notification has been seen.
    EXPECT_EQ(api->pendingAdLoaderCount(), 0u);
}

TEST_F(NativeAdRequestsTest, RequestsFromManyThreadsAllEndAndLeaveTheLoaderSetEmpty) {
    NotificationCounter updated("PodcastDiscoverSponsorUpdate");
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t)
        callers.emplace_back([&] { api->requestPodcastDiscoverSponsoredStationAd(); });
    // Main blocks in these joins without running its loop, so a request call that waited for main
    // would hang here.
    for (auto& c : callers) c.join();
    // Six threads with one call each must give six answers; a dropped or merged request would
    // leave the count below 6 until the wait runs out.
    ASSERT_TRUE(waitFor([&] { return answered("/ads/native") == 6; }));
    ASSERT_TRUE(waitFor([&] { return api->pendingAdLoaderCount() == 0; }));
    // The store coalesces its update notifications; the slot ends with one of the ads.
    EXPECT_TRUE(waitFor([&] { return updated.count >= 1; }));
    EXPECT_TRUE(api->nativeAdPodcastDiscoverStation());
}

TEST_F(NativeAdRequestsTest, BecomingActiveClearsSlotsWithoutAnAdBeforeRequestingAgain) {
    NotificationCounter updated("HomeSponsorUpdate");
    em->configureHomeStationWithNativeCustomTemplateAd(std::make_shared<Fixed>("radio-two"));
    ASSERT_TRUE(waitFor([&] { return updated.count == 1; }));
    // The home slot has its ad in this process; radio discover has none and is cleared.
    NotificationCounter radio("RadioDiscoverSponsorUpdate");
    services::MobileAds::sharedInstance().setServiceURL(server->baseUrl() + "/no-ad-server");
    api->refreshSponsoredAdsOnActivation();
    // The path serves no ads, but its replies still carry a status, so answered counts the two
    // requests sent on activation.
    ASSERT_TRUE(waitFor([&] { return answered("/no-ad-server/native") == 2; }));
    ASSERT_TRUE(waitFor([&] { return api->pendingAdLoaderCount() == 0; }));
    // The home row is still marked after the loaders have ended, while radio discover, which had
    // no ad, has no marked row.
    EXPECT_EQ(flagged("isHomeSponsoredStation").size(), 1u);
    EXPECT_TRUE(flagged("isRadioDiscoverSponsoredStation").empty());
}

}  // namespace
}  // namespace tunora::backendtest
