#include "foundation/OperationQueue.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/HeapPolicy.h"
#include "foundation/JSON.h"
#include "HeapTop.h"
#include "foundation/RunLoop.h"

using foundation::BlockOperation;
using foundation::Operation;
using foundation::OperationQueue;
using foundation::RunLoop;
using foundation::ScopedVirtualClock;

namespace {

constexpr auto kOperationQueueBound = std::chrono::seconds(10);

class OperationQueueTest : public ::testing::Test {
  protected:
    void SetUp() override { loop().runUntilIdle(); }
    void TearDown() override { loop().runUntilIdle(); }
    static RunLoop& loop() { return RunLoop::main(); }

    ScopedVirtualClock clock_;
};

// Thread-safe record of what ran, in order.
class Log {
  public:
    void add(std::string s) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(s));
    }
    std::vector<std::string> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> items_;
};

// Finishes on a thread of its own, the way a network request would.
class AsyncOperation : public Operation {
  public:
    explicit AsyncOperation(std::shared_future<void> go) : go_(std::move(go)) {}
    ~AsyncOperation() override { joinWorker(); }
    void joinWorker() {
        if (worker_.joinable()) worker_.join();
    }
    bool isAsynchronous() const override { return true; }
    void start() override {
        setExecuting();
        startedOn = std::this_thread::get_id();
        worker_ = std::thread([this] {
            go_.wait();
            finishedOn = std::this_thread::get_id();
            finish();
            finish();  // a second call does nothing
        });
    }
    std::thread::id startedOn;
    std::thread::id finishedOn;

  private:
    std::shared_future<void> go_;
    std::thread worker_;
};

}  // namespace

TEST_F(OperationQueueTest, SerialQueueRunsOperationsInOrderOneAtATime) {
    OperationQueue queue("test.serial", 1);
    std::vector<int> order;  // only touched by one operation at a time
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    for (int i = 0; i < 100; ++i) {
        queue.addOperation([&, i] {
            if (inside.fetch_add(1) != 0) ++overlap;
            order.push_back(i);
            inside.fetch_sub(1);
        });
    }
    queue.waitUntilAllOperationsAreFinished();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(overlap.load(), 0);
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST_F(OperationQueueTest, ConcurrencyStaysWithinTheLimit) {
    for (const int limit : {2, 3}) {
        OperationQueue queue("test.limit", limit);
        std::atomic<int> inside{0};
        std::atomic<int> most{0};
        for (int i = 0; i < 60; ++i) {
            queue.addOperation([&] {
                const int n = inside.fetch_add(1) + 1;
                int seen = most.load();
                while (n > seen && !most.compare_exchange_weak(seen, n)) {
                }
                inside.fetch_sub(1);
            });
        }
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_LE(most.load(), limit);
        EXPECT_GE(most.load(), 1);
    }
    OperationQueue byCores;
    EXPECT_EQ(byCores.maxConcurrentOperationCount(),
              OperationQueue::kDefaultMaxConcurrentOperationCount);
}

TEST_F(OperationQueueTest, AsynchronousOperationFinishesFromAnotherThread) {
    OperationQueue queue("test.async", 1);
    std::promise<void> go;
    auto op = std::make_shared<AsyncOperation>(go.get_future().share());
    std::atomic<int> completions{0};
    op->setCompletionBlock([&] { ++completions; });
    auto after = BlockOperation::create([] {});
    queue.addOperation(op);
    queue.addOperation(after);  // waits: the asynchronous one holds the only slot

    ASSERT_TRUE(loop().runUntil([&] { return op->isExecuting(); }, 10));
    EXPECT_FALSE(op->isFinished());
    EXPECT_FALSE(after->isFinished());
    EXPECT_EQ(queue.operationCount(), 2u);

    go.set_value();
    op->waitUntilFinished();
    queue.waitUntilAllOperationsAreFinished();
    op->joinWorker();  // its thread may still be inside finish()
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());
    EXPECT_TRUE(after->isFinished());
    EXPECT_EQ(completions.load(), 1);
    EXPECT_NE(op->finishedOn, op->startedOn);
}

TEST_F(OperationQueueTest, DependenciesRunFirstAcrossQueues) {
    OperationQueue a("test.a");
    OperationQueue b("test.b");
    Log log;
    auto load = BlockOperation::create([&] { log.add("load"); });
    auto parse = BlockOperation::create([&] { log.add("parse"); });
    auto save = BlockOperation::create([&] { log.add("save"); });
    parse->addDependency(load);
    save->addDependency(parse);
    save->addDependency(load);
    EXPECT_FALSE(save->isReady());
    // Added in reverse, spread over two queues.
    a.addOperation(save);
    b.addOperation(parse);
    a.addOperation(load);
    a.waitUntilAllOperationsAreFinished();
    b.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log.items(), (std::vector<std::string>{"load", "parse", "save"}));
}

TEST_F(OperationQueueTest, CancelledOperationFinishesWithoutRunning) {
    OperationQueue queue("test.cancel", 1);
    queue.setSuspended(true);
    std::atomic<int> ran{0};
    std::promise<bool> completed;
    auto op = BlockOperation::create([&] { ++ran; });
    op->setCompletionBlock([&] { completed.set_value(true); });
    auto kept = BlockOperation::create([&] { ++ran; });
    queue.addOperation(op);
    queue.addOperation(kept);
    EXPECT_EQ(queue.operationCount(), 2u);
    EXPECT_EQ(queue.operations().front(), op);
    EXPECT_TRUE(queue.isSuspended());

    op->cancel();
    EXPECT_TRUE(op->isCancelled());
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(op->isFinished());
    EXPECT_EQ(ran.load(), 1);  // only `kept`
    auto f = completed.get_future();
    ASSERT_EQ(f.wait_for(kOperationQueueBound), std::future_status::ready);
}

TEST_F(OperationQueueTest, CancelledOperationIgnoresUnfinishedDependencies) {
    OperationQueue queue("test.cancel.deps");
    auto never = BlockOperation::create([] {});  // never added to a queue
    auto op = BlockOperation::create([] { ADD_FAILURE() << "cancelled op ran"; });
    op->addDependency(never);
    queue.addOperation(op);
    op->cancel();
    op->waitUntilFinished();
    EXPECT_TRUE(op->isFinished());
}

TEST_F(OperationQueueTest, CancelAllOperationsDropsWhatHasNotStarted) {
    OperationQueue queue("test.cancelAll", 1);
    queue.setSuspended(true);
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i) queue.addOperation([&] { ++ran; });
    queue.cancelAllOperations();
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_TRUE(queue.operations().empty());
}

TEST_F(OperationQueueTest, CurrentIsTheQueueRunningTheOperation) {
    OperationQueue queue("test.current", 2);
    std::promise<OperationQueue*> inside;
    queue.addOperation([&] { inside.set_value(OperationQueue::current()); });
    auto f = inside.get_future();
    ASSERT_EQ(f.wait_for(kOperationQueueBound), std::future_status::ready);
    EXPECT_EQ(f.get(), &queue);
    EXPECT_EQ(OperationQueue::current(), &OperationQueue::main());  // the main thread
    OperationQueue* onPlainThread = &queue;
    std::thread([&] { onPlainThread = OperationQueue::current(); }).join();
    EXPECT_EQ(onPlainThread, nullptr);
    EXPECT_EQ(queue.name(), "test.current");
}

TEST_F(OperationQueueTest, MainQueueSharesTheFifoOfMainAsync) {
    std::vector<std::string> order;
    auto& main = OperationQueue::main();
    main.addOperation([&] {
        order.push_back(std::string("op1") +
                        (OperationQueue::current() == &main ? "" : " (wrong queue)"));
    });
    foundation::dispatch::mainAsync([&] { order.push_back("async"); });
    main.addOperation([&] { order.push_back("op2"); });
    EXPECT_TRUE(order.empty());
    loop().runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"op1", "async", "op2"}));
}

TEST_F(OperationQueueTest, MainQueueWaitRunsTheMainLoop) {
    OperationQueue worker("test.worker");
    std::atomic<bool> ranOnMain{false};
    worker.addOperation([&] {
        // Queued from a worker; the main thread below waits for it while running its loop.
        OperationQueue::main().addOperation([&] { ranOnMain = RunLoop::isMainThread(); });
    });
    worker.waitUntilAllOperationsAreFinished();
    OperationQueue::main().waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(ranOnMain.load());
}

TEST_F(OperationQueueTest, DestructorCancelsQueuedAndWaitsForRunning) {
    std::promise<void> release;
    std::promise<void> started;
    std::atomic<bool> firstDone{false};
    auto second = BlockOperation::create([] { ADD_FAILURE() << "queued op ran"; });
    auto queue = std::make_unique<OperationQueue>("test.dtor", 1);
    queue->addOperation([&, go = release.get_future().share()] {
        started.set_value();
        go.wait();
        firstDone = true;
    });
    queue->addOperation(second);
    ASSERT_EQ(started.get_future().wait_for(kOperationQueueBound), std::future_status::ready);

    auto destroyed = std::async(std::launch::async, [&] { queue.reset(); });
    // Let the first operation end only once the destructor has cancelled the second.
    EXPECT_TRUE(loop().runUntil([&] { return second->isCancelled(); }, 10));
    release.set_value();
    ASSERT_EQ(destroyed.wait_for(kOperationQueueBound), std::future_status::ready);
    EXPECT_TRUE(firstDone.load());
    EXPECT_TRUE(second->isFinished());
}

// An owner that holds its queue may be released by the last block that queue runs.
TEST_F(OperationQueueTest, LastReferenceReleasedOnItsOwnWorkerDoesNotHang) {
    auto queue = std::make_shared<OperationQueue>("test.self", 1);
    OperationQueue* raw = queue.get();
    std::promise<void> ended;
    raw->addOperation(BlockOperation::create([q = std::move(queue), &ended]() mutable {
        q.reset();  // the last reference, on the queue's own worker
        ended.set_value();
    }));
    EXPECT_EQ(ended.get_future().wait_for(kOperationQueueBound), std::future_status::ready);
}

// The main loop's heap trim reaches the heap of a queue's idle worker: what its work freed
// goes back to the system while the worker waits for more.
TEST_F(OperationQueueTest, AnIdleWorkerGivesItsHeapTopBackWhenTheHeapIsTrimmed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator replaces the C library's heap";
#endif
    foundation::keepFreedMemoryInTheHeap();
    OperationQueue queue("test.heap", 1);
    queue.addOperation([] {
        heaptest::leaveAFreeTopInThisThreadsHeap();
    });
    queue.waitUntilAllOperationsAreFinished();
    const auto deadline = std::chrono::steady_clock::now() + kOperationQueueBound;
    auto within = [&](const std::function<bool()>& done) {
        while (!done())
            if (std::chrono::steady_clock::now() > deadline) return false;
            else std::this_thread::yield();
        return true;
    };
    ASSERT_TRUE(within([&] { return queue.workersForTesting() == std::make_pair(1, 1); }));
    const std::size_t held = mallinfo2().arena;
    foundation::giveFreedMemoryBack();
    EXPECT_TRUE(within([&] { return mallinfo2().arena + (std::size_t(6) << 20) <= held; }))
        << held << " bytes held, " << mallinfo2().arena << " now";
    // The worker stays; it may still be on its way back to waiting.
    EXPECT_TRUE(within([&] { return queue.workersForTesting() == std::make_pair(1, 1); }))
        << "the worker stays";
}

// The process's anonymous resident memory (heaps and stacks), in bytes.
std::size_t anonymousBytes() {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Anonymous:", 0) == 0) return std::stoul(line.substr(10)) << 10;
    return 0;
}

// The main loop's heap trim reaches the JSON reader of a queue's idle worker: the buffers
// that the largest answer it read needed go while it waits for more work, and their pages go
// back to the system (they lie inside the worker's heap, below its top).
TEST_F(OperationQueueTest, AnIdleWorkerLetsItsJSONReaderGoWhenTheHeapIsTrimmed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator replaces the C library's heap";
#endif
    foundation::keepFreedMemoryInTheHeap();
    // About 300 KB, as large as the directory's larger answers: each of the reader's buffers
    // stays under the heap's mmap threshold, so they come from the worker's heap.
    std::string text = "[";
    for (int i = 0; i < 4000; ++i)
        text += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) +
                ",\"name\":\"station " + std::to_string(i) + "\",\"tags\":[1,2,3]}";
    text += "]";
    OperationQueue queue("test.reader", 1);
    std::thread::id parsedOn, lookedOn;
    std::size_t kept = 0, keptAfterTrim = 0;
    queue.addOperation([&] {
        parsedOn = std::this_thread::get_id();
        if (foundation::json::parse(text).ok()) kept = foundation::json::thisThreadsReaderBytes();
    });
    queue.waitUntilAllOperationsAreFinished();
    const auto deadline = std::chrono::steady_clock::now() + kOperationQueueBound;
    auto within = [&](const std::function<bool()>& done) {
        while (!done())
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::yield();
        return true;
    };
    ASSERT_TRUE(within([&] { return queue.workersForTesting() == std::make_pair(1, 1); }));
    malloc_trim(0);  // what the parsed tree left free goes first
    const std::size_t before = anonymousBytes();
    foundation::giveFreedMemoryBack();
    // The worker answers the request before it takes the next piece of work.
    queue.addOperation([&] {
        lookedOn = std::this_thread::get_id();
        keptAfterTrim = foundation::json::thisThreadsReaderBytes();
    });
    queue.waitUntilAllOperationsAreFinished();
    const std::size_t after = anonymousBytes();
    ASSERT_EQ(lookedOn, parsedOn) << "the queue's last worker stays for its next work";
    EXPECT_GE(kept, text.size() * 4);
    EXPECT_EQ(keptAfterTrim, 0u);
    EXPECT_LE(after + kept * 3 / 5, before) << kept << " bytes kept by the reader, " << before
                                        << " bytes resident before, " << after << " after";
}

TEST_F(OperationQueueTest, OperationsHaveNames) {
    auto op = BlockOperation::create([] {});
    op->setName("refresh");
    EXPECT_EQ(op->name(), "refresh");
    EXPECT_TRUE(op->isReady());
    EXPECT_FALSE(op->isExecuting());
    op->start();  // started by hand, outside any queue
    EXPECT_TRUE(op->isFinished());
}

// A queue that gets work now and then keeps its last worker for it rather than making a
// thread for each piece; workers beyond the last still leave when idle.
namespace {

// Until the queue is down to one worker waiting for work (bounded).
void waitForOneIdleWorker(const OperationQueue& q) {
    const auto end = std::chrono::steady_clock::now() + kOperationQueueBound;
    while (q.workersForTesting() != std::pair{1, 1} && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    EXPECT_EQ(q.workersForTesting(), (std::pair{1, 1}));
}

}  // namespace

TEST_F(OperationQueueTest, TheLastWorkerStaysForTheNextPieceOfWork) {
    const double idle = OperationQueue::workerIdleTime();
    OperationQueue::setWorkerIdleTimeForTesting(0);
    {
        OperationQueue q("stays", 2);
        auto threadOfNextPiece = [&] {
            std::promise<pid_t> ran;
            auto tid = ran.get_future();
            q.addOperation([&] { ran.set_value(::gettid()); });
            EXPECT_EQ(tid.wait_for(kOperationQueueBound), std::future_status::ready);
            q.waitUntilAllOperationsAreFinished();
            // The piece is finished before its worker is back waiting for more; a piece
            // added in between may rightly get a thread of its own.
            waitForOneIdleWorker(q);
            return tid.get();
        };
        const pid_t first = threadOfNextPiece();
        EXPECT_EQ(threadOfNextPiece(), first);

        // Two at once: a second worker comes; of the two, one stays.
        std::promise<void> release;
        std::shared_future<void> go = release.get_future().share();
        std::atomic<int> started{0};
        for (int i = 0; i < 2; ++i)
            q.addOperation([&started, go] {
                ++started;
                go.wait();
            });
        const auto end = std::chrono::steady_clock::now() + kOperationQueueBound;
        while (started < 2 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        ASSERT_EQ(started, 2);
        release.set_value();
        q.waitUntilAllOperationsAreFinished();
        waitForOneIdleWorker(q);
        const pid_t after = threadOfNextPiece();
        EXPECT_EQ(threadOfNextPiece(), after);
    }
    OperationQueue::setWorkerIdleTimeForTesting(idle);
}

namespace {

// Touches `bytes` of the calling thread's stack; the lowest address it reached.
[[gnu::noinline]] std::uintptr_t touchStack(std::size_t bytes) {
    auto* deep = static_cast<volatile char*>(__builtin_alloca(bytes));
    for (std::size_t i = 0; i < bytes; i += 1024) deep[i] = 1;
    return reinterpret_cast<std::uintptr_t>(deep);
}

bool resident(std::uintptr_t address) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    unsigned char in = 0;
    if (::mincore(reinterpret_cast<void*>(address & ~(page - 1)), page, &in) != 0) return true;
    return in & 1;
}

}  // namespace

// The worker that stays gives back the stack its deepest piece of work needed.
TEST_F(OperationQueueTest, AnIdleLastWorkerGivesBackTheStackItsWorkNeeded) {
    OperationQueue q("deep", 1);
    std::atomic<std::uintptr_t> deepest{0};
    q.addOperation([&] { deepest = touchStack(1 << 20); });
    q.waitUntilAllOperationsAreFinished();
    ASSERT_NE(deepest.load(), 0u);
    const auto end = std::chrono::steady_clock::now() + kOperationQueueBound;
    while (resident(deepest) && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    EXPECT_FALSE(resident(deepest));
    // And it still serves the next piece.
    std::promise<void> ran;
    q.addOperation([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(kOperationQueueBound), std::future_status::ready);
}
