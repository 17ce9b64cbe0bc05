/*
 * Finds the next fire date by walking forward one calendar day at a time and testing each day's
 * date fields against the given ones. On a matching day it tries the allowed times in ascending
 * order, so the first one later than the given moment is the answer. The lists of allowed times
 * depend only on which time fields were given, so they are built once, before the walk.
 */
#include "notify/CalendarNotificationTrigger.h"

#include <vector>

#include "foundation/Calendar.h"

namespace notify {

namespace {

// How far ahead a match is looked for (a yearly date, or 29 February, is found).
constexpr int kDaysAhead = 366 * 8;

std::vector<long> candidates(const std::optional<long>& field, bool wildcard, long count) {
    if (field) return {*field};
    if (!wildcard) return {0};
    std::vector<long> all(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) all[static_cast<std::size_t>(i)] = i;
    return all;
}

}  // namespace

std::shared_ptr<CalendarNotificationTrigger> CalendarNotificationTrigger::
    triggerWithDateMatchingComponents(const foundation::DateComponents& components, bool repeats) {
    return std::make_shared<CalendarNotificationTrigger>(components, repeats);
}

std::optional<foundation::Date> CalendarNotificationTrigger::nextTriggerDateAfter(
    foundation::Date after) const {
    const auto& c = components_;
    const auto cal = foundation::Calendar::current();
    // Coarser time fields than the finest given one match anything; finer ones are 0.
    const auto hours = candidates(c.hour, c.minute || c.second, 24);
    // Presence counts, not value: {second 0} still leaves minutes and hours open, and so matches
    // every minute.
    const auto minutes = candidates(c.minute, bool(c.second), 60);
    const auto seconds = candidates(c.second, false, 60);

    foundation::Date day = cal.startOfDay(after);
    for (int i = 0; i <= kDaysAhead; ++i, day = cal.dateByAddingUnit(foundation::CalendarUnitDay, 1, day)) {
        const auto d = cal.components(day);
        if ((c.year && *c.year != d.year) || (c.month && *c.month != d.month) ||
            (c.day && *c.day != d.day) || (c.weekday && *c.weekday != d.weekday)) {
            // Days only move forward, so once past the wanted year no later day can match.
            if (c.year && d.year && *d.year > *c.year) return std::nullopt;
            continue;
        }
        for (long h : hours) {
            for (long m : minutes) {
                for (long s : seconds) {
                    foundation::DateComponents at;
                    at.year = d.year;
                    at.month = d.month;
                    at.day = d.day;
                    at.hour = h;
                    at.minute = m;
                    at.second = s;
                    auto date = cal.dateFromComponents(at);
                    // Strictly later: {hour 7} asked at exactly 07:00:00 gives 07:00:00 on the
                    // next day.
                    if (date && *date > after) return date;
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace notify
