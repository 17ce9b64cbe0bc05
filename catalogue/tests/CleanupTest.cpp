// Automatic deletion of listened downloads, duplicate episodes, orphaned streams, resumed
// downloads, the downloaded count and the recency ranks, on a real store file.
#include <gtest/gtest.h>

#include "MirrorTestSupport.h"
#include "testsupport/ScopedObserver.h"

namespace tunora::testing {
namespace {

using foundation::Value;

constexpr double kDay = 86400;

class CleanupTest : public MirrorTest {
protected:
    // Duration goes in as clock text and position in seconds, so tests can place a row just before
    // or after its end. The download date is fixed at ten days back, which leaves position, last
    // play and the completed flag as what varies between rows.
    ManagedObjectPtr downloaded(const std::string& id, const char* duration, double position,
                                double playedSecondsAgo, bool completed = false) {
        return episode(id, {{"duration", Value(duration)},
                            {"lastPlayedPosition", Value(position)},
                            {"lastPlayed", ago(playedSecondsAgo)},
                            {"completed", Value(completed)},
                            {"downloaded", Value(true)},
                            {"downloadProgress", Value(1.0)},
                            {"downloadedDate", ago(10 * kDay)},
                            {"data", Value(foundation::Data{1, 2, 3})}});
    }

    bool audioKept(const std::string& id) {
        // Reading through a new context means only committed changes count. A row that vanished
        // altogether fails the size check, so a test expecting false here can't pass on a deleted
        // episode.
        auto rows = rowsOnDisk("PodcastEpisode", "id = %@", {Value(id)});
        EXPECT_EQ(rows.size(), 1u) << id;
        // Both the flag and the bytes must still be there; a row that lost either one counts as
        // having lost its audio.
        return !rows.empty() && rows.front()->valueForKey("downloaded").boolValue() &&
               rows.front()->valueForKey("data").isData();
    }

    // Auto-deletion runs on a private queue: a sentinel that is always deleted tells when
    // the run (one save) is over.
    void runAutoDeletion() {
        // The sentinel stands at 600 of 600 seconds, is completed and was played 30 days ago, so
        // it qualifies under the normal wait as well as the test-device wait. The setting must
        // already be on, or it is never deleted.
        downloaded("sentinel", "10:00", 600, 30 * kDay, true);
        em->checkAutoDeletion();
        // Once the sentinel's audio is gone, the decisions for the other rows are on disk too,
        // which gives the "still kept" checks their meaning. A timeout ends only this helper, not
        // the test that called it.
        ASSERT_TRUE(
            foundation::RunLoop::main().runUntil([&] { return !audioKept("sentinel"); }, 10.0));
    }
};

TEST_F(CleanupTest, PlayedDownloadLosesItsAudioAfterTheWaitingTime) {
    defaults().setBool(true, "TNRAutoDelete");
    // "30:00" is 1,800 seconds: stopping at 1,796 leaves 4 and counts as played, while 1,790 in
    // the next row leaves 10 and does not.
    downloaded("near-end", "30:00", 29 * 60 + 56, 3 * kDay);
    downloaded("stopped-early", "30:00", 29 * 60 + 50, 3 * kDay);
    // The hour part has to be read as well: 1:30:00 is 5,400 seconds and 89:58 is 5,398, so 2
    // remain. The row after it, stopped at 60 seconds, shows that a long show is not taken for
    // finished early.
    downloaded("long-show", "1:30:00", 89 * 60 + 58, 3 * kDay);
    downloaded("barely-started", "1:30:00", 60, 3 * kDay);
    // This text gives no length, and position 0 must not pass for the end of an episode of length
    // 0. In the next row the completed flag decides instead.
    downloaded("unknown-length", "soon", 0, 3 * kDay);
    downloaded("unknown-but-completed", "", 0, 3 * kDay, true);
    downloaded("recent", "30:00", 1800, 2 * kDay);
    // This is 172,859 seconds, one short of 2,881 minutes. Age is counted in whole minutes, so it
    // still comes to 2,880 and the audio stays.
    downloaded("wait-boundary", "30:00", 1800, 2880 * 60 + 59);
    // There is no last play here, so no waiting time can have run out, although the row is
    // completed and stands at its end.
    episode("never-played", {{"duration", Value("30:00")},
                             {"lastPlayedPosition", Value(1800.0)},
                             {"completed", Value(true)},
                             {"downloaded", Value(true)},
                             {"data", Value(foundation::Data{1})}});

    runAutoDeletion();

    EXPECT_FALSE(audioKept("near-end"));
    EXPECT_TRUE(audioKept("stopped-early"));
    EXPECT_FALSE(audioKept("long-show"));
    EXPECT_TRUE(audioKept("barely-started"));
    EXPECT_TRUE(audioKept("unknown-length"));
    EXPECT_FALSE(audioKept("unknown-but-completed"));
    EXPECT_TRUE(audioKept("recent"));
    EXPECT_TRUE(audioKept("wait-boundary")) << "2,880 whole minutes are not yet enough";
    EXPECT_TRUE(audioKept("never-played"));

    // Removing the audio resets the download fields but keeps the row. The manuallyDeleted flag is
    // set by automatic deletion too, so it doesn't prove that a user acted.
    auto gone = rowsOnDisk("PodcastEpisode", "id = %@", {Value("near-end")});
    ASSERT_EQ(gone.size(), 1u) << "the episode itself stays";
    EXPECT_TRUE(gone.front()->valueForKey("manuallyDeleted").boolValue());
    EXPECT_FALSE(gone.front()->valueForKey("downloading").boolValue());
    EXPECT_EQ(gone.front()->valueForKey("downloadProgress").doubleValue(), 0.0);
    EXPECT_TRUE(gone.front()->valueForKey("downloadedDate").isNull());
}

TEST_F(CleanupTest, TestDevicesWaitThreeMinutes) {
    defaults().setBool(true, "TNRAutoDelete");
    recordingAnalytics->testDevice = true;
    // 180 seconds make 3 whole minutes and the audio goes; 179 make only 2 and it stays.
    downloaded("three-minutes", "30:00", 1800, 180);
    downloaded("two-minutes", "30:00", 1800, 179);
    runAutoDeletion();
    EXPECT_FALSE(audioKept("three-minutes"));
    EXPECT_TRUE(audioKept("two-minutes"));
}

// The row meets each condition for deletion, so only the setting keeps it. runAutoDeletion() can't
// be used here: its sentinel would survive and the wait would time out.
TEST_F(CleanupTest, AutoDeletionOffChangesNothing) {
    downloaded("old", "30:00", 1800, 30 * kDay, true);
    em->checkAutoDeletion();  // returns before any work is queued
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(audioKept("old"));
}

// Two rankings are covered: a copy with audio at 10 seconds beats one without at 500, and where
// neither has audio, 90 seconds beats 30.
TEST_F(CleanupTest, DuplicateCleanUpKeepsTheBestCopyAndItsPlaylistPlace) {
    auto first = episode("before");
    auto plain = episode("dup", {{"lastPlayedPosition", Value(500.0)}});
    auto withAudio = episode("dup", {{"downloaded", Value(true)},
                                     {"data", Value(foundation::Data{7})},
                                     {"lastPlayedPosition", Value(10.0)}});
    auto last = episode("after");
    auto further = episode("pair", {{"lastPlayedPosition", Value(90.0)}});
    auto shorter = episode("pair", {{"lastPlayedPosition", Value(30.0)}});
    main->performAndWait([&] {
        // The playlist holds the losing copy of both pairs, so each survivor has to be put in at
        // the place of the row that is deleted.
        auto playlist = em->episodesInUserPlaylist();
        playlist->addObject(first);
        playlist->addObject(plain);  // the copy that will go
        playlist->addObject(last);
        playlist->addObject(shorter);
    });
    em->saveContext();

    em->cleanEpisodeDuplicates();

    auto dups = rowsOnDisk("PodcastEpisode", "id = %@", {Value("dup")});
    ASSERT_EQ(dups.size(), 1u);
    EXPECT_TRUE(dups.front()->valueForKey("downloaded").boolValue());
    auto pairs = rowsOnDisk("PodcastEpisode", "id = %@", {Value("pair")});
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs.front()->valueForKey("lastPlayedPosition").doubleValue(), 90.0);

    std::vector<std::string> order;
    auto users = rowsOnDisk("User");
    ASSERT_EQ(users.size(), 1u);
    // Each entry joins the id with whether the audio is there, so one comparison shows both the
    // order and which copy took the place.
    for (const auto& e : users.front()->objectsValueForKey("episodePlaylist"))
        order.push_back(e->valueForKey("id").stringValue() + "/" +
                        (e->valueForKey("downloaded").boolValue() ? "audio" : "-"));
    EXPECT_EQ(order, (std::vector<std::string>{"before/-", "dup/audio", "after/-", "pair/-"}));
}

TEST_F(CleanupTest, OrphanedStreamsGoAndStationStreamsCanBeDropped) {
    auto a = radio("a");
    auto b = radio("b");
    main->performAndWait([&] {
        for (const char* url : {"http://a/1", "http://a/2"})
            insert(main, "Stream", {{"streamURL", Value(url)}})->setValueForKey("station", a);
        insert(main, "Stream", {{"streamURL", Value("http://b/1")}})->setValueForKey("station", b);
        insert(main, "Stream", {{"streamURL", Value("http://orphan")}});
        ASSERT_TRUE(main->save().ok());
    });

    // The result is read right after the call, so the removal must be committed by the time it
    // returns. Of four streams, only the one without a station goes.
    em->removeOrphanedStreams();
    EXPECT_EQ(rowsOnDisk("Stream").size(), 3u);
    EXPECT_TRUE(rowsOnDisk("Stream", "station == nil").empty());

    auto context = em->createPrivateContext();
    // The deletion works in the caller's context, which is then saved; it takes both streams of
    // station a and leaves the one of b.
    em->deleteAllStreamsForStationSubdomain("a", context);
    em->saveLocalContext(context);
    auto left = rowsOnDisk("Stream");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front()->valueForKey("streamURL"), Value("http://b/1"));
}

TEST_F(CleanupTest, DownloadedCountAndResumedDownloads) {
    episode("done", {{"downloaded", Value(true)}});
    episode("fresh", {{"downloading", Value(true)},
                      {"downloadProgress", Value(0.4)},
                      {"title", Value("Fresh")},
                      {"streamURL", Value("https://cdn/f.mp3")}});
    episode("resumable", {{"downloading", Value(true)},
                          {"downloadProgress", Value(0.6)},
                          {"data", Value(foundation::Data{5, 5})}});
    episode("idle");
    // Running downloads count along with finished ones: "done", "fresh" and "resumable" make 3,
    // and "idle" is left out.
    EXPECT_EQ(em->downloadedEpisodesCount(), 3u);

    std::vector<std::string> started;
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      "TNRStartDownloadNotification", em.get(),
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification& n) {
                                          started.push_back(n.userInfo["episodeId"].stringValue());
                                      });
    em->resumeDownloads();
    // Observing stops as soon as the call returns, so the start notifications must be posted
    // during it. Their order is left open, hence the sort.
    token.reset();

    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<std::string>{"fresh", "resumable"}));
    // With no data stored, progress 0.4 has nothing behind it and goes back to 0, whereas
    // "resumable" holds bytes and keeps 0.6.
    auto fresh = rowsOnDisk("PodcastEpisode", "id = %@", {Value("fresh")});
    EXPECT_EQ(fresh.front()->valueForKey("downloadProgress").doubleValue(), 0.0);
    auto resumable = rowsOnDisk("PodcastEpisode", "id = %@", {Value("resumable")});
    EXPECT_EQ(resumable.front()->valueForKey("downloadProgress").doubleValue(), 0.6);
}

TEST_F(CleanupTest, RecencyRanksFollowTheLastPlay) {
    radio("older", {{"lastPlayed", ago(100)}});
    radio("latest", {{"lastPlayed", ago(1)}});
    // Played at the latest instant of all, this podcast would take rank 0 if podcasts were ranked;
    // it must keep -1, as must the station without a name below.
    podcast("pod", {{"lastPlayed", ago(0)}, {"lastPlayedPosition", Value(-1.0)}});
    main->performAndWait([&] {
        insert(main, "Station",
               {{"subdomain", Value("unnamed")},
                {"lastPlayed", ago(0)},
                {"lastPlayedPosition", Value(-1.0)}});
        ASSERT_TRUE(main->save().ok());
    });

    em->updateLastPlayedPositions();
    auto rank = [&](const char* subdomain) {
        auto rows = rowsOnDisk("Station", "subdomain = %@", {Value(subdomain)});
        return rows.empty() ? Value() : rows.front()->valueForKey("lastPlayedPosition");
    };
    // The ranks are written in the background, so the test polls the disk: rank 0 is the latest
    // play and 1 the one before it.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return rank("older").integerValue() == 1; }, 10.0));
    EXPECT_EQ(rank("latest").integerValue(), 0);
    EXPECT_EQ(rank("pod").doubleValue(), -1.0);
    EXPECT_EQ(rank("unnamed").doubleValue(), -1.0);
}

}  // namespace
}  // namespace tunora::testing
