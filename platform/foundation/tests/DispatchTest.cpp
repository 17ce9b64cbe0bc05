/*
 * Runs the dispatch helpers against the main run loop, mostly under a virtual clock, so that a
 * delay passes when a test advances the loop and not by sleeping. Blocks meant for the main thread
 * wait until the test, which is on that thread, pumps the loop. Work on other threads is awaited
 * through joins, promises, polled atomics or an empty sync on the queue before its results are
 * read. The main loop is shared between tests, so the fixture drains it before and after each one.
 */
#include "foundation/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"

namespace dispatch = foundation::dispatch;
using foundation::RunLoop;
using foundation::ScopedVirtualClock;

namespace {

constexpr auto kDispatchBound = std::chrono::seconds(10);

class DispatchTest : public ::testing::Test {
  protected:
    void SetUp() override { loop().runUntilIdle(); }
    void TearDown() override { loop().runUntilIdle(); }
    static RunLoop& loop() { return RunLoop::main(); }

    // As a member it is built before SetUp and destroyed after TearDown, so both drains still run
    // under the virtual clock.
    ScopedVirtualClock clock_;
};

}  // namespace

TEST_F(DispatchTest, MainAsyncRunsOnTheMainLoopInOrder) {
    std::vector<int> order;
    // Joining here fixes the order: 1 and 2 are queued before the main thread queues 3.
    std::thread([&] {
        dispatch::mainAsync([&] { order.push_back(1); });
        dispatch::mainAsync([&] { order.push_back(2); });
    }).join();
    dispatch::mainAsync([&] { order.push_back(3); });
    // Still empty although the third block was queued from the main thread itself: mainAsync
    // defers even there.
    EXPECT_TRUE(order.empty());
    loop().runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(DispatchTest, MainAfterWaitsOnTheClock) {
    std::vector<std::string> order;
    // The longer delay is scheduled first, so running in call order would fail. After 1.0 only the
    // 0.5 block is due; the second advance reaches exactly 2.0, which already counts as due.
    dispatch::mainAfter(2.0, [&] { order.push_back("2s"); });
    dispatch::mainAfter(0.5, [&] { order.push_back("0.5s"); });
    loop().advance(1.0);
    EXPECT_EQ(order, (std::vector<std::string>{"0.5s"}));
    loop().advance(1.0);
    EXPECT_EQ(order, (std::vector<std::string>{"0.5s", "2s"}));
}

TEST_F(DispatchTest, MainSyncRunsInlineOnTheMainThread) {
    bool ran = false;
    // Nothing pumps the loop in this test, so a block that was merely queued would leave ran
    // false.
    dispatch::mainSync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(DispatchTest, MainSyncFromAWorkerWaitsForTheMainLoop) {
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        dispatch::mainSync([&] { ranOnMain = RunLoop::isMainThread(); });
        // mainSync returned only after its block ran.
        returned = ranOnMain.load();
    });
    // The worker is blocked in mainSync until this thread runs the loop, so joining it before this
    // call would deadlock.
    EXPECT_TRUE(loop().runUntil([&] { return returned.load(); }, 10));
    worker.join();
    EXPECT_TRUE(ranOnMain.load());
}

TEST_F(DispatchTest, MainSyncHandsExceptionsBackToTheCaller) {
    std::atomic<bool> caught{false};
    std::thread worker([&] {
        try {
            // The block throws on the main thread, yet the catch is on the worker: mainSync has to
            // carry the exception across.
            dispatch::mainSync([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    EXPECT_TRUE(loop().runUntil([&] { return caught.load(); }, 10));
    worker.join();
}

TEST_F(DispatchTest, GlobalAsyncRunsOffTheMainThread) {
    constexpr int kBlocks = 16;
    // Sized once and never grown, so the references the blocks capture stay valid.
    std::vector<std::promise<bool>> promises(kBlocks);
    for (auto& p : promises) {
        dispatch::globalAsync([&p] { p.set_value(RunLoop::isMainThread()); });
    }
    for (auto& p : promises) {
        auto f = p.get_future();
        // The bounded wait turns a lost block into a failure; get() alone would hang.
        ASSERT_EQ(f.wait_for(kDispatchBound), std::future_status::ready);
        EXPECT_FALSE(f.get());
    }
}

TEST_F(DispatchTest, SerialQueueRunsBlocksInOrderOneAtATime) {
    dispatch::SerialQueue queue("test.serial");
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            // fetch_add returns the count before this block entered, so anything but 0 means
            // another block was still inside.
            if (inside.fetch_add(1) != 0) ++overlap;
            order.push_back(i);
            inside.fetch_sub(1);
        });
    }
    // The empty block queues behind the 100 others, so once sync returns they have all run and
    // order can be read without a lock.
    queue.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(overlap.load(), 0);
    EXPECT_EQ(queue.label(), "test.serial");
}

TEST_F(DispatchTest, SerialQueueSyncIsReentrant) {
    dispatch::SerialQueue queue("test.reentrant");
    EXPECT_FALSE(queue.isCurrent());
    std::vector<std::string> order;
    bool currentInside = false;
    queue.sync([&] {
        currentInside = queue.isCurrent();
        order.push_back("outer");
        queue.sync([&] { order.push_back("inner"); });  // would deadlock if not inline
        order.push_back("outer end");
    });
    EXPECT_TRUE(currentInside);
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner", "outer end"}));
}

TEST_F(DispatchTest, SerialQueueAfterQueuesOnTheClock) {
    dispatch::SerialQueue queue("test.after");
    std::atomic<int> ran{0};
    queue.after(3.0, [&] { ++ran; });
    loop().advance(2.9);
    // Flushes the queue, so a count of 0 shows that the block was not yet queued at 2.9, not that
    // the worker was slow. The next advance makes 3.0, and the second sync waits for the block.
    queue.sync([] {});
    EXPECT_EQ(ran.load(), 0);
    loop().advance(0.1);
    queue.sync([] {});
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(DispatchTest, SerialQueueFinishesQueuedBlocksBeforeItGoesAway) {
    // Declared outside the scope so that it outlives the queue, whose destructor must run what is
    // left of the 50 blocks before the count is read.
    std::atomic<int> ran{0};
    {
        dispatch::SerialQueue queue("test.drain");
        for (int i = 0; i < 50; ++i) queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 50);
}

TEST_F(DispatchTest, OnceRunsExactlyOnce) {
    dispatch::OnceToken token;
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] { dispatch::once(token, [&] { ++ran; }); });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(DispatchTest, CancelPreviousPerformRequestsDropsMatchingCalls) {
    int targetA = 0;
    int targetB = 0;
    struct Case {
        const char* name;
        const void* cancelTarget;
        const char* cancelSelector;
        std::vector<std::string> expected;
    };
    // A null cancelTarget skips the cancel call. In the last row "save" is pending for targetA but
    // not for targetB, so nothing is dropped: target and selector must both match.
    const Case cases[] = {
        {"nothing cancelled", nullptr, "", {"A.reload", "A.save", "B.reload"}},
        {"one selector of one target", &targetA, "reload", {"A.save", "B.reload"}},
        {"every selector of one target", &targetA, "", {"B.reload"}},
        {"unknown selector", &targetB, "save", {"A.reload", "A.save", "B.reload"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ran;
        dispatch::performAfterDelay(&targetA, "reload", 1.0, [&] { ran.push_back("A.reload"); });
        dispatch::performAfterDelay(&targetA, "save", 1.5, [&] { ran.push_back("A.save"); });
        dispatch::performAfterDelay(&targetB, "reload", 2.0, [&] { ran.push_back("B.reload"); });
        // At 0.5 all three calls are still pending, the earliest being due at 1.0. The later
        // advance reaches 2.5, past the last one at 2.0.
        loop().advance(0.5);
        if (c.cancelTarget)
            dispatch::cancelPreviousPerformRequests(c.cancelTarget, c.cancelSelector);
        loop().advance(2.0);
        EXPECT_EQ(ran, c.expected) << c.name;
        // A leftover timer would fire in the next case, holding a reference to this iteration's
        // destroyed ran.
        EXPECT_EQ(loop().timerCount(), 0u) << c.name;
    }
}

TEST_F(DispatchTest, PerformRequestThatRanCannotBeCancelledLater) {
    int target = 0;
    int ran = 0;
    dispatch::performAfterDelay(&target, "tick", 0.0, [&] { ++ran; });
    loop().runUntilIdle();
    dispatch::cancelPreviousPerformRequests(&target);
    EXPECT_EQ(ran, 1);
}

TEST(SerialQueueFinish, FinishAndJoinRunsEveryQueuedBlockAndTheQueueGoesOnAfterwards) {
    dispatch::SerialQueue queue("finish");
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::vector<int> ran;
    queue.async([gate] { gate.wait(); });  // holds the worker while more is queued
    for (int i = 0; i < 5; ++i) queue.async([&ran, i] { ran.push_back(i); });
    // finishAndJoin cannot return while the gate holds the worker, so it gets its own thread and
    // this one is free to open the gate.
    std::thread finisher([&] { queue.finishAndJoin(); });
    release.set_value();
    finisher.join();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    // A later block starts a new worker; a second finish with nothing running returns.
    queue.sync([&] { ran.push_back(5); });
    queue.finishAndJoin();
    queue.finishAndJoin();
    EXPECT_EQ(ran.back(), 5);
}
