/*
 * Runs download tasks against a loopback HTTP server and compares the finished file byte for byte
 * with the payload served. The server can cut or stall its first full answer at about the halfway
 * point, and it records the range headers of each request. The interruption tests arm one of these
 * flags before starting a task, wait for the break, then continue from resume data or, after a
 * killed process, from what a background session left on disk. A stalled answer stays open until
 * release() or a time limit, so the tests can act while the transfer is still in flight.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "NetTestSupport.h"
#include "foundation/FilePaths.h"
#include "net/URLError.h"

using namespace nettest;

namespace {

// A file with validators and Range support; the first full answer can break off.
class FileServer {
public:
    // The payload and the route are set up before srv.start(), since server threads then read the
    // payload without a lock. It must not change afterwards.
    explicit FileServer(std::size_t size) {
        payload.resize(size);
        // i * 7 alone repeats every 26 letters; i / 251 shifts the pattern by one letter every 251
        // bytes, so a piece written 26 bytes off still shows up. Index 1 gives 'h', index 251
        // gives 'q' instead of 'p'.
        for (std::size_t i = 0; i < size; ++i)
            payload[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
        srv.server.Get("/episode.mp3", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // Handlers run on server threads while the tests read these lists. A missing
                // header is stored as an empty string, which keeps both lists in step with the
                // requests.
                std::lock_guard lock(mutex);
                ranges.push_back(req.get_header_value("Range"));
                ifRanges.push_back(req.get_header_value("If-Range"));
            }
            res.set_header("ETag", "\"v1\"");
            // httplib answers Range requests itself (206 and Content-Range) from the full body.
            bool first = !req.has_header("Range");
            // exchange reads and clears the flag in one step, so only one answer is affected. The
            // check of first comes before it, so a Range request does not use the flag up.
            bool breakOff = first && dropFirst.exchange(false);
            bool stall = first && stallFirst.exchange(false);
            res.set_content_provider(
                payload.size(), "audio/mpeg",
                [this, breakOff, stall](size_t offset, size_t length, httplib::DataSink& sink) {
                    // Chunks are at most 8192 bytes, so the break comes at the first chunk
                    // boundary at or past half. For 200000 bytes, offset 98304 is still below
                    // 100000 and is sent; the next call, at 106496, stops. Returning false makes
                    // httplib give up the answer before its full length.
                    if ((breakOff || stall) && offset >= payload.size() / 2) {
                        if (stall) {
                            std::unique_lock lock(mutex);
                            // The wait lets go of the mutex, so other requests can still be
                            // recorded. The limit keeps a failed test from blocking the server
                            // thread for good.
                            cv.wait_for(lock, std::chrono::seconds(20),
                                        [this] { return released; });
                        }
                        return false;
                    }
                    std::size_t n = std::min<std::size_t>(length, 8192);
                    sink.write(payload.data() + offset, n);
                    return true;
                });
        });
        srv.server.set_keep_alive_timeout(1);
        srv.start();
    }
    // Wakes a stalled provider before the members are destroyed, so its server thread does not sit
    // out the 20 seconds.
    ~FileServer() { release(); }
    void release() {
        {
            // Setting the flag under the mutex prevents a lost wake-up between the waiter's check
            // and its sleep. The flag stays set, so later stalls end at once.
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
    }
    std::vector<std::string> rangeHeaders() {
        std::lock_guard lock(mutex);
        return ranges;
    }

    std::string payload;
    std::atomic<bool> dropFirst{false};
    std::atomic<bool> stallFirst{false};
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    std::vector<std::string> ranges;
    std::vector<std::string> ifRanges;
    // Declared last and therefore destroyed first, while the payload, mutex and condition variable
    // its handlers use still exist.
    LoopbackServer<> srv;
};

TEST(DownloadTaskTest, WritesTheFileWithProgress) {
    FileServer files(300000);
    auto recorder = std::make_shared<Recorder>();
    auto session = net::URLSession::sessionWithConfiguration(
        net::URLSessionConfiguration::defaultSessionConfiguration(), recorder, nullptr);
    session->downloadTaskWithURL(files.srv.url("/episode.mp3"))->resume();
    ASSERT_TRUE(waitFor([&] { return recorder->completed.load() == 1; }));
    EXPECT_FALSE(recorder->error);
    EXPECT_TRUE(recorder->downloaded == files.payload) << recorder->downloaded.size();
    ASSERT_FALSE(recorder->progress.empty());
    EXPECT_EQ(recorder->progress.back(), 300000);
    // Equal neighbours are allowed: progress may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(recorder->progress.begin(), recorder->progress.end()));
    session->invalidateAndCancel();
}

TEST(DownloadTaskTest, ResumesWithRangeAfterTheConnectionDropped) {
    FileServer files(200000);
    files.dropFirst = true;
    auto recorder = std::make_shared<Recorder>();
    auto session = net::URLSession::sessionWithConfiguration(
        net::URLSessionConfiguration::defaultSessionConfiguration(), recorder, nullptr);
    auto first = session->downloadTaskWithURL(files.srv.url("/episode.mp3"));
    first->resume();
    ASSERT_TRUE(waitFor([&] { return recorder->completed.load() == 1; }));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, net::URLError::networkConnectionLost);
    auto resumeData = first->resumeDataFromError();
    ASSERT_FALSE(resumeData.empty());

    session->downloadTaskWithResumeData(resumeData)->resume();
    ASSERT_TRUE(waitFor([&] { return recorder->completed.load() == 2; }));
    EXPECT_FALSE(recorder->error);
    EXPECT_TRUE(recorder->downloaded == files.payload) << recorder->downloaded.size();
    ASSERT_TRUE(recorder->resumedAt);
    // How much arrived before the cut depends on timing, so the offset is only required to be
    // above zero and to agree with the Range header sent.
    EXPECT_GT(recorder->resumedAt->first, 0);
    EXPECT_EQ(recorder->resumedAt->second, 200000);
    auto ranges = files.rangeHeaders();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[1], "bytes=" + std::to_string(recorder->resumedAt->first) + "-");
    EXPECT_EQ(files.ifRanges[1], "\"v1\"");
    session->invalidateAndCancel();
}

TEST(DownloadTaskTest, CancelProducingResumeDataThenContinue) {
    FileServer files(200000);
    files.stallFirst = true;
    auto session = net::URLSession::sessionWithConfiguration(
        net::URLSessionConfiguration::defaultSessionConfiguration());
    Completion first;
    std::atomic<bool> firstDone{false};
    std::optional<foundation::Error> firstError;
    auto task = session->downloadTaskWithURL(
        files.srv.url("/episode.mp3"), [&](const std::string&, std::shared_ptr<net::URLResponse>,
                                           std::optional<foundation::Error> e) {
            firstError = e;
            firstDone = true;
        });
    task->resume();
    // The server sends 106496 bytes before it stalls, so this count is reached while the task is
    // still unfinished and can be cancelled.
    ASSERT_TRUE(waitFor([&] { return task->countOfBytesReceived() >= 100000; }));
    std::atomic<bool> got{false};
    foundation::Data resumeData;
    task->cancelByProducingResumeData([&](const foundation::Data& d) {
        resumeData = d;
        got = true;
    });
    // Cancelling triggers two callbacks, one with the resume data and one completing the task with
    // an error. The test waits for both and relies on no order between them.
    ASSERT_TRUE(waitFor([&] { return got.load() && firstDone.load(); }));
    ASSERT_TRUE(firstError);
    EXPECT_EQ(firstError->code, net::URLError::cancelled);
    ASSERT_FALSE(resumeData.empty());
    files.release();

    std::string contents;
    std::atomic<bool> done{false};
    session
        ->downloadTaskWithResumeData(
            resumeData,
            [&](const std::string& location, std::shared_ptr<net::URLResponse> r,
                std::optional<foundation::Error> e) {
                EXPECT_FALSE(e);
                EXPECT_EQ(std::dynamic_pointer_cast<net::HTTPURLResponse>(r)->statusCode(), 206);
                // The file is read inside the handler, not later through its path. done is set
                // last, so the waiting thread sees the complete contents.
                std::ifstream in(location, std::ios::binary);
                contents.assign(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
                done = true;
            })
        ->resume();
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    EXPECT_TRUE(contents == files.payload) << contents.size();
    // rfind with position 0 tests for a prefix. Together with the next check it shows that the
    // download continued from inside the file.
    EXPECT_EQ(files.rangeHeaders().back().rfind("bytes=", 0), 0u);
    EXPECT_NE(files.rangeHeaders().back(), "bytes=0-");
    session->finishTasksAndInvalidate();
}

TEST(DownloadTaskTest, BackgroundDownloadSurvivesAKilledProcess) {
    TempDir home;
    foundation::paths::setRootForTesting(home.path.string());
    // The child is a separate program and gets the directory through its environment, while this
    // process sets the root directly. Both must use the same one for the download to be found
    // again.
    setenv("TUNORA_HOME", home.path.c_str(), 1);  // for the child
    FileServer files(400000);
    files.stallFirst = true;
    const std::string identifier = "x-coredata://store/PodcastEpisode/p42";

    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child replaces itself at once, as the server threads do not exist in it after fork. If
    // execl fails, _exit ends it without running the parent's exit handlers.
    if (child == 0) {
        execl(NET_BACKGROUND_CHILD, NET_BACKGROUND_CHILD, identifier.c_str(),
              files.srv.url("/episode.mp3").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until the child holds half of the file on disk, then kill it.
    auto partialBytes = [&] {
        // Takes the largest .part file in the whole tree, so the test does not depend on the
        // directory layout. The result is 0 while there is none.
        std::error_code ec;
        std::uintmax_t most = 0;
        for (auto& e : std::filesystem::recursive_directory_iterator(home.path, ec))
            if (e.path().extension() == ".part") most = std::max(most, e.file_size(ec));
        return most;
    };
    // For 400000 bytes the server stalls after 204800, so 150000 can be reached but the child
    // cannot finish the file.
    ASSERT_TRUE(waitFor([&] { return partialBytes() >= 150000; }, 20));
    // SIGKILL cannot be caught, so the child has no chance to save anything on the way out.
    // waitpid makes sure it is gone before this process opens the same session.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    files.release();

    auto recorder = std::make_shared<Recorder>();
    // No task is started here: creating a session with the same identifier has to bring back the
    // child's download and continue it.
    auto session = net::URLSession::sessionWithConfiguration(
        net::URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(identifier),
        recorder, nullptr);
    ASSERT_TRUE(waitFor([&] { return recorder->allEventsDelivered.load(); }, 20));
    auto events = recorder->snapshot();
    // The number of events in the middle can vary, so the last three are counted from the end. At
    // least four are needed to keep the first one distinct from them.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0].rfind("resumed:", 0), 0u);
    EXPECT_EQ(events[events.size() - 3], "finished");
    EXPECT_EQ(events[events.size() - 2], "complete");
    EXPECT_EQ(events.back(), "allEventsDelivered");
    EXPECT_TRUE(recorder->downloaded == files.payload) << recorder->downloaded.size();
    auto ranges = files.rangeHeaders();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[1].rfind("bytes=", 0), 0u);
    EXPECT_NE(ranges[1], "bytes=0-");

    // Nothing is left to restore at the next start.
    session->invalidateAndCancel();
    // The old session must be fully closed before another one is opened with the same identifier.
    ASSERT_TRUE(waitFor([&] { return recorder->invalidated.load(); }));
    auto again = std::make_shared<Recorder>();
    auto next = net::URLSession::sessionWithConfiguration(
        net::URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(identifier),
        again, nullptr);
    bool empty = false;
    next->getAllTasksWithCompletionHandler([&](auto tasks) { empty = tasks.empty(); });
    // If a task were left over, empty would stay false and the wait would run out.
    EXPECT_TRUE(waitFor([&] { return empty; }));
    next->invalidateAndCancel();
    EXPECT_TRUE(waitFor([&] { return again->invalidated.load(); }));
    // Both settings apply to the whole process, so they are reset before the temporary directory
    // goes away and other tests run.
    unsetenv("TUNORA_HOME");
    foundation::paths::setRootForTesting("");
}

}  // namespace
