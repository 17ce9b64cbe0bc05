#include "foundation/OperationQueue.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <vector>

#include "foundation/HeapPolicy.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"

namespace foundation {

namespace {

// Idle worker threads (but a queue's last) park this long for more work before they exit.
std::atomic<double> gWorkerIdleTime{2.0};

thread_local OperationQueue* tlsQueue = nullptr;
// The queue state whose worker this thread is, if any.
thread_local const void* tlsWorkerOf = nullptr;

const Logger& operationQueueLog() {
    static const Logger* l = new Logger("foundation", "OperationQueue");
    return *l;
}

// Read once: the count comes from sysfs, and every kick of a default-width queue asks.
int defaultConcurrency() {
    static const int count = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return count;
}

// Gives back the pages of the calling thread's stack below its current frame, as the thread
// library does when a thread ends: a worker that stays while idle would otherwise keep the
// deepest stack any of its work ever needed (SQLite, JSON, TLS: hundreds of kB each).
void releaseUnusedStack() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* base = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attr, &base, &size) == 0;
    pthread_attr_destroy(&attr);
    if (!known || !base) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    constexpr std::uintptr_t kKept = 64 * 1024;  // the frames of this loop and what it calls
    const std::uintptr_t low = (reinterpret_cast<std::uintptr_t>(base) + page - 1) & ~(page - 1);
    if (here < low + kKept + page) return;
    const std::uintptr_t high = (here - kKept) & ~(page - 1);
    if (high > low) ::madvise(reinterpret_cast<void*>(low), high - low, MADV_DONTNEED);
}

// Asked for by the main loop's heap trims: each idle worker gives its heap's free top back once
// per request (a worker at rest holds what the busiest piece of work on its heap left free).
std::atomic<std::uint64_t> gHeapTopRequests{0};

}  // namespace

struct Operation::State {
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    bool executing = false;
    bool done = false;  // finished and the completion block has run
    std::function<void()> completion;
    std::vector<std::shared_ptr<Operation>> dependencies;
    std::vector<std::weak_ptr<Operation>> dependents;
    std::string name;
    std::weak_ptr<OperationQueue::Impl> queue;
    bool queued = false;
};

struct OperationQueue::Impl : std::enable_shared_from_this<OperationQueue::Impl> {
    struct Entry {
        std::shared_ptr<Operation> op;
        bool started = false;
    };

    // The queues made and not yet gone, for the heap trims' requests.
    static std::mutex& liveQueuesMutex() {
        static auto* m = new std::mutex;
        return *m;
    }
    static std::vector<std::weak_ptr<Impl>>& liveQueues() {
        static auto* v = new std::vector<std::weak_ptr<Impl>>;
        return *v;
    }
    static void askIdleWorkersForTheirHeapTops() {
        gHeapTopRequests.fetch_add(1);
        std::vector<std::shared_ptr<Impl>> queues;
        {
            std::lock_guard lock(liveQueuesMutex());
            for (const auto& q : liveQueues())
                if (auto impl = q.lock()) queues.push_back(std::move(impl));
        }
        for (const auto& q : queues) {
            std::lock_guard lock(q->mutex);
            if (q->idleWorkers > 0) q->workCv.notify_all();
        }
    }

    OperationQueue* owner = nullptr;
    bool isMain = false;
    mutable std::mutex mutex;
    std::condition_variable workCv;  // idle workers wait here
    std::condition_variable doneCv;  // operations finished, workers exited
    std::deque<Entry> entries;       // added and not finished, in order
    std::string name;
    int maxConcurrent = kDefaultMaxConcurrentOperationCount;
    bool suspended = false;
    bool stopping = false;
    int running = 0;
    int workers = 0;
    int idleWorkers = 0;
    int mainPumps = 0;      // main-loop blocks queued that will each start one operation
    bool shutDown = false;  // refuses new operations for good
    // Worker threads are joined, not detached: one that left its loop is joined by the next
    // spawn or by shutDown, so no worker of a shut-down queue runs past it.
    std::vector<std::thread> threads;
    std::vector<std::thread::id> exited;

    ~Impl() {
        // The last reference may go on one of the queue's own workers (it cannot join
        // itself); the other threads have left their loop by then.
        for (auto& t : threads) {
            if (!t.joinable()) continue;
            if (t.get_id() == std::this_thread::get_id())
                t.detach();
            else
                t.join();
        }
    }

    // Caller holds `mutex`. Joins the workers that left their loop; they hold no lock any
    // more, so this returns at once.
    void reapExited() {
        for (const auto id : exited) {
            auto it = std::find_if(threads.begin(), threads.end(),
                                   [&](const std::thread& t) { return t.get_id() == id; });
            if (it == threads.end()) continue;
            it->join();
            threads.erase(it);
        }
        exited.clear();
    }

    int limit() const {
        if (isMain) return 1;
        return maxConcurrent < 0 ? defaultConcurrency() : maxConcurrent;
    }

    static bool ready(const Operation& op) {
        auto& s = *op.state_;
        if (s.cancelled.load()) return true;
        std::lock_guard lock(s.mutex);
        return std::all_of(s.dependencies.begin(), s.dependencies.end(),
                           [](const auto& d) { return d->state_->finished.load(); });
    }

    // Caller holds `mutex`.
    int startableCount() const {
        if (suspended || stopping) return 0;
        const int free = limit() - running;
        int n = 0;
        for (const auto& e : entries) {
            if (n >= free) break;
            if (!e.started && ready(*e.op)) ++n;
        }
        return n;
    }

    // Caller holds `mutex`. Takes the first ready operation if a slot is free.
    std::shared_ptr<Operation> takeNext() {
        if (suspended || stopping || running >= limit()) return nullptr;
        for (auto& e : entries) {
            if (!e.started && ready(*e.op)) {
                e.started = true;
                ++running;
                return e.op;
            }
        }
        return nullptr;
    }

    // Caller holds `mutex`. Gets a thread (or a main-loop pass) for work that can start.
    void kick() {
        const int startable = startableCount();
        if (startable == 0) return;
        if (isMain) {
            if (mainPumps < startable) postMainPump();
            return;
        }
        if (idleWorkers > 0) workCv.notify_all();
        reapExited();
        for (int spawn = startable - idleWorkers; spawn > 0 && workers < limit(); --spawn) {
            ++workers;
            threads.emplace_back([self = shared_from_this()] { self->workerLoop(); });
        }
    }

    // Caller holds `mutex`.
    void postMainPump() {
        ++mainPumps;
        RunLoop::main().async([self = shared_from_this()] {
            std::shared_ptr<Operation> op;
            {
                std::lock_guard lock(self->mutex);
                --self->mainPumps;
                op = self->takeNext();
            }
            if (op) self->runOperation(op);
        });
    }

    void workerLoop() {
        tlsWorkerOf = this;
        std::uint64_t heapTopRequests = gHeapTopRequests.load();
        std::unique_lock lock(mutex);
        for (;;) {
            if (auto op = takeNext()) {
                lock.unlock();
                runOperation(op);
                op.reset();
                lock.lock();
                continue;
            }
            if (stopping) break;
            ++idleWorkers;
            auto workOrStop = [&] {
                return stopping || startableCount() > 0 ||
                       gHeapTopRequests.load() != heapTopRequests;
            };
            // The last worker stays until the queue ends: a queue that gets a piece of work
            // now and then (a finished request, a poll's answer) would otherwise make a
            // thread for each piece and wake once more to end it. The others leave when idle.
            bool woke = true;
            if (workers == 1) {
                if (!workOrStop()) releaseUnusedStack();
                workCv.wait(lock, workOrStop);
            } else
                woke = workCv.wait_for(lock, std::chrono::duration<double>(gWorkerIdleTime.load()),
                                       workOrStop);
            --idleWorkers;
            if (const auto requests = gHeapTopRequests.load(); requests != heapTopRequests) {
                heapTopRequests = requests;
                lock.unlock();
                giveThisThreadsHeapTopBack();
                lock.lock();
                continue;
            }
            if (!woke && workers > 1) break;
        }
        --workers;
        exited.push_back(std::this_thread::get_id());
        doneCv.notify_all();
        // The thread's heap outlives it (the next new thread takes it over) with its top.
        lock.unlock();
        giveThisThreadsHeapTopBack();
    }

    void runOperation(const std::shared_ptr<Operation>& op) {
        OperationQueue* previous = tlsQueue;
        tlsQueue = owner;
        try {
            if (op->isCancelled()) {
                op->finish();
            } else {
                op->start();
            }
        } catch (const std::exception& e) {
            operationQueueLog().error("operation '" + op->name() + "' threw: " + e.what());
            op->finish();
        } catch (...) {
            operationQueueLog().error("operation '" + op->name() + "' threw");
            op->finish();
        }
        tlsQueue = previous;
    }

    void operationFinished(const Operation* op) {
        std::lock_guard lock(mutex);
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.op.get() == op; });
        if (it == entries.end()) return;
        if (it->started) --running;
        entries.erase(it);
        doneCv.notify_all();
        kick();
    }

    void kickLocked() {
        std::lock_guard lock(mutex);
        kick();
    }
};

// --- Operation ---

Operation::Operation() : state_(std::make_shared<State>()) {}

Operation::~Operation() = default;

void Operation::start() {
    if (isCancelled()) {
        finish();
        return;
    }
    setExecuting();
    main();
    finish();
}

void Operation::cancel() {
    if (state_->cancelled.exchange(true)) return;
    std::shared_ptr<OperationQueue::Impl> queue;
    {
        std::lock_guard lock(state_->mutex);
        queue = state_->queue.lock();
    }
    if (queue) queue->kickLocked();  // a cancelled operation is ready at once
}

bool Operation::isCancelled() const { return state_->cancelled.load(); }

bool Operation::isExecuting() const {
    std::lock_guard lock(state_->mutex);
    return state_->executing;
}

bool Operation::isFinished() const { return state_->finished.load(); }

bool Operation::isReady() const { return OperationQueue::Impl::ready(*this); }

void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(state_->mutex);
    state_->completion = std::move(block);
}

void Operation::addDependency(const std::shared_ptr<Operation>& op) {
    if (!op || op.get() == this) return;
    {
        std::lock_guard lock(op->state_->mutex);
        if (!op->state_->finished.load()) op->state_->dependents.push_back(weak_from_this());
    }
    std::lock_guard lock(state_->mutex);
    state_->dependencies.push_back(op);
}

void Operation::setName(std::string name) {
    std::lock_guard lock(state_->mutex);
    state_->name = std::move(name);
}

std::string Operation::name() const {
    std::lock_guard lock(state_->mutex);
    return state_->name;
}

void Operation::waitUntilFinished() {
    std::shared_ptr<OperationQueue::Impl> queue;
    {
        std::lock_guard lock(state_->mutex);
        queue = state_->queue.lock();
    }
    auto isDone = [this] {
        std::lock_guard lock(state_->mutex);
        return state_->done;
    };
    if (queue && queue->isMain && RunLoop::isMainThread()) {
        // Its work runs on this thread's loop: keep the loop going meanwhile.
        RunLoop::main().runUntil(isDone, 1e18);
        return;
    }
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->done; });
}

void Operation::setExecuting() {
    std::lock_guard lock(state_->mutex);
    if (!state_->finished.load()) state_->executing = true;
}

void Operation::finish() {
    auto self = weak_from_this().lock();  // the queue may hold the last reference
    std::function<void()> completion;
    std::vector<std::weak_ptr<Operation>> dependents;
    std::shared_ptr<OperationQueue::Impl> queue;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->finished.load()) return;
        state_->finished.store(true);
        state_->executing = false;
        completion = std::move(state_->completion);
        state_->completion = nullptr;
        dependents.swap(state_->dependents);
        queue = state_->queue.lock();
    }
    if (completion) completion();
    {
        std::lock_guard lock(state_->mutex);
        state_->done = true;
        state_->cv.notify_all();
    }
    for (const auto& weak : dependents) {
        auto dependent = weak.lock();
        if (!dependent) continue;
        std::shared_ptr<OperationQueue::Impl> q;
        {
            std::lock_guard lock(dependent->state_->mutex);
            q = dependent->state_->queue.lock();
        }
        if (q && q != queue) q->kickLocked();
    }
    if (queue) queue->operationFinished(this);  // also kicks this queue
}

// --- BlockOperation ---

std::shared_ptr<BlockOperation> BlockOperation::create(std::function<void()> block) {
    return std::make_shared<BlockOperation>(std::move(block));
}

BlockOperation::BlockOperation(std::function<void()> block) : block_(std::move(block)) {}

void BlockOperation::main() {
    if (block_) block_();
}

// --- OperationQueue ---

OperationQueue& OperationQueue::main() {
    static OperationQueue* queue = [] {
        auto* q = new OperationQueue("main", 1);
        q->impl_->isMain = true;
        return q;
    }();
    return *queue;
}

OperationQueue::OperationQueue(std::string name, int maxConcurrentOperationCount)
    : impl_(std::make_shared<Impl>()) {
    static const bool heapTopsAsked = [] {
        setThreadHeapTopRequest(&Impl::askIdleWorkersForTheirHeapTops);
        return true;
    }();
    (void)heapTopsAsked;
    {
        std::lock_guard lock(Impl::liveQueuesMutex());
        auto& live = Impl::liveQueues();
        std::erase_if(live, [](const auto& q) { return q.expired(); });
        live.push_back(impl_);
    }
    impl_->owner = this;
    impl_->name = std::move(name);
    impl_->maxConcurrent = maxConcurrentOperationCount;
}

OperationQueue::~OperationQueue() { shutDown(); }

double OperationQueue::workerIdleTime() { return gWorkerIdleTime.load(); }

void OperationQueue::setWorkerIdleTimeForTesting(double seconds) { gWorkerIdleTime = seconds; }

std::pair<int, int> OperationQueue::workersForTesting() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->workers, impl_->idleWorkers};
}

void OperationQueue::shutDown() {
    std::vector<std::shared_ptr<Operation>> notStarted;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->shutDown = true;
        for (const auto& e : impl_->entries) {
            if (!e.started) notStarted.push_back(e.op);
        }
        impl_->workCv.notify_all();
    }
    for (const auto& op : notStarted) {
        op->state_->cancelled.store(true);
        op->finish();
    }
    // The last reference may go in a block running on this queue's own worker: that worker
    // cannot wait for itself, nor for the operation it is running.
    const bool onOwnWorker = tlsWorkerOf == impl_.get();
    std::unique_lock lock(impl_->mutex);
    auto drained = [&] {
        if (onOwnWorker) return impl_->workers <= 1;
        return impl_->entries.empty() && impl_->workers == 0;
    };
    if (!impl_->doneCv.wait_for(lock, std::chrono::seconds(5), drained)) {
        // An operation that never ends would hang here for good: say which one.
        std::string names;
        for (const auto& e : impl_->entries)
            names += (names.empty() ? "" : ", ") + (e.op->name().empty() ? "?" : e.op->name()) +
                     "@" + typeid(*e.op).name();
        operationQueueLog().error("queue '" + impl_->name + "' still waits for: " + names);
        impl_->doneCv.wait(lock, drained);
    }
    std::vector<std::thread> threads;
    for (auto& t : impl_->threads) {
        if (t.get_id() != std::this_thread::get_id()) threads.push_back(std::move(t));
    }
    std::erase_if(impl_->threads, [](const std::thread& t) { return !t.joinable(); });
    impl_->exited.clear();
    lock.unlock();
    for (auto& t : threads) t.join();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> op) {
    if (!op) return;
    {
        std::lock_guard lock(op->state_->mutex);
        if (op->state_->queued || op->state_->finished.load()) return;
        op->state_->queued = true;
        op->state_->queue = impl_;
    }
    std::unique_lock lock(impl_->mutex);
    if (impl_->shutDown) {
        // Refused: it ends cancelled, without running, and its completion block still runs.
        lock.unlock();
        op->state_->cancelled.store(true);
        op->finish();
        return;
    }
    impl_->entries.push_back({std::move(op), false});
    if (impl_->isMain) {
        // One main-loop pass per operation keeps its place among dispatch::mainAsync blocks.
        if (!impl_->suspended) impl_->postMainPump();
        return;
    }
    impl_->kick();
}

void OperationQueue::addOperation(std::function<void()> block) {
    addOperation(BlockOperation::create(std::move(block)));
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::shared_ptr<Operation>> ops;
    ops.reserve(impl_->entries.size());
    for (const auto& e : impl_->entries) ops.push_back(e.op);
    return ops;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->entries.size();
}

void OperationQueue::cancelAllOperations() {
    for (const auto& op : operations()) op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    if (impl_->isMain && RunLoop::isMainThread()) {
        RunLoop::main().runUntil([this] { return operationCount() == 0; }, 1e18);
        return;
    }
    std::unique_lock lock(impl_->mutex);
    impl_->doneCv.wait(lock, [&] { return impl_->entries.empty(); });
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    std::lock_guard lock(impl_->mutex);
    impl_->maxConcurrent = count;
    impl_->kick();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->maxConcurrent;
}

void OperationQueue::setSuspended(bool suspended) {
    std::lock_guard lock(impl_->mutex);
    impl_->suspended = suspended;
    if (!suspended) impl_->kick();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->suspended;
}

void OperationQueue::setName(std::string name) {
    std::lock_guard lock(impl_->mutex);
    impl_->name = std::move(name);
}

std::string OperationQueue::name() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->name;
}

OperationQueue* OperationQueue::current() {
    if (tlsQueue) return tlsQueue;
    return RunLoop::isMainThread() ? &main() : nullptr;
}

}  // namespace foundation
