// The real program on a private X display: a page message opens the top-stations list by
// its route, and the list shows the development backend's stations in the backend's order.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "testsupport/ProgramUnderTest.h"

namespace {

testsupport::ProgramUnderTest::Options topStationsProgramTestOptions() {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    return options;
}

// The tab-separated fields of a fixture line.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, '\t')) out.push_back(f);
    return out;
}

// The backend's top stations by name, in its order.
std::vector<std::string> topStationNames() {
    std::map<std::string, std::string> names;
    std::ifstream stations(std::string(DEV_BACKEND_FIXTURES) + "/catalogue/stations.tsv");
    for (std::string line; std::getline(stations, line);)
        if (auto f = fields(line); f.size() > 2) names[f[0]] = f[2];
    std::ifstream lists(std::string(DEV_BACKEND_FIXTURES) + "/catalogue/lists.tsv");
    std::vector<std::string> out;
    for (std::string line; std::getline(lists, line);) {
        auto f = fields(line);
        if (f.size() < 4 || f[0] != "STATIONS_TOP") continue;
        std::stringstream ids(f[3]);
        for (std::string id; std::getline(ids, id, ',');) out.push_back(names[id]);
    }
    return out;
}

TEST(TopStationsProgramTest, APageMessageOpensTheTopStationsInTheBackendsOrder) {
    // A first run holds page messages back (the first-run screens come first): the test
    // runs the program a second time on the first run's data.
    testsupport::ProgramUnderTest firstRun(topStationsProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(firstRun);
    ASSERT_TRUE(firstRun.waitUntilIdle()) << firstRun.output();
    ASSERT_EQ(firstRun.stop(), 0) << firstRun.output();
    auto options = topStationsProgramTestOptions();
    options.env.push_back("TUNORA_HOME=" + firstRun.home());
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    const auto expected = topStationNames();
    ASSERT_GE(expected.size(), 5u);

    // The messaging channel is open; a message whose button opens the top-100 page.
    auto registered = [&] {
        const auto paths = program.requestedPaths();
        return std::find(paths.begin(), paths.end(), "/messaging/channel") != paths.end();
    };
    for (int i = 0; i < 300 && !registered(); ++i) program.waitUntilIdle(0.1);
    ASSERT_TRUE(registered()) << program.output();
    httplib::Client backend(program.backendURL());
    auto posted = backend.Post("/_control/in-app",
                               R"({"id": "m-top", "name": "Charts", "title": "Die Top 100",
        "body": "Die meistgehörten Sender.",
        "buttons": [{"id": "b-top", "label": "Zu den Charts",
                     "actions": [{"name": "open", "value": 1}]}],
        "extras": {"target": "top_100"}})",
                               "application/json");
    ASSERT_TRUE(posted && posted->status == 204);
    auto button = program.waitForLabel("Zu den Charts");
    ASSERT_TRUE(button) << program.output();
    // Where it stands once its presentation has ended.
    ASSERT_TRUE(program.waitUntilIdle());
    button = program.findByLabel("Zu den Charts");
    ASSERT_TRUE(button);
    ASSERT_TRUE(program.tap(*button));

    // The list's rows name the backend's first stations, top to bottom.
    std::vector<std::string> shown;
    EXPECT_TRUE(program.waitUntil(
        [&](const std::vector<testsupport::ViewInfo>& views) {
            // Only the pushed list's rows: the subtree of the table that the navigation
            // controller shows in full (the radio page below names stations too).
            std::size_t page = views.size();
            for (std::size_t i = 0; i < views.size(); ++i)
                if (views[i].className == "TableView" && views[i].depth == 2 && views[i].x == 0)
                    page = i;
            std::vector<testsupport::ViewInfo> rows;
            for (std::size_t i = page + 1; i < views.size() && views[i].depth > 2; ++i) {
                const auto& v = views[i];
                if (v.className == "Label" && !v.hidden &&
                    std::find(expected.begin(), expected.end(), v.label) != expected.end())
                    rows.push_back(v);
            }
            std::sort(rows.begin(), rows.end(),
                      [](const auto& a, const auto& b) { return a.y < b.y; });
            shown.clear();
            for (const auto& r : rows) shown.push_back(r.label);
            return shown.size() >= 5;
        },
        60))
        << program.output();
    ASSERT_GE(shown.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(shown[i], expected[i]) << i;
    const auto paths = program.requestedPaths();
    EXPECT_GE(std::count(paths.begin(), paths.end(), "/stations/list-by-system-name"), 1);
    program.screenshot(std::string(TEST_BINARY_DIR) + "/TopStationsProgramTest.png");
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
