#pragma once
// All time goes through the Clock: wall date and monotonic seconds. Tests install a
// VirtualClock and step it through RunLoop::advance, so nothing in a unit test sleeps.
#include <memory>

#include "foundation/Date.h"

namespace foundation {

class Clock {
public:
    // Posted on the default centre (main run loop) when the wall clock was set: by the
    // system (seen by WallClockTimer's watch) or by VirtualClock::setNow.
    static constexpr const char* SystemClockDidChangeNotification =
        "NSSystemClockDidChangeNotification";

    virtual ~Clock() = default;
    virtual Date now() const = 0;
    // Seconds on a clock that never goes back (for timers and time-outs).
    virtual double monotonic() const = 0;
    virtual bool isVirtual() const { return false; }

    // The process-wide clock (the system clock unless a test installed another).
    static Clock& current();
    // Installs a clock for tests; nullptr restores the system clock.
    static void setCurrentForTesting(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
public:
    Date now() const override;
    double monotonic() const override;
};

// A clock that moves only when told. Starts at the given date (default 2026-01-01).
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(Date start = Date::fromTimeIntervalSince1970(1767225600.0));
    Date now() const override;
    double monotonic() const override;
    bool isVirtual() const override { return true; }
    void advance(double seconds);
    // Moves the wall date only (a user changing the system time); monotonic time stays.
    // Posts SystemClockDidChangeNotification.
    void setNow(Date date);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// RAII helper for tests: installs a VirtualClock for its lifetime.
class ScopedVirtualClock {
public:
    explicit ScopedVirtualClock(Date start = Date::fromTimeIntervalSince1970(1767225600.0));
    ~ScopedVirtualClock();
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
    VirtualClock& clock() { return *clock_; }

private:
    std::shared_ptr<VirtualClock> clock_;
};

}  // namespace foundation
