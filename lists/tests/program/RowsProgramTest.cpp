// The real program on a private X display: lists reached by their routes show the rows this
// module builds, and a podcast row's favourite button stores the favourite.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>

#include "testsupport/ProgramUnderTest.h"

namespace {

using testsupport::ProgramUnderTest;
using testsupport::ViewInfo;

ProgramUnderTest::Options programOptions() {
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

class RowsProgramTest : public ::testing::Test {
protected:
    // A first run holds page messages back (its first-run screens come first): the program
    // runs a second time on the first run's data.
    void SetUp() override {
        firstRun = std::make_unique<ProgramUnderTest>(programOptions());
        const std::string why = firstRun->start();
        if (firstRun->displayMissing()) GTEST_SKIP() << why;
        ASSERT_TRUE(why.empty()) << why << firstRun->output();
        ASSERT_TRUE(firstRun->waitUntilIdle()) << firstRun->output();
        ASSERT_EQ(firstRun->stop(), 0) << firstRun->output();
        auto options = programOptions();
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

}  // namespace
