// What a save writes to a row: a new row its values (NULL for the unset ones), an update the
// columns that changed and nothing else, and every change lands however the written columns
// differ from one row to the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/RunLoop.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableSet.h"
#include "store/internal/Sqlite.h"

using namespace store;
using foundation::Value;

namespace {

class SaveColumnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main();
        db = storetest::openStore(dir.file("Model.sqlite"), storetest::channelModel());
        ASSERT_TRUE(db);
        ctx = context();
        auto raw = sql::Database::open(dir.file("Model.sqlite"));
        ASSERT_TRUE(raw.ok());
        sqlite = std::move(*raw);
    }

    std::shared_ptr<ManagedObjectContext> context() {
        auto c = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
        c->setPersistentStoreCoordinator(db);
        return c;
    }

    // The row's cells as text ("NULL" for none), read past every context.
    std::string row(const std::string& table, const std::string& columns, std::int64_t pk) {
        auto st = sqlite->cached("SELECT " + columns + " FROM \"" + table + "\" WHERE z_pk = ?1");
        EXPECT_TRUE(st);
        if (!st) return "";
        st->bind(1, pk);
        if (!st->step()) return "<no row>";
        std::string out;
        for (int c = 0; c < st->columnCount(); ++c)
            out += (c ? "|" : "") + (st->isNull(c) ? std::string("NULL") : st->text(c));
        return out;
    }

    void rawExec(const std::string& sql) { ASSERT_TRUE(sqlite->exec(sql).ok()) << sql; }

    static std::int64_t pk(const ManagedObjectPtr& o) { return o->objectID().primaryKey(); }

    storetest::TempDir dir;
    std::shared_ptr<Store> db;
    std::shared_ptr<ManagedObjectContext> ctx;
    std::unique_ptr<sql::Database> sqlite;
};

TEST_F(SaveColumnsTest, NewRowsWriteTheirValuesAndNullForTheRest) {
    struct Case {
        std::vector<std::pair<const char*, Value>> values;
        const char* expected;  // title|slug|rank|score|live|added
    };
    // Each differs from the one before in which columns are set, the last two alike.
    const std::vector<Case> cases = {
        {{{"title", Value("a")}}, "a|NULL|0|NULL|0|NULL"},
        {{{"slug", Value("b")}, {"score", Value(1.5)}}, "NULL|b|0|1.5|0|NULL"},
        {{{"title", Value("c")}, {"rank", Value(3)}, {"live", Value(true)}},
         "c|NULL|3|NULL|1|NULL"},
        {{{"title", Value("d")}}, "d|NULL|0|NULL|0|NULL"},
        {{{"title", Value("e")}, {"rank", Value()}}, "e|NULL|NULL|NULL|0|NULL"},
        {{{"title", Value("f")}}, "f|NULL|0|NULL|0|NULL"},
    };
    std::vector<ManagedObjectPtr> channels;
    for (const auto& c : cases) {
        auto o = ctx->insertNewObjectForEntityForName("Channel");
        for (const auto& [key, value] : c.values) o->setValueForKey(key, value);
        channels.push_back(o);
    }
    // Items pointing at a channel new in the same save, at a saved one, and at none.
    auto linked = ctx->insertNewObjectForEntityForName("Item");
    linked->setValueForKey("name", Value("linked"));
    linked->setValueForKey("channel", channels[2]);
    auto loose = ctx->insertNewObjectForEntityForName("Item");
    loose->setValueForKey("name", Value("loose"));
    ASSERT_TRUE(ctx->save().ok());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(row("Channel", "title, slug, rank, score, live, added", pk(channels[i])),
                  cases[i].expected)
            << i;
    EXPECT_EQ(row("Item", "name, channel", pk(linked)),
              "linked|" + std::to_string(pk(channels[2])));
    EXPECT_EQ(row("Item", "name, channel", pk(loose)), "loose|NULL");

    auto later = ctx->insertNewObjectForEntityForName("Item");
    later->setValueForKey("channel", channels[0]);
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_EQ(row("Item", "name, channel", pk(later)), "NULL|" + std::to_string(pk(channels[0])));
}

// An update names only what changed: a cell changed past this context (without a new version,
// as no context would) survives a save of other columns, so nothing unchanged was written.
TEST_F(SaveColumnsTest, UpdatesWriteTheChangedColumnsOnly) {
    auto a = ctx->insertNewObjectForEntityForName("Channel");
    a->setValueForKey("title", Value("a"));
    a->setValueForKey("score", Value(2.5));
    auto b = ctx->insertNewObjectForEntityForName("Channel");
    b->setValueForKey("title", Value("b"));
    auto item = ctx->insertNewObjectForEntityForName("Item");
    item->setValueForKey("channel", a);
    auto moved = ctx->insertNewObjectForEntityForName("Item");
    moved->setValueForKey("channel", a);
    ASSERT_TRUE(ctx->save().ok());
    const std::string a0 = row("Channel", "z_version", pk(a));

    rawExec("UPDATE \"Channel\" SET slug = 'outside', rank = 77 WHERE z_pk = " +
            std::to_string(pk(a)));
    a->setValueForKey("title", Value("a2"));  // changed
    a->setValueForKey("score", Value());      // changed to nothing
    a->setValueForKey("live", Value(true));   // changed and set back: no change
    a->setValueForKey("live", Value(false));
    b->setValueForKey("rank", Value(5));        // another row, other columns
    item->setValueForKey("channel", b);         // a to-one moved to a saved row
    moved->setValueForKey("channel", nullptr);  // and cleared
    auto fresh = ctx->insertNewObjectForEntityForName("Channel");
    fresh->setValueForKey("title", Value("fresh"));
    auto pointed = ctx->insertNewObjectForEntityForName("Item");
    pointed->setValueForKey("channel", fresh);
    ASSERT_TRUE(ctx->save().ok());

    EXPECT_EQ(row("Channel", "title, slug, rank, score, live", pk(a)), "a2|outside|77|NULL|0");
    EXPECT_EQ(row("Channel", "z_version", pk(a)), std::to_string(std::stoll(a0) + 1));
    EXPECT_EQ(row("Channel", "title, rank", pk(b)), "b|5");
    EXPECT_EQ(row("Item", "channel", pk(item)), std::to_string(pk(b)));
    EXPECT_EQ(row("Item", "channel", pk(moved)), "NULL");
    EXPECT_EQ(row("Item", "channel", pk(pointed)), std::to_string(pk(fresh)));

    // The item moved again, now to the row inserted in the last save.
    item->setValueForKey("channel", fresh);
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_EQ(row("Item", "channel", pk(item)), std::to_string(pk(fresh)));
}

// A change of a to-many list alone writes no column of the row but still moves its version:
// a context that read the row before finds the conflict.
TEST_F(SaveColumnsTest, AListChangeAloneStillMovesTheVersion) {
    auto c = ctx->insertNewObjectForEntityForName("Channel");
    c->setValueForKey("title", Value("c"));
    ASSERT_TRUE(ctx->save().ok());
    auto other = context();
    auto stale = other->existingObjectWithID(c->objectID()).value();
    ASSERT_EQ(stale->valueForKey("title"), Value("c"));

    auto tag = ctx->insertNewObjectForEntityForName("Tag");
    tag->setValueForKey("label", Value("t"));
    c->mutableSetValueForKey("tags").addObject(tag);
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_EQ(row("Channel", "z_version, title", pk(c)), "2|c");

    stale->setValueForKey("title", Value("stale"));
    auto saved = other->save();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, 133020);
}

// A blob kept in a file stays named by the row when other columns change, and a new one
// replaces it.
TEST_F(SaveColumnsTest, ExternalBlobSurvivesUpdatesOfOtherColumns) {
    const foundation::Data big(100 * 1024, 7), other(90 * 1024, 9);
    auto c = ctx->insertNewObjectForEntityForName("Channel");
    c->setValueForKey("art", Value(big));
    ASSERT_TRUE(ctx->save().ok());
    auto artOnDisk = [&] {
        auto reader = context();
        auto o = reader->existingObjectWithID(c->objectID()).value();
        return o->valueForKey("art");
    };
    c->setValueForKey("title", Value("renamed"));
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_EQ(artOnDisk(), Value(big));
    EXPECT_EQ(row("Channel", "title", pk(c)), "renamed");

    // Read in another context, then that context changes another column.
    auto second = context();
    auto o = second->existingObjectWithID(c->objectID()).value();
    EXPECT_EQ(o->valueForKey("art"), Value(big));
    o->setValueForKey("rank", Value(4));
    ASSERT_TRUE(second->save().ok());
    EXPECT_EQ(artOnDisk(), Value(big));

    ctx->refreshObject(c, false);
    c->setValueForKey("art", Value(other));
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_EQ(artOnDisk(), Value(other));
    EXPECT_EQ(row("Channel", "rank", pk(c)), "4");

    // Cleared by a context that never read it: the row names no file and the file goes.
    auto third = context();
    third->existingObjectWithID(c->objectID()).value()->setValueForKey("art", Value());
    ASSERT_TRUE(third->save().ok());
    EXPECT_TRUE(artOnDisk().isNil());
    EXPECT_EQ(row("Channel", "art", pk(c)), "NULL");
    std::size_t files = 0;
    for (const auto& f : std::filesystem::directory_iterator(db->externalStorageDirectory())) {
        (void)f;
        ++files;
    }
    EXPECT_EQ(files, 0u);
}

// Two contexts read a row, then each changes other columns of it and saves. The second save
// finds the row moved on; under property-object trump it keeps what the first wrote in every
// column the second did not change, to-one keys included, and its object shows those values.
TEST_F(SaveColumnsTest, ObjectTrumpKeepsTheOtherContextsColumnsOnConflict) {
    auto one = ctx->insertNewObjectForEntityForName("Channel");
    auto two = ctx->insertNewObjectForEntityForName("Channel");
    auto three = ctx->insertNewObjectForEntityForName("Channel");
    ASSERT_TRUE(ctx->save().ok());
    struct Change {
        const char* key;
        Value value;               // an attribute's new value
        ManagedObjectPtr channel;  // or the to-one's new target
        std::string onDisk() const {
            if (channel) return std::to_string(channel->objectID().primaryKey());
            return value.isString() ? value.string() : std::to_string(value.integerValue());
        }
        void apply(const ManagedObjectPtr& o,
                   const std::shared_ptr<ManagedObjectContext>& in) const {
            if (channel)
                o->setValueForKey(key, in->objectWithID(channel->objectID()));
            else
                o->setValueForKey(key, value);
        }
    };
    struct Case {
        Change first, second;
        bool secondReadsTheToOne;  // loaded before the first's save
    } cases[] = {
        {{"name", Value("first"), nullptr}, {"size", Value(2), nullptr}, false},
        {{"channel", Value(), two}, {"name", Value("second"), nullptr}, false},
        {{"channel", Value(), two}, {"name", Value("second"), nullptr}, true},
        {{"name", Value("first"), nullptr}, {"channel", Value(), three}, true},
        {{"channel", Value(), two}, {"channel", Value(), three}, true},  // one column: ours
    };
    auto shown = [](const ManagedObjectPtr& o, const char* key) {
        if (std::string_view(key) == "channel") {
            auto target = o->objectValueForKey(key);
            return target ? std::to_string(target->objectID().primaryKey()) : std::string("nil");
        }
        const Value v = o->valueForKey(key);
        return v.isString() ? v.string() : std::to_string(v.integerValue());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first.key) + " then " + c.second.key +
                     (c.secondReadsTheToOne ? " (to-one read)" : ""));
        auto maker = context();  // the channels' lists moved on since ctx read them
        auto item = maker->insertNewObjectForEntityForName("Item");
        item->setValueForKey("name", Value("start"));
        item->setValueForKey("size", Value(1));
        item->setValueForKey("channel", maker->objectWithID(one->objectID()));
        ASSERT_TRUE(maker->save().ok());
        auto first = context(), second = context();
        first->setMergePolicy(MergePolicy::MergeByPropertyObjectTrump);
        second->setMergePolicy(MergePolicy::MergeByPropertyObjectTrump);
        auto mine = first->existingObjectWithID(item->objectID()).value();
        auto theirs = second->existingObjectWithID(item->objectID()).value();
        if (c.secondReadsTheToOne) (void)theirs->objectValueForKey("channel");

        c.first.apply(mine, first);
        ASSERT_TRUE(first->save().ok());
        c.second.apply(theirs, second);
        auto secondSaved = second->save();
        ASSERT_TRUE(secondSaved.ok()) << secondSaved.error().message;

        const bool oneColumn = std::string_view(c.first.key) == c.second.key;
        const std::string firstKept = oneColumn ? c.second.onDisk() : c.first.onDisk();
        EXPECT_EQ(row("Item", c.first.key, pk(item)), firstKept);
        EXPECT_EQ(row("Item", c.second.key, pk(item)), c.second.onDisk());
        EXPECT_EQ(shown(theirs, c.first.key), firstKept);
        EXPECT_EQ(shown(theirs, c.second.key), c.second.onDisk());
    }
}

}  // namespace
