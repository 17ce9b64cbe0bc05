// A listener's first session: the first start's tabs one after another, a station found by
// search, then played from its link handed over by a second start (as a desktop does), its
// title in the mini player and on the desktop's media controls, the full-screen player opened
// from the bar and playback paused there.
#include "Journey.h"
#include "testsupport/ChildProcess.h"

namespace {

using namespace e2e;

TEST(ListenerJourneyTest, FirstStartTabsSearchPlayMiniPlayerFullScreenPause) {
    testsupport::ProgramUnderTest program(options());
    TESTSUPPORT_START_PROGRAM(program);

    // First start: every tab of the root tab bar answers a touch with its own screen.
    auto bar = tabs(program);
    ASSERT_EQ(bar.size(), testsupport::kRootTabCount) << program.output();
    for (std::size_t i = 0; i < bar.size(); ++i) {
        ASSERT_TRUE(program.waitUntilIdle());
        ASSERT_TRUE(program.tap(bar[i]));
        EXPECT_TRUE(program.waitUntil([&](const Views& views) {
            auto selected = visible(views, [&](const ViewInfo& v) {
                return v.className == "TabBarButton" && v.label == bar[i].label;
            });
            // Selected buttons carry the selected trait (UIAccessibilityTraitSelected).
            return selected && selected->hasTraits(1ull << 3);
        })) << bar[i].label;
        shoot(program, "journey-tab-" + std::to_string(i));
        // Each tab's first screen; the ad banners of My stuff and Search are left out.
        const std::pair<const char*, std::vector<Mask>> looks[] = {
            {"radio-discover", {kRadioDiscoverLists, kTeaserTexts}},
            {"podcast-discover", {kTeaserTexts}},
            {"mystuff-empty", {{40, 200, 310, 265}}},
            {"search-start", {{40, 260, 310, 265}}}};
        if (i < std::size(looks))
            expectLooksLikeReference(program, looks[i].first, looks[i].second);
    }
    EXPECT_EQ(playerctl(program, "status"), "Stopped") << "nothing plays before a touch";

    // Search: the tab, its field, a typed term, the station's row.
    auto search = await(program, [](const ViewInfo& v) {
        return v.className == "TabBarButton" && v.label == "Search";
    });
    ASSERT_TRUE(search) << program.output();
    // The rows' songs on air change with the clock: none are answered while the results are
    // compared with their reference (a slow start reaches the rows' poll before the shot).
    const std::string nowPlaying = "?path=/stations/now-playing&status=503";
    ASSERT_TRUE(controlFaults(program, "POST", nowPlaying));
    ASSERT_TRUE(program.tap(*search));
    auto field = program.waitForIdentifier("searchTextFieldMarker");
    ASSERT_TRUE(field) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*field));
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.typeText("abendwind"));
    auto row = await(program, [](const ViewInfo& v) { return v.label == "Radio Abendwind"; });
    ASSERT_TRUE(row) << program.output();
    shoot(program, "journey-search");
    // The field's caret blinks.
    expectLooksLikeReference(program, "journey-search", {maskOf(*field)});
    ASSERT_TRUE(controlFaults(program, "DELETE", "?path=/stations/now-playing"));

    // The station's link from a second start reaches the running program, which plays it.
    ASSERT_TRUE(program.waitUntilIdle());
    testsupport::ChildProcess second(
        {TUNORA_VANTRA_PROGRAM, "tunora://widget.tunora.de/radio-abendwind"}, program.environment(),
        program.home() + "/second-start.log");
    EXPECT_EQ(second.wait(60), 0) << "the second start hands its link over and ends";
    EXPECT_TRUE(program.ownsBusName());

    // It plays: the desktop's media controls say so and name the stream's title.
    ASSERT_TRUE(waitFor([&] { return playerctl(program, "status") == "Playing"; }, 60))
        << playerctl(program, "status") << "\n"
        << program.output();
    std::string title;
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto name = byIdentifier(views, "StickyPlayerVC.nameLabel");
            auto song = byIdentifier(views, "StickyPlayerVC.nowPlayingLabel");
            if (!name || name->label != "Radio Abendwind" || !song || song->label.empty())
                return false;
            title = song->label;
            return true;
        },
        60))
        << program.output();
    EXPECT_TRUE(waitFor([&] { return playerctl(program, "metadata xesam:title") == title; }, 30))
        << title << " / " << playerctl(program, "metadata xesam:title");
    shoot(program, "journey-miniplayer");

    // The bar opens the full-screen player with the same station and title.
    ASSERT_TRUE(program.waitUntilIdle());
    auto name = program.findByIdentifier("StickyPlayerVC.nameLabel");
    ASSERT_TRUE(name && program.tap(*name));
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto full = byIdentifier(views, "FullscreenPlayerVC.nameLabel");
            auto song = byIdentifier(views, "FullscreenPlayerVC.nowPlayingLabel");
            return full && full->label == "Radio Abendwind" && full->y < 700 && song &&
                   !song->label.empty();
        },
        30))
        << program.output();
    shoot(program, "journey-fullscreen-playing");

    // Pause there: the desktop hears it, and the window shows it (the button changes).
    ASSERT_TRUE(program.waitUntilIdle());
    auto button = program.findByIdentifier("FullscreenPlayerVC.playPauseBtn");
    ASSERT_TRUE(button);
    const auto before = pixelsOf(program, *button);
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(program.tap(*button));
    EXPECT_TRUE(waitFor([&] { return playerctl(program, "status") == "Paused"; }, 30))
        << playerctl(program, "status") << "\n"
        << program.output();
    EXPECT_TRUE(program.waitUntil([&](const Views& views) {
        auto now = byIdentifier(views, "FullscreenPlayerVC.playPauseBtn");
        return now && pixelsOf(program, *now) != before;
    })) << "the play/pause button looks the same after the pause";
    shoot(program, "journey-fullscreen-paused");
    {
        std::vector<Mask> masks;
        if (auto song = program.findByIdentifier("FullscreenPlayerVC.nowPlayingLabel"))
            masks.push_back(maskOf(*song));
        expectLooksLikeReference(program, "journey-fullscreen-paused", masks);
    }
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
