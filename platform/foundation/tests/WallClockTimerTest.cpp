/*
 * Checks that a timer set for a wall-clock date follows that date when the clock is moved, fires
 * once, and stays silent after being invalidated. Each test schedules a timer relative to the
 * virtual clock, moves time by advancing the run loop or by setting the clock outright, and counts
 * firings in a local that the callback captures by reference.
 */
#include "foundation/WallClockTimer.h"

#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"

using foundation::Date;
using foundation::RunLoop;
using foundation::WallClockTimer;

namespace {

class WallClockTimerTest : public ::testing::Test {
protected:
    void SetUp() override { RunLoop::main(); }
    Date now() const { return foundation::Clock::current().now(); }
    foundation::ScopedVirtualClock clock;
};

TEST_F(WallClockTimerTest, FiresAtItsDateOnce) {
    int fired = 0;
    auto timer = WallClockTimer::scheduledTimer(now().dateByAddingTimeInterval(60),
                                                [&](WallClockTimer&) { ++fired; });
    // 59.9 s ends just short of the 60 s date; the further 0.2 s crosses it at 60.1 s.
    RunLoop::main().advance(59.9);
    EXPECT_EQ(fired, 0);
    RunLoop::main().advance(0.2);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    RunLoop::main().advance(120);
    EXPECT_EQ(fired, 1);
}

TEST_F(WallClockTimerTest, ClockSetForwardsPastTheDateFiresAtOnce) {
    int fired = 0;
    const Date alarm = now().dateByAddingTimeInterval(3600);
    auto timer = WallClockTimer::scheduledTimer(alarm, [&](WallClockTimer&) { ++fired; });
    RunLoop::main().advance(10);
    clock.clock().setNow(alarm.dateByAddingTimeInterval(5));  // the user moved the clock on
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(fired, 1);
    // The single clock set accounts for the one rearm; the plain 10 s advance before it must not
    // add another.
    EXPECT_EQ(timer->rearmCount(), 1);
}

TEST_F(WallClockTimerTest, ClockSetForwardsAndBackwardsKeepsTheDate) {
    int fired = 0;
    Date firedAt;
    const Date alarm = now().dateByAddingTimeInterval(3600);
    auto timer = WallClockTimer::scheduledTimer(alarm, [&](WallClockTimer&) {
        ++fired;
        firedAt = now();
    });
    // Forwards by half an hour: half an hour is left.
    clock.clock().setNow(now().dateByAddingTimeInterval(1800));
    RunLoop::main().advance(1799);
    EXPECT_EQ(fired, 0);
    // Backwards by an hour: an hour and a second are left again.
    clock.clock().setNow(now().dateByAddingTimeInterval(-3600));
    // The clock stood one second before the alarm and went back 3600 s, so this advance ends one
    // second short again.
    RunLoop::main().advance(3600);
    EXPECT_EQ(fired, 0);
    RunLoop::main().advance(1.5);
    EXPECT_EQ(fired, 1);
    // The last advance ends half a second past the alarm, inside the one-second tolerance.
    EXPECT_NEAR(firedAt.timeIntervalSinceDate(alarm), 0, 1.0);
    EXPECT_EQ(timer->rearmCount(), 2);
}

TEST_F(WallClockTimerTest, InvalidatedTimerNeverFires) {
    int fired = 0;
    auto timer = WallClockTimer::scheduledTimer(now().dateByAddingTimeInterval(5),
                                                [&](WallClockTimer&) { ++fired; });
    timer->invalidate();
    clock.clock().setNow(now().dateByAddingTimeInterval(10));
    RunLoop::main().advance(10);
    EXPECT_EQ(fired, 0);
}

}  // namespace
