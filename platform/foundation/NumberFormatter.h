#pragma once
// Numbers as text in a locale and back: plain, decimal (grouped, up to three fraction
// digits) and percent styles, with settable fraction digits and grouping. Rounds half to
// even, as the platform does. Safe to share between threads.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Locale.h"

namespace foundation {

class NumberFormatter {
public:
    enum class Style { None, Decimal, Percent };

    NumberFormatter();
    ~NumberFormatter();
    NumberFormatter(const NumberFormatter&) = delete;
    NumberFormatter& operator=(const NumberFormatter&) = delete;

    // Also resets fraction digits and grouping to the style's defaults (none: 0 digits, no
    // grouping; decimal: 0-3 digits, grouping; percent: 0 digits, grouping).
    void setNumberStyle(Style style);
    Style numberStyle() const;
    void setLocale(const Locale& locale);
    void setMinimumFractionDigits(int digits);
    void setMaximumFractionDigits(int digits);
    int minimumFractionDigits() const;
    int maximumFractionDigits() const;
    void setUsesGroupingSeparator(bool uses);
    bool usesGroupingSeparator() const;

    // Percent style formats 0.25 as "25 %" (de) / "25%" (en).
    std::string stringFromNumber(double number) const;
    // The whole text must be a number in the style and locale.
    std::optional<double> numberFromString(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace foundation
