// A downloaded episode heard offline: on a podcast's page the newest episode is downloaded
// and heard for a while; the program quits, and starts again with its backend gone. My
// stuff's downloads list the episode, and it plays from where the listener left it.
#include "Journey.h"

namespace {

using namespace e2e;

constexpr const char* kDownloaded = "SELECT count(*) FROM PodcastEpisode WHERE downloaded = 1";
constexpr const char* kStoredPosition =
    "SELECT CAST(lastPlayedPosition AS INTEGER) FROM PodcastEpisode WHERE downloaded = 1";

// The topmost episode row on the screen, above the tab bar.
std::optional<ViewInfo> topRow(const Views& views) {
    std::optional<ViewInfo> row;
    for (const auto& v : views)
        if (v.className == "EpisodeListCell" && onScreen(v) && v.y > 60 && v.y + v.height < 760 &&
            (!row || v.y < row->y))
            row = v;
    return row;
}

// The view of the top row that `pick` chooses (the leftmost of several).
std::optional<ViewInfo> inTopRow(const Views& views,
                                 const std::function<bool(const ViewInfo&)>& pick) {
    auto row = topRow(views);
    if (!row) return std::nullopt;
    std::optional<ViewInfo> found;
    for (const auto& v : views)
        if (onScreen(v) && v.midY() > row->y && v.midY() < row->y + row->height && pick(v) &&
            (!found || v.x < found->x))
            found = v;
    return found;
}

// Touches the top row's view `pick` chooses until `done` holds: the page lays itself out
// again as its answers arrive, and a touch at the old place goes elsewhere.
bool touchInTopRowUntil(testsupport::ProgramUnderTest& program,
                        const std::function<bool(const ViewInfo&)>& pick,
                        const std::function<bool()>& done, double seconds) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto target = program.waitUntilSettled([&](const Views& v) { return inTopRow(v, pick); });
        if (!target || !program.tap(*target)) return false;
        if (waitFor(done, seconds)) return true;
    }
    return false;
}

bool isPlayButton(const ViewInfo& v) { return v.className == "PlayPauseButton"; }

double position(const testsupport::ProgramUnderTest& program) {
    const std::string text = playerctl(program, "position");
    return text.empty() ? -1 : std::atof(text.c_str());
}

TEST(OfflineEpisodeJourneyTest, ADownloadedEpisodePlaysOfflineFromItsStoredPosition) {
    testsupport::ProgramUnderTest first(
        options({"https://www.tunora.de/p/nachgefragt-radio-abendwind"}));
    TESTSUPPORT_START_PROGRAM(first);
    ASSERT_TRUE(first.waitUntil([](const Views& v) { return topRow(v).has_value(); }, 60))
        << first.output();
    // Stored once its audio is (a download still running at a quit is not kept).
    ASSERT_TRUE(touchInTopRowUntil(
        first, [](const ViewInfo& v) { return v.label == "Download"; },
        [&] { return first.storeQuery(kDownloaded).value_or(0) == 1; }, 45))
        << first.output();
    shoot(first, "offline-downloaded");

    // Heard for a while, then paused: the position is kept.
    ASSERT_TRUE(touchInTopRowUntil(
        first, isPlayButton, [&] { return playerctl(first, "status") == "Playing"; }, 30))
        << first.output();
    ASSERT_TRUE(waitFor([&] { return position(first) >= 12; }, 60)) << playerctl(first, "position");
    playerctl(first, "pause");
    ASSERT_TRUE(playerReads(first, "Paused", 30));
    long long stored = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            stored = first.storeQuery(kStoredPosition).value_or(0);
            return stored >= 10;
        },
        30))
        << "stored position " << stored;
    ASSERT_EQ(first.stop(), 0) << first.output();

    // Offline: the program's backend address leads nowhere (a closed port of this machine).
    auto o = afterQuit(first);
    o.env.push_back("TUNORA_BACKEND_URL=http://127.0.0.1:9");
    testsupport::ProgramUnderTest again(o);
    TESTSUPPORT_START_PROGRAM(again);
    stored = again.storeQuery(kStoredPosition).value_or(0);
    ASSERT_TRUE(tapTab(again, "My Stuff")) << again.output();
    for (const char* step : {"Your podcasts", "My downloads"}) {
        // The topmost (a page's title may repeat a row's).
        auto view = again.waitUntilSettled([&](const Views& views) {
            std::optional<ViewInfo> found;
            for (const auto& v : views)
                if (onScreen(v) && v.label == step && (!found || v.y < found->y)) found = v;
            return found;
        });
        ASSERT_TRUE(view && again.tap(*view)) << step << "\n" << again.output();
    }
    ASSERT_TRUE(again.waitUntil([](const Views& v) { return topRow(v).has_value(); }, 30))
        << again.output();
    shoot(again, "offline-downloads");
    ASSERT_TRUE(touchInTopRowUntil(
        again, isPlayButton, [&] { return playerctl(again, "status") == "Playing"; }, 30))
        << again.output();
    // From where it was left (its first position read is there, not near the start), and on.
    double from = -1;
    ASSERT_TRUE(waitFor([&] { return (from = position(again)) > 0; }, 30))
        << playerctl(again, "position");
    EXPECT_GE(from, double(stored) - 2) << "stored " << stored;
    EXPECT_TRUE(waitFor([&] { return position(again) > from + 2; }, 30))
        << playerctl(again, "position");
    EXPECT_TRUE(again.requestedPaths().empty()) << "the backend is not asked";
    shoot(again, "offline-playing");
    EXPECT_EQ(again.stop(), 0) << again.output();
}

}  // namespace
