// A match's station dictionary, play info and two-logo image.
#include <filesystem>
#include <fstream>

#include "football/tests/FootballTestSupport.h"

namespace tunora::footballtest {
namespace {

using foundation::Value;

// Binary mode keeps the image bytes unchanged. A file that cannot be opened gives an empty vector,
// not an exception.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Same size and every channel of every pixel within one step.
bool samePixels(const ui::Image& a, const ui::Image& b) {
    // Equal sizes come first, because the loop uses one index for both pixel buffers.
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
    // Each of the four 8-bit channels is cut out and turned into a signed int before subtracting,
    // since unsigned values would wrap below zero. 0x80 against 0x81 passes, 0x80 against 0x82
    // does not.
    for (int i = 0; i < a.pixelWidth() * a.pixelHeight(); ++i)
        for (int shift : {0, 8, 16, 24})
            if (std::abs(int((a.pixels()[i] >> shift) & 0xff) -
                         int((b.pixels()[i] >> shift) & 0xff)) > 1)
                return false;
    return true;
}

TEST_F(FootballTest, TwoLogoImageMatchesItsReference) {
    auto outcome = fetchMatches();
    ASSERT_FALSE(outcome->error);
    // A reference into the outcome, which has to stay alive as long as the list is used.
    const auto& list = *outcome->matches;
    struct Case {
        const char* name;
        const Match& match;
    };
    // Relies on the order of the fetched list: the conference comes first, the single matches
    // follow.
    for (const Case c : {Case{"conference", list[0]}, Case{"match", list[1]}}) {
        SCOPED_TRACE(c.name);
        auto image = c.match.stationImage();
        ASSERT_TRUE(image);
        auto png = image->pngData();
        ASSERT_TRUE(png.ok());
        const std::string out = std::string(TEST_BINARY_DIR) + "/two-logo-" + c.name + ".png";
        // Written before the comparison, so a failing run leaves the produced image to look at.
        // The temporary stream closes at the end of the statement, flushing the file.
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        const std::string reference =
            std::string(TEST_FIXTURES_DIR) + "/two-logo-" + c.name + ".png";
        auto expected = ui::Image::decode(readFile(reference));
        ASSERT_TRUE(expected.ok()) << reference;
        EXPECT_TRUE(samePixels(*image, **expected)) << "see " << out;
    }
    // The conference shows the league logo twice, a match its two clubs.
    EXPECT_NE(list[0].stationImageData(), list[1].stationImageData());
}

// The station takes its id from api_id, so 77 and not 3, and turns the number 15 into text. The
// match has no clubs, which must still leave usable logo data.
TEST_F(FootballTest, StationAndPlayInfoDictionaries) {
    auto m = Match::initWithData(R"({"id":3,"name":"A - B","api_id":"77","playday":15,
        "stream_url":"http://127.0.0.1/s.mp3","start_date":"2026-01-01T00:00:00.000+0000"})");
    ASSERT_TRUE(m.ok());
    const Value station = m->station();
    EXPECT_EQ(station["id"], Value("77"));
    EXPECT_EQ(station["playday"], Value("15"));
    EXPECT_EQ(station["streams"][0]["url"], Value("http://127.0.0.1/s.mp3"));
    EXPECT_EQ(station["streams"][0]["contentFormat"], Value("mp3"));
    EXPECT_TRUE(station["logo300"].isData());
    const Value info = m->playinfo()["station"];
    EXPECT_EQ(info["logo300URL"], Value(""));  // no home club
    // Play info uses one fixed subdomain for matches, while the match itself shows in the stream
    // title.
    EXPECT_EQ(info["subdomain"], Value("bundesliga"));
    EXPECT_EQ(info["nowPlaying"]["streamTitle"], Value("A - B"));
}

}  // namespace
}  // namespace tunora::footballtest
