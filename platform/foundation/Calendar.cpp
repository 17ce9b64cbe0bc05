/*
 * Calendar arithmetic on ICU's Gregorian calendar in one time zone. Operations clone a shared
 * prototype, set the clone to a date, read or change its fields and convert the result back, so
 * the prototype itself stays unchanged. ICU works in whole milliseconds here; the finer rest of a
 * date is split off and added back where the result has to keep it. Day tests and comparisons all
 * come down to startOf.
 */
#include "foundation/Calendar.h"

#include <unicode/gregocal.h>

#include <climits>
#include <cmath>
#include <utility>

#include "foundation/internal/IcuUtil.h"

namespace foundation {

// Held as a shared const object, so copies of a Calendar use the same zone and prototype.
struct Calendar::Impl {
    explicit Impl(TimeZone z) : zone(std::move(z)) {
        UErrorCode status = U_ZERO_ERROR;
        // The ICU calendar takes ownership of the zone, hence release(). The root locale keeps the
        // user's regional settings out of the calculation.
        prototype = std::make_unique<icu::GregorianCalendar>(
            icu_util::timeZone(zone.name()).release(), icu::Locale::getRoot(), status);
    }
    TimeZone zone;
    std::unique_ptr<icu::GregorianCalendar> prototype;
};

namespace {

// ICU calendars are stateful; each operation works on its own copy.
std::unique_ptr<icu::Calendar> calendarAt(const icu::Calendar& prototype, Date date) {
    std::unique_ptr<icu::Calendar> cal(prototype.clone());
    UErrorCode status = U_ZERO_ERROR;
    // Rounding down, not towards zero, keeps the rest from subMillisecond non-negative before 1970
    // as well: -0.0005 s becomes -1 ms plus 0.0005 s.
    cal->setTime(std::floor(date.timeIntervalSince1970() * 1000.0), status);
    return cal;
}

// The part of a date below a millisecond, which ICU does not keep.
double subMillisecond(Date date) {
    double ms = date.timeIntervalSince1970() * 1000.0;
    return (ms - std::floor(ms)) / 1000.0;
}

Date dateOf(const icu::Calendar& cal, double extraSeconds = 0) {
    UErrorCode status = U_ZERO_ERROR;
    UDate ms = cal.getTime(status);
    return Date::fromTimeIntervalSince1970(ms / 1000.0 + extraSeconds);
}

// ICU fields are 32-bit while components are long; values out of range stop at the limit instead
// of wrapping round.
int32_t clampInt(long v) {
    return static_cast<int32_t>(std::max<long>(INT32_MIN, std::min<long>(INT32_MAX, v)));
}

UCalendarDateFields fieldOf(CalendarUnit unit) {
    switch (unit) {
        case CalendarUnitYear:
            return UCAL_YEAR;
        case CalendarUnitMonth:
            return UCAL_MONTH;
        case CalendarUnitDay:
            return UCAL_DATE;
        case CalendarUnitHour:
            return UCAL_HOUR_OF_DAY;
        case CalendarUnitMinute:
            return UCAL_MINUTE;
        case CalendarUnitSecond:
            return UCAL_SECOND;
        case CalendarUnitWeekday:
            return UCAL_DAY_OF_WEEK;
        case CalendarUnitNanosecond:
            return UCAL_MILLISECOND;
    }
    return UCAL_DATE;
}

// Enters the switch at the given unit and falls through to the smaller ones. For a month, 17 May
// 14:30 becomes 1 May 00:00. ICU months start at 0 and days at 1, hence the different reset
// values. The new fields are resolved together when the time is next read, so the order of the
// calls does not matter.
void clearBelow(icu::Calendar& cal, CalendarUnit unit) {
    switch (unit) {
        case CalendarUnitYear:
            cal.set(UCAL_MONTH, 0);
            [[fallthrough]];
        case CalendarUnitMonth:
            cal.set(UCAL_DATE, 1);
            [[fallthrough]];
        case CalendarUnitDay:
        // A weekday is a whole day, so it resets the same fields as a day.
        case CalendarUnitWeekday:
            cal.set(UCAL_HOUR_OF_DAY, 0);
            [[fallthrough]];
        case CalendarUnitHour:
            cal.set(UCAL_MINUTE, 0);
            [[fallthrough]];
        case CalendarUnitMinute:
            cal.set(UCAL_SECOND, 0);
            [[fallthrough]];
        case CalendarUnitSecond:
            cal.set(UCAL_MILLISECOND, 0);
            [[fallthrough]];
        case CalendarUnitNanosecond:
            break;
    }
}

}  // namespace

Calendar::Calendar(TimeZone timeZone) : impl_(std::make_shared<const Impl>(std::move(timeZone))) {}

Calendar Calendar::current() { return Calendar(TimeZone::current()); }

const TimeZone& Calendar::timeZone() const { return impl_->zone; }

DateComponents Calendar::components(Date date) const {
    auto cal = calendarAt(*impl_->prototype, date);
    UErrorCode status = U_ZERO_ERROR;
    DateComponents c;
    long year = cal->get(UCAL_YEAR, status);
    // Years are numbered without a gap across the eras: 1 BC is 0 and 2 BC is -1.
    // dateFromComponents reverses this.
    c.year = cal->get(UCAL_ERA, status) == icu::GregorianCalendar::BC ? 1 - year : year;
    // ICU counts months from 0, DateComponents from 1.
    c.month = cal->get(UCAL_MONTH, status) + 1;
    c.day = cal->get(UCAL_DATE, status);
    c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
    c.minute = cal->get(UCAL_MINUTE, status);
    c.second = cal->get(UCAL_SECOND, status);
    // Joins ICU's milliseconds with the rest it does not hold: 123 ms and 0.0004567 s give
    // 123456700.
    c.nanosecond =
        std::lround((cal->get(UCAL_MILLISECOND, status) / 1000.0 + subMillisecond(date)) * 1e9);
    // ICU numbers weekdays from 1 for Sunday to 7 for Saturday.
    c.weekday = cal->get(UCAL_DAY_OF_WEEK, status);
    return c;
}

long Calendar::component(CalendarUnit unit, Date date) const {
    // components() fills each field read below, so the optionals can be dereferenced without a
    // test.
    DateComponents c = components(date);
    switch (unit) {
        case CalendarUnitYear:
            return *c.year;
        case CalendarUnitMonth:
            return *c.month;
        case CalendarUnitDay:
            return *c.day;
        case CalendarUnitHour:
            return *c.hour;
        case CalendarUnitMinute:
            return *c.minute;
        case CalendarUnitSecond:
            return *c.second;
        case CalendarUnitWeekday:
            return *c.weekday;
        case CalendarUnitNanosecond:
            return *c.nanosecond;
    }
    return 0;
}

std::optional<Date> Calendar::dateFromComponents(const DateComponents& c) const {
    std::unique_ptr<icu::Calendar> cal(impl_->prototype->clone());
    // Drops the time the clone brought along; otherwise fields not set below, such as
    // milliseconds, would leak into the result.
    cal->clear();
    // Missing parts fall back to the start of their range: year 1, January, the 1st, midnight. The
    // weekday is not used.
    long year = c.year.value_or(1);
    if (year <= 0) {
        cal->set(UCAL_ERA, icu::GregorianCalendar::BC);
        cal->set(UCAL_YEAR, clampInt(1 - year));
    } else {
        cal->set(UCAL_ERA, icu::GregorianCalendar::AD);
        cal->set(UCAL_YEAR, clampInt(year));
    }
    // ICU calendars are lenient by default, so month 13 becomes January of the next year instead
    // of failing.
    cal->set(UCAL_MONTH, clampInt(c.month.value_or(1) - 1));
    cal->set(UCAL_DATE, clampInt(c.day.value_or(1)));
    cal->set(UCAL_HOUR_OF_DAY, clampInt(c.hour.value_or(0)));
    cal->set(UCAL_MINUTE, clampInt(c.minute.value_or(0)));
    cal->set(UCAL_SECOND, clampInt(c.second.value_or(0)));
    UErrorCode status = U_ZERO_ERROR;
    UDate ms = cal->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // Nanoseconds are added to the finished time, since an ICU field could hold only whole
    // milliseconds.
    return Date::fromTimeIntervalSince1970(ms / 1000.0 +
                                           static_cast<double>(c.nanosecond.value_or(0)) / 1e9);
}

Date Calendar::dateByAddingComponents(const DateComponents& c, Date date) const {
    auto cal = calendarAt(*impl_->prototype, date);
    UErrorCode status = U_ZERO_ERROR;
    // The order affects the result, because ICU pulls a day back to the end of a shorter month. 30
    // January 2023 plus one month and one day goes to 28 February and then 1 March; adding the day
    // first would end on 28 February.
    const std::pair<const std::optional<long>*, UCalendarDateFields> fields[] = {
        {&c.year, UCAL_YEAR},        {&c.month, UCAL_MONTH},   {&c.day, UCAL_DATE},
        {&c.hour, UCAL_HOUR_OF_DAY}, {&c.minute, UCAL_MINUTE}, {&c.second, UCAL_SECOND},
    };
    for (const auto& [value, field] : fields) {
        // Adding days keeps the wall-clock time across a daylight saving change, while hours,
        // minutes and seconds add elapsed time.
        if (*value && **value != 0) cal->add(field, clampInt(**value), status);
    }
    double extra = subMillisecond(date) + static_cast<double>(c.nanosecond.value_or(0)) / 1e9;
    return dateOf(*cal, extra);
}

Date Calendar::dateByAddingUnit(CalendarUnit unit, long value, Date date) const {
    DateComponents c;
    switch (unit) {
        case CalendarUnitYear:
            c.year = value;
            break;
        case CalendarUnitMonth:
            c.month = value;
            break;
        case CalendarUnitDay:
        // Moving by weekdays means moving by single days.
        case CalendarUnitWeekday:
            c.day = value;
            break;
        case CalendarUnitHour:
            c.hour = value;
            break;
        case CalendarUnitMinute:
            c.minute = value;
            break;
        case CalendarUnitSecond:
            c.second = value;
            break;
        case CalendarUnitNanosecond:
            c.nanosecond = value;
            break;
    }
    return dateByAddingComponents(c, date);
}

DateComponents Calendar::componentsBetween(unsigned units, Date from, Date to) const {
    auto cal = calendarAt(*impl_->prototype, from);
    UErrorCode status = U_ZERO_ERROR;
    UDate target = std::floor(to.timeIntervalSince1970() * 1000.0);
    DateComponents c;
    // Must run from the largest unit to the smallest: fieldDifference also moves the calendar
    // forward by the amount it returns, so the next unit measures only what is left.
    const std::pair<CalendarUnit, std::optional<long> DateComponents::*> order[] = {
        {CalendarUnitYear, &DateComponents::year},
        {CalendarUnitMonth, &DateComponents::month},
        {CalendarUnitDay, &DateComponents::day},
        {CalendarUnitHour, &DateComponents::hour},
        {CalendarUnitMinute, &DateComponents::minute},
        {CalendarUnitSecond, &DateComponents::second},
    };
    for (const auto& [unit, member] : order) {
        // Units not asked for stay unset and their time passes to smaller ones. From 1 May 10:00
        // to 3 May 15:00, days and hours give 2 and 5, hours alone 53, if no clock change lies
        // between. An earlier target gives negative values.
        if (units & unit) c.*member = cal->fieldDifference(target, fieldOf(unit), status);
    }
    if (units & CalendarUnitNanosecond) {
        // By now the calendar stands at the last whole unit, so this is the remaining
        // milliseconds, at a million nanoseconds each, plus the difference of the finer parts.
        c.nanosecond = std::lround((target - cal->getTime(status)) * 1e6 +
                                   (subMillisecond(to) - subMillisecond(from)) * 1e9);
    }
    return c;
}

Date Calendar::startOfDay(Date date) const { return startOf(CalendarUnitDay, date); }

Date Calendar::startOf(CalendarUnit unit, Date date) const {
    auto cal = calendarAt(*impl_->prototype, date);
    clearBelow(*cal, unit);
    // Nothing is cut off at nanosecond granularity, so the part ICU dropped is put back; coarser
    // units leave it out.
    return dateOf(*cal, unit == CalendarUnitNanosecond ? subMillisecond(date) : 0);
}

Date Calendar::dateBySettingHour(int hour, int minute, int second, Date date) const {
    auto cal = calendarAt(*impl_->prototype, date);
    cal->set(UCAL_HOUR_OF_DAY, hour);
    cal->set(UCAL_MINUTE, minute);
    cal->set(UCAL_SECOND, second);
    // The date's own milliseconds would otherwise survive, and nextDateAfter could take the
    // current second for a later time.
    cal->set(UCAL_MILLISECOND, 0);
    return dateOf(*cal);
}

Date Calendar::nextDateAfter(Date date, int hour, int minute, int second) const {
    Date candidate = dateBySettingHour(hour, minute, second, date);
    // Strictly later: asking for 07:00 at exactly 07:00 gives tomorrow's.
    if (candidate > date) return candidate;
    // Steps one calendar day, not 24 hours, so the next day is also hit when a clock change makes
    // a day shorter or longer.
    return dateBySettingHour(hour, minute, second, dateByAddingUnit(CalendarUnitDay, 1, date));
}

bool Calendar::isDateInToday(Date date) const { return isDateInSameDayAsDate(date, Date::now()); }

bool Calendar::isDateInYesterday(Date date) const {
    // A calendar day back from now, so days of 23 or 25 hours are judged correctly.
    return isDateInSameDayAsDate(date, dateByAddingUnit(CalendarUnitDay, -1, Date::now()));
}

bool Calendar::isDateInTomorrow(Date date) const {
    return isDateInSameDayAsDate(date, dateByAddingUnit(CalendarUnitDay, 1, Date::now()));
}

bool Calendar::isDateInSameDayAsDate(Date a, Date b) const {
    return compareDate(a, b, CalendarUnitDay) == 0;
}

// Cuts both dates to the start of their unit and compares those, returning -1, 0 or 1. 31 January
// 23:59 and 1 February 00:01 of one year are equal by year, but -1 by month.
int Calendar::compareDate(Date a, Date b, CalendarUnit granularity) const {
    Date x = startOf(granularity, a);
    Date y = startOf(granularity, b);
    return x < y ? -1 : (y < x ? 1 : 0);
}

long Calendar::ordinalityOfDayInEra(Date date) const {
    auto cal = calendarAt(*impl_->prototype, date);
    UErrorCode status = U_ZERO_ERROR;
    // This is ICU's Julian day number, which changes at local midnight: two dates on one local day
    // give the same value, and the following day gives one more.
    return cal->get(UCAL_JULIAN_DAY, status);
}

}  // namespace foundation
