/*
 * Drives the process's main run loop, its timers and its waiter hook, and checks what runs, in
 * which order and at what time. The RunLoopTest cases install a virtual clock, so advance() moves
 * time by exact amounts and timers fire without real sleeping. The main loop is shared by every
 * test in the process, which is why the fixture drains it on both sides and why tests invalidate
 * the timers they leave repeating or pending. The later cases plug in a fake waiter to see when
 * the loop would sleep and what wakes it, and the last one wakes it with a signal.
 */
#include "foundation/RunLoop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"

using foundation::Clock;
using foundation::RunLoop;
using foundation::ScopedVirtualClock;
using foundation::Timer;

namespace {

// Gives each test a drained main loop and a virtual clock that moves when the test advances it. A
// timer still registered at the end fails the test that left it, instead of disturbing a later
// one.
class RunLoopTest : public ::testing::Test {
protected:
    // Work queued by an earlier test would otherwise run inside this one, since the loop outlives
    // the fixture.
    void SetUp() override { loop().runUntilIdle(); }
    void TearDown() override {
        loop().runUntilIdle();
        EXPECT_EQ(loop().timerCount(), 0u) << "a test left a timer behind";
    }
    static RunLoop& loop() { return RunLoop::main(); }
    // Seconds since the fixture was built, so tests can compare with plain offsets such as 2.5.
    double now() const { return Clock::current().monotonic() - start_; }

    ScopedVirtualClock clock_;
    // Must stay declared after clock_: members are initialised in declaration order, and this has
    // to read the virtual clock, not the real one.
    double start_ = Clock::current().monotonic();
};

}  // namespace

TEST_F(RunLoopTest, MainThreadIsTheTestThread) {
    EXPECT_TRUE(RunLoop::isMainThread());
    EXPECT_EQ(RunLoop::current(), &RunLoop::main());
    // Both variables start with the opposite of the expected result, so the checks below pass only
    // if the worker really wrote them.
    bool workerIsMain = true;
    RunLoop* workerLoop = &RunLoop::main();
    std::thread([&] {
        workerIsMain = RunLoop::isMainThread();
        workerLoop = RunLoop::current();
    }).join();
    EXPECT_FALSE(workerIsMain);
    EXPECT_EQ(workerLoop, nullptr);
}

TEST_F(RunLoopTest, AsyncRunsInFifoOrderFromEveryThread) {
    constexpr int kThreads = 4;
    constexpr int kBlocks = 200;
    // One list per thread, because order is promised among the blocks of one thread and not
    // between threads. The lists need no lock: the blocks that write them run on the main thread,
    // after the workers have been joined.
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i) loop().async([&, t, i] { seen[t].push_back(i); });
        });
    }
    for (auto& th : threads) th.join();
    loop().runUntilIdle();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kBlocks));
        for (int i = 0; i < kBlocks; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

// Idle blocks are taken one at a time, and ordinary work goes first again after each. a1 queues a3
// behind a2, so a1, a2 and a3 run before idle1. idle1 then queues a4, which runs ahead of idle2
// although idle2 was queued earlier.
TEST_F(RunLoopTest, IdleBlocksRunOnceNothingElseIsPending) {
    std::vector<std::string> order;
    loop().async([&] {
        order.push_back("a1");
        loop().async([&] { order.push_back("a3 (queued by a1)"); });
    });
    loop().asyncWhenIdle([&] {
        order.push_back("idle1");
        loop().async([&] { order.push_back("a4 (queued by idle1)"); });
    });
    loop().asyncWhenIdle([&] { order.push_back("idle2"); });
    loop().async([&] { order.push_back("a2"); });
    loop().runUntilIdle();
    const std::vector<std::string> expected = {
        "a1", "a2", "a3 (queued by a1)", "idle1", "a4 (queued by idle1)", "idle2"};
    EXPECT_EQ(order, expected);
}

TEST_F(RunLoopTest, IdleBlocksWaitForDueTimers) {
    std::vector<std::string> order;
    // Queued before the timer on purpose: a due timer still goes first, so the order of queuing
    // does not decide here.
    loop().asyncWhenIdle([&] { order.push_back("idle"); });
    auto timer = Timer::scheduledTimer(0, false, [&](Timer&) { order.push_back("timer"); });
    loop().runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"timer", "idle"}));
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, AdvanceFiresTimersInTimeOrderAtTheirFireTimes) {
    struct Case {
        const char* name;
        double interval;
    };
    // Ties fire in the order the timers were scheduled.
    const Case cases[] = {{"c", 0.3}, {"a", 0.1}, {"b", 0.2}, {"a2", 0.1}, {"late", 5.0}};
    std::vector<std::pair<std::string, double>> fired;
    std::vector<std::shared_ptr<Timer>> timers;
    for (const auto& c : cases) {
        // The case is captured by value because the callback runs after this loop's reference has
        // gone. The clock is read inside the callback, which shows that it stands at each timer's
        // own fire time and not already at the end of the advance.
        timers.push_back(Timer::scheduledTimer(
            c.interval, false, [&, c](Timer&) { fired.emplace_back(c.name, now()); }));
    }
    // Covers the timers from 0.1 to 0.3 but not "late" at 5.0, which stays registered and has to
    // be invalidated at the end.
    loop().advance(1.0);
    ASSERT_EQ(fired.size(), 4u);
    const std::vector<std::pair<std::string, double>> expected = {
        {"a", 0.1}, {"a2", 0.1}, {"b", 0.2}, {"c", 0.3}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fired[i].first, expected[i].first);
        EXPECT_NEAR(fired[i].second, expected[i].second, 1e-9) << expected[i].first;
    }
    EXPECT_NEAR(now(), 1.0, 1e-9);  // the clock ends at start + seconds
    EXPECT_EQ(loop().timerCount(), 1u);
    timers.back()->invalidate();
}

// first and second are due at the same moment. The loop still empties its queue between two
// firings, so the block queued by first comes before second.
TEST_F(RunLoopTest, WorkQueuedByATimerRunsBeforeTheNextTimerFires) {
    std::vector<std::string> order;
    auto first = Timer::scheduledTimer(1.0, false, [&](Timer&) {
        order.push_back("first");
        loop().async([&] { order.push_back("work of first"); });
    });
    auto second = Timer::scheduledTimer(1.0, false, [&](Timer&) { order.push_back("second"); });
    auto third = Timer::scheduledTimer(1.5, false, [&](Timer&) { order.push_back("third"); });
    loop().advance(2);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "work of first", "second", "third"}));
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsScheduleWithoutDrift) {
    std::vector<double> at;
    auto timer = Timer::scheduledTimer(1.0, true, [&](Timer&) { at.push_back(now()); });
    // Fires at 1, 2 and 3. The next fire time is 4.0, counted from the schedule, and not 4.5,
    // counted from where the clock stopped.
    loop().advance(3.5);
    ASSERT_EQ(at.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(at[i], i + 1.0, 1e-9);
    EXPECT_NEAR(timer->fireTime() - start_, 4.0, 1e-9);
    // Advancing in small odd steps does not shift the schedule.
    for (int i = 0; i < 7; ++i) loop().advance(0.3);
    ASSERT_EQ(at.size(), 5u);
    EXPECT_NEAR(at[3], 4.0, 1e-9);
    EXPECT_NEAR(at[4], 5.0, 1e-9);

    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    loop().advance(10);
    EXPECT_EQ(at.size(), 5u);
}

TEST_F(RunLoopTest, TimerMayInvalidateItselfAndScheduleAnother) {
    std::vector<double> at;
    std::shared_ptr<Timer> next;
    int repeats = 0;
    // The returned pointer is dropped, and the timer fires all the same: a scheduled timer does
    // not depend on the caller holding it.
    Timer::scheduledTimer(1.0, true, [&](Timer& self) {
        at.push_back(now());
        if (++repeats == 2) {
            self.invalidate();
            // Scheduled while the clock stands at the second firing, 2.0, so it is due at 2.5,
            // still within the same advance(5).
            next = Timer::scheduledTimer(0.5, false, [&](Timer&) { at.push_back(now()); });
        }
    });
    loop().advance(5);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_NEAR(at[0], 1.0, 1e-9);
    EXPECT_NEAR(at[1], 2.0, 1e-9);
    EXPECT_NEAR(at[2], 2.5, 1e-9);
    EXPECT_FALSE(next->isValid());
}

// Firing by hand uses up a one-shot timer, but for a repeating one it is an extra run that leaves
// the next fire time alone. Advancing by 10 then reaches that untouched fire time, which takes
// repeatingRuns from 1 to 2.
TEST_F(RunLoopTest, FireRunsNowAndKeepsARepeatingSchedule) {
    int oneShotRuns = 0;
    int repeatingRuns = 0;
    auto oneShot = Timer::scheduledTimer(10, false, [&](Timer&) { ++oneShotRuns; });
    auto repeating = Timer::scheduledTimer(10, true, [&](Timer&) { ++repeatingRuns; });
    const double scheduled = repeating->fireTime();

    oneShot->fire();
    repeating->fire();
    EXPECT_EQ(oneShotRuns, 1);
    EXPECT_EQ(repeatingRuns, 1);
    EXPECT_FALSE(oneShot->isValid());
    EXPECT_TRUE(repeating->isValid());
    EXPECT_EQ(repeating->fireTime(), scheduled);

    oneShot->fire();  // an invalid timer does nothing
    EXPECT_EQ(oneShotRuns, 1);
    loop().advance(10);
    EXPECT_EQ(oneShotRuns, 1);
    EXPECT_EQ(repeatingRuns, 2);
    repeating->invalidate();
}

TEST_F(RunLoopTest, TimerReportsItsSettings) {
    auto timer = Timer::scheduledTimer(2.0, true, [](Timer&) {});
    timer->setTolerance(0.25);
    EXPECT_EQ(timer->tolerance(), 0.25);
    EXPECT_EQ(timer->timeInterval(), 2.0);
    EXPECT_TRUE(timer->repeats());
    // Exact equality is possible because the virtual clock has not moved since the timer was
    // scheduled.
    EXPECT_EQ(timer->fireDate(), Clock::current().now().dateByAddingTimeInterval(2.0));
    EXPECT_EQ(loop().timerCount(), 1u);
    timer->invalidate();
    EXPECT_EQ(loop().timerCount(), 0u);
}

// A sleeping loop wakes at the earliest end of its timers' windows: a tolerant timer that
// falls due before an exact one fires on the exact one's wake, not on a wake of its own.
TEST_F(RunLoopTest, ALoopSleepsUntilTheEarliestEndOfItsTimersWindows) {
    const double now = Clock::current().monotonic();
    // With no timer there is no deadline, which the loop expresses as infinity.
    EXPECT_EQ(loop().nextWakeTime(), std::numeric_limits<double>::infinity());
    auto tolerant = Timer::scheduledTimer(0.8, true, [](Timer&) {});
    tolerant->setTolerance(0.5);
    // The window runs from the fire time to the fire time plus the tolerance: 0.8 + 0.5 = 1.3.
    EXPECT_DOUBLE_EQ(loop().nextWakeTime(), now + 1.3);
    auto exact = Timer::scheduledTimer(1.0, true, [](Timer&) {});
    // The exact timer's window ends at 1.0, ahead of 1.3. The tolerant timer, due at 0.8, can be
    // served by that same wake.
    EXPECT_DOUBLE_EQ(loop().nextWakeTime(), now + 1.0);
    // Out of the exact timer's reach: the tolerant one's window ends first.
    tolerant->setTolerance(0.1);
    EXPECT_DOUBLE_EQ(loop().nextWakeTime(), now + 0.9);
    // A negative tolerance is stored as zero, so a window cannot end before its fire time.
    tolerant->setTolerance(-1);
    EXPECT_EQ(tolerant->tolerance(), 0);
    exact->invalidate();
    tolerant->invalidate();
    EXPECT_EQ(loop().nextWakeTime(), std::numeric_limits<double>::infinity());
}

TEST_F(RunLoopTest, RunUntilIdleFiresDueTimersWithoutMovingTheClock) {
    int zero = 0;
    int later = 0;
    // An interval of zero is due at once, so runUntilIdle fires it without any clock movement. The
    // 0.001 timer has to wait for advance().
    Timer::scheduledTimer(0, false, [&](Timer&) { ++zero; });
    auto pending = Timer::scheduledTimer(0.001, false, [&](Timer&) { ++later; });
    loop().runUntilIdle();
    EXPECT_EQ(zero, 1);
    EXPECT_EQ(later, 0);
    EXPECT_EQ(now(), 0.0);
    loop().advance(0.001);
    EXPECT_EQ(later, 1);
}

// A repeating timer that is due again the moment it has fired, and that queues work each time,
// would keep runUntilIdle from ever finding the loop idle. A minimum interval prevents this.
TEST_F(RunLoopTest, ZeroIntervalRepeatingTimerCannotHangTheLoop) {
    int fired = 0;
    auto spin = Timer::scheduledTimer(0, true, [&](Timer&) {
        ++fired;
        RunLoop::main().async([] {});  // and keeps the loop busy
    });
    loop().runUntilIdle();  // returns: the repeat waits for the clock to move
    EXPECT_EQ(fired, 0);
    loop().advance(0.001);  // repeats at the 0.1 ms minimum
    // 0.001 s at 0.0001 s per repeat gives about 10 firings. One either way is allowed for
    // floating-point rounding.
    EXPECT_GE(fired, 9);
    EXPECT_LE(fired, 11);
    spin->invalidate();
}

TEST_F(RunLoopTest, TimersScheduledFromAWorkerFireOnTheMainThread) {
    constexpr int kWorkers = 4;
    std::atomic<int> fired{0};
    std::atomic<int> offMain{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&, i] {
            // These timers are due at 1, 2, 3 and 4 seconds, and another four at 0.5. advance(4)
            // therefore has to include a timer due exactly at its end for all eight to fire.
            Timer::scheduledTimer(RunLoop::main(), 1.0 + i, false, [&](Timer&) {
                ++fired;
                if (!RunLoop::isMainThread()) ++offMain;
            });
            // A thread without a loop schedules on the main loop.
            Timer::scheduledTimer(0.5, false, [&](Timer&) { ++fired; });
        });
    }
    // Joining first makes sure that all eight timers are registered before they are counted.
    for (auto& w : workers) w.join();
    EXPECT_EQ(loop().timerCount(), 2u * kWorkers);
    loop().advance(kWorkers);
    EXPECT_EQ(fired.load(), 2 * kWorkers);
    EXPECT_EQ(offMain.load(), 0);
}

TEST_F(RunLoopTest, RunOnceReportsWhetherAnythingRan) {
    // False means that there was nothing to run, and the call came back without waiting for work.
    EXPECT_FALSE(loop().runOnce());
    bool ran = false;
    loop().async([&] { ran = true; });
    EXPECT_TRUE(loop().runOnce());
    EXPECT_TRUE(ran);
}

TEST_F(RunLoopTest, RunUntilWaitsForWorkFromAnotherThread) {
    std::atomic<bool> done{false};
    std::thread worker([&] { loop().async([&] { done = true; }); });
    // The 10 is an upper limit: the wait ends as soon as the block has run and the condition
    // holds.
    EXPECT_TRUE(loop().runUntil([&] { return done.load(); }, 10));
    worker.join();
    // A condition that never holds gives up after the time-out.
    EXPECT_FALSE(loop().runUntil([] { return false; }, 0.02));
}

TEST_F(RunLoopTest, RunReturnsOnStopFromTheLoopOrAnotherThread) {
    int ran = 0;
    loop().async([&] { ++ran; });
    // Queued behind the counting block, so that block has run by the time the loop is told to
    // stop.
    loop().async([&] { loop().stop(); });
    loop().run();
    EXPECT_EQ(ran, 1);

    // From another thread, while the loop is running.
    std::thread stopper;
    // The thread is started from inside a block, which guarantees that run() is already in
    // progress when stop() arrives from outside.
    loop().async([&] {
        stopper = std::thread([] {
            RunLoop::main().async([] {});  // a wake-up alone does not end the run
            RunLoop::main().stop();
        });
    });
    loop().run();
    stopper.join();
}

TEST_F(RunLoopTest, WorkerThreadsCanHaveTheirOwnLoop) {
    std::vector<int> order;
    bool wasNull = false;
    bool onOwnThread = false;
    std::thread worker([&] {
        // A new thread has no loop. forCurrentThread() makes one, and from then on current()
        // returns it on this thread.
        wasNull = RunLoop::current() == nullptr;
        RunLoop& mine = RunLoop::forCurrentThread();
        const auto id = std::this_thread::get_id();
        mine.async([&] { order.push_back(1); });
        mine.async([&, id] {
            // Both blocks are queued before run() starts, so it finds them in order, and the
            // second one ends it.
            order.push_back(2);
            onOwnThread = std::this_thread::get_id() == id;
            mine.stop();
        });
        mine.run();
        EXPECT_EQ(RunLoop::current(), &mine);
    });
    worker.join();
    EXPECT_TRUE(wasNull);
    EXPECT_TRUE(onOwnThread);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

namespace {

// Stands in for a window system: counts the loop's calls and sleeps on a flag.
class FakeWaiter : public foundation::RunLoopWaiter {
public:
    std::atomic<int> before{0}, waits{0}, wakes{0};
    std::mutex m;
    std::condition_variable cv;
    // Guarded by m, as is lastTimeout when written. The flag remembers a wake that comes before
    // the sleep begins; a bare notify would be lost then and the loop would sleep on.
    bool woken = false;
    double lastTimeout = -1;
    void beforeWaiting() override { ++before; }
    bool wait(double seconds) override {
        ++waits;
        std::unique_lock lock(m);
        lastTimeout = seconds;
        // Capped at 10 seconds so that a missed wake shows up as a slow test instead of a hang.
        // The cap also turns an infinite time-out into a finite duration.
        cv.wait_for(lock, std::chrono::duration<double>(std::min(seconds, 10.0)),
                    [&] { return woken; });
        // Uses up the wake, so the next wait sleeps again unless another one has arrived.
        woken = false;
        return true;
    }
    void wake() override {
        ++wakes;
        std::lock_guard lock(m);
        woken = true;
        cv.notify_all();
    }
};

}  // namespace

TEST(RunLoopWaiter, TheLoopSleepsInTheWaiterUntilTheNextTimerOrWorkFromAnotherThread) {
    auto& loop = foundation::RunLoop::main();
    FakeWaiter waiter;
    loop.setWaiter(&waiter);
    auto timer = foundation::Timer::scheduledTimer(loop, 30, false, [](foundation::Timer&) {});
    std::atomic<bool> ran{false};
    // Holds the work back until the loop has entered wait(), so the block has to end a sleep and
    // cannot simply be found in the queue. waits rises before the lock is taken, and the woken
    // flag covers the short gap after it.
    std::thread worker([&] {
        while (waiter.waits.load() == 0) std::this_thread::yield();
        loop.async([&] { ran = true; });
    });
    // Work queued from another thread ends the sleep (else it would last the 10 s).
    EXPECT_TRUE(loop.runOnce(10));
    worker.join();
    EXPECT_TRUE(ran.load());
    EXPECT_GE(waiter.wakes.load(), 1);
    EXPECT_GE(waiter.before.load(), 1);
    // The sleep was bounded by runOnce's time-out, before the timer's 30 s.
    EXPECT_GT(waiter.lastTimeout, 5);
    EXPECT_LE(waiter.lastTimeout, 10);
    timer->invalidate();
    // The waiter lives in this frame and the loop does not, so it has to be detached before the
    // function returns.
    loop.setWaiter(nullptr);
}

TEST(RunLoopWaiter, VirtualTimeRunsCallBeforeWaitingWhenTheyRunOutOfWork) {
    foundation::ScopedVirtualClock clock;
    auto& loop = foundation::RunLoop::main();
    // A waiter whose drawing queues one more piece of work the first time.
    struct Queuing : FakeWaiter {
        // Queues work in the first call only. If every call did so, the loop would have new work
        // each time it was about to wait and would not settle.
        int queued = 0;
        void beforeWaiting() override {
            FakeWaiter::beforeWaiting();
            if (queued++ == 0) foundation::RunLoop::main().async([] {});
        }
    } waiter;
    loop.setWaiter(&waiter);
    int fired = 0;
    auto timer =
        foundation::Timer::scheduledTimer(loop, 1, true, [&](foundation::Timer&) { ++fired; });
    loop.advance(3);
    EXPECT_EQ(fired, 3);
    EXPECT_GE(waiter.before.load(), 4);  // after each firing and once at the start
    EXPECT_EQ(waiter.waits.load(), 0);   // virtual time never sleeps
    timer->invalidate();
    loop.setWaiter(nullptr);
}

TEST(RunLoopSignals, AHandledSignalSetsTheFlagAndWakesASleepingLoop) {
    // volatile sig_atomic_t is the type the language allows a signal handler to write. static
    // keeps the flag alive after the test, for the handler is given its address.
    static volatile std::sig_atomic_t flag = 0;
    auto& loop = foundation::RunLoop::main();
    // Leaves the queue empty, so that the result of runOnce below cannot come from earlier work.
    loop.runUntilIdle();
    foundation::RunLoop::handleSignals({SIGUSR2}, &flag);
    ::raise(SIGUSR2);
    // raise() returns after the handler has run on this thread, so the flag can be read straight
    // away.
    EXPECT_EQ(flag, 1);
    // Nothing else is queued: only the signal's wake ends this wait before its 30 s.
    EXPECT_TRUE(loop.runOnce(30));
}
