#pragma once
// Durations as text in the allowed units: positional ("1:05:09"), or with unit names in
// the locale ("1h 5m", "1 Std. 5 Min.", "1 hr, 5 min", "1 hour, 5 minutes"). Amounts below
// the smallest allowed unit are dropped. Safe to share between threads.
#include <memory>
#include <optional>
#include <string>

#include "foundation/DateComponents.h"
#include "foundation/Locale.h"

namespace foundation {

class DateComponentsFormatter {
public:
    enum class UnitsStyle { Positional, Abbreviated, Short, Full, SpellOut, Brief };
    // Default: positional drops leading zero units, the others drop every zero unit.
    enum class ZeroFormattingBehavior { Default, DropLeading, DropAll, Pad };

    DateComponentsFormatter();
    ~DateComponentsFormatter();
    DateComponentsFormatter(const DateComponentsFormatter&) = delete;
    DateComponentsFormatter& operator=(const DateComponentsFormatter&) = delete;

    void setUnitsStyle(UnitsStyle style);
    UnitsStyle unitsStyle() const;
    // An OR of CalendarUnitDay, CalendarUnitHour, CalendarUnitMinute, CalendarUnitSecond
    // (default: hours, minutes and seconds).
    void setAllowedUnits(unsigned units);
    unsigned allowedUnits() const;
    void setZeroFormattingBehavior(ZeroFormattingBehavior behavior);
    void setLocale(const Locale& locale);

    // Nothing when no usable unit is allowed.
    std::optional<std::string> stringFromTimeInterval(double seconds) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace foundation
