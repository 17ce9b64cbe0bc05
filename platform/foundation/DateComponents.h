#pragma once
// Calendar fields of a date; an absent field is unspecified. Weekday counts 1 (Sunday) to
// 7 (Saturday). Used both for points in a calendar and for amounts to add.
#include <optional>

namespace foundation {

enum CalendarUnit : unsigned {
    CalendarUnitYear = 1u << 2,
    CalendarUnitMonth = 1u << 3,
    CalendarUnitDay = 1u << 4,
    CalendarUnitHour = 1u << 5,
    CalendarUnitMinute = 1u << 6,
    CalendarUnitSecond = 1u << 7,
    CalendarUnitWeekday = 1u << 9,
    CalendarUnitNanosecond = 1u << 15,
};

struct DateComponents {
    std::optional<long> year;
    std::optional<long> month;
    std::optional<long> day;
    std::optional<long> hour;
    std::optional<long> minute;
    std::optional<long> second;
    std::optional<long> nanosecond;
    std::optional<long> weekday;

    bool operator==(const DateComponents& other) const = default;
};

}  // namespace foundation
