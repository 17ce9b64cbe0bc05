#include "foundation/Shutdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "foundation/Dispatch.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"

using foundation::OperationQueue;
using foundation::RunLoop;
using foundation::Shutdown;
namespace dispatch = foundation::dispatch;

namespace {

int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

// Each check runs in a process of its own: the steps end the process's shared pools.

TEST(ShutdownDeathTest, StepsRunInOrderWhileTheMainLoopTurns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string order;
            Shutdown::addStep(Shutdown::Workers, "c", [&] { order += 'c'; });
            Shutdown::addStep(Shutdown::Clients, "a", [&] {
                // A step may need the main thread: the loop keeps turning meanwhile.
                dispatch::mainSync([&] { order += RunLoop::isMainThread() ? 'a' : '?'; });
                Shutdown::addStep(Shutdown::Stores, "b2", [&] { order += '2'; });
            });
            Shutdown::addStep(Shutdown::Stores, "b", [&] { order += 'b'; });
            Shutdown::run(RunLoop::main());
            std::exit(order == "ab2c" && Shutdown::isRunning() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// Counts the worker threads that touched it and those whose thread-local state was torn down:
// a joined thread has ended completely, its thread-local destructors included.
std::atomic<int> gWorkersTouched{0};
std::atomic<int> gWorkersEnded{0};
struct WorkerMark {
    WorkerMark() { ++gWorkersTouched; }
    ~WorkerMark() { ++gWorkersEnded; }
};
thread_local WorkerMark* tMark = nullptr;
void markWorker() {
    thread_local WorkerMark mark;
    tMark = &mark;
}

// Work still queued at the end runs to its end, its worker threads are joined before main
// returns (none is left to run while exit handlers destroy statics), and work offered
// afterwards is refused.
TEST(ShutdownDeathTest, QueuedWorkIsDrainedAndEveryWorkerJoined) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static Gate gate;  // outlives everything the workers touch
            std::atomic<int> ran{0};
            OperationQueue queue("test.serial", 1);
            for (int i = 0; i < 8; ++i) {
                dispatch::globalAsync([&] {
                    markWorker();
                    gate.wait();
                    ++ran;
                });
            }
            queue.addOperation([&] {
                markWorker();
                gate.wait();
            });
            Shutdown::addStep(Shutdown::Clients, "own queue", [&] {
                gate.release();
                queue.shutDown();
            });
            Shutdown::run(RunLoop::main());
            std::atomic<bool> late{false};
            dispatch::globalAsync([&] { late = true; });
            auto refused = foundation::BlockOperation::create([&] { late = true; });
            queue.addOperation(refused);
            const int threads = threadCount();
            int code = 0;
            if (ran != 8) code = 10 + ran;
            else if (threads != 1) code = 30 + threads;
            else if (gWorkersEnded != gWorkersTouched) code = 4;
            else if (late || !refused->isFinished() || !refused->isCancelled()) code = 3;
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

// A step that never ends leaves a worker running: the process ends with status 1 at the
// bound, without running exit handlers under it.
TEST(ShutdownDeathTest, AStepThatNeverEndsEndsTheProcessWithoutExitHandlers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] { std::_Exit(3); });
            static Gate never;
            Shutdown::addStep(Shutdown::Stores, "stuck store", [] { never.wait(); });
            Shutdown::run(RunLoop::main(), 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "stuck store");
}

}  // namespace
