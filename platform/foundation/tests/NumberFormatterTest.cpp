/*
 * Checks the text that NumberFormatter and ByteCountFormatter produce for US and German locales,
 * and the numbers NumberFormatter reads back. The tables use a new formatter for each row, so no
 * setting carries over, while FractionDigitsAndGrouping changes one formatter step by step and
 * depends on that order.
 */
#include <gtest/gtest.h>

#include "foundation/ByteCountFormatter.h"
#include "foundation/NumberFormatter.h"

using namespace foundation;

namespace {

TEST(NumberFormatter, StylesAndLocales) {
    struct Case {
        const char* locale;
        NumberFormatter::Style style;
        double value;
        const char* expected;
    };
    // Decimal keeps at most three fraction digits and drops zeros at the end; None keeps no
    // fraction and no grouping. Percent multiplies by 100 before rounding: 0.256 becomes 25.6 and
    // then 26. German puts a no-break space before the sign.
    const Case cases[] = {
        {"en_US", NumberFormatter::Style::Decimal, 1234567.891, "1,234,567.891"},
        {"de_DE", NumberFormatter::Style::Decimal, 1234567.891, "1.234.567,891"},
        {"en_US", NumberFormatter::Style::Decimal, 1.5, "1.5"},
        {"de_DE", NumberFormatter::Style::Decimal, 1.25, "1,25"},
        {"en_US", NumberFormatter::Style::Decimal, 0.12345, "0.123"},
        {"en_US", NumberFormatter::Style::Decimal, 2.0005, "2"},  // half to even
        {"en_US", NumberFormatter::Style::None, 1234.5, "1234"},
        {"en_US", NumberFormatter::Style::Percent, 0.256, "26%"},
        {"de_DE", NumberFormatter::Style::Percent, 0.256, "26\u00A0%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.value));
        NumberFormatter f;
        f.setLocale(Locale(c.locale));
        f.setNumberStyle(c.style);
        EXPECT_EQ(f.stringFromNumber(c.value), c.expected);
    }
}

TEST(NumberFormatter, FractionDigitsAndGrouping) {
    NumberFormatter f;
    f.setLocale(Locale("de_DE"));
    f.setNumberStyle(NumberFormatter::Style::Decimal);
    f.setMinimumFractionDigits(1);
    f.setMaximumFractionDigits(1);
    EXPECT_EQ(f.stringFromNumber(1.5), "1,5");
    EXPECT_EQ(f.stringFromNumber(2), "2,0");
    // 0.75 lies exactly between 0.7 and 0.8 and goes to the even digit, 8. By the same rule
    // 12345.25 below becomes 12345,2.
    EXPECT_EQ(f.stringFromNumber(0.75), "0,8");
    f.setUsesGroupingSeparator(false);
    EXPECT_EQ(f.stringFromNumber(12345.25), "12345,2");
    // The minimum is still 1, so lowering the maximum below it pulls the minimum down to 0 as
    // well.
    f.setMaximumFractionDigits(0);
    EXPECT_EQ(f.minimumFractionDigits(), 0);
    // A tie again: 12345 is odd, so 12345.5 goes up to 12346.
    EXPECT_EQ(f.stringFromNumber(12345.5), "12346");
}

TEST(NumberFormatter, Parsing) {
    NumberFormatter de;
    de.setLocale(Locale("de_DE"));
    de.setNumberStyle(NumberFormatter::Style::Decimal);
    // In German the dot groups and the comma marks the fraction, so this is 1234.5 and not 1.2345.
    EXPECT_EQ(de.numberFromString("1.234,5"), 1234.5);
    EXPECT_EQ(de.numberFromString("-0,25"), -0.25);
    // The whole string has to be a number; the leading 12 is not returned on its own, and an empty
    // string gives no value instead of 0.
    EXPECT_FALSE(de.numberFromString("12abc"));
    EXPECT_FALSE(de.numberFromString(""));
    NumberFormatter pct;
    pct.setLocale(Locale("en_US"));
    pct.setNumberStyle(NumberFormatter::Style::Percent);
    // Reading reverses the formatting: the sign is taken off and 25 is divided by 100.
    EXPECT_EQ(pct.numberFromString("25%"), 0.25);
}

TEST(ByteCountFormatter, FileCounts) {
    struct Case {
        const char* locale;
        std::int64_t bytes;
        const char* expected;
    };
    // Units step by 1000, and larger units show more digits: 12345 gives "12 KB", 12345678 "12.3
    // MB" and 1234567890 "1.23 GB". Zeros at the end are dropped ("2 MB"), and a count of zero is
    // a word followed by KB.
    const Case cases[] = {
        {"en_US", 0, "Zero KB"},        {"en_US", 1, "1 byte"},
        {"en_US", 532, "532 bytes"},    {"en_US", 1000, "1 KB"},
        {"en_US", 12345, "12 KB"},      {"en_US", 12345678, "12.3 MB"},
        {"en_US", 2000000, "2 MB"},     {"en_US", 1234567890, "1.23 GB"},
        {"de_DE", 0, "Null KB"},        {"de_DE", 532, "532 Byte"},
        {"de_DE", 12345678, "12,3 MB"}, {"de_DE", 1234567890, "1,23 GB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.bytes));
        ByteCountFormatter f;
        f.setLocale(Locale(c.locale));
        EXPECT_EQ(f.stringFromByteCount(c.bytes), c.expected);
    }
}

TEST(ByteCountFormatter, MemoryCountsUse1024) {
    ByteCountFormatter f;
    f.setLocale(Locale("en_US"));
    f.setCountStyle(ByteCountFormatter::CountStyle::Memory);
    EXPECT_EQ(f.stringFromByteCount(1024), "1 KB");
    // 1000 is below the step of 1024, so it stays in bytes, with the locale's grouping.
    EXPECT_EQ(f.stringFromByteCount(1000), "1,000 bytes");
    // 5 MB plus 512 KB is 5767168 bytes; divided by 1048576 that is exactly 5.5.
    EXPECT_EQ(f.stringFromByteCount(5 * 1024 * 1024 + 512 * 1024), "5.5 MB");
}

}  // namespace
