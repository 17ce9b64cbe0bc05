// Episode ingest and downloaded audio on a real store file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CatalogueTestSupport.h"
#include "foundation/UserDefaults.h"
#include "shell/TabBarController.h"

namespace tunora::testing {
namespace {

using foundation::Value;

// Stands in for the application delegate and records each request instead of acting on it, so a
// test can compare whole lists and also notice a call that came too often. A station is noted as
// subdomain/type, for example pod2/1.
class PlayingAppDelegate : public FakeAppDelegate {
public:
    void playEpisodeWithId(std::string_view id) override { episodes.emplace_back(id); }
    void playStationWithSubdomain(std::string_view subdomain, unsigned type) override {
        podcasts.emplace_back(std::string(subdomain) + "/" + std::to_string(type));
    }
    // Null until a test assigns tabs; only the download tests that look at local notifications do
    // so.
    std::shared_ptr<TabBarController> tabBarController() override { return tabs; }
    void showPlayableNotFound(unsigned kind) override { notFound.push_back(kind); }
    std::vector<unsigned> notFound;
    std::vector<std::string> episodes;
    std::vector<std::string> podcasts;
    std::shared_ptr<TabBarController> tabs;
};

// Keeps each local notification as body|title|identifier, so one string comparison covers all
// three parts and their order.
class RecordingTabs : public TabBarController {
public:
    void presentLocalNotificationWithBody(std::string_view body, std::string_view title,
                                          std::string_view identifier) override {
        shown.push_back(std::string(body) + "|" + std::string(title) + "|" +
                        std::string(identifier));
    }
    std::vector<std::string> shown;
};

// Builds one backend record. The logo address is derived from the parent, so records of different
// podcasts also differ in their logo.
Value record(const std::string& id, const std::string& parent, Value duration = Value("10:00"),
             Value publishDate = Value(1700000000)) {
    Value r = Value::dictionary({{"id", Value(id)},
                                 {"url", Value("https://cdn.example/" + id + ".mp3")},
                                 {"title", Value("Title " + id)},
                                 {"description", Value("About " + id)},
                                 {"parentId", Value(parent)},
                                 {"parentLogo300x300", Value("https://img.example/" + parent)}});
    // A null argument leaves the key out of the record altogether. A test that needs an explicit
    // JSON null sets it on the result afterwards.
    if (!duration.isNull()) r.set("duration", duration);
    if (!publishDate.isNull()) r.set("publishDate", publishDate);
    return r;
}

// Wraps records the way the backend answers. Without a totalCount the key is absent, and an empty
// array still makes a well-formed answer that lists no episodes.
Value answer(foundation::Array records, Value totalCount = Value()) {
    Value a = Value::dictionary({{"episodes", Value(std::move(records))}});
    if (!totalCount.isNull()) a.set("totalCount", totalCount);
    return a;
}

class EpisodesTest : public CatalogueTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, so the delegate installed below is the one in force
        // during the test.
        CatalogueTest::SetUp();
        playing = std::make_shared<PlayingAppDelegate>();
        TNRAppDelegate::setSharedInstanceForTesting(playing);
        // The defaults are shared by the whole process, so an active episode or notification
        // switch left by an earlier test would change how an ingest behaves here.
        auto& d = foundation::UserDefaults::standardUserDefaults();
        for (const char* k :
             {"PlayerActiveEpisodeId", "PodcastFavoriteSubdomains", "TNRNotifyDownloads"})
            d.removeObjectForKey(k);
    }

    // Returns null when no row has the id, which lets tests assert presence and absence with the
    // same call. It fetches anew each time, so a pointer from an earlier call should not be used
    // to see later changes.
    ManagedObjectPtr episodeOnDisk(const std::string& id) {
        auto rows = rowsOnDisk("PodcastEpisode", "id = %@", {Value(id)});
        return rows.empty() ? nullptr : rows.front();
    }

    // Saves an episode and returns its object-ID string.
    std::string storedEpisode(const std::string& id,
                              std::initializer_list<std::pair<const char*, Value>> values = {}) {
        auto ctx = em->createPrivateContext();
        std::string uri;
        ctx->performAndWait([&] {
            auto e = insert(ctx, "PodcastEpisode", values);
            // Set after the other values, so the id argument wins even if the list contains an id
            // of its own.
            e->setValueForKey("id", Value(id));
            EXPECT_TRUE(ctx->save().ok());
            // Taken after the save, so the string names a stored row that the entity manager can
            // look up from another context. The download methods accept only this string, not the
            // episode id.
            uri = e->objectID().URIRepresentation();
        });
        return uri;
    }

    // Runs the main loop until the condition holds, for at most five seconds, and reports whether
    // it did. Work that hops between queues needs this; a plain check right after the call could
    // come too early.
    bool waitFor(const std::function<bool()>& done) {
        return foundation::RunLoop::main().runUntil(done, 5.0);
    }

    std::shared_ptr<PlayingAppDelegate> playing;
};

TEST_F(EpisodesTest, IngestWritesEpisodesLinksPodcastAndAnnounces) {
    NotificationCounter saved("PodcastEpisodesSaved", em.get());
    // e1 is a complete record. e2 has a numeric duration and no publishDate, and the third record
    // lacks a url, so the three cover the normal path, the fallbacks and the skipped case.
    foundation::Array records{record("e1", "pod-a"), record("e2", "pod-a", Value(3600), Value())};
    records.push_back(
        Value::dictionary({{"id", Value("no-url")},
                           {"parentId", Value("pod-a")},
                           {"parentLogo300x300", Value("https://img.example/pod-a")}}));
    em->savePodcastEpisodes(answer(records, Value(42)), "pod-a");

    auto e1 = episodeOnDisk("e1");
    ASSERT_TRUE(e1);
    EXPECT_EQ(e1->valueForKey("title").stringValue(), "Title e1");
    EXPECT_EQ(e1->valueForKey("contentDescription").stringValue(), "About e1");
    EXPECT_EQ(e1->valueForKey("duration").stringValue(), "10:00");
    EXPECT_TRUE(e1->valueForKey("isNew").boolValue());
    EXPECT_EQ(e1->valueForKey("published").date().timeIntervalSince1970(), 1700000000.0);
    EXPECT_EQ(e1->valueForKeyPath("station.subdomain").stringValue(), "pod-a");
    auto e2 = episodeOnDisk("e2");
    ASSERT_TRUE(e2);
    // The number 3600 from the answer is stored as text, without being turned into a clock format.
    EXPECT_EQ(e2->valueForKey("duration").stringValue(), "3600");
    // The record had no publishDate; the row gets this fixed date and is not left without one.
    EXPECT_EQ(e2->valueForKey("published").date().timeIntervalSince1970(), 1540143622.0);
    EXPECT_FALSE(episodeOnDisk("no-url"));

    // The podcast did not exist: it is created as a podcast, not requested.
    auto pods = rowsOnDisk("Station", "subdomain = %@", {Value("pod-a")});
    // Two stored episodes name the same parent, yet only one podcast row may result.
    ASSERT_EQ(pods.size(), 1u);
    EXPECT_EQ(pods[0]->valueForKey("isPodcastStation").boolValue(), true);
    EXPECT_TRUE(pods[0]->valueForKey("episodesFetched").boolValue());
    EXPECT_TRUE(pods[0]->valueForKey("forceLogoUpdate").boolValue());
    EXPECT_EQ(pods[0]->valueForKey("logo300x300").stringValue(), "https://img.example/pod-a");

    // The announcement is checked only after the main loop has delivered everything queued, which
    // also catches a second one.
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_EQ(saved.count, 1);
    std::lock_guard<std::mutex> lock(saved.mutex);
    EXPECT_EQ(saved.last.userInfo["PodcastIds"], Value::array({Value("pod-a")}));
    // The announced ids come from the answer and not from the stored rows: no-url is listed
    // although it got no row. An observer must therefore expect ids it cannot find.
    EXPECT_EQ(saved.last.userInfo["episodeIds"],
              Value::array({Value("e1"), Value("e2"), Value("no-url")}));
}

TEST_F(EpisodesTest, EpisodeCountNeverDecreases) {
    em->savePodcastEpisodes(answer({record("e1", "pod")}), "pod");
    // Each pair is the total sent and the count expected afterwards, run in order on the same
    // podcast. A total of 30 after 40 leaves 40 in place, and only 55 raises it. The first save
    // above has no total at all.
    for (auto [total, expected] : {std::pair{40, 40}, {30, 40}, {40, 40}, {55, 55}}) {
        em->savePodcastEpisodes(answer({record("e1", "pod")}, Value(total)), "pod");
        auto pod = rowsOnDisk("Station", "subdomain = %@", {Value("pod")});
        ASSERT_EQ(pod.size(), 1u);
        EXPECT_EQ(pod[0]->valueForKey("numberEpisodes").integerValue(), expected) << total;
    }
}

TEST_F(EpisodesTest, StoredDurationIsKeptUnlessItReadsAsZero) {
    struct Case {
        Value stored;
        const char* expected;
    };
    // The expected values fit a reading of the leading number: 01:30:00 gives 1 and 5400 gives
    // 5400, so both stay. An empty or missing value, 0 and 00:30:00 give 0 and are replaced by the
    // answer's 12:00.
    const Case cases[] = {
        {Value("01:30:00"), "01:30:00"}, {Value("5400"), "5400"},      {Value(""), "12:00"},
        {Value("0"), "12:00"},           {Value("00:30:00"), "12:00"}, {Value(), "12:00"}};
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own row, d0 to d5, so that no duration carries over into the next
        // case.
        const std::string id = "d" + std::to_string(n++);
        storedEpisode(id, {{"duration", c.stored}});
        em->savePodcastEpisodes(answer({record(id, "pod", Value("12:00"))}), "pod");
        auto e = episodeOnDisk(id);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->valueForKey("duration").stringValue(), c.expected) << c.stored.description();
    }
}

// A record without a parent id (episode list or episode search) keeps the stored link;
// a new one in a podcast's own list joins that podcast.
TEST_F(EpisodesTest, RecordWithoutParentKeepsTheEpisodesPodcast) {
    em->savePodcastEpisodes(answer({record("e1", "pod")}), "pod");
    Value orphan = record("e1", "");
    // The parent is an explicit JSON null here, not an empty string and not a missing key.
    orphan.set("parentId", Value::jsonNull());
    Value fresh = record("e2", "");
    fresh.set("parentId", Value::jsonNull());
    // No podcast is named by the record or by the call, so the link made by the first save is the
    // only source for it and must survive.
    em->savePodcastEpisodes(answer({orphan}), std::nullopt, std::nullopt, std::nullopt);
    em->savePodcastEpisodes(answer({fresh}), "pod");
    {
        NotificationCounter saved("SearchSaved", em.get());
        em->saveSearchEpisode(answer({orphan}), Value("term"), Value("episodes"));
        // The search result is stored in the background, so the test waits for its announcement
        // before reading the rows.
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return saved.count == 1; }, 10));
    }
    for (const char* id : {"e1", "e2"}) {
        auto episode = episodeOnDisk(id);
        ASSERT_NE(episode, nullptr) << id;
        auto station = episode->objectValueForKey("station");
        ASSERT_NE(station, nullptr) << id;
        EXPECT_EQ(station->valueForKey("subdomain"), Value("pod")) << id;
    }
    EXPECT_EQ(episodeOnDisk("e1")->valueForKey("parentId"), Value("pod"));
    // A second row would mean that a station had been created for the missing parent.
    EXPECT_EQ(rowsOnDisk("Station").size(), 1u);
}

TEST_F(EpisodesTest, SeveralPodcastsFormAnnouncesGivenSubdomains) {
    NotificationCounter saved("PodcastEpisodesSaved", em.get());
    em->savePodcastEpisodes(answer({record("a1", "pa"), record("b1", "pb")}),
                            std::vector<std::string>{"pa", "pb"});
    // Each episode is linked through its own parentId, so b1 belongs to pb although pa comes first
    // in the list.
    EXPECT_EQ(episodeOnDisk("b1")->valueForKeyPath("station.subdomain").stringValue(), "pb");
    // A podcast named only by a record is created here, not requested from the backend.
    EXPECT_TRUE(api->stationRequests.empty());
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_EQ(saved.count, 1);
    EXPECT_EQ(saved.last.userInfo["PodcastIds"], Value::array({Value("pa"), Value("pb")}));

    // The single-subdomain form names the last record's podcast.
    em->savePodcastEpisodes(answer({record("a2", "pa"), record("b2", "pb")}), "pa");
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_EQ(saved.count, 2);
    // The call passed pa, but b2 comes last in the answer and belongs to pb.
    EXPECT_EQ(saved.last.userInfo["PodcastIds"], Value::array({Value("pb")}));
}

TEST_F(EpisodesTest, NullOrMalformedAnswerStoresNothingAndKeepsActiveEpisode) {
    NotificationCounter saved("PodcastEpisodesSaved", em.get());
    NotificationCounter deleted("PodcastEpisodesDeleted", em.get());
    storedEpisode("active", {{"title", Value("Playing")}});
    // The stored episode is made the active one and is also the only id asked for below. With a
    // well-formed empty answer that combination deletes it, so its survival here depends on the
    // answers being rejected.
    foundation::UserDefaults::standardUserDefaults().setObject(Value("active"),
                                                               "PlayerActiveEpisodeId");
    // Three ways to be unusable: a null answer, an episodes entry that is no array, and an answer
    // without that entry.
    em->savePodcastEpisodes(Value::jsonNull(), "pod", {"active"});
    em->savePodcastEpisodes(Value::dictionary({{"episodes", Value("oops")}}), "pod", {"active"});
    em->savePodcastEpisodes(Value::dictionary({{"error", Value("busy")}}), "pod", {"active"});
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(episodeOnDisk("active"));
    // Not even the podcast named in the call may be created from an answer that could not be read.
    EXPECT_TRUE(rowsOnDisk("Station").empty());
    EXPECT_EQ(saved.count, 0);
    EXPECT_EQ(deleted.count, 0);
}

TEST_F(EpisodesTest, ActiveEpisodeMissingFromListIsDeletedUnlessDownloaded) {
    NotificationCounter deleted("PodcastEpisodesDeleted", em.get());
    auto& d = foundation::UserDefaults::standardUserDefaults();
    storedEpisode("gone");
    d.setObject(Value("gone"), "PlayerActiveEpisodeId");
    // An empty but well-formed list, asked for with this single id, counts as the backend no
    // longer knowing the episode. The row goes and its id is announced.
    em->savePodcastEpisodes(answer({}), "pod", {"gone"});
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(episodeOnDisk("gone"));
    ASSERT_EQ(deleted.count, 1);
    EXPECT_EQ(deleted.last.userInfo["episodeIds"], Value::array({Value("gone")}));

    // Same situation, but the audio is on the device, so the episode must stay playable and no
    // second deletion is announced.
    storedEpisode("kept", {{"downloaded", Value(true)}, {"data", Value(foundation::Data{1, 2})}});
    d.setObject(Value("kept"), "PlayerActiveEpisodeId");
    em->savePodcastEpisodes(answer({}), "pod", {"kept"});
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(episodeOnDisk("kept"));
    EXPECT_EQ(deleted.count, 1);

    // Requesting the active episode among others is not a verdict on it.
    storedEpisode("other");
    d.setObject(Value("other"), "PlayerActiveEpisodeId");
    // Two ids were asked for, so the empty answer leaves the active episode alone. The rule
    // applies only when it was requested by itself.
    em->savePodcastEpisodes(answer({}), "pod", {"other", "x"});
    EXPECT_TRUE(episodeOnDisk("other"));
}

TEST_F(EpisodesTest, AutoDownloadStartsNewestEpisodeOnce) {
    NotificationCounter start("TNRStartDownloadNotification", em.get());
    auto ctx = em->createPrivateContext();
    ctx->performAndWait([&] {
        // Automatic download is a setting of the stored podcast, so the row has to exist with the
        // flag before the ingest.
        insert(ctx, "Station",
               {{"subdomain", Value("pod")},
                {"type", Value("1")},
                {"isPodcastStation", Value(true)},
                {"autoDownload", Value(true)}});
        ASSERT_TRUE(ctx->save().ok());
    });
    // Publish dates 1000 and 2000 decide which episode is newest; only that one is started, not
    // each new record.
    em->savePodcastEpisodes(answer({record("old", "pod", Value("1:00"), Value(1000)),
                                    record("new", "pod", Value("1:00"), Value(2000))}),
                            "pod");
    // Read without running the main loop, so the request must have been posted by the time the
    // call returns.
    ASSERT_EQ(start.count, 1);
    EXPECT_EQ(start.last.userInfo["episodeId"].stringValue(), "new");
    EXPECT_EQ(start.last.userInfo["streamURL"].stringValue(), "https://cdn.example/new.mp3");
    // The record carries no content type, so this value is supplied by the ingest.
    EXPECT_EQ(start.last.userInfo["contentType"].stringValue(), "audio/mpeg");

    // Downloading, stored, or deleted by the listener: never started again.
    const std::string uri = episodeOnDisk("new")->objectID().URIRepresentation();
    // One flag is tested per pass. All are reset first and then a single one is set, so a pass
    // shows that this flag alone is enough to hold back the download.
    for (auto key : {"downloading", "downloaded", "manuallyDeleted"}) {
        auto c = em->createPrivateContext();
        c->performAndWait([&] {
            auto e = em->episodeForObjectIDString(uri, c);
            e->setValueForKey("downloading", Value(false));
            e->setValueForKey("downloaded", Value(false));
            e->setValueForKey("data", Value());
            e->setValueForKey("manuallyDeleted", Value(false));
            e->setValueForKey(key, Value(true));
            // A downloaded episode also has its audio, so the flag is paired with a byte of data
            // as it would be after a real download.
            if (std::string(key) == "downloaded")
                e->setValueForKey("data", Value(foundation::Data{1}));
            ASSERT_TRUE(c->save().ok());
        });
        foundation::RunLoop::main().runUntilIdle();
        // The answer lists only this episode, which makes it the newest and the one that would be
        // started if the flag did not count.
        em->savePodcastEpisodes(answer({record("new", "pod")}), "pod");
        EXPECT_EQ(start.count, 1) << key;
    }
    // The several-podcasts form never starts a download.
    em->savePodcastEpisodes(answer({record("new2", "pod", Value("1:00"), Value(3000))}),
                            std::vector<std::string>{"pod"});
    // new2 has the latest date and none of the flags, so nothing but the form of the call keeps it
    // from starting.
    EXPECT_EQ(start.count, 1);
}

TEST_F(EpisodesTest, DeferredPlaysRunOneSecondLaterAndClearTheMark) {
    // The autoplay mark is a play request that waits in the store until the ingest brings the
    // episode's data.
    storedEpisode("wanted", {{"autoplay", Value(true)}});
    em->savePodcastEpisodes(answer({record("wanted", "pod")}), "pod");
    // The two steps bracket the delay: at 0.9 seconds nothing has played, at 1.1 the request has
    // gone out.
    foundation::RunLoop::main().advance(0.9);
    EXPECT_TRUE(playing->episodes.empty());
    foundation::RunLoop::main().advance(0.2);
    EXPECT_EQ(playing->episodes, std::vector<std::string>{"wanted"});
    // If the mark stayed, the next ingest of this episode would start playback again.
    EXPECT_FALSE(episodeOnDisk("wanted")->valueForKey("autoplay").boolValue());

    auto ctx = em->createPrivateContext();
    ctx->performAndWait([&] {
        // The same mark on a podcast asks for the podcast itself. Its type is stored as the text 1
        // and reaches the delegate as a number, which gives pod2/1.
        insert(ctx, "Station",
               {{"subdomain", Value("pod2")},
                {"type", Value("1")},
                {"isPodcastStation", Value(true)},
                {"autoplay", Value(true)}});
        ASSERT_TRUE(ctx->save().ok());
    });
    em->savePodcastEpisodes(answer({record("x", "pod2")}), "pod2");
    foundation::RunLoop::main().advance(1.1);
    EXPECT_EQ(playing->podcasts, std::vector<std::string>{"pod2/1"});
    auto pod = rowsOnDisk("Station", "subdomain = %@", {Value("pod2")});
    EXPECT_FALSE(pod[0]->valueForKey("autoplay").boolValue());
    // Still only the episode from the first half: x arrived in a marked podcast but is not played
    // on its own account.
    EXPECT_EQ(playing->episodes.size(), 1u);
}

TEST_F(EpisodesTest, AnAutoplayEpisodeTheAnswerLeavesOutIsReportedNotFound) {
    storedEpisode("unbekannt", {{"autoplay", Value(true)}});
    storedEpisode("still", {});
    // Three ids are asked for and the answer has only the last. Both others are missing, but just
    // the first carries the mark, so exactly one report is expected.
    const std::vector<std::string> asked{"unbekannt", "still", "wanted"};
    em->savePodcastEpisodes(answer({record("wanted", "pod")}), std::nullopt, std::nullopt, asked);
    foundation::RunLoop::main().advance(1.1);
    EXPECT_EQ(playing->notFound, std::vector<unsigned>{2});
    EXPECT_TRUE(playing->episodes.empty());
    // The request is settled by the report, so a later answer does not repeat it.
    EXPECT_FALSE(episodeOnDisk("unbekannt")->valueForKey("autoplay").boolValue());

    // A malformed answer says nothing about what the backend knows.
    storedEpisode("offen", {{"autoplay", Value(true)}});
    em->savePodcastEpisodes(Value::dictionary({{"episodes", Value("?")}}), std::nullopt,
                            std::nullopt, std::vector<std::string>{"offen"});
    foundation::RunLoop::main().advance(1.1);
    // Unchanged from before, so the unreadable answer added no report.
    EXPECT_EQ(playing->notFound, std::vector<unsigned>{2});
    // The mark stays, leaving the play request open for a later, readable answer.
    EXPECT_TRUE(episodeOnDisk("offen")->valueForKey("autoplay").boolValue());
}

TEST_F(EpisodesTest, DownloadLifecycleKeepsAudioAsExternalBlob) {
    NotificationCounter started("EpisodeDownloadStarted", em.get());
    NotificationCounter progress("ProgressEpisodeDownload", em.get());
    NotificationCounter completed("EpisodeDownloadCompleted", em.get());
    auto tabs = std::make_shared<RecordingTabs>();
    playing->tabs = tabs;
    // The local notification needs this switch as well as a tab controller from the delegate; the
    // test provides both.
    foundation::UserDefaults::standardUserDefaults().setBool(true, "TNRNotifyDownloads");
    const std::string uri = storedEpisode("ep", {{"title", Value("Ep Title")}});

    em->setPodcastURL("https://cdn.example/ep.mp3", "ep.mp3", uri);
    em->setDownloading(true, uri);
    // Stored before it returns: a failing download's clearing of the flag comes after it.
    EXPECT_TRUE(episodeOnDisk("ep")->valueForKey("downloading").boolValue());
    ASSERT_TRUE(waitFor([&] { return started.count == 1; }));
    EXPECT_EQ(started.last.userInfo["EpisodeId"].stringValue(), "ep");
    // Storing the progress and announcing it are separate calls, and both are needed to see the
    // value in the row and in a notification.
    em->setProgress(0.5, uri);
    em->notifyAboutProgress(0.5, uri);
    ASSERT_TRUE(waitFor([&] { return progress.count == 1; }));
    EXPECT_EQ(progress.last.userInfo["kEpisodeProgress"].doubleValue(), 0.5);
    // Progress and file name may reach the file some time after the calls return, so the row is
    // polled until both are there.
    ASSERT_TRUE(waitFor([&] {
        auto e = episodeOnDisk("ep");
        return e && e->valueForKey("downloadProgress").doubleValue() == 0.5 &&
               e->valueForKey("fileName").stringValue() == "ep.mp3";
    }));

    foundation::Data audio(200 * 1024);
    // The bytes count up in steps of 7 and wrap at 256, for example index 37 gives 259 and is
    // stored as 3. Unlike a constant fill, this shows misplaced parts.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>(i * 7);
    em->savePodcastData(audio, "ep.mp3", uri);
    // The completion notice and the local notification are awaited together, because either may
    // come first.
    ASSERT_TRUE(waitFor([&] { return completed.count == 1 && !tabs->shown.empty(); }));
    EXPECT_EQ(tabs->shown,
              std::vector<std::string>{"Ep Title|Episode was downloaded|EPISODE_AVAILABLE"});

    auto e = episodeOnDisk("ep");
    EXPECT_TRUE(e->valueForKey("downloaded").boolValue());
    EXPECT_FALSE(e->valueForKey("downloading").boolValue());
    // The last stored value was 0.5; saving the audio itself completes the progress.
    EXPECT_EQ(e->valueForKey("downloadProgress").doubleValue(), 1.0);
    EXPECT_EQ(e->valueForKey("podcastURLString").stringValue(), "https://cdn.example/ep.mp3");
    // The audio is a file of the store, not a column of the row.
    std::size_t blobBytes = 0;
    for (const auto& f :
         std::filesystem::directory_iterator(coordinator->externalStorageDirectory()))
        blobBytes += std::filesystem::file_size(f.path());
    // Exactly 204800 bytes in the whole folder means one copy of the audio and no leftover files.
    EXPECT_EQ(blobBytes, audio.size());
    EXPECT_EQ(em->downloadedDataForPodcastObjectIDString(uri), audio);

    // Deleting the download removes the audio and remembers the listener's choice.
    em->setCancelledForPodcastObjectIDString(uri);
    // The first progress notice was the 0.5 above. The second comes from the deletion and carries
    // 0, so a view can reset its display.
    ASSERT_TRUE(waitFor([&] { return progress.count == 2; }));
    EXPECT_EQ(progress.last.userInfo["kEpisodeProgress"].doubleValue(), 0.0);
    e = episodeOnDisk("ep");
    EXPECT_FALSE(e->valueForKey("downloaded").boolValue());
    // This flag also keeps automatic download from fetching the episode again.
    EXPECT_TRUE(e->valueForKey("manuallyDeleted").boolValue());
    EXPECT_TRUE(e->valueForKey("downloadedDate").isNull());
    EXPECT_FALSE(em->downloadedDataForPodcastObjectIDString(uri).has_value());
}

TEST_F(EpisodesTest, CancelKeepsResumeData) {
    NotificationCounter progress("ProgressEpisodeDownload", em.get());
    const std::string uri = storedEpisode("ep", {{"downloading", Value(true)}});
    em->saveResumeablePodcastData(foundation::Data{9, 8, 7}, uri);
    // The false argument keeps the stored bytes, whereas the call without it in the lifecycle test
    // removes them.
    em->setCancelledForPodcastObjectIDString(uri, false);
    ASSERT_TRUE(waitFor([&] { return progress.count == 1; }));
    auto e = episodeOnDisk("ep");
    EXPECT_FALSE(e->valueForKey("downloading").boolValue());
    EXPECT_FALSE(e->valueForKey("downloaded").boolValue());
    EXPECT_EQ(e->valueForKey("downloadProgress").doubleValue(), 0.0);
    // Partial data is read back through the same method as finished audio, so having data does not
    // by itself mean that the episode is downloaded; the downloaded flag tells them apart.
    EXPECT_EQ(em->downloadedDataForPodcastObjectIDString(uri), (foundation::Data{9, 8, 7}));
}

TEST_F(EpisodesTest, FailedSaveIsNotAnnouncedAsDownloaded) {
    NotificationCounter completed("EpisodeDownloadCompleted", em.get());
    auto tabs = std::make_shared<RecordingTabs>();
    playing->tabs = tabs;
    // Notifications are switched on and a controller is present, so their absence below can only
    // come from the failed save.
    foundation::UserDefaults::standardUserDefaults().setBool(true, "TNRNotifyDownloads");
    const std::string uri = storedEpisode("ep", {{"title", Value("T")}});
    // A regular file where the blob folder should be makes the audio unwritable.
    const std::string blobs = coordinator->externalStorageDirectory();
    // The folder must be gone before a file can take its name. The temporary stream closes at the
    // end of its statement, so the file exists before the save begins.
    std::filesystem::remove_all(blobs);
    std::ofstream(blobs) << "x";
    em->savePodcastData(foundation::Data(100 * 1024, 1), "ep.mp3", uri);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(completed.count, 0);
    EXPECT_TRUE(tabs->shown.empty());
    // The flag belongs to the same failed save as the audio, so the row must not claim a download
    // that has no bytes.
    EXPECT_FALSE(episodeOnDisk("ep")->valueForKey("downloaded").boolValue());
    // Puts the folder back so that the store is usable again for whatever runs after this check.
    std::filesystem::remove(blobs);
    std::filesystem::create_directories(blobs);
}

TEST_F(EpisodesTest, UnresolvableObjectIdDoesNothing) {
    NotificationCounter completed("EpisodeDownloadCompleted", em.get());
    const std::string uri = storedEpisode("ep");
    auto ctx = em->createPrivateContext();
    // Deleting the row after taking its string leaves an ID that is well formed but leads nowhere.
    ctx->performAndWait([&] {
        ctx->deleteObject(em->episodeForObjectIDString(uri, ctx));
        ASSERT_TRUE(ctx->save().ok());
    });
    // Covers an ID whose row is gone, text that is no ID at all, and an empty string.
    for (const std::string& bad : {uri, std::string("garbage"), std::string()}) {
        em->savePodcastData(foundation::Data{1}, "a.mp3", bad);
        EXPECT_FALSE(em->downloadedDataForPodcastObjectIDString(bad).has_value());
        EXPECT_FALSE(em->episodeForObjectIDString(bad, main));
    }
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(completed.count, 0);
    // Saving audio under an unknown ID must not create an episode to hold it.
    EXPECT_TRUE(rowsOnDisk("PodcastEpisode").empty());
}

TEST_F(EpisodesTest, FileNamesStayInsideTheEpisodesFolder) {
    struct Case {
        std::string proposed;
        std::string id;
        std::string expected;
    };
    // A proposed name is used only if it is a plain file name. Empty, dot names, anything with a
    // slash and embedded zero bytes fall back to the id plus .mp3. In the id, dots and slashes
    // become underscores, so ../e/1 turns into ___e_1. The explicit length 3 is needed because the
    // string would otherwise end at the zero byte.
    const Case cases[] = {{"show.mp3", "e", "show.mp3"},
                          {"", "e1", "e1.mp3"},
                          {".", "e1", "e1.mp3"},
                          {"..", "e1", "e1.mp3"},
                          {"../../etc/passwd", "e1", "e1.mp3"},
                          {"/tmp/x.mp3", "../e/1", "___e_1.mp3"},
                          {std::string("a\0b", 3), "e1", "e1.mp3"}};
    for (const auto& c : cases)
        EXPECT_EQ(EntityManager::safeEpisodeFileName(c.proposed, c.id), c.expected) << c.proposed;
    // Neither the name nor the id is usable here, so a name is generated. More than four
    // characters means that it is longer than the bare extension .mp3.
    const std::string generated = EntityManager::safeEpisodeFileName("..", "");
    EXPECT_EQ(generated.find('/'), std::string::npos);
    EXPECT_GT(generated.size(), 4u);

    const std::string uri = storedEpisode("e9");
    // The same rule has to hold on the way through the save, not just in the helper: the stored
    // name is built from the episode's id.
    em->savePodcastData(foundation::Data{1, 2, 3}, "../../../outside.mp3", uri);
    EXPECT_EQ(episodeOnDisk("e9")->valueForKey("fileName").stringValue(), "e9.mp3");
}

TEST_F(EpisodesTest, EstimatedBytesFollowDuration) {
    // The figures follow one million bytes per full minute plus one million: 59 seconds count as 0
    // minutes and give 1000000, 30:00 gives 31000000 and 1:30:00, 90 minutes, gives 91000000. A
    // duration that is missing or not a time yields 0 without the extra million.
    const std::pair<Value, long long> cases[] = {
        {Value("59"), 1000000},     {Value("01:00:00"), 61000000},
        {Value("30:00"), 31000000}, {Value("1:30:00"), 91000000},
        {Value("soon"), 0},         {Value(), 0}};
    int n = 0;
    for (const auto& [duration, bytes] : cases) {
        const std::string uri = storedEpisode("b" + std::to_string(n++), {{"duration", duration}});
        EXPECT_EQ(em->estimatedBytesForEpisode(uri, main), bytes) << duration.description();
    }
    // No episode at all is answered with 0 too, so callers need no check of their own.
    EXPECT_EQ(em->estimatedBytesForEpisode(std::nullopt, main), 0);
}

}  // namespace
}  // namespace tunora::testing
