/*
 * Drives the entity manager through posted notifications and direct calls, then checks the rows,
 * the stored defaults and the list of recent stations. Row checks directly after a post do not run
 * the main loop, so they require the handler to finish its work within the post. The
 * PlayStatusChanged and LastPlayedUpdate announcements are counted only after the loop has run.
 * Where saving matters, rowsOnDisk is used instead of the object in memory.
 */
#include "CatalogueTestSupport.h"
#include "foundation/UserDefaults.h"
#include "shell/TabBarController.h"

namespace tunora::testing {
namespace {

using foundation::Date;
using foundation::Value;

class PlayStatusTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // The entity manager has to observe notifications before a test posts, or the posts would
        // not reach it. It comes from the base fixture, hence the order.
        em->registerNotifications();
    }
    void post(const char* name, Value userInfo) {
        foundation::NotificationCenter::defaultCenter().post(name, nullptr, std::move(userInfo));
    }
};

class RecordingTabBar : public TabBarController {
public:
    // Reads the default at the moment of the call. Reading it after the post would also succeed if
    // the value were stored too late. The initial text remains when the player is never shown.
    void showStickyPlayerAnimated(bool) override {
        shownFor = foundation::UserDefaults::standardUserDefaults()
                       .objectForKey("recentStationSubdomain")
                       .stringValue();
    }
    std::string shownFor = "(not shown)";
};

TEST_F(PlayStatusTest, PublishedStatusIsWrittenOntoTheRow) {
    auto radio = insert(main, "Station", {{"subdomain", "r"}});
    auto podcast = insert(main, "Station", {{"subdomain", "p"}, {"isPodcastStation", true}});
    auto oldEp = insert(main, "PodcastEpisode",
                        {{"id", "o"}, {"published", Date::fromTimeIntervalSince1970(1)}});
    auto newEp = insert(main, "PodcastEpisode",
                        {{"id", "n"}, {"published", Date::fromTimeIntervalSince1970(2)}});
    // The link to the podcast is what lets a status that names only the podcast find its episodes;
    // the published dates, one second apart, decide which is newest.
    oldEp->setValueForKey("station", podcast);
    newEp->setValueForKey("station", podcast);
    ASSERT_TRUE(main->save().ok());

    post("StreamStatusChanged",
         Value::dictionary({{"subdomain", "r"},
                            {"streamStatus", 1},
                            {"playInfo", Value::dictionary({{"type", 0}})}}));
    EXPECT_EQ(radio->valueForKey("streamPlayingStatus"), Value(1));
    // A podcast without an episode id: its newest episode plays.
    post("StreamStatusChanged",
         Value::dictionary({{"subdomain", "p"},
                            {"streamStatus", 2},
                            {"playInfo", Value::dictionary({{"type", 1}})}}));
    EXPECT_EQ(newEp->valueForKey("streamPlayingStatus"), Value(2));
    // The older episode must still read 0, so marking all episodes of the podcast would fail here.
    EXPECT_EQ(oldEp->valueForKey("streamPlayingStatus"), Value(0));
    EXPECT_EQ(rowsOnDisk("Station", "streamPlayingStatus == 1").size(), 1u);  // saved
    // An unknown row changes nothing and still announces.
    NotificationCounter changed("PlayStatusChanged", em.get());
    em->setStreamPlayingStatus(2, "nobody");
    em->setStreamPlayingStatus(3, "r");
    // The loop has not run since the two calls, so their announcements fall into one idle period.
    // Running it between them could raise the count to two.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(changed.count, 1);  // one per idle period
    EXPECT_EQ(radio->valueForKey("streamPlayingStatus"), Value(3));
}

TEST_F(PlayStatusTest, NowPlayingTextIsKeptUnlessEmpty) {
    auto radio = insert(main, "Station", {{"subdomain", "r"}, {"nowPlaying", "Before"}});
    ASSERT_TRUE(main->save().ok());
    post("StreamNowPlayingChanged", Value::dictionary({{"subdomain", "r"}, {"nowPlaying", ""}}));
    EXPECT_EQ(radio->valueForKey("nowPlaying"), Value("Before"));
    post("StreamNowPlayingChanged",
         Value::dictionary({{"subdomain", "r"}, {"nowPlaying", "After"}}));
    EXPECT_EQ(radio->valueForKey("nowPlaying"), Value("After"));
    post("StreamNowPlayingChanged",
         Value::dictionary({{"subdomain", "ghost"}, {"nowPlaying", "X"}}));
    // A text for an unknown subdomain must not create a row, so the single station inserted above
    // is still the only one.
    EXPECT_EQ(rowsOnDisk("Station").size(), 1u);
}

TEST_F(PlayStatusTest, PlayRequestStoresLastItemBeforeShowingMiniPlayer) {
    auto tabBar = std::make_shared<RecordingTabBar>();
    delegate->setTabBarController(tabBar);
    post("TNRPlayNotification",
         Value::dictionary({{"station", Value::dictionary({{"subdomain", "abc"}, {"type", 0}})}}));
    // Seeing "abc" here proves that the subdomain was stored before the mini player was shown.
    EXPECT_EQ(tabBar->shownFor, "abc");
    EXPECT_EQ(delegate->haptics, 1);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    EXPECT_FALSE(defaults.objectForKey("recentStationTypeWasPodcast").boolValue());

    post("TNRPlayNotification",
         Value::dictionary({{"station", Value::dictionary({{"subdomain", "pod"}, {"type", 1}})},
                            {"episodeId", "e9"}}));
    EXPECT_EQ(defaults.objectForKey("recentPodcastSubdomain"), Value("pod"));
    EXPECT_EQ(defaults.objectForKey("recentPodcastEpisode"), Value("e9"));
    EXPECT_TRUE(defaults.objectForKey("recentStationTypeWasPodcast").boolValue());
    post("TNRPauseNotification", Value());
    // One haptic for each of the two plays and one for the pause, which carries no user info.
    EXPECT_EQ(delegate->haptics, 3);
}

TEST_F(PlayStatusTest, ResetsAllButTheExceptedRow) {
    auto a = insert(main, "Station", {{"subdomain", "a"}, {"streamPlayingStatus", 2}});
    auto b = insert(main, "Station", {{"subdomain", "b"}, {"streamPlayingStatus", 1}});
    insert(main, "PodcastEpisode", {{"id", "e1"}, {"streamPlayingStatus", 2}});
    insert(main, "PodcastEpisode", {{"id", "e2"}, {"streamPlayingStatus", 3}});
    ASSERT_TRUE(main->save().ok());
    // Station a keeps 2 while b drops from 1 to 0.
    em->setAllStationsToNotPlayingExceptForSubdomain("a");
    EXPECT_EQ(a->valueForKey("streamPlayingStatus"), Value(2));
    EXPECT_EQ(b->valueForKey("streamPlayingStatus"), Value(0));
    em->setAllEpisodesToNotPlayingExceptForEpisode("e2");
    // e1 drops from 2 to 0 and e2 keeps 3, which leaves one row that is not 0.
    EXPECT_EQ(rowsOnDisk("PodcastEpisode", "streamPlayingStatus != 0").size(), 1u);
    // The variants without an exception clear what was spared above: e2 and station a.
    em->setAllPodcastEpisodesToNotPlaying();
    em->setAllStationsToNotPlaying();
    EXPECT_EQ(rowsOnDisk("PodcastEpisode", "streamPlayingStatus != 0").size(), 0u);
    EXPECT_EQ(rowsOnDisk("Station", "streamPlayingStatus != 0").size(), 0u);
}

TEST_F(PlayStatusTest, PlayingByNotificationMarksTheLastMatch) {
    insert(main, "Station", {{"subdomain", "x"}, {"name", "Same"}});
    auto last = insert(main, "Station", {{"subdomain", "y"}, {"name", "Same"}});
    ASSERT_TRUE(main->save().ok());
    // Handed straight to the method instead of being posted, so other observers of a play request
    // do not run.
    foundation::Notification n(
        "TNRPlayNotification", nullptr,
        Value::dictionary(
            {{"station", Value::dictionary({{"subdomain", "y"}, {"name", "Same"}})}}));
    em->setStreamIsPlayingWithNotification(n);
    EXPECT_EQ(last->valueForKey("streamPlayingStatus"), Value(2));
    // Both stations carry the same name, yet exactly one may be marked on disk; x must stay
    // untouched.
    EXPECT_EQ(rowsOnDisk("Station", "streamPlayingStatus == 2").size(), 1u);
}

TEST_F(PlayStatusTest, StoppingTwiceKeepsOneRecentAtTheEnd) {
    NotificationCounter updates("LastPlayedUpdate", em.get());
    auto stop = [&](const char* subdomain) {
        // Taken before the call, so an update that arrives at any time after it counts. Each stop
        // is thus finished before the next one begins.
        const int before = updates.count;
        em->userStoppedStation(subdomain, 0);
        ASSERT_TRUE(
            foundation::RunLoop::main().runUntil([&] { return updates.count > before; }, 10.0));
    };
    stop("a");
    // Moves the clock so that the three stops get distinct times, at 0, 10 and 20 from the start.
    // With equal times the strict comparison of lastPlayed below would fail.
    clock.clock().advance(10);
    stop("b");
    clock.clock().advance(10);
    stop("a");
    auto users = rowsOnDisk("User");
    ASSERT_EQ(users.size(), 1u);
    auto recents = users[0]->objectsValueForKey("recentStations");
    // Three stops leave two entries: the second stop of a moves its entry behind b instead of
    // adding another. The count is asserted because both entries are indexed next.
    ASSERT_EQ(recents.size(), 2u);
    EXPECT_EQ(recents[0]->valueForKey("subdomain"), Value("b"));
    EXPECT_EQ(recents[1]->valueForKey("subdomain"), Value("a"));
    EXPECT_GT(recents[1]->valueForKey("lastPlayed").date(),
              recents[0]->valueForKey("lastPlayed").date());
    // The request list is shared with the client double, so it is read under the double's mutex.
    std::lock_guard<std::mutex> lock(api->mutex);
    EXPECT_EQ(api->stationRequests.size(), 2u);  // each new row is requested once
}

}  // namespace
}  // namespace tunora::testing
