// Club logos: cached once per URL text in the image cache, never in the settings; failures
// and non-images show the placeholder.
#include <filesystem>

#include "football/StrapiError.h"
#include "football/tests/FootballTestSupport.h"

namespace tunora::footballtest {
namespace {

// The error code forms of the iterator do not throw: a cache directory that does not exist yet
// simply counts as zero entries.
std::size_t logoCacheEntries() {
    std::size_t n = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(ImageLoader::cacheDirectory(), ec), end;
         !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

// Follows one logo through its first download, a repeat and a new loader, counting server requests
// to tell a cache hit from a download.
TEST_F(FootballTest, LogoCachedAfterA200AndNotFetchedAgain) {
    const std::string url = server->baseUrl() + "/images/football/borussia-nordheim.png";
    auto& d = foundation::UserDefaults::standardUserDefaults();
    auto& loader = ImageLoader::shared();
    // A URL that was never fetched yields the placeholder, so equal bytes here mean that nothing
    // is cached for the logo yet.
    EXPECT_EQ(loader.cachedImageDataFor(url), loader.cachedImageDataFor("never-seen"));
    auto first = loader.fetchImage(url);
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_GT((*first)->pixelWidth(), 0);
    // In the image cache, not in the settings that every start reads whole.
    EXPECT_EQ(logoCacheEntries(), 1u);
    EXPECT_FALSE(d.dataForKey(url));
    // Looks through the whole domain as well, in case image data was stored under some other key
    // that begins with http.
    for (const auto& [key, value] : d.persistentDomain().dictionaryValue())
        EXPECT_FALSE(value.isData() && key.rfind("http", 0) == 0) << key;
    auto second = loader.fetchImage(url);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(requestsTo("/images/football/borussia-nordheim.png"), 1u);
    EXPECT_NE(loader.cachedImageDataFor(url), loader.cachedImageDataFor("never-seen"));
    // Another spelling is another entry.
    EXPECT_EQ(loader.cachedImageDataFor(url + "/"), loader.cachedImageDataFor("never-seen"));
    // A later start's loader reads it from the cache without asking again.
    ImageLoader::setSharedInstanceForTesting(nullptr);
    // The new loader has nothing in memory, so with the request count still at one the image must
    // have come from disk.
    ASSERT_TRUE(ImageLoader::shared().fetchImage(url).ok());
    EXPECT_EQ(requestsTo("/images/football/borussia-nordheim.png"), 1u);
}

// Three outcomes are kept apart: an HTTP error is a failed result, a 200 whose body is no image
// succeeds with the placeholder, and text that is no usable web address gives the placeholder
// without a request.
TEST_F(FootballTest, LogoFailuresAndNonImages) {
    auto& loader = ImageLoader::shared();
    // Must hold bytes, or the comparisons below would also pass for images without data.
    const auto placeholder = loader.cachedImageDataFor("");
    ASSERT_FALSE(placeholder.empty());

    const std::string missing = server->baseUrl() + "/images/football/missing.png";
    devbackend::Fault notFound;
    notFound.status = 404;
    server->setFault("/images/football/missing.png", notFound);
    auto failed = loader.fetchImage(missing);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "bad url");
    EXPECT_EQ(failed.error().domain, StrapiError::kDomain);
    EXPECT_EQ(loader.cachedImageDataFor(missing), placeholder);

    const std::string page = server->baseUrl() + "/images/football/page.png";
    devbackend::Fault html;
    html.status = 200;
    html.body = "<html>not an image</html>";
    server->setFault("/images/football/page.png", html);
    auto notImage = loader.fetchImage(page);
    ASSERT_TRUE(notImage.ok());
    EXPECT_EQ(*(*notImage)->pngData(), placeholder);
    // Neither answer may leave an entry; a cached error page would keep the real logo from being
    // fetched later.
    EXPECT_EQ(logoCacheEntries(), 0u);

    // Taken after the two requests above, so the loop is measured alone.
    const std::size_t before = server->requests().size();
    for (const char* text : {"", "no url at all", "ftp://127.0.0.1/logo.png"}) {
        auto r = loader.fetchImage(text);
        ASSERT_TRUE(r.ok()) << text;
        EXPECT_EQ(*(*r)->pngData(), placeholder) << text;
    }
    EXPECT_EQ(server->requests().size(), before);

    // The class-layer form calls back once, on a worker.
    std::atomic<int> calls{0};
    // The counter is captured by reference and raised on another thread, hence atomic; the wait
    // below keeps it alive until the handler has counted.
    loader.fetchImage(missing, [&](auto image, auto error) {
        EXPECT_FALSE(image);
        EXPECT_TRUE(error);
        ++calls;
    });
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
}

// One broken logo must cost neither the match list nor a station: the fetch reports no error and
// all 13 stations still arrive.
TEST_F(FootballTest, FailingLogoStillSavesTheStations) {
    devbackend::Fault broken;
    broken.status = 500;
    server->setFault("/images/football/borussia-nordheim.png", broken);
    auto outcome = fetchMatches();
    ASSERT_FALSE(outcome->error) << outcome->error->message;
    EXPECT_TRUE(waitFor([&] { return matchStationCount() == 13; }));
}

}  // namespace
}  // namespace tunora::footballtest
