// A connection keeps a bounded set of prepared statements: paging through a query reuses one
// statement whatever its limit and offset, and texts that do vary push out the least recently
// used statements that nobody holds, never one being read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "store/ManagedObjectContext.h"
#include "store/internal/Sqlite.h"

using namespace store;
using foundation::Value;

namespace {

TEST(StatementCacheTest, PagesOfEveryLimitAndOffsetShareTheirStatements) {
    foundation::RunLoop::main();
    foundation::ScopedVirtualClock clock;
    storetest::TempDir dir;
    auto file = storetest::openStore(dir.file("Model.sqlite"), storetest::channelModel());
    ASSERT_TRUE(file);
    auto writer = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
    writer->setPersistentStoreCoordinator(file);
    for (int i = 0; i < 40; ++i) {
        auto c = writer->insertNewObjectForEntityForName("Channel");
        c->setValueForKey("slug", Value("s" + std::to_string(100 + i)));
        c->setValueForKey("rank", Value(i % 4));
    }
    ASSERT_TRUE(writer->save().ok());

    auto reader = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
    reader->setPersistentStoreCoordinator(file);
    auto slugs = [](const std::vector<ManagedObjectPtr>& objs) {
        std::vector<std::string> out;
        for (const auto& o : objs) out.push_back(o->valueForKey("slug").stringValue());
        return out;
    };
    struct Query {
        const char* name;
        std::vector<SortDescriptor> sorts;
        std::size_t batchSize;  // a fetch of keys whose rows are read by batch
        bool dictionaries;
    };
    const std::vector<Query> queries = {
        {"by slug", {SortDescriptor("slug", false)}, 0, false},
        {"by rank, ties in key order", {SortDescriptor("rank", true)}, 0, false},
        {"batched", {SortDescriptor("slug", true)}, 7, false},
        {"dictionaries", {SortDescriptor("slug", true)}, 0, true},
    };
    const Predicate atLeastOne = Predicate::predicateWithFormat("rank >= %@", {Value(1)});
    auto request = [&](const Query& q, std::size_t limit, std::size_t offset) {
        FetchRequest r("Channel");
        r.setPredicate(atLeastOne);
        r.setSortDescriptors(q.sorts);
        r.setFetchBatchSize(q.batchSize);
        r.setFetchLimit(limit);
        r.setFetchOffset(offset);
        if (q.dictionaries) {
            r.setResultType(FetchRequest::ResultType::Dictionary);
            r.setPropertiesToFetch({"slug"});
        }
        return r;
    };
    auto run = [&](const Query& q, std::size_t limit, std::size_t offset) {
        auto res = reader->executeFetchRequest(request(q, limit, offset));
        EXPECT_TRUE(res.ok()) << q.name << ": " << (res.ok() ? "" : res.error().message);
        if (!res.ok()) return std::vector<std::string>{};
        if (!q.dictionaries) return slugs(res->objects);
        std::vector<std::string> out;
        for (const auto& d : res->dictionaries) out.push_back(d["slug"].stringValue());
        return out;
    };

    // Each query whole and its first pages of every size: their statements, and the batch
    // reads of every length up to the batch size (a statement per length, a bounded few).
    // A page past the first reads by LIMIT and OFFSET where the first pages may not.
    for (const auto& q : queries) {
        EXPECT_EQ(run(q, 0, 0).size(), 30u);
        EXPECT_EQ(run(q, 1, 1).size(), 1u);
    }
    for (std::size_t limit = 1; limit <= 31; ++limit)
        for (const auto& q : queries)
            EXPECT_EQ(run(q, limit, 0).size(), std::min<std::size_t>(limit, 30));
    const std::size_t afterFirstPages = reader->cachedStatementCount();
    for (std::size_t limit = 1; limit <= 31; limit += 3) {
        for (std::size_t offset = 0; offset <= 33; ++offset) {
            for (const auto& q : queries) {
                const auto all = run(q, 0, 0);
                ASSERT_EQ(all.size(), 30u) << q.name;
                const std::size_t from = std::min(offset, all.size());
                const std::size_t to = std::min(all.size(), from + limit);
                EXPECT_EQ(run(q, limit, offset),
                          std::vector<std::string>(all.begin() + from, all.begin() + to))
                    << q.name << " limit " << limit << " offset " << offset;
            }
        }
    }
    EXPECT_GT(afterFirstPages, 0u);
    // Hundreds of other pages later, not one statement more.
    EXPECT_EQ(reader->cachedStatementCount(), afterFirstPages);
}

TEST(StatementCacheTest, VaryingTextsKeepTheCacheBoundedAndAHeldStatementReadable) {
    storetest::TempDir dir;
    auto opened = sql::Database::open(dir.file("t.sqlite"));
    ASSERT_TRUE(opened.ok());
    auto& db = **opened;
    ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER)").ok());
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (" + std::to_string(i) + ")").ok());
    db.setStatementCacheCapacity(8);
    auto count = [&](const std::string& sql) {
        auto st = db.cached(sql);
        return st && st->step() ? st->int64(0) : -1;
    };

    // Held mid-read while more texts than the cache holds come and go.
    auto held = db.cached("SELECT v FROM t ORDER BY v");
    ASSERT_TRUE(held && held->step());
    EXPECT_EQ(held->int64(0), 1);
    for (int n = 0; n < 50; ++n) {
        EXPECT_EQ(count("SELECT count(*) FROM t WHERE v > " + std::to_string(n % 7)),
                  std::max(0, 5 - n % 7));
        auto keyed = db.cachedByKey("K" + std::to_string(n), [&] {
            return "SELECT sum(v) + " + std::to_string(n) + " FROM t";
        });
        ASSERT_TRUE(keyed && keyed->step());
        EXPECT_EQ(keyed->int64(0), 15 + n);
        keyed.release();
        EXPECT_LE(db.cachedStatementCount(), 8u) << "after text " << n;
    }
    std::vector<std::int64_t> rest;
    while (held->step()) rest.push_back(held->int64(0));
    EXPECT_EQ(rest, (std::vector<std::int64_t>{2, 3, 4, 5}));
    held.release();

    // The recently used stay; an evicted text is prepared again when it comes back.
    EXPECT_EQ(count("SELECT count(*) FROM t WHERE v > 0"), 5);
    EXPECT_EQ(count("SELECT v FROM t ORDER BY v"), 1);
    EXPECT_LE(db.cachedStatementCount(), 8u);
    db.setStatementCacheCapacity(2);
    EXPECT_EQ(db.cachedStatementCount(), 2u);
    EXPECT_EQ(count("SELECT v FROM t ORDER BY v"), 1);
}

// The transaction statements stay prepared per connection: taken again and again they begin,
// nest, roll back and commit as parsed texts do, report their errors, let the file's write
// lock go to the next writer, and take no room in the statement cache.
TEST(StatementCacheTest, KeptTransactionStatementsRunAgainAndLetTheWriteLockGo) {
    storetest::TempDir dir;
    auto first = sql::Database::open(dir.file("t.sqlite"));
    ASSERT_TRUE(first.ok());
    auto second = sql::Database::open(dir.file("t.sqlite"));
    ASSERT_TRUE(second.ok());
    auto& a = **first;
    auto& b = **second;
    ASSERT_TRUE(a.exec("PRAGMA journal_mode=WAL").ok());
    ASSERT_TRUE(a.exec("CREATE TABLE t (v INTEGER)").ok());
    a.setStatementCacheCapacity(2);
    auto insert = [](sql::Database& db, int v) {
        return db.exec("INSERT INTO t VALUES (" + std::to_string(v) + ")").ok();
    };
    auto sum = [&] {
        auto st = b.cached("SELECT coalesce(sum(v), 0) FROM t");
        return st && st->step() ? st->int64(0) : -1;
    };

    std::int64_t expected = 0;
    for (int round = 1; round <= 3; ++round) {
        sql::Transaction outer(a);
        ASSERT_TRUE(outer.beginImmediate().ok()) << "round " << round;
        ASSERT_TRUE(insert(a, round));
        {
            sql::Transaction nested(a);
            ASSERT_TRUE(nested.beginImmediate().ok());
            ASSERT_TRUE(insert(a, 100));
            nested.rollback();
        }
        {
            sql::Transaction nested(a);
            ASSERT_TRUE(nested.beginImmediate().ok());
            ASSERT_TRUE(insert(a, 10 * round));
            ASSERT_TRUE(nested.commit().ok());
        }
        ASSERT_TRUE(outer.commit().ok());
        expected += 11 * round;
        EXPECT_EQ(sum(), expected) << "round " << round;

        // The other connection gets the lock at once and its rollback leaves nothing.
        sql::Transaction other(b);
        ASSERT_TRUE(other.beginImmediate().ok()) << "round " << round;
        ASSERT_TRUE(insert(b, 1000));
        other.rollback();
        EXPECT_FALSE(b.inTransaction());
        EXPECT_EQ(sum(), expected);
    }

    auto stray = a.exec("COMMIT");
    ASSERT_FALSE(stray.ok());
    EXPECT_NE(stray.error().message.find("in: COMMIT"), std::string::npos) << stray.error().message;
    ASSERT_TRUE(a.beginImmediate().ok());
    ASSERT_TRUE(insert(a, 7));
    ASSERT_TRUE(a.exec("COMMIT").ok());
    EXPECT_EQ(sum(), expected + 7);
    EXPECT_EQ(a.cachedStatementCount(), 0u);
}

}  // namespace
