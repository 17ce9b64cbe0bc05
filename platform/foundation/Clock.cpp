/*
 * Supplies the time behind Date::now() from one process-wide clock that tests can replace. An
 * atomic pointer names the current clock, so finding it takes no lock. VirtualClock keeps a wall
 * time and a monotonic time under a mutex and moves them only on request.
 */
#include "foundation/Clock.h"

#include "foundation/NotificationCenter.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace foundation {

namespace {

// Allocated once and not deleted, so the reference stays valid even while static objects are
// destroyed at exit.
SystemClock& systemClock() {
    static SystemClock* clock = new SystemClock;
    return *clock;
}

std::atomic<Clock*>& currentClock() {
    static std::atomic<Clock*> current{&systemClock()};
    return current;
}

// Installed clocks are kept alive for the life of the process: another thread may still
// hold the reference that Clock::current() handed out when a test restores the system
// clock. A test installs few clocks, so this costs little.
struct Installed {
    std::mutex mutex;
    std::vector<std::shared_ptr<Clock>> clocks;
};

Installed& installed() {
    static Installed* i = new Installed;
    return *i;
}

}  // namespace

Clock& Clock::current() { return *currentClock().load(std::memory_order_acquire); }

void Clock::setCurrentForTesting(std::shared_ptr<Clock> clock) {
    // The raw pointer is taken first, because the shared pointer is moved into the list below.
    Clock* raw = clock ? clock.get() : &systemClock();
    if (clock) {
        std::lock_guard lock(installed().mutex);
        installed().clocks.push_back(std::move(clock));
    }
    // Published only after the list owns the clock; the release store pairs with the acquire load
    // in current().
    currentClock().store(raw, std::memory_order_release);
}

Date SystemClock::now() const {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Date::fromTimeIntervalSince1970(std::chrono::duration<double>(since).count());
}

double SystemClock::monotonic() const {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

struct VirtualClock::State {
    mutable std::mutex mutex;
    double wall = 0;
    double monotonic = 0;
};

VirtualClock::VirtualClock(Date start) : state_(std::make_shared<State>()) {
    state_->wall = start.timeIntervalSince1970();
}

Date VirtualClock::now() const {
    std::lock_guard lock(state_->mutex);
    return Date::fromTimeIntervalSince1970(state_->wall);
}

double VirtualClock::monotonic() const {
    std::lock_guard lock(state_->mutex);
    return state_->monotonic;
}

void VirtualClock::advance(double seconds) {
    // Zero and negative steps are ignored, so the monotonic time can't go back.
    if (seconds <= 0) return;
    std::lock_guard lock(state_->mutex);
    state_->wall += seconds;
    state_->monotonic += seconds;
}

void VirtualClock::setNow(Date date) {
    {
        // The lock ends before the post, so an observer that reads now() isn't blocked by it.
        std::lock_guard lock(state_->mutex);
        state_->wall = date.timeIntervalSince1970();
    }
    NotificationCenter::defaultCenter().post(SystemClockDidChangeNotification);
}

ScopedVirtualClock::ScopedVirtualClock(Date start) : clock_(std::make_shared<VirtualClock>(start)) {
    Clock::setCurrentForTesting(clock_);
}

// Goes back to the system clock, whichever clock was current before the scope.
ScopedVirtualClock::~ScopedVirtualClock() { Clock::setCurrentForTesting(nullptr); }

Date Date::now() { return Clock::current().now(); }

double Date::timeIntervalSinceNow() const { return t_ - Clock::current().now().t_; }

}  // namespace foundation
