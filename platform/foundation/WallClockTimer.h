#pragma once
// A timer that fires at a wall-clock date (an alarm, a kick-off alert, a notification
// trigger) rather than after an interval: when the wall clock is set forwards or
// backwards it is re-armed for the same date, and fires at once when the date has been
// passed. The system clock's jumps are seen through a timerfd that the kernel cancels
// when the clock is set; on a virtual clock, setNow() does the same.
#include <functional>
#include <memory>

#include "foundation/Date.h"

namespace foundation {

class RunLoop;

class WallClockTimer : public std::enable_shared_from_this<WallClockTimer> {
public:
    using Block = std::function<void(WallClockTimer&)>;

    // Fires once at `date` on the given loop (the main loop by default).
    static std::shared_ptr<WallClockTimer> scheduledTimer(Date date, Block block);
    static std::shared_ptr<WallClockTimer> scheduledTimer(RunLoop& loop, Date date, Block block);

    ~WallClockTimer();
    WallClockTimer(const WallClockTimer&) = delete;
    WallClockTimer& operator=(const WallClockTimer&) = delete;

    Date fireDate() const { return fireDate_; }
    bool isValid() const;
    void invalidate();
    // Times the timer was armed again after a clock change (diagnostics, tests).
    int rearmCount() const { return rearms_; }

    struct State;

private:
    WallClockTimer(RunLoop& loop, Date date, Block block);
    void arm();

    RunLoop& loop_;
    Date fireDate_;
    int rearms_ = 0;
    std::shared_ptr<State> state_;
};

}  // namespace foundation
