// The real program from a fresh data folder against the development backend, whose football
// service serves a match day: a kick-off push for a match not stored yet fetches the matches
// first, so it opens the match list and plays the match.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/FakeNotificationServer.h"
#include "testsupport/ProgramUnderTest.h"

namespace {

using testsupport::ViewInfo;

constexpr const char* kMatchesRoute = "/api/sport-league/1-fussball-bundesliga/matches";
constexpr const char* kNotFound = "This station could not be found.";

testsupport::ProgramUnderTest::Options matchProgramOptions() {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    return options;
}

std::optional<ViewInfo> shownLabel(const std::vector<ViewInfo>& views, const std::string& label) {
    for (const auto& v : views)
        if (v.label == label && !v.hidden && v.alpha > 0 && v.width > 0) return v;
    return std::nullopt;
}

std::string windowLabels(testsupport::ProgramUnderTest& program) {
    std::string out;
    for (const auto& v : program.views())
        if (!v.hidden && !v.label.empty())
            out += v.className + ":" + v.label + " y=" + std::to_string(int(v.y)) + "\n";
    return out;
}

// A live match row of the match list: its "Live" caption, below the navigation bar.
std::optional<ViewInfo> liveRow(const std::vector<ViewInfo>& views) {
    std::optional<ViewInfo> best;
    for (const auto& v : views)
        if (v.label == "Live" && !v.hidden && v.alpha > 0 && v.width > 0 && v.y > 120 &&
            v.y < 700 && (!best || v.y < best->y))
            best = v;
    return best;
}

TEST(MatchPushProgramTest, AKickOffPushForAMatchNotStoredFetchesItAndPlaysIt) {
    constexpr const char* kMatch = "4711003";  // kicked off 30 minutes before the start
    // The football service is down at the start: nothing of it is stored.
    auto options = matchProgramOptions();
    options.backendArgs = {"--fault", std::string("path=") + kMatchesRoute + "&status=503"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    httplib::Client backend(program.backendURL());
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const auto paths = program.requestedPaths();
            return std::find(paths.begin(), paths.end(), "/messaging/channel") != paths.end();
        },
        30))
        << program.output();
    EXPECT_EQ(program.storeQuery("SELECT count(*) FROM Station WHERE subdomain = '" +
                                 std::string(kMatch) + "'"),
              0);

    // The listener moves on to the podcasts.
    std::optional<ViewInfo> podcasts;
    ASSERT_TRUE(program.waitUntil([&](const std::vector<ViewInfo>& views) {
        for (const auto& v : views)
            if (v.className == "TabBarButton" && v.label == "Podcasts") podcasts = v;
        return podcasts.has_value();
    })) << program.output();
    ASSERT_TRUE(program.tap(*podcasts));
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();

    // The service is back when the push arrives.
    auto cleared = backend.Delete(std::string("/_control/faults?path=") + kMatchesRoute);
    ASSERT_TRUE(cleared && cleared->status == 204);
    auto posted = backend.Post("/_control/push",
                               std::string(R"({"aps": {"alert": "Anpfiff!",
        "category": "LISTEN_TO_STATION_CATEGORY"}, "stationName": ")") +
                                   kMatch + R"(", "_": "push-unknown-match"})",
                               "application/json");
    ASSERT_TRUE(posted && posted->status == 204);
    const std::uint32_t id = program.waitForNotification("Anpfiff");
    ASSERT_NE(id, 0u) << program.output();
    program.notifications().invoke(id, "default");

    // The match list opens and the match's commentary plays.
    EXPECT_TRUE(program.waitUntil(
        [](const std::vector<ViewInfo>& views) { return liveRow(views).has_value(); }, 60))
        << windowLabels(program) << program.output();
    const std::string stream = std::string("/streams/match-") + kMatch + ".mp3";
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            const auto paths = program.requestedPaths();
            return std::find(paths.begin(), paths.end(), stream) != paths.end();
        },
        60))
        << windowLabels(program) << program.output();
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return testsupport::playerctl(program.environment(), "status") == "Playing"; }, 60))
        << program.output();
    // The match's station is the match as the football client wrote it: one row, named; the
    // directory was never asked for it, so nothing says it could not be found.
    const std::string match = "FROM Station WHERE subdomain = '" + std::string(kMatch) + "'";
    EXPECT_EQ(program.storeQuery("SELECT count(*) " + match), 1);
    EXPECT_EQ(
        program.storeQuery("SELECT count(*) " + match + " AND name <> '' AND isBundesliga = 1"), 1);
    EXPECT_FALSE(shownLabel(program.views(), kNotFound));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
