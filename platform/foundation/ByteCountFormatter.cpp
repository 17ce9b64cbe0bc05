/*
 * Turns a byte count into short display text with ICU's number and unit formatting. Zero is
 * spelled out, counts below one KB get the locale's full unit name, and larger ones are scaled
 * down and paired with a fixed abbreviation. Where ICU reports a failure, the helpers return a
 * plain text instead.
 */
#include "foundation/ByteCountFormatter.h"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numberformatter.h>
#include <unicode/rbnf.h>

#include <cmath>

#include "foundation/internal/IcuUtil.h"

namespace foundation {

namespace {

// Ordered by size: the index is the number of divisions by the base, minus one.
constexpr const char* kByteCountFormatterUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};

// The digit count is a maximum, so 2.0 prints as "2". Ties go to the even digit: 2500 bytes at
// base 1000 are 2.5 and give "2 KB", 3500 give "4 KB".
std::string number(double value, int fractionDigits, const Locale& locale) {
    namespace n = icu::number;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = n::NumberFormatter::withLocale(icu_util::locale(locale.identifier()))
                                  .precision(n::Precision::maxFraction(fractionDigits))
                                  .roundingMode(UNUM_ROUND_HALFEVEN)
                                  .formatDouble(value, status)
                                  .toString(status);
    return U_SUCCESS(status) ? icu_util::toUtf8(text) : std::to_string(value);
}

// "532 bytes", "1 Byte": the locale's full unit name.
std::string bytes(std::int64_t count, const Locale& locale) {
    // ICU calls do nothing once the status holds a failure, so one check at the end covers the
    // whole chain.
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(icu_util::locale(locale.identifier()), UMEASFMT_WIDTH_WIDE, status);
    icu::Measure measure(icu::Formattable(static_cast<int64_t>(count)),
                         icu::MeasureUnit::createByte(status), status);
    icu::UnicodeString text;
    icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
    format.formatMeasures(&measure, 1, text, position, status);
    return U_SUCCESS(status) ? icu_util::toUtf8(text) : std::to_string(count) + " bytes";
}

std::string zero(const Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat spellout(icu::URBNF_SPELLOUT, icu_util::locale(locale.identifier()),
                                        status);
    icu::UnicodeString word;
    if (U_SUCCESS(status)) spellout.format(static_cast<int32_t>(0), word);
    if (U_FAILURE(status) || word.isEmpty()) return "0 KB";
    // Only the first character is raised, by the locale's own case rules: "zero" becomes "Zero
    // KB".
    word.replace(0, 1,
                 icu::UnicodeString(word, 0, 1).toUpper(icu_util::locale(locale.identifier())));
    return icu_util::toUtf8(word) + " KB";
}

}  // namespace

ByteCountFormatter::ByteCountFormatter() : locale_(Locale::current()) {}

std::string ByteCountFormatter::stringFromByteCount(std::int64_t count) const {
    if (count == 0) return zero(locale_);
    const double base =
        style_ == CountStyle::Memory || style_ == CountStyle::Binary ? 1024.0 : 1000.0;
    double value = static_cast<double>(count);
    // The magnitude is compared, so negative counts scale like positive ones. Past this line the
    // loop runs at least once, which keeps unit a valid index.
    if (std::fabs(value) < base) return bytes(count, locale_);
    int unit = -1;
    // At base 1000, 1250000000 passes 1250000 (KB) and 1250 (MB) and stops at 1.25 (GB), giving
    // "1.25 GB" in English.
    while (std::fabs(value) >= base &&
           unit + 1 < static_cast<int>(std::size(kByteCountFormatterUnits))) {
        value /= base;
        ++unit;
    }
    int digits = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    return number(value, digits, locale_) + " " + kByteCountFormatterUnits[unit];
}

std::string ByteCountFormatter::stringFromByteCount(std::int64_t count, CountStyle style) {
    ByteCountFormatter formatter;
    formatter.setCountStyle(style);
    return formatter.stringFromByteCount(count);
}

}  // namespace foundation
