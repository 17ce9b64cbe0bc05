/*
 * Turns dates into text and back through an ICU SimpleDateFormat that is built on demand and
 * cached. The setters record a pattern or a pair of styles, the locale and the zone, and drop the
 * cached formatter; the next format or parse builds a new one. One mutex covers the settings and
 * the cache, because even formatting may fill the cache. Relative day words are added outside that
 * formatter, using Calendar to count days. The ISO 8601 functions are static and use neither ICU
 * nor the instance settings.
 */
#include "foundation/DateFormatter.h"

#include <unicode/dtptngen.h>
#include <unicode/putil.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "foundation/Calendar.h"
#include "foundation/internal/IcuUtil.h"

namespace foundation {

namespace {

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style) {
    switch (style) {
        case DateFormatter::Style::None:
            return icu::DateFormat::kNone;
        case DateFormatter::Style::Short:
            return icu::DateFormat::kShort;
        case DateFormatter::Style::Medium:
            return icu::DateFormat::kMedium;
        case DateFormatter::Style::Long:
            return icu::DateFormat::kLong;
        case DateFormatter::Style::Full:
            return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

// Builds a temporary formatter just to read its pattern. With both styles None the pattern is
// empty, so formatting with it gives an empty text.
std::string stylePattern(DateFormatter::Style date, DateFormatter::Style time,
                         const Locale& locale) {
    if (date == DateFormatter::Style::None && time == DateFormatter::Style::None) return {};
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icuStyle(date), icuStyle(time), icu_util::locale(locale.identifier())));
    // Only SimpleDateFormat can report a pattern. The cast also gives null when ICU returned no
    // formatter, so one test covers both.
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
    if (!simple) return {};
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return icu_util::toUtf8(pattern);
}

// The word for a day near today, capitalised as a standalone text; empty where the
// language has none (English has no word for two days back).
std::string relativeDayWord(long dayOffset, const Locale& locale) {
    // ICU names at most two days either way here; a larger offset returns an empty word and the
    // caller writes the plain date.
    UDateDirection direction;
    switch (dayOffset) {
        case -2:
            direction = UDAT_DIRECTION_LAST_2;
            break;
        case -1:
            direction = UDAT_DIRECTION_LAST;
            break;
        case 0:
            direction = UDAT_DIRECTION_THIS;
            break;
        case 1:
            direction = UDAT_DIRECTION_NEXT;
            break;
        case 2:
            direction = UDAT_DIRECTION_NEXT_2;
            break;
        default:
            return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(
        icu_util::locale(locale.identifier()), nullptr, UDAT_STYLE_LONG,
        UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString word;
    formatter.format(direction, UDAT_ABSOLUTE_DAY, word, status);
    return U_SUCCESS(status) ? icu_util::toUtf8(word) : std::string();
}

}  // namespace

// The settings and the lazily built formatter. The methods here don't lock: the caller must
// already hold the mutex, which isn't recursive.
struct DateFormatter::Impl {
    enum class Mode { Pattern, Styles };

    std::mutex mutex;
    // Decides whether the pattern or the two styles count. The setter called last wins, and the
    // values of the other mode are kept but not used.
    Mode mode = Mode::Styles;
    std::string pattern;
    Style dateStyle = Style::None;
    Style timeStyle = Style::None;
    Locale locale = Locale::current();
    TimeZone zone = TimeZone::current();
    // Checked on each call and not part of the cached formatter, so changing it doesn't reset the
    // format.
    bool relative = false;
    // Built on first use after a change.
    std::unique_ptr<icu::SimpleDateFormat> format;

    std::string effectivePattern() const {
        return mode == Mode::Pattern ? pattern : stylePattern(dateStyle, timeStyle, locale);
    }

    // Returns the cached formatter, building it first if a setter dropped it. The pointer belongs
    // to this Impl and is valid until the next reset, so use it only under the lock. Null means
    // ICU couldn't build one; the failure isn't remembered, and the next call tries again.
    icu::SimpleDateFormat* formatter() {
        if (!format) {
            // For styles, the formatter made for them: taking its pattern into a second one
            // would build the locale's symbols and number formats twice.
            if (mode == Mode::Styles && (dateStyle != Style::None || timeStyle != Style::None)) {
                std::unique_ptr<icu::DateFormat> made(icu::DateFormat::createDateTimeInstance(
                    icuStyle(dateStyle), icuStyle(timeStyle),
                    icu_util::locale(locale.identifier())));
                // Ownership moves only once the cast has succeeded; otherwise the temporary is
                // freed and the pattern route below takes over.
                if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(made.get())) {
                    (void)made.release();
                    format.reset(simple);
                }
            }
            UErrorCode status = U_ZERO_ERROR;
            if (!format)
                format = std::make_unique<icu::SimpleDateFormat>(
                    icu_util::toUnicode(effectivePattern()), icu_util::locale(locale.identifier()),
                    status);
            if (U_FAILURE(status)) {
                // A formatter with a failed status must not stay cached, or the next call would
                // take it for a usable one.
                format.reset();
                return nullptr;
            }
            // The formatter adopts the zone and deletes it, hence the release.
            format->adoptTimeZone(icu_util::timeZone(zone.name()).release());
            // Strict parsing rejects out-of-range fields, such as 32 January, instead of rolling
            // them into the next month.
            format->setLenient(false);
        }
        return format.get();
    }

    std::string formatDate(Date date) {
        icu::SimpleDateFormat* f = formatter();
        if (!f) return {};
        icu::UnicodeString out;
        // ICU counts milliseconds. Rounding down, not toward zero, treats dates before 1970 like
        // later ones: -0.0005 seconds becomes -1 ms, not 0.
        f->format(std::floor(date.timeIntervalSince1970() * 1000.0), out);
        return icu_util::toUtf8(out);
    }
};

DateFormatter::DateFormatter() : impl_(std::make_unique<Impl>()) {}
DateFormatter::~DateFormatter() = default;

// The pattern isn't checked here; one that ICU rejects shows up later, as an empty text or a
// failed parse.
void DateFormatter::setDateFormat(std::string_view pattern) {
    std::lock_guard lock(impl_->mutex);
    impl_->mode = Impl::Mode::Pattern;
    impl_->pattern = std::string(pattern);
    impl_->format.reset();
}

// In styles mode the pattern is worked out for the current locale on each call.
std::string DateFormatter::dateFormat() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->effectivePattern();
}

// Leaves pattern mode. The time style keeps its last value, so it takes effect again if it was set
// before the pattern.
void DateFormatter::setDateStyle(Style style) {
    std::lock_guard lock(impl_->mutex);
    impl_->mode = Impl::Mode::Styles;
    impl_->dateStyle = style;
    impl_->format.reset();
}

void DateFormatter::setTimeStyle(Style style) {
    std::lock_guard lock(impl_->mutex);
    impl_->mode = Impl::Mode::Styles;
    impl_->timeStyle = style;
    impl_->format.reset();
}

DateFormatter::Style DateFormatter::dateStyle() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->dateStyle;
}

DateFormatter::Style DateFormatter::timeStyle() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->timeStyle;
}

// Asks ICU for the locale's own order and punctuation of the template's fields: "yMMMd" becomes
// "MMM d, y" in US English. If ICU fails, the template itself comes back as the pattern.
std::string DateFormatter::dateFormatFromTemplate(std::string_view templ, const Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu_util::locale(locale.identifier()),
                                                      status));
    if (U_FAILURE(status)) return std::string(templ);
    icu::UnicodeString pattern = generator->getBestPattern(icu_util::toUnicode(templ), status);
    return U_SUCCESS(status) ? icu_util::toUtf8(pattern) : std::string(templ);
}

// The template is resolved once, with the locale of this moment. A later setLocale changes the
// language of the names but not the stored pattern, so set the locale first.
void DateFormatter::setLocalizedDateFormatFromTemplate(std::string_view templ) {
    std::lock_guard lock(impl_->mutex);
    impl_->mode = Impl::Mode::Pattern;
    // The helper is static and takes no lock, so calling it with the mutex held can't deadlock.
    impl_->pattern = dateFormatFromTemplate(templ, impl_->locale);
    impl_->format.reset();
}

void DateFormatter::setLocale(const Locale& locale) {
    std::lock_guard lock(impl_->mutex);
    impl_->locale = locale;
    impl_->format.reset();
}

Locale DateFormatter::locale() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->locale;
}

void DateFormatter::setTimeZone(const TimeZone& zone) {
    std::lock_guard lock(impl_->mutex);
    impl_->zone = zone;
    impl_->format.reset();
}

TimeZone DateFormatter::timeZone() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->zone;
}

void DateFormatter::setDoesRelativeDateFormatting(bool relative) {
    std::lock_guard lock(impl_->mutex);
    impl_->relative = relative;
}

bool DateFormatter::doesRelativeDateFormatting() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->relative;
}

std::string DateFormatter::stringFromDate(Date date) const {
    std::lock_guard lock(impl_->mutex);
    Impl& d = *impl_;
    // Relative words replace the date part, so they apply only with a date style; an explicit
    // pattern is left alone.
    if (d.relative && d.mode == Impl::Mode::Styles && d.dateStyle != Style::None) {
        Calendar calendar(d.zone);
        // Subtracts day numbers in the formatter's zone, not elapsed time: 01:00 tomorrow seen
        // from 23:00 today is only two hours away but gives 1.
        long offset =
            calendar.ordinalityOfDayInEra(date) - calendar.ordinalityOfDayInEra(Date::now());
        std::string word = relativeDayWord(offset, d.locale);
        // Without a word for this offset, control falls through to the ordinary format at the end.
        if (!word.empty()) {
            if (d.timeStyle == Style::None) return word;
            // The locale's glue of date and time ("{1}, {0}") around the word.
            DateFormatter timeOnly;
            // A second formatter writes the time, because this one's mutex is held and its cached
            // format includes the date. Its date style stays None, so the nested call can't come
            // back into this branch.
            timeOnly.setLocale(d.locale);
            timeOnly.setTimeZone(d.zone);
            timeOnly.setTimeStyle(d.timeStyle);
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::DateTimePatternGenerator> generator(
                icu::DateTimePatternGenerator::createInstance(
                    icu_util::locale(d.locale.identifier()), status));
            // If ICU has no generator for the locale, the date and time are joined with a plain
            // space.
            std::string glue = U_SUCCESS(status) ? icu_util::toUtf8(generator->getDateTimeFormat())
                                                 : std::string("{1} {0}");
            std::string timeText = timeOnly.stringFromDate(date);
            std::size_t at;
            // In ICU's glue {1} is the date and {0} the time, so "{1}, {0}" with "Tomorrow" and
            // "3:05 PM" gives "Tomorrow, 3:05 PM".
            if ((at = glue.find("{1}")) != std::string::npos) glue.replace(at, 3, word);
            if ((at = glue.find("{0}")) != std::string::npos) glue.replace(at, 3, timeText);
            return glue;
        }
    }
    return d.formatDate(date);
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
    std::lock_guard lock(impl_->mutex);
    icu::SimpleDateFormat* f = impl_->formatter();
    if (!f) return std::nullopt;
    icu::UnicodeString u = icu_util::toUnicode(text);
    icu::ParsePosition position(0);
    UDate ms = f->parse(u, position);
    // The parse must use up the whole text, so trailing characters make it fail. Empty text needs
    // its own test, since index 0 equals its length.
    if (position.getErrorIndex() >= 0 || position.getIndex() != u.length() || u.isEmpty())
        return std::nullopt;
    return Date::fromTimeIntervalSince1970(ms / 1000.0);
}

// Calls these ICU getters only for what they set up on first use; the results are dropped.
void DateFormatter::readTheEnvironmentDatesUse() {
    (void)u_getDataDirectory();
    UErrorCode status = U_ZERO_ERROR;
    (void)u_getTimeZoneFilesDirectory(&status);
    (void)icu::Locale::getDefault();
    // createDefault hands over a new object, which the caller must delete.
    delete icu::TimeZone::createDefault();
}

// Formats one date and discards the text, so that ICU loads the data for this locale and zone. It
// changes no formatter of the program, and does nothing if ICU can't make one.
void DateFormatter::loadSharedData(const Locale& locale, const TimeZone& zone) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kNone, icu_util::locale(locale.identifier())));
    if (!format) return;
    format->adoptTimeZone(icu_util::timeZone(zone.name()).release());
    icu::UnicodeString out;
    format->format(0.0, out);
}

std::string DateFormatter::ISO8601String(Date date) {
    // Civil-from-days (Howard Hinnant's algorithm), to stay independent of any locale.
    double ms = std::floor(date.timeIntervalSince1970() * 1000.0 + 0.5e-6);
    long long totalMs = static_cast<long long>(ms);
    // Divides rounding down, so that the time of day is never negative. For -1 ms this gives day
    // -1 and 86399999 ms into it, which prints as 1969-12-31T23:59:59.999Z.
    long long days = totalMs >= 0 ? totalMs / 86400000 : -((-totalMs + 86399999) / 86400000);
    long long msOfDay = totalMs - days * 86400000;
    // Counts from 1 March of year 0. With years starting in March the leap day comes last and
    // doesn't shift the other months.
    long long z = days + 719468;
    // The calendar repeats every 400 years, or 146097 days; the adjustment for negative values
    // rounds the division down.
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. For 1970-01-01, z is 719468, era 4, doe
    // 135080 and yoe 369, so y starts as 1969.
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. In the same example doy is 306, so mp is 10, the day is 1 and
    // the month is January.
    long long mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1;
    long long m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a March-based year but belong to the next civil one, so 1969
    // becomes 1970.
    if (m <= 2) ++y;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", y, m, d,
                  msOfDay / 3600000, msOfDay / 60000 % 60, msOfDay / 1000 % 60, msOfDay % 1000);
    return buf;
}

// Reads the text left to right with one shared index. Date, time to the second and a zone are
// required, and a fraction is optional; anything else gives nothing.
std::optional<Date> DateFormatter::dateFromISO8601String(std::string_view s) {
    std::size_t i = 0;
    // Reads exactly n digits and moves the index only on success.
    auto digits = [&](std::size_t n, int& out) {
        if (i + n > s.size()) return false;
        out = 0;
        for (std::size_t k = 0; k < n; ++k) {
            char c = s[i + k];
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        i += n;
        return true;
    };
    // Consumes the character only if it matches, so it serves for required and optional parts
    // alike.
    auto expect = [&](char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    int year, month, day, hour, minute, second;
    if (!digits(4, year) || !expect('-') || !digits(2, month) || !expect('-') || !digits(2, day) ||
        !expect('T') || !digits(2, hour) || !expect(':') || !digits(2, minute) || !expect(':') ||
        !digits(2, second))
        return std::nullopt;
    double fraction = 0;
    // A fraction may have any number of digits, but a dot without one is an error.
    if (expect('.')) {
        double scale = 0.1;
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            fraction += (s[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start) return std::nullopt;
    }
    int offsetSeconds = 0;
    // The zone can be Z or a signed offset written as +02:00, +0200 or +02. A time without one is
    // rejected, as its instant would be unknown.
    if (expect('Z')) {
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        int sign = s[i] == '-' ? -1 : 1;
        ++i;
        int oh = 0, om = 0;
        if (!digits(2, oh)) return std::nullopt;
        if (expect(':')) {
            if (!digits(2, om)) return std::nullopt;
        } else if (i < s.size() && !digits(2, om)) {
            return std::nullopt;
        }
        if (oh > 23 || om > 59) return std::nullopt;
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    // February is listed with 29 days; the leap-year test below rejects the 29th in other years.
    static const int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month range must be tested first, because the month indexes the table. Second 60 is let
    // through for leap seconds and counts as the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > kDaysInMonth[month - 1] ||
        (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // Days-from-civil.
    long long y = month <= 2 ? year - 1 : year;
    // The reverse of the steps in ISO8601String. The value is negative only for January and
    // February of year 0, where it must round down to era -1.
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long mp = month > 2 ? month - 3 : month + 9;
    long long doy = (153 * mp + 2) / 5 + day - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year is taken as 1969: era 4, yoe 369, doy 306 and doe 135080, so days
    // comes to 584388 + 135080 - 719468 = 0.
    long long days = era * 146097 + doe - 719468;
    // The offset is subtracted because a zone ahead of UTC reaches a clock time earlier:
    // 12:00+02:00 is 10:00 UTC.
    double t = static_cast<double>(days) * 86400.0 + hour * 3600 + minute * 60 + second + fraction -
               offsetSeconds;
    return Date::fromTimeIntervalSince1970(t);
}

}  // namespace foundation
