/*
 * Checks the entity manager's rules for its shared instance, its contexts, saving, look-ups and
 * queued notifications against a real store file. Changes are made through the fixture's main
 * context or a private one, and what was committed is read back through a fresh context. Merges
 * into the main context and queued notifications happen only when the main loop turns, so several
 * tests compare the state before and after a turn. The tests of the process end run in a child
 * process, which reports its findings through the exit code.
 */
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "CatalogueTestSupport.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/Shutdown.h"
#include "store/FetchRequest.h"
#include "testsupport/ScopedObserver.h"

namespace tunora::testing {
namespace {

using foundation::Value;
using store::Predicate;

class EntityManagerTest : public CatalogueTest {};

// Captures log lines of the "Model" and "General" categories.
class LogCapture {
public:
    LogCapture() {
        // The minimum level is lowered so that debug messages, which tests may wait for, reach the
        // sink. Level and category are dropped there; contains() searches the message text alone.
        foundation::log::setMinimumLevel(foundation::LogLevel::Debug);
        foundation::log::setStderrEnabled(false);
        foundation::log::setSink([this](foundation::LogLevel, std::string_view, std::string_view,
                                        std::string_view message) {
            // Messages arrive from worker threads while the test thread searches the lines, so
            // both sides take the lock.
            std::lock_guard<std::mutex> lock(mutex);
            lines.emplace_back(message);
        });
    }
    ~LogCapture() {
        // The sink goes first because it refers to this object. The log settings are process-wide
        // and are put back to fixed values, not to those found on construction.
        foundation::log::setSink(nullptr);
        foundation::log::setStderrEnabled(true);
        foundation::log::setMinimumLevel(foundation::LogLevel::Info);
    }
    bool contains(std::string_view text) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// A newly created manager takes its main context from the application delegate, so this one lets a
// test supply the fixture's. It hands out null until the test sets the context.
class ContextAppDelegate : public FakeAppDelegate {
public:
    std::shared_ptr<store::ManagedObjectContext> managedObjectContext() override { return context; }
    std::shared_ptr<store::ManagedObjectContext> context;
};

// The first caller off the main thread waits for the main thread to take the main context;
// a second caller meanwhile must not see the instance without it.
TEST_F(EntityManagerTest, SecondCallerDuringCreationSeesTheMainContext) {
    auto appDelegate = std::make_shared<ContextAppDelegate>();
    appDelegate->context = main;
    TNRAppDelegate::setSharedInstanceForTesting(appDelegate);
    // With the fixture's manager no longer shared, the next call of sharedInstance() has to create
    // one. The delegate is installed before this, since the creation asks it for the main context.
    EntityManager::setSharedInstanceForTesting(nullptr);
    LogCapture logs;
    std::atomic<bool> firstDone{false}, secondDone{false};
    std::shared_ptr<store::ManagedObjectContext> firstSeen, secondSeen;
    std::thread first([&] {
        firstSeen = EntityManager::sharedInstance().mainContext();
        firstDone = true;
    });
    // Bounded wait until the first caller is inside the creation, waiting for the main thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The main thread only yields here and must not turn its loop. A turn would serve the first
    // caller and finish the creation, and the second caller would no longer arrive in the middle
    // of it.
    while (!logs.contains("first use off the main thread") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(logs.contains("first use off the main thread"));
    std::thread second([&] {
        secondSeen = EntityManager::sharedInstance().mainContext();
        secondDone = true;
    });
    // Turning the loop now lets the main thread hand over its context, and both callers can
    // finish. The results are read after the joins.
    EXPECT_TRUE(foundation::RunLoop::main().runUntil([&] { return firstDone && secondDone; }, 10));
    first.join();
    second.join();
    EXPECT_EQ(firstSeen, main);
    EXPECT_EQ(secondSeen, main);
    // Drops the manager created by this test; the fixture makes its own the shared one again when
    // it tears down.
    EntityManager::setSharedInstanceForTesting(nullptr);
}

// GoogleTest runs suites whose name ends in DeathTest ahead of the others, so the child processes
// start before other tests have left threads running.
class EntityManagerDeathTest : public CatalogueTest {};

// Ends the process while a worker holds the shared manager by reference (as every caller of
// sharedInstance() does) and takes a shared reference from it after the stores have ended.
// Exits with 0 when that still gave the manager.
[[noreturn]] void endWithAWorkerHoldingTheManager(
    std::shared_ptr<store::ManagedObjectContext> main) {
    auto appDelegate = std::make_shared<ContextAppDelegate>();
    appDelegate->context = main;
    TNRAppDelegate::setSharedInstanceForTesting(appDelegate);
    EntityManager::setSharedInstanceForTesting(nullptr);
    (void)EntityManager::sharedInstance();  // the shared one, ended with the process
    // Held through a shared pointer by the shutdown step, the worker and this function, because
    // none of them can count on ending last.
    struct Gates {
        std::mutex mutex;
        std::condition_variable cv;
        bool taken = false;
        bool storesEnded = false;
        int result = 0;
    };
    auto g = std::make_shared<Gates>();
    foundation::Shutdown::addStep(foundation::Shutdown::Stores + 50, "probe", [g] {
        std::lock_guard lock(g->mutex);
        g->storesEnded = true;
        g->cv.notify_all();
    });
    foundation::dispatch::globalAsync([g, main] {
        EntityManager& manager = EntityManager::sharedInstance();
        std::unique_lock lock(g->mutex);
        g->taken = true;
        g->cv.notify_all();
        // Waiting releases the lock, which lets the step set its flag. The limit of 10 seconds
        // turns a step that never runs into a wrong exit code or a late probe instead of a hang.
        g->cv.wait_for(lock, std::chrono::seconds(10), [&] { return g->storesEnded; });
        try {
            // shared_from_this() throws std::bad_weak_ptr once no shared pointer owns the manager
            // any more. The result is 1 for the right manager, 2 for one with another main context
            // and 3 for no owner.
            g->result = manager.shared_from_this()->mainContext() == main ? 1 : 2;
        } catch (const std::bad_weak_ptr&) {
            g->result = 3;
        }
    });
    {
        // Shutdown must not start before the worker has its reference, or the worker would meet
        // the end of the process without holding the manager.
        std::unique_lock lock(g->mutex);
        g->cv.wait_for(lock, std::chrono::seconds(10), [&] { return g->taken; });
    }
    foundation::Shutdown::run(foundation::RunLoop::main());
    std::lock_guard lock(g->mutex);
    // Failures stay distinguishable in the exit code: 10 means that the worker never got to a
    // result, 12 a wrong context and 13 a lost owner.
    std::exit(g->result == 1 ? 0 : 10 + g->result);
}

// The owner stays until the worker is joined.
TEST_F(EntityManagerDeathTest, AWorkerHoldingTheManagerByReferenceOutlivesNoOwnerAtTheEnd) {
    // In this style the child starts the test program afresh and runs this one test from its
    // beginning, instead of carrying on from a fork of a process that already has threads. The
    // fixture's set-up therefore runs in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endWithAWorkerHoldingTheManager(main), ::testing::ExitedWithCode(0), "");
}

// Ends the process while a thread that no step joins (as the media framework's and the bus
// libraries' are) holds the shared manager by reference, and lets it call in once the
// catalogue's step is over: shared_from_this() still gives the manager, and sharedInstance()
// gives that same one, not a new one. Exits with 0 when both held.
[[noreturn]] void endWithAnUnjoinedThreadHoldingTheManager(
    std::shared_ptr<store::ManagedObjectContext> main) {
    auto appDelegate = std::make_shared<ContextAppDelegate>();
    appDelegate->context = main;
    TNRAppDelegate::setSharedInstanceForTesting(appDelegate);
    EntityManager::setSharedInstanceForTesting(nullptr);
    (void)EntityManager::sharedInstance();
    struct Gates {
        std::mutex mutex;
        std::condition_variable cv;
        bool taken = false;
        bool catalogueEnded = false;
        int result = 0;
    };
    auto g = std::make_shared<Gates>();
    // Unlike the probe above, this step also waits for the thread's result. Nothing joins that
    // thread, so the shutdown would otherwise run on and the process could end before it has
    // called in.
    foundation::Shutdown::addStep(foundation::Shutdown::Shared + 1, "probe", [g] {
        std::unique_lock lock(g->mutex);
        g->catalogueEnded = true;
        g->cv.notify_all();
        g->cv.wait_for(lock, std::chrono::seconds(10), [&] { return g->result != 0; });
    });
    std::thread caller([g, main] {
        EntityManager& manager = EntityManager::sharedInstance();
        std::unique_lock lock(g->mutex);
        g->taken = true;
        g->cv.notify_all();
        g->cv.wait_for(lock, std::chrono::seconds(10), [&] { return g->catalogueEnded; });
        try {
            const bool owned = manager.shared_from_this()->mainContext() == main;
            // Comparing addresses shows whether a late call made a second manager. That case gets
            // the result 4, separate from a wrong context (2) and a lost owner (3).
            const bool same = &EntityManager::sharedInstance() == &manager;
            g->result = owned ? (same ? 1 : 4) : 2;
        } catch (const std::bad_weak_ptr&) {
            g->result = 3;
        }
        // Wakes the shutdown step, which is waiting for a result other than 0; without this it
        // would sit out its full 10 seconds.
        g->cv.notify_all();
    });
    caller.detach();
    {
        std::unique_lock lock(g->mutex);
        g->cv.wait_for(lock, std::chrono::seconds(10), [&] { return g->taken; });
    }
    foundation::Shutdown::run(foundation::RunLoop::main());
    std::lock_guard lock(g->mutex);
    // _Exit skips static destructors and exit handlers, which must not run while the detached
    // thread may still be active. The first scenario can use std::exit because its worker has been
    // joined.
    std::_Exit(g->result == 1 ? 0 : 10 + g->result);
}

TEST_F(EntityManagerDeathTest, AThreadNoStepJoinsFindsTheManagerAfterTheEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endWithAnUnjoinedThreadHoldingTheManager(main), ::testing::ExitedWithCode(0), "");
}

TEST_F(EntityManagerTest, PrivateContextIsNamedAndNeedsACoordinator) {
    auto context = em->createPrivateContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->name(), "RadioPrivateBackgroundContext");
    EXPECT_EQ(context->mergePolicy(), store::MergePolicy::MergeByPropertyObjectTrump);
    EXPECT_EQ(em->createPrivateContextWithMergePolicy(store::MergePolicy::Rollback)->mergePolicy(),
              store::MergePolicy::Rollback);

    // A manager without a main context has no coordinator to pass on, so it gives a null context
    // and a count of 0; callers have to allow for the null.
    EntityManager bare;
    EXPECT_EQ(bare.createPrivateContext(), nullptr);
    EXPECT_EQ(bare.fetchElementCountForEntity("Station", Predicate()), 0u);
}

TEST_F(EntityManagerTest, PrivateSaveReachesMainContextAfterMainLoopRuns) {
    // This object stays registered in the main context for the whole test, so its value shows
    // exactly when the merge arrives.
    auto seen = insert(main, "Station", {{"subdomain", "a"}, {"name", "old"}});
    ASSERT_TRUE(main->save().ok());
    foundation::RunLoop::main().runUntilIdle();

    auto context = em->createPrivateContext();
    context->performAndWait([&] {
        em->stationWithSubdomain("a", context, 0)->setValueForKey("name", Value("new"));
        em->saveLocalContext(context);
    });
    EXPECT_EQ(seen->valueForKey("name"), Value("old"));  // merge is scheduled, not done inline
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(seen->valueForKey("name"), Value("new"));
}

// A block that changes a row and then looks up another station: the look-up saves the change
// as a step of the block. The block's own save after it has nothing new, yet what it then
// announces must already be readable by others (another thread: one of this thread would
// commit the step itself).
TEST_F(EntityManagerTest, SaveLocalContextCommitsWhatTheBlocksLookUpsSaved) {
    insert(main, "Station", {{"subdomain", "a"}});
    ASSERT_TRUE(main->save().ok());
    struct Case {
        const char* name;
        std::function<void(const ContextPtr&)> save;
    } cases[] = {
        {"private context", [&](const ContextPtr& c) { em->saveLocalContext(c); }},
        {"main context", [&](const ContextPtr&) { em->saveContext(); }},
    };
    auto nameOnDisk = [&] {
        Value name;
        // The read has its own thread because a read on the thread of the block would commit the
        // pending step and hide a save that failed to do so.
        std::thread([&] {
            name = rowsOnDisk("Station", "subdomain = %@", {Value("a")})[0]->valueForKey("name");
        }).join();
        return name;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name picks the context and is also the value written, so the second round can't
        // pass on what the first left on disk.
        const ContextPtr context =
            std::string(c.name) == "main context" ? main : em->createPrivateContext();
        context->performAndWait([&] {
            em->stationWithSubdomain("a", context, EntityManager::kTypeRadio)
                ->setValueForKey("name", Value(c.name));
            ASSERT_NE(
                em->stationWithSubdomain("b", context, true, false, EntityManager::kTypeRadio),
                nullptr);
            // Confirms the situation under test: the look-up of "b" has already saved the new
            // name, and the context has nothing left to save.
            ASSERT_FALSE(context->hasChanges());
            c.save(context);
            // Checked inside the block, so the commit has to come from the save call itself and
            // not from the end of performAndWait().
            EXPECT_EQ(nameOnDisk(), Value(c.name));
        });
    }
}

TEST_F(EntityManagerTest, SavesOfOtherContextsAreNotMerged) {
    auto seen = insert(main, "Station", {{"subdomain", "a"}, {"name", "old"}});
    ASSERT_TRUE(main->save().ok());
    auto other = store::ManagedObjectContext::create(
        store::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    // This context shares the coordinator but not the name that createPrivateContext() gives, and
    // its saves must not reach the main context. The save itself succeeds, so the old value below
    // can't come from a failed write.
    other->setName("SomethingElse");
    other->setPersistentStoreCoordinator(coordinator);
    other->performAndWait([&] {
        em->stationWithSubdomain("a", other, 0)->setValueForKey("name", Value("new"));
        ASSERT_TRUE(other->save().ok());
    });
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(seen->valueForKey("name"), Value("old"));
}

TEST_F(EntityManagerTest, FailedSaveIsLoggedAndLeavesStoreAsItWas) {
    insert(main, "Station", {{"subdomain", "a"}, {"name", "first"}});
    ASSERT_TRUE(main->save().ok());
    // The Error policy makes a conflict fail the save, whereas the contexts the manager normally
    // creates would let their own change win.
    auto strict = em->createPrivateContextWithMergePolicy(store::MergePolicy::Error);
    auto writer = em->createPrivateContext();
    auto row = em->stationWithSubdomain("a", strict, 0);
    ASSERT_NE(row, nullptr);
    (void)row->valueForKey("name");  // read before the other write
    writer->performAndWait([&] {
        em->stationWithSubdomain("a", writer, 0)->setValueForKey("name", Value("second"));
        em->saveLocalContext(writer);
    });
    LogCapture logs;
    // The change rests on the row as read, with the name "first", while the disk already says
    // "second". Saving it is therefore a conflict.
    strict->performAndWait([&] { row->setValueForKey("name", Value("third")); });
    em->saveLocalContext(strict);
    EXPECT_TRUE(logs.contains("Error saving context:"));
    // After a failed save the change stays pending in the context, and the caller must decide
    // whether to drop it or try again.
    EXPECT_TRUE(strict->hasChanges());
    auto rows = rowsOnDisk("Station");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->valueForKey("name"), Value("second"));
}

TEST_F(EntityManagerTest, SaveContextWithoutStoreOnlyLogs) {
    EntityManager bare;
    auto lonely = store::ManagedObjectContext::create(
        store::ManagedObjectContext::ConcurrencyType::MainQueue);
    bare.setMainContext(lonely);
    LogCapture logs;
    bare.saveContext();
    EXPECT_TRUE(logs.contains("No persistent store available, cannot save context"));
    EXPECT_FALSE(lonely->hasChanges());
}

TEST_F(EntityManagerTest, EntityReturnsLastMatchAndChangesNothing) {
    insert(main, "Genre", {{"name", "Rock"}});
    auto second = insert(main, "Genre", {{"name", "Rock"}});
    ASSERT_TRUE(main->save().ok());
    // Two rows match, and the later one is returned. The last argument allows creation, but with a
    // match nothing is inserted.
    auto found =
        em->entity("Genre", Predicate::predicateWithFormat("name = %@", {"Rock"}), main, true);
    EXPECT_EQ(found, second);
    EXPECT_FALSE(main->hasChanges());
    auto created =
        em->entity("Genre", Predicate::predicateWithFormat("name = %@", {"Jazz"}), main, true);
    ASSERT_NE(created, nullptr);
    // A created row comes back blank: the name in the predicate served only the search, so the
    // caller has to set it.
    EXPECT_TRUE(created->valueForKey("name").isNull());
    EXPECT_EQ(em->entity("Genre", Predicate::predicateWithFormat("name = %@", {"Pop"}), main),
              nullptr);
}

TEST_F(EntityManagerTest, CountsChangesDeletesAndAggregates) {
    insert(main, "Station",
           {{"subdomain", "a"}, {"lastPlayed", foundation::Date::fromTimeIntervalSince1970(100)}});
    insert(main, "Station",
           {{"subdomain", "b"}, {"lastPlayed", foundation::Date::fromTimeIntervalSince1970(300)}});
    insert(main, "Station", {{"subdomain", "c"}, {"rank", 7}});
    ASSERT_TRUE(main->save().ok());
    EXPECT_EQ(em->fetchElementCountForEntity("Station",
                                             Predicate::predicateWithFormat("lastPlayed != nil")),
              2u);
    // Station c was never played; rows without a value are left out of the maximum and minimum as
    // well as the count above.
    EXPECT_EQ(em->maxValueForAttribute("lastPlayed", "Station"),
              Value(foundation::Date::fromTimeIntervalSince1970(300)));
    EXPECT_EQ(em->minValueForAttribute("lastPlayed", "Station"),
              Value(foundation::Date::fromTimeIntervalSince1970(100)));

    // Rows whose rank differs from 7 get 1. That covers a and b, for which no rank was set here,
    // and leaves c at 7.
    em->changeStationAttributeWithValueUnequalTo("rank", Value(7), Value(1), main);
    EXPECT_EQ(
        em->itemsForEntity("Station", Predicate::predicateWithFormat("rank == 1"), main).size(),
        2u);

    auto context = em->createPrivateContext();
    // No save follows, so the deletion must commit by itself; c is the one row with rank 7, and 2
    // of 3 remain.
    em->deleteItemsForEntity("Station", Predicate::predicateWithFormat("rank == %@", {7}), context);
    EXPECT_EQ(rowsOnDisk("Station").size(), 2u);
}

TEST_F(EntityManagerTest, TwentyEnqueuesOnNameCoalesceIntoOne) {
    NotificationCounter coalesced("RadioTop100Update", em.get());
    NotificationCounter plain("StationsSaved", em.get());
    for (int i = 0; i < 20; ++i) {
        em->enqueueNotificationCoalescedOnName("RadioTop100Update");
        // These carry different user info and ask for no coalescing, so all 20 must arrive, while
        // the 20 enqueued by name alone shrink to one.
        em->enqueueNotification("StationsSaved", foundation::NotificationNoCoalescing,
                                Value::dictionary({{"stationIds", Value::array({i})}}));
    }
    EXPECT_EQ(coalesced.count, 0);  // nothing posts before the main loop runs
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(coalesced.count, 1);
    EXPECT_EQ(plain.count, 20);
}

TEST_F(EntityManagerTest, EnqueueFromWorkerPostsOnMainThreadWithUserInfo) {
    std::atomic<bool> onMain{false};
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), "DynamicGroupUpdate", em.get(),
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) {
            onMain =
                foundation::RunLoop::isMainThread() && n.userInfo["dynamicGroupName"] == Value("G");
        });
    std::thread worker([&] {
        em->enqueueNotificationCoalescedOnName("DynamicGroupUpdate",
                                               Value::dictionary({{"dynamicGroupName", "G"}}));
    });
    // The worker has finished before the loop turns, so the notification is already queued and one
    // turn until idle is enough to post it.
    worker.join();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(onMain);
    token.reset();
}

}  // namespace
}  // namespace tunora::testing
