// The car window beside the main one (started with "--car"): its radio tab by touch, a
// station's artwork plays it, the desktop's media controls and the main window's mini player
// follow, and the car's back button returns to its tabs.
#include "Journey.h"

namespace {

using namespace e2e;

constexpr const char* kCarWindow = "Tunora Vantra Car";

bool tapInCar(testsupport::ProgramUnderTest& program, const ViewInfo& view) {
    return program.tapInWindowNamed(kCarWindow, view);
}

std::optional<ViewInfo> inCar(const Views& views, int window, const std::string& identifier,
                              const std::string& label = {}) {
    for (const auto& v : views)
        if (v.window == window && !v.hidden && (identifier.empty() || v.identifier == identifier) &&
            (label.empty() || v.label == label))
            return v;
    return std::nullopt;
}

TEST(CarJourneyTest, TheCarWindowPlaysAStationAndGoesBack) {
    testsupport::ProgramUnderTest program(options({"--car"}));
    TESTSUPPORT_START_PROGRAM(program);
    int car = -1;
    std::optional<ViewInfo> radioTab;
    ASSERT_TRUE(program.waitUntil([&](const Views& views) {
        for (const auto& v : views)
            if (v.identifier == "car.tab.1" && v.label == "Radio" && !v.hidden) {
                radioTab = v;
                car = v.window;
            }
        return radioTab.has_value();
    })) << program.output();
    EXPECT_GT(car, 0) << "the car has a window of its own";
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(tapInCar(program, *radioTab));

    // The first station of the first section (local stations), once it has filled in and the
    // tab holds still: the sections below may still fill in later, which moves only what lies
    // below it. (The first artwork of any row could move down under the tap.)
    std::optional<ViewInfo> artwork;
    std::string last;
    int still = 0;
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            std::string now;
            artwork.reset();
            for (const auto& v : views)
                if (v.window == car) {
                    now += v.label + "@" + std::to_string(int(v.y)) + ";";
                    if (v.identifier == "car.artwork.0.0.0") artwork = v;
                }
            still = now == last ? still + 1 : 0;
            last = now;
            return artwork && still >= 40;
        },
        60))
        << "still for " << still << " looks at: " << last << "\n"
        << program.output();
    {
        auto window = program.input().findWindowNamed(kCarWindow);
        auto pixels = window ? program.input().capture(*window) : std::nullopt;
        ASSERT_TRUE(pixels &&
                    pixels->writePNG(std::string(TEST_BINARY_DIR) + "/e2e-car-radio.png"));
    }
    ASSERT_TRUE(tapInCar(program, *artwork));
    const bool nowPlayingShown = program.waitUntil(
        [&](const Views& views) { return inCar(views, car, "car.nowPlaying.title").has_value(); });
    if (!nowPlayingShown) {
        auto window = program.input().findWindowNamed(kCarWindow);
        auto pixels = window ? program.input().capture(*window) : std::nullopt;
        if (pixels) pixels->writePNG(std::string(TEST_BINARY_DIR) + "/e2e-car-after-tap.png");
    }
    ASSERT_TRUE(nowPlayingShown) << "tapped " << artwork->label << " at " << artwork->midX() << ","
                                 << artwork->midY() << "; the car window now holds:\n"
                                 << testsupport::describeWindow(program.views(), car)
                                 << program.output();
    EXPECT_TRUE(waitFor([&] { return playerctl(program, "status") == "Playing"; }, 60))
        << playerctl(program, "status") << "\n"
        << program.output();

    // Now playing shows the stream's title once it arrives.
    std::string title;
    EXPECT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto t = inCar(views, car, "car.nowPlaying.title");
            title = t ? t->label : "";
            return !title.empty() && title != "Not Playing";
        },
        30))
        << title;

    // The main window's mini player names the station the car started.
    std::string station;
    EXPECT_TRUE(program.waitUntil([&](const Views& views) {
        auto sub = inCar(views, car, "car.nowPlaying.subtitle");
        station = sub ? sub->label.substr(0, sub->label.find(" — ")) : "";
        auto bar = byIdentifier(views, "StickyPlayerVC.nameLabel");
        return !station.empty() && bar && bar->window != car && bar->label == station;
    })) << station;
    {
        auto window = program.input().findWindowNamed(kCarWindow);
        auto pixels = window ? program.input().capture(*window) : std::nullopt;
        ASSERT_TRUE(pixels &&
                    pixels->writePNG(std::string(TEST_BINARY_DIR) + "/e2e-car-nowplaying.png"));
    }
    shoot(program, "car-main-window");
    {
        // The stream's title changes as the station plays, and the station is the first of a
        // list whose order the backend varies from run to run: both lines are masked.
        auto song = program.findByIdentifier("car.nowPlaying.title");
        auto sub = program.findByIdentifier("car.nowPlaying.subtitle");
        ASSERT_TRUE(song && sub);
        expectLooksLikeReference(program, "car-nowplaying", {maskOf(*song), maskOf(*sub)},
                                 kCarWindow);
    }

    // Back: the car's tabs again, still playing.
    auto back = program.waitForLabel("Back");
    ASSERT_TRUE(back && tapInCar(program, *back));
    EXPECT_TRUE(program.waitUntil([&](const Views& views) {
        return inCar(views, car, "car.tab.1", "Radio") &&
               !inCar(views, car, "car.nowPlaying.title");
    })) << program.output();
    EXPECT_EQ(playerctl(program, "status"), "Playing");
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
