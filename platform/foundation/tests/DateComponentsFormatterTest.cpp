/*
 * These tests turn a number of seconds into text split over the allowed calendar units, first as
 * digits with colons, then with unit names in English and German. The tables vary units, style and
 * zero handling, and a new formatter is built for each row so that no setting carries over to the
 * next.
 */
#include <gtest/gtest.h>

#include "foundation/DateComponentsFormatter.h"

using namespace foundation;
using UnitsStyle = DateComponentsFormatter::UnitsStyle;
using Zeros = DateComponentsFormatter::ZeroFormattingBehavior;

namespace {

TEST(DateComponentsFormatter, Positional) {
    struct Case {
        unsigned units;
        Zeros zeros;
        double seconds;
        const char* expected;
    };
    const unsigned hms = CalendarUnitHour | CalendarUnitMinute | CalendarUnitSecond;
    const unsigned ms = CalendarUnitMinute | CalendarUnitSecond;
    // 3909 s is 1 h, 5 min and 9 s; without hours the minutes take them in, giving 65:09. By
    // default leading zero units go, but minutes stay, so 5 s reads 0:05. The fraction of 59.9 is
    // cut, not rounded up to a minute, and a negative interval carries one sign in front.
    const Case cases[] = {
        {hms, Zeros::Default, 3909, "1:05:09"}, {hms, Zeros::Default, 309, "5:09"},
        {hms, Zeros::Default, 5, "0:05"},       {hms, Zeros::Default, 36000, "10:00:00"},
        {hms, Zeros::Pad, 309, "00:05:09"},     {ms, Zeros::Pad, 309, "05:09"},
        {ms, Zeros::Default, 3909, "65:09"},    {hms, Zeros::Default, 59.9, "0:59"},
        {hms, Zeros::Default, -65, "-1:05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        DateComponentsFormatter f;
        f.setLocale(Locale("en_US"));
        f.setAllowedUnits(c.units);
        f.setZeroFormattingBehavior(c.zeros);
        EXPECT_EQ(f.stringFromTimeInterval(c.seconds), c.expected);
    }
}

TEST(DateComponentsFormatter, UnitNamesInEnglishAndGerman) {
    struct Case {
        const char* locale;
        UnitsStyle style;
        unsigned units;
        double seconds;
        const char* expected;
    };
    // Seconds are not allowed here, so the last 9 s of 3909 are dropped. Zero units are left out,
    // as in "1h" for 3600, except that an interval of 0 keeps its smallest unit and gives "0m".
    const unsigned hm = CalendarUnitHour | CalendarUnitMinute;
    const Case cases[] = {
        {"en_US", UnitsStyle::Abbreviated, hm, 3909, "1h 5m"},
        {"en_US", UnitsStyle::Short, hm, 3909, "1 hr, 5 min"},
        {"en_US", UnitsStyle::Full, hm, 3909, "1 hour, 5 minutes"},
        {"en_US", UnitsStyle::Abbreviated, hm, 3600, "1h"},
        {"en_US", UnitsStyle::Abbreviated, hm, 59 * 60, "59m"},
        {"en_US", UnitsStyle::Abbreviated, CalendarUnitSecond, 59, "59s"},
        {"en_US", UnitsStyle::Full, CalendarUnitSecond, 1, "1 second"},
        {"en_US", UnitsStyle::Abbreviated, hm, 0, "0m"},
        {"de_DE", UnitsStyle::Abbreviated, hm, 3909, "1 Std., 5 Min."},
        {"de_DE", UnitsStyle::Full, hm, 3909, "1 Stunde, 5 Minuten"},
        {"de_DE", UnitsStyle::Short, CalendarUnitSecond, 59, "59 Sek."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.seconds));
        DateComponentsFormatter f;
        f.setLocale(Locale(c.locale));
        f.setUnitsStyle(c.style);
        f.setAllowedUnits(c.units);
        EXPECT_EQ(f.stringFromTimeInterval(c.seconds), c.expected);
    }
}

TEST(DateComponentsFormatter, PadShowsEveryAllowedUnit) {
    DateComponentsFormatter f;
    f.setLocale(Locale("en_US"));
    f.setUnitsStyle(UnitsStyle::Abbreviated);
    f.setZeroFormattingBehavior(Zeros::Pad);
    f.setAllowedUnits(CalendarUnitHour | CalendarUnitMinute);
    EXPECT_EQ(f.stringFromTimeInterval(3600), "1h 0m");
    // With no unit allowed there is nothing to write, and the result is an empty optional, not an
    // empty string.
    f.setAllowedUnits(0);
    EXPECT_FALSE(f.stringFromTimeInterval(3600));
}

}  // namespace
