// The football service's answers are bounded like the directory's: an answer announced past
// the cap is refused, one that never ends stops at the cap, each with a logged error and
// nothing stored. Club logos live in the bounded image cache, never in the settings, and the
// logos earlier versions kept in the settings move there.
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "backend/RadioRestAPI.h"
#include "football/tests/FootballTestSupport.h"
#include "net/URLError.h"
#include "testsupport/LogCapture.h"

namespace tunora::footballtest {
namespace {

namespace fs = std::filesystem;

// A service on a free loopback port whose answers are too long: announced so, or endless.
// It counts what it sent on its last connection and sees that connection end.
class OversizedService {
public:
    OversizedService() {
        auto announced = [this](std::int64_t cap) {
            return [this, cap](const httplib::Request&, httplib::Response& res) {
                auto sent = opened();
                res.set_content_provider(
                    static_cast<std::size_t>(cap) + 1, "application/json",
                    [sent](std::size_t, std::size_t length, httplib::DataSink& sink) {
                        return send(*sent, sink, length);
                    },
                    [this](bool) { --open_; });
            };
        };
        auto endless = [this](const httplib::Request&, httplib::Response& res) {
            auto sent = opened();
            res.set_chunked_content_provider(
                "application/json",
                [sent](std::size_t, httplib::DataSink& sink) { return send(*sent, sink, kChunk); },
                [this](bool) { --open_; });
        };
        // Below "/<mode>", the service's base for the client.
        for (const char* path : {Strapi::kMatchesPath, Strapi::kScoresPath}) {
            server_.Get(std::string("/announced/api") + path,
                        announced(RadioRestAPI::kMaxListAnswerBytes));
            server_.Get(std::string("/endless/api") + path, endless);
        }
        server_.Get("/announced/logo.png", announced(RadioRestAPI::kMaxImageAnswerBytes));
        server_.Get("/endless/logo.png", endless);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~OversizedService() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Bytes written to the last connection.
    long long sent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_ ? last_->load() : 0;
    }
    // Whether every connection has ended (the client closed it, or it was answered whole).
    bool allEnded() const { return open_.load() == 0; }

private:
    static constexpr std::size_t kChunk = 64 * 1024;
    std::shared_ptr<std::atomic<long long>> opened() {
        ++open_;
        auto sent = std::make_shared<std::atomic<long long>>(0);
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = sent;
        return sent;
    }
    static bool send(std::atomic<long long>& sent, httplib::DataSink& sink, std::size_t length) {
        static const std::string spaces(kChunk, ' ');
        const std::size_t n = std::min(length, kChunk);
        if (!sink.write(spaces.data(), n)) return false;
        sent += static_cast<long long>(n);
        return true;
    }
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::shared_ptr<std::atomic<long long>> last_;
    std::atomic<int> open_{0};
};

// What the loopback's socket buffers may hold beyond what the client read: the largest
// receive buffer of the client's socket and send buffer of the service's.
long long largestSocketBuffer(const char* file) {
    std::ifstream in(file);
    long long low = 0, initial = 0, high = 0;
    return in >> low >> initial >> high ? high : 32ll << 20;
}
const long long kBuffered = largestSocketBuffer("/proc/sys/net/ipv4/tcp_rmem") +
                            largestSocketBuffer("/proc/sys/net/ipv4/tcp_wmem");

bool refusedForLength(const foundation::Error& error) {
    return error.domain == net::URLErrorDomain &&
           error.code == net::URLError::dataLengthExceedsMaximum;
}

bool logged(const testsupport::LogCapture& log, std::int64_t cap) {
    for (const auto& line : log.errors)
        if (line.find("Refused the answer of") != std::string::npos &&
            line.find("larger than " + std::to_string(cap) + " bytes") != std::string::npos)
            return true;
    return false;
}

// A PNG of noise, `side` pixels square: some hundred kilobytes that do not compress.
std::vector<std::uint8_t> noisePNG(int side, unsigned seed) {
    ui::Image image(side, side);
    std::mt19937 random(seed);
    for (int i = 0; i < side * side; ++i) image.pixels()[i] = 0xff000000u | (random() & 0xffffffu);
    return *image.pngData();
}

// Entries of the logo cache's folder (temporary files of a write included).
std::vector<fs::path> cacheFiles() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(ImageLoader::cacheDirectory(), ec), end; !ec && it != end;
         it.increment(ec))
        out.push_back(it->path());
    return out;
}

std::uintmax_t cacheBytes() {
    std::uintmax_t total = 0;
    for (const auto& f : cacheFiles()) total += fs::file_size(f);
    return total;
}

struct BoundCase {
    const char* name;
    const char* mode;  // "announced" or "endless"
};

class FootballAnswerBounds : public FootballTest, public ::testing::WithParamInterface<BoundCase> {
protected:
    OversizedService service;
};

// Both service answers and a logo, each announced past its cap and endless.
TEST_P(FootballAnswerBounds, AnAnswerPastTheCapIsRefusedLoggedAndNothingIsStored) {
    const std::string mode = GetParam().mode;
    auto& d = foundation::UserDefaults::standardUserDefaults();
    d.setObject(foundation::Value(foundation::Data{'['}), Strapi::kScoresDataKey);
    const foundation::Value storedScores = d.objectForKey(Strapi::kScoresDataKey);
    setenv("TUNORA_BACKEND_URL", service.url("/" + mode).c_str(), 1);

    using Fetch = std::function<std::optional<foundation::Error>()>;
    const std::pair<const char*, Fetch> answers[] = {
        {"matches",
         [&]() -> std::optional<foundation::Error> {
             auto r = strapi->fetchMatches();
             if (r.ok()) return std::nullopt;
             return r.error();
         }},
        {"scores", [&]() -> std::optional<foundation::Error> {
             auto r = strapi->fetchScores(true);
             if (r.ok()) return std::nullopt;
             return r.error();
         }}};
    for (const auto& [name, fetch] : answers) {
        SCOPED_TRACE(name);
        testsupport::LogCapture log;
        const auto error = fetch();
        ASSERT_TRUE(error);
        EXPECT_TRUE(refusedForLength(*error)) << error->message;
        EXPECT_TRUE(logged(log, RadioRestAPI::kMaxListAnswerBytes));
        // The client hung up at the cap, not reading on and on: the service's connection
        // ends, having sent at most the cap and what the loopback's buffers took.
        EXPECT_TRUE(waitFor([&] { return service.allEnded(); }, 20));
        EXPECT_LE(service.sent(), RadioRestAPI::kMaxListAnswerBytes + kBuffered);
    }
    EXPECT_TRUE(d.objectForKey(Strapi::kMatchesDataKey).isNull());
    EXPECT_EQ(d.objectForKey(Strapi::kScoresDataKey), storedScores);
    EXPECT_EQ(matchStationCount(), 0u);

    testsupport::LogCapture log;
    const std::string logo = service.url("/" + mode + "/logo.png");
    auto image = ImageLoader::shared().fetchImage(logo);
    ASSERT_FALSE(image.ok());
    EXPECT_TRUE(refusedForLength(image.error())) << image.error().message;
    EXPECT_TRUE(logged(log, RadioRestAPI::kMaxImageAnswerBytes));
    EXPECT_TRUE(waitFor([&] { return service.allEnded(); }, 20));
    EXPECT_LE(service.sent(), RadioRestAPI::kMaxImageAnswerBytes + kBuffered);
    EXPECT_FALSE(d.dataForKey(logo));
    EXPECT_TRUE(cacheFiles().empty());
    d.removeObjectForKey(Strapi::kScoresDataKey);
}

INSTANTIATE_TEST_SUITE_P(Answers, FootballAnswerBounds,
                         ::testing::Values(BoundCase{"announced", "announced"},
                                           BoundCase{"endless", "endless"}),
                         [](const auto& info) { return std::string(info.param.name); });

// However many logos come, the cache stays within its budget: the least recently used go.
TEST_F(FootballTest, TheLogoCacheStaysWithinItsBudget) {
    const auto png = noisePNG(360, 7);
    ASSERT_LT(png.size(), ImageLoader::kCacheBudgetBytes / 8);
    ASSERT_GT(png.size(), 200u * 1024);
    devbackend::Fault big;
    big.status = 200;
    big.body.assign(png.begin(), png.end());
    server->setFault("/images/football/big-*", big);
    const std::size_t count = 2 * ImageLoader::kCacheBudgetBytes / png.size() + 1;
    auto logo = [&](std::size_t i) {
        return server->baseUrl() + "/images/football/big-" + std::to_string(i) + ".png";
    };
    auto& loader = ImageLoader::shared();
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(loader.fetchImage(logo(i)).ok()) << i;
        ASSERT_LE(cacheBytes(), ImageLoader::kCacheBudgetBytes) << i;
    }
    // The latest are there, the first went.
    const auto placeholder = loader.cachedImageDataFor("never-seen");
    EXPECT_NE(loader.cachedImageDataFor(logo(count - 1)), placeholder);
    EXPECT_EQ(loader.cachedImageDataFor(logo(0)), placeholder);
    EXPECT_GT(cacheFiles().size(), 1u);
}

// A logo over half a megabyte is kept like any other: shown from the cache by the cells and
// not downloaded again at the next match update.
TEST_F(FootballTest, ALargeLogoIsKeptShownAndFetchedOnce) {
    const auto png = noisePNG(500, 3);
    ASSERT_GT(png.size(), 512u * 1024);
    const std::string path = "/images/football/large.png";
    const std::string url = server->baseUrl() + path;
    devbackend::Fault large;
    large.status = 200;
    large.body.assign(png.begin(), png.end());
    server->setFault(path, large);
    auto& loader = ImageLoader::shared();
    for (int update = 0; update < 3; ++update) {
        auto image = loader.fetchImage(url);
        ASSERT_TRUE(image.ok()) << image.error().message;
        EXPECT_EQ((*image)->pixelWidth(), 500);
    }
    EXPECT_EQ(requestsTo(path), 1u);
    EXPECT_EQ(loader.cachedImageFor(url)->pixelWidth(), 500);
}

// A logo that left the cache and comes again with other bytes is shown as it is now, though
// cells still hold the one read before.
TEST_F(FootballTest, ALogoDownloadedAgainReplacesTheOneShown) {
    const std::string path = "/images/football/changing.png";
    const std::string url = server->baseUrl() + path;
    devbackend::Fault answer;
    answer.status = 200;
    const auto before = noisePNG(20, 1), after = noisePNG(30, 2);
    answer.body.assign(before.begin(), before.end());
    server->setFault(path, answer);
    auto& loader = ImageLoader::shared();
    ASSERT_TRUE(loader.fetchImage(url).ok());
    const auto shown = loader.cachedImageFor(url);  // a cell holds it
    ASSERT_EQ(shown->pixelWidth(), 20);
    for (const auto& f : cacheFiles()) fs::remove(f);  // trimmed away
    answer.body.assign(after.begin(), after.end());
    server->setFault(path, answer);
    ASSERT_TRUE(loader.fetchImage(url).ok());
    EXPECT_EQ(loader.cachedImageFor(url)->pixelWidth(), 30);
}

// Logos an earlier version kept in the settings (bytes under their web address) move to the
// cache and leave the settings; other data and other keys stay.
TEST_F(FootballTest, LogosKeptInTheSettingsMoveToTheCacheAndLeaveTheSettings) {
    auto& d = foundation::UserDefaults::standardUserDefaults();
    const auto png = noisePNG(40, 3);
    const foundation::Data logo(png.begin(), png.end());
    const std::vector<std::string> logos = {"https://cdn.example/club-a.png",
                                            "http://127.0.0.1:9/club-b.png"};
    for (const auto& url : logos) d.setObject(foundation::Value(logo), url);
    // More than the cache takes: they leave the settings too, to be downloaded again.
    const auto big = noisePNG(360, 9);
    const std::size_t many = ImageLoader::kCacheBudgetBytes / big.size() + 2;
    for (std::size_t i = 0; i < many; ++i)
        d.setObject(foundation::Value(foundation::Data(big.begin(), big.end())),
                    "https://cdn.example/many-" + std::to_string(i) + ".png");
    d.setObject(foundation::Value(foundation::Data{1, 2, 3}), "notALogo");
    d.setObject(foundation::Value("https://cdn.example/text.png"), "aURLValue");
    d.setObject(foundation::Value(true), "https://cdn.example/flag");

    EXPECT_EQ(ImageLoader::moveLogosOutOfSettings(), logos.size() + many);
    auto& loader = ImageLoader::shared();
    const auto placeholder = loader.cachedImageDataFor("never-seen");
    for (const auto& url : logos) {
        EXPECT_FALSE(d.objectForKey(url).isData()) << url;
        EXPECT_NE(loader.cachedImageDataFor(url), placeholder) << url;
    }
    for (std::size_t i = 0; i < many; ++i)
        EXPECT_TRUE(
            d.objectForKey("https://cdn.example/many-" + std::to_string(i) + ".png").isNull());
    EXPECT_LE(cacheBytes(), ImageLoader::kCacheBudgetBytes);
    EXPECT_TRUE(d.dataForKey("notALogo"));
    EXPECT_EQ(d.stringForKey("aURLValue"),
              std::optional<std::string>("https://cdn.example/text.png"));
    EXPECT_TRUE(d.boolForKey("https://cdn.example/flag"));
    // Done once: a second run finds nothing.
    EXPECT_EQ(ImageLoader::moveLogosOutOfSettings(), 0u);
    // The standard settings outlive the test.
    for (const char* key : {"notALogo", "aURLValue", "https://cdn.example/flag"})
        d.removeObjectForKey(key);
    for (const auto& url : logos) d.removeObjectForKey(url);
    for (std::size_t i = 0; i < many; ++i)
        d.removeObjectForKey("https://cdn.example/many-" + std::to_string(i) + ".png");
}

}  // namespace
}  // namespace tunora::footballtest
