/*
 * Checks that a duration written as clock text or plain seconds becomes whole seconds, and that
 * malformed or too large text gives no value instead of 0.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "toolkit/Formatter.h"

namespace tunora {
namespace {

// Fractions are cut off, so 12:34.5 is 12 * 60 + 34 = 754. After a colon a field must stay below
// 60 and have no third digit. The largest accepted sum is 1000000000: 277777:46:40 is 999997200 +
// 2760 + 40, exactly that, and one second more is refused.
TEST(DurationStringTest, ClockTextsAndPlainSecondsAreReadGarbageGivesNothing) {
    const std::pair<const char*, std::optional<long long>> cases[] = {
        {"30:00", 1800},
        {"1:30:00", 5400},  // seven characters: once read as 0
        {"1:02:03", 3723},
        {"01:02:03", 3723},
        {"10:00:00", 36000},
        {"0:45", 45},
        {"3600", 3600},
        {"0", 0},
        {"12:34.5", 754},
        {"01:00:00.250", 3600},
        {" 5:00 ", 300},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"soon", std::nullopt},
        {"1:60", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"10:", std::nullopt},
        {":30", std::nullopt},
        {"-5:00", std::nullopt},
        {"1:00:xx", std::nullopt},
        {"1:005", std::nullopt},
        {"12.x", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        // Eighteen digits fit a field but not the sum: refused, not overflowed.
        {"999999999999999999", std::nullopt},
        {"999999999999999999:59:59", std::nullopt},
        {"999999999999999:00", std::nullopt},
        {"1000000000", 1000000000},
        {"277777:46:40", 1000000000},
        {"277777:46:41", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Formatter::totalSecondsForDurationString(text), expected) << '"' << text << '"';
}

}  // namespace
}  // namespace tunora
