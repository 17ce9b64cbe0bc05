/*
 * Checks fetched results controllers, batched fetches and ordered relationship lists against a
 * real SQLite store in a temporary directory. The shared fixture saves four channels through a
 * main queue context, and the tests then change data in that context or in a second one on the
 * same store. Changes from a second context reach a controller only once its save notification is
 * merged into the controller's context. Delegates turn callbacks into plain values, so order and
 * index paths can be compared exactly. The batching tests check fault state before reading any
 * value, because a read loads a whole batch and changes what can be observed.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "store/FetchedResultsController.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableOrderedSet.h"
#include "testsupport/ScopedObserver.h"

using namespace store;
using foundation::Value;

namespace {

// Flattens each callback into one string, so a single vector comparison covers which callbacks
// came, their order and their paths. The number is the change type's integer value: in the strings
// expected below 1 is an insert, 2 a delete, 3 a move and 4 an update. Renumbering the enum would
// break those strings.
struct Recorder : FetchedResultsControllerDelegate {
    std::vector<std::string> events;
    void controllerWillChangeContent(FetchedResultsController&) override {
        events.push_back("will");
    }
    void controllerDidChangeSection(FetchedResultsController&, const FetchedResultsSectionInfo& s,
                                    std::size_t i, FetchedResultsChangeType t) override {
        events.push_back("section " + std::to_string(static_cast<int>(t)) + " " + s.name + "@" +
                         std::to_string(i));
    }
    void controllerDidChangeObject(FetchedResultsController&, const ManagedObjectPtr& o,
                                   std::optional<IndexPath> from, FetchedResultsChangeType t,
                                   std::optional<IndexPath> to) override {
        // A path prints as section.row and a missing one as "-", so a delete from section 0, row 1
        // ends in "0.1>-" and an insert at the top in "->0.0".
        auto p = [](const std::optional<IndexPath>& ip) {
            return ip ? std::to_string(ip->section) + "." + std::to_string(ip->row)
                      : std::string("-");
        };
        events.push_back("object " + std::to_string(static_cast<int>(t)) + " " +
                         o->valueForKey("slug").stringValue() + " " + p(from) + ">" + p(to));
    }
    void controllerDidChangeContent(FetchedResultsController&) override { events.push_back("did"); }
};

class FrcTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main();
        db = storetest::openStore(dir.file("Model.sqlite"), storetest::channelModel());
        main = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
        main->setPersistentStoreCoordinator(db);
        // Channels a and b tie on rank, so tests sorting by rank need slug as the second key for a
        // fixed order. Rank 3 puts d just outside the "rank < 3" filter used below.
        for (auto [slug, rank] :
             std::vector<std::pair<const char*, int>>{{"a", 1}, {"b", 1}, {"c", 2}, {"d", 3}}) {
            auto c = main->insertNewObjectForEntityForName("Channel");
            c->setValueForKey("slug", Value(slug));
            c->setValueForKey("rank", Value(rank));
        }
        ASSERT_TRUE(main->save().ok());
    }
    // Saves of other contexts merged into the main one, as the application's store does.
    testsupport::ScopedObserver mergeOtherContextsSaves() {
        // The handler runs on whichever thread posted the save, so it passes the merge to the main
        // context's own queue instead of merging on the spot. The notification is captured by
        // value because the merge may run after the handler has returned. Saves by the main
        // context itself are skipped, since it already holds those changes.
        return testsupport::ScopedObserver(
            foundation::NotificationCenter::defaultCenter(), ContextDidSaveNotification, nullptr,
            foundation::NotificationCenter::Delivery::PostingThread,
            [this](const foundation::Notification& n) {
                if (n.sender != main.get())
                    main->perform(
                        [this, n] { main->mergeChangesFromContextDidSaveNotification(n); });
            });
    }
    // Members are destroyed in reverse order, so the fixture lets go of the context first, then
    // the store, and the directory holding the database file goes last. Keep this order when
    // adding members.
    storetest::TempDir dir;
    std::shared_ptr<Store> db;
    std::shared_ptr<ManagedObjectContext> main;
};

TEST_F(FrcTest, SectionsIndexPathsAndCallbacksAfterMergedSave) {
    FetchRequest r("Channel");
    r.setPredicate(Predicate::predicateWithFormat("rank < %@", {3}));
    r.setSortDescriptors({SortDescriptor("rank", true), SortDescriptor("slug", true)});
    // Sections are named by rank, which is also the first sort key, so the rows of one section
    // stand next to each other: "1" holds a and b, "2" holds c.
    FetchedResultsController frc(r, main, "rank");
    Recorder rec;
    frc.setDelegate(&rec);
    ASSERT_TRUE(frc.performFetch().ok());
    ASSERT_EQ(frc.sections().size(), 2u);
    EXPECT_EQ(frc.sections()[0].name, "1");
    EXPECT_EQ(frc.sections()[0].numberOfObjects(), 2u);
    auto c = frc.objectAtIndexPath({1, 0});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->valueForKey("slug"), Value("c"));
    EXPECT_EQ(frc.indexPathForObject(c), (IndexPath{1, 0}));

    // A background save merged into the main context: insert, move, delete, leave.
    auto token = mergeOtherContextsSaves();
    auto bg = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    bg->setPersistentStoreCoordinator(db);
    // The block captures locals by reference, which works because the call waits for it to finish.
    // An ASSERT inside returns from the block only, not from the test.
    bg->performAndWait([&] {
        FetchRequest all("Channel");
        auto fetched = bg->executeFetchRequest(all);
        for (auto& o : fetched->objects) {
            std::string slug = o->valueForKey("slug").string();
            if (slug == "a") o->setValueForKey("rank", Value(2));  // moves to section 2
            if (slug == "b") bg->deleteObject(o);                  // section "1" empties
            // d stays at rank 3 and so outside the filter; its update must leave no trace in the
            // events below.
            if (slug == "d") o->setValueForKey("title", Value("still out"));
        }
        auto e = bg->insertNewObjectForEntityForName("Channel");
        e->setValueForKey("slug", Value("e"));
        e->setValueForKey("rank", Value(0));
        ASSERT_TRUE(bg->save().ok());
    });
    // The observer only handed the merge to the main context, so the loop has to run before the
    // delegate's events can be compared.
    foundation::RunLoop::main().runUntilIdle();
    token.reset();
    // Old paths refer to the list before the merge and new paths to the list after it. Before: "1"
    // = a, b and "2" = c. After: "0" = e and "2" = a, c. So section "1" goes from old index 0, "0"
    // arrives at new index 0, and a moves from 0.0 to 1.0. Sections are reported before objects,
    // and all of it sits between one "will" and one "did".
    EXPECT_EQ(rec.events, (std::vector<std::string>{"will", "section 2 1@0", "section 1 0@0",
                                                    "object 2 b 0.1>-", "object 1 e ->0.0",
                                                    "object 3 a 0.0>1.0", "did"}));
    ASSERT_EQ(frc.fetchedObjects().size(), 3u);
    EXPECT_EQ(frc.sections()[1].name, "2");
    EXPECT_EQ(frc.sections()[1].objects[0]->valueForKey("slug"), Value("a"));
}

// A limited list hears an update of a key it neither filters nor sorts by in place; a change
// of a filtered or a sorted key still brings rows in from beyond the limit and reorders them.
TEST_F(FrcTest, LimitedListMergesUpdatesOfOtherKeysInPlaceAndRefetchesForItsOwnKeys) {
    FetchRequest r("Channel");
    r.setPredicate(Predicate::predicateWithFormat("rank < %@", {3}));
    r.setSortDescriptors({SortDescriptor("rank", true), SortDescriptor("slug", true)});
    // Three rows pass the filter (a, b, c), so the limit leaves c waiting just beyond the end of
    // the list.
    r.setFetchLimit(2);
    FetchedResultsController frc(r, main);
    Recorder rec;
    frc.setDelegate(&rec);
    ASSERT_TRUE(frc.performFetch().ok());
    auto slugs = [&] {
        std::vector<std::string> out;
        for (const auto& o : frc.fetchedObjects()) out.push_back(o->valueForKey("slug").string());
        return out;
    };
    ASSERT_EQ(slugs(), (std::vector<std::string>{"a", "b"}));
    auto token = mergeOtherContextsSaves();
    auto bg = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    bg->setPersistentStoreCoordinator(db);
    // Makes one edit from start to finish: forget earlier events, change the one channel with this
    // slug in the background context, save, then let the main context merge. The slug must match
    // exactly one stored row. Events read afterwards therefore belong to this edit alone.
    auto change = [&](const char* slug, const char* key, Value value) {
        rec.events.clear();
        bg->performAndWait([&] {
            FetchRequest one("Channel");
            one.setPredicate(Predicate::predicateWithFormat("slug = %@", {Value(slug)}));
            auto fetched = bg->executeFetchRequest(one);
            ASSERT_TRUE(fetched.ok() && fetched->objects.size() == 1u);
            fetched->objects[0]->setValueForKey(key, value);
            ASSERT_TRUE(bg->save().ok());
        });
        foundation::RunLoop::main().runUntilIdle();
    };

    change("b", "title", Value("new song"));  // in the list
    // An update in place carries only the old path; the row does not move, so there is no new one.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"will", "object 4 b 0.1>-", "did"}));
    EXPECT_EQ(frc.fetchedObjects()[1]->valueForKey("title"), Value("new song"));
    change("d", "title", Value("beyond the limit"));
    EXPECT_EQ(slugs(), (std::vector<std::string>{"a", "b"}));
    // A change outside the list stays silent altogether, without even an empty "will" and "did"
    // pair.
    EXPECT_TRUE(rec.events.empty());

    // By rank and slug the order is now d (0), a (1), b (1), c (2). The limit of 2 keeps d and a,
    // and b drops out although nothing about b changed.
    change("d", "rank", Value(0));  // filtered and sorted by: comes in first
    EXPECT_EQ(slugs(), (std::vector<std::string>{"d", "a"}));
    // The channel still has rank 1, but "z" sorts after "b", giving d, b, z, c. That brings b back
    // inside the limit.
    change("a", "slug", Value("z"));  // sorted by: b now comes before it
    EXPECT_EQ(slugs(), (std::vector<std::string>{"d", "b"}));
    token.reset();
}

TEST_F(FrcTest, OwnSaveReportsUpdateInPlaceAndDerivedSectionNames) {
    FetchRequest r("Channel");
    r.setSortDescriptors({SortDescriptor("slug", true)});
    FetchedResultsController frc(r, main);
    // Set before the fetch, so the sections are built from it. Sorting by slug still keeps each
    // derived section together, because a and b have rank 1 while c and d have ranks 2 and 3.
    frc.setSectionNameProvider([](const ManagedObject& o) {
        return o.valueForKey("rank").integerValue() > 1 ? "high" : "low";
    });
    Recorder rec;
    frc.setDelegate(&rec);
    ASSERT_TRUE(frc.performFetch().ok());
    EXPECT_EQ(frc.sections().size(), 2u);  // low (a, b) then high (c, d)
    // Index 2 of the flat list is c, the first row of the second section, hence the path 1.0 in
    // the event. No merge observer is set up here: the controller hears the save of its own
    // context.
    frc.fetchedObjects()[2]->setValueForKey("title", Value("renamed"));
    ASSERT_TRUE(main->save().ok());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"will", "object 4 c 1.0>-", "did"}));
    rec.events.clear();
    ASSERT_TRUE(main->save().ok());  // nothing to save, nothing heard
    EXPECT_TRUE(rec.events.empty());
}

// A fetch with a batch size gives the rows of a full read, in its order, as faults that
// are read a batch at a time; a row deleted meanwhile reads as nil, its neighbours load.
TEST_F(FrcTest, BatchedFetchReadsFaultsByBatchInTheFullOrder) {
    auto channel = main->insertNewObjectForEntityForName("Channel");
    channel->setValueForKey("slug", Value("pod"));
    auto other = main->insertNewObjectForEntityForName("Channel");
    other->setValueForKey("slug", Value("other"));
    // Both channels get 45 items with the same names and dates, inserted alternately, so a filter
    // that let the other channel through would show in the counts. Integer division gives three
    // items in a row the same date: items 0 to 2 share 0 and items 42 to 44 share 14000.
    for (int i = 0; i < 45; ++i) {
        for (const auto& owner : {channel, other}) {
            auto item = main->insertNewObjectForEntityForName("Item");
            item->setValueForKey("name", Value("item " + std::to_string(i)));
            // Runs of ties in the sort key.
            item->setValueForKey(
                "published", Value(foundation::Date::fromTimeIntervalSince1970(1000.0 * (i / 3))));
            item->setValueForKey("channel", owner);
        }
    }
    ASSERT_TRUE(main->save().ok());

    // Zero switches an option off: a batch size of 0 gives the plain full read used for
    // comparison, and a limit of 0 returns all 45 rows.
    auto requestWith = [](std::size_t batch, std::size_t limit, std::size_t offset) {
        FetchRequest r("Item");
        r.setPredicate(Predicate::predicateWithFormat("channel.slug = %@", {Value("pod")}));
        r.setSortDescriptors({SortDescriptor("published", false)});
        r.setFetchBatchSize(batch);
        r.setFetchLimit(limit);
        r.setFetchOffset(offset);
        return r;
    };
    // The three cases cover the whole list, a limit that ends partway through the second batch,
    // and an offset with fewer rows than one batch. Offset 7 starts inside the tie run of rows 6
    // to 8, so both reads must order ties the same way.
    for (auto [limit, offset] :
         std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {25, 0}, {10, 7}}) {
        SCOPED_TRACE("limit " + std::to_string(limit) + " offset " + std::to_string(offset));
        // Each read in a fresh context, so that nothing is registered yet.
        auto fresh = [&] {
            auto c = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
            c->setPersistentStoreCoordinator(db);
            return c;
        };
        auto fullContext = fresh();
        auto full = fullContext->executeFetchRequest(requestWith(0, limit, offset));
        auto batchedContext = fresh();
        auto batched = batchedContext->executeFetchRequest(requestWith(20, limit, offset));
        ASSERT_TRUE(full.ok() && batched.ok());
        ASSERT_EQ(batched->objects.size(), full->objects.size());
        ASSERT_FALSE(batched->objects.empty());
        // Checked ahead of the loop below, whose value reads turn the faults into loaded objects.
        for (const auto& o : batched->objects) EXPECT_TRUE(o->isFault());
        for (std::size_t i = 0; i < full->objects.size(); ++i) {
            // Compared by ID, since the two lists come from different contexts and hold different
            // objects for the same row.
            EXPECT_EQ(batched->objects[i]->objectID(), full->objects[i]->objectID()) << i;
            EXPECT_EQ(batched->objects[i]->valueForKey("name"),
                      full->objects[i]->valueForKey("name"))
                << i;
        }
    }

    // Reading the 22nd loads the second batch (20–39) and no other.
    auto reader = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
    reader->setPersistentStoreCoordinator(db);
    auto batched = reader->executeFetchRequest(requestWith(20, 0, 0));
    ASSERT_TRUE(batched.ok());
    auto& objects = batched->objects;
    ASSERT_EQ(objects.size(), 45u);
    // Another context deletes the 25th row meanwhile.
    auto doomed = main->existingObjectWithID(objects[24]->objectID());
    ASSERT_TRUE(doomed.ok());
    main->deleteObject(*doomed);
    ASSERT_TRUE(main->save().ok());
    EXPECT_FALSE(objects[21]->valueForKey("name").isNil());
    // Rows 0 to 19 and 40 to 44 belong to batches nobody has touched. Row 24 is in the loaded
    // batch but has no stored row left, so it stays a fault.
    for (std::size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(objects[i]->isFault(), (i < 20 || i >= 40 || i == 24)) << i;
    EXPECT_TRUE(objects[24]->valueForKey("name").isNil());
    // The oldest run of ties ends on its last inserted row.
    EXPECT_EQ(objects[44]->valueForKey("name"), Value("item 2"));
    // Reading row 44 loaded its whole batch, the short last one of rows 40 to 44.
    EXPECT_FALSE(objects[40]->isFault());
}

// Pending changes are overlaid as without a batch size: an unsaved insert is in the result.
// A batched controller without sections reads the keys: an object is made when its batch is
// first shown, and the whole list, asked for, is a full read's in its order; a change merged
// while only keys are held reaches the delegate at the right place.
TEST_F(FrcTest, BatchedControllerMakesOnlyTheBatchesAskedFor) {
    auto pod = main->insertNewObjectForEntityForName("Channel");
    pod->setValueForKey("slug", Value("pod"));
    for (int i = 0; i < 45; ++i) {
        auto item = main->insertNewObjectForEntityForName("Item");
        item->setValueForKey("name", Value("item " + std::to_string(i)));
        item->setValueForKey("published", Value(foundation::Date::fromTimeIntervalSince1970(
                                              1000.0 * (i / 3))));  // runs of ties
        item->setValueForKey("channel", pod);
    }
    ASSERT_TRUE(main->save().ok());
    FetchRequest request("Item");
    request.setPredicate(Predicate::predicateWithFormat("channel.slug = %@", {Value("pod")}));
    request.setSortDescriptors({SortDescriptor("published", false)});
    auto fullRead = main->executeFetchRequest(request);
    ASSERT_TRUE(fullRead.ok());
    const auto& full = fullRead->objects;
    ASSERT_EQ(full.size(), 45u);

    auto reader = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
    reader->setPersistentStoreCoordinator(db);
    // Counts only the reader's Item objects, so a Channel registered along the way would not
    // disturb the numbers.
    auto itemsMade = [&] {
        std::size_t n = 0;
        for (const auto& o : reader->registeredObjects())
            if (o->entity().name() == "Item") ++n;
        return n;
    };
    // Set after the full read, so the same request serves first as the reference and then,
    // batched, for the controller.
    request.setFetchBatchSize(20);
    FetchedResultsController frc(request, reader);
    // Keeps only the row of each reported insert; the other callbacks are left to the base class.
    struct Inserts : FetchedResultsControllerDelegate {
        std::vector<std::size_t> rows;
        void controllerDidChangeObject(FetchedResultsController&, const ManagedObjectPtr&,
                                       std::optional<IndexPath>, FetchedResultsChangeType t,
                                       std::optional<IndexPath> to) override {
            if (t == FetchedResultsChangeType::Insert && to) rows.push_back(to->row);
        }
    } inserts;
    frc.setDelegate(&inserts);
    ASSERT_TRUE(frc.performFetch().ok());
    // The fetch has made no Item yet, and the counts checked next must not need any either.
    EXPECT_EQ(itemsMade(), 0u);
    EXPECT_EQ(frc.numberOfSections(), 1u);
    EXPECT_EQ(frc.numberOfObjectsInSection(0), 45u);
    // Asking past the end is allowed: an unknown section has no rows, and row 45 of 45 gives a
    // null object.
    EXPECT_EQ(frc.numberOfObjectsInSection(1), 0u);
    EXPECT_EQ(frc.objectAtIndexPath({0, 45}), nullptr);
    // The 23rd row: its batch (20–39) is made, read in one go on first use.
    auto row = frc.objectAtIndexPath({0, 22});
    ASSERT_TRUE(row);
    // One row was asked for, yet all 20 of its batch are made, rows 20 to 39.
    EXPECT_EQ(itemsMade(), 20u);
    EXPECT_EQ(row->objectID(), full[22]->objectID());
    EXPECT_EQ(row->valueForKey("name"), full[22]->valueForKey("name"));
    EXPECT_EQ(frc.objectAtIndexPath({0, 22}), row);
    // The object passed in belongs to another context and its row lies in a batch not yet made. It
    // is still found, and the unchanged count after it shows that the lookup makes no objects.
    EXPECT_EQ(frc.indexPathForObject(full[40]), (std::optional<IndexPath>(IndexPath{0, 40})));
    EXPECT_EQ(itemsMade(), 20u);

    // Another context adds the newest item: merged into the whole list, heard at the top.
    auto newest = main->insertNewObjectForEntityForName("Item");
    newest->setValueForKey("name", Value("newest"));
    // Far later than the newest existing date of 14000, so in descending order the new item goes
    // to row 0.
    newest->setValueForKey("published", Value(foundation::Date::fromTimeIntervalSince1970(1e6)));
    newest->setValueForKey("channel", pod);
    foundation::Notification saved;
    // Listens to this one sender and is called on the posting thread, so the notification is
    // already stored when save returns. Holding it lets the test merge by hand at a chosen moment.
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      ContextDidSaveNotification, main.get(),
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification& n) { saved = n; });
    ASSERT_TRUE(main->save().ok());
    token.reset();
    // Merged while just one batch of objects exists, so the insert has to be placed among rows
    // held only as keys.
    reader->mergeChangesFromContextDidSaveNotification(saved);
    EXPECT_EQ(inserts.rows, (std::vector<std::size_t>{0}));
    ASSERT_EQ(frc.fetchedObjects().size(), 46u);
    EXPECT_EQ(frc.fetchedObjects().front()->valueForKey("name"), Value("newest"));
    // The rows that were there before keep their order and each moves down by one, those whose
    // objects had not been made included.
    for (std::size_t i = 0; i < full.size(); ++i)
        EXPECT_EQ(frc.fetchedObjects()[i + 1]->objectID(), full[i]->objectID()) << i;
    EXPECT_EQ(frc.sections().size(), 1u);
}

TEST_F(FrcTest, BatchedFetchKeepsPendingChanges) {
    auto c = main->insertNewObjectForEntityForName("Channel");
    c->setValueForKey("slug", Value("aa"));
    c->setValueForKey("rank", Value(1));
    FetchRequest r("Channel");
    r.setPredicate(Predicate::predicateWithFormat("rank = %@", {1}));
    r.setSortDescriptors({SortDescriptor("slug", true)});
    r.setFetchBatchSize(2);
    FetchedResultsController frc(r, main);
    ASSERT_TRUE(frc.performFetch().ok());
    // The new channel is never saved, yet it counts as the third row of rank 1. It stands between
    // a and b by slug rather than being added at the end, even though the result spans two batches
    // of 2.
    ASSERT_EQ(frc.fetchedObjects().size(), 3u);
    EXPECT_EQ(frc.fetchedObjects()[1]->valueForKey("slug"), Value("aa"));
}

// The members of a relationship list come as faults read a batch at a time; looking a member
// up in the list reads none of them.
TEST_F(FrcTest, RelationshipMembersAreReadByBatchAndLookedUpByID) {
    auto owner = main->insertNewObjectForEntityForName("Owner");
    auto picks = owner->mutableOrderedSetValueForKey("picks");
    for (int i = 0; i < 120; ++i) {
        auto item = main->insertNewObjectForEntityForName("Item");
        item->setValueForKey("name", Value("pick " + std::to_string(i)));
        picks.addObject(item);
    }
    ASSERT_TRUE(main->save().ok());
    auto reader = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
    reader->setPersistentStoreCoordinator(db);
    auto again = reader->existingObjectWithID(owner->objectID());
    ASSERT_TRUE(again.ok());
    auto list = (*again)->mutableOrderedSetValueForKey("picks");
    // Gives the reader an object for the member without loading its values. The list then finds it
    // at 70 by ID, and it is still a fault after both lookups.
    auto lookedUp = reader->objectWithID(picks.objectAtIndex(70)->objectID());
    EXPECT_EQ(list.indexOfObject(lookedUp), 70u);
    EXPECT_TRUE(list.containsObject(lookedUp));
    EXPECT_TRUE(lookedUp->isFault());
    auto members = (*again)->objectsValueForKey("picks");
    ASSERT_EQ(members.size(), 120u);
    for (const auto& m : members) EXPECT_TRUE(m->isFault());
    // Members load 50 at a time here, so reading number 60 brings in 50 to 99. The first 50 and
    // the last 20 stay faults, as the next loop checks.
    EXPECT_EQ(members[60]->valueForKey("name"), Value("pick 60"));
    for (std::size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ(members[i]->isFault(), i < 50 || i >= 100) << i;
    for (std::size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ(members[i]->valueForKey("name"), Value("pick " + std::to_string(i)));
}

// The first members of several lists are read in one go on the first use of any of them (a
// group of carousels), the members after them are left unread, and each list gets its own
// members in order, those shared with another list too.
TEST_F(FrcTest, LeadingMembersOfSeveralListsAreReadTogether) {
    std::vector<ManagedObjectPtr> items;
    for (int i = 0; i < 6; ++i) {
        auto item = main->insertNewObjectForEntityForName("Item");
        item->setValueForKey("name", Value("pick " + std::to_string(i)));
        items.push_back(item);
    }
    auto first = main->insertNewObjectForEntityForName("Owner");
    auto second = main->insertNewObjectForEntityForName("Owner");
    // Item 2 is in both lists: third in the first one and at the head of the second.
    for (int i : {0, 1, 2, 3}) first->mutableOrderedSetValueForKey("picks").addObject(items[i]);
    for (int i : {2, 4, 5}) second->mutableOrderedSetValueForKey("picks").addObject(items[i]);
    ASSERT_TRUE(main->save().ok());
    auto reader = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
    reader->setPersistentStoreCoordinator(db);
    auto a = reader->existingObjectWithID(first->objectID());
    auto b = reader->existingObjectWithID(second->objectID());
    ASSERT_TRUE(a.ok() && b.ok());
    const auto setA = (*a)->mutableOrderedSetValueForKey("picks");
    const auto setB = (*b)->mutableOrderedSetValueForKey("picks");
    // A list of another context gets nothing.
    const auto other = first->mutableOrderedSetValueForKey("picks");

    // The result has one entry for each argument, in the same order. A null list or one from
    // another context gives an empty entry instead of shifting the others. With a limit of 2 the
    // first list yields items 0 and 1, the second items 2 and 4.
    const auto leading = MutableOrderedSet::leadingObjects({&setA, nullptr, &setB, &other}, 2);
    ASSERT_EQ(leading.size(), 4u);
    ASSERT_EQ(leading[0].size(), 2u);
    EXPECT_TRUE(leading[1].empty());
    ASSERT_EQ(leading[2].size(), 2u);
    EXPECT_TRUE(leading[3].empty());
    for (const auto& list : leading)
        for (const auto& m : list) EXPECT_TRUE(m->isFault());
    // This single read loads all four leading members, across both lists, as the loop below
    // confirms.
    EXPECT_EQ(leading[0][1]->valueForKey("name"), Value("pick 1"));
    for (const auto& list : leading)
        for (const auto& m : list) EXPECT_FALSE(m->isFault()) << m->objectID().URIRepresentation();
    EXPECT_EQ(leading[0][0]->valueForKey("name"), Value("pick 0"));
    EXPECT_EQ(leading[2][0]->valueForKey("name"), Value("pick 2"));
    EXPECT_EQ(leading[2][1]->valueForKey("name"), Value("pick 4"));
    // Shared members are one object; the lists' later members were not read.
    EXPECT_EQ(setA.objectAtIndex(0), leading[0][0]);
    // Index 3 is used and not 2, because index 2 of the first list is the shared item 2, already
    // read as the second list's first member.
    EXPECT_TRUE(setA.objectAtIndex(3)->isFault());
    EXPECT_TRUE(setB.objectAtIndex(2)->isFault());
}

}  // namespace
