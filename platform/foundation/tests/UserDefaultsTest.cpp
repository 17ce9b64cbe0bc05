#include "foundation/UserDefaults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "testsupport/ScopedObserver.h"
#include "testsupport/TempDir.h"

using namespace foundation;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override { paths::setRootForTesting(dir.path()); }
    void TearDown() override { paths::setRootForTesting({}); }
    testsupport::TempDir dir;
};

}  // namespace

TEST_F(UserDefaultsTest, AbsentKeysGiveThePlatformDefaults) {
    UserDefaults d("t", dir.file("d.plist"));
    EXPECT_EQ(d.integerForKey("missing"), 0);
    EXPECT_FALSE(d.boolForKey("missing"));
    EXPECT_EQ(d.doubleForKey("missing"), 0.0);
    EXPECT_FALSE(d.stringForKey("missing").has_value());
    EXPECT_TRUE(d.arrayForKey("missing").isNull());
    EXPECT_TRUE(d.objectForKey("missing").isNull());
}

TEST_F(UserDefaultsTest, TypedGettersConvertLikeThePlatform) {
    UserDefaults d("t", dir.file("d.plist"));
    d.setObject("42abc", "s");
    d.setObject(Value::array({1}), "a");
    d.setDouble(2.5, "n");
    EXPECT_EQ(d.integerForKey("s"), 42);
    EXPECT_TRUE(d.boolForKey("s"));
    EXPECT_EQ(d.stringForKey("n"), "2.5");
    EXPECT_EQ(d.integerForKey("a"), 0);  // not a number
    EXPECT_TRUE(d.dictionaryForKey("a").isNull());
    EXPECT_FALSE(d.stringForKey("a").has_value());
}

TEST_F(UserDefaultsTest, RegisteredDefaultsYieldToStoredValues) {
    UserDefaults d("t", dir.file("d.plist"));
    d.registerDefaults(Value::dictionary({{"TNRAutoPlay", true}, {"speed", 1.0}}));
    EXPECT_TRUE(d.boolForKey("TNRAutoPlay"));
    d.setBool(false, "TNRAutoPlay");
    EXPECT_FALSE(d.boolForKey("TNRAutoPlay"));
    d.removeObjectForKey("TNRAutoPlay");
    EXPECT_TRUE(d.boolForKey("TNRAutoPlay"));
    // Registered values are not written to the file.
    EXPECT_FALSE(d.persistentDomain().contains("speed"));
    EXPECT_TRUE(d.dictionaryRepresentation().contains("speed"));
}

TEST_F(UserDefaultsTest, ValuesSurviveAReopen) {
    {
        UserDefaults d("t", dir.file("sub/d.plist"));
        d.setObject(Value::dictionary({{"k", Value::array({"x", 2})}}), "nested");
        d.setObject(Data{1, 2, 3}, "blob");
    }
    UserDefaults again("t", dir.file("sub/d.plist"));
    EXPECT_EQ(again.objectForKey("nested")["k"][1].integerValue(), 2);
    EXPECT_EQ(again.dataForKey("blob"), (Data{1, 2, 3}));
}

TEST_F(UserDefaultsTest, SetPostsDidChange) {
    UserDefaults d("t", dir.file("d.plist"));
    int posts = 0;
    testsupport::ScopedObserver token(
        NotificationCenter::defaultCenter(), UserDefaults::DidChangeNotification, &d,
        NotificationCenter::Delivery::PostingThread, [&](const Notification&) { ++posts; });
    d.setInteger(1, "a");
    d.setInteger(1, "a");  // unchanged: no write, no announcement
    d.setInteger(2, "a");
    token.reset();
    EXPECT_EQ(posts, 2);
}

TEST_F(UserDefaultsTest, AnotherProcessesWritesAreSeenAndAnnounced) {
    const std::string file = dir.file("shared.plist");
    UserDefaults mine("shared", file);
    mine.setObject("parent", "owner");
    int posts = 0;
    testsupport::ScopedObserver token(
        NotificationCenter::defaultCenter(), UserDefaults::DidChangeNotification, &mine,
        NotificationCenter::Delivery::PostingThread, [&](const Notification&) { ++posts; });

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UserDefaults theirs("shared", file);
        theirs.setObject("child", "widget");
        _exit(theirs.stringForKey("owner") == std::optional<std::string>("parent") ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(mine.stringForKey("widget"), "child");
    EXPECT_EQ(posts, 1);
    token.reset();
}

TEST_F(UserDefaultsTest, ConcurrentWritersFromTwoProcessesLoseNothing) {
    const std::string file = dir.file("race.plist");
    constexpr int kWrites = 40;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UserDefaults theirs("race", file);
        for (int i = 0; i < kWrites; ++i) theirs.setInteger(i, "child" + std::to_string(i));
        _exit(0);
    }
    UserDefaults mine("race", file);
    for (int i = 0; i < kWrites; ++i) mine.setInteger(i, "parent" + std::to_string(i));
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));

    UserDefaults check("race", file);
    auto all = check.persistentDomain();
    EXPECT_EQ(all.count(), static_cast<std::size_t>(2 * kWrites));
}

TEST_F(UserDefaultsTest, CorruptFileIsMovedAsideNotDropped) {
    const std::string file = dir.file("bad.plist");
    { std::ofstream(file) << "<plist><dict><key>x</key>"; }
    std::vector<std::string> errors;
    log::setSink([&](LogLevel level, std::string_view, std::string_view, std::string_view m) {
        if (level == LogLevel::Error) errors.emplace_back(m);
    });
    UserDefaults d("bad", file);
    log::setSink({});
    EXPECT_TRUE(d.objectForKey("x").isNull());
    bool keptAside = false;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        if (e.path().filename().string().rfind("bad.plist.corrupt-", 0) == 0) keptAside = true;
    }
    EXPECT_TRUE(keptAside);
    EXPECT_FALSE(errors.empty());
    d.setBool(true, "fresh");
    EXPECT_TRUE(UserDefaults("bad", file).boolForKey("fresh"));
}

TEST_F(UserDefaultsTest, SuitesLiveInTheirContainerAndRejectBadNames) {
    auto group = UserDefaults::suite("group.tunora.shared");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->filePath(), paths::containerForApplicationGroup("group.tunora.shared") +
                                     "/Preferences/group.tunora.shared.plist");
    EXPECT_EQ(UserDefaults::suite("group.tunora.shared"), group);
    for (const char* bad : {"", "..", ".", "a/b", "../etc"}) {
        EXPECT_EQ(UserDefaults::suite(bad), nullptr) << bad;
    }
}

namespace {

// What the file holds now (null when there is none).
Value onDisk(const std::string& file) {
    auto doc = plist::readFile(file);
    return doc ? doc->value : Value();
}

}  // namespace

TEST_F(UserDefaultsTest, CoalescedChangesAreSeenAtOnceAndWrittenTogetherAfterTheDelay) {
    ScopedVirtualClock clock;
    const std::string file = dir.file("burst.plist");
    {
        UserDefaults earlier("burst", file);
        earlier.setObject(Value("old"), "dropped");
    }
    UserDefaults d("burst", file, UserDefaults::Writes::Coalesced);
    int posts = 0;
    testsupport::ScopedObserver token(
        NotificationCenter::defaultCenter(), UserDefaults::DidChangeNotification, &d,
        NotificationCenter::Delivery::PostingThread, [&](const Notification&) { ++posts; });
    d.setInteger(1, "a");
    d.setObject(Value("two"), "b");
    d.removeObjectForKey("dropped");
    d.setInteger(3, "a");
    token.reset();
    EXPECT_EQ(posts, 4);
    EXPECT_EQ(d.integerForKey("a"), 3);
    EXPECT_EQ(d.stringForKey("b"), "two");
    EXPECT_TRUE(d.objectForKey("dropped").isNull());

    RunLoop::main().advance(UserDefaults::kCoalescedWriteDelay * 0.9);
    UserDefaults::waitForWrites();
    EXPECT_EQ(onDisk(file), Value::dictionary({{"dropped", "old"}}));  // not written yet
    RunLoop::main().advance(UserDefaults::kCoalescedWriteDelay * 0.2);
    UserDefaults::waitForWrites();
    EXPECT_EQ(onDisk(file), Value::dictionary({{"a", 3}, {"b", "two"}}));

    // The next change starts the next burst.
    d.setInteger(4, "a");
    RunLoop::main().advance(UserDefaults::kCoalescedWriteDelay);
    UserDefaults::waitForWrites();
    EXPECT_EQ(onDisk(file)["a"], Value(4));
}

namespace {

// Holds the defaults file's lock as another writer would, so that a write of it waits.
class HeldFileLock {
public:
    explicit HeldFileLock(const std::string& file)
        : fd_(::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) release();
    }
    ~HeldFileLock() { release(); }
    bool held() const { return fd_ >= 0; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

}  // namespace

// The burst's write is the writer thread's: the main loop goes on while the file cannot be
// written yet (a large file being made, a slow disk; here another writer holding the lock),
// and the file holds the burst once it can be written.
TEST_F(UserDefaultsTest, CoalescedWritesLeaveTheMainLoopFree) {
    ScopedVirtualClock clock;
    const std::string file = dir.file("free.plist");
    UserDefaults d("free", file, UserDefaults::Writes::Coalesced);
    d.setObject(Value::array({"a", "b"}), "list");
    HeldFileLock other(file);
    ASSERT_TRUE(other.held());
    std::mutex mutex;
    std::condition_variable cv;
    bool loopReturned = false, gaveUp = false;
    // Should the write block the loop, the lock goes after a bound, so the test ends.
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return loopReturned; }))
            gaveUp = true;
        other.release();
    });
    RunLoop::main().advance(UserDefaults::kCoalescedWriteDelay * 1.1);
    {
        std::lock_guard lock(mutex);
        loopReturned = true;
    }
    cv.notify_all();
    guard.join();
    EXPECT_FALSE(gaveUp) << "the main loop waited for the file";
    UserDefaults::waitForWrites();
    EXPECT_EQ(onDisk(file), Value::dictionary({{"list", Value::array({"a", "b"})}}));
}

// The requests of process `pid` waiting for a lock of the file with inode `inode`.
int blockedLockRequests(pid_t pid, ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string who = " " + std::to_string(pid) + " ";
    const std::string what = ":" + std::to_string(inode) + " ";
    int n = 0;
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(who) != std::string::npos &&
            line.find(what) != std::string::npos)
            ++n;
    return n;
}

// A process that ends while its burst waits on the writer thread (the delay over, the file
// not written yet) still leaves the burst, and what changed after it, in a whole file: its
// end waits for the file beside the writer thread.
TEST_F(UserDefaultsTest, ABurstHandedToTheWriterIsWrittenBeforeTheProcessEnds) {
    const std::string file = dir.file("quit.plist");
    UserDefaults::writeAllPending();  // no writer thread of this process goes into the child
    HeldFileLock other(file);
    ASSERT_TRUE(other.held());
    struct stat lockFile {};
    ASSERT_EQ(::stat((file + ".lock").c_str(), &lockFile), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        other.release();  // the inherited descriptor; the parent's still holds the lock
        ScopedVirtualClock clock;
        auto* d = new UserDefaults("quit", file, UserDefaults::Writes::Coalesced);
        d->setObject(Value::array({"a", "b"}), "favourites");
        RunLoop::main().advance(UserDefaults::kCoalescedWriteDelay * 1.1);
        d->setBool(true, "after");
        (void)!::write(ready[1], "x", 1);
        std::exit(0);  // the orderly end of the process, defaults left alive as the standard's
    }
    ::close(ready[1]);
    // Bounded: a child whose loop waits for the file would never get there.
    pollfd readable{ready[0], POLLIN, 0};
    EXPECT_EQ(::poll(&readable, 1, 10000), 1) << "the child's main loop waited for the file";
    ::close(ready[0]);
    // The lock goes once the child ended, or once its end waits for the file beside its
    // writer thread.
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        if (blockedLockRequests(child, lockFile.st_ino) >= 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    other.release();
    if (!ended) ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(onDisk(file),
              Value::dictionary({{"favourites", Value::array({"a", "b"})}, {"after", true}}));
}

// A synchronize (the quit path's) that finds its changes taken by another thread's write still
// in progress waits for that write: the file holds them when it returns. The other write is
// made long (a large value) so that, without the wait, the file would be read before it lands.
TEST_F(UserDefaultsTest, SynchronizeWaitsForAWriteThatTookItsChanges) {
    ScopedVirtualClock clock;  // the coalesced write's own timer never fires here
    const std::string file = dir.file("quit.plist");
    UserDefaults d("quit", file, UserDefaults::Writes::Coalesced);
    d.setBool(true, "chosen");
    std::atomic<bool> taking{false};
    std::thread other([&] {
        d.updateValueForKey("large", [&](const Value&) {
            taking = true;  // the snapshot with "chosen" in it is taken right after this
            return Value(std::string(std::size_t(8) << 20, 'x'));
        });
    });
    while (!taking) std::this_thread::yield();
    d.synchronize();
    EXPECT_TRUE(onDisk(file)["chosen"].isBool() && onDisk(file)["chosen"].boolValue());
    other.join();
    EXPECT_TRUE(onDisk(file)["chosen"].boolValue());
}

// A value written later is seen at once, waits for the deferred delay (not the burst's), goes
// with an earlier burst of other changes, and reaches the file at the orderly end.
TEST_F(UserDefaultsTest, ValuesWrittenLaterWaitForTheDeferredDelayOrTheNextBurst) {
    ScopedVirtualClock clock;
    const std::string file = dir.file("later.plist");
    auto d = std::make_unique<UserDefaults>("later", file, UserDefaults::Writes::Coalesced);
    d->setObjectWrittenLater(Value(1), "record");
    EXPECT_EQ(d->integerForKey("record"), 1);
    RunLoop::main().advance(UserDefaults::kCoalescedWriteDelay * 2);
    UserDefaults::waitForWrites();
    EXPECT_TRUE(onDisk(file).isNull());
    // More deferred changes do not push the write further out.
    RunLoop::main().advance(UserDefaults::kDeferredWriteDelay / 2);
    d->setObjectWrittenLater(Value(2), "record");
    RunLoop::main().advance(UserDefaults::kDeferredWriteDelay / 2);
    UserDefaults::waitForWrites();
    EXPECT_EQ(onDisk(file), Value::dictionary({{"record", 2}}));

    // A change of another key takes the waiting one with its burst.
    d->setObjectWrittenLater(Value(3), "record");
    d->setObject(Value("now"), "setting");
    RunLoop::main().advance(UserDefaults::kCoalescedWriteDelay * 1.1);
    UserDefaults::waitForWrites();
    EXPECT_EQ(onDisk(file), Value::dictionary({{"record", 3}, {"setting", "now"}}));

    // So does a burst already on its way.
    d->setObject(Value("again"), "setting");
    d->setObjectWrittenLater(Value(4), "record");
    RunLoop::main().advance(UserDefaults::kCoalescedWriteDelay * 1.1);
    UserDefaults::waitForWrites();
    EXPECT_EQ(onDisk(file)["record"], Value(4));

    // The orderly end writes what still waits.
    d->setObjectWrittenLater(Value(5), "record");
    UserDefaults::writeAllPending();
    EXPECT_EQ(onDisk(file)["record"], Value(5));

    // Defaults written at once write it at once.
    UserDefaults shared("shared", dir.file("shared.plist"));
    shared.setObjectWrittenLater(Value(6), "record");
    EXPECT_EQ(onDisk(dir.file("shared.plist"))["record"], Value(6));
}

TEST_F(UserDefaultsTest, CoalescedChangesReachTheFileAtSynchronizeAndWhenDestroyed) {
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<UserDefaults>&)> flush;
    };
    const std::vector<Case> cases = {
        {"synchronize", [](std::unique_ptr<UserDefaults>& d) { d->synchronize(); }},
        {"destroyed", [](std::unique_ptr<UserDefaults>& d) { d.reset(); }},
        {"every pending write",
         [](std::unique_ptr<UserDefaults>&) { UserDefaults::writeAllPending(); }},
    };
    ScopedVirtualClock clock;  // the delayed write does not come by itself here
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(std::string(c.name) + ".plist");
        auto d = std::make_unique<UserDefaults>("t", file, UserDefaults::Writes::Coalesced);
        d->setObject(Value::array({1, "x"}), "list");
        EXPECT_TRUE(onDisk(file).isNull());
        c.flush(d);
        EXPECT_EQ(onDisk(file), Value::dictionary({{"list", Value::array({1, "x"})}}));
    }
}

// Another process writes the file while changes of this one wait: both are kept, on reads
// and in the file.
TEST_F(UserDefaultsTest, CoalescedChangesStayOnTopOfAnotherProcesssWrites) {
    ScopedVirtualClock clock;
    const std::string file = dir.file("merged.plist");
    UserDefaults mine("merged", file, UserDefaults::Writes::Coalesced);
    mine.setObject(Value("mine"), "own");
    mine.setObject(Value("mine"), "both");
    {
        UserDefaults theirs("merged", file);  // writes at once, as the other process does
        theirs.setObject(Value("theirs"), "other");
        theirs.setObject(Value("theirs"), "both");
    }
    EXPECT_EQ(mine.stringForKey("other"), "theirs");
    EXPECT_EQ(mine.stringForKey("own"), "mine");
    EXPECT_EQ(mine.stringForKey("both"), "mine");  // set here last, not yet written
    mine.synchronize();
    EXPECT_EQ(onDisk(file),
              Value::dictionary({{"other", "theirs"}, {"both", "mine"}, {"own", "mine"}}));
    // A read-modify-write is written at once, with what was waiting.
    mine.setInteger(7, "waiting");
    mine.updateValueForKey("counter", [](const Value& v) { return Value(v.integerValue() + 1); });
    EXPECT_EQ(onDisk(file)["waiting"], Value(7));
    EXPECT_EQ(onDisk(file)["counter"], Value(1));
}

// Threads appending to a log (read-modify-write, written at once) while other threads set
// coalesced keys: each file write happens outside the defaults' lock, so a change made during
// another thread's write must neither be lost from memory nor from the file.
TEST_F(UserDefaultsTest, WritesOutsideTheLockLoseNoChangeOfOtherThreads) {
    ScopedVirtualClock clock;
    const std::string file = dir.file("threads.plist");
    auto d = std::make_unique<UserDefaults>("t", file, UserDefaults::Writes::Coalesced);
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                d->updateValueForKey("log", [&](const Value& old) {
                    Value list = old.isArray() ? old : Value::array();
                    list.append(Value(t * 100 + i));
                    return list;
                });
                d->setInteger(i, "key" + std::to_string(t));
                EXPECT_EQ(d->integerForKey("key" + std::to_string(t)), i);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(d->arrayForKey("log").count(), std::size_t(kThreads * kEach));
    d.reset();  // what is still pending reaches the file
    const Value stored = onDisk(file);
    EXPECT_EQ(stored["log"].count(), std::size_t(kThreads * kEach));
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(stored["key" + std::to_string(t)], Value(kEach - 1)) << t;
}

// A fresh profile: the defaults' folder is made by the first write, and the writers that
// come at once before it exists still take turns (none writes an older list over a newer).
TEST_F(UserDefaultsTest, FirstWritersOfAFreshFolderLoseNothing) {
    for (int round = 0; round < 5; ++round) {
        const std::string file =
            dir.path() + "/fresh-" + std::to_string(round) + "/Preferences/d.plist";
        UserDefaults d("t", file);
        constexpr int kThreads = 8, kEach = 10;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kEach; ++i)
                    d.updateValueForKey("log", [](const Value& old) {
                        Value list = old.isArray() ? old : Value::array();
                        list.append(Value(int(list.count())));
                        return list;
                    });
            });
        for (auto& th : threads) th.join();
        EXPECT_EQ(d.arrayForKey("log").count(), std::size_t(kThreads * kEach)) << round;
        EXPECT_EQ(onDisk(file)["log"].count(), std::size_t(kThreads * kEach)) << round;
    }
}

// A write killed between its temporary file and the rename leaves ".<file>.XXXXXX" behind:
// the next start removes those of its own file, and nothing else; while a live write holds
// the file's lock they stay.
TEST_F(UserDefaultsTest, TemporaryFilesOfKilledWritesAreRemovedAtTheNextStart) {
    const std::string file = dir.file("d.plist");
    UserDefaults("t", file).setInteger(7, "kept");
    auto leftover = [&](const std::string& name) {
        std::ofstream(dir.file(name)) << "<plist><dict><key>half";
        return dir.file(name);
    };
    // As the writer names them (mkstemp's six characters).
    std::string made = dir.path() + "/.d.plist.XXXXXX";
    const int fd = ::mkstemp(made.data());
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string stale = leftover(".d.plist.Ab3dE9");
    const std::vector<std::string> others = {
        leftover(".d.plist.Ab3dE"),       // not six characters
        leftover(".d.plist.Ab3dE99"),     // nor seven
        leftover(".d.plist.Ab-dE9"),      // not mkstemp's alphabet
        leftover(".other.plist.Ab3dE9"),  // another file's
        leftover("d.plist.Ab3dE9"),       // not hidden
        leftover("d.plist.corrupt-12"),
    };
    std::filesystem::create_directory(dir.file(".d.plist.Zz9Zz9"));

    // A live write (here: this test) holds the lock: nothing is touched.
    {
        const int lockFd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lockFd, 0);
        ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);
        UserDefaults during("t", file);
        EXPECT_TRUE(std::filesystem::exists(made));
        EXPECT_TRUE(std::filesystem::exists(stale));
        ::close(lockFd);
    }

    std::vector<std::string> infos;
    log::setSink([&](LogLevel level, std::string_view, std::string_view, std::string_view m) {
        if (level == LogLevel::Info) infos.emplace_back(m);
    });
    UserDefaults next("t", file);
    log::setSink({});
    EXPECT_FALSE(std::filesystem::exists(made));
    EXPECT_FALSE(std::filesystem::exists(stale));
    for (const auto& other : others) EXPECT_TRUE(std::filesystem::exists(other)) << other;
    EXPECT_TRUE(std::filesystem::is_directory(dir.file(".d.plist.Zz9Zz9")));
    EXPECT_EQ(next.integerForKey("kept"), 7);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_NE(infos[0].find("removed 2 temporary file(s)"), std::string::npos) << infos[0];
}
