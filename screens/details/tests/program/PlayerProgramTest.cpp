// The player screens in the real program: a station started by its link shows the
// mini-player bar with its name, the stream's ICY title and a working play/pause; a tap on
// the bar opens the full-screen player with the same station, which keeps its place while the
// pre-roll screen and a first favourite's card come over it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "testsupport/ChildProcess.h"
#include "testsupport/ProgramUnderTest.h"

namespace {

using Views = std::vector<testsupport::ViewInfo>;

// playerctl on the program's private bus: what MPRIS clients see.
using testsupport::playerctl;

using testsupport::waitFor;

using testsupport::visible;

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

    // A downward drag on the player closes it back into the bar.
    ASSERT_TRUE(program.waitUntilIdle());
    auto fullName = program.findByIdentifier("FullscreenPlayerVC.nameLabel");
    ASSERT_TRUE(fullName);
    ASSERT_TRUE(program.drag(*fullName, 0, 500, 0.3));
    EXPECT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto full = visible(views, "FullscreenPlayerVC.nameLabel");
            auto bar = visible(views, "StickyPlayerVC.nameLabel");
            return (!full || full->y > 844) && bar && bar->y > 700;
        },
        30))
        << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace

namespace {

// A fault for every request of `path` on the development backend (its control path).
bool failPath(const std::string& base, const std::string& path) {
    httplib::Client client(base);
    auto res = client.Post("/_control/faults?path=" + path + "&status=500", "", "text/plain");
    return res && res->status == 200;
}

// A station whose streams all fail: the program offers its similar stations in the sheet,
// which reveals them once the backend answered.
TEST(PlayerProgramTest, AStreamFailingForGoodShowsTheAlternativesSheet) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    std::string base = program.backendURL();
    if (!base.empty() && base.back() == '/') base.pop_back();
    for (const char* path :
         {"/streams/radio-abendwind-80er.mp3", "/streams/radio-abendwind-80er.aac",
          "/streams/radio-abendwind-80er.m3u", "/streams/radio-abendwind-80er.pls"})
        ASSERT_TRUE(failPath(base, path)) << path;
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    // A second start hands its link to the running program, as a desktop does.
    testsupport::ChildProcess second(
        {TUNORA_VANTRA_PROGRAM, "tunora://widget.tunora.de/radio-abendwind-80er"},
        program.environment(), program.home() + "/second.log");
    EXPECT_EQ(second.wait(60), 0);

    EXPECT_TRUE(program.waitUntil(
        [&](const Views& views) {
            return visible(views, "AlternativeStationsVC.titleLabel").has_value();
        },
        120))
        << program.output();
    // The backend's similar stations arrive and the sheet shows them.
    EXPECT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto subtitle = visible(views, "AlternativeStationsVC.subtitleLabel");
            return subtitle && !subtitle->label.empty() && subtitle->height > 0;
        },
        60))
        << program.output();
    EXPECT_TRUE(program.waitUntilIdle());
    const std::string shot = std::string(TEST_BINARY_DIR) + "/PlayerProgramTest-alternatives.png";
    EXPECT_TRUE(program.screenshot(shot));
    // Each card's name comes to lie whole inside the sheet's stations area, which cuts what
    // passes it (the sheet grows in place as the stations arrive, so this is waited for).
    auto wholeNames = [](const Views& views) {
        const auto area = visible(views, "AlternativeStationsVC.similarStationsContainer");
        int whole = 0;
        if (!area) return whole;
        for (const auto& card : views) {
            if (card.hidden || card.className != "StationCarouselCell" ||
                card.label.rfind("Play ", 0) != 0 || card.x < 0 || card.x + card.width > 390)
                continue;
            const std::string name = card.label.substr(5);
            for (const auto& v : views)
                if (v.className == "Label" && v.label == name && !v.hidden &&
                    std::abs(v.x - card.x) < card.width && v.y >= area->y &&
                    v.y + v.height <= area->y + area->height + 0.5)
                    ++whole;
        }
        return whole;
    };
    EXPECT_TRUE(program.waitUntil([&](const Views& views) { return wholeNames(views) >= 3; }, 60))
        << "the stations' names are not whole in the sheet; see " << shot;

    // A tap on a card of the sheet's carousel leaves the sheet and pushes that station's page
    // on the selected tab.
    std::optional<testsupport::ViewInfo> card;
    for (const auto& v : program.views())
        if (!v.hidden && v.className == "StationCarouselCell" && v.label.rfind("Play ", 0) == 0 &&
            v.x >= 0 && v.x + v.width <= 390) {
            card = v;
            break;
        }
    ASSERT_TRUE(card) << program.output();
    const std::string name = card->label.substr(5);
    ASSERT_TRUE(program.tap(*card));
    EXPECT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto title = visible(views, "ExpandableInfoViewController.titleLabel");
            return !visible(views, "AlternativeStationsVC.titleLabel") &&
                   visible(views, "StationDetailsVC.playPauseBtn") && title && title->label == name;
        },
        60))
        << name << "\n"
        << program.output();
    EXPECT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) +
                                   "/PlayerProgramTest-alternative-page.png"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace

namespace {

// Where a view is shown now, by its identifier; nullopt while it is not shown.
std::optional<testsupport::ViewInfo> shownNow(testsupport::ProgramUnderTest& program,
                                              const std::string& identifier) {
    return visible(program.views(), identifier);
}

// The full-screen player stays where it opened while the pre-roll screen and then the card of
// a first favourite come over it and go: its close button sits below the status bar the whole
// time, and a tap where it was first seen closes the player.
TEST(PlayerProgramTest, TheFullScreenPlayerKeepsItsPlaceUnderThePrerollAndTheFirstFavouriteCard) {
    testsupport::ProgramUnderTest::Options options = playingOptions();
    // No ad-free start: every start comes with a pre-roll.
    options.backendArgs = {"--remote-config", "prerolls_after_stream_starts=0"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    const auto& env = program.environment();
    ASSERT_TRUE(waitFor([&] { return playerctl(env, "status") == "Playing"; }, 90))
        << program.output();
    auto bar = program.waitUntilSettled(
        [](const Views& views) { return visible(views, "StickyPlayerVC.nameLabel"); });
    ASSERT_TRUE(bar) << program.output();
    ASSERT_TRUE(program.tap(*bar));
    auto opened = program.waitUntilSettled([](const Views& views) {
        auto name = visible(views, "FullscreenPlayerVC.nameLabel");
        return name && name->y < 700 ? visible(views, "FullscreenPlayerVC.closeBtn") : std::nullopt;
    });
    ASSERT_TRUE(opened) << program.output();
    // The status bar's 47 points stay free.
    EXPECT_GE(opened->y, 47) << opened->y;
    auto samePlace = [&](const char* when) {
        auto now = shownNow(program, "FullscreenPlayerVC.closeBtn");
        ASSERT_TRUE(now) << when;
        EXPECT_EQ(now->y, opened->y) << when;
        EXPECT_EQ(now->x, opened->x) << when;
    };

    // Paused and played again from the player: the pre-roll comes over it and goes.
    auto play = program.findByIdentifier("FullscreenPlayerVC.playPauseBtn");
    ASSERT_TRUE(play);
    ASSERT_TRUE(program.tap(*play));
    ASSERT_TRUE(waitFor([&] { return playerctl(env, "status") != "Playing"; }, 30))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*play));
    auto advertisement = [](const Views& views) {
        for (const auto& v : views)
            if (v.label == "Advertisement" && !v.hidden) return true;
        return false;
    };
    ASSERT_TRUE(program.waitUntil(advertisement, 60)) << program.output();
    ASSERT_TRUE(program.waitUntil([&](const Views& views) { return !advertisement(views); }, 60))
        << program.output();
    ASSERT_TRUE(waitFor([&] { return playerctl(env, "status") == "Playing"; }, 60))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    samePlace("after the pre-roll");

    // The first favourite brings its card over the player; the player stays put under it and
    // after it.
    auto fav = program.findByIdentifier("FullscreenPlayerVC.favBtn");
    ASSERT_TRUE(fav);
    ASSERT_TRUE(program.tap(*fav));
    auto card = [](const Views& views) {
        for (const auto& v : views)
            if (v.className == "FirstFeedback" && !v.hidden) return true;
        return false;
    };
    ASSERT_TRUE(program.waitUntil(card, 30)) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    samePlace("under the card");
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) +
                                   "/PlayerProgramTest-first-favourite-card.png"));
    ASSERT_TRUE(program.waitUntil([&](const Views& views) { return !card(views); }, 30))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    samePlace("after the card");
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/PlayerProgramTest-after-covers.png"));

    // A tap where the close button was first seen closes the player.
    ASSERT_TRUE(program.tap(*opened));
    EXPECT_TRUE(program.waitUntil(
        [](const Views& views) {
            auto full = visible(views, "FullscreenPlayerVC.nameLabel");
            return !full || full->y > 844;
        },
        30))
        << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
