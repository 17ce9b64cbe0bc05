/*
 * Counts time in the current calendar, either by subtracting day numbers or by asking for the
 * whole units elapsed up to the clock's present time.
 */
#include "toolkit/Calculation.h"

#include "foundation/Calendar.h"
#include "foundation/Clock.h"

namespace tunora::Calculation {

// Negative when the second date lies on an earlier day.
long daysWithinEraFromDate(foundation::Date from, foundation::Date to) {
    const auto calendar = foundation::Calendar::current();
    return calendar.ordinalityOfDayInEra(to) - calendar.ordinalityOfDayInEra(from);
}

long daysPassedSinceDate(foundation::Date date) {
    return foundation::Calendar::current()
        .componentsBetween(foundation::CalendarUnitDay, date, foundation::Clock::current().now())
        .day.value_or(0);
}

long minutesPassedSinceDate(foundation::Date date) {
    return foundation::Calendar::current()
        .componentsBetween(foundation::CalendarUnitMinute, date, foundation::Clock::current().now())
        .minute.value_or(0);
}

// Whole days are compared, so 7 days and 23 hours count as 7 and give false; the eighth full day
// gives true.
bool hasMoreThanOneWeekPassedSinceDate(std::optional<foundation::Date> date) {
    return date && daysPassedSinceDate(*date) > 7;
}

}  // namespace tunora::Calculation
