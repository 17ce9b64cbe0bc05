// Object store figures beside a hand-written SQLite baseline doing the same work with
// prepared statements in one transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "store/FetchedResultsController.h"
#include "store/ManagedObjectContext.h"
#include "store/Model.h"
#include "store/Store.h"

using namespace store;
using foundation::Value;
namespace fs = std::filesystem;

namespace {

// The row count of both sides of the comparison. The key lookups also take their keys modulo this
// number, so each key they ask for exists.
constexpr int kRows = 100000;

// mkdtemp fills in the X characters inside t's own buffer, and its result is copied into the
// returned string. The caller has to delete the folder.
std::string tempDir() {
    std::string t = (fs::temp_directory_path() / "store-bench-XXXXXX").string();
    return mkdtemp(t.data());
}

// 20 attributes: key (indexed), 7 strings, 6 integers, 3 doubles, 2 booleans, 1 date.
std::shared_ptr<const Model> benchModel() {
    EntityDescription e("Row");
    // The only indexed attribute, matched by the index t_key in rawDatabase, so that the lookups
    // by key compare like with like.
    e.addAttribute({.name = "key", .type = AttributeType::String, .indexed = true});
    for (int i = 0; i < 7; ++i)
        e.addAttribute({.name = "s" + std::to_string(i), .type = AttributeType::String});
    for (int i = 0; i < 6; ++i)
        e.addAttribute({.name = "i" + std::to_string(i), .type = AttributeType::Integer64});
    for (int i = 0; i < 3; ++i)
        e.addAttribute({.name = "d" + std::to_string(i), .type = AttributeType::Double});
    for (int i = 0; i < 2; ++i)
        e.addAttribute({.name = "b" + std::to_string(i), .type = AttributeType::Boolean});
    e.addAttribute({.name = "t0", .type = AttributeType::Date});
    // The result of create is dereferenced without a check, so a mistake in this description shows
    // up here and not as a benchmark error.
    return *Model::create({e});
}

std::string keyOf(int n) { return "key-" + std::to_string(n); }

// Each value follows from n alone, and rawInsert repeats the same formulas, so a change here must
// be made there too. For n = 3 the key is "key-3", s0 is "text 22" (3 * 7 + 1), i0 is 101 (3 * 31
// + 8), d0 is 15.5, b0 is false, b1 is true and t0 is 1700000003 seconds.
void fillObject(ManagedObject& o, int n) {
    // The loops below address the names by position: 1 to 7 are strings, 8 to 13 integers, 14 to
    // 16 doubles, 17 and 18 booleans and 19 the date. The order must stay as it is. Being static,
    // the strings are built once and not for every row.
    static const std::string names[20] = {"key", "s0", "s1", "s2", "s3", "s4", "s5",
                                          "s6",  "i0", "i1", "i2", "i3", "i4", "i5",
                                          "d0",  "d1", "d2", "b0", "b1", "t0"};
    o.setValueForKey(names[0], Value(keyOf(n)));
    for (int i = 1; i <= 7; ++i)
        o.setValueForKey(names[i], Value("text " + std::to_string((n * 7 + i) % 1000)));
    for (int i = 8; i <= 13; ++i) o.setValueForKey(names[i], Value((n * 31 + i) % 10000));
    for (int i = 14; i <= 16; ++i) o.setValueForKey(names[i], Value(n * 0.5 + i));
    o.setValueForKey(names[17], Value(n % 2 == 0));
    o.setValueForKey(names[18], Value(n % 3 == 0));
    o.setValueForKey(names[19], Value(foundation::Date::fromTimeIntervalSince1970(1.7e9 + n)));
}

// All rows are inserted in one block on the context's queue and written with one save. The context
// ends with this function, and the caller keeps the store.
std::shared_ptr<Store> filledStore(const std::string& dir, int rows) {
    auto s = *Store::open(dir + "/Model.sqlite", benchModel());
    auto ctx = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    ctx->setPersistentStoreCoordinator(s);
    ctx->performAndWait([&] {
        for (int n = 0; n < rows; ++n) fillObject(*ctx->insertNewObjectForEntityForName("Row"), n);
        (void)ctx->save();
    });
    return s;
}

// The same table by hand.
sqlite3* rawDatabase(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // In WAL mode with synchronous set to NORMAL, SQLite does not sync the log at every commit.
    // The insert figures depend on this setting.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                 nullptr);
    // The explicit pk comes first and makes 21 columns with the 20 attributes. The positional
    // INSERT in rawInsert relies on this order.
    std::string ddl = "CREATE TABLE IF NOT EXISTS t (pk INTEGER PRIMARY KEY, key TEXT";
    for (int i = 0; i < 7; ++i) ddl += ", s" + std::to_string(i) + " TEXT";
    for (int i = 0; i < 6; ++i) ddl += ", i" + std::to_string(i) + " INTEGER";
    for (int i = 0; i < 3; ++i) ddl += ", d" + std::to_string(i) + " REAL";
    ddl += ", b0 INTEGER, b1 INTEGER, t0 REAL); CREATE INDEX IF NOT EXISTS t_key ON t(key);";
    sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, nullptr);
    return db;
}

void rawInsert(sqlite3* db, int rows) {
    sqlite3_stmt* st = nullptr;
    // There is one placeholder for each of the 21 columns. The statement is prepared once and run
    // again for each row.
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1,
                       &st, nullptr);
    // Without an explicit transaction, SQLite would commit after each row, and the baseline would
    // measure commits instead of inserts.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int n = 0; n < rows; ++n) {
        // Parameters count from 1 and the first is pk, so the attribute at position i in
        // fillObject goes to parameter 2 + i: s0 (1) to 3, i0 (8) to 10, d2 (16) to 18. Row n gets
        // pk n + 1.
        sqlite3_bind_int64(st, 1, n + 1);
        std::string key = keyOf(n);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text, since the string is gone at
        // the end of the pass while the binding stays.
        sqlite3_bind_text(st, 2, key.c_str(), -1, SQLITE_TRANSIENT);
        for (int i = 1; i <= 7; ++i) {
            std::string s = "text " + std::to_string((n * 7 + i) % 1000);
            sqlite3_bind_text(st, 2 + i, s.c_str(), -1, SQLITE_TRANSIENT);
        }
        for (int i = 8; i <= 13; ++i) sqlite3_bind_int64(st, 2 + i, (n * 31 + i) % 10000);
        for (int i = 14; i <= 16; ++i) sqlite3_bind_double(st, 2 + i, n * 0.5 + i);
        sqlite3_bind_int(st, 19, n % 2 == 0);
        sqlite3_bind_int(st, 20, n % 3 == 0);
        sqlite3_bind_double(st, 21, 1.7e9 + n);
        sqlite3_step(st);
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
}

void BM_StoreInsert100k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string dir = tempDir();
        // Every iteration opens an empty store in a new folder, with the timer paused, so no run
        // inserts into a table that an earlier one has grown.
        auto s = *Store::open(dir + "/Model.sqlite", benchModel());
        auto ctx =
            ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
        ctx->setPersistentStoreCoordinator(s);
        state.ResumeTiming();
        // The timed part covers creating the objects, setting their 20 values and the single save,
        // the counterpart of rawInsert's one transaction.
        ctx->performAndWait([&] {
            for (int n = 0; n < kRows; ++n)
                fillObject(*ctx->insertNewObjectForEntityForName("Row"), n);
            if (!ctx->save().ok()) state.SkipWithError("save failed");
        });
        state.PauseTiming();
        // The context and then the store are released before their files are deleted.
        ctx.reset();
        s.reset();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StoreInsert100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteInsert100k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string dir = tempDir();
        // Creating the table and its index stays outside the timing, as opening the store does in
        // BM_StoreInsert100k.
        sqlite3* db = rawDatabase(dir + "/raw.sqlite");
        state.ResumeTiming();
        rawInsert(db, kRows);
        state.PauseTiming();
        sqlite3_close(db);
        fs::remove_all(dir);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SqliteInsert100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The filled data of the read benchmarks. Members are initialized in the order they are declared,
// and both databases need dir, so it must stay first. The store and the raw table hold the same
// rows in separate files.
struct Shared {
    std::string dir = tempDir();
    std::shared_ptr<Store> store = filledStore(dir, kRows);
    sqlite3* raw = [this] {
        sqlite3* db = rawDatabase(dir + "/raw.sqlite");
        rawInsert(db, kRows);
        return db;
    }();
    ~Shared() {
        sqlite3_close(raw);
        fs::remove_all(dir);
    }
};

// The first caller pays for filling both databases. The read benchmarks call this before their
// timed loops, so that cost does not enter a figure.
Shared& shared() {
    static Shared s;
    return s;
}

void BM_StoreFetchSorted(benchmark::State& state) {
    auto ctx = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    ctx->setPersistentStoreCoordinator(shared().store);
    for (auto _ : state) {
        ctx->performAndWait([&] {
            FetchRequest r("Row");
            // The best match can be worked out from fillObject: d0 grows with n and b0 holds for
            // even n, so n = 99998 is tried first. Its i0 is (99998 * 31 + 8) % 10000 = 9946,
            // above 5000, so "key-99998" leads the result.
            r.setPredicate(Predicate::predicateWithFormat("i0 > %@ AND b0 == YES", {5000}));
            r.setSortDescriptors({SortDescriptor("d0", false)});
            r.setFetchLimit(50);
            auto res = ctx->executeFetchRequest(r);
            benchmark::DoNotOptimize(res->objects.size());
            // Reading an attribute of each object makes sure that its values are really fetched,
            // and DoNotOptimize keeps the compiler from dropping the read.
            for (auto& o : res->objects) benchmark::DoNotOptimize(o->valueForKey("s1"));
        });
        // Without the reset, the next iteration could find the objects of this one still
        // registered in the context.
        ctx->reset();
    }
}
BENCHMARK(BM_StoreFetchSorted)->Unit(benchmark::kMillisecond);

void BM_SqliteFetchSorted(benchmark::State& state) {
    sqlite3* db = shared().raw;
    sqlite3_stmt* st = nullptr;
    // The same filter, order and limit as in BM_StoreFetchSorted, with pk to settle ties.
    sqlite3_prepare_v2(db,
                       "SELECT * FROM t WHERE i0 > ?1 AND b0 IS 1 ORDER BY d0 DESC, pk LIMIT 50",
                       -1, &st, nullptr);
    for (auto _ : state) {
        sqlite3_bind_int64(st, 1, 5000);
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            // SQLite hands out column values on request, so all 21 are read. Asking for text also
            // converts the numbers, which is part of this figure.
            for (int c = 0; c < 21; ++c) benchmark::DoNotOptimize(sqlite3_column_text(st, c));
            ++rows;
        }
        // The reset ends this run of the query, so the next iteration can bind and start again.
        sqlite3_reset(st);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(st);
}
BENCHMARK(BM_SqliteFetchSorted)->Unit(benchmark::kMillisecond);

void BM_StoreLookupByKey(benchmark::State& state) {
    auto ctx = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    ctx->setPersistentStoreCoordinator(shared().store);
    for (auto _ : state) {
        ctx->performAndWait([&] {
            for (int n = 0; n < 10000; ++n) {
                FetchRequest r("Row");
                // The multiplier scatters the keys over the table: n = 13 gives 102947 % 100000,
                // so "key-2947". As 7919 shares no factor with 100000, the 10,000 lookups ask for
                // 10,000 different keys. The largest product, 9999 * 7919, is about 79 million and
                // fits an int.
                r.setPredicate(
                    Predicate::predicateWithFormat("key == %@", {keyOf((n * 7919) % kRows)}));
                r.setFetchLimit(1);
                auto res = ctx->executeFetchRequest(r);
                benchmark::DoNotOptimize(res->objects.size());
            }
        });
        // The context is emptied once per iteration and not per lookup, so objects may stay
        // registered during the 10,000 lookups.
        ctx->reset();
    }
}
BENCHMARK(BM_StoreLookupByKey)->Unit(benchmark::kMillisecond);

void BM_SqliteLookupByKey(benchmark::State& state) {
    sqlite3* db = shared().raw;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM t WHERE key = ?1 LIMIT 1", -1, &st, nullptr);
    for (auto _ : state) {
        for (int n = 0; n < 10000; ++n) {
            // The same sequence of keys as in BM_StoreLookupByKey, so both sides touch the same
            // rows in the same order.
            std::string key = keyOf((n * 7919) % kRows);
            sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int c = 0; c < 21; ++c) benchmark::DoNotOptimize(sqlite3_column_text(st, c));
            // The reset belongs inside the loop, because the next key cannot be bound to a
            // statement that is still stepped.
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
}
BENCHMARK(BM_SqliteLookupByKey)->Unit(benchmark::kMillisecond);

// Items in groups: a model with relationships, so that saves have IDs to re-key.
std::shared_ptr<const Model> groupedModel() {
    EntityDescription group("Group");
    group.addAttribute({.name = "name", .type = AttributeType::String});
    // The two relationships name each other as inverses, to-many from the group and to-one from
    // the item. The benchmark sets only the item's side.
    group.addRelationship(
        {.name = "items", .destinationEntity = "Item", .inverseName = "group", .toMany = true});
    EntityDescription item("Item");
    item.addAttribute({.name = "key", .type = AttributeType::String, .indexed = true});
    item.addAttribute({.name = "title", .type = AttributeType::String});
    item.addAttribute({.name = "rank", .type = AttributeType::Integer64});
    item.addRelationship({.name = "group", .destinationEntity = "Group", .inverseName = "items"});
    return *Model::create({group, item});
}

// A context holding 20,000 registered objects doing 1,000 saves of one insert each: the cost
// of a save should follow its changes, not the objects the context happens to hold (the run
// with 1,000 registered objects is the reference).
void BM_StoreSmallSavesManyRegistered(benchmark::State& state) {
    // The registered count comes from the Arg values at the registration, 1000 and 20000. The 100
    // groups are held on top of it.
    const int kRegistered = static_cast<int>(state.range(0));
    constexpr int kSaves = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        std::string dir = tempDir();
        auto s = *Store::open(dir + "/Model.sqlite", groupedModel());
        auto ctx =
            ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
        ctx->setPersistentStoreCoordinator(s);
        // These strong references keep the seeded objects alive through the timed saves. The
        // benchmark depends on their staying registered in the context.
        std::vector<ManagedObjectPtr> held;
        ctx->performAndWait([&] {
            std::vector<ManagedObjectPtr> groups;
            for (int g = 0; g < 100; ++g) {
                groups.push_back(ctx->insertNewObjectForEntityForName("Group"));
                groups.back()->setValueForKey("name", Value("group " + std::to_string(g)));
            }
            for (int n = 0; n < kRegistered; ++n) {
                auto item = ctx->insertNewObjectForEntityForName("Item");
                item->setValueForKey("key", Value(keyOf(n)));
                item->setValueForKey("title", Value("title " + std::to_string(n)));
                // Items are dealt out to the 100 groups in turn: item 250 goes to group 50. With
                // 20,000 items each group has 200.
                item->setValueForKey("group", groups[static_cast<std::size_t>(n % 100)]);
                held.push_back(std::move(item));
            }
            // The seeds are saved before the timer resumes, so the first timed save has only its
            // own insert to write.
            if (!ctx->save().ok()) state.SkipWithError("seed save failed");
            held.insert(held.end(), groups.begin(), groups.end());
        });
        state.ResumeTiming();
        ctx->performAndWait([&] {
            for (int n = 0; n < kSaves; ++n) {
                auto item = ctx->insertNewObjectForEntityForName("Item");
                // The keys carry on where the seeds ended: with 1000 registered items the new ones
                // are "key-1000" to "key-1999". They get no group, so the saves leave the seeded
                // groups alone.
                item->setValueForKey("key", Value(keyOf(kRegistered + n)));
                item->setValueForKey("rank", Value(n));
                if (!ctx->save().ok()) state.SkipWithError("save failed");
            }
        });
        state.PauseTiming();
        // The objects are let go before their context, and the context before the store, so
        // nothing still refers to the files when the folder is removed.
        held.clear();
        ctx.reset();
        s.reset();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
    // One item is one save, so the reported items per second are saves per second and can be
    // compared between the two sizes.
    state.SetItemsProcessed(state.iterations() * kSaves);
}
BENCHMARK(BM_StoreSmallSavesManyRegistered)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A controller over 10,000 rows absorbing a merged save of 1,000 changes.
void BM_FrcMerge1k(benchmark::State& state) {
    foundation::RunLoop::main();
    std::string dir = tempDir();
    auto s = filledStore(dir, 10000);
    auto main = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
    main->setPersistentStoreCoordinator(s);
    FetchRequest r("Row");
    // The order is by i1, the attribute that the background saves change, so a merge can move rows
    // and not just refresh them.
    r.setSortDescriptors({SortDescriptor("i1", true)});
    FetchedResultsController frc(r, main);
    frc.performFetch();
    auto bg = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    bg->setPersistentStoreCoordinator(s);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        foundation::Notification saved;
        // The observer listens to the background context alone. Delivery on the posting thread
        // means that saved is filled during the save, before performAndWait returns.
        auto token = foundation::NotificationCenter::defaultCenter().addObserver(
            ContextDidSaveNotification, bg.get(),
            foundation::NotificationCenter::Delivery::PostingThread,
            [&](const foundation::Notification& n) { saved = n; });
        bg->performAndWait([&] {
            FetchRequest some("Row");
            some.setFetchLimit(1000);
            // The window of 1000 rows moves on each round and wraps after nine: round 8 starts at
            // 8000 and round 9 at 0 again. The offset stays at or below 8000, so 1000 of the
            // 10,000 rows are always there to change.
            some.setFetchOffset(static_cast<std::size_t>((round * 1000) % 9000));
            auto res = bg->executeFetchRequest(some);
            for (auto& o : res->objects)
                o->setValueForKey("i1", Value(o->valueForKey("i1").integerValue() + 7 * round + 1));
            (void)bg->save();
            // The background context drops its objects after each round, so the next fetch does
            // not start with them registered.
            bg->reset();
        });
        // The observer captured saved by reference, so it must be removed before this iteration
        // ends.
        foundation::NotificationCenter::defaultCenter().removeObserver(token);
        ++round;
        state.ResumeTiming();
        // Only the merge on the main context and the look at the controller's objects are timed.
        // The background fetch and save fall in the paused part.
        main->performAndWait([&] { main->mergeChangesFromContextDidSaveNotification(saved); });
        benchmark::DoNotOptimize(frc.fetchedObjects().size());
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_FrcMerge1k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
