/*
 * Splits a duration into whole amounts of the allowed units and writes them as text. Settings sit
 * in an Impl behind a mutex, and formatting works on a copy of them. The positional style is put
 * together here with colons and doesn't use the locale; the other styles choose which amounts to
 * show and leave names, plurals and separators to ICU's MeasureFormat.
 */
#include "foundation/DateComponentsFormatter.h"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "foundation/internal/IcuUtil.h"

namespace foundation {

struct DateComponentsFormatter::Impl {
    mutable std::mutex mutex;
    UnitsStyle style = UnitsStyle::Positional;
    unsigned units = CalendarUnitHour | CalendarUnitMinute | CalendarUnitSecond;
    ZeroFormattingBehavior zeros = ZeroFormattingBehavior::Default;
    Locale locale = Locale::current();
};

namespace {

// A unit with its length in seconds; a day counts as a fixed 24 hours, since a bare duration has
// no calendar.
struct UnitSpec {
    CalendarUnit unit;
    long long seconds;
};
// Largest first: the split carries the remainder from one entry to the next, and the output keeps
// this order.
constexpr UnitSpec kDateComponentsFormatterUnits[] = {{CalendarUnitDay, 86400},
                                                      {CalendarUnitHour, 3600},
                                                      {CalendarUnitMinute, 60},
                                                      {CalendarUnitSecond, 1}};

// The caller owns the returned unit. The default case stands for seconds, the one other unit in
// the table.
icu::MeasureUnit* newMeasureUnit(CalendarUnit unit, UErrorCode& status) {
    switch (unit) {
        case CalendarUnitDay:
            return icu::MeasureUnit::createDay(status);
        case CalendarUnitHour:
            return icu::MeasureUnit::createHour(status);
        case CalendarUnitMinute:
            return icu::MeasureUnit::createMinute(status);
        default:
            return icu::MeasureUnit::createSecond(status);
    }
}

// SpellOut gets the same wide names as Full, with amounts still formatted by ICU. Abbreviated and
// Brief share the narrow width; Positional returns before this is needed.
UMeasureFormatWidth widthOf(DateComponentsFormatter::UnitsStyle style) {
    switch (style) {
        case DateComponentsFormatter::UnitsStyle::Short:
            return UMEASFMT_WIDTH_SHORT;
        case DateComponentsFormatter::UnitsStyle::Full:
        case DateComponentsFormatter::UnitsStyle::SpellOut:
            return UMEASFMT_WIDTH_WIDE;
        default:
            return UMEASFMT_WIDTH_NARROW;
    }
}

}  // namespace

DateComponentsFormatter::DateComponentsFormatter() : impl_(std::make_unique<Impl>()) {}
DateComponentsFormatter::~DateComponentsFormatter() = default;

void DateComponentsFormatter::setUnitsStyle(UnitsStyle style) {
    std::lock_guard lock(impl_->mutex);
    impl_->style = style;
}

DateComponentsFormatter::UnitsStyle DateComponentsFormatter::unitsStyle() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->style;
}

void DateComponentsFormatter::setAllowedUnits(unsigned units) {
    std::lock_guard lock(impl_->mutex);
    impl_->units = units;
}

unsigned DateComponentsFormatter::allowedUnits() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->units;
}

void DateComponentsFormatter::setZeroFormattingBehavior(ZeroFormattingBehavior behavior) {
    std::lock_guard lock(impl_->mutex);
    impl_->zeros = behavior;
}

void DateComponentsFormatter::setLocale(const Locale& locale) {
    std::lock_guard lock(impl_->mutex);
    impl_->locale = locale;
}

std::optional<std::string> DateComponentsFormatter::stringFromTimeInterval(double seconds) const {
    // Copies the settings and unlocks, so one call sees a consistent set and slow ICU work doesn't
    // hold up other threads.
    std::unique_lock lock(impl_->mutex);
    const UnitsStyle style = impl_->style;
    const unsigned allowed = impl_->units;
    const Locale locale = impl_->locale;
    ZeroFormattingBehavior zeros = impl_->zeros;
    lock.unlock();

    // NaN and infinity must go before the cast below, which is undefined for them.
    if (!std::isfinite(seconds)) return std::nullopt;
    bool negative = seconds < 0;
    // The fraction is cut, not rounded: 65.9 counts as 65 seconds.
    auto remaining = static_cast<long long>(std::trunc(std::fabs(seconds)));

    std::vector<std::pair<CalendarUnit, long long>> values;
    for (const auto& spec : kDateComponentsFormatterUnits) {
        if (!(allowed & spec.unit)) continue;
        // The largest allowed unit takes whatever the missing larger ones would have held. 3909
        // seconds gives 1, 5, 9 with hours, minutes and seconds, but 65, 9 with only minutes and
        // seconds.
        values.emplace_back(spec.unit, remaining / spec.seconds);
        remaining %= spec.seconds;
    }
    // Empty when the mask has none of the four units in the table, for example only months.
    if (values.empty()) return std::nullopt;

    if (zeros == ZeroFormattingBehavior::Default) {
        zeros = style == UnitsStyle::Positional ? ZeroFormattingBehavior::DropLeading
                                                : ZeroFormattingBehavior::DropAll;
    }

    if (style == UnitsStyle::Positional) {
        std::size_t first = 0;
        // DropAll acts like DropLeading here, since a gap in the middle would change what the
        // positions mean: 3600 gives "1:00:00".
        if (zeros != ZeroFormattingBehavior::Pad) {
            // Leading zero units go, but minutes and seconds always show ("0:05").
            std::size_t keep = values.size() >= 2 ? values.size() - 2 : 0;
            while (first < keep && values[first].second == 0) ++first;
        }
        std::string out = negative ? "-" : "";
        char buf[32];
        for (std::size_t i = first; i < values.size(); ++i) {
            // The first field shown has no leading zero unless padding is asked for: 3909 gives
            // "1:05:09", and 5 seconds gives "0:05", or "00:00:05" with Pad.
            bool padded = i > first || zeros == ZeroFormattingBehavior::Pad;
            std::snprintf(buf, sizeof buf, padded ? "%02lld" : "%lld", values[i].second);
            if (i > first) out += ':';
            out += buf;
        }
        return out;
    }

    std::vector<std::pair<CalendarUnit, long long>> shown;
    if (zeros == ZeroFormattingBehavior::Pad) {
        shown = values;
    } else {
        bool seenNonZero = false;
        for (const auto& v : values) {
            seenNonZero = seenNonZero || v.second != 0;
            // For 3605 seconds in hours, minutes and seconds, DropLeading keeps the zero minutes
            // because an hour came before them, while DropAll leaves them out.
            bool drop = v.second == 0 && (zeros == ZeroFormattingBehavior::DropAll || !seenNonZero);
            if (!drop) shown.push_back(v);
        }
        // A duration of zero still shows its smallest allowed unit instead of an empty text.
        if (shown.empty()) shown.push_back(values.back());
    }

    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(icu_util::locale(locale.identifier()), widthOf(style), status);
    if (U_FAILURE(status)) return std::nullopt;
    std::vector<icu::Measure> measures;
    measures.reserve(shown.size());
    for (const auto& [unit, value] : shown) {
        double amount = static_cast<double>(negative ? -value : value);
        // Measure adopts the new unit and frees it. A failure stays in status through the
        // following ICU calls, so one check after formatting is enough.
        measures.emplace_back(icu::Formattable(amount), newMeasureUnit(unit, status), status);
    }
    icu::UnicodeString text;
    icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
    format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position,
                          status);
    if (U_FAILURE(status)) return std::nullopt;
    return icu_util::toUtf8(text);
}

}  // namespace foundation
