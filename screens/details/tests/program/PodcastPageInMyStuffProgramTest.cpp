// A podcast page pushed inside My stuff (My favourite podcasts → the podcast's row) plays an
// episode from its row's play button, as the same page opened from a link does.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "testsupport/ProgramUnderTest.h"

namespace {

using Views = std::vector<testsupport::ViewInfo>;
using testsupport::playerctl;
using testsupport::ViewInfo;
using testsupport::visible;
using testsupport::waitFor;

struct Podcast {
    const char* name;
    const char* episode;
};
constexpr Podcast kNachgefragt{"Nachgefragt – Radio Abendwind", "Folge 8: Midnight Train"};
constexpr Podcast kUngeloest{"Ungelöst – Welle Stadtpuls", "Folge 25: Ocean Drive"};

std::optional<ViewInfo> lastMatching(const Views& views,
                                     const std::function<bool(const ViewInfo&)>& f) {
    std::optional<ViewInfo> found;
    for (const auto& v : views)
        if (!v.hidden && v.width > 0 && v.height > 0 && f(v)) found = v;
    return found;
}

// The play button of the episode's row: right of the title, level with it.
std::optional<ViewInfo> rowPlayButton(const Views& views, const Podcast& podcast) {
    auto title = lastMatching(views, [&](const ViewInfo& v) {
        return v.className == "Label" && v.label == podcast.episode && v.y > 100 && v.y < 760;
    });
    if (!title) return std::nullopt;
    return lastMatching(views, [&](const ViewInfo& v) {
        return v.className == "PlayPauseButton" && v.identifier.empty() && v.x > title->x &&
               v.y < title->y + 40 && v.y + v.height > title->y - 40;
    });
}

void dump(testsupport::ProgramUnderTest& program) {
    for (const auto& v : program.views())
        if (!v.hidden)
            std::printf("%*s%s %s '%s' %.0f,%.0f %.0fx%.0f a=%.2f t=%llu w=%d\n", v.depth, "",
                        v.className.c_str(), v.identifier.c_str(), v.label.c_str(), v.x, v.y,
                        v.width, v.height, v.alpha, v.traits, v.window);
}

// From the podcast's page (shown on top): its favourite, "Go to my podcasts", the podcast's row
// in My favourite podcasts, and on the page that row pushes the episode's play button.
void favouriteOpenFromMyStuffAndPlay(testsupport::ProgramUnderTest& program,
                                     const Podcast& podcast) {
    const auto& env = program.environment();
    const bool pageShown = program.waitUntil(
        [&](const Views& views) {
            return visible(views, "PodcastDetailsVC.favBtn") && rowPlayButton(views, podcast);
        },
        60);
    if (!pageShown) dump(program);
    ASSERT_TRUE(pageShown) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    auto fav = program.findByIdentifier("PodcastDetailsVC.favBtn");
    ASSERT_TRUE(fav && program.tap(*fav));
    ASSERT_TRUE(program.waitUntil(
        [](const Views& views) {
            auto now = visible(views, "PodcastDetailsVC.favBtn");
            return now && now->hasTraits(1ull << 3);
        },
        20))
        << program.output();
    std::optional<ViewInfo> toMine;
    const bool offered = program.waitUntil(
        [&](const Views& views) {
            toMine = lastMatching(views, [](const ViewInfo& v) {
                return v.className == "Button" && v.label == "Go to my podcasts";
            });
            return toMine.has_value();
        },
        30);
    if (!offered) dump(program);
    ASSERT_TRUE(offered) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*toMine));

    // My favourite podcasts lists it; its row opens the page inside My stuff.
    std::optional<ViewInfo> row;
    auto listed = [&](const Views& views) {
        row = lastMatching(views, [&](const ViewInfo& v) {
            return v.className == "Label" && v.label == podcast.name && v.y > 91 && v.y < 400;
        });
        return row && lastMatching(views, [](const ViewInfo& v) {
                   return v.label == "My favourite podcasts" && v.y < 91;
               });
    };
    const bool shown = program.waitUntil(listed, 30);
    if (!shown) dump(program);
    ASSERT_TRUE(shown) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.waitUntil(listed, 10));
    ASSERT_TRUE(program.tap(*row));
    std::optional<ViewInfo> play;
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto back = lastMatching(views, [](const ViewInfo& v) {
                return v.className == "Button" && v.label.find("My favourit") != std::string::npos;
            });
            play = rowPlayButton(views, podcast);
            return back && visible(views, "PodcastDetailsVC.favBtn") && play;
        },
        60))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    play = rowPlayButton(program.views(), podcast);
    ASSERT_TRUE(play);
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) + "/PodcastPageInMyStuff.png"));
    EXPECT_NE(playerctl(env, "status"), "Playing");
    ASSERT_TRUE(program.tap(*play));
    const bool playing = waitFor([&] { return playerctl(env, "status") == "Playing"; }, 60);
    if (!playing) dump(program);
    EXPECT_TRUE(playing) << program.output();
    EXPECT_TRUE(
        waitFor([&] { return playerctl(env, "metadata xesam:title") == podcast.episode; }, 30))
        << playerctl(env, "metadata xesam:title");
}

testsupport::ProgramUnderTest::Options options() {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    // The favourite's thanks, whose button the test takes, goes by itself after the seconds
    // the remote configuration names (3 in the backend's document): at load the touch came
    // after it had gone.
    options.backendArgs = {"--remote-config", "button_feedback_big_display_duration=120"};
    return options;
}

TEST(PodcastPageInMyStuffProgramTest, APageFromALinkThenMyFavouritesPlaysAnEpisode) {
    auto o = options();
    o.args = {"https://www.tunora.de/p/nachgefragt-radio-abendwind"};
    testsupport::ProgramUnderTest program(o);
    TESTSUPPORT_START_PROGRAM(program);
    favouriteOpenFromMyStuffAndPlay(program, kNachgefragt);
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// The page first opened from the podcasts tab's discover page stays on that tab while its
// twin is pushed inside My stuff.
TEST(PodcastPageInMyStuffProgramTest, APageFromTheDiscoverPageThenMyFavouritesPlaysAnEpisode) {
    testsupport::ProgramUnderTest program(options());
    TESTSUPPORT_START_PROGRAM(program);
    std::optional<ViewInfo> tab;
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            tab = lastMatching(views, [](const ViewInfo& v) {
                return v.className == "TabBarButton" && v.label == "Podcasts";
            });
            return tab.has_value();
        },
        60))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*tab));
    // The cover once the page holds still (a late teaser moves the lists down), touched again
    // if that touch found it moved.
    auto cover = [](const Views& views) {
        return lastMatching(views, [](const ViewInfo& v) {
            return v.label == "Details of Ungelöst – Welle Stadtpuls" && v.y > 0 && v.y < 760;
        });
    };
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        auto shown = program.waitUntilSettled(cover);
        ASSERT_TRUE(shown) << program.output();
        ASSERT_TRUE(program.tap(*shown));
        opened = program.waitUntil(
            [](const Views& views) { return visible(views, "PodcastDetailsVC.favBtn").has_value(); },
            20);
    }
    ASSERT_TRUE(opened) << program.output();
    favouriteOpenFromMyStuffAndPlay(program, kUngeloest);
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
