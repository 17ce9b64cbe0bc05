// A save of an ordered list writes the rows its edit changed, not the whole list: members
// that keep their place keep their rows, and the order read back is the order saved, after
// inserts at either end and in the middle, removals, moves and whole new orders, on lists
// written by earlier versions (positions one apart) too.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableOrderedSet.h"

namespace {

using foundation::Value;
using namespace store;

struct JoinRow {
    std::int64_t rowid = 0, target = 0, position = 0;
};

class OrderedListSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main();
        db = storetest::openStore(dir.file("Model.sqlite"), storetest::channelModel());
        ASSERT_TRUE(db);
        main = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
        main->setPersistentStoreCoordinator(db);
    }

    ManagedObjectPtr item(const std::string& name) {
        auto i = main->insertNewObjectForEntityForName("Item");
        i->setValueForKey("name", Value(name));
        return i;
    }

    // Every owner and item deleted, for the next case of a table.
    void emptyStore() {
        main->reset();
        items.clear();
        for (const auto& entity : {"Owner", "Item"}) {
            auto all = main->executeFetchRequest(FetchRequest(entity));
            ASSERT_TRUE(all.ok());
            for (const auto& o : all->objects) main->deleteObject(o);
        }
        ASSERT_TRUE(main->save().ok());
    }

    // The owner, saved with `count` picks named p0, p1 ...; all items by name.
    ManagedObjectPtr ownerWithPicks(int count) {
        auto owner = main->insertNewObjectForEntityForName("Owner");
        auto picks = owner->mutableOrderedSetValueForKey("picks");
        for (int i = 0; i < count; ++i) {
            auto p = item("p" + std::to_string(i));
            items[p->valueForKey("name").string()] = p;
            picks.addObject(p);
        }
        for (const char* extra : {"x", "y", "z"}) items[extra] = item(extra);
        EXPECT_TRUE(main->save().ok());
        return owner;
    }

    // The list's rows on disk, in the order they are read.
    std::vector<JoinRow> rows() {
        std::vector<JoinRow> out;
        sqlite3* raw = nullptr;
        if (sqlite3_open_v2(dir.file("Model.sqlite").c_str(), &raw, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(
                    raw,
                    "SELECT rowid, target, position FROM \"Owner_picks\" ORDER BY position, rowid",
                    -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW)
                    out.push_back({sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1),
                                   sqlite3_column_int64(st, 2)});
            sqlite3_finalize(st);
        }
        sqlite3_close(raw);
        return out;
    }

    // Counts the rows of the list written from now on (inserted, changed or deleted), by
    // whichever connection writes them.
    void countWrites() {
        sql("CREATE TABLE IF NOT EXISTS writes (n INTEGER); DELETE FROM writes; "
            "INSERT INTO writes VALUES (0);");
        for (const char* op : {"INSERT", "UPDATE", "DELETE"})
            sql(std::string("CREATE TRIGGER IF NOT EXISTS count_") + op + " AFTER " + op +
                " ON \"Owner_picks\" BEGIN UPDATE writes SET n = n + 1; END;");
    }
    std::int64_t writes() {
        std::int64_t n = -1;
        sqlite3* raw = nullptr;
        if (sqlite3_open_v2(dir.file("Model.sqlite").c_str(), &raw, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(raw, "SELECT n FROM writes", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                n = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(raw);
        return n;
    }

    void sql(const std::string& text) {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(dir.file("Model.sqlite").c_str(), &raw), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(raw, text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(raw);
        sqlite3_close(raw);
    }

    // The picks as read by a context that has nothing registered.
    std::vector<std::string> storedOrder() {
        auto fresh = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
        fresh->setPersistentStoreCoordinator(db);
        auto owners = fresh->executeFetchRequest(FetchRequest("Owner"));
        std::vector<std::string> out;
        if (!owners.ok() || owners->objects.size() != 1) return out;
        for (const auto& p : owners->objects[0]->objectsValueForKey("picks"))
            out.push_back(p->valueForKey("name").string());
        return out;
    }

    static std::vector<std::string> names(const std::vector<ManagedObjectPtr>& objects) {
        std::vector<std::string> out;
        for (const auto& o : objects) out.push_back(o->valueForKey("name").string());
        return out;
    }

    storetest::TempDir dir;
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<Store> db;
    std::shared_ptr<ManagedObjectContext> main;
    std::map<std::string, ManagedObjectPtr> items;
};

struct Edit {
    const char* name;
    std::function<void(MutableOrderedSet&, std::map<std::string, ManagedObjectPtr>&)> apply;
    // Rows the save may write (insert, move or delete): the others are left as they are.
    std::size_t rowsWritten;
};

TEST_F(OrderedListSaveTest, AnEditWritesItsRowsAndTheOrderReadsBack) {
    const std::vector<Edit> edits = {
        {"insert at the front", [](auto& set, auto& it) { set.insertObject(it["x"], 0); }, 1},
        {"append", [](auto& set, auto& it) { set.addObject(it["x"]); }, 1},
        {"insert in the middle", [](auto& set, auto& it) { set.insertObject(it["x"], 6); }, 1},
        {"three at the front",
         [](auto& set, auto& it) {
             for (const char* n : {"x", "y", "z"}) set.insertObject(it[n], 0);
         },
         3},
        {"remove", [](auto& set, auto& it) { set.removeObject(it["p4"]); }, 1},
        {"remove and insert",
         [](auto& set, auto& it) {
             set.removeObject(it["p0"]);
             set.insertObject(it["y"], 3);
         },
         2},
        {"move one back",
         [](auto& set, auto&) {
             auto order = set.array();
             auto moved = order[2];
             order.erase(order.begin() + 2);
             order.insert(order.begin() + 9, moved);
             set.setArray(order);
         },
         1},
        {"move by taking out and putting back",
         [](auto& set, auto& it) {
             set.removeObject(it["p5"]);
             set.insertObject(it["p5"], 0);
         },
         1},
        {"reverse",
         [](auto& set, auto&) {
             auto order = set.array();
             std::reverse(order.begin(), order.end());
             set.setArray(order);
         },
         12},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        ASSERT_NO_FATAL_FAILURE(emptyStore());
        auto owner = ownerWithPicks(12);
        ASSERT_EQ(rows().size(), 12u);
        countWrites();

        auto set = owner->mutableOrderedSetValueForKey("picks");
        edit.apply(set, items);
        const auto expected = names(set.array());
        ASSERT_TRUE(main->save().ok());

        EXPECT_EQ(storedOrder(), expected);
        EXPECT_LE(writes(), std::int64_t(edit.rowsWritten));
        EXPECT_EQ(rows().size(), expected.size());
    }
}

// A list written whole by an earlier version has its positions one apart: an insert between
// two of them finds no room, and the list is written again, in its order, with room for the
// next ones.
TEST_F(OrderedListSaveTest, AListWithoutRoomBetweenPositionsIsWrittenAgainInItsOrder) {
    auto owner = ownerWithPicks(6);
    sql("UPDATE \"Owner_picks\" SET position = (SELECT COUNT(*) FROM \"Owner_picks\" o2 WHERE "
        "o2.position <= \"Owner_picks\".position)");
    main->reset();
    auto owners = main->executeFetchRequest(FetchRequest("Owner"));
    ASSERT_TRUE(owners.ok() && owners->objects.size() == 1);
    owner = owners->objects[0];
    auto set = owner->mutableOrderedSetValueForKey("picks");
    ASSERT_EQ(names(set.array()), (std::vector<std::string>{"p0", "p1", "p2", "p3", "p4", "p5"}));
    auto all = main->executeFetchRequest(FetchRequest("Item"));
    ASSERT_TRUE(all.ok());
    const auto fetched = all->objects;
    ManagedObjectPtr x;
    for (const auto& i : fetched)
        if (i->valueForKey("name").string() == "x") x = i;
    ASSERT_TRUE(x);
    set.insertObject(x, 3);
    ASSERT_TRUE(main->save().ok());
    EXPECT_EQ(storedOrder(), (std::vector<std::string>{"p0", "p1", "p2", "x", "p3", "p4", "p5"}));
    // Now with room: the next insert in the middle writes its own row only.
    countWrites();
    ManagedObjectPtr y;
    for (const auto& i : fetched)
        if (i->valueForKey("name").string() == "y") y = i;
    set.insertObject(y, 1);
    ASSERT_TRUE(main->save().ok());
    EXPECT_EQ(storedOrder(),
              (std::vector<std::string>{"p0", "y", "p1", "p2", "x", "p3", "p4", "p5"}));
    EXPECT_EQ(writes(), 1);
}

// A row this context does not know of (written behind the store's back, so the owner's row
// never changed) next to where an edit lands: the edit cannot be written as its rows alone,
// and the list still ends in this context's order, the stray row gone.
TEST_F(OrderedListSaveTest, AnUnknownRowNextToAnEditLeavesTheListInThisContextsOrder) {
    struct Case {
        const char* name;
        std::int64_t strayPosition;  // the picks stand at 1024, 2048 ...
        std::size_t insertAt;
    };
    for (const auto& c : std::vector<Case>{{"at the front", 1, 0},
                                           {"between two picks", 1500, 1},
                                           {"after the end", 999999, 4}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(emptyStore());
        auto owner = ownerWithPicks(4);
        ASSERT_EQ(rows().size(), 4u);
        ASSERT_EQ(rows()[1].position, 2048);
        sql("INSERT INTO \"Owner_picks\" (owner, target, position) SELECT owner, (SELECT z_pk "
            "FROM \"Item\" WHERE name = 'y'), " +
            std::to_string(c.strayPosition) + " FROM \"Owner_picks\" LIMIT 1");
        ASSERT_EQ(rows().size(), 5u);

        auto set = owner->mutableOrderedSetValueForKey("picks");
        set.insertObject(items["x"], c.insertAt);
        const auto expected = names(set.array());
        ASSERT_TRUE(main->save().ok());
        EXPECT_EQ(storedOrder(), expected);
    }
}

// Another context saved the list first: this context's save still leaves the list in the
// order it holds (its in-memory order wins, as with any other property it changed).
TEST_F(OrderedListSaveTest, AListChangedElsewhereEndsInThisContextsOrder) {
    main->setMergePolicy(MergePolicy::MergeByPropertyObjectTrump);
    auto owner = ownerWithPicks(5);
    auto bg = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    bg->setPersistentStoreCoordinator(db);
    bg->performAndWait([&] {
        auto owners = bg->executeFetchRequest(FetchRequest("Owner"));
        ASSERT_TRUE(owners.ok() && owners->objects.size() == 1);
        auto o = owners->objects[0];
        auto picks = o->mutableOrderedSetValueForKey("picks");
        picks.removeObject(picks.objectAtIndex(1));
        ASSERT_TRUE(bg->save().ok());
    });
    auto set = owner->mutableOrderedSetValueForKey("picks");
    set.insertObject(items["z"], 0);
    const auto expected = names(set.array());
    ASSERT_TRUE(main->save().ok());
    EXPECT_EQ(storedOrder(), expected);
}

}  // namespace
