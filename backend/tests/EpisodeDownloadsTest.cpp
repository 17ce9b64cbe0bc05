// Episode downloads on background sessions against the development backend: progress,
// failures, one download per episode, and a transfer that outlives a killed process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "BackendTestSupport.h"
#include "backend/PodcastDownloadOperation.h"
#include "foundation/NotificationCenter.h"
#include "testsupport/ScopedObserver.h"

namespace tunora::backendtest {
namespace {

using foundation::Value;

// Serves both as the stored episode's id and as the file name in the URL, so the tests expect
// "700031.mp3" as the stored fileName.
constexpr const char* kEpisodeId = "700031";

// Adds to the base fixture a record of the announced download progress and helpers that store an
// episode, read it back and build a download request. Episodes are passed around as object URIs,
// not as managed objects, because each helper works in a private context of its own.
class EpisodeDownloadsTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // The standard defaults are shared by the whole process, so a value left there by earlier
        // code would otherwise reach these downloads.
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            "TNRDownloadViaWiFiOnlySwitch");
        // Delivery on the posting thread records a value at once, without a turn of the main loop.
        // It also means the block can run off the main thread, hence the lock around the vector.
        progressToken = testsupport::ScopedObserver(
            foundation::NotificationCenter::defaultCenter(), "ProgressEpisodeDownload", nullptr,
            foundation::NotificationCenter::Delivery::PostingThread,
            [this](const foundation::Notification& n) {
                std::lock_guard<std::mutex> lock(mutex);
                progress.push_back(n.userInfo["kEpisodeProgress"].doubleValue());
            });
    }
    void TearDown() override {
        // Goes before the base teardown, which still turns the main loop while downloads end: the
        // block writes to members of this fixture and must not run once they are going away.
        progressToken.reset();
        BackendTest::TearDown();
    }

    // Saves a new episode and returns its object URI as a string. The URI is read after save() and
    // inside performAndWait, since the object belongs to that private context; afterwards only the
    // string leaves the block.
    std::string storedEpisode(const std::string& id) {
        auto ctx = em->createPrivateContext();
        std::string uri;
        ctx->performAndWait([&] {
            auto e = ctx->insertNewObjectForEntityForName("PodcastEpisode");
            e->setValueForKey("id", Value(id));
            e->setValueForKey("duration", Value("00:30"));
            EXPECT_TRUE(ctx->save().ok());
            uri = e->objectID().URIRepresentation();
        });
        return uri;
    }
    // Reads the episode through a new private context on each call, so a polling test does not
    // keep looking at an object loaded earlier. An episode that cannot be found gives an empty
    // dictionary.
    Value episode(const std::string& uri) {
        auto ctx = em->createPrivateContext();
        Value out = Value::dictionary();
        ctx->performAndWait([&] {
            if (auto e = em->episodeForObjectIDString(uri, ctx))
                for (const char* k : {"downloading", "downloaded", "data", "fileName"})
                    out.set(k, e->valueForKey(k));
        });
        return out;
    }
    // Builds the payload that both the start notification and downloadEpisodeForNotification take:
    // the episode's URI and a station with one stream. The address starts with the server's base
    // URL because the port differs from run to run.
    Value request(const std::string& uri, const std::string& path, bool autoDownload = false) {
        Value station = Value::dictionary(
            {{"streams",
              Value::array({Value::dictionary({{"streamUrl", Value(server->baseUrl() + path)}})})},
             {"autoDownload", Value(autoDownload)}});
        return Value::dictionary({{"entityID", Value(uri)}, {"station", station}});
    }
    // Says only that no download operation is left. The episode's flags are written through store
    // contexts and may follow later, so the tests poll those separately.
    bool queueIdle() {
        return waitFor([&] { return api->episodesDownloadQueue().operationCount() == 0; }, 20);
    }
    // Also the key for injected faults and for requestsTo(), which compares it with the logged
    // path without the query.
    std::string path() { return std::string("/episodes/") + kEpisodeId + ".mp3"; }

    std::mutex mutex;
    std::vector<double> progress;
    testsupport::ScopedObserver progressToken;
};

// Goes through the notification, not a direct call, so it also covers the observer that
// observeDownloadRequests() installs; that call has to come before the post.
TEST_F(EpisodeDownloadsTest, DownloadStoresTheAudioWithProgressInStepsAboveFivePercent) {
    const std::string uri = storedEpisode(kEpisodeId);
    devbackend::Fault slow;  // a pause in the middle gives several progress callbacks
    slow.stallAfterBytes = 100000;
    slow.stallMs = 300;
    server->setFault(path(), slow);
    api->observeDownloadRequests();
    foundation::NotificationCenter::defaultCenter().post("TNRStartDownloadNotification", nullptr,
                                                         request(uri, path() + "?x=1"));
    ASSERT_TRUE(waitFor([&] { return episode(uri)["downloaded"].boolValue(); }, 20));
    ASSERT_TRUE(queueIdle());
    const Value stored = episode(uri);
    // The factor 6 is what the base fixture's episodeRepeat() returns, which makes 482742 bytes
    // here. A fixture that overrides it needs another expected size.
    EXPECT_EQ(stored["data"].data().size(), 80457u * 6);
    EXPECT_EQ(stored["fileName"], Value(std::string(kEpisodeId) + ".mp3"));  // query dropped
    EXPECT_TRUE(waitFor([&] { return !episode(uri)["downloading"].boolValue(); }));
    std::lock_guard<std::mutex> lock(mutex);
    // With fewer than two values the loop below would compare nothing and pass without proof.
    ASSERT_GE(progress.size(), 2u);
    // Announcements come from separate store contexts and may arrive out of order.
    std::sort(progress.begin(), progress.end());
    // After sorting, a value announced twice would give a difference of 0 and fail here, so this
    // also rules out duplicates.
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_GT(progress[i] - progress[i - 1], PodcastDownloadOperation::kReportStep)
            << progress[i - 1] << " -> " << progress[i];
    EXPECT_EQ(delegate->haptics.load(), 1);
    EXPECT_TRUE(delegate->snapshot().empty());
}

// A download that has not started after five seconds tells the listener it is waiting, once,
// and still completes when the answer comes.
TEST_F(EpisodeDownloadsTest, SlowStartShowsTheWaitingToastOnce) {
    const std::string uri = storedEpisode(kEpisodeId);
    devbackend::Fault late;
    // Well past the start timeout: on a loaded machine the timer starts late.
    late.delayMs = static_cast<int>(PodcastDownloadOperation::kStartTimeout * 1000) + 6000;
    // Limits the delay to one request.
    late.times = 1;
    server->setFault(path(), late);
    api->downloadEpisodeForNotification(request(uri, path()));
    ASSERT_TRUE(waitFor([&] { return !delegate->snapshot().empty(); }, 20));
    ASSERT_TRUE(waitFor([&] { return episode(uri)["downloaded"].boolValue(); }, 30));
    ASSERT_TRUE(queueIdle());
    // Taken after the download has ended, so a second toast shown during the long wait or at
    // completion would be counted too.
    const auto toasts = delegate->snapshot();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].title, "waiting title download");
    EXPECT_EQ(toasts[0].duration, 10);
}

// The stored id matches no file on the server, so the request itself fails without an injected
// fault.
TEST_F(EpisodeDownloadsTest, NotFoundEndsWithAToastAndNothingStored) {
    const std::string uri = storedEpisode("no-such-episode");
    api->downloadEpisodeForNotification(request(uri, "/episodes/no-such-episode.mp3"));
    ASSERT_TRUE(queueIdle());
    // The toast may arrive after the queue is already empty, so it is awaited on its own. Stopping
    // here on failure also keeps front() from being called on an empty vector.
    ASSERT_TRUE(waitFor([&] { return !delegate->snapshot().empty(); }));
    const auto toast = delegate->snapshot().front();
    EXPECT_EQ(toast.duration, 3);
    EXPECT_EQ(toast.title, "title_podcast_download_not_found");
    EXPECT_EQ(toast.message, "message_podcast_download_not_found");
    EXPECT_TRUE(waitFor([&] { return !episode(uri)["downloading"].boolValue(); }));
    const Value stored = episode(uri);
    EXPECT_FALSE(stored["downloaded"].boolValue());
    EXPECT_TRUE(stored["data"].isNull());
}

// A 503 answer is still a completed transfer for the network layer, so the operation has to look
// at the status before it stores anything. The checks wait for the downloading flag to clear,
// since the audio is absent before the attempt as well.
TEST_F(EpisodeDownloadsTest, ErrorPagesAreNeverStoredAsAudio) {
    const std::string uri = storedEpisode(kEpisodeId);
    devbackend::Fault fault;
    fault.status = 503;
    server->setFault(path(), fault);
    api->downloadEpisodeForNotification(request(uri, path()));
    ASSERT_TRUE(queueIdle());
    EXPECT_TRUE(waitFor([&] { return !episode(uri)["downloading"].boolValue(); }));
    EXPECT_FALSE(episode(uri)["downloaded"].boolValue());
    EXPECT_TRUE(episode(uri)["data"].isNull());
}

// The first transfer is cut after 200000 of 482742 bytes and leaves resume data behind; the second
// asks only for the rest. The fault applies once, so the retry meets a healthy server.
TEST_F(EpisodeDownloadsTest, BrokenTransferClearsTheFlagAndResumesWithRange) {
    const std::string uri = storedEpisode(kEpisodeId);
    devbackend::Fault drop;
    drop.dropAfterBytes = 200000;
    drop.times = 1;
    server->setFault(path(), drop);
    api->downloadEpisodeForNotification(request(uri, path()));
    ASSERT_TRUE(queueIdle());
    EXPECT_TRUE(waitFor([&] { return !episode(uri)["downloading"].boolValue(); }));
    EXPECT_FALSE(episode(uri)["downloaded"].boolValue());
    // The resume file is found through the episode's URI, which is how a later operation for the
    // same episode can pick it up.
    EXPECT_TRUE(std::filesystem::exists(PodcastDownloadOperation::resumeDataPath(uri)));
    // Listeners hear that it stopped.
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !progress.empty() && progress.back() == 0.0;
    }));

    api->downloadEpisodeForNotification(request(uri, path()));
    ASSERT_TRUE(waitFor([&] { return episode(uri)["downloaded"].boolValue(); }, 20));
    // The full size shows that the kept bytes and the resumed part were joined, and not that the
    // second part alone was stored.
    EXPECT_EQ(episode(uri)["data"].data().size(), 80457u * 6);
    const auto log = requestsTo(path());
    ASSERT_EQ(log.size(), 2u);
    // rfind with position 0 tests for a prefix. Together with the next check it proves that the
    // range starts past the first byte: "bytes=0-" would be a download from the beginning.
    EXPECT_EQ(log[1].header("Range").rfind("bytes=", 0), 0u);
    EXPECT_NE(log[1].header("Range"), "bytes=0-");
    // Once the audio is stored the resume data must be gone, or a later download would continue
    // from a stale position.
    EXPECT_FALSE(std::filesystem::exists(PodcastDownloadOperation::resumeDataPath(uri)));
}

// Covers both guards against a duplicate: a second call while the first download is under way, and
// a third after the audio is stored.
TEST_F(EpisodeDownloadsTest, OneDownloadPerEpisode) {
    const std::string uri = storedEpisode(kEpisodeId);
    devbackend::Fault slow;
    // The pause keeps the first download unfinished while the second call is made.
    slow.delayMs = 300;
    server->setFault(path(), slow);
    api->downloadEpisodeForNotification(request(uri, path()));
    api->downloadEpisodeForNotification(request(uri, path()));
    ASSERT_TRUE(waitFor([&] { return episode(uri)["downloaded"].boolValue(); }, 20));
    ASSERT_TRUE(queueIdle());
    api->downloadEpisodeForNotification(request(uri, path()));  // already downloaded
    EXPECT_EQ(api->episodesDownloadQueue().operationCount(), 0u);
    // The server's log is the real proof: three calls led to one request.
    EXPECT_EQ(requestsTo(path()).size(), 1u);
}

TEST_F(EpisodeDownloadsTest, CancelKeepsOrDeletesTheAudio) {
    const std::string uri = storedEpisode(kEpisodeId);
    api->downloadEpisodeForNotification(request(uri, path()));
    ASSERT_TRUE(waitFor([&] { return episode(uri)["downloaded"].boolValue(); }, 20));
    ASSERT_TRUE(queueIdle());
    // False as the second argument keeps audio that is already stored; the call below without it
    // deletes the audio.
    api->cancelEpisodeDownloadForObjectIDString(uri, false);
    // An event that must not happen cannot be polled for, so the loop turns for 0.3 seconds to
    // give a wrong deletion the time to show.
    foundation::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(episode(uri)["downloaded"].boolValue());
    api->cancelEpisodeDownloadForObjectIDString(uri);
    EXPECT_TRUE(waitFor([&] { return !episode(uri)["downloaded"].boolValue(); }));
    EXPECT_TRUE(episode(uri)["data"].isNull());
    api->cancelEpisodeDownloadForObjectIDString(std::nullopt);  // only logged
}

TEST(PodcastDownloadFractionTest, ClampedAndEstimatedWhenTheTotalIsUnknown) {
    struct Case {
        std::int64_t written, expected;
        long long estimate;
        std::optional<double> fraction;
    };
    // The announced total wins when it is positive: 50 of 100 gives 0.5. With -1 or 0 the estimate
    // takes over, so 50 of 200 gives 0.25, and 300 of 200 is held at 1.0. With neither there is no
    // fraction, which differs from 0.
    const Case cases[] = {
        {50, 100, 0, 0.5},   {50, -1, 200, 0.25},       {50, 0, 200, 0.25},
        {300, -1, 200, 1.0}, {50, -1, 0, std::nullopt}, {0, 0, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PodcastDownloadOperation::fractionFor(c.written, c.expected, c.estimate),
                  c.fraction)
            << c.written << "/" << c.expected << " est " << c.estimate;
}

// A second process starts the download and is killed in the middle; this process then takes over
// the session from what is on disk. The server lives in the parent, so it outlasts the child and
// logs both requests.
TEST_F(EpisodeDownloadsTest, TransferSurvivesAKilledProcessAndResumesWithRange) {
    const std::string uri = storedEpisode(kEpisodeId);
    devbackend::Fault stall;  // the child's transfer stops half-way until it is killed
    stall.stallAfterBytes = 200000;
    // Longer than the 20 seconds the test waits for partial data, so the transfer is still stalled
    // when the child is killed.
    stall.stallMs = 30000;
    stall.times = 1;
    server->setFault(path(), stall);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(EPISODE_DOWNLOAD_CHILD, EPISODE_DOWNLOAD_CHILD, uri.c_str(),
              (server->baseUrl() + path()).c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the copy of the test process without running its
        // exit handlers or destructors, which would act on state shared with the parent.
        _exit(127);
    }
    auto partialBytes = [&] {
        std::error_code ec;
        std::uintmax_t most = 0;
        for (auto& e : std::filesystem::recursive_directory_iterator(root.path(), ec))
            if (e.path().extension() == ".part") most = std::max(most, e.file_size(ec));
        return most;
    };
    // The limit lies below the 200000 bytes sent before the stall, so data received but not yet
    // written to the file does not hold up the test.
    ASSERT_TRUE(waitFor([&] { return partialBytes() >= 150000; }, 20));
    // SIGKILL cannot be caught, so the child gets no chance to save or tidy up; what remains is
    // what was already on disk.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so that two processes do not work on the same session,
    // and reaps it.
    waitpid(child, &status, 0);
    server->clearFaults();

    // The relaunch path: the session of the episode delivers the finished file.
    std::atomic<bool> handlerCalled{false};
    // The session identifier is the episode's URI, so the operation can be rebuilt from that
    // string alone. The handler is expected on the main thread, and waitFor turns the main loop
    // that runs it.
    auto op = PodcastDownloadOperation::resurrectForSessionIdentifier(uri, [&] {
        EXPECT_TRUE(foundation::RunLoop::isMainThread());
        handlerCalled = true;
    });
    EXPECT_EQ(api->resurrectedDownloadOP(), op);
    ASSERT_TRUE(waitFor([&] { return handlerCalled.load(); }, 20));
    ASSERT_TRUE(waitFor([&] { return episode(uri)["downloaded"].boolValue(); }));
    EXPECT_EQ(episode(uri)["data"].data().size(), 80457u * 6);
    const auto log = requestsTo(path());
    // One request came from the killed child and one from the resumed session; a restart from zero
    // would fail the range checks below.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].header("Range").rfind("bytes=", 0), 0u);
    EXPECT_NE(log[1].header("Range"), "bytes=0-");
    // The client holds the operation too. Letting go here keeps it from outliving handlerCalled, a
    // local that its handler captures by reference.
    api->setResurrectedDownloadOP(nullptr);
}

}  // namespace
}  // namespace tunora::backendtest
