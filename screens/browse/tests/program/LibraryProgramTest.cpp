// The library's lists in the real program against the development backend: an episode put
// on the playlist and downloaded from its podcast's page is listed, after a restart, by the
// playlist and the downloads screens that the routes open.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "testsupport/ProgramUnderTest.h"

namespace {

using testsupport::ProgramUnderTest;
using testsupport::ViewInfo;
using testsupport::waitFor;

// Episodes whose audio the store file holds.
constexpr const char* kDownloadedEpisodes =
    "SELECT count(*) FROM PodcastEpisode WHERE downloaded = 1";

ProgramUnderTest::Options libraryProgramTestOptions() {
    ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    return options;
}

bool inside(const ViewInfo& v, const ViewInfo& cell) {
    return !v.hidden && v.width > 0 && v.midY() > cell.y && v.midY() < cell.y + cell.height;
}

// The topmost episode row above the tab bar.
std::optional<ViewInfo> topRow(const std::vector<ViewInfo>& views) {
    std::optional<ViewInfo> row;
    for (const auto& v : views)
        if (v.className == "EpisodeListCell" && !v.hidden && v.y > 60 && v.y + v.height < 760 &&
            (!row || v.y < row->y))
            row = v;
    return row;
}

std::size_t rows(const std::vector<ViewInfo>& views) {
    return std::size_t(std::count_if(views.begin(), views.end(), [](const ViewInfo& v) {
        return v.className == "EpisodeListCell" && !v.hidden && v.width > 0 && v.x >= 0 &&
               v.x + v.width <= 390;
    }));
}

bool labelShown(const std::vector<ViewInfo>& views, const std::string& label) {
    return std::any_of(views.begin(), views.end(), [&](const ViewInfo& v) {
        return v.label == label && !v.hidden && v.width > 0 && v.x >= 0 && v.x + v.width <= 390;
    });
}

// A button of the top episode row (`pick` chooses it among the row's views), touched once
// it holds still until the store file answers `stored` with 1: the podcast page lays itself
// out again as its answers arrive, and a touch taken at the old place goes elsewhere.
bool tapRowButtonUntilStored(ProgramUnderTest& program,
                             const std::function<bool(const ViewInfo&, const ViewInfo&)>& pick,
                             const std::string& stored) {
    auto button = [&](const std::vector<ViewInfo>& views) -> std::optional<ViewInfo> {
        auto row = topRow(views);
        if (!row) return std::nullopt;
        std::optional<ViewInfo> found;
        for (const auto& v : views)
            if (inside(v, *row) && pick(v, *row) && (!found || v.x < found->x)) found = v;
        return found;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto target = program.waitUntilSettled(button);
        if (!target || !program.tap(*target)) return false;
        if (testsupport::waitFor([&] { return program.storeQuery(stored).value_or(0) == 1; }, 45))
            return true;
    }
    return false;
}

// Shows an in-app message whose button opens the page of the target, and taps it.
bool openPage(ProgramUnderTest& program, const std::string& id, const std::string& target,
              const std::string& subtarget) {
    httplib::Client backend(program.backendURL());
    const std::string label = "Open " + id;
    const std::string body = R"({"id": ")" + id + R"(", "name": "Page", "title": "Page",
        "body": "A page.", "buttons": [{"id": "b-)" +
                             id + R"(", "label": ")" + label +
                             R"(", "actions": [{"name": "open", "value": 1}]}],
        "extras": {"target": ")" +
                             target + R"(", "subtarget": ")" + subtarget + R"("}})";
    auto posted = backend.Post("/_control/in-app", body, "application/json");
    if (!posted || posted->status != 204) return false;
    if (!program.waitForLabel(label)) return false;
    program.waitUntilIdle();
    auto button = program.findByLabel(label);
    return button && program.tap(*button);
}

// A second run on the first run's data, once it listens for in-app messages.
std::unique_ptr<ProgramUnderTest> restart(ProgramUnderTest& firstRun, std::string& why) {
    auto options = libraryProgramTestOptions();
    options.env.push_back("TUNORA_HOME=" + firstRun.home());
    auto program = std::make_unique<ProgramUnderTest>(options);
    why = program->start();
    if (!why.empty()) return program;
    program->waitUntilIdle();
    auto registered = [&] {
        const auto paths = program->requestedPaths();
        return std::find(paths.begin(), paths.end(), "/messaging/channel") != paths.end();
    };
    for (int i = 0; i < 300 && !registered(); ++i) program->waitUntilIdle(0.1);
    if (!registered()) why = "no messaging channel";
    return program;
}

TEST(LibraryProgramTest, ThePlaylistAndTheDownloadsListWhatWasAddedAlsoAfterARestart) {
    // First run: the podcast's page; its top episode goes on the playlist and is downloaded.
    auto first = libraryProgramTestOptions();
    first.args = {"https://www.tunora.de/p/nachgefragt-radio-abendwind"};
    ProgramUnderTest firstRun(first);
    TESTSUPPORT_START_PROGRAM(firstRun);
    std::optional<ViewInfo> row;
    const bool listed = firstRun.waitUntil(
        [&](const std::vector<ViewInfo>& views) { return bool(row = topRow(views)); }, 60);
    firstRun.screenshot(std::string(TEST_BINARY_DIR) + "/LibraryProgramTest-podcast.png");
    ASSERT_TRUE(listed) << firstRun.output();
    // The playlist button is the row's leftmost small button under its texts; the download
    // is stored once its audio is (one still running at the end is not kept).
    ASSERT_TRUE(tapRowButtonUntilStored(
        firstRun,
        [](const ViewInfo& v, const ViewInfo& row) {
            return v.className == "Button" && v.y > row.y + row.height / 2;
        },
        "SELECT count(*) FROM User_episodePlaylist"))
        << firstRun.output();
    ASSERT_TRUE(tapRowButtonUntilStored(
        firstRun, [](const ViewInfo& v, const ViewInfo&) { return v.label == "Download"; },
        kDownloadedEpisodes))
        << firstRun.output();
    ASSERT_EQ(firstRun.stop(), 0) << firstRun.output();

    // Second run on the same data: the routes open the two screens.
    std::string why;
    auto second = restart(firstRun, why);
    ASSERT_TRUE(why.empty()) << why << second->output();
    ProgramUnderTest& program = *second;
    auto open = [&](const std::string& id, const std::string& target,
                    const std::string& subtarget) {
        return openPage(program, id, target, subtarget);
    };

    ASSERT_TRUE(open("playlist", "my_stuff", "podcast_playlist")) << program.output();
    auto playlistShown = [](const std::vector<ViewInfo>& v) {
        return labelShown(v, "Your Podcast Playlist") && rows(v) == 1;
    };
    EXPECT_TRUE(program.waitUntil(playlistShown, 30)) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(playlistShown(program.views()));
    program.screenshot(std::string(TEST_BINARY_DIR) + "/LibraryProgramTest-playlist.png");

    ASSERT_TRUE(open("downloads", "podcast_downloads", "")) << program.output();
    auto downloadsShown = [](const std::vector<ViewInfo>& v) {
        return labelShown(v, "My downloads") && !labelShown(v, "Your Podcast Playlist") &&
               rows(v) == 1;
    };
    EXPECT_TRUE(program.waitUntil(downloadsShown, 30)) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(downloadsShown(program.views()));
    program.screenshot(std::string(TEST_BINARY_DIR) + "/LibraryProgramTest-downloads.png");
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace

namespace {

// A station made a favourite on its page is listed by the favourites screen of my stuff,
// after a restart too.
TEST(LibraryProgramTest, AStationMadeAFavouriteOnItsPageIsAmongTheFavourites) {
    auto first = libraryProgramTestOptions();
    first.args = {"https://www.tunora.de/s/radio-abendwind"};
    ProgramUnderTest firstRun(first);
    TESTSUPPORT_START_PROGRAM(firstRun);
    ASSERT_TRUE(firstRun.waitForIdentifier("StationDetailsVC.favBtn", 60)) << firstRun.output();
    auto selected = [](const std::vector<ViewInfo>& views) {
        for (const auto& v : views)
            if (v.identifier == "StationDetailsVC.favBtn" && v.hasTraits(1ull << 3)) return true;
        return false;
    };
    // On a first launch the page may still be replaced while it settles (the link's station
    // arrives from the backend): a touch on the page that went is touched again.
    bool favourite = false;
    for (int attempt = 0; attempt < 3 && !favourite; ++attempt) {
        ASSERT_TRUE(firstRun.waitUntilIdle());
        if (selected(firstRun.views())) break;
        auto fav = firstRun.findByIdentifier("StationDetailsVC.favBtn");
        ASSERT_TRUE(fav);
        ASSERT_TRUE(firstRun.tap(*fav));
        favourite = firstRun.waitUntil(selected, 5);
    }
    firstRun.screenshot(std::string(TEST_BINARY_DIR) + "/LibraryProgramTest-station.png");
    ASSERT_TRUE(favourite || selected(firstRun.views())) << firstRun.output();
    ASSERT_TRUE(firstRun.waitUntilIdle());
    ASSERT_EQ(firstRun.stop(), 0) << firstRun.output();

    std::string why;
    auto program = restart(firstRun, why);
    ASSERT_TRUE(why.empty()) << why << program->output();
    ASSERT_TRUE(openPage(*program, "favourites", "my_stuff", "station_favorites"))
        << program->output();
    auto listed = [](const std::vector<ViewInfo>& v) {
        return labelShown(v, "My favourites") && labelShown(v, "Radio Abendwind") &&
               std::count_if(v.begin(), v.end(), [](const ViewInfo& c) {
                   return c.className == "StationListCell" && !c.hidden && c.x >= 0;
               }) == 1;
    };
    EXPECT_TRUE(program->waitUntil(listed, 30)) << program->output();
    ASSERT_TRUE(program->waitUntilIdle());
    EXPECT_TRUE(listed(program->views()));
    program->screenshot(std::string(TEST_BINARY_DIR) + "/LibraryProgramTest-favourites.png");
    EXPECT_EQ(program->stop(), 0) << program->output();
}

}  // namespace

namespace {

// The view with this label nearest the top within the screen (the tab bar's lie lowest).
std::optional<ViewInfo> shownLabel(const std::vector<ViewInfo>& views, const std::string& label,
                                   const std::string& className = "") {
    std::optional<ViewInfo> found;
    for (const auto& v : views)
        if (v.label == label && !v.hidden && v.width > 0 && v.x >= 0 && v.x + v.width <= 390 &&
            (className.empty() || v.className == className) && (!found || v.y < found->y))
            found = v;
    return found;
}

// Waits for the label and taps it once the program is idle.
bool tapLabel(ProgramUnderTest& program, const std::string& label,
              const std::string& className = "") {
    if (!program.waitUntil(
            [&](const std::vector<ViewInfo>& v) { return bool(shownLabel(v, label, className)); },
            30))
        return false;
    program.waitUntilIdle();
    auto view = shownLabel(program.views(), label, className);
    return view && program.tap(*view);
}

// By touches, one episode of the development backend downloaded: My podcasts by its segment,
// the downloads row, the header to edit, the row marked, delete and confirm; the invitation
// shows, and its "Discover" opens the podcast tab.
TEST(LibraryProgramTest, TheLastDownloadDeletedByTouchesLeavesTheInvitationToDiscover) {
    auto first = libraryProgramTestOptions();
    first.args = {"https://www.tunora.de/p/nachgefragt-radio-abendwind"};
    ProgramUnderTest firstRun(first);
    TESTSUPPORT_START_PROGRAM(firstRun);
    std::optional<ViewInfo> row;
    ASSERT_TRUE(firstRun.waitUntil(
        [&](const std::vector<ViewInfo>& views) { return bool(row = topRow(views)); }, 60))
        << firstRun.output();
    // Stopped once the store file holds the download (one still running at the end is not
    // kept).
    ASSERT_TRUE(tapRowButtonUntilStored(
        firstRun, [](const ViewInfo& v, const ViewInfo&) { return v.label == "Download"; },
        kDownloadedEpisodes))
        << firstRun.output();
    ASSERT_EQ(firstRun.stop(), 0) << firstRun.output();

    std::string why;
    auto program = restart(firstRun, why);
    ASSERT_TRUE(why.empty()) << why << program->output();
    ASSERT_TRUE(tapLabel(*program, "My Stuff", "TabBarButton")) << program->output();
    ASSERT_TRUE(tapLabel(*program, "Your podcasts")) << program->output();
    ASSERT_TRUE(tapLabel(*program, "My downloads")) << program->output();
    ASSERT_TRUE(program->waitUntil(
        [](const std::vector<ViewInfo>& v) { return rows(v) == 1 && shownLabel(v, "Edit"); }, 30))
        << program->output();
    ASSERT_TRUE(tapLabel(*program, "Edit")) << program->output();
    ASSERT_TRUE(program->waitUntil(
        [](const std::vector<ViewInfo>& v) { return bool(shownLabel(v, "Delete")); }, 30));
    program->waitUntilIdle();
    auto listed = topRow(program->views());
    ASSERT_TRUE(listed);
    ASSERT_TRUE(program->tap(*listed));
    ASSERT_TRUE(tapLabel(*program, "Delete")) << program->output();
    ASSERT_TRUE(tapLabel(*program, "Remove download")) << program->output();
    auto invitation = [](const std::vector<ViewInfo>& v) {
        return rows(v) == 0 && shownLabel(v, "No downloads yet") && shownLabel(v, "Discover");
    };
    EXPECT_TRUE(program->waitUntil(invitation, 30)) << program->output();
    ASSERT_TRUE(program->waitUntilIdle());
    program->screenshot(std::string(TEST_BINARY_DIR) + "/LibraryProgramTest-deleted.png");
    ASSERT_TRUE(tapLabel(*program, "Discover", "Button")) << program->output();
    // The podcast tab is selected.
    EXPECT_TRUE(program->waitUntil(
        [](const std::vector<ViewInfo>& v) {
            auto tab = shownLabel(v, "Podcasts", "TabBarButton");
            return tab && tab->hasTraits(1ull << 3);
        },
        30))
        << program->output();
    program->waitUntilIdle();
    program->screenshot(std::string(TEST_BINARY_DIR) + "/LibraryProgramTest-discover.png");
    EXPECT_EQ(program->stop(), 0) << program->output();
}

}  // namespace
