#pragma once
// The Gregorian calendar in a time zone: fields of a date and back, calendar arithmetic
// that keeps wall-clock time across daylight-saving changes, day boundaries, and the
// today/yesterday/tomorrow checks against foundation::Clock. Copies are cheap; every
// operation is const and thread-safe.
#include <memory>
#include <optional>

#include "foundation/Date.h"
#include "foundation/DateComponents.h"
#include "foundation/TimeZone.h"

namespace foundation {

class Calendar {
public:
    explicit Calendar(TimeZone timeZone);
    // Gregorian in the current time zone.
    static Calendar current();

    const TimeZone& timeZone() const;

    // Every field of the date (year through weekday and nanosecond).
    DateComponents components(Date date) const;
    long component(CalendarUnit unit, Date date) const;
    // Unspecified fields take their smallest value (year 1, month 1, day 1, midnight);
    // out-of-range fields roll over (hour 25 is 1:00 the next day). Weekday is ignored.
    std::optional<Date> dateFromComponents(const DateComponents& components) const;

    // Adds each given field, largest first; days, months and years keep the wall-clock
    // time, hours and smaller add elapsed time.
    Date dateByAddingComponents(const DateComponents& components, Date date) const;
    Date dateByAddingUnit(CalendarUnit unit, long value, Date date) const;
    // The difference from one date to another in the units asked for (an OR of
    // CalendarUnit), largest first, each truncated toward zero.
    DateComponents componentsBetween(unsigned units, Date from, Date to) const;

    Date startOfDay(Date date) const;
    // The date truncated to the start of its year, month, day, hour, minute or second.
    Date startOf(CalendarUnit unit, Date date) const;
    // The same calendar day at the given time of day.
    Date dateBySettingHour(int hour, int minute, int second, Date date) const;
    // The first moment after the date whose time of day is the given one.
    Date nextDateAfter(Date date, int hour, int minute, int second) const;

    bool isDateInToday(Date date) const;
    bool isDateInYesterday(Date date) const;
    bool isDateInTomorrow(Date date) const;
    bool isDateInSameDayAsDate(Date a, Date b) const;
    // -1, 0 or 1, comparing only down to the unit (a day, an hour...).
    int compareDate(Date a, Date b, CalendarUnit granularity) const;
    // The number of the date's day counted in the era (a Julian day number), for
    // counting calendar days between dates.
    long ordinalityOfDayInEra(Date date) const;

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

}  // namespace foundation
