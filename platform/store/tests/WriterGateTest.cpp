// Writers of one file in this process wait in line for the write lock and are woken when it is
// released, in the order they came (the main thread's ahead of the others); another process's
// writer is still waited for by SQLite's busy handler.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "foundation/RunLoop.h"
#include "store/ManagedObjectContext.h"
#include "store/Predicate.h"
#include "store/internal/Sqlite.h"

using namespace store;
using foundation::Value;

namespace {

using DatabasePtr = std::unique_ptr<sql::Database>;

DatabasePtr openDatabase(const std::string& path) {
    auto db = sql::Database::open(path);
    EXPECT_TRUE(db.ok()) << (db.ok() ? "" : db.error().message);
    return db.ok() ? std::move(*db) : nullptr;
}

// Spins (yielding) until `done` or a generous deadline; the condition is what the test needs.
bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Counts the busy handler's calls, retrying at once: a writer that only starts once the lock is
// free never calls it.
int countBusy(void* calls, int) {
    static_cast<std::atomic<int>*>(calls)->fetch_add(1);
    std::this_thread::yield();
    return 1;
}

class WriterGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("gate.sqlite");
        auto setup = openDatabase(path);
        ASSERT_TRUE(setup);
        ASSERT_TRUE(setup->exec("PRAGMA journal_mode=WAL").ok());
        ASSERT_TRUE(setup->exec("CREATE TABLE t (who TEXT)").ok());
    }

    // Begins, writes `who` and commits on its own connection.
    static void writeRow(sql::Database& db, const std::string& who) {
        sql::Transaction tx(db);
        auto begun = tx.beginImmediate();
        ASSERT_TRUE(begun.ok()) << begun.error().message;
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES ('" + who + "')").ok());
        ASSERT_TRUE(tx.commit().ok());
    }

    std::vector<std::string> rows() {
        auto db = openDatabase(path);
        std::vector<std::string> out;
        auto st = db->cached("SELECT who FROM t ORDER BY rowid");
        while (st && st->step()) out.push_back(st->text(0));
        return out;
    }

    storetest::TempDir dir;
    std::string path;
};

}  // namespace

TEST_F(WriterGateTest, WaitingWritersAreServedInTheOrderTheyCameWithoutPolling) {
    auto holder = openDatabase(path);
    auto first = openDatabase(path);
    auto second = openDatabase(path);
    ASSERT_TRUE(holder && first && second);
    std::atomic<int> busyCalls{0};
    sqlite3_busy_handler(first->handle(), countBusy, &busyCalls);
    sqlite3_busy_handler(second->handle(), countBusy, &busyCalls);

    sql::Transaction held(*holder);
    ASSERT_TRUE(held.beginImmediate().ok());
    std::thread a([&] { writeRow(*first, "first"); });
    ASSERT_TRUE(waitFor([&] { return holder->writersWaiting() == 1; }));
    std::thread b([&] { writeRow(*second, "second"); });
    ASSERT_TRUE(waitFor([&] { return holder->writersWaiting() == 2; }));
    ASSERT_TRUE(holder->exec("INSERT INTO t VALUES ('holder')").ok());
    ASSERT_TRUE(held.commit().ok());
    a.join();
    b.join();

    EXPECT_EQ(rows(), (std::vector<std::string>{"holder", "first", "second"}));
    EXPECT_EQ(busyCalls.load(), 0);
    EXPECT_EQ(holder->writersWaiting(), 0u);
}

// The main thread's writer is served before writers that were waiting longer: the screens and
// the player wait on its small saves while background ingest queues up behind the holder.
TEST_F(WriterGateTest, TheMainThreadsWriterGoesAheadOfTheLine) {
    ASSERT_TRUE(foundation::RunLoop::isMainThread());
    auto holder = openDatabase(path);
    auto worker = openDatabase(path);
    auto mine = openDatabase(path);
    ASSERT_TRUE(holder && worker && mine);
    std::atomic<bool> holding{false}, release{false};
    std::thread holderThread([&] {
        sql::Transaction held(*holder);
        ASSERT_TRUE(held.beginImmediate().ok());
        ASSERT_TRUE(holder->exec("INSERT INTO t VALUES ('holder')").ok());
        holding = true;
        while (!release) std::this_thread::yield();
        ASSERT_TRUE(held.commit().ok());
    });
    ASSERT_TRUE(waitFor([&] { return holding.load(); }));
    std::thread workerThread([&] { writeRow(*worker, "worker"); });
    ASSERT_TRUE(waitFor([&] { return holder->writersWaiting() == 1; }));
    // The holder commits once this thread waits in line too.
    std::thread releaser([&] {
        EXPECT_TRUE(waitFor([&] { return holder->writersWaiting() == 2; }));
        release = true;
    });
    writeRow(*mine, "main");
    releaser.join();
    holderThread.join();
    workerThread.join();

    EXPECT_EQ(rows(), (std::vector<std::string>{"holder", "main", "worker"}));
}

// Every way a write transaction ends hands the lock on: rollback, a failed BEGIN inside an
// open one, and the holder's connection closing.
TEST_F(WriterGateTest, RollbackAndClosingTheConnectionHandTheLockOn) {
    struct Case {
        const char* name;
        std::function<void(DatabasePtr&)> end;
    };
    const std::vector<Case> cases = {
        {"rollback", [](DatabasePtr& db) { ASSERT_TRUE(db->exec("ROLLBACK").ok()); }},
        {"failed statement, then rollback",
         [](DatabasePtr& db) {
             EXPECT_FALSE(db->exec("INSERT INTO missing VALUES (1)").ok());
             EXPECT_TRUE(db->inTransaction());
             ASSERT_TRUE(db->exec("ROLLBACK").ok());
         }},
        {"connection closed", [](DatabasePtr& db) { db.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = openDatabase(path);
        auto waiter = openDatabase(path);
        ASSERT_TRUE(holder && waiter);
        ASSERT_TRUE(holder->beginImmediate().ok());
        ASSERT_TRUE(holder->exec("INSERT INTO t VALUES ('undone')").ok());
        std::thread w([&] { writeRow(*waiter, c.name); });
        ASSERT_TRUE(waitFor([&] { return waiter->writersWaiting() == 1; }));
        c.end(holder);
        w.join();
        EXPECT_EQ(rows().back(), c.name);
        EXPECT_EQ(waiter->writersWaiting(), 0u);
    }
    EXPECT_EQ(rows().size(), cases.size());  // nothing of the undone writes
}

// The gate is per process: a writer of another process is waited for by SQLite's busy
// handler, and the in-process gate is free again afterwards.
TEST_F(WriterGateTest, AnotherProcessesWriterIsStillWaitedFor) {
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* raw = nullptr;
        if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) _exit(2);
        sqlite3_busy_timeout(raw, 10000);
        if (sqlite3_exec(raw, "BEGIN IMMEDIATE; INSERT INTO t VALUES ('child')", nullptr, nullptr,
                         nullptr) != SQLITE_OK)
            _exit(3);
        char go = 1;
        if (write(fromChild[1], &go, 1) != 1 || read(toChild[0], &go, 1) != 1) _exit(4);
        _exit(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 5);
    }
    char locked = 0;
    ASSERT_EQ(read(fromChild[0], &locked, 1), 1);  // the child holds the write lock

    auto mine = openDatabase(path);
    auto other = openDatabase(path);
    ASSERT_TRUE(mine && other);
    std::atomic<bool> begun{false};
    std::thread writer([&] {
        writeRow(*mine, "parent");
        begun = true;
    });
    EXPECT_FALSE(begun.load());
    char go = 1;
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    writer.join();
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    writeRow(*other, "after");
    EXPECT_EQ(rows(), (std::vector<std::string>{"child", "parent", "after"}));
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
}

// Two contexts on two threads, each saving one object per save while the other does the
// same: every save succeeds and every row is there.
TEST(WriterGateContextTest, TwoContextsSavingAtOnceKeepEverySave) {
    foundation::RunLoop::main();
    storetest::TempDir dir;
    auto db = storetest::openStore(dir.file("Model.sqlite"), storetest::channelModel());
    ASSERT_TRUE(db);
    constexpr int kSaves = 150;
    auto saveMany = [&](const std::string& prefix) {
        auto ctx =
            ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
        ctx->setPersistentStoreCoordinator(db);
        for (int i = 0; i < kSaves; ++i) {
            ctx->performAndWait([&] {
                auto c = ctx->insertNewObjectForEntityForName("Channel");
                c->setValueForKey("slug", Value(prefix + std::to_string(i)));
                auto saved = ctx->save();
                EXPECT_TRUE(saved.ok()) << saved.error().message;
            });
        }
    };
    std::thread one([&] { saveMany("a"); });
    std::thread two([&] { saveMany("b"); });
    one.join();
    two.join();

    auto reader = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    reader->setPersistentStoreCoordinator(db);
    reader->performAndWait([&] {
        for (const char* prefix : {"a", "b"}) {
            FetchRequest request("Channel");
            request.setPredicate(Predicate::predicateWithFormat("slug BEGINSWITH %@", {prefix}));
            EXPECT_EQ(reader->countForFetchRequest(request), static_cast<std::size_t>(kSaves))
                << prefix;
        }
    });
}
