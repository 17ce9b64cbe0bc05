/*
 * These tests pin calendar arithmetic to Berlin wall-clock time, mostly around 31 March 2024, when
 * clocks jump from 02:00 to 03:00. Expected dates are built with at(), which goes through
 * dateFromComponents, so the fixed epoch values in the first tests and in StartOfDayAndHour anchor
 * the conversion that the others lean on. Questions about today, yesterday and tomorrow are
 * answered under a virtual clock.
 */
#include <gtest/gtest.h>

#include "foundation/Calendar.h"
#include "foundation/Clock.h"

using namespace foundation;

namespace {

Calendar berlinCalendar() { return Calendar(*TimeZone::named("Europe/Berlin")); }

// A Berlin wall-clock time.
Date at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    DateComponents c;
    c.year = y;
    c.month = mo;
    c.day = d;
    c.hour = h;
    c.minute = mi;
    c.second = s;
    return *berlinCalendar().dateFromComponents(c);
}

TEST(Calendar, ComponentsRoundTrip) {
    // 2024-03-31 01:30:15.25 UTC is 03:30:15 CEST, a Sunday.
    Date date = Date::fromTimeIntervalSince1970(1711848615.25);
    DateComponents c = berlinCalendar().components(date);
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.day, 31);
    EXPECT_EQ(c.hour, 3);
    EXPECT_EQ(c.minute, 30);
    EXPECT_EQ(c.second, 15);
    EXPECT_EQ(c.nanosecond, 250000000);
    EXPECT_EQ(c.weekday, 1);
    // Feeding the full component set back, weekday and nanosecond included, must give the same
    // instant, quarter second and all.
    EXPECT_DOUBLE_EQ(berlinCalendar().dateFromComponents(c)->timeIntervalSince1970(),
                     date.timeIntervalSince1970());
    EXPECT_EQ(Calendar(TimeZone::utc()).component(CalendarUnitHour, date), 1);
}

TEST(Calendar, DateFromComponentsDefaultsAndRollsOver) {
    DateComponents c;
    // February 2024 has 29 days, so day 30 becomes 1 March, and hour 25 then carries into 2 March
    // at 01:00. The unset minute and second count as 0.
    c.year = 2024;
    c.month = 2;
    c.day = 30;  // rolls into March
    c.hour = 25;
    Date d = *Calendar(TimeZone::utc()).dateFromComponents(c);
    EXPECT_EQ(d.timeIntervalSince1970(), 1709341200);  // 2024-03-02 01:00 UTC
}

TEST(Calendar, AddingDaysKeepsWallClockAcrossDst) {
    Calendar cal = berlinCalendar();
    // The night of 2024-03-31 is 23 hours long in Berlin.
    Date saturdayNoon = at(2024, 3, 30, 12);
    // Noon on Saturday is 11:00 UTC and noon on Sunday is 10:00 UTC, so one calendar day is 23
    // elapsed hours here.
    Date sundayNoon = cal.dateByAddingUnit(CalendarUnitDay, 1, saturdayNoon);
    EXPECT_EQ(sundayNoon.timeIntervalSinceDate(saturdayNoon), 23 * 3600);
    EXPECT_EQ(cal.component(CalendarUnitHour, sundayNoon), 12);
    // Hours add elapsed time.
    Date later = cal.dateByAddingUnit(CalendarUnitHour, 24, saturdayNoon);
    EXPECT_EQ(cal.component(CalendarUnitHour, later), 13);
    // Autumn: 25 hours.
    Date oct = at(2024, 10, 26, 12);
    EXPECT_EQ(cal.dateByAddingUnit(CalendarUnitDay, 1, oct).timeIntervalSinceDate(oct), 25 * 3600);
    // Month ends clamp.
    Date jan31 = at(2024, 1, 31, 9);
    // There is no 31 February, so the day is cut to 29, the last day of that month in a leap year,
    // and does not spill into March.
    EXPECT_EQ(cal.components(cal.dateByAddingUnit(CalendarUnitMonth, 1, jan31)).day, 29);
    DateComponents minus;
    minus.day = -1;
    minus.minute = -10;
    Date back = cal.dateByAddingComponents(minus, at(2024, 3, 1, 0, 5));
    // One day back from 1 March 00:05 is 29 February 00:05, and ten minutes less crosses midnight
    // to 28 February 23:55.
    EXPECT_EQ(back, at(2024, 2, 28, 23, 55));
}

TEST(Calendar, StartOfDayAndHour) {
    Calendar cal = berlinCalendar();
    // Midnight is still on winter time while 15:20:05 is on summer time. Subtracting 15:20:05 as
    // elapsed time would land at 23:00 on the 30th.
    EXPECT_EQ(cal.startOfDay(at(2024, 3, 31, 15, 20, 5)), at(2024, 3, 31));
    EXPECT_EQ(cal.startOf(CalendarUnitHour, at(2024, 3, 31, 15, 20, 5)), at(2024, 3, 31, 15));
    // Berlin midnight is 23:00 UTC the day before.
    EXPECT_EQ(cal.startOfDay(Date::fromTimeIntervalSince1970(1705276800)).timeIntervalSince1970(),
              1705273200);
}

TEST(Calendar, DifferencesTruncateTowardZero) {
    Calendar cal = berlinCalendar();
    Date a = at(2024, 3, 30, 12);
    Date b = at(2024, 3, 31, 12);
    EXPECT_EQ(cal.componentsBetween(CalendarUnitDay, a, b).day, 1);
    EXPECT_EQ(cal.componentsBetween(CalendarUnitHour, a, b).hour, 23);
    // 150 s is 2.5 minutes. Both signs drop the half, so the negative case gives -2 where rounding
    // down would give -3.
    EXPECT_EQ(cal.componentsBetween(CalendarUnitMinute, a, a.dateByAddingTimeInterval(150)).minute,
              2);
    EXPECT_EQ(cal.componentsBetween(CalendarUnitMinute, a, a.dateByAddingTimeInterval(-150)).minute,
              -2);
    auto hm = cal.componentsBetween(CalendarUnitHour | CalendarUnitMinute, a,
                                    a.dateByAddingTimeInterval(3 * 3600 + 25 * 60 + 59));
    EXPECT_EQ(hm.hour, 3);
    EXPECT_EQ(hm.minute, 25);
    // Seconds were not asked for, so the field stays unset and the remaining 59 s are dropped, not
    // rounded into the minutes.
    EXPECT_FALSE(hm.second);
}

TEST(Calendar, DaysInEraCountCalendarDays) {
    Calendar cal = berlinCalendar();
    // 23:59 to 00:01 is one calendar day apart, though only two minutes.
    EXPECT_EQ(cal.ordinalityOfDayInEra(at(2024, 5, 2, 0, 1)) -
                  cal.ordinalityOfDayInEra(at(2024, 5, 1, 23, 59)),
              1);
    EXPECT_EQ(
        cal.ordinalityOfDayInEra(at(2024, 5, 8, 23)) - cal.ordinalityOfDayInEra(at(2024, 5, 1, 1)),
        7);
}

TEST(Calendar, SettingTimeOfDayAndNextOccurrence) {
    Calendar cal = berlinCalendar();
    Date now = at(2024, 3, 30, 7, 0);
    EXPECT_EQ(cal.dateBySettingHour(6, 30, 10, now), at(2024, 3, 30, 6, 30, 10));
    // 06:30:10 has already passed at 07:00, so the next one is tomorrow; 07:30 is still ahead and
    // stays on the same day.
    EXPECT_EQ(cal.nextDateAfter(now, 6, 30, 10), at(2024, 3, 31, 6, 30, 10));
    EXPECT_EQ(cal.nextDateAfter(now, 7, 30, 0), at(2024, 3, 30, 7, 30));
    // The time that does not exist on the spring-forward night moves past the gap.
    EXPECT_EQ(cal.component(CalendarUnitHour, cal.nextDateAfter(at(2024, 3, 30, 23), 2, 30, 0)), 3);
}

TEST(Calendar, WeekdayOfKnownDates) {
    Calendar cal = berlinCalendar();
    // Weekdays count from 1 for Sunday to 7 for Saturday, whatever day the locale starts its week
    // on.
    EXPECT_EQ(cal.component(CalendarUnitWeekday, at(2024, 1, 1)), 2);  // Monday
    EXPECT_EQ(cal.component(CalendarUnitWeekday, at(2024, 1, 6)), 7);  // Saturday
}

TEST(Calendar, RelativeDaysFollowTheClock) {
    Calendar cal = berlinCalendar();
    // 00:30 in Berlin is 23:30 UTC on the 30th, so the two calendars disagree about which day is
    // today.
    ScopedVirtualClock clock(at(2024, 3, 31, 0, 30));
    EXPECT_TRUE(cal.isDateInToday(at(2024, 3, 31, 23, 59)));
    EXPECT_TRUE(cal.isDateInYesterday(at(2024, 3, 30, 23, 59)));
    EXPECT_TRUE(cal.isDateInTomorrow(at(2024, 4, 1, 0, 0)));
    EXPECT_FALSE(cal.isDateInToday(at(2024, 3, 30, 23, 59)));
    // In UTC it is still the 30th.
    EXPECT_TRUE(Calendar(TimeZone::utc()).isDateInToday(at(2024, 3, 30, 12)));
    // 24 elapsed hours across the short night lead to 01:30 on 1 April, which makes the 31st
    // yesterday.
    clock.clock().advance(24 * 3600);
    EXPECT_TRUE(cal.isDateInYesterday(at(2024, 3, 31, 12)));
}

TEST(Calendar, CompareToGranularity) {
    Calendar cal = berlinCalendar();
    // Smaller units are ignored: 22 wall-clock hours apart still compare equal by day, while 1 May
    // and 30 April, one day apart, differ by month.
    EXPECT_EQ(cal.compareDate(at(2024, 3, 31, 1), at(2024, 3, 31, 23), CalendarUnitDay), 0);
    EXPECT_EQ(cal.compareDate(at(2024, 3, 30, 23), at(2024, 3, 31, 1), CalendarUnitDay), -1);
    EXPECT_EQ(cal.compareDate(at(2024, 3, 31, 1, 59), at(2024, 3, 31, 1, 1), CalendarUnitHour), 0);
    EXPECT_EQ(cal.compareDate(at(2024, 5, 1), at(2024, 4, 30), CalendarUnitMonth), 1);
    EXPECT_TRUE(cal.isDateInSameDayAsDate(at(2024, 1, 1, 0), at(2024, 1, 1, 23, 59, 59)));
}

}  // namespace
