// The real program on a private X display: lists reached by their routes show the rows this
// module builds, and a podcast row's favourite button stores the favourite.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "testsupport/ProgramUnderTest.h"

namespace {

using testsupport::ProgramUnderTest;
using testsupport::ViewInfo;

ProgramUnderTest::Options rowsProgramTestOptions() {
    ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    return options;
}

std::size_t countVisible(const std::vector<ViewInfo>& views, const std::string& className) {
    return static_cast<std::size_t>(std::count_if(views.begin(), views.end(), [&](const auto& v) {
        return v.className == className && !v.hidden;
    }));
}

// The episode rows and play buttons on screen, for a failure's message.
std::string rowsAndButtons(const std::vector<ViewInfo>& views) {
    std::string out;
    for (const auto& v : views)
        if (v.className == "EpisodeListCell" || v.className == "PlayPauseButton")
            out += v.className + (v.hidden ? " hidden" : "") + " at " + std::to_string(v.x) + "," +
                   std::to_string(v.y) + " " + std::to_string(v.width) + "x" +
                   std::to_string(v.height) + "\n";
    return out.empty()
               ? "no episode rows or play buttons among " + std::to_string(views.size()) + " views"
               : out;
}

class RowsProgramTest : public ::testing::Test {
protected:
    // A first run holds page messages back (its first-run screens come first): the program
    // runs a second time on the first run's data.
    void SetUp() override {
        firstRun = std::make_unique<ProgramUnderTest>(rowsProgramTestOptions());
        const std::string why = firstRun->start();
        if (firstRun->displayMissing()) GTEST_SKIP() << why;
        ASSERT_TRUE(why.empty()) << why << firstRun->output();
        ASSERT_TRUE(firstRun->waitUntilIdle()) << firstRun->output();
        ASSERT_EQ(firstRun->stop(), 0) << firstRun->output();
        auto options = rowsProgramTestOptions();
        options.env.push_back("TUNORA_HOME=" + firstRun->home());
        program = std::make_unique<ProgramUnderTest>(options);
        const std::string again = program->start();
        ASSERT_TRUE(again.empty()) << again << program->output();
        ASSERT_TRUE(program->waitUntilIdle()) << program->output();
        auto registered = [&] {
            const auto paths = program->requestedPaths();
            return std::find(paths.begin(), paths.end(), "/messaging/channel") != paths.end();
        };
        for (int i = 0; i < 300 && !registered(); ++i) program->waitUntilIdle(0.1);
        ASSERT_TRUE(registered()) << program->output();
    }
    void TearDown() override {
        if (program) {
            EXPECT_EQ(program->stop(), 0) << program->output();
        }
    }

    // Shows an in-app message whose button opens the page of target and subtarget, and taps it.
    void openPage(const std::string& id, const std::string& target, const std::string& subtarget) {
        httplib::Client backend(program->backendURL());
        const std::string label = "Open " + id;
        const std::string body = R"({"id": ")" + id + R"(", "name": "Page", "title": "Page",
            "body": "A page.", "buttons": [{"id": "b-)" +
                                 id + R"(", "label": ")" + label +
                                 R"(", "actions": [{"name": "open", "value": 1}]}],
            "extras": {"target": ")" +
                                 target + R"(", "subtarget": ")" + subtarget + R"("}})";
        auto posted = backend.Post("/_control/in-app", body, "application/json");
        ASSERT_TRUE(posted && posted->status == 204);
        ASSERT_TRUE(program->waitForLabel(label)) << program->output();
        ASSERT_TRUE(program->waitUntilIdle());
        auto button = program->findByLabel(label);
        ASSERT_TRUE(button);
        ASSERT_TRUE(program->tap(*button));
    }

    std::unique_ptr<ProgramUnderTest> firstRun, program;
};

TEST_F(RowsProgramTest, RoutesShowStationAndPodcastRowsAndTheFavouriteButtonWorks) {
    // The genre route opens the tag list, which opens the tag's stations: station rows with
    // their logo and name.
    openPage("genre", "genre", "ROCK");
    std::vector<ViewInfo> shown;
    ASSERT_TRUE(program->waitUntil(
        [&](const std::vector<ViewInfo>& views) {
            shown = views;
            return countVisible(views, "StationListCell") >= 3;
        },
        60))
        << program->output();
    EXPECT_GE(countVisible(shown, "ImageView"), 3u);
    program->screenshot(std::string(TEST_BINARY_DIR) + "/RowsProgramTest-stations.png");

    // A podcast becomes a favourite by its row's button; its episodes then list with their
    // download ring and play button.
    openPage("pods", "top_100_podcast", "");
    std::optional<ViewInfo> fav;
    ASSERT_TRUE(program->waitUntil(
        [&](const std::vector<ViewInfo>& views) {
            if (countVisible(views, "PodcastListCell") == 0) return false;
            // The topmost row's: the lower ones may lie under the tab bar.
            fav.reset();
            for (const auto& v : views)
                if (v.className == "AnimatedButton" && !v.hidden && v.label == "Favourite" &&
                    (!fav || v.y < fav->y))
                    fav = v;
            return bool(fav);
        },
        60))
        << program->output();
    ASSERT_TRUE(program->waitUntilIdle());
    // Where it stands once the list is pushed, and a podcast row's own button: the podcast
    // page below has a favourite button of its own (its sponsored podcast).
    auto rowButton = [&](const std::vector<ViewInfo>& views) {
        fav.reset();
        for (const auto& row : views) {
            if (row.className != "PodcastListCell" || row.hidden) continue;
            for (const auto& v : views)
                if (v.className == "AnimatedButton" && !v.hidden && v.label == "Favourite" &&
                    v.midY() > row.y && v.midY() < row.y + row.height && v.midX() > row.x &&
                    v.midX() < row.x + row.width && (!fav || v.y < fav->y))
                    fav = v;
        }
        return bool(fav);
    };
    EXPECT_TRUE(program->waitUntil(rowButton, 60)) << program->output();
    ASSERT_TRUE(fav) << program->output();
    ASSERT_TRUE(program->tap(*fav));
    ASSERT_TRUE(program->waitUntilIdle());

    // The favourite reaches the listener's stored favourites and the backend.
    auto synced = [&] {
        const auto paths = program->requestedPaths();
        return std::count(paths.begin(), paths.end(), "/user/podcasts/favourites") >= 1;
    };
    for (int i = 0; i < 300 && !synced(); ++i) program->waitUntilIdle(0.1);
    EXPECT_TRUE(synced()) << program->output();
    program->screenshot(std::string(TEST_BINARY_DIR) + "/RowsProgramTest-podcasts.png");
}

// The podcast's page lists its episodes in episode rows: a row's play button, touched, plays
// the episode (as MPRIS clients see it) and a second touch stops it.
TEST(EpisodeRowProgramTest, AnEpisodeRowsPlayButtonPlaysAndASecondTouchStops) {
    auto options = rowsProgramTestOptions();
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    options.args = {"https://www.tunora.de/p/nachgefragt-radio-abendwind"};
    ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    // The topmost row's play button above the tab bar.
    auto rowPlayButton = [&](const std::vector<ViewInfo>& views) {
        std::optional<ViewInfo> found;
        for (const auto& cell : views) {
            if (cell.className != "EpisodeListCell" || cell.hidden) continue;
            for (const auto& v : views)
                if (v.className == "PlayPauseButton" && !v.hidden && v.width > 0 &&
                    v.midY() > cell.y && v.midY() < cell.y + cell.height && v.y + v.height < 740 &&
                    (!found || v.y < found->y))
                    found = v;
        }
        return found;
    };
    std::optional<ViewInfo> button;
    ASSERT_TRUE(program.waitUntil(
        [&](const std::vector<ViewInfo>& views) { return bool(button = rowPlayButton(views)); },
        60))
        << program.output();
    // The page may lay its rows out again after the program was first idle (data still
    // arriving, slower under a sanitizer): a touch taken at the old place lands on the row and
    // opens the episode. The button is touched once it has stayed put over two seconds of reads.
    auto settled = [&] {
        std::optional<ViewInfo> last;
        auto since = std::chrono::steady_clock::now();
        return program.waitUntil(
            [&](const std::vector<ViewInfo>& views) {
                const auto now = std::chrono::steady_clock::now();
                button = rowPlayButton(views);
                if (!button || !last || button->x != last->x || button->y != last->y) {
                    last = button;
                    since = now;
                    return false;
                }
                return program.isIdle() && now - since >= std::chrono::seconds(2);
            },
            60);
    };
    ASSERT_TRUE(settled()) << rowsAndButtons(program.views());
    EXPECT_NE(testsupport::playerctl(program.environment(), "status"), "Playing");
    ASSERT_TRUE(program.tap(*button));
    auto statusBecomes = [&](const std::function<bool(const std::string&)>& wanted) {
        for (int i = 0; i < 300; ++i) {
            if (wanted(testsupport::playerctl(program.environment(), "status"))) return true;
            program.waitUntilIdle(0.2);
        }
        return false;
    };
    ASSERT_TRUE(statusBecomes([](const std::string& s) { return s == "Playing"; }))
        << "touched at " << button->x << "," << button->y << ", now "
        << rowsAndButtons(program.views()) << program.output();
    program.screenshot(std::string(TEST_BINARY_DIR) + "/RowsProgramTest-episode-playing.png");
    ASSERT_TRUE(settled()) << rowsAndButtons(program.views());
    ASSERT_TRUE(program.tap(*button));
    EXPECT_TRUE(statusBecomes([](const std::string& s) { return s != "Playing"; }))
        << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
