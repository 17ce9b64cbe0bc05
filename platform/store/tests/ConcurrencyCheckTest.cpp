/*
 * Checks which uses of a managed object context count as outside its queue. The fixture switches
 * the check on and collects the store's fault messages; the tests touch contexts inside and
 * outside their blocks, then compare each context's violation count with the collected messages.
 * The switch and the log sink are shared beyond one test, so TearDown restores the former and
 * removes the latter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "store/ManagedObjectContext.h"

using namespace store;
using Type = ManagedObjectContext::ConcurrencyType;

namespace {

// Turns the check on (whatever the build) and collects the faults the store logs.
class ConcurrencyCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main();
        wasEnabled_ = ManagedObjectContext::concurrencyDebugEnabled();
        ManagedObjectContext::setConcurrencyDebugEnabled(true);
        foundation::log::setSink([this](foundation::LogLevel level, std::string_view subsystem,
                                        std::string_view, std::string_view message) {
            if (level != foundation::LogLevel::Fault || subsystem != "store") return;
            // A fault is logged from whichever thread misuses a context, so the list is guarded by
            // the mutex.
            std::lock_guard<std::mutex> lock(mutex_);
            faults_.emplace_back(message);
        });
        store_ = storetest::openStore(dir_.file("Model.sqlite"), storetest::channelModel());
    }
    void TearDown() override {
        // The sink holds a pointer to this fixture and must be gone before the fixture is
        // destroyed.
        foundation::log::setSink(nullptr);
        ManagedObjectContext::setConcurrencyDebugEnabled(wasEnabled_);
    }
    std::shared_ptr<ManagedObjectContext> context(Type type, const std::string& name) {
        auto c = ManagedObjectContext::create(type);
        c->setPersistentStoreCoordinator(store_);
        c->setName(name);
        return c;
    }
    // Returns a copy made under the lock, so callers can go through it while other threads log.
    std::vector<std::string> faults() {
        std::lock_guard<std::mutex> lock(mutex_);
        return faults_;
    }

    storetest::TempDir dir_;
    std::shared_ptr<Store> store_;
    bool wasEnabled_ = false;
    std::mutex mutex_;
    std::vector<std::string> faults_;
};

TEST_F(ConcurrencyCheckTest, UseInsideBlocksOrOnTheMainThreadPasses) {
    auto priv = context(Type::PrivateQueue, "private");
    auto main = context(Type::MainQueue, "main");
    priv->performAndWait([&] {
        priv->insertNewObjectForEntityForName("Channel");
        ASSERT_TRUE(priv->save().ok());
        // Nested across contexts, and re-entrant.
        main->performAndWait([&] {
            // The outer block on the same private context is still running here, with a block of
            // the main context in between.
            priv->performAndWait([&] { EXPECT_FALSE(priv->hasChanges()); });
            EXPECT_FALSE(main->hasChanges());
        });
    });
    // A main-queue context from the main thread needs no block.
    main->insertNewObjectForEntityForName("Channel");
    EXPECT_TRUE(main->save().ok());
    // A perform block on the private queue.
    std::atomic<bool> done{false};
    priv->perform([&] {
        priv->insertNewObjectForEntityForName("Channel");
        (void)priv->save();
        done = true;
    });
    // The block refers to locals of this test, so the test has to wait for it before going on.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return done.load(); }, 10));
    // A main-queue context from another thread inside performAndWait.
    std::thread([&] { main->performAndWait([&] { (void)main->hasChanges(); }); }).join();
    EXPECT_EQ(priv->concurrencyViolationCount(), 0u);
    EXPECT_EQ(main->concurrencyViolationCount(), 0u);
    EXPECT_TRUE(faults().empty());
}

TEST_F(ConcurrencyCheckTest, UseOutsideIsCountedAndLoggedOncePerContextWithTheMethod) {
    auto priv = context(Type::PrivateQueue, "importer");
    auto other = context(Type::PrivateQueue, "other");
    auto main = context(Type::MainQueue, "viewer");
    // A private context touched directly, or from inside another context's block.
    priv->insertNewObjectForEntityForName("Channel");
    // Being inside the block of one context gives no right to use another.
    other->performAndWait([&] { (void)priv->hasChanges(); });
    // A main-queue context touched from a worker thread without a block.
    std::thread([&] { (void)main->hasChanges(); }).join();
    // After a block ends, the thread no longer counts as inside it.
    other->performAndWait([] {});
    (void)other->hasChanges();

    // The insert and hasChanges are two misuses. The bound is a minimum, so one call may count
    // more than once.
    EXPECT_GE(priv->concurrencyViolationCount(), 2u);
    EXPECT_EQ(main->concurrencyViolationCount(), 1u);
    EXPECT_EQ(other->concurrencyViolationCount(), 1u);
    auto logged = faults();
    // Three contexts were misused, giving three messages in the order of each one's first misuse.
    // The second misuse of "importer" raised its count but logged nothing.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_NE(logged[0].find("insertNewObjectForEntityForName"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("importer"), std::string::npos) << logged[0];
    EXPECT_NE(logged[1].find("hasChanges"), std::string::npos) << logged[1];
    EXPECT_NE(logged[1].find("viewer"), std::string::npos) << logged[1];
    EXPECT_NE(logged[2].find("other"), std::string::npos) << logged[2];
}

TEST_F(ConcurrencyCheckTest, DisabledCheckCountsNothing) {
    // Switched off before the context exists. The same insert that counts as a violation in the
    // test above must then leave both the count and the log untouched.
    ManagedObjectContext::setConcurrencyDebugEnabled(false);
    auto priv = context(Type::PrivateQueue, "quiet");
    priv->insertNewObjectForEntityForName("Channel");
    EXPECT_EQ(priv->concurrencyViolationCount(), 0u);
    EXPECT_TRUE(faults().empty());
}

}  // namespace
