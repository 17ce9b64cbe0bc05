// The real program started with the car plugged in: the head unit's window opens beside the
// main one, its tabs and lists are browsed by touch and knob, and a station started there
// plays (the desktop's media controls say so).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "testsupport/ProgramUnderTest.h"
#include "testsupport/XInput.h"

namespace {

using testsupport::ViewInfo;

testsupport::ProgramUnderTest::Options carOptions() {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.args = {"--car"};
    return options;
}

std::optional<ViewInfo> find(const std::vector<ViewInfo>& views, const std::string& identifier,
                             const std::string& label = {}) {
    for (const auto& v : views)
        if ((identifier.empty() || v.identifier == identifier) &&
            (label.empty() || v.label == label) && !v.hidden)
            return v;
    return std::nullopt;
}

class CarProgramTest : public ::testing::Test {
protected:
    // A click on a view of the car's window (the views' frames are its points, 1:1).
    bool tapInCar(testsupport::ProgramUnderTest& program, const ViewInfo& view) {
        return program.tapInWindowNamed("Tunora Vantra Car", view);
    }
    bool keyInCar(testsupport::ProgramUnderTest& program, const std::string& key) {
        auto window = program.input().findWindowNamed("Tunora Vantra Car");
        if (!window) return false;
        program.input().focus(*window);
        return program.key(key);
    }
};

TEST_F(CarProgramTest, TheCarWindowBrowsesAndPlaysAStation) {
    testsupport::ProgramUnderTest program(carOptions());
    TESTSUPPORT_START_PROGRAM(program);

    // The car's tab bar shows in a window of its own beside the main window.
    std::optional<ViewInfo> radioTab;
    int carWindow = -1;
    ASSERT_TRUE(program.waitUntil([&](const std::vector<ViewInfo>& views) {
        auto myStuff = find(views, "car.tab.0", "My Stuff");
        radioTab = find(views, "car.tab.1", "Radio");
        if (myStuff) carWindow = myStuff->window;
        return myStuff && radioTab;
    })) << program.output();
    EXPECT_GT(carWindow, 0);
    ASSERT_TRUE(program.input().findWindowNamed("Tunora Vantra Car"));

    // The radio tab: its lists fill in once the backend answered (3 s after each list).
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(tapInCar(program, *radioTab));
    // Wait until the local and top lists both show artworks and the screen holds still
    // (sections fill in as answers arrive, moving the rows below them).
    std::optional<ViewInfo> artwork;
    std::string last;
    int still = 0;
    ASSERT_TRUE(program.waitUntil(
        [&](const std::vector<ViewInfo>& views) {
            std::string now;
            int artworks = 0;
            artwork.reset();
            for (const auto& v : views)
                if (v.window == carWindow) {
                    now += v.label + "@" + std::to_string(int(v.y)) + ";";
                    if (v.label == "Show all 1") {
                        ++artworks;
                        if (!artwork) artwork = v;
                    }
                }
            still = now == last ? still + 1 : 0;
            last = now;
            return artworks >= 2 && still >= 40;
        },
        60))
        << program.output() << testsupport::describeWindow(program.views(), carWindow);
    const std::string shot = std::string(TEST_BINARY_DIR) + "/CarProgramTest-radio.png";
    {
        auto window = program.input().findWindowNamed("Tunora Vantra Car");
        auto pixels = window ? program.input().capture(*window) : std::nullopt;
        ASSERT_TRUE(pixels && pixels->writePNG(shot));
    }

    // A station's artwork plays it: now playing opens, the player reports playing.
    ASSERT_TRUE(tapInCar(program, *artwork));
    std::optional<ViewInfo> nowPlaying;
    ASSERT_TRUE(program.waitUntil([&](const std::vector<ViewInfo>& views) {
        nowPlaying = find(views, "car.nowPlaying.title");
        return bool(nowPlaying);
    })) << program.output();
    auto status = [&] {
        return testsupport::playerctl(program.environment(), "--player=tunora status");
    };
    bool playing = false;
    for (int i = 0; i < 300 && !playing; ++i) {
        playing = status() == "Playing";
        if (!playing) program.waitUntil([](const auto&) { return false; }, 0.1);
    }
    EXPECT_TRUE(playing) << status() << "\n" << program.output();

    // Now playing shows the stream's title as the stream sends it.
    std::string title;
    EXPECT_TRUE(program.waitUntil(
        [&](const std::vector<ViewInfo>& views) {
            auto t = find(views, "car.nowPlaying.title");
            title = t ? t->label : "";
            return !title.empty() && title != "Not Playing";
        },
        30))
        << title;
    // The artwork is read out as such, with what it shows.
    auto art = program.waitForIdentifier("car.nowPlaying.artwork");
    ASSERT_TRUE(art) << testsupport::describeWindow(program.views(), carWindow);
    EXPECT_EQ(art->label, "Artwork");
    EXPECT_FALSE(art->value.empty());
    // The desktop's media controls get the artwork as a file below the program's own home.
    std::string artUrl;
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            artUrl = testsupport::playerctl(program.environment(),
                                            "--player=tunora metadata mpris:artUrl");
            return !artUrl.empty();
        },
        30))
        << "MPRIS metadata:\n"
        << testsupport::playerctl(program.environment(), "--player=tunora metadata")
        << "\ncar artwork: "
        << (program.findByIdentifier("car.nowPlaying.artwork")
                ? program.findByIdentifier("car.nowPlaying.artwork")->value
                : "gone")
        << "\n"
        << program.output();
    EXPECT_EQ(artUrl.rfind("file://" + program.home() + "/", 0), 0u) << artUrl;
    // The play/pause control pauses the live stream; the car and the desktop's media controls
    // then say paused, and the control offers play, which resumes it.
    auto playPause = program.waitForIdentifier("car.nowPlaying.playPause");
    ASSERT_TRUE(playPause) << testsupport::describeWindow(program.views(), carWindow);
    EXPECT_EQ(playPause->label, "Pause");
    ASSERT_TRUE(tapInCar(program, *playPause));
    EXPECT_TRUE(testsupport::waitFor([&] { return status() == "Paused"; }, 30)) << status();
    EXPECT_TRUE(program.waitUntil([&](const std::vector<ViewInfo>& views) {
        auto control = find(views, "car.nowPlaying.playPause");
        return control && control->label == "Play" && find(views, "", "❚❚ Paused");
    })) << testsupport::describeWindow(program.views(), carWindow);
    {
        auto window = program.input().findWindowNamed("Tunora Vantra Car");
        auto pixels = window ? program.input().capture(*window) : std::nullopt;
        ASSERT_TRUE(pixels &&
                    pixels->writePNG(std::string(TEST_BINARY_DIR) + "/CarProgramTest-paused.png"));
    }
    playPause = program.waitForIdentifier("car.nowPlaying.playPause");
    ASSERT_TRUE(playPause && tapInCar(program, *playPause));
    EXPECT_TRUE(testsupport::waitFor([&] { return status() == "Playing"; }, 30)) << status();
    EXPECT_TRUE(program.waitUntil([&](const std::vector<ViewInfo>& views) {
        auto control = find(views, "car.nowPlaying.playPause");
        return control && control->label == "Pause" && find(views, "", "▶ Playing");
    })) << testsupport::describeWindow(program.views(), carWindow);

    // The main window's mini player follows: it names the station the car started.
    std::string station;
    EXPECT_TRUE(program.waitUntil([&](const std::vector<ViewInfo>& views) {
        auto sub = find(views, "car.nowPlaying.subtitle");
        station = sub ? sub->label.substr(0, sub->label.find(" — ")) : "";
        if (station.empty()) return false;
        for (const auto& v : views)
            if (v.window != carWindow && v.label == station) return true;
        return false;
    })) << station;
    {
        auto window = program.input().findWindowNamed("Tunora Vantra Car");
        auto pixels = window ? program.input().capture(*window) : std::nullopt;
        ASSERT_TRUE(pixels && pixels->writePNG(std::string(TEST_BINARY_DIR) +
                                               "/CarProgramTest-nowplaying.png"));
    }

    // Back by touch: the tab bar again.
    auto back = program.waitForLabel("Back");
    ASSERT_TRUE(back && tapInCar(program, *back));
    EXPECT_TRUE(program.waitUntil([&](const std::vector<ViewInfo>& views) {
        return find(views, "car.tab.1", "Radio") && !find(views, "car.nowPlaying.title");
    })) << program.output();

    // The image row's title pushes the whole list; a row of it plays its station.
    std::optional<ViewInfo> listTitle;
    for (const auto& v : program.views())
        if (v.window == carWindow && v.label == "Show all" &&
            std::abs(v.y - (artwork->y - 32)) < 12)
            listTitle = v;
    ASSERT_TRUE(listTitle) << testsupport::describeWindow(program.views(), carWindow);
    ASSERT_TRUE(tapInCar(program, *listTitle));
    std::optional<ViewInfo> firstRow;
    ASSERT_TRUE(program.waitUntil([&](const std::vector<ViewInfo>& views) {
        auto title = find(views, "car.title");
        if (!title || title->label == "Radio" || !find(views, "", "Back")) return false;
        firstRow.reset();
        for (const auto& v : views)
            if (v.window == carWindow && v.y > 48 && v.y < 70 && v.x < 200 && !v.label.empty() &&
                v.className == "Label")
                firstRow = v;
        return bool(firstRow);
    })) << testsupport::describeWindow(program.views(), carWindow);
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(tapInCar(program, *firstRow));
    EXPECT_TRUE(program.waitUntil([&](const std::vector<ViewInfo>& views) {
        auto sub = find(views, "car.nowPlaying.subtitle");
        return sub && sub->label.rfind(firstRow->label, 0) == 0;
    })) << firstRow->label
        << testsupport::describeWindow(program.views(), carWindow);
    // Back to the list: its row carries the playing mark.
    ASSERT_TRUE(keyInCar(program, "BackSpace"));
    EXPECT_TRUE(program.waitForLabel("Playing"));
    // Back with the knob's back key: the tab bar again.
    ASSERT_TRUE(keyInCar(program, "BackSpace"));
    EXPECT_TRUE(program.waitUntil([&](const std::vector<ViewInfo>& views) {
        return find(views, "car.tab.1", "Radio") && !find(views, "", "Back");
    })) << program.output();

    // The knob: on the radio tab's first row (the local stations), right onto its first
    // artwork and Enter plays it; Backspace and left then lead to my stuff.
    ASSERT_TRUE(keyInCar(program, "Right"));
    ASSERT_TRUE(keyInCar(program, "Return"));
    EXPECT_TRUE(program.waitUntil([&](const std::vector<ViewInfo>& views) {
        return bool(find(views, "car.nowPlaying.title"));
    })) << testsupport::describeWindow(program.views(), carWindow);
    ASSERT_TRUE(keyInCar(program, "BackSpace"));
    ASSERT_TRUE(keyInCar(program, "Left"));
    EXPECT_TRUE(program.waitUntil([&](const std::vector<ViewInfo>& views) {
        auto title = find(views, "car.title");
        return title && title->label == "My Stuff";
    })) << testsupport::describeWindow(program.views(), carWindow);

    // Closing the car's window unplugs the car; the program goes on with its main window.
    auto window = program.input().findWindowNamed("Tunora Vantra Car");
    ASSERT_TRUE(window);
    program.input().requestClose(*window);
    EXPECT_TRUE(program.waitUntil([&](const std::vector<ViewInfo>& views) {
        return !find(views, "car.tab.0") && find(views, "", "Search");
    })) << testsupport::describeWindow(program.views(), carWindow);
    // The views go first; the display server drops the window a moment later.
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return !program.input().findWindowNamed("Tunora Vantra Car"); }, 10));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
