/*
 * Runs blocks on the main run loop, on a process-wide worker pool, or on serial queues that have
 * at most one worker thread each. Delayed work waits on timers of the main loop, and a serial
 * queue's delayed block is handed from there to the queue. The synchronous calls queue a wrapper,
 * wait for it and rethrow its exception, but run the block directly when already on the target
 * thread. Delayed performs are also listed in a mutex-guarded registry, so they can be cancelled
 * by target and selector.
 */
#include "foundation/Dispatch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <thread>
#include <vector>

#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/Shutdown.h"

namespace foundation::dispatch {

void mainAsync(Block block) { RunLoop::main().async(std::move(block)); }

void mainAfter(double seconds, Block block) {
    Timer::scheduledTimer(RunLoop::main(), seconds, false,
                          [block = std::move(block)](Timer&) { block(); });
}

// Off the main thread the caller waits until the main loop gets to the block, so it must not hold
// a lock the main thread needs before then.
void mainSync(const Block& block) {
    if (RunLoop::isMainThread()) {
        block();
        return;
    }
    struct Wait {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
    };
    // Shared, because the waiter may wake and return while the main thread is still leaving the
    // wrapper and releasing the mutex.
    auto wait = std::make_shared<Wait>();
    // Capturing the block by reference works because the caller stays in this function until done
    // is set.
    RunLoop::main().async([wait, &block] {
        try {
            block();
        } catch (...) {
            wait->error = std::current_exception();
        }
        std::lock_guard lock(wait->mutex);
        wait->done = true;
        wait->cv.notify_all();
    });
    std::unique_lock lock(wait->mutex);
    wait->cv.wait(lock, [&] { return wait->done; });
    if (wait->error) std::rethrow_exception(wait->error);
}

namespace {

OperationQueue& globalQueue() {
    static OperationQueue* queue = [] {
        // hardware_concurrency may return 0 when the count is unknown; max then gives 2.
        auto* q = new OperationQueue(
            "global", static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
        // Never destroyed; at the end what is queued still runs (it may release resources),
        // then later blocks are refused and the workers joined.
        Shutdown::addStep(Shutdown::Workers, "global worker pool", [q] {
            q->waitUntilAllOperationsAreFinished();
            q->shutDown();
        });
        return q;
    }();
    return *queue;
}

}  // namespace

void globalAsync(Block block) { globalQueue().addOperation(std::move(block)); }

// --- SerialQueue ---

namespace {
// The Impl whose worker is the current thread, null on other threads. isCurrent compares against
// it.
thread_local const void* tlsSerialQueue = nullptr;
}

// State shared by the queue and its worker; the mutex guards the blocks and both flags.
struct SerialQueue::Impl {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Block> blocks;
    bool stopping = false;
    bool joining = false;  // finishAndJoin holds the worker
    std::thread thread;

    void startWorker(const std::shared_ptr<Impl>& self) {
        // The worker keeps the state alive, so it may outlive a queue destroyed by its own
        // block.
        thread = std::thread([impl = self] { impl->runWorker(); });
    }

    void runWorker() {
        tlsSerialQueue = this;
        std::unique_lock lock(mutex);
        for (;;) {
            // Setting stopping ends the wait but not the work: queued blocks still run in order
            // until the deque is empty.
            cv.wait(lock, [&] { return stopping || !blocks.empty(); });
            if (blocks.empty()) return;  // stopping, and everything ran
            Block block = std::move(blocks.front());
            blocks.pop_front();
            // Unlocked while the block runs, so that it can queue more blocks on this same queue.
            lock.unlock();
            block();
            block = nullptr;  // captured state is released on the queue's thread
            lock.lock();
        }
    }
};

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), impl_(std::make_shared<Impl>()) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->cv.notify_all();
    }
    if (!impl_->thread.joinable()) return;
    if (impl_->thread.get_id() == std::this_thread::get_id()) {
        // Destroyed by one of its own blocks: the worker (which holds the state) finishes
        // the queue on its own.
        impl_->thread.detach();
        return;
    }
    // Waits for the blocks still queued, since the worker returns only once the deque is empty.
    impl_->thread.join();
}

void SerialQueue::async(Block block) {
    std::lock_guard lock(impl_->mutex);
    impl_->blocks.push_back(std::move(block));
    // The worker starts with the first block. During finishAndJoin the thread member is empty
    // though the old worker may still run, so joining prevents a second worker that would break
    // the serial order.
    if (!impl_->thread.joinable() && !impl_->joining) impl_->startWorker(impl_);
    impl_->cv.notify_one();
}

// Drains the queue and leaves it usable, as a later async starts a new worker. On the queue's own
// worker it does nothing, because a thread cannot join itself. A second caller returns without
// waiting while another is joining.
void SerialQueue::finishAndJoin() {
    if (isCurrent()) return;
    std::thread worker;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->joining || !impl_->thread.joinable()) return;
        impl_->stopping = true;
        impl_->joining = true;
        // Moved out so that the join happens without the mutex, which the worker needs in order to
        // finish.
        worker = std::move(impl_->thread);
        impl_->cv.notify_all();
    }
    worker.join();
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = false;
    impl_->joining = false;
    // Blocks queued after the worker's last look at the queue.
    if (!impl_->blocks.empty()) impl_->startWorker(impl_);
}

void SerialQueue::sync(const Block& block) {
    // On the queue's own worker the block runs at once, ahead of those queued; waiting there would
    // never end.
    if (isCurrent()) {
        block();
        return;
    }
    struct Wait {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
    };
    auto wait = std::make_shared<Wait>();
    async([wait, &block] {
        try {
            block();
        } catch (...) {
            wait->error = std::current_exception();
        }
        std::lock_guard lock(wait->mutex);
        wait->done = true;
        wait->cv.notify_all();
    });
    std::unique_lock lock(wait->mutex);
    wait->cv.wait(lock, [&] { return wait->done; });
    if (wait->error) std::rethrow_exception(wait->error);
}

void SerialQueue::after(double seconds, Block block) {
    // Held weakly, so a pending delay does not keep a destroyed queue's state alive; the block is
    // then dropped.
    std::weak_ptr<Impl> weak = impl_;
    mainAfter(seconds, [weak, block = std::move(block)] {
        auto impl = weak.lock();
        if (!impl) return;
        std::lock_guard lock(impl->mutex);
        if (impl->stopping) return;
        impl->blocks.push_back(block);
        impl->cv.notify_one();
    });
}

bool SerialQueue::isCurrent() const { return tlsSerialQueue == impl_.get(); }

// --- perform after delay ---

namespace {

struct PerformRequest {
    // Compared by address and never dereferenced.
    const void* target;
    std::string selector;
    std::shared_ptr<Timer> timer;
};

struct PerformRequests {
    std::mutex mutex;
    std::vector<PerformRequest> requests;
};

// Never destroyed, so a timer firing late in the process still finds the registry.
PerformRequests& performRequests() {
    static PerformRequests* r = new PerformRequests;
    return *r;
}

}  // namespace

void performAfterDelay(const void* target, std::string_view selector, double seconds, Block block) {
    auto& registry = performRequests();
    auto timer = std::make_shared<Timer>(seconds, false, [block = std::move(block)](Timer& t) {
        auto& registry = performRequests();
        {
            // The request removes itself before its block runs, and the lock is released in
            // between, so the block may schedule or cancel performs without deadlock.
            std::lock_guard lock(registry.mutex);
            auto& r = registry.requests;
            r.erase(std::remove_if(r.begin(), r.end(),
                                   [&](const PerformRequest& p) { return p.timer.get() == &t; }),
                    r.end());
        }
        block();
    });
    {
        // Registered before the timer joins the loop, so the entry is already there when the timer
        // fires and removes it.
        std::lock_guard lock(registry.mutex);
        registry.requests.push_back({target, std::string(selector), timer});
    }
    RunLoop::main().addTimer(timer);
}

void cancelPreviousPerformRequests(const void* target, std::string_view selector) {
    auto& registry = performRequests();
    std::vector<std::shared_ptr<Timer>> cancelled;
    {
        std::lock_guard lock(registry.mutex);
        auto& r = registry.requests;
        // Requests to keep go to the front in their old order. With (A, "x"), (A, "y") and (B,
        // "x"), cancelling A with "x" keeps the last two; cancelling A with an empty selector
        // keeps only (B, "x").
        auto it = std::stable_partition(r.begin(), r.end(), [&](const PerformRequest& p) {
            return !(p.target == target && (selector.empty() || p.selector == selector));
        });
        for (auto i = it; i != r.end(); ++i) cancelled.push_back(std::move(i->timer));
        r.erase(it, r.end());
    }
    // Invalidated after the lock is released, so nothing that runs as a result can block on the
    // registry's mutex.
    for (auto& t : cancelled) t->invalidate();
}

}  // namespace foundation::dispatch
