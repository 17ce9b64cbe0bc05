// A listener's podcast journey: the podcasts tab's discover page, a podcast opened from it and
// made a favourite, found again under My stuff's podcasts, an episode played from its page;
// and the discover page when its lists fail and come back.
#include "Journey.h"
#include "testsupport/ChildProcess.h"

namespace {

using namespace e2e;

TEST(PodcastJourneyTest, DiscoverFavouriteMyPodcastsPlayEpisode) {
    // The favourite's thanks goes by itself after the seconds the remote configuration names
    // (3 in the backend's document); on a loaded machine finding, taking and comparing its
    // picture takes longer, and the touch then lands on the page beneath.
    auto o = options();
    o.backendArgs =
        servingRemoteConfig({{"button_feedback_big_display_duration", foundation::Value(120)}});
    testsupport::ProgramUnderTest program(o);
    TESTSUPPORT_START_PROGRAM(program);
    auto bar = tabs(program);
    ASSERT_EQ(bar.size(), testsupport::kRootTabCount) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_EQ(bar[1].label, "Podcasts");
    ASSERT_TRUE(program.tap(bar[1]));
    ASSERT_TRUE(program.waitUntilIdle());
    // The podcast's cover once the page holds still: the teaser above the lists arrives late and
    // moves them down.
    auto cover = program.waitUntilSettled([](const Views& views) {
        if (!visible(views, [](const ViewInfo& v) {
                return v.label == "Nachgefragt – Radio Abendwind";
            }))
            return std::optional<ViewInfo>();
        return visible(views, [](const ViewInfo& v) {
            return v.label == "Details of Ungelöst – Welle Stadtpuls";
        });
    });
    ASSERT_TRUE(cover);
    shoot(program, "podcast-discover");
    expectLooksLikeReference(program, "podcast-discover", {kTeaserTexts});
    ASSERT_TRUE(program.tap(*cover));
    // The heart once the page holds still (its banner and episodes arrive after it shows).
    auto fav = program.waitUntilSettled(
        [](const Views& views) { return byIdentifier(views, "PodcastDetailsVC.favBtn"); });
    ASSERT_TRUE(fav) << program.output();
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
    // The heart and the bell under the thanks play their animations to the new state; which
    // frame the picture meets varied under load (the heart's change is checked above).
    std::vector<Mask> animating;
    for (const char* id : {"PodcastDetailsVC.favBtn", "PodcastDetailsVC.pushButton"})
        if (auto v = byIdentifier(program.views(), id)) animating.push_back(maskOf(*v));
    expectLooksLikeReference(program, "podcast-details-favourite", animating);
    ASSERT_TRUE(program.tap(*toMine));
    // My stuff's favourite podcasts list it (its row, under the list's title and count).
    std::optional<ViewInfo> mine;
    const bool listed = program.waitUntil([&](const Views& views) {
        mine = visible(views, [](const ViewInfo& v) {
            return v.className == "Label" && v.label == "Ungelöst – Welle Stadtpuls" && v.y > 91 &&
                   v.y < 300;
        });
        return mine && visible(views, [](const ViewInfo& v) { return v.label == "1 podcast"; }) &&
               visible(views, [](const ViewInfo& v) {
                   return v.label == "My favourite podcasts" && v.y < 91;
               });
    });
    shoot(program, "podcast-mystuff");
    expectLooksLikeReference(program, "podcast-mystuff");
    ASSERT_TRUE(listed) << program.output();
    auto selected = await(program, [](const ViewInfo& v) {
        return v.className == "TabBarButton" && v.label == "My Stuff" && v.hasTraits(1ull << 3);
    });
    EXPECT_TRUE(selected) << "the list is My stuff's";

    // Back on the podcasts tab its page is where the listener left it; the newest episode's own
    // play button plays it.
    auto podcasts = await(program, [](const ViewInfo& v) {
        return v.className == "TabBarButton" && v.label == "Podcasts";
    });
    ASSERT_TRUE(podcasts && program.waitUntilIdle() && program.tap(*podcasts));
    std::optional<ViewInfo> play;
    ASSERT_TRUE(program.waitUntil([&](const Views& views) {
        auto back = visible(views, [](const ViewInfo& v) {
            return v.className == "Button" && v.label == "‹ Podcasts";
        });
        auto episode = visible(views, [](const ViewInfo& v) {
            return v.className == "Label" && v.label == "Folge 25: Ocean Drive";
        });
        if (!back || !episode) return false;
        play = visible(views, [&](const ViewInfo& v) {
            return v.className == "PlayPauseButton" && v.identifier.empty() && v.x > 300 &&
                   v.y > episode->y - 40 && v.y < episode->y + 40;
        });
        return play.has_value();
    })) << program.output();
    ASSERT_TRUE(play) << program.output();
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

namespace {

using namespace e2e;

// The podcasts' category lists fail at first (the backend answers 503): the discover page still
// shows, and a pull-to-refresh brings the lists once the backend answers again.
TEST(PodcastJourneyTest, DiscoverListsFailingRecoverOnPullToRefresh) {
    auto o = options();
    o.backendArgs = {"--fault", "path=/podcasts/category/*&status=503"};
    testsupport::ProgramUnderTest program(o);
    TESTSUPPORT_START_PROGRAM(program);
    auto bar = tabs(program);
    ASSERT_EQ(bar[1].label, "Podcasts");
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(bar[1]));
    auto isList = [](const ViewInfo& v) {
        return v.label == "Details of Ungelöst – Welle Stadtpuls";
    };
    // The failed lists were asked for, and the page stands without them.
    ASSERT_TRUE(waitFor(
        [&] {
            int n = 0;
            for (const auto& p : program.requestedPaths())
                n += p.rfind("/podcasts/category/", 0) == 0;
            return n >= 4;
        },
        30));
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_FALSE(visible(program.views(), isList));
    EXPECT_TRUE(program.waitForLabel("Wahre Verbrechen")) << "the list's place stays";
    shoot(program, "podcast-discover-failed");
    expectLooksLikeReference(program, "podcast-discover-failed", {kTeaserTexts});

    // The backend answers again (its faults cleared); the listener pulls the page down.
    ASSERT_TRUE(controlFaults(program, "DELETE"));
    ViewInfo page;
    page.x = 150;
    page.y = 300;
    page.width = 90;
    page.height = 40;
    ASSERT_TRUE(program.drag(page, 0, 300, 0.8));
    auto list = await(program, isList, 60);
    EXPECT_TRUE(list) << program.output();
    shoot(program, "podcast-discover-recovered");
    expectLooksLikeReference(program, "podcast-discover-recovered", {kTeaserTexts});
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
