#include "foundation/NumberFormatter.h"

#include <unicode/decimfmt.h>
#include <unicode/numberformatter.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "foundation/internal/IcuUtil.h"

namespace foundation {

struct NumberFormatter::Impl {
    mutable std::mutex mutex;
    Style style = Style::None;
    Locale locale = Locale::current();
    int minFraction = 0;
    int maxFraction = 0;
    bool grouping = false;
    // Rebuilt after a change.
    std::optional<icu::number::LocalizedNumberFormatter> formatter;

    // The caller holds `mutex` and keeps it while using the result, since a setter on another
    // thread would destroy the formatter behind the reference.
    const icu::number::LocalizedNumberFormatter& get() {
        if (!formatter) {
            namespace n = icu::number;
            // With no fraction digits, half-even rounding turns 2.5 into 2 and 3.5 into 4.
            auto f = n::NumberFormatter::withLocale(icu_util::locale(locale.identifier()))
                         .precision(n::Precision::minMaxFraction(
                             minFraction, std::max(minFraction, maxFraction)))
                         .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
                         .roundingMode(UNUM_ROUND_HALFEVEN);
            if (style == Style::Percent) {
                // The unit only adds the percent sign; the scale multiplies by 10^2, so 0.25
                // becomes 25. Without it, 0.25 would round to 0.
                f = f.unit(icu::NoUnit::percent()).scale(n::Scale::powerOfTen(2));
            }
            formatter = f;
        }
        return *formatter;
    }
};

NumberFormatter::NumberFormatter() : impl_(std::make_unique<Impl>()) {}
NumberFormatter::~NumberFormatter() = default;

void NumberFormatter::setNumberStyle(Style style) {
    std::lock_guard lock(impl_->mutex);
    impl_->style = style;
    // Overwrites earlier digit and grouping settings, so callers set the style first and adjust
    // the rest afterwards.
    impl_->minFraction = 0;
    impl_->maxFraction = style == Style::Decimal ? 3 : 0;
    impl_->grouping = style != Style::None;
    impl_->formatter.reset();
}

NumberFormatter::Style NumberFormatter::numberStyle() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->style;
}

void NumberFormatter::setLocale(const Locale& locale) {
    std::lock_guard lock(impl_->mutex);
    impl_->locale = locale;
    impl_->formatter.reset();
}

void NumberFormatter::setMinimumFractionDigits(int digits) {
    std::lock_guard lock(impl_->mutex);
    impl_->minFraction = std::clamp(digits, 0, 100);
    // Keeps minimum <= maximum by letting the latest call win: with a maximum of 0, setting the
    // minimum to 2 raises the maximum to 2.
    impl_->maxFraction = std::max(impl_->maxFraction, impl_->minFraction);
    impl_->formatter.reset();
}

void NumberFormatter::setMaximumFractionDigits(int digits) {
    std::lock_guard lock(impl_->mutex);
    impl_->maxFraction = std::clamp(digits, 0, 100);
    // The same rule the other way: with a minimum of 2, setting the maximum to 1 lowers the
    // minimum to 1.
    impl_->minFraction = std::min(impl_->minFraction, impl_->maxFraction);
    impl_->formatter.reset();
}

int NumberFormatter::minimumFractionDigits() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->minFraction;
}

int NumberFormatter::maximumFractionDigits() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->maxFraction;
}

void NumberFormatter::setUsesGroupingSeparator(bool uses) {
    std::lock_guard lock(impl_->mutex);
    impl_->grouping = uses;
    impl_->formatter.reset();
}

bool NumberFormatter::usesGroupingSeparator() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->grouping;
}

std::string NumberFormatter::stringFromNumber(double number) const {
    std::lock_guard lock(impl_->mutex);
    UErrorCode status = U_ZERO_ERROR;
    // The lock stays held here because formatting uses the cached formatter. ICU calls do nothing
    // once `status` holds an error, so one check at the end covers both, and a failure gives an
    // empty string.
    icu::UnicodeString text = impl_->get().formatDouble(number, status).toString(status);
    return U_SUCCESS(status) ? icu_util::toUtf8(text) : std::string();
}

std::optional<double> NumberFormatter::numberFromString(std::string_view text) const {
    std::unique_lock lock(impl_->mutex);
    const Style style = impl_->style;
    const icu::Locale locale = icu_util::locale(impl_->locale.identifier());
    const bool grouping = impl_->grouping;
    // The settings are copied by now, so parsing runs without blocking other threads.
    lock.unlock();

    UErrorCode status = U_ZERO_ERROR;
    // The percent parser divides by 100, so "25%" in English gives 0.25. The None and Decimal
    // styles share the plain number parser.
    std::unique_ptr<icu::NumberFormat> parser(
        style == Style::Percent ? icu::NumberFormat::createPercentInstance(locale, status)
                                : icu::NumberFormat::createInstance(locale, status));
    if (U_FAILURE(status)) return std::nullopt;
    parser->setGroupingUsed(grouping);
    parser->setParseIntegerOnly(false);
    parser->setLenient(false);
    icu::UnicodeString u = icu_util::toUnicode(text);
    icu::Formattable result;
    icu::ParsePosition position(0);
    parser->parse(u, result, position);
    // ICU stops at the first character it cannot use and still reports success, so the end
    // position must equal the text length. "12abc" stops at 2 of 5 and is refused; so is "1,234"
    // in English with grouping off, which stops at 1.
    if (u.isEmpty() || position.getErrorIndex() >= 0 || position.getIndex() != u.length())
        return std::nullopt;
    // The parser may store a whole number as an integer; this call converts it to double.
    double value = result.getDouble(status);
    if (U_FAILURE(status)) return std::nullopt;
    return value;
}

}  // namespace foundation
