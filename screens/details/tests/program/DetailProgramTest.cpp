// The detail pages in the real program: a station's web link opens its page with the
// development backend's name; its play button, touched, plays the station (as MPRIS clients
// see it) and pauses it again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "foundation/PropertyList.h"
#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"

namespace {

using Views = std::vector<testsupport::ViewInfo>;

using testsupport::playerctl;

using testsupport::waitFor;
using Clock = std::chrono::steady_clock;

using testsupport::visible;

bool showsText(const Views& views, const std::string& text) {
    for (const auto& v : views)
        if (!v.hidden && v.label == text) return true;
    return false;
}

// The shown view `id` once it has held its place with the program idle.
std::optional<testsupport::ViewInfo> settled(testsupport::ProgramUnderTest& program,
                                             const std::string& id) {
    return program.waitUntilSettled([&](const Views& views) { return visible(views, id); });
}

TEST(DetailProgramTest, AStationLinkOpensItsPageWhosePlayButtonPlays) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    options.args = {"https://www.tunora.de/s/radio-abendwind"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    const auto& env = program.environment();

    // The page, with the backend's name in its title and its genres on the stage.
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto info = visible(views, "DetailsVC.stageInfoLabel");
            return visible(views, "StationDetailsVC.playPauseBtn") &&
                   showsText(views, "Radio Abendwind") && info && !info->label.empty();
        },
        60))
        << program.output();
    EXPECT_NE(playerctl(env, "status"), "Playing");
    ASSERT_TRUE(program.waitUntilIdle());
    const std::string shot = std::string(TEST_BINARY_DIR) + "/DetailProgramTest-station.png";
    EXPECT_TRUE(program.screenshot(shot));

    // Its play button plays the station, and pauses it.
    auto button = settled(program, "StationDetailsVC.playPauseBtn");
    ASSERT_TRUE(button);
    ASSERT_TRUE(program.tap(*button));
    EXPECT_TRUE(waitFor([&] { return playerctl(env, "status") == "Playing"; }, 60))
        << program.output();
    EXPECT_TRUE(waitFor(
        [&] {
            return playerctl(env, "metadata xesam:artist").find("Abendwind") != std::string::npos ||
                   playerctl(env, "metadata xesam:album").find("Abendwind") != std::string::npos ||
                   playerctl(env, "metadata xesam:title").size() > 0;
        },
        30));
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*button));
    EXPECT_TRUE(waitFor([&] { return playerctl(env, "status") != "Playing"; }, 30))
        << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

bool inside(const testsupport::ViewInfo& v, const testsupport::ViewInfo& box) {
    return v.y >= box.y - 0.5 && v.y + v.height <= box.y + box.height + 0.5;
}

// The page is filled from the station the backend sent: its name and description in the info
// box, and below the other modules the similar stations' cards with their names, within the
// module (module lists that grew without end pushed them out of reach, and carousel cards
// slid out of their row as the page scrolled).
TEST(DetailProgramTest, AStationPageShowsItsNameDescriptionAndSimilarStations) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    options.args = {"https://www.tunora.de/s/radio-abendwind"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);

    auto described = [](const Views& views) {
        auto title = visible(views, "ExpandableInfoViewController.titleLabel");
        auto text = visible(views, "ExpandableInfoViewController.descriptionLabel");
        return title && title->label == "Radio Abendwind" && text &&
               (text->label + text->value).find("sendet rund um die Uhr") != std::string::npos;
    };
    ASSERT_TRUE(program.waitUntil(described, 60)) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());

    // Down to the similar stations, a few notches at a time.
    const std::vector<std::string> similar = {"Welle Rheinfeuer", "Radio Eichenwelle",
                                              "Welle Morgenrot"};
    auto similarShown = [&](const Views& views) {
        auto module = visible(views, "StationDetailsVC.similarStationsContainer");
        if (!module || module->y < 0 || module->y + module->height > 844) return false;
        for (const auto& name : similar) {
            bool found = false;
            for (const auto& v : views)
                if (!v.hidden && v.className == "Label" && v.label == name && inside(v, *module))
                    found = true;
            if (!found) return false;
        }
        return true;
    };
    // The similar stations come with the backend's answer: scroll on until they show.
    bool reached = false;
    const auto deadline = Clock::now() + std::chrono::duration<double>(testsupport::scaledWait(60));
    while (!(reached = similarShown(program.views())) && Clock::now() < deadline) {
        auto page = program.findByIdentifier("DetailsVC.scrollView");
        ASSERT_TRUE(page);
        ASSERT_TRUE(program.scroll(*page, 2));
        ASSERT_TRUE(program.waitUntilIdle());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/DetailProgramTest-similar.png"));
    if (!reached)
        for (const auto& v : program.views())
            if (!v.hidden)
                std::printf("%s %s '%s' %.0f,%.0f %.0fx%.0f\n", v.className.c_str(),
                            v.identifier.c_str(), v.label.c_str(), v.x, v.y, v.width, v.height);
    EXPECT_TRUE(reached) << program.output();

    // Back at the top the page still shows the station.
    auto page = program.findByIdentifier("DetailsVC.scrollView");
    ASSERT_TRUE(page);
    ASSERT_TRUE(program.scroll(*page, -40));
    EXPECT_TRUE(program.waitUntil(described, 30)) << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// A station's row in the search results, touched, pushes that station's page, which starts
// the station once it is on screen.
TEST(DetailProgramTest, AStationRowOpensItsPageWhichPlays) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    const auto& env = program.environment();
    std::string why;
    ASSERT_TRUE(testsupport::typeSearch(program, "abendwind", &why)) << why << program.output();
    const std::string name = "Radio Abendwind";
    // The station's row among the results, below the field.
    auto row = [&](const Views& views) -> std::optional<testsupport::ViewInfo> {
        for (const auto& v : views)
            if (!v.hidden && v.label == name && v.y > 150 && v.y < 700) return v;
        return std::nullopt;
    };
    EXPECT_NE(playerctl(env, "status"), "Playing");
    // The results are laid out again as the other kinds' answers arrive: the row is touched
    // once it holds still, and again if that touch found it moved.
    auto pageShown = [&](const Views& views) {
        auto title = visible(views, "ExpandableInfoViewController.titleLabel");
        return visible(views, "StationDetailsVC.playPauseBtn") && title && title->label == name;
    };
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        auto touched = program.waitUntilSettled(row);
        ASSERT_TRUE(touched) << program.output();
        ASSERT_TRUE(program.tap(*touched));
        opened = program.waitUntil(pageShown, 20);
    }
    EXPECT_TRUE(opened) << name << "\n" << program.output();
    EXPECT_TRUE(waitFor([&] { return playerctl(env, "status") == "Playing"; }, 60))
        << program.output();
    EXPECT_TRUE(waitFor(
        [&] {
            return playerctl(env, "metadata xesam:artist").find(name) != std::string::npos ||
                   playerctl(env, "metadata xesam:album").find(name) != std::string::npos ||
                   playerctl(env, "metadata xesam:title").find(name) != std::string::npos;
        },
        30))
        << playerctl(env, "metadata");
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// Reached by touch: the playing station's name in the full-screen player opens its page,
// whose play button pauses the station and plays it again.
TEST(DetailProgramTest, TheFullScreenPlayersNameOpensThePageByTouch) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    options.args = {"tunora://widget.tunora.de/radio-abendwind"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    const auto& env = program.environment();
    ASSERT_TRUE(waitFor([&] { return playerctl(env, "status") == "Playing"; }, 60))
        << program.output();
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) { return visible(views, "StickyPlayerVC.nameLabel").has_value(); },
        60))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    auto bar = program.findByIdentifier("StickyPlayerVC.nameLabel");
    ASSERT_TRUE(bar);
    ASSERT_TRUE(program.tap(*bar));
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto name = visible(views, "FullscreenPlayerVC.nameLabel");
            return name && name->y < 700;
        },
        30))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    auto name = program.findByIdentifier("FullscreenPlayerVC.nameLabel");
    ASSERT_TRUE(name);
    ASSERT_TRUE(program.tap(*name));
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            return visible(views, "StationDetailsVC.playPauseBtn") &&
                   showsText(views, "Radio Abendwind");
        },
        60))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    auto button = program.findByIdentifier("StationDetailsVC.playPauseBtn");
    ASSERT_TRUE(button);
    ASSERT_TRUE(program.tap(*button));
    EXPECT_TRUE(waitFor([&] { return playerctl(env, "status") != "Playing"; }, 30))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*button));
    EXPECT_TRUE(waitFor([&] { return playerctl(env, "status") == "Playing"; }, 60))
        << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

testsupport::ProgramUnderTest::Options linkOptions(const std::string& link,
                                                   std::vector<std::string> env = {}) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    for (auto& e : env) options.env.push_back(std::move(e));
    options.args = {link};
    return options;
}

bool favouriteShown(const Views& views, const std::string& id) {
    auto fav = visible(views, id);
    return fav && fav->hasTraits(1ull << 3);
}

// A podcast link opens its page with the backend's name and episodes; its favourite is kept
// after a restart. An episode link opens the episode's page with its title and description.
TEST(DetailProgramTest, PodcastAndEpisodeLinksOpenTheirPagesAndTheFavouriteIsKept) {
    // A folder of its own: copies of this test run at once do not share the kept home.
    testsupport::TempDir keptDir;
    ASSERT_FALSE(keptDir.path().empty());
    const std::string kept = keptDir.file("home");
    {
        testsupport::ProgramUnderTest program(
            linkOptions("https://www.tunora.de/p/nachgefragt-radio-abendwind"));
        TESTSUPPORT_START_PROGRAM(program);
        ASSERT_TRUE(program.waitUntil(
            [&](const Views& views) {
                return visible(views, "PodcastDetailsVC.favBtn") &&
                       showsText(views, "Nachgefragt – Radio Abendwind") &&
                       showsText(views, "Folge 8: Midnight Train");
            },
            60))
            << program.output();
        ASSERT_TRUE(program.waitUntilIdle());
        EXPECT_TRUE(
            program.screenshot(std::string(TEST_BINARY_DIR) + "/DetailProgramTest-podcast.png"));
        auto fav = settled(program, "PodcastDetailsVC.favBtn");
        ASSERT_TRUE(fav);
        EXPECT_FALSE(fav->hasTraits(1ull << 3));
        ASSERT_TRUE(program.tap(*fav));
        ASSERT_TRUE(program.waitUntil(
            [&](const Views& views) { return favouriteShown(views, "PodcastDetailsVC.favBtn"); },
            30))
            << "touched at " << fav->x << "," << fav->y << ", now " <<
            [&] {
                auto now = program.findByIdentifier("PodcastDetailsVC.favBtn");
                return now ? std::to_string(now->x) + "," + std::to_string(now->y) : "gone";
            }()
            << program.output();
        ASSERT_TRUE(program.waitUntilIdle());
        EXPECT_EQ(program.stop(), 0) << program.output();
        std::filesystem::copy(program.home(), kept, std::filesystem::copy_options::recursive);
    }
    {
        testsupport::ProgramUnderTest program(linkOptions(
            "https://www.tunora.de/p/nachgefragt-radio-abendwind", {"TUNORA_HOME=" + kept}));
        TESTSUPPORT_START_PROGRAM(program);
        EXPECT_TRUE(program.waitUntil(
            [&](const Views& views) { return favouriteShown(views, "PodcastDetailsVC.favBtn"); },
            60))
            << program.output();
        EXPECT_EQ(program.stop(), 0) << program.output();
    }

    testsupport::ProgramUnderTest program(
        linkOptions("https://www.tunora.de/p/nachgefragt-radio-abendwind/700001"));
    TESTSUPPORT_START_PROGRAM(program);
    EXPECT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto text = visible(views, "EpisodeDetailsVC.episodeDescriptionTextView");
            return visible(views, "EpisodeDetailsVC.playPauseBtn") &&
                   showsText(views, "Folge 8: Midnight Train") && text &&
                   (text->label + text->value).find("Sommerregen") != std::string::npos;
        },
        60))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/DetailProgramTest-episode.png"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// The podcast favourites the settings file of the running program's home keeps.
std::vector<std::string> keptPodcastFavourites(const testsupport::ProgramUnderTest& program) {
    std::vector<std::string> out;
    auto stored = foundation::plist::readFile(program.home() + "/config/defaults.plist");
    if (stored)
        if (const auto* items = stored->value["PodcastFavoriteSubdomains"].ifArray())
            for (const auto& item : *items) out.push_back(item.stringValue());
    return out;
}

// A favourite made in the running program reaches its settings file while it runs (written
// off its main loop, shortly after); one taken off just before the program ends reaches it
// by the end.
TEST(DetailProgramTest, AFavouriteReachesTheSettingsFileWhileRunningAndAtTheEnd) {
    const std::vector<std::string> favourite = {"nachgefragt-radio-abendwind"};
    testsupport::ProgramUnderTest program(
        linkOptions("https://www.tunora.de/p/nachgefragt-radio-abendwind"));
    TESTSUPPORT_START_PROGRAM(program);
    auto fav = settled(program, "PodcastDetailsVC.favBtn");
    ASSERT_TRUE(fav) << program.output();
    ASSERT_TRUE(program.tap(*fav));
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) { return favouriteShown(views, "PodcastDetailsVC.favBtn"); }, 30))
        << program.output();
    EXPECT_TRUE(waitFor([&] { return keptPodcastFavourites(program) == favourite; }, 30))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    fav = settled(program, "PodcastDetailsVC.favBtn");
    ASSERT_TRUE(fav);
    ASSERT_TRUE(program.tap(*fav));
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) { return !favouriteShown(views, "PodcastDetailsVC.favBtn"); }, 30))
        << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
    EXPECT_TRUE(keptPodcastFavourites(program).empty());
}

// Pulling the station page down in the running program refreshes it: the backend is asked
// for the station again.
TEST(DetailProgramTest, PullingTheStationPageAsksTheBackendAgain) {
    testsupport::ProgramUnderTest program(linkOptions("https://www.tunora.de/s/radio-abendwind"));
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto title = visible(views, "ExpandableInfoViewController.titleLabel");
            return title && title->label == "Radio Abendwind";
        },
        60))
        << program.output();
    // The station's own details.
    auto asked = [&] {
        int n = 0;
        const auto log = program.requestLog();
        for (std::size_t i = 0; i < log.count(); ++i) {
            const std::string target = log[i]["target"].stringValue();
            if (target.rfind("/stations/details", 0) == 0 &&
                target.find("radio-abendwind") != std::string::npos)
                ++n;
        }
        return n;
    };
    ASSERT_TRUE(waitFor([&] { return asked() > 0; }, 30));
    ASSERT_TRUE(program.waitUntilIdle());
    const int before = asked();
    auto page = program.findByIdentifier("DetailsVC.scrollView");
    ASSERT_TRUE(page);
    auto stage = program.findByIdentifier("DetailsVC.stage");
    ASSERT_TRUE(stage);
    // From the middle of the page, a slow pull of 300 points.
    testsupport::ViewInfo from = *page;
    from.y = stage->y + stage->height + 40;
    from.height = 2;
    ASSERT_TRUE(program.drag(from, 0, 300, 1.0));
    EXPECT_TRUE(waitFor([&] { return asked() > before; }, 30)) << before << "\n"
                                                               << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
