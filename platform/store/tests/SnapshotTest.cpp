// A context's connection must hold no read snapshot between operations: reads that stop
// early (a fault, a limited fetch, a count) must neither block the context's next save once
// another context has written, nor hide that write from the context's next read.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableSet.h"
#include "store/internal/Sqlite.h"
#include "testsupport/ScopedObserver.h"

using namespace store;
using foundation::Value;
using Type = ManagedObjectContext::ConcurrencyType;

namespace {

// Each test starts from one saved channel (slug "a", rank 1) that holds three items, item0 to
// item2. The tests then change the channel's rank and add items with no channel, so the slug,
// item0's name and the channel's three items stay as the reads in earlyReads() expect them.
class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main();
        db = storetest::openStore(dir.file("Model.sqlite"), storetest::channelModel());
        ASSERT_TRUE(db);
        main = context(Type::MainQueue, "main");
        auto c = main->insertNewObjectForEntityForName("Channel");
        c->setValueForKey("slug", Value("a"));
        c->setValueForKey("rank", Value(1));
        for (int i = 0; i < 3; ++i) {
            auto item = main->insertNewObjectForEntityForName("Item");
            item->setValueForKey("name", Value("item" + std::to_string(i)));
            c->mutableSetValueForKey("items").addObject(item);
            // item0 is kept as an object so that a test on main can refresh it, and its ID is
            // handed to the reads run in other contexts.
            if (i == 0) firstItem = item;
        }
        ASSERT_TRUE(main->save().ok());
        // The IDs are taken only after the save, when they are permanent; other contexts look the
        // rows up in the store by these IDs.
        channelID = c->objectID();
        itemID = firstItem->objectID();
    }

    // Every context shares the one store, so what one saves is there for the others to read. The
    // name marks whose save failed in the collected error messages.
    std::shared_ptr<ManagedObjectContext> context(Type type, const std::string& name) {
        auto c = ManagedObjectContext::create(type);
        c->setPersistentStoreCoordinator(db);
        c->setName(name);
        return c;
    }

    // Sets the channel's rank from another context, in its own save.
    void saveRankElsewhere(int rank) {
        // A new context for each call reads the current row, so its save meets no conflict with
        // the default merge policy. performAndWait keeps the caller waiting until the save is
        // done.
        auto other = context(Type::PrivateQueue, "other");
        other->performAndWait([&] {
            auto c = other->existingObjectWithID(channelID);
            ASSERT_TRUE(c.ok());
            (*c)->setValueForKey("rank", Value(rank));
            auto s = other->save();
            ASSERT_TRUE(s.ok()) << s.error().message;
        });
    }

    // With a single channel in the store the result is 1 when ctx sees that rank and 0 when it
    // still reads an older state. NotFound means the count itself failed, so it is checked apart
    // from a plain zero.
    static std::size_t countRank(ManagedObjectContext& ctx, int rank) {
        FetchRequest r("Channel");
        r.setPredicate(Predicate::predicateWithFormat("rank == %@", {rank}));
        foundation::Error err;
        std::size_t n = ctx.countForFetchRequest(r, &err);
        EXPECT_NE(n, NotFound) << err.message;
        return n;
    }

    // Members are destroyed in reverse order, so the fixture lets go of its objects, context and
    // store before the directory that holds their file.
    storetest::TempDir dir;
    std::shared_ptr<Store> db;
    std::shared_ptr<ManagedObjectContext> main;
    ManagedObjectPtr firstItem;
    ManagedObjectID channelID;
    ManagedObjectID itemID;
};

// Reads that stop on a row or return after the first one.
struct EarlyRead {
    const char* name;
    // Must be called on the context's own queue, as the tests do from performAndWait, perform or
    // the main thread. The item passed must be item0, whose name one of the reads checks.
    std::function<void(ManagedObjectContext&, const ManagedObjectID& item)> run;
};

// The table is built once, on first use. Two writers may ask for it at the same time from their
// own queues, which is fine because a local static is initialised under a lock and the table is
// const afterwards.
const std::vector<EarlyRead>& earlyReads() {
    static const std::vector<EarlyRead> reads = {
        {"fault of an object by ID",
         [](ManagedObjectContext& ctx, const ManagedObjectID& item) {
             auto o = ctx.existingObjectWithID(item);
             ASSERT_TRUE(o.ok());
             EXPECT_EQ((*o)->valueForKey("name"), Value("item0"));
         }},
        {"fault fired by a key path",
         [](ManagedObjectContext& ctx, const ManagedObjectID& item) {
             auto o = ctx.objectWithID(item);
             EXPECT_EQ(o->valueForKeyPath("channel.slug"), Value("a"));
         }},
        {"fetch with a limit of one",
         [](ManagedObjectContext& ctx, const ManagedObjectID&) {
             // No sort order is set, so only the number of results is checked, not which item
             // comes first.
             FetchRequest r("Item");
             r.setFetchLimit(1);
             auto res = ctx.executeFetchRequest(r);
             ASSERT_TRUE(res.ok());
             EXPECT_EQ(res->objects.size(), 1u);
         }},
        {"count",
         [](ManagedObjectContext& ctx, const ManagedObjectID&) {
             // Items added by the tests have no channel, so this stays 3 however many rows the
             // Item table gains.
             FetchRequest r("Item");
             r.setPredicate(Predicate::predicateWithFormat("channel.slug == %@", {"a"}));
             EXPECT_EQ(ctx.countForFetchRequest(r), 3u);
         }},
        {"dictionary fetch with a limit of one",
         [](ManagedObjectContext& ctx, const ManagedObjectID&) {
             FetchRequest r("Item");
             r.setResultType(FetchRequest::ResultType::Dictionary);
             r.setPropertiesToFetch({"name"});
             r.setFetchLimit(1);
             auto res = ctx.executeFetchRequest(r);
             ASSERT_TRUE(res.ok());
             EXPECT_EQ(res->dictionaries.size(), 1u);
         }},
        {"to-many relationship",
         [](ManagedObjectContext& ctx, const ManagedObjectID& item) {
             // The path goes from the item to its channel and back to all of that channel's items,
             // so it reads the to-one and the to-many side.
             auto o = ctx.objectWithID(item);
             EXPECT_EQ(o->valueForKeyPath("channel.items.@count"), Value(3));
         }},
    };
    return reads;
}

// The connection layer itself: a query abandoned on a row releases its snapshot when its
// scope ends, and a nested use of the same text does not restart the outer one.
TEST(ScopedStatementTest, AbandonedQueryHoldsNoSnapshotAndNestedUseIsSeparate) {
    storetest::TempDir dir;
    auto a = sql::Database::open(dir.file("t.sqlite"));
    auto b = sql::Database::open(dir.file("t.sqlite"));
    ASSERT_TRUE(a.ok() && b.ok());
    // In WAL mode b can write while a still reads, but SQLite refuses to let a connection start
    // writing from a snapshot that another commit has overtaken. A read left open on a would
    // therefore show up as a failing beginImmediate below.
    ASSERT_TRUE((*a)->exec("PRAGMA journal_mode=WAL").ok());
    ASSERT_TRUE((*a)->exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3)").ok());
    const std::string select = "SELECT v FROM t ORDER BY v";
    // The statement goes out of scope while it stands on row one of three, without having been
    // stepped to its end. A result of -1 means it could not be prepared or gave no row.
    auto firstRow = [&](sql::Database& db) {
        auto st = db.cached(select);
        return st && st->step() ? st->int64(0) : -1;  // returns on the first row
    };
    auto sum = [&](sql::Database& db) {
        auto st = db.cached("SELECT sum(v) FROM t");
        return st && st->step() ? st->int64(0) : -1;
    };
    // The rows go from 1, 2, 3 to 11, 12, 13, back to 1, 2, 3 and up again, each time through b.
    // The sum of 6 below is the middle state; a snapshot kept from the read before it would give
    // 36.
    EXPECT_EQ(firstRow(**a), 1);
    ASSERT_TRUE((*b)->exec("UPDATE t SET v = v + 10").ok());
    {
        sql::Transaction tx(**a);
        auto s = tx.beginImmediate();
        ASSERT_TRUE(s.ok()) << s.error().message;
        ASSERT_TRUE(tx.commit().ok());
    }
    EXPECT_EQ(firstRow(**a), 11);
    ASSERT_TRUE((*b)->exec("UPDATE t SET v = v - 10").ok());
    EXPECT_EQ(sum(**a), 6);  // not the snapshot the first row was read in
    ASSERT_TRUE((*b)->exec("UPDATE t SET v = v + 10").ok());

    auto outer = (*a)->cached(select);
    ASSERT_TRUE(outer && outer->step());
    EXPECT_EQ(outer->int64(0), 11);
    {
        // The outer query stands on its first row, so the same text must yield a second statement.
        // Sharing one would rewind the outer query, and its next step would give 11 instead of 12.
        auto inner = (*a)->cached(select);
        ASSERT_TRUE(inner);
        EXPECT_NE(inner.get(), outer.get());
        std::vector<std::int64_t> all;
        while (inner->step()) all.push_back(inner->int64(0));
        EXPECT_EQ(all, (std::vector<std::int64_t>{11, 12, 13}));
    }
    ASSERT_TRUE(outer->step());
    EXPECT_EQ(outer->int64(0), 12);
    // Released, the cached statement is the one handed out again, from its first row.
    sql::Statement* cachedOne = outer.get();
    // The outer statement is given back on its second row. Taken again it must start at 11;
    // without a reset it would go on to 13.
    outer.release();
    auto again = (*a)->cached(select);
    EXPECT_EQ(again.get(), cachedOne);
    ASSERT_TRUE(again->step());
    EXPECT_EQ(again->int64(0), 11);
}

TEST_F(SnapshotTest, SaveAfterEarlyReadAndAnotherContextsSaveSucceeds) {
    int rank = 10;
    for (const auto& read : earlyReads()) {
        SCOPED_TRACE(read.name);
        // A fresh reader for each kind of read, so that no earlier read or save in the same
        // context can hide what this one leaves open.
        auto ctx = context(Type::PrivateQueue, "reader");
        ctx->performAndWait([&] {
            read.run(*ctx, itemID);
            saveRankElsewhere(++rank);
            // This context sees the other save at once ...
            EXPECT_EQ(countRank(*ctx, rank), 1u);
            // ... and can write after it.
            auto item = ctx->existingObjectWithID(itemID);
            // The other context changed only the channel, so the item's row is still as this
            // context read it and optimistic locking has no reason to fail the save.
            ASSERT_TRUE(item.ok());
            (*item)->setValueForKey("heard", Value(true));
            ctx->insertNewObjectForEntityForName("Tag")->setValueForKey("label", Value("t"));
            auto s = ctx->save();
            EXPECT_TRUE(s.ok()) << s.error().message;
        });
    }
}

// Main learns of the other saves only by merging their notifications, and that must work after
// each kind of early read.
TEST_F(SnapshotTest, MainSeesPrivateSaveAfterMergeWhateverItReadBefore) {
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), ContextDidSaveNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [this](const foundation::Notification& n) {
            // Main already holds what it saved itself. Other saves are announced on the thread
            // that made them, so the merge is queued to main with its own copy of the notification
            // and runs in runUntilIdle below.
            if (n.sender == main.get()) return;
            main->perform([this, n] { main->mergeChangesFromContextDidSaveNotification(n); });
        });
    auto c = main->existingObjectWithID(channelID).value();
    int rank = 20;
    for (const auto& read : earlyReads()) {
        SCOPED_TRACE(read.name);
        // Drops item0's loaded values so that the next read goes to the store and not to memory.
        main->refreshObject(firstItem, false);
        read.run(*main, itemID);
        // Nothing has been merged yet in this round, so c shows the rank of the round before: 1
        // from SetUp at first, then 21, 22 and so on.
        EXPECT_EQ(c->valueForKey("rank").integerValue(), rank == 20 ? 1 : rank);
        saveRankElsewhere(++rank);
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_EQ(c->valueForKey("rank").integerValue(), rank);
        FetchRequest r("Channel");
        // The dictionary fetch checks the rank by a query of its own, besides the value that the
        // merge gave the object c.
        r.setResultType(FetchRequest::ResultType::Dictionary);
        r.setPropertiesToFetch({"rank"});
        auto res = main->executeFetchRequest(r);
        ASSERT_TRUE(res.ok());
        ASSERT_EQ(res->dictionaries.size(), 1u);
        EXPECT_EQ(res->dictionaries[0]["rank"].integerValue(), rank);
    }
    token.reset();
}

TEST_F(SnapshotTest, AlternatingWritersAndMainReadsNeverLock) {
    auto a = context(Type::PrivateQueue, "writer A");
    auto b = context(Type::PrivateQueue, "writer B");
    // Both writers change the same channel row. With this policy a conflict keeps the writer's own
    // value, where the default policy would fail the save.
    a->setMergePolicy(MergePolicy::MergeByPropertyObjectTrump);
    b->setMergePolicy(MergePolicy::MergeByPropertyObjectTrump);
    std::vector<std::string> errors;
    auto write = [&](const std::shared_ptr<ManagedObjectContext>& ctx, int i) {
        ctx->performAndWait([&] {
            // Leave a read stopped on a row, then write.
            for (const auto& read : earlyReads()) read.run(*ctx, itemID);
            auto ch = ctx->existingObjectWithID(channelID).value();
            ch->setValueForKey("rank", Value(i));
            auto item = ctx->insertNewObjectForEntityForName("Item");
            item->setValueForKey("name", Value("n" + std::to_string(i)));
            auto s = ctx->save();
            if (!s) errors.push_back(ctx->name() + ": " + s.error().message);
            // The other writer saves before this context's next turn, so the loaded values are
            // dropped and read again then.
            ctx->refreshObject(ch, false);
        });
    };
    auto c = main->existingObjectWithID(channelID).value();
    const int rounds = 100;
    for (int i = 1; i <= rounds; ++i) {
        // Odd rounds go to A and even ones to B: A saves rank 101, B saves 102, up to 200 in the
        // last round.
        write(i % 2 ? a : b, 100 + i);
        main->refreshObject(c, false);
        EXPECT_EQ(c->valueForKey("rank").integerValue(), 100 + i);
        // Three items from SetUp and one for each round so far, so 103 after round 100.
        EXPECT_EQ(main->countForFetchRequest(FetchRequest("Item")), 3u + static_cast<unsigned>(i));
        FetchRequest first("Item");
        first.setFetchLimit(1);
        ASSERT_TRUE(main->executeFetchRequest(first).ok());
    }
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    // Main keeps the default policy. It can save here because c was refreshed after the last
    // writer's save and nobody has written since.
    c->setValueForKey("title", Value("main writes last"));
    auto s = main->save();
    EXPECT_TRUE(s.ok()) << s.error().message;
}

TEST_F(SnapshotTest, TwoPrivateContextsSavingAtOnceBothLand) {
    const int rounds = 60;
    std::mutex mutex;
    std::vector<std::string> errors;
    std::atomic<int> finished{0};
    std::vector<std::shared_ptr<ManagedObjectContext>> writers = {
        context(Type::PrivateQueue, "writer A"), context(Type::PrivateQueue, "writer B")};
    for (std::size_t w = 0; w < writers.size(); ++w) {
        auto ctx = writers[w];
        ctx->setMergePolicy(MergePolicy::MergeByPropertyObjectTrump);
        // perform returns at once, so both loops run side by side while this thread goes on to
        // read.
        ctx->perform([&, ctx, w] {
            for (int i = 0; i < rounds; ++i) {
                for (const auto& read : earlyReads()) read.run(*ctx, itemID);
                auto ch = ctx->existingObjectWithID(channelID).value();
                // Writer A uses ranks 0 to 59 and writer B 1000 to 1059. Which one ends up in the
                // row depends on timing, so the test checks the item count instead.
                ch->setValueForKey("rank", Value(static_cast<int>(w) * 1000 + i));
                auto item = ctx->insertNewObjectForEntityForName("Item");
                item->setValueForKey("name", Value("w" + std::to_string(w)));
                auto s = ctx->save();
                if (!s) {
                    std::lock_guard<std::mutex> lock(mutex);
                    errors.push_back(ctx->name() + ": " + s.error().message);
                }
                ctx->refreshObject(ch, false);
            }
            ++finished;
        });
    }
    // The main context reads while both write; every count it sees only ever grows.
    std::size_t last = 0;
    bool shrank = false;
    // Run by the main run loop until it returns true, which happens once both writers have counted
    // themselves finished. A failed count is recorded as a shrink too.
    auto readFromMain = [&] {
        std::size_t n = main->countForFetchRequest(FetchRequest("Item"));
        if (n == NotFound || n < last) shrank = true;
        last = n;
        FetchRequest first("Item");
        first.setFetchLimit(1);
        (void)main->executeFetchRequest(first);
        return finished.load() == 2;
    };
    // An assertion, because the checks below need both writers to be done.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(readFromMain, 60));
    EXPECT_FALSE(shrank);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
    // 3 + 2 * 60 = 123: a save lost by either writer would leave fewer.
    EXPECT_EQ(main->countForFetchRequest(FetchRequest("Item")), 3u + 2u * rounds);
    main->existingObjectWithID(channelID).value()->setValueForKey("title", Value("done"));
    auto s = main->save();
    EXPECT_TRUE(s.ok()) << s.error().message;
}

}  // namespace
