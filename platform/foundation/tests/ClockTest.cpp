/*
 * These tests hold the clocks to two separate time lines: a wall date that may jump either way and
 * a monotonic reading that must not decrease. They check the system clock against std::chrono,
 * move a virtual clock by hand, and then swap clocks through ScopedVirtualClock, both on one
 * thread and while others read the current clock.
 */
#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using foundation::Clock;
using foundation::Date;
using foundation::ScopedVirtualClock;
using foundation::SystemClock;
using foundation::VirtualClock;

TEST(Clock, SystemClockFollowsTheSystemAndNeverGoesBack) {
    SystemClock clock;
    const double system =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The two readings are taken at slightly different moments, so they are compared with a
    // tolerance of 5 s.
    EXPECT_NEAR(clock.now().timeIntervalSince1970(), system, 5.0);
    double last = clock.monotonic();
    for (int i = 0; i < 1000; ++i) {
        const double m = clock.monotonic();
        // Equal readings are allowed, as two calls may fall within one step of the clock.
        ASSERT_GE(m, last);
        last = m;
    }
    EXPECT_FALSE(clock.isVirtual());
}

TEST(Clock, VirtualClockMovesOnlyWhenTold) {
    VirtualClock clock;
    EXPECT_EQ(clock.now(), Date::fromTimeIntervalSince1970(1767225600.0));
    const double m = clock.monotonic();
    EXPECT_EQ(clock.monotonic(), m);

    clock.advance(2.5);
    EXPECT_EQ(clock.now(), Date::fromTimeIntervalSince1970(1767225602.5));
    EXPECT_DOUBLE_EQ(clock.monotonic(), m + 2.5);

    clock.advance(-10);  // time never goes back
    EXPECT_DOUBLE_EQ(clock.monotonic(), m + 2.5);

    // The user moves the system date: the wall date jumps, monotonic time does not.
    clock.setNow(Date::fromTimeIntervalSince1970(1000));
    EXPECT_EQ(clock.now(), Date::fromTimeIntervalSince1970(1000));
    EXPECT_DOUBLE_EQ(clock.monotonic(), m + 2.5);
}

TEST(Clock, ScopedVirtualClockInstallsAndRestores) {
    EXPECT_FALSE(Clock::current().isVirtual());
    {
        // The inner block ends the scoped clock's life before the last checks, which need the
        // system clock back in place.
        ScopedVirtualClock scoped(Date::fromTimeIntervalSince1970(5000));
        EXPECT_TRUE(Clock::current().isVirtual());
        EXPECT_EQ(&Clock::current(), &scoped.clock());
        EXPECT_EQ(Date::now(), Date::fromTimeIntervalSince1970(5000));

        const Date later = Date::fromTimeIntervalSince1970(5030);
        EXPECT_DOUBLE_EQ(later.timeIntervalSinceNow(), 30);
        scoped.clock().advance(40);
        // The clock now stands at 5040, ten seconds past the date at 5030.
        EXPECT_DOUBLE_EQ(later.timeIntervalSinceNow(), -10);
    }
    EXPECT_FALSE(Clock::current().isVirtual());
    EXPECT_GT(Date::now().timeIntervalSince1970(), 1.6e9);
}

TEST(Clock, CurrentIsSafeToReadWhileATestSwapsIt) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const Clock& clock = Clock::current();
                (void)clock.now();
                (void)clock.monotonic();
            }
        });
    }
    // Each pass installs a clock and puts the former one back, so the current clock changes 100
    // times while three threads read it.
    for (int i = 0; i < 50; ++i) {
        ScopedVirtualClock scoped;
        scoped.clock().advance(1);
    }
    stop.store(true);
    for (auto& t : readers) t.join();
    EXPECT_FALSE(Clock::current().isVirtual());
}
