// The ad server client against the development backend: native ads with their assets,
// impressions and clicks, the privacy switches read from user defaults at every request,
// banners (loaded and failing), the audio manager and the header-bidding unit.
#include <fstream>

#include "ServiceTestSupport.h"
#include "foundation/UserDefaults.h"
#include "services/AdLoader.h"
#include "services/AdLoaderDelegate.h"
#include "services/AdManagerBannerView.h"
#include "services/BannerAdUnit.h"
#include "services/BannerViewDelegate.h"
#include "services/CustomNativeAd.h"
#include "services/MobileAds.h"
#include "ui/Renderer.h"

using namespace services;
using servicetest::waitFor;

namespace {

// Answers the loader's question about formats and records what comes back. Both ad and error start
// empty, so a test can wait until one of them is set; formats can be replaced before the request
// to try other answers.
struct LoaderDelegate : AdLoaderDelegate {
    std::vector<std::string> formats{"12345678"};
    std::shared_ptr<CustomNativeAd> ad;
    std::optional<foundation::Error> error;
    std::vector<std::string> formatQueries;
    std::vector<std::string> customNativeAdFormatIDsForAdLoader(AdLoader& loader) override {
        formatQueries.push_back(loader.adUnitID());
        return formats;
    }
    void adLoaderDidReceiveCustomNativeAd(AdLoader&, std::shared_ptr<CustomNativeAd> a) override {
        ad = a;
    }
    void adLoaderDidFailToReceiveAdWithError(AdLoader&, const foundation::Error& e) override {
        error = e;
    }
};

// Records the outcome of one banner load. Each banner in a test gets its own instance, so an
// earlier result can't satisfy a later wait.
struct BannerDelegate : BannerViewDelegate {
    bool received = false;
    std::optional<foundation::Error> error;
    void bannerViewDidReceiveAd(AdManagerBannerView&) override { received = true; }
    void bannerViewDidFailToReceiveAdWithError(AdManagerBannerView&,
                                               const foundation::Error& e) override {
        error = e;
    }
};

class AdsTest : public servicetest::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        MobileAds::sharedInstance().setServiceURL(backend->baseUrl() + "/ads");
        MobileAds::sharedInstance().setRequestTimeout(5);
        // The standard defaults are shared by the whole process, so values left by another test
        // would otherwise show up in this test's requests.
        auto& d = foundation::UserDefaults::standardUserDefaults();
        d.removeObjectForKey("gad_rdp");
        d.removeObjectForKey("IABUSPrivacy_String");
    }
    // Sends one request and runs until the delegate has an ad or an error, so requests from
    // successive calls reach the backend in call order. The loader is local, but the delegate
    // holds the ad through its own shared_ptr and the test can go on using it after the return.
    std::shared_ptr<LoaderDelegate> load(const std::string& unit, AdManagerRequest request = {}) {
        auto delegate = std::make_shared<LoaderDelegate>();
        auto loader =
            std::make_shared<AdLoader>(unit, std::weak_ptr<ui::ViewController>(),
                                       std::vector<std::string>{AdLoaderAdTypeCustomNative});
        loader->setDelegate(delegate);
        loader->loadRequest(request);
        EXPECT_TRUE(waitFor([&] { return delegate->ad || delegate->error; }));
        return delegate;
    }
};

TEST_F(AdsTest, ANativeAdsAssetsAreReadByKeyAndItsImpressionIsPingedOnce) {
    AdManagerRequest request;
    // A std::map iterates in key order, so app_version comes before interest in the cust_params
    // string expected below, whatever the order written here.
    request.customTargeting =
        std::map<std::string, std::string>{{"app_version", "7.1"}, {"interest", "a,b"}};
    request.publisherProvidedID = "5B1A3C1E-0000-4000-8000-00000000PPID";
    auto d = load("/1234/KEL_iOS_Sponsored_Discover_Radio", request);
    // Has to be an ASSERT because the next line dereferences the ad. The error's message is read
    // only if there is an error.
    ASSERT_TRUE(d->ad) << (d->error ? d->error->message : "");
    auto& ad = *d->ad;
    EXPECT_EQ(ad.formatID(), "12345678");
    EXPECT_EQ(ad.stringForKey("Type"), "Station");
    EXPECT_EQ(ad.stringForKey("Subdomain"), "radio-abendwind");
    EXPECT_EQ(ad.stringForKey("Background_Color_HEX"), "E0245E");
    // A key the ad has no asset for gives no value, which is different from an empty string.
    EXPECT_FALSE(ad.stringForKey("Parent_ID"));
    EXPECT_EQ(d->formatQueries,
              (std::vector<std::string>{"/1234/KEL_iOS_Sponsored_Discover_Radio"}));

    auto sent = requestsTo("/ads/native");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("cust_params"), "app_version=7.1&interest=a,b");
    EXPECT_EQ(sent[0].param("ppid"), request.publisherProvidedID);
    EXPECT_EQ(sent[0].param("format_ids"), "12345678");
    EXPECT_FALSE(logMentions(request.publisherProvidedID)) << "the ppid never appears in clear";

    ad.recordImpression();
    ad.recordImpression();
    ad.recordImpression();
    ASSERT_TRUE(waitForRequestTo("/ads/impression"));
    // The predicate is never true, so the loop runs for the full 0.3 seconds. The wait above ends
    // at the first ping; this extra time lets a wrongly repeated one arrive before the count is
    // checked.
    foundation::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(backend->services().impressions().size(), 1u);
    // The call log counts calls, not pings: three calls are logged although the backend saw one
    // impression.
    EXPECT_EQ(ad.callLog().count("recordImpression"), 3u);

    std::vector<std::string> clicked;
    ad.setCustomClickHandler([&](const std::string& key) { clicked.push_back(key); });
    ad.performClickOnAssetWithKey("Subdomain");
    // Checked with no wait in between, so the handler has to run within
    // performClickOnAssetWithKey. The click ping goes out as well, custom handler or not.
    EXPECT_EQ(clicked, (std::vector<std::string>{"Subdomain"}));
    ASSERT_TRUE(waitForRequestTo("/ads/click"));
    EXPECT_EQ(requestsTo("/ads/click")[0].param("asset"), "Subdomain");
    EXPECT_EQ(backend->services().clicks().size(), 1u);
}

TEST_F(AdsTest, ThePrivacySwitchesAreReadFromUserDefaultsAtEveryRequest) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Three loads of the same unit: without the switches, with both set, and with both removed
    // again. The third shows that a value is not remembered from the request before.
    load("/1234/KEL_iOS_Sponsored_Home");
    defaults.setBool(true, "gad_rdp");
    defaults.setObject(foundation::Value("1YYN"), "IABUSPrivacy_String");
    load("/1234/KEL_iOS_Sponsored_Home");
    defaults.removeObjectForKey("gad_rdp");
    defaults.removeObjectForKey("IABUSPrivacy_String");
    load("/1234/KEL_iOS_Sponsored_Home");
    auto sent = requestsTo("/ads/native");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].param("rdp"), "");
    EXPECT_EQ(sent[1].param("rdp"), "1");
    EXPECT_EQ(sent[1].param("us_privacy"), "1YYN");
    EXPECT_EQ(sent[2].param("us_privacy"), "");
}

TEST_F(AdsTest, APartnerAdCarriesItsImageAsset) {
    auto d = load("/1234/KEL_iOS_Promo_Station_Detail");
    ASSERT_TRUE(d->ad);
    auto image = d->ad->imageForKey("PartnerImage");
    ASSERT_TRUE(image);
    EXPECT_GT(image->size().width, 0);
    EXPECT_EQ(d->ad->stringForKey("OpenIn"), "InApp");
}

// One row of the failure table: arrange prepares the backend, formats is what the delegate
// answers, and code and messagePart are what the resulting error must carry.
struct FailureCase {
    const char* name;
    std::function<void(devbackend::Server&)> arrange;
    std::vector<std::string> formats;
    long long code;
    const char* messagePart;
};

// Each case provokes one kind of failure and expects the matching code and a telling part of the
// message. The case without format ids leaves the backend alone, since the empty answer of the
// delegate is itself the cause.
TEST_F(AdsTest, NativeFailuresAreClearErrors) {
    const std::vector<FailureCase> cases = {
        {"no fill",
         [](devbackend::Server& s) {
             s.services().enqueueAd("Sponsored_Home", R"({"noFill": true})");
         },
         {"1"},
         AdErrorNoFill,
         "No ad to show"},
        {"malformed answer",
         [](devbackend::Server& s) {
             devbackend::Fault f;
             f.malformedJson = true;
             // Limited to one request; a lasting fault on this path would also hit the cases that
             // follow and hide their own errors.
             f.times = 1;
             s.setFault("/ads/native", f);
         },
         {"1"},
         AdErrorServerError,
         "invalid response"},
        {"wrong asset type",
         [](devbackend::Server& s) {
             // The asset is a number where text is expected. The message must name the asset, so
             // that a bad creative can be found from the error alone.
             s.services().enqueueAd("Sponsored_Home", R"({"assets": {"Type": 5}})");
         },
         {"1"},
         AdErrorServerError,
         "asset Type"},
        {"no format ids", [](devbackend::Server&) {}, {}, AdErrorInvalidRequest, "format"},
        {"server error",
         [](devbackend::Server& s) {
             devbackend::Fault f;
             f.status = 500;
             f.times = 1;
             s.setFault("/ads/native", f);
         },
         {"1"},
         AdErrorServerError,
         "500"},
    };
    for (const auto& c : cases) {
        // Adds the case's name to any failure reported inside the loop, where the line number
        // alone would not tell the cases apart.
        SCOPED_TRACE(c.name);
        c.arrange(*backend);
        auto delegate = std::make_shared<LoaderDelegate>();
        delegate->formats = c.formats;
        // Built by hand instead of through load(), because the delegate needs the case's formats
        // before the request and the loader is still examined afterwards.
        auto loader = std::make_shared<AdLoader>(
            "/1234/KEL_iOS_Sponsored_Home", std::weak_ptr<ui::ViewController>(),
            std::vector<std::string>{AdLoaderAdTypeCustomNative});
        loader->setDelegate(delegate);
        loader->loadRequest({});
        // Waiting for either outcome makes an unexpected ad fail at once on the next line instead
        // of running into the timeout.
        ASSERT_TRUE(waitFor([&] { return delegate->ad || delegate->error; }));
        ASSERT_TRUE(delegate->error);
        EXPECT_EQ(delegate->error->code, c.code);
        EXPECT_NE(delegate->error->message.find(c.messagePart), std::string::npos)
            << delegate->error->message;
        EXPECT_FALSE(loader->isLoading());
    }
}

TEST_F(AdsTest, ABannerLoadsItsCreativeAndAnUnknownUnitFailsWithAClearError) {
    auto delegate = std::make_shared<BannerDelegate>();
    auto banner = std::make_shared<AdManagerBannerView>(AdSizeMediumRectangle);
    banner->setDelegate(delegate);
    banner->setAdUnitID("/1234/KEL_iOS_Display_Discover_Radio_MREC");
    banner->loadRequest({});
    ASSERT_TRUE(waitFor([&] { return delegate->received || delegate->error; }));
    // The wait ended on one of the two outcomes, so when received is false the error is set and
    // its message can be read.
    ASSERT_TRUE(delegate->received) << delegate->error->message;
    EXPECT_EQ(requestsTo("/ads/banner")[0].param("sz"), "300x250");
    // The test never records an impression itself: loading the banner is enough to cause the ping.
    ASSERT_TRUE(waitForRequestTo("/ads/impression"));
    servicetest::savePNG(*banner, "banner.png");

    auto failing = std::make_shared<BannerDelegate>();
    auto other = std::make_shared<AdManagerBannerView>(AdSizeBanner);
    other->setDelegate(failing);
    other->setAdUnitID("/1234/KEL_iOS_Unknown_Slot");
    other->loadRequest({});
    ASSERT_TRUE(waitFor([&] { return failing->received || failing->error; }));
    ASSERT_TRUE(failing->error);
    EXPECT_EQ(failing->error->domain, AdErrorDomain);
    EXPECT_EQ(failing->error->code, AdErrorNoFill);
    EXPECT_EQ(failing->error->message, "Request Error: No ad to show.");
    EXPECT_FALSE(other->hasAd());

    auto missing = std::make_shared<BannerDelegate>();
    auto noUnit = std::make_shared<AdManagerBannerView>(AdSizeBanner);
    noUnit->setDelegate(missing);
    // No ad unit ID was set on this banner. The request still has to end in an error callback, not
    // in silence.
    noUnit->loadRequest({});
    // The explicit bool is needed because an optional does not convert implicitly in a lambda's
    // return value.
    ASSERT_TRUE(waitFor([&] { return bool(missing->error); }));
    EXPECT_EQ(missing->error->code, AdErrorInvalidRequest);
}

TEST_F(AdsTest, TheAudioManagerTellsItsDelegateAndKeepsTheApplicationsSettings) {
    struct AudioDelegate : AudioVideoManagerDelegate {
        std::vector<std::string> calls;
        void audioVideoManagerWillPlayAudio() override { calls.push_back("will"); }
        void audioVideoManagerDidStopPlayingAudio() override { calls.push_back("did"); }
    };
    auto delegate = std::make_shared<AudioDelegate>();
    auto& audio = MobileAds::sharedInstance().audioVideoManager();
    audio.setDelegate(delegate);
    audio.setAudioSessionIsApplicationManaged(false);
    audio.setApplicationVolume(0);
    EXPECT_FALSE(audio.audioSessionIsApplicationManaged());
    EXPECT_EQ(audio.applicationVolume(), 0.0f);
    // Volumes are clamped to the range up to 1, so 3 is kept as 1.0. The 0 set before is a valid
    // value and comes back unchanged.
    audio.setApplicationVolume(3);
    EXPECT_EQ(audio.applicationVolume(), 1.0f);
    // The test plays the part of an ad here. The delegate's calls are compared right after, so
    // they have to arrive synchronously and in this order.
    audio.adWillPlayAudio();
    audio.adDidStopPlayingAudio();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"will", "did"}));
}

TEST_F(AdsTest, TheHeaderBiddingUnitDeclaresOpenMeasurementAndFindsNoBids) {
    BannerAdUnit unit("prebid-config-1", 300, 250);
    unit.setBannerParameters({{SignalsApi::MRAID_2, SignalsApi::MRAID_3}});
    unit.enableOpenMeasurement();
    // Two frameworks were set and one is left: enabling open measurement replaces the list with
    // OMID_1 and does not append to it.
    ASSERT_EQ(unit.bannerParameters().api.size(), 1u);
    EXPECT_EQ(unit.bannerParameters().api[0], SignalsApi::OMID_1);
    // Empty until the callback runs, so the wait can tell "no answer yet" from any result code.
    std::optional<ResultCode> result;
    unit.fetchDemand([&](ResultCode r) { result = r; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, ResultCode::PrebidDemandNoBids);
}

}  // namespace
