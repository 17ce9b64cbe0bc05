/*
 * Compares the results of Formatter and Calculation with exact expected values, largely from
 * tables. The results depend on process-wide state, so the fixture pins it: SetUp fixes the time
 * zone, the clock member holds the time at kNow, and a test picks its locale through useLocale.
 * TearDown then drops the zone and locale overrides, so one test's settings do not reach the next.
 * Each row states its inputs in full, and a failure message names the row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <type_traits>

#include "foundation/Bundle.h"
#include "foundation/Calendar.h"
#include "foundation/Clock.h"
#include "foundation/DateFormatter.h"
#include "foundation/Locale.h"
#include "foundation/TimeZone.h"
#include "toolkit/Calculation.h"
#include "toolkit/Formatter.h"

namespace tunora {
namespace {

using foundation::Date;
using Style = foundation::DateComponentsFormatter::UnitsStyle;

// A fixed place and time: Berlin, Wednesday 2026-03-18 14:30:00 local time.
class FormatterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Central European winter time is one hour ahead of UTC, which turns 13:30 UTC into the
        // 14:30 expected below.
        foundation::TimeZone::setCurrentForTesting(foundation::TimeZone::named("Europe/Berlin"));
    }
    void TearDown() override {
        // Cleared here although SetUp sets no locale, because a test may have chosen one through
        // useLocale.
        foundation::Locale::setCurrentForTesting(std::nullopt);
        foundation::TimeZone::setCurrentForTesting(std::nullopt);
    }
    static void useLocale(const char* id) {
        // The override lasts until the next call or TearDown, so a table can switch locale from
        // row to row.
        foundation::Locale::setCurrentForTesting(foundation::Locale(id));
    }
    // 2026-03-18 13:30:00 UTC.
    static constexpr Date kNow = Date::fromTimeIntervalSince1970(1773840600.0);
    // As a member, the clock is in place before SetUp runs and is given back after TearDown.
    foundation::ScopedVirtualClock clock_{kNow};
    // A negative count gives a later moment: -1 is 2026-03-19 14:30. Steps of 86400 seconds keep
    // the local time at 14:30 for the days used here, since summer time starts only on 29 March.
    static Date daysBefore(double days) { return kNow.dateByAddingTimeInterval(-days * 86400); }
};

// The rows sit on both sides of each change of form. At 600 the minutes gain a digit, and at 3600
// an hour field appears and the minutes are padded: 3909 is 3600 + 5 * 60 + 9, so "1:05:09". A
// negative count is shown as zero.
TEST_F(FormatterTest, ClockStyleDurations) {
    const struct {
        long long seconds;
        const char* text;
    } cases[] = {{0, "0:00"},       {5, "0:05"},         {599, "9:59"},       {600, "10:00"},
                 {3599, "59:59"},   {3600, "1:00:00"},   {3909, "1:05:09"},   {4200, "1:10:00"},
                 {36000, "10:00:00"}, {-5, "0:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(Formatter::timeStringFromSeconds(c.seconds), c.text) << c.seconds;
}

// Backend duration texts shown as clock durations, by field count, never by length.
// Rows marked `byFieldCount` need the duration reader that tells unreadable texts apart
// (it answers nothing for them); they are checked once that reader is in.
constexpr bool kReaderByFieldCount =
    std::is_same_v<decltype(Formatter::totalSecondsForDurationString("")), std::optional<long long>>;

// Minutes above 59 carry into hours: "62:03" is 62 * 60 + 3 = 3723 seconds, shown as "1:02:03". A
// lone number counts as seconds, so "3725" becomes "1:02:05", and a fraction of a second is
// dropped. Unreadable texts and four fields give an empty text, not "0:00".
TEST_F(FormatterTest, DurationTextsForDisplay) {
    const struct {
        const char* input;
        const char* shown;
        bool byFieldCount;
    } cases[] = {
        {"1:02:03", "1:02:03", true}, {"01:02:03", "1:02:03", false}, {"62:03", "1:02:03", false},
        {"02:05", "2:05", false},     {"42", "0:42", false},          {"3725", "1:02:05", false},
        {"01:02:05.250", "1:02:05", false}, {"", "", true},           {"garbage", "", true},
        {"1:2:3:4", "", true},
    };
    for (const auto& c : cases) {
        // Skips just the marked row; the unmarked ones are checked with either kind of reader.
        if (c.byFieldCount && !kReaderByFieldCount) continue;
        EXPECT_EQ(Formatter::durationsForDurationString(c.input), c.shown) << '"' << c.input << '"';
    }
}

// Seconds are shown below one minute and dropped above it: 3725 is 1 hour, 2 minutes and 5
// seconds, but the 5 does not appear. Exactly 60 already counts as a minute.
TEST_F(FormatterTest, DurationsInWordsPerLocale) {
    const struct {
        const char* locale;
        long long seconds;
        Style style;
        const char* text;
    } cases[] = {
        {"en_US", 59, Style::Abbreviated, "59s"},
        {"en_US", 3725, Style::Abbreviated, "1h 2m"},
        {"en_US", 3725, Style::Full, "1 hour 2 minutes"},
        {"de_DE", 59, Style::Full, "59 Sekunden"},
        {"de_DE", 3725, Style::Full, "1 Stunde 2 Minuten"},
        {"de_DE", 60, Style::Short, "1 Min."},
    };
    for (const auto& c : cases) {
        useLocale(c.locale);
        EXPECT_EQ(Formatter::formattedTimeStringFromSeconds(c.seconds, c.style), c.text)
            << c.locale << " " << c.seconds;
    }
}

// Weekday names reach back six days. Seven days ago was a Wednesday like today, so the name would
// be ambiguous and the date is shown. German has a word of its own for two days ago. Tomorrow gets
// a plain date in both locales.
TEST_F(FormatterTest, RelativeDayNamesPerLocale) {
    const struct {
        const char* locale;
        double daysAgo;
        const char* text;
    } cases[] = {
        {"en_US", 0, "Today"},          {"en_US", 1, "Yesterday"},
        {"en_US", 3, "Sunday"},         {"en_US", 6, "Thursday"},
        {"en_US", 7, "Mar 11, 2026"},   {"en_US", -1, "Mar 19, 2026"},
        {"de_DE", 0, "Heute"},          {"de_DE", 1, "Gestern"},
        {"de_DE", 2, "Vorgestern"},     {"de_DE", 4, "Samstag"},
        {"de_DE", 8, "10.03.2026"},     {"de_DE", -1, "19.03.2026"},
    };
    for (const auto& c : cases) {
        useLocale(c.locale);
        EXPECT_EQ(Formatter::dayNameRelative(daysBefore(c.daysAgo)), c.text)
            << c.locale << " " << c.daysAgo;
    }
}

TEST_F(FormatterTest, LocalizedTemplatesAndFixedPatterns) {
    useLocale("de_DE");
    EXPECT_EQ(Formatter::weekdayWithDayMonthYear(kNow), "Mittwoch, 18.03.2026");
    EXPECT_EQ(Formatter::monthAndDayString(kNow), "18.03.");
    EXPECT_EQ(Formatter::hourAndMinutesString(kNow), "14:30");
    useLocale("en_US");
    EXPECT_EQ(Formatter::weekdayWithDayMonthYear(kNow), "Wednesday, 03/18/2026");
    EXPECT_EQ(Formatter::monthAndDayString(kNow), "03/18");
    // Stays in 24-hour form in en_US too, where the locale's own habit would be 2:30 PM.
    EXPECT_EQ(Formatter::hourAndMinutesString(kNow), "14:30");

    EXPECT_EQ(Formatter::timezoneUTCinISO8601format(kNow), "2026-03-18T13:30:00.000Z");
    EXPECT_EQ(Formatter::timezoneUTCWithSeconds(kNow), "2026-03-18 13:30:00 UTC");
    EXPECT_EQ(Formatter::parseDateWithZeros("2026-03-18T13:30:00.000+0000"), kNow);
    EXPECT_FALSE(Formatter::parseDateWithZeros("2026-03-18"));
    // 14:30:00 plus 59:07 is 15:29:07, whose hour starts at 15:00, 30 minutes after kNow.
    EXPECT_EQ(Formatter::dateAtStartOfHour(kNow.dateByAddingTimeInterval(59 * 60 + 7)),
              kNow.dateByAddingTimeInterval(30 * 60));
    // The day starts at Berlin midnight, 14.5 hours back; UTC midnight would be 13.5.
    EXPECT_EQ(Formatter::dateAtStartOfDay(kNow), kNow.dateByAddingTimeInterval(-(14 * 3600 + 30 * 60)));
}

// The backend's machine-readable dates are read without the locale machinery when they have
// the exact form; every text gives what the fixed-pattern formatter gives (the unreadable ones
// too: nothing for a calendar date, the start of today for a modification date).
TEST_F(FormatterTest, MachineReadableDatesReadAsTheFixedPatternFormatterReadsThem) {
    foundation::DateFormatter day;
    day.setLocale(foundation::Locale::enUSPOSIX());
    day.setTimeZone(foundation::TimeZone::gmt());
    day.setDateFormat("yyyy-MM-dd");
    foundation::DateFormatter modified;
    // No zone is set on this one, because the pattern's last field reads the offset from the text
    // itself.
    modified.setLocale(foundation::Locale::enUSPOSIX());
    modified.setDateFormat("yyyy-MM-dd'T'HH:mm:ss.SSSZ");
    // The table holds no expected results, since the two formatters above are the reference. It
    // mixes leap days and false ones (2000 has a 29 February, 2100 has not), fields out of range,
    // missing zeros, stray characters and several ways to write an offset.
    const char* const texts[] = {
        "2024-06-01", "2024-02-29", "2000-02-29", "1969-12-31", "1970-01-01", "0001-01-01", "1582-10-04", "1600-03-01",
        "2023-02-29", "2100-02-29", "2024-13-01", "2024-00-10", "2024-04-31", "2024-06-00",
        "24-06-01", "2024-6-1", "2024-06-01 ", "2024/06/01", "", "2024-06-01T00:15:00.000+0200",
        "2024-06-01T23:59:59.999-0930", "2024-12-31T23:30:00.500-0100",
        "1970-01-01T00:00:00.000+0000", "1965-03-04T05:06:07.089+1400",
        "2024-02-29T12:00:00.000+0000", "2023-02-29T12:00:00.000+0000",
        "2024-06-01T24:00:00.000+0000", "2024-06-01T12:60:00.000+0000",
        "2024-06-01T12:00:60.000+0000", "2024-06-01T12:00:00.000Z",
        "2024-06-01T12:00:00.000+02:00", "2024-06-01T12:00:00+0000",
        "2024-06-01T12:00:00.000+2400", "2024-06-01T12:00:00.0x0+0000",
        "2024-06-01t12:00:00.000+0000"};
    // The virtual clock stands at kNow, so its day is the "today" that the fallback uses.
    const Date startOfToday = foundation::Calendar::current().startOfDay(kNow);
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Formatter::dateForYearMonthDayString(text), day.dateFromString(text));
        EXPECT_EQ(Formatter::dateForLastModifiedStringWithZeros(std::string_view(text)),
                  modified.dateFromString(text).value_or(startOfToday));
    }
    // Fixed values, so that agreement with the reference is not the sole proof. 00:15 at +0200 is
    // 22:15 UTC on 31 May, 6300 seconds before the GMT midnight checked next.
    EXPECT_EQ(Formatter::dateForLastModifiedStringWithZeros(
                  std::string_view("2024-06-01T00:15:00.000+0200")),
              Date::fromTimeIntervalSince1970(1717193700.0));
    EXPECT_EQ(Formatter::dateForYearMonthDayString("2024-06-01"),
              Date::fromTimeIntervalSince1970(1717200000.0));
}

TEST_F(FormatterTest, DayAndMinuteCounts) {
    // Calendar days, not 24-hour spans: 23:59 to 00:01 is one day.
    const Date lateEvening = Formatter::dateAtStartOfDay(kNow).dateByAddingTimeInterval(-60);
    const Date justAfterMidnight = Formatter::dateAtStartOfDay(kNow).dateByAddingTimeInterval(60);
    EXPECT_EQ(Calculation::daysWithinEraFromDate(lateEvening, justAfterMidnight), 1);
    // 3.5 days before Wednesday 14:30 is Sunday 02:30, three calendar days back.
    EXPECT_EQ(Calculation::daysPassedSinceDate(daysBefore(3.5)), 3);
    // Part minutes are cut off: 90.5 seconds count as 1. A moment in the future gives a negative
    // count.
    EXPECT_EQ(Calculation::minutesPassedSinceDate(kNow.dateByAddingTimeInterval(-90.5)), 1);
    EXPECT_EQ(Calculation::minutesPassedSinceDate(kNow.dateByAddingTimeInterval(600)), -10);
    EXPECT_FALSE(Calculation::hasMoreThanOneWeekPassedSinceDate(std::nullopt));
    // Exactly seven days is not yet more than a week, and a missing date counts as not passed.
    EXPECT_FALSE(Calculation::hasMoreThanOneWeekPassedSinceDate(daysBefore(7)));
    EXPECT_TRUE(Calculation::hasMoreThanOneWeekPassedSinceDate(daysBefore(8)));
}

}  // namespace
}  // namespace tunora
