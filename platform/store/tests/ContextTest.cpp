/*
 * Runs managed object contexts against a store on disk and checks what callers rely on: saving and
 * fetching, permanent IDs, sort order, relationships with their inverses and delete rules,
 * rollback, conflicts, merges, and predicates over unsaved objects. Many tests edit and save
 * through the main-queue context, then read back after a reset, through a second context or from a
 * reopened store, so that the values come from the file and not from objects in memory. Changes
 * pass between contexts by the did-save notification, which a test catches and hands to a merge.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableOrderedSet.h"
#include "store/MutableSet.h"
#include "testsupport/ScopedObserver.h"

using namespace store;
using foundation::Value;

namespace {

// Members are destroyed in reverse order, so the fixture lets go of the context and the store
// before the directory that holds their file is removed.
class ContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main();
        model = storetest::channelModel();
        db = storetest::openStore(dir.file("Model.sqlite"), model);
        ASSERT_TRUE(db);
        main = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
        main->setPersistentStoreCoordinator(db);
    }

    // Inserts a channel without saving it. The title is derived from the slug, and tests rely on
    // that: slug "a" gives "Title a".
    ManagedObjectPtr channel(const std::shared_ptr<ManagedObjectContext>& ctx,
                             const std::string& slug, int rank = 0) {
        auto c = ctx->insertNewObjectForEntityForName("Channel");
        c->setValueForKey("slug", Value(slug));
        c->setValueForKey("title", Value("Title " + slug));
        c->setValueForKey("rank", Value(rank));
        return c;
    }

    std::vector<std::string> slugs(const std::vector<ManagedObjectPtr>& objs) {
        std::vector<std::string> out;
        for (const auto& o : objs) out.push_back(o->valueForKey("slug").stringValue());
        return out;
    }

    // A fetch that fails marks the test as failed and gives an empty list. Callers that take
    // element [0] directly therefore depend on at least one match.
    std::vector<ManagedObjectPtr> fetch(const std::shared_ptr<ManagedObjectContext>& ctx,
                                        const std::string& entity, Predicate p = {},
                                        std::vector<SortDescriptor> sorts = {}) {
        FetchRequest r(entity);
        r.setPredicate(std::move(p));
        r.setSortDescriptors(std::move(sorts));
        auto res = ctx->executeFetchRequest(r);
        EXPECT_TRUE(res.ok()) << (res.ok() ? "" : res.error().message);
        return res.ok() ? res->objects : std::vector<ManagedObjectPtr>{};
    }

    storetest::TempDir dir;
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<const Model> model;
    std::shared_ptr<Store> db;
    std::shared_ptr<ManagedObjectContext> main;
};

TEST_F(ContextTest, InsertSaveFetchRoundTripsEveryAttributeType) {
    auto c = channel(main, "one", 7);
    c->setValueForKey("score", Value(2.5));
    c->setValueForKey("live", Value(true));
    // The half second is exact in binary, so the comparison below shows that fractions of a second
    // survive storage.
    c->setValueForKey("added", Value(foundation::Date::fromTimeIntervalSince1970(1700000000.5)));
    c->setValueForKey("art", Value(foundation::Data{1, 2, 3}));
    // A new object has a temporary ID until a save, or an explicit request, gives it a permanent
    // one.
    EXPECT_TRUE(c->objectID().isTemporaryID());
    EXPECT_TRUE(main->hasChanges());
    ASSERT_TRUE(main->save().ok());
    EXPECT_FALSE(c->objectID().isTemporaryID());
    EXPECT_FALSE(main->hasChanges());

    // This context has no objects of its own yet, so what it returns has to be built from the
    // saved row.
    auto other = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    other->setPersistentStoreCoordinator(db);
    other->performAndWait([&] {
        auto got = fetch(other, "Channel");
        ASSERT_EQ(got.size(), 1u);
        auto o = got[0];
        EXPECT_EQ(o->valueForKey("slug"), Value("one"));
        // The type is checked as well as the value. SQLite has no boolean storage class, so a true
        // that came back as integer 1 would fail the isBool check below.
        EXPECT_TRUE(o->valueForKey("rank").isInteger());
        EXPECT_EQ(o->valueForKey("rank").integerValue(), 7);
        EXPECT_DOUBLE_EQ(o->valueForKey("score").doubleValue(), 2.5);
        EXPECT_TRUE(o->valueForKey("live").isBool());
        EXPECT_TRUE(o->valueForKey("live").boolValue());
        EXPECT_DOUBLE_EQ(o->valueForKey("added").date().timeIntervalSince1970(), 1700000000.5);
        EXPECT_EQ(o->valueForKey("art").data(), (foundation::Data{1, 2, 3}));
        // Asking for a key the entity does not have gives null, not an error.
        EXPECT_TRUE(o->valueForKey("missingKey").isNull());
    });
}

TEST_F(ContextTest, DefaultsApplyAndUnsetBooleansReadAsNil) {
    auto c = main->insertNewObjectForEntityForName("Channel");
    EXPECT_EQ(c->valueForKey("rank").integerValue(), 0);
    EXPECT_FALSE(c->valueForKey("live").boolValue());
    auto i = main->insertNewObjectForEntityForName("Item");
    // heard has no default, so it stays null, which is distinct from false even though boolValue
    // turns both into false.
    EXPECT_TRUE(i->valueForKey("heard").isNull());
    EXPECT_FALSE(i->valueForKey("heard").boolValue());
    // An unknown entity name gives no object.
    EXPECT_EQ(main->insertNewObjectForEntityForName("Nope"), nullptr);
}

TEST_F(ContextTest, OneObjectPerIDAndURIResolves) {
    auto c = channel(main, "a");
    ASSERT_TRUE(main->save().ok());
    auto uri = c->objectID().URIRepresentation();
    // Searching with rfind from position 0 finds the text only at the start, so this tests the
    // prefix: scheme, store identifier, entity, then "p" before the row part.
    EXPECT_EQ(uri.rfind("x-tunora-store://" + db->identifier() + "/Channel/p", 0), 0u);
    auto id = db->managedObjectIDForURIRepresentation(uri);
    ASSERT_TRUE(id);
    // The pointers are compared: looking up an ID or fetching must return the object already
    // registered, not a second one for the same row.
    EXPECT_EQ(main->objectWithID(*id), c);
    EXPECT_EQ(fetch(main, "Channel")[0], c);
    // Foreign, malformed and deleted URIs give no object.
    EXPECT_FALSE(db->managedObjectIDForURIRepresentation("x-tunora-store://other/Channel/p1"));
    EXPECT_FALSE(db->managedObjectIDForURIRepresentation("x-tunora-store://" + db->identifier() +
                                                         "/Nope/p1"));
    EXPECT_FALSE(db->managedObjectIDForURIRepresentation("garbage"));
    // A well-formed URI of this store gives an ID without proof that the row exists. The absence
    // shows when the object is asked for.
    auto ghost = db->managedObjectIDForURIRepresentation("x-tunora-store://" + db->identifier() +
                                                         "/Channel/p999");
    ASSERT_TRUE(ghost);
    EXPECT_FALSE(main->existingObjectWithID(*ghost).ok());
}

TEST_F(ContextTest, ObtainPermanentIDsBeforeSave) {
    auto c = channel(main, "a");
    auto item = main->insertNewObjectForEntityForName("Item");
    item->setValueForKey("channel", c);
    // Both objects get permanent IDs while still unsaved. The context must register them under the
    // new IDs, and the item's link to the channel must follow.
    ASSERT_TRUE(main->obtainPermanentIDsForObjects({c, item}).ok());
    EXPECT_FALSE(c->objectID().isTemporaryID());
    auto id = c->objectID();
    EXPECT_EQ(main->objectWithID(id), c);
    ASSERT_TRUE(main->save().ok());
    // The save keeps the ID handed out earlier, so one that a caller has stored in the meantime
    // stays good.
    EXPECT_EQ(c->objectID(), id);
    EXPECT_EQ(item->objectValueForKey("channel"), c);
}

TEST_F(ContextTest, FetchSeesPendingInsertsUpdatesAndDeletes) {
    channel(main, "b", 2);
    auto gone = channel(main, "c", 3);
    ASSERT_TRUE(main->save().ok());
    channel(main, "a", 1);  // unsaved insert
    gone->setValueForKey("rank", Value(0));
    auto b = fetch(main, "Channel", Predicate::predicateWithFormat("slug == %@", {"b"}))[0];
    main->deleteObject(b);
    // The store has b = 2 and c = 3. Pending edits delete b, set c to 0 and add a = 1, so "rank >
    // 0" leaves a alone. Matching the stored ranks would have returned b and c.
    auto got = fetch(main, "Channel", Predicate::predicateWithFormat("rank > %@", {0}),
                     {SortDescriptor("rank", true)});
    EXPECT_EQ(slugs(got), std::vector<std::string>{"a"});
    FetchRequest countReq("Channel");
    // The count includes a, which is unsaved, and c, and leaves out the deleted b.
    EXPECT_EQ(main->countForFetchRequest(countReq), 2u);
    // Without pending changes the count is again 2, but for different members.
    countReq.setIncludesPendingChanges(false);
    EXPECT_EQ(slugs(main->executeFetchRequest(countReq)->objects).size(),
              2u);  // b and c from the store
}

// Unsaved objects are matched on a key equality joined by AND and on the rest of the
// predicate; one that meets only one of them is not a match, nor is one under OR or NOT.
TEST_F(ContextTest, PendingObjectsMeetEveryTermBesideTheKeyEquality) {
    channel(main, "saved", 1);
    ASSERT_TRUE(main->save().ok());
    channel(main, "x", 1)->setValueForKey("live", Value(true));
    channel(main, "x", 2);
    channel(main, "y", 3);
    // Four channels are in play: "saved" with rank 1, x with rank 1 and live set, x with rank 2,
    // and y with rank 3. In the first case "live != true" removes the first x and leaves the
    // second. In the fourth, OR must let y in through its rank although its slug differs. The last
    // case asks for two slugs at once and can match nothing.
    const struct {
        const char* format;
        std::vector<PredicateArgument> args;
        std::vector<std::string> slugs;
    } cases[] = {
        {"live != %@ AND slug = %@", {true, "x"}, {"x"}},
        {"slug = %@ AND rank > %@ AND live != %@", {"x", 1, true}, {"x"}},
        {"slug = %@ AND (rank = %@ OR rank = %@)", {"x", 1, 3}, {"x"}},
        {"slug = %@ OR rank = %@", {"x", 3}, {"x", "x", "y"}},
        {"NOT (slug = %@) AND rank < %@", {"x", 5}, {"saved", "y"}},
        {"slug = %@ AND slug = %@", {"x", "y"}, {}},
    };
    for (const auto& c : cases) {
        // Sorting by rank makes the result order fixed, so the lists can be compared directly.
        auto got = slugs(fetch(main, "Channel", Predicate::predicateWithFormat(c.format, c.args),
                               {SortDescriptor("rank", true)}));
        EXPECT_EQ(got, c.slugs) << c.format;
    }
}

TEST_F(ContextTest, SortLimitOffsetAndResultTypes) {
    // The ranks repeat 0, 1, 2: s2, s5 and s8 have rank 2, and s1, s4 and s7 have rank 1.
    for (int i = 0; i < 10; ++i) channel(main, "s" + std::to_string(i), i % 3);
    ASSERT_TRUE(main->save().ok());
    FetchRequest r("Channel");
    r.setSortDescriptors({SortDescriptor("rank", false), SortDescriptor("slug", true)});
    r.setFetchLimit(3);
    r.setFetchOffset(1);
    auto res = main->executeFetchRequest(r);
    ASSERT_TRUE(res.ok());
    // By falling rank, then slug, the order starts s2, s5, s8, s1. Skipping one and taking three
    // gives s5, s8, s1.
    EXPECT_EQ(slugs(res->objects), (std::vector<std::string>{"s5", "s8", "s1"}));
    r.setResultType(FetchRequest::ResultType::ManagedObjectID);
    EXPECT_EQ(main->executeFetchRequest(r)->objectIDs.size(), 3u);
    r.setResultType(FetchRequest::ResultType::Count);
    // The count respects the offset and limit: 3, although ten channels match.
    EXPECT_EQ(main->executeFetchRequest(r)->count, 3u);

    FetchRequest d("Channel");
    d.setResultType(FetchRequest::ResultType::Dictionary);
    d.setPropertiesToFetch({"rank"});
    d.setReturnsDistinctResults(true);
    d.setSortDescriptors({SortDescriptor("rank", true)});
    auto dict = main->executeFetchRequest(d);
    ASSERT_TRUE(dict.ok()) << dict.error().message;
    // Ten channels share three ranks, so distinct results leave 0, 1 and 2, and the last
    // dictionary has 2.
    ASSERT_EQ(dict->dictionaries.size(), 3u);
    EXPECT_EQ(dict->dictionaries[2]["rank"].integerValue(), 2);

    FetchRequest agg("Channel");
    agg.setResultType(FetchRequest::ResultType::Dictionary);
    // The first string names the result key, under which the aggregate is read back below.
    agg.setExpressionsToFetch({{"returnKey", "max:", "rank", ExpressionResultType::Integer64}});
    auto max = main->executeFetchRequest(agg);
    ASSERT_TRUE(max.ok());
    EXPECT_EQ(max->dictionaries[0]["returnKey"].integerValue(), 2);
}

// Rows with equal sort keys come in key order, whichever way the keys sort, with or without a
// limit, and whether the sort runs in SQLite (over an index walked backwards for a descending
// key) or in memory.
TEST_F(ContextTest, TiesOfASortedFetchComeInKeyOrder) {
    auto indexed = Model::create(storetest::channelEntities(false, true));
    ASSERT_TRUE(indexed.ok());
    auto file = storetest::openStore(dir.file("Indexed.sqlite"), *indexed);
    ASSERT_TRUE(file);
    auto writer = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
    writer->setPersistentStoreCoordinator(file);
    // Three kinds of heard are made: unset for i0, i3, i6; true for i1, i4, i7; false for i2, i5,
    // i8. Null sorts below false and false below true. Size is 10 for odd numbers and 20 for even
    // ones.
    for (int i = 0; i < 9; ++i) {
        auto item = writer->insertNewObjectForEntityForName("Item");
        item->setValueForKey("name", Value("i" + std::to_string(i)));
        if (i % 3) item->setValueForKey("heard", Value(i % 3 == 1));
        item->setValueForKey("size", Value(i % 2 ? 10 : 20));
    }
    ASSERT_TRUE(writer->save().ok());

    struct Case {
        std::vector<SortDescriptor> sorts;
        std::vector<std::string> names;
    };
    // In the third case the second key splits the runs of the first: among i1, i4 and i7, the two
    // of size 10 (i1, i7) come before i4 with 20. Where both keys are equal, as for i2 and i8, the
    // key order decides. Names are unique, so the last case has no ties.
    const std::vector<Case> cases = {
        {{SortDescriptor("heard", false)}, {"i1", "i4", "i7", "i2", "i5", "i8", "i0", "i3", "i6"}},
        {{SortDescriptor("heard", true)}, {"i0", "i3", "i6", "i2", "i5", "i8", "i1", "i4", "i7"}},
        {{SortDescriptor("heard", false), SortDescriptor("size", true)},
         {"i1", "i7", "i4", "i5", "i2", "i8", "i3", "i0", "i6"}},
        {{SortDescriptor("size", false)}, {"i0", "i2", "i4", "i6", "i8", "i1", "i3", "i5", "i7"}},
        {{SortDescriptor("name", false)}, {"i8", "i7", "i6", "i5", "i4", "i3", "i2", "i1", "i0"}},
    };
    auto names = [](const std::vector<ManagedObjectPtr>& objs) {
        std::vector<std::string> out;
        for (const auto& o : objs) out.push_back(o->valueForKey("name").stringValue());
        return out;
    };
    auto reader = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
    reader->setPersistentStoreCoordinator(file);
    for (const auto& c : cases) {
        EXPECT_EQ(names(fetch(reader, "Item", {}, c.sorts)), c.names) << c.sorts[0].key();
        // Again over objects already read, and with limits that end a run of ties or cut one.
        EXPECT_EQ(names(fetch(reader, "Item", {}, c.sorts)), c.names) << c.sorts[0].key();
        // For the heard sorts each run is three rows long, so limits 3, 6 and 9 end on a run and
        // 1, 2, 4 and 5 cut one. A limit of 12 exceeds the nine rows, hence the min below.
        for (std::size_t limit : {1u, 2u, 3u, 4u, 5u, 6u, 9u, 12u}) {
            FetchRequest limited("Item");
            limited.setSortDescriptors(c.sorts);
            limited.setFetchLimit(limit);
            auto first = reader->executeFetchRequest(limited);
            ASSERT_TRUE(first.ok());
            EXPECT_EQ(names(first->objects),
                      std::vector<std::string>(c.names.begin(),
                                               c.names.begin() + std::min<std::size_t>(limit, 9)))
                << c.sorts[0].key() << " limit " << limit;
        }
    }
    // An unsaved object makes the fetch sort in memory: the same order, the new one included.
    reader->insertNewObjectForEntityForName("Tag");
    // The unsaved object is a Tag, so the nine items expected stay the same.
    for (const auto& c : cases)
        EXPECT_EQ(names(fetch(reader, "Item", {}, c.sorts)), c.names) << c.sorts[0].key();
}

TEST_F(ContextTest, LocalizedAndCaseInsensitiveSorts) {
    for (const char* t : {"banana", "Apple", "Äpfel", "cherry"}) {
        auto c = channel(main, t);
        c->setValueForKey("title", Value(t));
    }
    ASSERT_TRUE(main->save().ok());
    auto binary = fetch(main, "Channel", {}, {SortDescriptor("title", true)});
    auto nocase =
        fetch(main, "Channel", {},
              {SortDescriptor("title", true, SortDescriptor::Comparison::CaseInsensitive)});
    auto localized = fetch(main, "Channel", {},
                           {SortDescriptor("title", true, SortDescriptor::Comparison::Localized)});
    auto titles = [](const std::vector<ManagedObjectPtr>& v) {
        std::vector<std::string> out;
        for (auto& o : v) out.push_back(o->valueForKey("title").string());
        return out;
    };
    // Binary order compares bytes: capital "A" comes before the small letters, and the first UTF-8
    // byte of "Ä" lies above all ASCII. Ignoring case does not bring "Ä" to "A", so it stays last
    // there too. The localized sort treats the two as the same base letter, and "Äpfel" comes
    // first because f precedes p.
    EXPECT_EQ(titles(binary), (std::vector<std::string>{"Apple", "banana", "cherry", "Äpfel"}));
    EXPECT_EQ(titles(nocase), (std::vector<std::string>{"Apple", "banana", "cherry", "Äpfel"}));
    EXPECT_EQ(titles(localized), (std::vector<std::string>{"Äpfel", "Apple", "banana", "cherry"}));
    // The same order when the sort runs in memory (pending changes present).
    channel(main, "zzz")->setValueForKey("title", Value("zebra"));
    auto pending = fetch(main, "Channel", {},
                         {SortDescriptor("title", true, SortDescriptor::Comparison::Localized)});
    auto t = titles(pending);
    // The unsaved "zebra" sorts last, so without it the list must equal the one sorted before it
    // was added.
    t.pop_back();
    EXPECT_EQ(t, titles(localized));
}

TEST_F(ContextTest, OrderedRelationshipKeepsOrderAcrossSaveAndReload) {
    auto owner = main->insertNewObjectForEntityForName("Owner");
    std::vector<ManagedObjectPtr> items;
    for (int i = 0; i < 5; ++i) {
        auto it = main->insertNewObjectForEntityForName("Item");
        it->setValueForKey("name", Value("i" + std::to_string(i)));
        items.push_back(it);
    }
    // The list goes through these steps: [i0, i1], then [i2, i0, i1]. Adding i1 again changes
    // nothing. Inserting i3 at 1 gives [i2, i3, i0, i1], and removing i0 leaves [i2, i3, i1].
    auto picks = owner->mutableOrderedSetValueForKey("picks");
    picks.addObject(items[0]);
    picks.addObject(items[1]);
    picks.insertObject(items[2], 0);
    picks.addObject(items[1]);  // already a member
    picks.insertObject(items[3], 1);
    picks.removeObject(items[0]);
    ASSERT_TRUE(main->save().ok());
    main->reset();
    // A second store opened on the same file shows that the order was written, since nothing in
    // the first context can supply it.
    auto reopened = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
    reopened->setPersistentStoreCoordinator(storetest::openStore(dir.file("Model.sqlite"), model));
    auto o = fetch(reopened, "Owner")[0];
    auto names = [](const std::vector<ManagedObjectPtr>& v) {
        std::vector<std::string> out;
        for (auto& x : v) out.push_back(x->valueForKey("name").string());
        return out;
    };
    auto set = o->mutableOrderedSetValueForKey("picks");
    EXPECT_EQ(names(set.array()), (std::vector<std::string>{"i2", "i3", "i1"}));
    EXPECT_EQ(o->valueForKeyPath("picks.@count").integerValue(), 3);
    // Replace-all, then reload again.
    auto all = fetch(reopened, "Item", {}, {SortDescriptor("name", false)});
    set.setArray(all);
    ASSERT_TRUE(reopened->save().ok());
    reopened->reset();
    auto again = fetch(reopened, "Owner")[0];
    EXPECT_EQ(names(again->objectsValueForKey("picks")),
              (std::vector<std::string>{"i4", "i3", "i2", "i1", "i0"}));
}

// Counting and indexing an ordered relationship give what its array gives (deleted members
// left out, unsaved ones in), also for members not read yet after a reload.
TEST_F(ContextTest, OrderedRelationshipCountAndIndexMatchItsArray) {
    auto owner = main->insertNewObjectForEntityForName("Owner");
    auto picks = owner->mutableOrderedSetValueForKey("picks");
    std::vector<ManagedObjectPtr> items;
    for (int i = 0; i < 4; ++i) {
        auto it = main->insertNewObjectForEntityForName("Item");
        it->setValueForKey("name", Value("i" + std::to_string(i)));
        picks.addObject(it);
        items.push_back(it);
    }
    // Checks count, each index and the array against one expected list. The index just past the
    // end must give nullptr.
    auto check = [](const MutableOrderedSet& set, std::vector<std::string> expected) {
        ASSERT_EQ(set.count(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(set.objectAtIndex(i)->valueForKey("name").string(), expected[i]) << i;
        EXPECT_EQ(set.objectAtIndex(expected.size()), nullptr);
        EXPECT_EQ(set.array().size(), expected.size());
    };
    check(picks, {"i0", "i1", "i2", "i3"});  // unsaved
    ASSERT_TRUE(main->save().ok());
    // The deletion is not saved yet, but the set obtained earlier must already leave the item out
    // and close the gap, so that index 1 is i2.
    main->deleteObject(items[1]);
    check(picks, {"i0", "i2", "i3"});
    ASSERT_TRUE(main->save().ok());
    // Dropping the held items and resetting the context lets go of the objects before the store is
    // opened again.
    items.clear();
    main->reset();
    auto reopened = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
    reopened->setPersistentStoreCoordinator(storetest::openStore(dir.file("Model.sqlite"), model));
    check(fetch(reopened, "Owner")[0]->mutableOrderedSetValueForKey("picks"), {"i0", "i2", "i3"});
}

TEST_F(ContextTest, InversesFollowEveryChange) {
    auto a = channel(main, "a");
    auto b = channel(main, "b");
    auto item = main->insertNewObjectForEntityForName("Item");
    // Setting the to-one side also puts the item into the channel's set.
    item->setValueForKey("channel", a);
    EXPECT_EQ(a->mutableSetValueForKey("items").count(), 1u);
    // An item has one channel, so adding it to the set of b must also take it out of the set of a.
    b->mutableSetValueForKey("items").addObject(item);
    EXPECT_EQ(item->objectValueForKey("channel"), b);
    EXPECT_EQ(a->mutableSetValueForKey("items").count(), 0u);
    auto tag = main->insertNewObjectForEntityForName("Tag");
    // Tags are many-to-many: adding the tag to b leaves it with a as well, giving two channels
    // after the reload.
    a->mutableSetValueForKey("tags").addObject(tag);
    b->mutableSetValueForKey("tags").addObject(tag);
    ASSERT_TRUE(main->save().ok());
    main->reset();
    auto t = fetch(main, "Tag")[0];
    EXPECT_EQ(t->mutableSetValueForKey("channels").count(), 2u);
    auto bb = fetch(main, "Channel", Predicate::predicateWithFormat("slug == 'b'"))[0];
    EXPECT_EQ(bb->valueForKeyPath("items.@count").integerValue(), 1);
    EXPECT_EQ(fetch(main, "Item")[0]->valueForKeyPath("channel.slug"), Value("b"));
    // "Title b" has 7 characters. The key path goes through the channel and ends in a string
    // length.
    EXPECT_EQ(fetch(main, "Item")[0]->valueForKeyPath("channel.title.length").integerValue(), 7);
}

TEST_F(ContextTest, DeleteRulesCascadeNullifyAndDeny) {
    auto a = channel(main, "a");
    auto keep = channel(main, "keep");
    for (int i = 0; i < 3; ++i)
        main->insertNewObjectForEntityForName("Item")->setValueForKey("channel", a);
    auto owner = main->insertNewObjectForEntityForName("Owner");
    owner->setValueForKey("favourite", a);
    auto tag = main->insertNewObjectForEntityForName("Tag");
    tag->mutableSetValueForKey("channels").addObject(keep);
    ASSERT_TRUE(main->save().ok());

    main->deleteObject(a);  // cascade to its items
    // The cascade applies at the deletion itself: a fetch before the save no longer finds the
    // three items.
    EXPECT_EQ(fetch(main, "Item").size(), 0u);
    ASSERT_TRUE(main->save().ok());
    EXPECT_EQ(main->countForFetchRequest(FetchRequest("Item")), 0u);

    main->deleteObject(tag);  // deny: the tag still has a channel
    // A deny rule does not stop deleteObject. It refuses the save.
    auto denied = main->save();
    EXPECT_FALSE(denied.ok());
    // A refused save leaves the edits pending, so the caller can correct them or, as here, roll
    // back.
    EXPECT_TRUE(main->hasChanges());
    main->rollback();
    EXPECT_FALSE(tag->isDeleted());
    // Deleting the channel takes it out of the tag's set at once. The tag then has no channels
    // left, which is why its own deletion goes through below.
    main->deleteObject(keep);  // nullify: the tag loses the channel
    EXPECT_EQ(tag->mutableSetValueForKey("channels").count(), 0u);
    ASSERT_TRUE(main->save().ok());
    main->deleteObject(tag);
    EXPECT_TRUE(main->save().ok());
}

// A refused deletion among other edits: the save names the refused object, and dropping
// its change alone lets the other edits reach the store.
TEST_F(ContextTest, ARefusedChangeIsDroppedAloneAndTheOtherEditsAreSaved) {
    auto a = channel(main, "a", 1);
    auto keep = channel(main, "keep");
    auto tag = main->insertNewObjectForEntityForName("Tag");
    tag->setValueForKey("label", Value("t"));
    tag->mutableSetValueForKey("channels").addObject(keep);
    ASSERT_TRUE(main->save().ok());

    // Three kinds of edit share one save: an update, an insert and the deletion that is refused.
    // The whole save fails because of the last.
    a->setValueForKey("rank", Value(7));
    auto added = channel(main, "added");
    main->deleteObject(tag);  // denied: the tag still has a channel
    auto denied = main->save();
    ASSERT_FALSE(denied.ok());
    EXPECT_TRUE(store::ManagedObjectContext::isValidationError(denied.error()));
    const auto refused = main->objectsFailingValidation();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.front(), tag);

    // Returns true because there was a change to drop. The tag is no longer marked deleted, and
    // the edits of "a" and "added" stay pending for the next save.
    EXPECT_TRUE(main->discardChangesFailingValidation());
    EXPECT_TRUE(main->objectsFailingValidation().empty());
    EXPECT_FALSE(tag->isDeleted());
    ASSERT_TRUE(main->save().ok());
    EXPECT_FALSE(main->discardChangesFailingValidation()) << "a good save names nothing";

    // As another context reads the store.
    auto other = store::ManagedObjectContext::create(
        store::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    other->setPersistentStoreCoordinator(main->persistentStoreCoordinator());
    other->performAndWait([&] {
        auto read = fetch(other, "Channel", Predicate::predicateWithFormat("slug == 'a'"));
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0]->valueForKey("rank").integerValue(), 7);
        EXPECT_EQ(fetch(other, "Channel", Predicate::predicateWithFormat("slug == 'added'")).size(),
                  1u);
        auto tags = fetch(other, "Tag");
        ASSERT_EQ(tags.size(), 1u);
        // The tag is still in the store together with its link, so dropping the refused deletion
        // also kept the relationship.
        EXPECT_EQ(tags[0]->mutableSetValueForKey("channels").count(), 1u);
    });
    (void)added;
}

TEST_F(ContextTest, RollbackAndRefreshDropOrKeepChanges) {
    auto c = channel(main, "a", 1);
    ASSERT_TRUE(main->save().ok());
    c->setValueForKey("rank", Value(5));
    auto extra = channel(main, "b");
    EXPECT_EQ(c->changedValues().size(), 1u);
    main->rollback();
    EXPECT_EQ(c->valueForKey("rank").integerValue(), 1);
    // Rolling back an insert takes the object out of its context, although the test still holds
    // it.
    EXPECT_EQ(extra->managedObjectContext(), nullptr);
    EXPECT_FALSE(main->hasChanges());

    c->setValueForKey("rank", Value(9));
    // With true, a refresh reads the object again but lays the unsaved edits over it. With false
    // it drops them, so the rank falls back to the saved 1.
    main->refreshObject(c, true);
    EXPECT_EQ(c->valueForKey("rank").integerValue(), 9);
    main->refreshObject(c, false);
    EXPECT_EQ(c->valueForKey("rank").integerValue(), 1);
}

// A fetched object keeps what was read as its snapshot: a value set back to it is no change.
TEST_F(ContextTest, ValueSetBackToWhatWasReadIsNoChange) {
    channel(main, "a", 1);
    ASSERT_TRUE(main->save().ok());
    // A separate context has to fetch the channel, so its snapshot comes from a read and not from
    // an insert.
    auto reader = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
    reader->setPersistentStoreCoordinator(db);
    auto fetched = fetch(reader, "Channel");
    ASSERT_EQ(fetched.size(), 1u);
    auto c = fetched[0];
    EXPECT_FALSE(c->hasChanges());
    EXPECT_TRUE(c->changedValues().empty());

    c->setValueForKey("rank", Value(4));
    // This equals the title the channel was saved with, so rank alone counts as changed.
    c->setValueForKey("title", Value("Title a"));  // as read
    EXPECT_TRUE(c->isUpdated());
    EXPECT_EQ(c->changedKeys(), std::vector<std::string>{"rank"});
    EXPECT_EQ(c->changedValues().size(), 1u);
    // With the last difference gone the object stops counting as updated, even though setters were
    // called on it.
    c->setValueForKey("rank", Value(1));
    EXPECT_FALSE(c->isUpdated());
    EXPECT_TRUE(c->changedValues().empty());

    c->setValueForKey("score", Value(2.5));
    ASSERT_TRUE(reader->save().ok());
    EXPECT_FALSE(c->hasChanges());
    c->setValueForKey("score", Value(3.5));
    reader->rollback();
    // A save makes the saved values the new snapshot: the rollback returns to 2.5, not to the
    // score first fetched.
    EXPECT_EQ(c->valueForKey("score").doubleValue(), 2.5);
    auto again = fetch(main, "Channel");
    ASSERT_EQ(again.size(), 1u);
    // The first context may still hold the score from before the other save, so it is refreshed to
    // read the stored value.
    main->refreshObject(again[0], false);
    EXPECT_EQ(again[0]->valueForKey("score").doubleValue(), 2.5);
    EXPECT_EQ(again[0]->valueForKey("rank").integerValue(), 1);
}

TEST_F(ContextTest, PrivateSaveSeenByMainFetchAfterMerge) {
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), ContextDidSaveNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [this](const foundation::Notification& n) {
            // The observer hears saves of every context. Those of the main context itself are
            // skipped, since it already has these changes.
            if (n.sender == main.get()) return;
            // The observer runs on the posting thread, here the background context's, so the merge
            // is queued on the main context. The notification is copied into the block because it
            // has to outlive the callback.
            main->perform([this, n] { main->mergeChangesFromContextDidSaveNotification(n); });
        });
    auto c = channel(main, "a", 1);
    ASSERT_TRUE(main->save().ok());
    auto id = c->objectID();
    auto bg = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    bg->setPersistentStoreCoordinator(db);
    bg->setName("Background");
    bg->performAndWait([&] {
        bg->existingObjectWithID(id).value()->setValueForKey("rank", Value(4));
        channel(bg, "b", 2);
        ASSERT_TRUE(bg->save().ok());
    });
    // The queued merge runs when the main loop turns. Until then the main context keeps its old
    // values.
    foundation::RunLoop::main().runUntilIdle();
    // The object held since before the background save shows the new rank without being fetched
    // again.
    EXPECT_EQ(c->valueForKey("rank").integerValue(), 4);
    auto all = fetch(main, "Channel", {}, {SortDescriptor("slug", true)});
    EXPECT_EQ(slugs(all), (std::vector<std::string>{"a", "b"}));
    token.reset();
}

TEST_F(ContextTest, ObjectTrumpKeepsInMemoryEditAgainstBackgroundSave) {
    main->setMergePolicy(MergePolicy::MergeByPropertyObjectTrump);
    auto c = channel(main, "a", 1);
    ASSERT_TRUE(main->save().ok());
    // This edit stays unsaved while the other context changes title and rank of the same row.
    c->setValueForKey("title", Value("mine"));
    auto bg = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    bg->setPersistentStoreCoordinator(db);
    foundation::Notification saved;
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      ContextDidSaveNotification, bg.get(),
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification& n) { saved = n; });
    bg->performAndWait([&] {
        auto o = bg->existingObjectWithID(c->objectID()).value();
        o->setValueForKey("title", Value("theirs"));
        o->setValueForKey("rank", Value(8));
        ASSERT_TRUE(bg->save().ok());
    });
    token.reset();
    // Without merging first: the save conflicts and the policy keeps our title, their rank.
    ASSERT_TRUE(main->save().ok());
    // The policy decides property by property: the title was edited here and wins, while rank was
    // not and takes the stored 8.
    EXPECT_EQ(c->valueForKey("title"), Value("mine"));
    EXPECT_EQ(c->valueForKey("rank").integerValue(), 8);
    // And the merge route: their later change merges under our pending edit.
    c->setValueForKey("title", Value("mine again"));
    bg->performAndWait([&] {
        // Without the reset, the background context could go on from its own older copy of the
        // row, which the main context has since saved over.
        bg->reset();
        auto o = bg->existingObjectWithID(c->objectID()).value();
        o->setValueForKey("title", Value("theirs again"));
        o->setValueForKey("rank", Value(9));
        testsupport::ScopedObserver t2(foundation::NotificationCenter::defaultCenter(),
                                       ContextDidSaveNotification, bg.get(),
                                       foundation::NotificationCenter::Delivery::PostingThread,
                                       [&](const foundation::Notification& n) { saved = n; });
        ASSERT_TRUE(bg->save().ok());
        t2.reset();
    });
    // The merge takes rank 9 from the other save and leaves the pending title alone.
    main->mergeChangesFromContextDidSaveNotification(saved);
    EXPECT_EQ(c->valueForKey("title"), Value("mine again"));
    EXPECT_EQ(c->valueForKey("rank").integerValue(), 9);
    ASSERT_TRUE(main->save().ok());
}

TEST_F(ContextTest, ErrorPolicyReportsConflictAndRollbackPolicyDropsOurs) {
    auto c = channel(main, "a", 1);
    ASSERT_TRUE(main->save().ok());
    // Changes the rank through a new context each time, so the main context is left with an
    // outdated copy of the row.
    auto bump = [&](int rank) {
        auto bg = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
        bg->setPersistentStoreCoordinator(db);
        bg->performAndWait([&] {
            bg->existingObjectWithID(c->objectID()).value()->setValueForKey("rank", Value(rank));
            ASSERT_TRUE(bg->save().ok());
        });
    };
    bump(2);
    // The other context changed rank and this one changes title. The save is still refused, so a
    // conflict concerns the row and not the single property.
    c->setValueForKey("title", Value("ours"));
    auto r = main->save();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, 133020);
    // The refused save keeps the edit, so the same save can be repeated under another policy.
    EXPECT_TRUE(main->hasChanges());
    main->setMergePolicy(MergePolicy::Rollback);
    ASSERT_TRUE(main->save().ok());
    // Under the rollback policy the save succeeds by giving up the edit: the title is the stored
    // one and the rank is the other context's 2.
    EXPECT_EQ(c->valueForKey("title"), Value("Title a"));
    EXPECT_EQ(c->valueForKey("rank").integerValue(), 2);
}

TEST_F(ContextTest, NestedPerformAndWaitAcrossContextsDoesNotDeadlock) {
    channel(main, "a");
    ASSERT_TRUE(main->save().ok());
    auto bg = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    bg->setPersistentStoreCoordinator(db);
    int seen = 0;
    // The private context is entered again through a block of the main one. Each of the two
    // fetches finds the one channel, so seen ends at 2.
    bg->performAndWait([&] {
        main->performAndWait([&] {
            bg->performAndWait([&] { seen += static_cast<int>(fetch(bg, "Channel").size()); });
            seen += static_cast<int>(fetch(main, "Channel").size());
        });
    });
    EXPECT_EQ(seen, 2);
    // perform on the private queue runs there; the main context's on the main loop.
    std::atomic<bool> ran{false};
    bg->perform([&] { ran = true; });
    EXPECT_TRUE(foundation::RunLoop::main().runUntil([&] { return ran.load(); }, 5));
    // A plain bool is enough here because the block runs on the main loop, on this thread. The
    // private queue's flag above is atomic because another thread may set it.
    bool mainRan = false;
    main->perform([&] { mainRan = true; });
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(mainRan);
}

TEST_F(ContextTest, DidSaveNotificationCarriesIDs) {
    auto a = channel(main, "a");
    auto b = channel(main, "b");
    ASSERT_TRUE(main->save().ok());
    // The observer is added after the first save, so the lists describe the second one: c
    // inserted, a updated, b deleted.
    std::shared_ptr<const ContextChanges> got;
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), ContextDidSaveNotification, main.get(),
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) {
            got = std::any_cast<std::shared_ptr<const ContextChanges>>(n.object);
        });
    a->setValueForKey("rank", Value(3));
    main->deleteObject(b);
    auto c = channel(main, "c");
    ASSERT_TRUE(main->save().ok());
    token.reset();
    ASSERT_TRUE(got);
    // The payload carries the permanent ID, the same one that c reports after the save.
    EXPECT_EQ(got->inserted, std::vector<ManagedObjectID>{c->objectID()});
    EXPECT_EQ(got->updated, std::vector<ManagedObjectID>{a->objectID()});
    EXPECT_EQ(got->deleted.size(), 1u);
    // Only the edited key is listed for a, not all its attributes.
    EXPECT_EQ(got->changedKeys.at(a->objectID()), std::vector<std::string>{"rank"});
}

// New objects that only the save held are released by it; their IDs still resolve, and
// references to them from held objects carry the permanent IDs.
TEST_F(ContextTest, InsertsNobodyHoldsResolveAfterTheSave) {
    std::shared_ptr<const ContextChanges> got;
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), ContextDidSaveNotification, main.get(),
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) {
            got = std::any_cast<std::shared_ptr<const ContextChanges>>(n.object);
        });
    auto owner = main->insertNewObjectForEntityForName("Owner");
    {
        // The channel and the tag are local to this block, so nothing in the test holds them when
        // the save starts. The owner still refers to the channel through favourite.
        auto c = channel(main, "loose");
        owner->setValueForKey("favourite", c);
        main->insertNewObjectForEntityForName("Tag")->setValueForKey("label", Value("t"));
    }
    ASSERT_TRUE(main->save().ok());
    token.reset();
    ASSERT_TRUE(got);
    // The owner, the channel and the tag.
    ASSERT_EQ(got->inserted.size(), 3u);
    for (const auto& id : got->inserted) {
        EXPECT_FALSE(id.isTemporaryID());
        // Whether the object is still registered or has to be read again, its ID must lead to it,
        // and it must carry no changes.
        auto obj = main->existingObjectWithID(id);
        ASSERT_TRUE(obj.ok()) << id.URIRepresentation();
        EXPECT_FALSE((*obj)->hasChanges());
    }
    auto fav = owner->objectValueForKey("favourite");
    ASSERT_TRUE(fav);
    EXPECT_FALSE(fav->objectID().isTemporaryID());
    EXPECT_EQ(fav->valueForKey("slug"), Value("loose"));
    // The object reached through the link is the one registered under the permanent ID, so the
    // link does not lead to a stray copy.
    EXPECT_EQ(main->objectRegisteredForID(fav->objectID()), fav);
}

// Saved objects that point at new ones (one-way and two-way relationships) must hold the
// permanent IDs afterwards, or their next save writes the links to nothing.
TEST_F(ContextTest, SavedObjectsPointingAtNewOnesKeepTheLinksThroughLaterSaves) {
    // The two rounds differ in when the new objects get permanent IDs: during the save, or before
    // it by request. The links must survive both ways.
    for (bool obtainFirst : {false, true}) {
        SCOPED_TRACE(obtainFirst ? "permanent IDs obtained before the save" : "plain save");
        auto owner = main->insertNewObjectForEntityForName("Owner");
        auto first = main->insertNewObjectForEntityForName("Item");
        first->setValueForKey("name", Value("first"));
        auto home = channel(main, "home");
        // Registered, unchanged bystanders.
        for (int i = 0; i < 20; ++i) channel(main, "other" + std::to_string(i));
        ASSERT_TRUE(main->save().ok());

        auto fresh = main->insertNewObjectForEntityForName("Item");
        fresh->setValueForKey("name", Value("fresh"));
        auto newChannel = channel(main, "new");
        // Saved objects now point at unsaved ones through an ordered list, a to-one, a second
        // ordered list and a set. Each of these holds a temporary ID that has to be replaced.
        owner->mutableOrderedSetValueForKey("picks").addObject(fresh);
        owner->setValueForKey("favourite", newChannel);
        home->mutableOrderedSetValueForKey("related").addObject(newChannel);
        home->mutableSetValueForKey("items").addObject(fresh);
        if (obtainFirst) {
            ASSERT_TRUE(main->obtainPermanentIDsForObjects({fresh, newChannel}).ok());
        }
        ASSERT_TRUE(main->save().ok());
        EXPECT_EQ(owner->objectValueForKey("favourite"), newChannel);
        EXPECT_EQ(owner->objectsValueForKey("picks"), (std::vector<ManagedObjectPtr>{fresh}));
        EXPECT_EQ(home->objectsValueForKey("related"), (std::vector<ManagedObjectPtr>{newChannel}));

        // Later edits of the same lists rewrite them from the in-memory IDs.
        owner->mutableOrderedSetValueForKey("picks").addObject(first);
        auto bystander = fetch(main, "Channel", Predicate::predicateWithFormat("slug == 'other3'"));
        ASSERT_EQ(bystander.size(), 1u);
        // Inserted before the channel already in the list, so the reload can tell the right order
        // from a mere append: "other3", then "new".
        home->mutableOrderedSetValueForKey("related").insertObject(bystander[0], 0);
        ASSERT_TRUE(main->save().ok());
        // The reset forces the checks below to read the links from the store. Unresolved IDs
        // written by the second save would show as missing members.
        main->reset();
        auto o = fetch(main, "Owner")[0];
        std::vector<std::string> names;
        for (const auto& x : o->objectsValueForKey("picks"))
            names.push_back(x->valueForKey("name").string());
        EXPECT_EQ(names, (std::vector<std::string>{"fresh", "first"}));
        EXPECT_EQ(o->valueForKeyPath("favourite.slug"), Value("new"));
        auto h = fetch(main, "Channel", Predicate::predicateWithFormat("slug == 'home'"))[0];
        EXPECT_EQ(slugs(h->objectsValueForKey("related")),
                  (std::vector<std::string>{"other3", "new"}));
        EXPECT_EQ(h->valueForKeyPath("items.@count").integerValue(), 1);
        EXPECT_EQ(fetch(main, "Item", Predicate::predicateWithFormat("name == 'fresh'"))[0]
                      ->valueForKeyPath("channel.slug"),
                  Value("home"));
        // Start over for the next round.
        for (const auto& entity : {"Owner", "Item", "Channel"})
            for (const auto& x : fetch(main, entity)) main->deleteObject(x);
        // Both rounds use the same slugs and names and take the first match, so the first round's
        // objects have to be gone.
        ASSERT_TRUE(main->save().ok());
        main->reset();
    }
}

// A save of an unordered many-to-many list writes its added and removed members only: edits
// that cancel out write nothing, and members another context added meanwhile stay.
TEST_F(ContextTest, UnorderedListSavesOnlyItsChanges) {
    auto c = channel(main, "c");
    std::vector<ManagedObjectPtr> tags;
    for (const char* label : {"keep", "drop", "back", "bounce", "new", "other"}) {
        tags.push_back(main->insertNewObjectForEntityForName("Tag"));
        tags.back()->setValueForKey("label", Value(label));
    }
    // The first three tags, "keep", "drop" and "back", are members from the start.
    for (std::size_t i = 0; i < 3; ++i) c->mutableSetValueForKey("tags").addObject(tags[i]);
    ASSERT_TRUE(main->save().ok());

    // Another context adds "other" to the same list and saves first.
    auto bg = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    bg->setPersistentStoreCoordinator(db);
    bg->performAndWait([&] {
        auto bc = fetch(bg, "Channel")[0];
        auto other = fetch(bg, "Tag", Predicate::predicateWithFormat("label == 'other'"))[0];
        bc->mutableSetValueForKey("tags").addObject(other);
        ASSERT_TRUE(bg->save().ok());
    });

    // If the save meets a conflict with the other context's, this policy merges the two instead of
    // failing.
    main->setMergePolicy(MergePolicy::MergeByPropertyObjectTrump);
    auto set = c->mutableSetValueForKey("tags");
    set.removeObject(tags[1]);  // drop
    set.removeObject(tags[2]);  // back: removed and added again
    set.addObject(tags[2]);
    set.addObject(tags[3]);  // bounce: added and removed again
    set.removeObject(tags[3]);
    set.addObject(tags[4]);  // new
    set.addObject(tags[0]);  // already a member
    ASSERT_TRUE(main->save().ok());

    main->reset();
    auto reread = fetch(main, "Channel")[0];
    std::vector<std::string> labels;
    for (const auto& t : reread->objectsValueForKey("tags"))
        labels.push_back(t->valueForKey("label").string());
    // An unordered relationship promises no order, so the labels are sorted before comparing.
    std::sort(labels.begin(), labels.end());
    // "drop" is gone, "new" is in, "bounce" never arrived and "back" is still there. "other" was
    // added by the background context and never seen by this set. Writing the whole list would
    // have removed it.
    EXPECT_EQ(labels, (std::vector<std::string>{"back", "keep", "new", "other"}));
    auto back = fetch(main, "Tag", Predicate::predicateWithFormat("label == 'back'"))[0];
    // Removing and adding "back" again must leave exactly one link, seen from the tag's side.
    EXPECT_EQ(back->valueForKeyPath("channels.@count").integerValue(), 1);
}

TEST_F(ContextTest, InvalidPredicateFailsFetchAndCount) {
    FetchRequest r("Channel");
    r.setPredicate(Predicate::predicateWithFormat("slug ==== %@", {"x"}));
    // A predicate that cannot be parsed makes the fetch fail. It must not act as no predicate and
    // return every channel.
    EXPECT_FALSE(main->executeFetchRequest(r).ok());
    foundation::Error e;
    // NotFound tells a failed count from a count of zero. The error is optional, as the call below
    // without one shows.
    EXPECT_EQ(main->countForFetchRequest(r, &e), NotFound);
    EXPECT_FALSE(e.message.empty());
    EXPECT_EQ(main->countForFetchRequest(FetchRequest("Nope")), NotFound);
}

}  // namespace

namespace {

// A read that fails (here: the file cut short under the store) is not a missing row: the
// object is neither reported gone nor dropped, and is read again on its next use.
TEST_F(ContextTest, UnreadableRowIsAnErrorNotAMissingObject) {
    std::vector<ManagedObjectID> ids;
    // The titles alone take 400 * 2000 = 800000 bytes. Cutting the file to 16384 bytes later
    // leaves room for a few of them at most.
    for (int i = 0; i < 400; ++i) {
        auto c = channel(main, "slug-" + std::to_string(i), i);
        c->setValueForKey("title", Value(std::string(2000, 'x')));
    }
    ASSERT_TRUE(main->save().ok());
    for (const auto& c : fetch(main, "Channel")) ids.push_back(c->objectID());
    // The ID travels as text, because the store that issued it is closed before the read.
    const std::string uri = ids.back().URIRepresentation();
    // The context goes first, then the store, so the new store starts without the rows that were
    // just fetched.
    main.reset();
    db.reset();

    db = storetest::openStore(dir.file("Model.sqlite"), model);
    ASSERT_TRUE(db);
    main = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
    main->setPersistentStoreCoordinator(db);
    auto id = db->managedObjectIDForURIRepresentation(uri);
    ASSERT_TRUE(id);
    // The file is cut after opening, so the open itself succeeds and the first failure is the read
    // of the row.
    std::filesystem::resize_file(dir.file("Model.sqlite"), 16 * 1024);

    auto read = main->existingObjectWithID(*id);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, 134060) << read.error().description();
    // objectWithID still gives an object after the failed read, and the refresh has it read again
    // on next use. Neither may mark it deleted, since the row was never shown to be missing.
    auto object = main->objectWithID(*id);
    main->refreshObject(object, false);
    EXPECT_FALSE(object->isDeleted());
}

// Look-ups by key over unsaved objects take a shortcut past the general evaluator; each case
// must match what that evaluator (and the store) would: nil equals nil only, [c] folds case,
// numbers meet strings as text, unsaved edits and deletes count, other shapes fall back.
TEST_F(ContextTest, KeyLookupsOverPendingObjectsKeepPredicateSemantics) {
    // Makes a channel whose slug is left unset, for the cases that compare with nil.
    auto titled = [&](const std::string& title) {
        auto c = main->insertNewObjectForEntityForName("Channel");
        c->setValueForKey("title", Value(title));
        return c;
    };
    auto kept = channel(main, "u", 5);
    auto dropped = channel(main, "d", 6);
    ASSERT_TRUE(main->save().ok());
    // Of the two saved channels, one gets an unsaved title and the other an unsaved deletion, so
    // the stored rows would give wrong answers to several cases.
    kept->setValueForKey("title", Value("Changed"));
    main->deleteObject(dropped);
    channel(main, "a", 1)->setValueForKey("live", Value(true));
    channel(main, "B", 2);
    titled("No slug")->setValueForKey("rank", Value(3));

    struct Case {
        const char* format;
        std::vector<PredicateArgument> args;
        std::vector<std::string> titles;
    };
    // The candidates are "Changed" (slug u, rank 5), "Title a" (a, 1, live), "Title B" (B, 2) and
    // "No slug" (rank 3). An unset slug counts as different from "a", so the != case includes it.
    // "b" finds "B" only with [c], while "2" and 2.0 both find rank 2. "Title u" is the stored
    // title that the edit replaced, and an array containing "a" is not equal to "a".
    const std::vector<Case> cases = {
        {"slug == %@", {"a"}, {"Title a"}},
        {"slug == %@", {Value()}, {"No slug"}},
        {"slug == nil", {}, {"No slug"}},
        {"slug != %@", {"a"}, {"Changed", "Title B", "No slug"}},
        {"%K == %@", {"slug", "B"}, {"Title B"}},
        {"slug == %@", {"b"}, {}},
        {"slug ==[c] %@", {"b"}, {"Title B"}},
        {"rank == %@", {"2"}, {"Title B"}},
        {"rank == %@", {2.0}, {"Title B"}},
        {"rank == %i", {2}, {"Title B"}},
        {"live == %@", {true}, {"Title a"}},
        {"slug == %@ && rank == %@", {"a", 1}, {"Title a"}},
        {"slug == %@ && rank == %@", {"a", 2}, {}},
        {"slug == %@ || slug == %@", {"a", "B"}, {"Title a", "Title B"}},
        {"title == %@", {"Changed"}, {"Changed"}},
        {"title == %@", {"Title u"}, {}},
        {"slug == %@", {"d"}, {}},
        {"slug == 'a'", {}, {"Title a"}},
        {"slug == %@", {Value(foundation::Array{Value("a")})}, {}},
    };
    for (const auto& c : cases) {
        auto predicate = Predicate::predicateWithFormat(c.format, c.args);
        ASSERT_TRUE(predicate.isValid()) << c.format;
        std::vector<std::string> got;
        for (const auto& o : fetch(main, "Channel", predicate))
            got.push_back(o->valueForKey("title").stringValue());
        std::vector<std::string> want = c.titles;
        // The fetch has no sort, so both lists are ordered before they are compared.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << predicate.predicateFormat();
        FetchRequest count("Channel");
        count.setPredicate(predicate);
        // Counting must give the same answer as fetching for each predicate.
        EXPECT_EQ(main->countForFetchRequest(count), want.size()) << predicate.predicateFormat();
    }
}

}  // namespace

namespace {

// Another context deletes an item it never saw the channel of: the channel's list, loaded
// here, loses the item when the save is merged.
TEST_F(ContextTest, MergedDeleteLeavesNoStaleLinkInALoadedList) {
    auto c = channel(main, "a");
    for (const char* name : {"one", "two"}) {
        auto item = main->insertNewObjectForEntityForName("Item");
        item->setValueForKey("name", Value(name));
        c->mutableSetValueForKey("items").addObject(item);
    }
    ASSERT_TRUE(main->save().ok());
    ManagedObjectID doomed;
    // The links come back in no promised order, so the item is found by its name. The ID is kept
    // for the other context.
    for (const auto& item : c->objectsValueForKey("items"))
        if (item->valueForKey("name") == Value("one")) doomed = item->objectID();
    ASSERT_EQ(c->objectsValueForKey("items").size(), 2u);

    // The items are known here by ID only; the other context reads the item alone.
    main->refreshObject(c, false);
    // Reading the list again after the refresh loads it from the store, which gives the merge a
    // loaded list to correct.
    ASSERT_EQ(c->objectsValueForKey("items").size(), 2u);
    auto bg = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    bg->setPersistentStoreCoordinator(db);
    foundation::Notification saved;
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      ContextDidSaveNotification, bg.get(),
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification& n) { saved = n; });
    bg->performAndWait([&] {
        // The item is read by ID and its channel is never touched, so this context has no loaded
        // channel list to update.
        auto item = bg->existingObjectWithID(doomed);
        ASSERT_TRUE(item.ok());
        bg->deleteObject(item.value());
        ASSERT_TRUE(bg->save().ok());
    });
    token.reset();
    // The merge has to find the channel that lists the deleted item by itself. Otherwise the list
    // would keep a link to a row that is gone and still count 2.
    main->mergeChangesFromContextDidSaveNotification(saved);
    const auto items = c->objectsValueForKey("items");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->valueForKey("name"), Value("two"));
}

}  // namespace
