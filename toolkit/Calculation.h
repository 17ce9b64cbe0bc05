#pragma once
// Day and minute counts between dates in the current calendar (the calendar category
// "Calculation").
#include <optional>

#include "foundation/Date.h"

namespace tunora::Calculation {

// Calendar days from one date to another (the day ordinals within the era subtracted), not
// 24-hour spans: 23:59 to 00:01 the next day is one day.
long daysWithinEraFromDate(foundation::Date from, foundation::Date to);
// Whole days, and whole minutes, from the date to now (negative for a future date).
long daysPassedSinceDate(foundation::Date date);
long minutesPassedSinceDate(foundation::Date date);
// NO without a date; otherwise more than 7 whole days have passed.
bool hasMoreThanOneWeekPassedSinceDate(std::optional<foundation::Date> date);

}  // namespace tunora::Calculation
