#pragma once
// The run loop of a thread. RunLoop::main() belongs to the main thread and runs UI,
// the main store context, the player and the delivery of the application's
// notifications. Work posted from any thread runs in FIFO order; timers fire in time
// order; "when idle" work runs once nothing else is pending.
//
// Run-loop modes are not modelled: there is one mode, and every timer fires in it, also
// while a scroll view tracks a drag (as a timer added for the common modes would). Timers
// that the platform would hold back during tracking (those added only for the default
// mode) therefore keep firing; code that must not act mid-drag asks the scroll view
// (isTracking / isDragging) itself.
#include <csignal>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "foundation/Date.h"

namespace foundation {

class Timer;

// Outside events the loop also sleeps on (a window system's). Once the loop has run what was
// ready it calls beforeWaiting() (take the outside events, draw what changed; it may queue
// work), and then sleeps in wait() until the next timer, an outside event or wake().
class RunLoopWaiter {
public:
    virtual ~RunLoopWaiter() = default;
    // The loop's thread, with nothing else ready to run.
    virtual void beforeWaiting() = 0;
    // Sleeps up to `seconds` (infinity: no limit) or until an outside event or wake().
    // False when it cannot sleep on its events: the loop then sleeps on its own queue for at
    // most pollInterval() at a time, and calls beforeWaiting() after each.
    virtual bool wait(double seconds) = 0;
    // Any thread: ends a sleep in wait() (work was queued).
    virtual void wake() = 0;
    virtual double pollInterval() const { return 1.0 / 60; }
};

class RunLoop {
public:
    using Block = std::function<void()>;

    // The main thread's loop; the main thread is the one that first calls main()
    // (the program's main, or the test runner's thread).
    static RunLoop& main();
    // The loop of the calling thread, or nullptr when the thread has none.
    static RunLoop* current();
    static bool isMainThread();

    // Queues a block (thread-safe). Blocks run in the order they were queued.
    void async(Block block);
    // Queues a block to run when the loop has nothing else to do (NotificationQueue's
    // "when idle"). Runs after every async block queued before the loop goes idle.
    void asyncWhenIdle(Block block);

    // Runs until stop() is called (real time: waits for work and timers).
    void run();
    void stop();
    // Runs queued work and due timers, waiting up to `timeoutSeconds` of real time for
    // something to do. Returns whether anything ran.
    bool runOnce(double timeoutSeconds = 0);
    // Runs until `done` is true or `timeoutSeconds` of real time pass; for integration
    // tests against real servers, GStreamer and D-Bus. Returns done(). `done` is checked
    // after each piece of work, and at least every few milliseconds while the loop waits
    // (so it may watch state that worker threads change).
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);

    // Handles `signals` (SIGINT, SIGTERM ...) by setting `*flag` and waking the main loop,
    // so that a loop sleeping without a time-out sees the flag at once. Once per process.
    static void handleSignals(std::initializer_list<int> signals, volatile std::sig_atomic_t* flag);

    // --- virtual time (tests) ---
    // Runs everything that is ready now, including idle blocks and timers due at the
    // current clock time, until nothing is left; does not move the clock. Gives up (and
    // logs) after a very large number of passes, so work that re-queues itself forever
    // cannot hang a test.
    void runUntilIdle();
    // Moves the virtual clock forward by `seconds`, firing due timers in time order and
    // running the work each one queues before the next fires. Requires a VirtualClock.
    void advance(double seconds);

    // Installs the outside events the loop sleeps on (nullptr: none). The waiter must stay
    // alive until it is removed. Virtual-time runs (runUntilIdle, advance) call its
    // beforeWaiting() whenever they run out of work, and never its wait().
    void setWaiter(RunLoopWaiter* waiter);
    RunLoopWaiter* waiter() const;

    // Number of live (valid, scheduled) timers; for tests and diagnostics.
    std::size_t timerCount() const;
    // Monotonic time until which the loop, out of work, sleeps for its timers: the earliest
    // end of their tolerance windows (infinity without timers).
    double nextWakeTime() const;

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Internal: used by Timer.
    void addTimer(const std::shared_ptr<Timer>& timer);
    void removeTimer(const Timer* timer);

    // Creates the loop of a thread that wants one (worker threads with their own loop).
    static RunLoop& forCurrentThread();

private:
    friend class Timer;
    RunLoop();
    struct Impl;
    std::shared_ptr<Impl> impl_;  // timers hold it weakly, so a loop may go away first
};

// A timer on a run loop. Repeating timers keep their schedule (no drift; firings missed
// while the loop was busy are skipped); a timer that is invalidated never fires again.
// The loop holds the timer while it is valid. A repeating timer's interval is at least
// 0.1 ms, so a zero interval cannot starve the loop.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // Schedules on the calling thread's loop (the main loop from the main thread, and
    // from a thread that has no loop).
    static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Block block);
    // Schedules on the given loop (thread-safe).
    static std::shared_ptr<Timer> scheduledTimer(RunLoop& loop, double interval, bool repeats,
                                                 Block block);

    void invalidate();
    bool isValid() const;
    // Runs the block now; a one-shot timer is then invalidated, a repeating one keeps
    // its schedule.
    void fire();
    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // Monotonic time of the next firing.
    double fireTime() const;
    // The next firing as a wall date.
    foundation::Date fireDate() const;
    // How much later than its fire time the timer may fire: a sleeping loop wakes once for
    // timers whose windows overlap (an animation's tick takes the player's clock along).
    void setTolerance(double seconds);
    double tolerance() const;

    Timer(double interval, bool repeats, Block block);

private:
    friend class RunLoop;
    double interval_;
    bool repeats_;
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace foundation
