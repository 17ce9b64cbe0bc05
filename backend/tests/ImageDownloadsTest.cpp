// Image downloads with duplicate detection, against the development backend.
#include <gtest/gtest.h>

#include "BackendTestSupport.h"
#include "backend/ImageDownloadOperation.h"

namespace tunora::backendtest {
namespace {

using foundation::Value;

class ImageDownloadsTest : public BackendTest {
protected:
    // Stores a station row of type 0 and returns the URI by which the download finds it again. The
    // URI is read after the save, when the row is in the store for other contexts to find;
    // performAndWait blocks, so uri is filled before the return.
    std::string storedStation(const std::string& subdomain) {
        auto ctx = em->createPrivateContext();
        std::string uri;
        ctx->performAndWait([&] {
            auto s = ctx->insertNewObjectForEntityForName("Station");
            s->setValueForKey("subdomain", Value(subdomain));
            s->setValueForKey("type", Value(0));
            EXPECT_TRUE(ctx->save().ok());
            uri = s->objectID().URIRepresentation();
        });
        return uri;
    }
    foundation::Array logo(const std::string& url) {
        return {
            Value::dictionary({{"attributeName", Value("logo300x300")}, {"imageURL", Value(url)}})};
    }
    // Watches all three image queues, so a test need not know which one takes its image. Empty
    // queues mean that the downloads ended, not that the bytes are in the store; that needs a wait
    // of its own.
    bool idle() {
        return waitFor([&] {
            return api->imageOperationQueue().operationCount() == 0 &&
                   api->playlistImagesOperationQueue().operationCount() == 0 &&
                   api->bigImagesOperationQueue().operationCount() == 0;
        });
    }
    std::size_t hits(const std::string& path) { return requestsTo(path).size(); }
};

// The second call comes right after the first, the third once the download has ended; both are
// dropped, leaving one request. After the reset the same URL is fetched again although its image
// is already stored, hence two.
TEST_F(ImageDownloadsTest, SameUrlIsFetchedOnceUntilReset) {
    const std::string uri = storedStation("radio-a");
    const std::string path = "/images/broadcasts/radio-a/logo300x300.png";
    const std::string url = server->baseUrl() + path;
    api->fetchMissingImages(logo(url), uri, true, "radio-a");
    api->fetchMissingImages(logo(url), uri, true, "radio-a");
    ASSERT_TRUE(idle());
    api->fetchMissingImages(logo(url), uri, true, "radio-a");
    ASSERT_TRUE(idle());
    EXPECT_EQ(hits(path), 1u);
    // The bytes reached the station.
    EXPECT_TRUE(waitFor([&] {
        auto ctx = em->createPrivateContext();
        bool stored = false;
        ctx->performAndWait([&] {
            auto s = em->stationWithSubdomain("radio-a", ctx, 0);
            stored = s && s->valueForKey("logo300x300Data").isData();
        });
        return stored;
    }));

    api->resetDuplicateImageDownloadDetection();
    api->fetchMissingImages(logo(url), uri, true, "radio-a");
    ASSERT_TRUE(idle());
    EXPECT_EQ(hits(path), 2u);
}

TEST_F(ImageDownloadsTest, TheThousandAndFirstUrlEvictsTheFirst) {
    const std::string first = "http://127.0.0.1:9/images/x/0.png";
    // This call both asks and records: false means that the URL was unknown and is now remembered.
    // Nothing is fetched, so the addresses need not answer. With the loop's 999 URLs the memory
    // holds 1000.
    EXPECT_FALSE(api->isAlreadyDownloadingImageURL(first, "s"));
    for (int i = 1; i < 1000; ++i)
        ASSERT_FALSE(api->isAlreadyDownloadingImageURL(
            "http://127.0.0.1:9/images/x/" + std::to_string(i), "s"));
    EXPECT_TRUE(api->isAlreadyDownloadingImageURL(first, "s"));  // 1000 remembered
    // The URL is number 1001 and pushes out the oldest, which is still first: being asked about in
    // the line above did not move it to the back. The size stays at 1000.
    EXPECT_FALSE(api->isAlreadyDownloadingImageURL("http://127.0.0.1:9/images/x/1000", "s"));
    EXPECT_EQ(api->recentImageURLs().size(), 1000u);
    EXPECT_FALSE(api->isAlreadyDownloadingImageURL(first, "s"));  // evicted: may be fetched
    EXPECT_TRUE(api->isAlreadyDownloadingImageURL("http://127.0.0.1:9/images/x/1000", "s"));
}

// An image whose save failed is forgotten: fetched again at the next check; the other recent
// URLs keep their place in the eviction order.
TEST_F(ImageDownloadsTest, AForgottenUrlIsFetchedAgainAndTheOthersKeepTheirOrder) {
    const std::string a = "http://127.0.0.1:9/images/x/a.png",
                      b = "http://127.0.0.1:9/images/x/b.png",
                      c = "http://127.0.0.1:9/images/x/c.png";
    for (const auto& u : {a, b, c}) ASSERT_FALSE(api->isAlreadyDownloadingImageURL(u, "s"));
    api->forgetRecentImageURL(b);
    api->forgetRecentImageURL("http://127.0.0.1:9/images/x/never.png");  // unknown: nothing
    // From a, b, c the forgotten b leaves a gap that closes up. Asking for b then records it anew
    // at the end, while asking for a, still known, moves nothing: a, c, b.
    EXPECT_EQ(api->recentImageURLs(), (std::vector<std::string>{a, c}));
    EXPECT_FALSE(api->isAlreadyDownloadingImageURL(b, "s"));
    EXPECT_TRUE(api->isAlreadyDownloadingImageURL(a, "s"));
    EXPECT_EQ(api->recentImageURLs(), (std::vector<std::string>{a, c, b}));
}

TEST_F(ImageDownloadsTest, AQueuedUrlPastTheRecentOnesIsFoundUntilItsDownloadEnds) {
    const std::string uri = storedStation("radio-q");
    const std::string path = "/images/broadcasts/radio-q/logo300x300.png";
    const std::string url = server->baseUrl() + path;
    // 1000 new URLs fill the whole memory and drive out all that was in it. Each use needs a
    // prefix of its own: with the same one again the URLs would still be known and the assertion
    // would fail.
    auto pushOutOfTheRecentOnes = [&](const std::string& prefix) {
        for (int i = 0; i < 1000; ++i)
            ASSERT_FALSE(api->isAlreadyDownloadingImageURL(
                "http://127.0.0.1:9/images/" + prefix + "/" + std::to_string(i), "s"));
    };
    api->imageOperationQueue().setSuspended(true);
    api->fetchMissingImages(logo(url), uri, true, "radio-q");
    ASSERT_EQ(api->imageOperationQueue().operationCount(), 1u);
    pushOutOfTheRecentOnes("a");
    // Only the waiting download knows the URL now.
    EXPECT_TRUE(api->isAlreadyDownloadingImageURL(url, "radio-q"));
    api->fetchMissingImages(logo(url), uri, true, "radio-q");
    EXPECT_EQ(api->imageOperationQueue().operationCount(), 1u);

    api->imageOperationQueue().setSuspended(false);
    ASSERT_TRUE(idle());
    EXPECT_EQ(hits(path), 1u);
    // Drives out whatever the calls since the first round may have recorded for this URL, so that
    // the answer below rests on the ended download alone.
    pushOutOfTheRecentOnes("b");
    // Ended: neither recent nor queued any more.
    EXPECT_FALSE(api->isAlreadyDownloadingImageURL(url, "radio-q"));
}

// The 500 answer leaves the URL among the recent ones, so the second call sends no request.
// Nothing may be kept in the user defaults under the URL either, where the playlist test finds its
// image.
TEST_F(ImageDownloadsTest, FailedImageIsNotRetriedBeforeReset) {
    const std::string uri = storedStation("radio-b");
    const std::string path = "/images/broadcasts/radio-b/logo44x44.png";
    devbackend::Fault fault;
    fault.status = 500;
    server->setFault(path, fault);
    api->fetchMissingImages(logo(server->baseUrl() + path), uri, true, "radio-b");
    ASSERT_TRUE(idle());
    api->fetchMissingImages(logo(server->baseUrl() + path), uri, true, "radio-b");
    ASSERT_TRUE(idle());
    EXPECT_EQ(hits(path), 1u);
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults()
                    .objectForKey(server->baseUrl() + path)
                    .isNull());
}

TEST_F(ImageDownloadsTest, PlaylistImageIsKeptInUserDefaultsToo) {
    const std::string uri = storedStation("playlist_pl1");
    // Another host name for the same server, so the URL is not on the API's domain.
    const std::string url =
        "http://localhost:" + std::to_string(server->port()) + "/playlists/pl1/logo300x300.png";
    auto& d = foundation::UserDefaults::standardUserDefaults();
    d.removeObjectForKey(url);
    api->fetchMissingImages(logo(url), uri, false, "playlist_pl1");
    ASSERT_TRUE(idle());
    const Value backup = d.objectForKey(url);
    ASSERT_TRUE(backup.isData());
    // A PNG signature is eight bytes long, so more than that means there is content behind it; its
    // first byte is 0x89, which puts the P at index 1.
    EXPECT_GT(backup.data().size(), 8u);
    EXPECT_EQ(backup.data()[1], 'P');  // PNG signature
    d.removeObjectForKey(url);
}

// An empty URL is neither queued nor remembered, so it takes none of the 1000 places.
TEST_F(ImageDownloadsTest, EmptyUrlIsSkipped) {
    api->fetchMissingImages(logo(""), storedStation("radio-c"), true, "radio-c");
    EXPECT_EQ(api->imageOperationQueue().operationCount(), 0u);
    EXPECT_TRUE(api->recentImageURLs().empty());
}

// In these cases the host decides first and then the path: on the backend's host, broadcasts,
// playlists and podcasts get different labels, the configured bucket host has its own, and a URL
// that matches neither is Other Image.
TEST(ImageDownloadOperationTest, KindFromTheUrl) {
    setenv("TUNORA_BACKEND_URL", "http://127.0.0.1:5000", 1);
    auto& d = foundation::UserDefaults::standardUserDefaults();
    d.setObject(Value("assets.example"), "TNRAssetsBucketHost");
    struct Case {
        const char* url;
        const char* label;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5000/images/broadcasts/a/logo100x100.png", "RadioImage"},
        {"http://127.0.0.1:5000/playlists/pl1/logo300x300.png", "PlaylistImage"},
        {"http://127.0.0.1:5000/images/podcasts/p/logo300x300.png", "Downsized PodcastImage"},
        {"https://assets.example/radio/x.png", "AWS Bucket Image"},
        {"https://elsewhere.example/x.png", "Other Image"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageDownloadOperation("" + std::string(c.url), "logo", "").kindLabel(), c.label)
            << c.url;
    d.removeObjectForKey("TNRAssetsBucketHost");
    unsetenv("TUNORA_BACKEND_URL");
}

TEST(ImageDownloadOperationTest, ServerSettingsChangedBetweenOperationsApplyToTheNext) {
    auto& d = foundation::UserDefaults::standardUserDefaults();
    const std::string url = "https://logos.example/images/broadcasts/a/logo100x100.png";
    // Each call builds a new operation, so the label follows the settings of that moment; one URL
    // runs through Other Image, bucket, radio and back.
    auto kind = [&] { return ImageDownloadOperation(url, "logo", "").kindLabel(); };
    d.removeObjectForKey("TNRBroadcastLogoServerURL");
    d.removeObjectForKey("TNRAssetsBucketHost");
    EXPECT_EQ(kind(), "Other Image");
    d.setObject(Value("logos.example"), "TNRAssetsBucketHost");
    EXPECT_EQ(kind(), "AWS Bucket Image");
    EXPECT_EQ(ImageDownloadOperation::assetsBucketHost(), "logos.example");
    // Both settings now match the host, and the logo server wins over the bucket.
    d.setObject(Value("https://logos.example"), "TNRBroadcastLogoServerURL");
    EXPECT_EQ(kind(), "RadioImage");
    d.removeObjectForKey("TNRBroadcastLogoServerURL");
    d.removeObjectForKey("TNRAssetsBucketHost");
    EXPECT_EQ(kind(), "Other Image");
    EXPECT_EQ(ImageDownloadOperation::assetsBucketHost(), "");
}

}  // namespace
}  // namespace tunora::backendtest
