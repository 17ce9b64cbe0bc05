// The player screens in the real program: a station started by its link shows the
// mini-player bar with its name, the stream's ICY title and a working play/pause; a tap on
// the bar opens the full-screen player with the same station.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "testsupport/ProgramUnderTest.h"

namespace {

using Views = std::vector<testsupport::ViewInfo>;
using Clock = std::chrono::steady_clock;

std::string value(const std::vector<std::string>& env, const std::string& key) {
    for (const auto& e : env)
        if (e.rfind(key + "=", 0) == 0) return e.substr(key.size() + 1);
    return {};
}

// playerctl on the program's private bus: what MPRIS clients see.
std::string playerctl(const std::vector<std::string>& env, const std::string& command) {
    const std::string line = "DBUS_SESSION_BUS_ADDRESS='" + value(env, "DBUS_SESSION_BUS_ADDRESS") +
                             "' playerctl " + command + " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(line.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

std::optional<testsupport::ViewInfo> visible(const Views& views, const std::string& id) {
    for (const auto& v : views)
        if (v.identifier == id && !v.hidden && v.width > 0) return v;
    return std::nullopt;
}

testsupport::ProgramUnderTest::Options playingOptions() {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    options.args = {"tunora://widget.tunora.de/radio-abendwind"};
    return options;
}

TEST(PlayerProgramTest, ThePlayingStationShowsInTheBarAndATapOpensTheFullScreenPlayer) {
    testsupport::ProgramUnderTest program(playingOptions());
    TESTSUPPORT_START_PROGRAM(program);
    const auto& env = program.environment();
    ASSERT_TRUE(waitFor([&] { return playerctl(env, "status") == "Playing"; }, 60))
        << program.output();

    // The bar: the station's name and the ICY title of its stream.
    std::string title;
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto name = visible(views, "StickyPlayerVC.nameLabel");
            auto song = visible(views, "StickyPlayerVC.nowPlayingLabel");
            if (!name || name->label != "Radio Abendwind" || !song || song->label.empty())
                return false;
            title = song->label;
            return true;
        },
        60))
        << program.output();
    EXPECT_EQ(title, playerctl(env, "metadata xesam:title")) << program.output();

    // Its play/pause button pauses and plays again.
    ASSERT_TRUE(program.waitUntilIdle());
    auto button = program.findByIdentifier("StickyPlayerVC.playPauseBtn");
    ASSERT_TRUE(button);
    ASSERT_TRUE(program.tap(*button));
    EXPECT_TRUE(waitFor([&] { return playerctl(env, "status") != "Playing"; }, 30))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*button));
    EXPECT_TRUE(waitFor([&] { return playerctl(env, "status") == "Playing"; }, 60))
        << program.output();

    // A tap on the bar opens the full-screen player with the same station and title.
    ASSERT_TRUE(program.waitUntilIdle());
    auto name = program.findByIdentifier("StickyPlayerVC.nameLabel");
    ASSERT_TRUE(name);
    ASSERT_TRUE(program.tap(*name));
    EXPECT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto full = visible(views, "FullscreenPlayerVC.nameLabel");
            auto song = visible(views, "FullscreenPlayerVC.nowPlayingLabel");
            return full && full->label == "Radio Abendwind" && full->y < 700 && song &&
                   !song->label.empty();
        },
        30))
        << program.output();
    EXPECT_TRUE(program.waitUntilIdle());
    const std::string shot = std::string(TEST_BINARY_DIR) + "/PlayerProgramTest-fullscreen.png";
    EXPECT_TRUE(program.screenshot(shot));

    // Its play button pauses as well.
    auto fullButton = program.findByIdentifier("FullscreenPlayerVC.playPauseBtn");
    ASSERT_TRUE(fullButton);
    ASSERT_TRUE(program.tap(*fullButton));
    EXPECT_TRUE(waitFor([&] { return playerctl(env, "status") != "Playing"; }, 30))
        << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
