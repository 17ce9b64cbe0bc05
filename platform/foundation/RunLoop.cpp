/*
 * Runs a thread's queued blocks, timers and idle blocks, and sleeps between them. Each public way
 * of running the loop goes through Impl::pass(), which does the work, and the real-time ones call
 * Impl::wait() when a pass found nothing to do. Other threads change the queues and timers under
 * Impl::mutex and then call changed(), which raises `generation` and ends the sleep. Blocks run
 * with no lock held, so they may queue work, touch timers or run the loop again. Where a loop's
 * mutex and a timer's are held together, the loop's is taken first.
 */
#include "foundation/RunLoop.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/HeapPolicy.h"
#include "foundation/Log.h"

namespace foundation {

namespace runloop_detail {

using SteadyTime = std::chrono::steady_clock::time_point;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Timers due within this much of the clock count as due: keeps virtual-time tests free of
// floating-point surprises (0.1 * 3 != 0.3).
constexpr double kEpsilon = 1e-9;
// Must stay above zero: fireOneDueTimer() divides by the interval to count missed firings.
constexpr double kMinimumRepeatInterval = 0.0001;
// runUntil re-checks its condition at least this often while it waits.
constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr int kMaxIdlePasses = 100000;

const Logger& runLoopLog() {
    static const Logger* l = new Logger("foundation", "RunLoop");
    return *l;
}

}  // namespace runloop_detail

using namespace runloop_detail;

// `valid` is atomic so that it can be read without the mutex. `block` is set by the constructor
// and not changed afterwards, so it is called without the mutex too.
struct Timer::State {
    std::atomic<bool> valid{false};
    std::mutex mutex;  // guards the schedule and the loop
    double base = 0;   // monotonic time of the first firing
    // Number of intervals from `base` to `next`. Multiplying it out for each firing keeps rounding
    // errors from adding up, as repeated addition would.
    std::uint64_t count = 0;
    double next = kInfinity;  // kInfinity while a one-shot timer runs its block
    double tolerance = 0;
    std::uint64_t seq = 0;
    std::weak_ptr<RunLoop::Impl> loop;
    Block block;
};

// Shared, so that an invalidate() on another thread can finish its call while the RunLoop itself
// goes away.
struct RunLoop::Impl {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<RunLoop::Block> queue;
    std::deque<RunLoop::Block> idle;
    std::vector<std::shared_ptr<Timer>> timers;
    std::uint64_t nextSeq = 1;
    std::uint64_t generation = 0;  // bumped on every change a waiting loop must see
    bool stopRequested = false;
    RunLoopWaiter* waiter = nullptr;
    bool waiterSleeping = false;  // the loop sleeps in waiter->wait()
    // The main loop gives the heap's freed memory back when it goes to sleep after work.
    bool isMain = false;
    HeapTrimSchedule trims;

    // Caller holds `mutex`. A sleep on `cv` compares `generation` with its own snapshot, so a
    // change between snapshot and sleep is not lost. wake() runs under the lock, so a waiter must
    // not call back into this loop from it.
    void changed() {
        ++generation;
        cv.notify_all();
        if (waiterSleeping) waiter->wake();
    }

    bool hasWork() const { return stopRequested || !queue.empty() || !idle.empty(); }

    // Caller holds `mutex`. The earliest valid timer at or before `limit`, by (time, order).
    std::shared_ptr<Timer> earliestTimer(double limit, double* when = nullptr) {
        std::shared_ptr<Timer> best;
        double bestTime = kInfinity;
        std::uint64_t bestSeq = 0;
        for (const auto& t : timers) {
            if (!t->state_->valid.load()) continue;
            std::lock_guard tl(t->state_->mutex);
            const double next = t->state_->next;
            // kEpsilon lets a timer at 0.30000000000000004 count as due at 0.3. An infinite limit
            // also lets through a one-shot timer whose block is running, so callers that pass one
            // read `when` and ignore the returned timer.
            if (next > limit + kEpsilon) continue;
            if (!best || next < bestTime || (next == bestTime && t->state_->seq < bestSeq)) {
                best = t;
                bestTime = next;
                bestSeq = t->state_->seq;
            }
        }
        if (when) *when = bestTime;
        return best;
    }

    // The monotonic time a loop out of work sleeps until: the earliest end of a timer's
    // window, so that one wake fires every timer whose window it falls in.
    double wakeTime() {
        double wake = kInfinity;
        for (const auto& t : timers) {
            if (!t->state_->valid.load()) continue;
            std::lock_guard tl(t->state_->mutex);
            // With windows 1.0 to 1.5 and 1.2 to 1.2 this gives 1.2: the first timer waits a
            // little and both fire after one wake.
            wake = std::min(wake, t->state_->next + t->state_->tolerance);
        }
        return wake;
    }

    // Fires the earliest due timer, if any.
    bool fireOneDueTimer() {
        std::shared_ptr<Timer> timer;
        {
            std::lock_guard lock(mutex);
            const double now = Clock::current().monotonic();
            timer = earliestTimer(now);
            if (!timer) return false;
            auto& s = *timer->state_;
            // The next time is set before the block runs, so a block that runs the loop again does
            // not get the same firing twice.
            std::lock_guard tl(s.mutex);
            if (timer->repeats_) {
                const double interval = timer->interval_;
                s.count += 1;
                double next = s.base + interval * static_cast<double>(s.count);
                // With base 10, interval 1 and count 0, a pass at 13.4 first gets next = 11,
                // already past. floor(3.4) + 1 then gives count 4 and next = 14, so 11, 12 and 13
                // are skipped.
                if (next <= now + kEpsilon) {
                    // The loop fell behind: skip the missed firings, keep the schedule.
                    s.count = static_cast<std::uint64_t>(std::floor((now - s.base) / interval)) + 1;
                    next = s.base + interval * static_cast<double>(s.count);
                    // The division can round down: 0.3 / 0.1 is 2.9999999999999996, so with base 0
                    // and now 0.3 count becomes 3 and next is 0.30000000000000004, still due. One
                    // more step gives 0.4.
                    if (next <= now + kEpsilon) {
                        s.count += 1;
                        next = s.base + interval * static_cast<double>(s.count);
                    }
                }
                s.next = next;
            } else {
                // The timer stays valid while its block runs; infinity keeps a nested pass from
                // choosing it again.
                s.next = kInfinity;
            }
        }
        timer->state_->block(*timer);
        if (!timer->repeats_) timer->invalidate();
        return true;
    }

    // One pass: the async blocks queued before it began, one due timer, then idle blocks
    // while nothing else is pending. Returns whether anything ran.
    bool pass() {
        bool ran = false;
        std::size_t n;
        {
            std::lock_guard lock(mutex);
            // Blocks queued by these blocks wait for the next pass, so one that re-queues itself
            // cannot keep timers from firing.
            n = queue.size();
        }
        for (std::size_t i = 0; i < n; ++i) {
            RunLoop::Block block;
            {
                std::lock_guard lock(mutex);
                if (queue.empty()) break;
                block = std::move(queue.front());
                queue.pop_front();
            }
            block();
            ran = true;
        }
        // One timer per pass: the blocks it queues run before the next due timer fires.
        if (fireOneDueTimer()) ran = true;
        for (;;) {
            RunLoop::Block block;
            {
                std::lock_guard lock(mutex);
                // Checked again before each idle block, because the one before may have queued
                // work or taken time until a timer came due.
                if (idle.empty() || !queue.empty()) break;
                if (earliestTimer(Clock::current().monotonic())) break;
                block = std::move(idle.front());
                idle.pop_front();
            }
            block();
            ran = true;
        }
        if (ran) trims.worked();
        return ran;
    }

    // Before a real-time sleep of `seconds` (infinity: until woken). Returns how long the sleep
    // may last at most: the main loop gives the heap's freed memory back when it rests.
    double maybeTrimHeap(double seconds) {
        if (!isMain) return seconds;
        return trims.beforeSleep(Clock::current().monotonic(), seconds, freedMemoryKept,
                                 giveFreedMemoryBack, bytesFaultedIn);
    }

    // Waits (real time) until something may be ready, `deadline` passes, or a stop is
    // requested.
    void wait(SteadyTime deadline) {
        RunLoopWaiter* w = nullptr;
        {
            std::lock_guard lock(mutex);
            w = waiter;
        }
        if (w && !Clock::current().isVirtual()) {
            waitWith(*w, deadline);
            return;
        }
        std::unique_lock lock(mutex);
        if (hasWork()) return;
        Clock& clock = Clock::current();
        const double now = clock.monotonic();
        double nextTimer = kInfinity;
        earliestTimer(kInfinity, &nextTimer);
        if (nextTimer <= now + kEpsilon) return;
        SteadyTime until = deadline;
        // A virtual clock does not move by sleeping, so its timers set no limit here; `deadline`
        // is still real time.
        if (!clock.isVirtual() && nextTimer != kInfinity) {
            const auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(wakeTime() - now));
            until = std::min(until, std::chrono::steady_clock::now() + delay);
        }
        if (!clock.isVirtual()) {
            const double seconds =
                until == SteadyTime::max()
                    ? kInfinity
                    : std::chrono::duration<double>(until - std::chrono::steady_clock::now())
                          .count();
            // `mutex` is released for the trim, and hasWork() would miss a timer added or removed
            // during it; the changed `generation` shows it. The caller then comes back and works
            // out a new sleep.
            const std::uint64_t before = generation;
            lock.unlock();
            const double most = maybeTrimHeap(seconds);
            lock.lock();
            if (hasWork() || generation != before) return;
            if (most < seconds)
                until = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(most));
        }
        const std::uint64_t g = generation;
        if (until == SteadyTime::max()) {
            cv.wait(lock, [&] { return generation != g; });
        } else {
            cv.wait_until(lock, until, [&] { return generation != g; });
        }
    }

    // Sleeps in the waiter until the next timer, `deadline`, an outside event or new work.
    void waitWith(RunLoopWaiter& w, SteadyTime deadline) {
        w.beforeWaiting();
        std::unique_lock lock(mutex);
        if (hasWork()) return;
        const double now = Clock::current().monotonic();
        double nextTimer = kInfinity;
        earliestTimer(kInfinity, &nextTimer);
        if (nextTimer <= now + kEpsilon) return;
        double seconds = wakeTime() - now;
        if (deadline != SteadyTime::max())
            seconds = std::min(
                seconds,
                std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count());
        if (seconds <= 0) return;
        lock.unlock();
        seconds = maybeTrimHeap(seconds);
        lock.lock();
        if (hasWork()) return;
        // Set under the lock so that changed() calls wake() from here on. That can happen before
        // w.wait() has begun, so a waiter must remember a wake() that comes early.
        waiterSleeping = true;
        lock.unlock();
        const bool slept = w.wait(seconds);
        lock.lock();
        waiterSleeping = false;
        if (slept || hasWork()) return;
        // The waiter could not sleep on its events, so this naps on `cv`, at most 1/60 s with the
        // default pollInterval(), and lets the next turn ask the waiter again.
        const std::uint64_t g = generation;
        cv.wait_for(lock, std::chrono::duration<double>(std::min(seconds, w.pollInterval())),
                    [&] { return generation != g; });
    }

    // Finds the timer by address and ignores one not in the list. Dropping the last reference
    // destroys the timer's block and what it captured, which may call into the loop, so that must
    // happen with `mutex` free.
    void removeTimer(const Timer* timer) {
        std::shared_ptr<Timer> keep;  // released after the lock
        std::lock_guard lock(mutex);
        auto it = std::find_if(timers.begin(), timers.end(),
                               [&](const auto& t) { return t.get() == timer; });
        if (it == timers.end()) return;
        keep = std::move(*it);
        timers.erase(it);
        changed();
    }
};

namespace runloop_detail {
namespace {

thread_local RunLoop* tlsLoop = nullptr;

SteadyTime deadlineAfter(double seconds) {
    // Infinity, NaN and anything from 1e9 s up mean no limit. That also keeps the cast from
    // overflowing: 1e9 s is 1e18 ns, and a signed 64-bit count ends near 9.2e18.
    if (!(seconds < 1e9)) return SteadyTime::max();
    if (seconds <= 0) return std::chrono::steady_clock::now();
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(seconds));
}

}  // namespace

}  // namespace runloop_detail

RunLoop::RunLoop() : impl_(std::make_shared<Impl>()) {}

// Blocks still queued are dropped without running, and scheduled timers become invalid. The timers
// are swapped out first so that their own locks are taken, and they are released, after the loop's
// lock is gone.
RunLoop::~RunLoop() {
    std::vector<std::shared_ptr<Timer>> timers;
    {
        std::lock_guard lock(impl_->mutex);
        timers.swap(impl_->timers);
        impl_->queue.clear();
        impl_->idle.clear();
    }
    for (auto& t : timers) {
        t->state_->valid.store(false);
        std::lock_guard tl(t->state_->mutex);
        t->state_->loop.reset();
    }
    if (tlsLoop == this) tlsLoop = nullptr;
}

RunLoop& RunLoop::main() {
    static RunLoop* loop = [] {
        auto* l = new RunLoop;
        l->impl_->isMain = true;
        tlsLoop = l;
        return l;
    }();
    return *loop;
}

namespace {
// The process's main thread claims the main loop before anything else can run, so a
// worker thread that reaches RunLoop::main() early cannot take it.
[[maybe_unused]] const bool kMainLoopClaimed = (RunLoop::main(), true);
}  // namespace

RunLoop* RunLoop::current() { return tlsLoop; }

bool RunLoop::isMainThread() {
    RunLoop& m = main();
    return tlsLoop == &m;
}

RunLoop& RunLoop::forCurrentThread() {
    if (tlsLoop) return *tlsLoop;
    thread_local std::unique_ptr<RunLoop> owned;
    owned.reset(new RunLoop);
    tlsLoop = owned.get();
    return *owned;
}

void RunLoop::async(Block block) {
    auto& core = *impl_;
    std::lock_guard lock(core.mutex);
    core.queue.push_back(std::move(block));
    core.changed();
}

void RunLoop::asyncWhenIdle(Block block) {
    auto& core = *impl_;
    std::lock_guard lock(core.mutex);
    core.idle.push_back(std::move(block));
    core.changed();
}

void RunLoop::run() {
    auto& core = *impl_;
    for (;;) {
        {
            std::lock_guard lock(core.mutex);
            // The flag is cleared here, so one stop() ends one run(), and a stop() made beforehand
            // ends the next run() before its first pass. A pass in progress is finished first.
            if (core.stopRequested) {
                core.stopRequested = false;
                return;
            }
        }
        if (!core.pass()) core.wait(SteadyTime::max());
    }
}

void RunLoop::stop() {
    auto& core = *impl_;
    std::lock_guard lock(core.mutex);
    core.stopRequested = true;
    core.changed();
}

bool RunLoop::runOnce(double timeoutSeconds) {
    auto& core = *impl_;
    if (core.pass()) return true;
    if (timeoutSeconds <= 0) return false;
    // One wait: any change ends it, so this may return false before the time is up.
    core.wait(deadlineAfter(timeoutSeconds));
    return core.pass();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    auto& core = *impl_;
    const SteadyTime deadline = deadlineAfter(timeoutSeconds);
    for (;;) {
        if (done()) return true;
        // The pass comes before the deadline check, so work that is ready gets one turn even with
        // a zero time-out.
        const bool ran = core.pass();
        if (done()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        if (!ran) {
            const SteadyTime poll = deadline - now > kPollInterval ? now + kPollInterval : deadline;
            core.wait(poll);
        }
    }
}

void RunLoop::runUntilIdle() {
    auto& core = *impl_;
    int passes = 0;
    for (;;) {
        bool ran = core.pass();
        if (!ran) {
            // What the waiter does before the loop would sleep may queue more work.
            if (RunLoopWaiter* w = waiter()) {
                w->beforeWaiting();
                ran = core.pass();
            }
        }
        if (!ran) return;
        if (++passes >= kMaxIdlePasses) {
            runLoopLog().fault("runUntilIdle: work keeps re-queuing itself; giving up after " +
                               std::to_string(kMaxIdlePasses) + " passes");
            return;
        }
    }
}

namespace {
volatile std::sig_atomic_t* signalFlag = nullptr;
int signalPipe[2] = {-1, -1};

// Sets the flag before writing, so whoever the byte wakes finds it set. errno is restored because
// the interrupted code may be about to read it. If the pipe is full the write fails, but unread
// bytes already wake the loop.
void onQuitSignal(int) {
    if (signalFlag) *signalFlag = 1;
    const int saved = errno;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], "s", 1);
    errno = saved;
}
}  // namespace

void RunLoop::handleSignals(std::initializer_list<int> signals, volatile std::sig_atomic_t* flag) {
    // An open pipe means an earlier call succeeded, and this one changes nothing, its signals and
    // flag included.
    if (signalPipe[0] >= 0) return;
    if (::pipe2(signalPipe, O_CLOEXEC) != 0) {
        runLoopLog().error("No pipe for signals: they are seen at the loop's next turn");
        signalPipe[0] = signalPipe[1] = -1;
    } else {
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
        // A handler may only write to the pipe: this thread turns that into work on the loop.
        std::thread([] {
            char c;
            while (::read(signalPipe[0], &c, 1) > 0 || errno == EINTR) RunLoop::main().async([] {});
        }).detach();
    }
    signalFlag = flag;
    for (int sig : signals) std::signal(sig, onQuitSignal);
}

void RunLoop::setWaiter(RunLoopWaiter* waiter) {
    auto& core = *impl_;
    std::lock_guard lock(core.mutex);
    core.waiter = waiter;
    core.changed();
}

RunLoopWaiter* RunLoop::waiter() const {
    auto& core = *impl_;
    std::lock_guard lock(core.mutex);
    return core.waiter;
}

void RunLoop::advance(double seconds) {
    auto* clock = dynamic_cast<VirtualClock*>(&Clock::current());
    if (!clock) {
        runLoopLog().fault("advance() needs a VirtualClock (ScopedVirtualClock)");
        return;
    }
    auto& core = *impl_;
    const double target = clock->monotonic() + std::max(0.0, seconds);
    runUntilIdle();
    for (;;) {
        // advance(1) from time 0 with a timer repeating every 0.4 stops the clock at 0.4 and 0.8,
        // then goes on to 1. Tolerances play no part here.
        double next = kInfinity;
        {
            std::lock_guard lock(core.mutex);
            core.earliestTimer(target, &next);
        }
        if (next == kInfinity) break;
        const double now = clock->monotonic();
        if (next > now) clock->advance(next - now);
        runUntilIdle();
    }
    const double now = clock->monotonic();
    if (target > now) clock->advance(target - now);
    runUntilIdle();
}

double RunLoop::nextWakeTime() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->wakeTime();
}

std::size_t RunLoop::timerCount() const {
    auto& core = *impl_;
    std::lock_guard lock(core.mutex);
    return static_cast<std::size_t>(std::count_if(core.timers.begin(), core.timers.end(),
                                                  [](const auto& t) { return t->isValid(); }));
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer) {
    if (!timer) return;
    auto& core = *impl_;
    std::lock_guard lock(core.mutex);
    auto& s = *timer->state_;
    {
        std::lock_guard tl(s.mutex);
        if (s.loop.lock()) return;  // already scheduled
        // The first firing is one interval after scheduling, and later ones are counted from it.
        s.base = Clock::current().monotonic() + timer->interval_;
        s.count = 0;
        s.next = s.base;
        s.seq = core.nextSeq++;
        s.loop = impl_;
    }
    // Set last, so an invalidate() that sees true also finds the loop. It then waits for `mutex`
    // and removes the timer after the push below.
    s.valid.store(true);
    core.timers.push_back(timer);
    core.changed();
}

void RunLoop::removeTimer(const Timer* timer) { impl_->removeTimer(timer); }

// --- Timer ---

Timer::Timer(double interval, bool repeats, Block block)
    : interval_(repeats ? std::max(interval, kMinimumRepeatInterval) : std::max(interval, 0.0)),
      repeats_(repeats),
      state_(std::make_shared<State>()) {
    // Not valid yet: until addTimer() schedules the timer, fire() does nothing.
    state_->block = std::move(block);
}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block) {
    RunLoop* loop = RunLoop::current();
    return scheduledTimer(loop ? *loop : RunLoop::main(), interval, repeats, std::move(block));
}

std::shared_ptr<Timer> Timer::scheduledTimer(RunLoop& loop, double interval, bool repeats,
                                             Block block) {
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(block));
    loop.addTimer(timer);
    return timer;
}

void Timer::invalidate() {
    auto self = weak_from_this().lock();  // the loop may hold the last reference
    // The exchange lets one caller through; repeated or simultaneous calls return here.
    if (!state_->valid.exchange(false)) return;
    std::shared_ptr<RunLoop::Impl> core;
    {
        // This lock ends before removeTimer() takes the loop's. Holding both would reverse the
        // order used in earliestTimer() and could deadlock.
        std::lock_guard tl(state_->mutex);
        core = state_->loop.lock();
        state_->loop.reset();
    }
    if (core) core->removeTimer(this);
}

bool Timer::isValid() const { return state_->valid.load(); }

void Timer::fire() {
    if (!isValid()) return;
    auto self = weak_from_this().lock();
    if (state_->block) state_->block(*this);
    if (!repeats_) invalidate();
}

void Timer::setTolerance(double seconds) {
    // A loop already asleep wakes at the old window's end, which is only earlier.
    std::lock_guard tl(state_->mutex);
    state_->tolerance = std::max(0.0, seconds);
}

double Timer::tolerance() const {
    std::lock_guard tl(state_->mutex);
    return state_->tolerance;
}

// Infinity before scheduling and once the loop has begun a one-shot firing; invalidating does not
// reset it.
double Timer::fireTime() const {
    std::lock_guard tl(state_->mutex);
    return state_->next;
}

Date Timer::fireDate() const {
    Clock& clock = Clock::current();
    // Fire time 105 at monotonic 100 gives the wall time now plus 5 s, so a change of the wall
    // clock moves the date.
    return clock.now().dateByAddingTimeInterval(fireTime() - clock.monotonic());
}

}  // namespace foundation
