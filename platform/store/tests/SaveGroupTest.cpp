// Saves made as steps of a caller's batch: one commit for the block, the same results and
// notifications as a save per step, and nothing lost or seen early.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "store/ManagedObjectContext.h"
#include "testsupport/ScopedObserver.h"

using namespace store;
using foundation::Value;

namespace {

using ContextPtr = std::shared_ptr<ManagedObjectContext>;

class SaveGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main();
        db = storetest::openStore(dir.file("Model.sqlite"), storetest::channelModel());
        ASSERT_TRUE(db);
        batch = privateContext();
        auto& center = foundation::NotificationCenter::defaultCenter();
        observer = testsupport::ScopedObserver(
            center, ContextDidSaveNotification, batch.get(),
            foundation::NotificationCenter::Delivery::PostingThread,
            [this](const foundation::Notification& n) {
                const auto* changes =
                    std::any_cast<std::shared_ptr<const ContextChanges>>(&n.object);
                ASSERT_TRUE(changes && *changes);
                saved.push_back({(*changes)->inserted, (*changes)->updated, rowsOnDisk()});
            });
    }
    void TearDown() override { observer.reset(); }

    ContextPtr privateContext(MergePolicy policy = MergePolicy::Error) {
        auto c = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
        c->setPersistentStoreCoordinator(db);
        c->setMergePolicy(policy);
        return c;
    }

    // A look-up step: creates the channel and saves it as a step of the caller's batch.
    ManagedObjectPtr createStep(const ContextPtr& ctx, const std::string& slug) {
        ManagedObjectPtr made;
        ctx->performAndWait([&] {
            made = ctx->insertNewObjectForEntityForName("Channel");
            made->setValueForKey("slug", Value(slug));
            EXPECT_TRUE(ctx->saveInCallerBatch().ok());
        });
        return made;
    }

    // Another writer changes the row's title (it commits the batch's group first).
    void changeElsewhere(const ManagedObjectID& id) {
        auto other = privateContext();
        other->performAndWait([&] {
            auto row = other->existingObjectWithID(id).value();
            row->setValueForKey("title", Value("theirs"));
            ASSERT_TRUE(other->save().ok());
        });
    }

    // A look-up that creates what it misses, looking inside the write transaction that keeps
    // the new row until it commits.
    void lookUpOrCreate(const ContextPtr& ctx, const std::string& slug) {
        ctx->performAndWaitInOneTransaction([&] {
            FetchRequest request("Channel");
            request.setPredicate(Predicate::predicateWithFormat("slug = %@", {Value(slug)}));
            auto found = ctx->executeFetchRequest(request);
            ASSERT_TRUE(found.ok());
            if (!found->objects.empty()) return;
            auto made = ctx->insertNewObjectForEntityForName("Channel");
            made->setValueForKey("slug", Value(slug));
            ASSERT_TRUE(ctx->save().ok());
        });
    }

    // Channel rows committed to the file, read by a connection of its own.
    int rowsOnDisk() const {
        sqlite3* raw = nullptr;
        int rows = -1;
        if (sqlite3_open_v2(dir.file("Model.sqlite").c_str(), &raw, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM \"Channel\"", -1, &st, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                rows = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(raw);
        return rows;
    }

    int fetchCount(const ContextPtr& ctx) {
        FetchRequest request("Channel");
        request.setIncludesPendingChanges(false);
        auto fetched = ctx->executeFetchRequest(request);
        return fetched.ok() ? static_cast<int>(fetched->objects.size()) : -1;
    }

    struct Saved {
        std::vector<ManagedObjectID> inserted;
        std::vector<ManagedObjectID> updated;
        int rowsOnDiskWhenPosted;
    };

    storetest::TempDir dir;
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<Store> db;
    ContextPtr batch;
    testsupport::ScopedObserver observer;
    std::vector<Saved> saved;
};

TEST_F(SaveGroupTest, StepsInACallersBlockCommitOnceAndNotifyInOrderAfterTheCommit) {
    std::vector<ManagedObjectPtr> made;
    batch->performAndWait([&] {
        for (int i = 0; i < 5; ++i) {
            made.push_back(createStep(batch, "s" + std::to_string(i)));
            // Each step's result is what a plain save gives: saved, with its permanent ID.
            EXPECT_FALSE(made.back()->objectID().isTemporaryID());
            EXPECT_FALSE(batch->hasChanges());
        }
        EXPECT_TRUE(saved.empty());
        EXPECT_EQ(rowsOnDisk(), 0);
    });
    ASSERT_EQ(saved.size(), 5u);
    for (std::size_t i = 0; i < saved.size(); ++i) {
        ASSERT_EQ(saved[i].inserted.size(), 1u);
        EXPECT_EQ(saved[i].inserted[0], made[i]->objectID());
        EXPECT_EQ(saved[i].rowsOnDiskWhenPosted, 5);
    }
}

TEST_F(SaveGroupTest, OutsideACallersBlockAStepIsAPlainSave) {
    createStep(batch, "alone");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].rowsOnDiskWhenPosted, 1);
}

TEST_F(SaveGroupTest, APlainSaveCommitsTheStepsBeforeItAndKeepsTheOrder) {
    batch->performAndWait([&] {
        createStep(batch, "a");
        createStep(batch, "b");
        auto c = batch->insertNewObjectForEntityForName("Channel");
        c->setValueForKey("slug", Value("c"));
        ASSERT_TRUE(batch->save().ok());
        ASSERT_EQ(saved.size(), 3u);
        EXPECT_EQ(saved[0].rowsOnDiskWhenPosted, 2);
        EXPECT_EQ(saved[2].inserted[0], c->objectID());
        EXPECT_EQ(rowsOnDisk(), 3);
    });
    EXPECT_EQ(saved.size(), 3u);
}

// Saved, then announced: the save must have committed even when the steps left it nothing
// new to write. Inside one transaction the steps still wait for the block's end.
TEST_F(SaveGroupTest, APlainSaveWithNothingNewStillCommitsTheStepsBeforeIt) {
    batch->performAndWait([&] {
        createStep(batch, "a");
        createStep(batch, "b");
        ASSERT_FALSE(batch->hasChanges());
        ASSERT_TRUE(batch->save().ok());
        EXPECT_FALSE(batch->holdsWriteTransaction());
        EXPECT_EQ(rowsOnDisk(), 2);
        ASSERT_EQ(saved.size(), 2u);
        EXPECT_EQ(saved[1].rowsOnDiskWhenPosted, 2);
        createStep(batch, "c");
        EXPECT_TRUE(batch->saveInCallerBatch().ok());  // a step's save joins the group
        EXPECT_EQ(rowsOnDisk(), 2);
    });
    EXPECT_EQ(rowsOnDisk(), 3);
    batch->performAndWaitInOneTransaction([&] {
        createStep(batch, "d");
        ASSERT_TRUE(batch->save().ok());
        EXPECT_TRUE(batch->holdsWriteTransaction());
        EXPECT_EQ(rowsOnDisk(), 3);
    });
    EXPECT_EQ(rowsOnDisk(), 4);
    EXPECT_EQ(saved.size(), 4u);
}

TEST_F(SaveGroupTest, AnotherContextOfTheThreadSeesTheStepsAndCanSave) {
    auto other = privateContext();
    batch->performAndWait([&] {
        auto made = createStep(batch, "seen");
        other->performAndWait([&] {
            auto found = other->existingObjectWithID(made->objectID());
            ASSERT_TRUE(found.ok());
            EXPECT_EQ((*found)->valueForKey("slug"), Value("seen"));
            auto mine = other->insertNewObjectForEntityForName("Channel");
            mine->setValueForKey("slug", Value("other"));
            EXPECT_TRUE(other->save().ok());  // no wait on the batch's write lock
        });
        EXPECT_EQ(rowsOnDisk(), 2);
        createStep(batch, "after");
    });
    EXPECT_EQ(rowsOnDisk(), 3);
    EXPECT_EQ(saved.size(), 2u);
}

TEST_F(SaveGroupTest, AFailedStepUndoesOnlyItselfAndTheRestCommit) {
    ManagedObjectPtr stale;
    createStep(batch, "contested");
    batch->performAndWait([&] {
        createStep(batch, "kept");
        stale = batch->existingObjectWithID(saved[0].inserted[0]).value();
        stale->valueForKey("slug");
        changeElsewhere(stale->objectID());
        createStep(batch, "before-the-failed-step");  // opens a new group
        batch->performAndWait([&] {
            auto fresh = batch->insertNewObjectForEntityForName("Channel");
            fresh->setValueForKey("slug", Value("in-the-failed-step"));
            stale->setValueForKey("title", Value("ours"));
            EXPECT_FALSE(batch->saveInCallerBatch().ok());  // optimistic locking
            EXPECT_TRUE(batch->hasChanges());
            batch->rollback();
        });
        createStep(batch, "later");
    });
    EXPECT_EQ(rowsOnDisk(), 4);  // contested, kept, before-the-failed-step, later
    EXPECT_EQ(saved.size(), 4u);
}

// A failing save that is the first write of its group (opened by the save itself, or by the
// caller's one-transaction block) leaves none of its rows; the steps after it commit, and the
// context keeps its changes for another try.
TEST_F(SaveGroupTest, AFailedFirstWriteOfAGroupLeavesNothingAndTheRestCommit) {
    struct Kind {
        const char* name;
        std::function<void(const std::function<void()>&)> run;
    } kinds[] = {
        {"step-", [&](const std::function<void()>& b) { batch->performAndWait(b); }},
        {"one-transaction-",
         [&](const std::function<void()>& b) { batch->performAndWaitInOneTransaction(b); }},
    };
    int rows = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string prefix = kind.name;
        createStep(batch, prefix + "contested");
        ++rows;
        const std::size_t savesBefore = saved.size();
        batch->performAndWait([&] {
            auto stale = batch->existingObjectWithID(saved.back().inserted[0]).value();
            stale->valueForKey("slug");
            changeElsewhere(stale->objectID());
            kind.run([&] {
                auto fresh = batch->insertNewObjectForEntityForName("Channel");
                fresh->setValueForKey("slug", Value(prefix + "in-the-failed-save"));
                stale->setValueForKey("title", Value("ours"));
                EXPECT_FALSE(batch->saveInCallerBatch().ok());  // optimistic locking
                EXPECT_TRUE(batch->hasChanges());
                EXPECT_EQ(rowsOnDisk(), rows);
                batch->rollback();
            });
            createStep(batch, prefix + "later");
        });
        rows += 1;
        EXPECT_EQ(rowsOnDisk(), rows);  // contested and later, nothing of the failed save
        EXPECT_EQ(saved.size(), savesBefore + 1);
    }
}

TEST_F(SaveGroupTest, ManyStepsCommitInBoundedGroupsSoOtherThreadsSeeProgress) {
    struct Kind {
        const char* name;
        std::function<void(const std::string&)> step;
    } kinds[] = {
        {"saves-in-the-callers-batch-", [&](const std::string& slug) { createStep(batch, slug); }},
        {"look-ups-in-one-transaction-",
         [&](const std::string& slug) { lookUpOrCreate(batch, slug); }},
    };
    int made = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        int seenByAnotherThread = 0;
        batch->performAndWait([&] {
            for (int i = 0; i < 600; ++i) kind.step(kind.name + std::to_string(i));
            std::thread reader([&] { seenByAnotherThread = rowsOnDisk(); });
            reader.join();
        });
        // A group commits at 256 saves or once held a second (sooner on a slow run): what
        // another thread cannot see yet is only the open group, fewer than 256 saves.
        EXPECT_GE(seenByAnotherThread, made + 600 - 255);
        EXPECT_LT(seenByAnotherThread, made + 600);
        made += 600;
        EXPECT_EQ(rowsOnDisk(), made);
        EXPECT_EQ(saved.size(), static_cast<std::size_t>(made));
    }
}

TEST_F(SaveGroupTest, ABatchInOneTransactionCommitsEverySaveOfItAtItsEnd) {
    batch->performAndWaitInOneTransaction([&] {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 20; ++j) {  // larger than a look-up's step
                auto c = batch->insertNewObjectForEntityForName("Channel");
                c->setValueForKey("slug", Value("b" + std::to_string(i * 20 + j)));
            }
            ASSERT_TRUE(batch->save().ok());
            EXPECT_EQ(fetchCount(batch), (i + 1) * 20);  // read in the batch's transaction
        }
        EXPECT_EQ(rowsOnDisk(), 0);
        EXPECT_TRUE(saved.empty());
    });
    EXPECT_EQ(rowsOnDisk(), 60);
    ASSERT_EQ(saved.size(), 3u);
    for (const auto& s : saved) {
        EXPECT_EQ(s.inserted.size(), 20u);
        EXPECT_EQ(s.rowsOnDiskWhenPosted, 60);
    }
}

// A look-up inside a caller's block holds the write transaction until the block ends: a
// look-up of the same key on another thread waits for that commit and then finds the row.
TEST_F(SaveGroupTest, ALookupElsewhereWaitsForTheHoldersCommitAndFindsItsRow) {
    std::thread elsewhere;
    bool heldByOther = true;
    batch->performAndWait([&] {
        lookUpOrCreate(batch, "k");
        EXPECT_TRUE(batch->holdsWriteTransaction());
        elsewhere = std::thread([&] {
            auto other = privateContext();
            lookUpOrCreate(other, "k");
            heldByOther = other->holdsWriteTransaction();
        });
        EXPECT_EQ(rowsOnDisk(), 0);  // nothing committed while the block runs
    });
    EXPECT_FALSE(batch->holdsWriteTransaction());
    elsewhere.join();
    EXPECT_FALSE(heldByOther);
    EXPECT_EQ(rowsOnDisk(), 1);
    EXPECT_EQ(saved.size(), 1u);
}

}  // namespace
