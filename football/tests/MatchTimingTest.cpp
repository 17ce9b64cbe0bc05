// The one rule by which the match list's row and the teaser's card decide whether a match has
// started, is live or is over, at its boundaries.
#include <gtest/gtest.h>

#include "football/MatchTiming.h"

namespace tunora::footballtest {
namespace {

// A match has started strictly after kick-off, so offset 0 is not yet started and 1 is. It is over
// from 10800 seconds, three hours, inclusive: 10799 is still live. The finished flag ends a
// started match early but cannot start one. A mode replaces all of this, but only on a test device
// and only if its name is known.
TEST(MatchTimingTest, BoundariesAndOverrides) {
    // The table works with differences from this instant, so its own value plays no part.
    const auto kickOff = foundation::Date::fromTimeIntervalSince1970(1700000000);
    struct Case {
        const char* name;
        std::optional<double> offset;  // now minus kick-off, seconds; none: no kick-off known
        bool finished;
        const char* modus;
        bool testDevice;
        // In each row live equals started and not ended; a new row should keep that relation.
        bool started, ended, live;
    } cases[] = {
        {"a second before", -1, false, "", false, false, false, false},
        {"at kick-off", 0, false, "", false, false, false, false},
        {"a second in", 1, false, "", false, true, false, true},
        {"one second short of three hours", 10799, false, "", false, true, false, true},
        {"at three hours: over", 10800, false, "", false, true, true, false},
        {"three hours and a second", 10801, false, "", false, true, true, false},
        {"finished by the scores within the hours", 3600, true, "", false, true, true, false},
        {"finished flag before kick-off changes nothing", -60, true, "", false, false, false,
         false},
        {"no kick-off", std::nullopt, false, "", false, false, false, false},
        {"live mode on a phone", -600, false, "BundesligaTimeModusLive", false, false, false,
         false},
        {"live mode on a test device", -600, false, "BundesligaTimeModusLive", true, true, false,
         true},
        {"live mode beats the finished flag", 3600, true, "BundesligaTimeModusLive", true, true,
         false, true},
        {"live mode without a kick-off", std::nullopt, false, "BundesligaTimeModusLive", true, true,
         false, true},
        {"before mode", 3600, false, "BundesligaTimeModusBefore", true, false, false, false},
        {"finished mode", -600, false, "BundesligaTimeModusFinished", true, true, true, false},
        {"real-time mode", 10800, false, "BundesligaTimeModusRealtime", true, true, true, false},
        {"unknown mode keeps the clock", 60, false, "Sometimes", true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a kick-off the offset falls back to 0, which is harmless because the rule then
        // receives no kick-off to compare with.
        const auto now = kickOff.dateByAddingTimeInterval(c.offset.value_or(0));
        const auto t = MatchTiming::at(c.offset ? std::optional(kickOff) : std::nullopt, now,
                                       c.finished, c.modus, c.testDevice);
        EXPECT_EQ(t.started, c.started);
        EXPECT_EQ(t.ended, c.ended);
        EXPECT_EQ(t.live, c.live);
    }
}

}  // namespace
}  // namespace tunora::footballtest
