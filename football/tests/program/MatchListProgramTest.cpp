// The real program on a private X display: a delivered push for a match the person has seen
// before opens the match list, which shows the development backend's matches grouped by match
// day, and its live scores arrive with the score refresh.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>

#include "testsupport/FakeNotificationServer.h"
#include "testsupport/ProgramUnderTest.h"

namespace {

constexpr const char* kLiveMatch = "4711002";  // kicked off 30 minutes before the backend's start

testsupport::ProgramUnderTest::Options matchListProgramTestOptions() {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    return options;
}

// The store file of a run's data folder.
std::string storeFile(const std::string& home) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(home))
        if (e.path().filename() == "Model.sqlite") return e.path().string();
    return {};
}

// The match's station as the football client stores it, left from an earlier visit to the
// list: the push names the match by its station. Its key is taken as the store takes keys.
bool storeMatchStation(const std::string& path, const std::string& matchId) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    const std::string sql =
        "BEGIN; INSERT INTO z_primarykey (entity, max) VALUES ('Station', 1) "
        "ON CONFLICT(entity) DO UPDATE SET max = max + 1; "
        "INSERT INTO Station (z_pk, subdomain, matchId, isBundesliga, isFromCMS, name) "
        "VALUES ((SELECT max FROM z_primarykey WHERE entity = 'Station'), '" +
        matchId + "', '" + matchId + "', 1, 1, 'Match'); COMMIT;";
    char* error = nullptr;
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (error) ADD_FAILURE() << error;
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

// The shown labels whose text matches `pattern`, top to bottom.
std::vector<testsupport::ViewInfo> labels(const std::vector<testsupport::ViewInfo>& views,
                                          const std::regex& pattern) {
    std::vector<testsupport::ViewInfo> out;
    for (const auto& v : views)
        if (!v.hidden && v.alpha > 0 && std::regex_search(v.label, pattern)) out.push_back(v);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.y < b.y; });
    return out;
}

// What the program shows and asked for, to tell why a wait failed.
std::string shownLabels(testsupport::ProgramUnderTest& program) {
    std::string out = "labels:";
    for (const auto& v : program.views())
        if (!v.hidden && !v.label.empty()) out += " [" + v.label + "]";
    out += "\nrequests:";
    for (const auto& p : program.requestedPaths()) out += " " + p;
    return out + "\n";
}

TEST(MatchListProgramTest, APushForAMatchOpensTheMatchListWhoseScoresRefresh) {
    testsupport::ProgramUnderTest firstRun(matchListProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(firstRun);
    ASSERT_TRUE(firstRun.waitUntilIdle()) << firstRun.output();
    ASSERT_EQ(firstRun.stop(), 0) << firstRun.output();
    const auto store = storeFile(firstRun.home());
    ASSERT_FALSE(store.empty());
    ASSERT_TRUE(storeMatchStation(store, kLiveMatch));

    auto options = matchListProgramTestOptions();
    options.env.push_back("TUNORA_HOME=" + firstRun.home());
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    auto registered = [&] {
        const auto paths = program.requestedPaths();
        return std::find(paths.begin(), paths.end(), "/messaging/channel") != paths.end();
    };
    ASSERT_TRUE(testsupport::waitFor(registered, 30)) << program.output();
    httplib::Client backend(program.backendURL());
    // The scores are down until the list is shown: its live matches wait for the refresh.
    const std::string scores = "/api/sport-league/1-fussball-bundesliga/score-overview";
    auto fault =
        backend.Post("/_control/faults?path=" + scores + "&status=503", "", "application/json");
    ASSERT_TRUE(fault && fault->status == 200);
    auto posted = backend.Post("/_control/push",
                               std::string(R"({"aps": {"alert": "Anpfiff!",
        "category": "LISTEN_TO_STATION_CATEGORY"}, "stationName": ")") +
                                   kLiveMatch + R"(", "_": "push-match"})",
                               "application/json");
    ASSERT_TRUE(posted && posted->status == 204);

    // Shown on the desktop; the person opens it.
    const std::uint32_t id = program.waitForNotification("Anpfiff");
    ASSERT_NE(id, 0u) << program.output();
    program.notifications().invoke(id, "default");

    // The backend's matches under the header of their match day; the live ones (their
    // "Live" rows, as many as fit) without a score yet.
    const std::regex day14("^(Match day 14|14\\. Spieltag) \\| ");
    const std::regex day15("^(Match day 15|15\\. Spieltag) \\| ");
    const std::regex live("^Live$"), noScore("^–$"), score("^(2 - 1|1 - 0)$");
    std::optional<testsupport::ViewInfo> header;
    EXPECT_TRUE(program.waitUntil(
        [&](const std::vector<testsupport::ViewInfo>& views) {
            auto h = labels(views, day14);
            if (h.empty()) return false;
            header = h.front();
            const auto rows = labels(views, std::regex("^(Borussia Nordheim|FC Elbtal)$"));
            return labels(views, live).size() >= 3 && labels(views, noScore).size() >= 3 &&
                   !rows.empty() && rows.front().y > header->y;
        },
        60))
        << shownLabels(program) << program.output();
    ASSERT_TRUE(header) << shownLabels(program);

    // The scores are back: the list's next fetch brings the live matches' goals in.
    auto cleared = backend.Delete("/_control/faults?path=" + scores);
    ASSERT_TRUE(cleared && cleared->status == 204);
    EXPECT_TRUE(program.waitUntil(
        [&](const std::vector<testsupport::ViewInfo>& v) {
            return labels(v, score).size() >= 2 && labels(v, noScore).empty();
        },
        120))
        << shownLabels(program) << program.output();

    // Further down, the next match day under its own header, below the first.
    bool nextDay = false;
    for (int i = 0; i < 12 && !nextDay; ++i) {
        const auto views = program.views();
        const auto a = labels(views, day14), b = labels(views, day15);
        nextDay = !b.empty() && (a.empty() || a.back().y < b.front().y);
        if (nextDay) break;
        ASSERT_TRUE(program.scroll(*header, 5));
        program.waitUntilIdle(5);
    }
    EXPECT_TRUE(nextDay) << shownLabels(program);

    // Every matches fetch asks for the scores once at its end; the list's score timer asks
    // again on its own while the list stays shown.
    const std::string matches = "/api/sport-league/1-fussball-bundesliga/matches";
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            const auto paths = program.requestedPaths();
            return std::count(paths.begin(), paths.end(), matches) >= 1 &&
                   std::count(paths.begin(), paths.end(), scores) >
                       std::count(paths.begin(), paths.end(), matches);
        },
        90))
        << shownLabels(program);
    program.screenshot(std::string(TEST_BINARY_DIR) + "/MatchListProgramTest.png");
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
