// A listener's podcast journey: the podcasts tab's discover page, a podcast opened from it and
// made a favourite, found again under My stuff's podcasts, an episode played from its page.
#include "Journey.h"

namespace {

using namespace e2e;

TEST(PodcastJourneyTest, DiscoverFavouriteMyPodcastsPlayEpisode) {
    testsupport::ProgramUnderTest program(options());
    TESTSUPPORT_START_PROGRAM(program);
    auto bar = tabs(program);
    ASSERT_EQ(bar.size(), testsupport::kRootTabCount) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(bar[1]));
    ASSERT_TRUE(program.waitUntilIdle());
    auto cover = await(program, [](const ViewInfo& v) {
        return v.label == "Details of Ungelöst – Welle Stadtpuls";
    });
    ASSERT_TRUE(cover);
    shoot(program, "podcast-discover");
    ASSERT_TRUE(program.tap(*cover));
    auto fav = program.waitForIdentifier("PodcastDetailsVC.favBtn");
    ASSERT_TRUE(fav) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    const auto before = pixelsOf(program, *fav);
    ASSERT_TRUE(program.tap(*fav));
    EXPECT_TRUE(program.waitUntil([&](const Views& views) {
        auto now = byIdentifier(views, "PodcastDetailsVC.favBtn");
        return now && pixelsOf(program, *now) != before;
    })) << "the heart looks the same after the touch";
    // The page thanks for the favourite and offers the way to My stuff's podcasts.
    auto toMine = await(program, [](const ViewInfo& v) {
        return v.className == "Button" && v.label == "Go to my podcasts";
    });
    ASSERT_TRUE(toMine) << program.output();
    shoot(program, "podcast-details-favourite");
    ASSERT_TRUE(program.tap(*toMine));
    auto mine = await(program, [](const ViewInfo& v) {
        return v.label == "Ungelöst – Welle Stadtpuls" && v.y > 190;
    });
    ASSERT_TRUE(mine) << program.output();
    EXPECT_TRUE(program.waitForLabel("1 podcast"));
    shoot(program, "podcast-mystuff");

    // Back on the podcasts tab its page is where the listener left it; the newest episode's own
    // play button plays it.
    auto podcasts = await(program, [](const ViewInfo& v) {
        return v.className == "TabBarButton" && v.label == "Podcasts";
    });
    ASSERT_TRUE(podcasts && program.waitUntilIdle() && program.tap(*podcasts));
    auto play = await(program, [](const ViewInfo& v) {
        return v.className == "PlayPauseButton" && v.identifier.empty() && v.y > 600 && v.y < 700;
    });
    ASSERT_TRUE(play) << program.output();
    ASSERT_TRUE(program.waitForLabel("Folge 25: Ocean Drive"));
    EXPECT_EQ(playerctl(program, "status"), "Stopped") << "nothing plays before the touch";
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*play));
    ASSERT_TRUE(waitFor([&] { return playerctl(program, "status") == "Playing"; }, 60))
        << playerctl(program, "status") << "\n"
        << program.output();
    EXPECT_TRUE(waitFor(
        [&] { return playerctl(program, "metadata xesam:title") == "Folge 25: Ocean Drive"; }, 30))
        << playerctl(program, "metadata xesam:title");
    shoot(program, "podcast-episode-playing");
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
