// The music store's search and the ad fixtures the screens are tested with: sponsored
// entries that name what the development catalogue holds, banners of each size, and a unit
// that never fills.
#include <gtest/gtest.h>

#include "TestServer.h"

namespace devbackend::testing {
namespace {

class MusicStoreAndAdFixturesTest : public ServerTest {
protected:
    // Returns an empty value after recording a failure, so the caller's own checks still run. A
    // status of -1 in the message stands for a transport error.
    foundation::Value search(const std::string& query) {
        // Sent as written ("+" stays "+"), as libcurl sends the songs list's request.
        client->set_url_encode(false);
        auto res = client->Get("/musicstore/search?" + query);
        // Encoding is switched back on before the result is looked at, so an early return cannot
        // leave the shared client changed for later requests.
        client->set_url_encode(true);
        if (!res || res->status != 200) {
            ADD_FAILURE() << query << ": " << (res ? res->status : -1);
            return {};
        }
        auto parsed = foundation::json::parse(res->body);
        EXPECT_TRUE(parsed) << res->body;
        return parsed ? *parsed : foundation::Value();
    }
    // Takes the unit's name without the network part, which is added here in percent-encoded form.
    // Unlike getJson(), it sends no bearer token.
    foundation::Value nativeAd(const std::string& unit) {
        auto res = client->Get("/ads/native?iu=%2F1234%2F" + unit + "&format_ids=12345678");
        if (!res || res->status != 200) {
            ADD_FAILURE() << unit << ": " << (res ? res->status : -1);
            return {};
        }
        return *foundation::json::parse(res->body);
    }
};

TEST_F(MusicStoreAndAdFixturesTest, TheMusicStoreAnswersAHitNoResultsAndAResultWithoutLink) {
    struct Case {
        const char* query;
        long long count;
        bool link;
    };
    // The three outcomes a caller has to tell apart: a song with a link, no results at all, and a
    // song whose trackViewUrl is not a string.
    const Case cases[] = {
        // As the songs list sends it: "+" for spaces.
        {"term=The+Lanterns+Golden+Hour&country=de&entity=song", 1, true},
        {"term=Mira+Falk+Stadt+im+Nebel&country=de", 0, false},
        {"term=velvet+orbit+satellite&country=us&entity=musicTrack", 1, false},
    };
    for (const auto& c : cases) {
        auto answer = search(c.query);
        EXPECT_EQ(answer["resultCount"].integerValue(), c.count) << c.query;
        EXPECT_EQ(answer["results"].count(), std::size_t(c.count)) << c.query;
        // With no results there is no first entry to look at, so the link is checked only for a
        // count above 0.
        if (c.count) EXPECT_EQ(answer["results"][0]["trackViewUrl"].isString(), c.link) << c.query;
    }
    // The requested country comes back in the link's path: country=at gives "/at/".
    EXPECT_EQ(search("term=Jonas+Brandt&country=at")["results"][0]["trackViewUrl"].string(),
              "https://music.example.test/at/album/dev-sessions/9100100?i=9100101&uo=4");
    // A missing term, a missing country and a three-letter country are each refused.
    for (const char* bad : {"country=de", "term=x", "term=x&country=deu"})
        EXPECT_EQ(client->Get(std::string("/musicstore/search?") + bad)->status, 400) << bad;
}

TEST_F(MusicStoreAndAdFixturesTest, TheMusicStoreFailsOnRequest) {
    Fault broken;
    // The status stays 200 and only the body is damaged, so a client that looks at the status
    // alone would miss this failure.
    broken.malformedJson = true;
    broken.times = 1;
    server->setFault("/musicstore/search", broken);
    auto res = client->Get("/musicstore/search?term=a&country=de");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(foundation::json::parse(res->body));
    Fault failing;
    failing.status = 500;
    // The fault covers one request: the first one below gets 500 and the second is answered
    // normally again.
    failing.times = 1;
    server->setFault("/musicstore/search", failing);
    EXPECT_EQ(client->Get("/musicstore/search?term=a&country=de")->status, 500);
    EXPECT_EQ(client->Get("/musicstore/search?term=a&country=de")->status, 200);
}

// Each kind of sponsored entry names a station, podcast or episode the catalogue serves, so
// the row it fills shows real data; colours are plain hex, one variant keeps "#".
TEST_F(MusicStoreAndAdFixturesTest, SponsoredEntriesOfEachKindNameWhatTheCatalogueHolds) {
    auto station = nativeAd("KEL_iOS_Sponsored_Discover_Radio")["assets"];
    EXPECT_EQ(station["Type"].string(), "Station");
    EXPECT_EQ(station["Background_Color_HEX"].string(), "E0245E");
    // The entry's Subdomain is used as the station id, and the details must return that same id.
    auto details = getJson("/stations/details?stationIds=" + station["Subdomain"].string());
    ASSERT_EQ(details.count(), 1u);
    EXPECT_EQ(details[0]["id"].string(), station["Subdomain"].string());

    auto podcast = nativeAd("KEL_iOS_Sponsored_Discover_Podcast")["assets"];
    EXPECT_EQ(podcast["Type"].string(), "Podcast");
    EXPECT_EQ(getJson("/podcasts/details?podcastIds=" + podcast["Subdomain"].string()).count(), 1u);

    // Selects the fixture for the next request to a unit whose name contains "Sponsored_Home". One
    // nativeAd() call uses it up, so each variant needs its own POST directly before the call.
    ASSERT_EQ(client
                  ->Post("/_control/ads?iu=Sponsored_Home&fixture=sponsored-episode", "",
                         "application/json")
                  ->status,
              204);
    auto episode = nativeAd("KEL_iOS_Sponsored_Home")["assets"];
    EXPECT_EQ(episode["Type"].string(), "Episode");
    auto episodes =
        getJson("/podcasts/episodes/by-episode-ids?episodeIds=" + episode["Subdomain"].string());
    ASSERT_EQ(episodes["episodes"].count(), 1u) << foundation::json::write(episodes);
    // An episode entry carries two ids: Subdomain names the episode and Parent_ID its podcast, and
    // both must exist in the catalogue.
    EXPECT_EQ(getJson("/podcasts/details?podcastIds=" + episode["Parent_ID"].string()).count(), 1u);

    ASSERT_EQ(client
                  ->Post("/_control/ads?iu=Sponsored_Home&fixture=sponsored-bad-colour", "",
                         "application/json")
                  ->status,
              204);
    EXPECT_EQ(nativeAd("KEL_iOS_Sponsored_Home")["assets"]["Background_Color_HEX"].string(),
              "#E0245E");
    // Back to the unit's own fixture; an unknown fixture is refused.
    EXPECT_EQ(nativeAd("KEL_iOS_Sponsored_Home")["assets"]["Type"].string(), "Station");
    EXPECT_EQ(client->Post("/_control/ads?iu=Home&fixture=nothing", "", "application/json")->status,
              400);
}

TEST_F(MusicStoreAndAdFixturesTest, BannersComeInTheThreeSizesWithTheirCreatives) {
    struct Case {
        const char* query;
        int width, height;
    };
    // The sizes are checked twice for each case, in the JSON answer and in the image it points to,
    // so a banner that announces one size and delivers another fails.
    const Case cases[] = {
        {"iu=%2F1234%2FKEL_iOS_Display_Search_LB&sz=728x90", 728, 90},
        {"iu=%2F1234%2FKEL_iOS_Display_Fullscreen_Station_LB_SMALL&sz=320x50", 320, 50},
        {"iu=%2F1234%2FKEL_iOS_Display_Search_MREC&sz=300x250", 300, 250},
        // Without "sz" the unit's size suffix tells.
        {"iu=%2F1234%2FKEL_iOS_Display_Station_Detail_LB_SMALL_BTF", 320, 50},
        {"iu=%2F1234%2FKEL_iOS_Display_Discover_Radio_MREC_BTF_TEST", 300, 250},
    };
    for (const auto& c : cases) {
        auto banner = getJson(std::string("/ads/banner?") + c.query);
        EXPECT_EQ(banner["width"].integerValue(), c.width) << c.query;
        EXPECT_EQ(banner["height"].integerValue(), c.height) << c.query;
        const std::string image = banner["image"].string();
        // Fatal, because the next line removes the base URL by its length and would cut a
        // different address in the wrong place.
        ASSERT_EQ(image.rfind(server->baseUrl(), 0), 0u) << image;
        auto png = client->Get(image.substr(server->baseUrl().size()));
        ASSERT_TRUE(png);
        ASSERT_EQ(png->status, 200) << image;
        // The PNG's own size (IHDR, big-endian at bytes 16 and 20).
        auto be32 = [&](std::size_t at) {
            const auto* b = reinterpret_cast<const unsigned char*>(png->body.data() + at);
            return int(b[0]) << 24 | int(b[1]) << 16 | int(b[2]) << 8 | int(b[3]);
        };
        EXPECT_EQ(be32(16), c.width) << image;
        EXPECT_EQ(be32(20), c.height) << image;
    }
    // A size without a creative does not fill.
    EXPECT_EQ(
        client->Get("/ads/banner?iu=%2F1234%2FKEL_iOS_Display_Search_MREC&sz=120x600")->status,
        204);
}

TEST_F(MusicStoreAndAdFixturesTest, TheNoFillUnitFailsEveryTime) {
    // Asking twice shows that the empty answer is lasting, unlike a queued ad or a fault that is
    // used up by one request.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(
            client->Get("/ads/native?iu=%2F1234%2FKEL_iOS_Sponsored_NoFill&format_ids=1")->status,
            204);
        EXPECT_EQ(
            client->Get("/ads/banner?iu=%2F1234%2FKEL_iOS_Display_NoFill_MREC&sz=300x250")->status,
            204);
    }
}

}  // namespace
}  // namespace devbackend::testing
