/*
 * These tests check a date formatter in both directions, from date to text and back, for fixed
 * patterns, locale styles, templates, relative day names and ISO 8601. Most use one instant just
 * after Berlin's change to summer time, so a wrong zone offset shows up in the hour. Tests that
 * depend on today install a virtual clock first, and the small helper sets locale and zone while
 * each test chooses the format.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/DateFormatter.h"

using namespace foundation;
using Style = DateFormatter::Style;

namespace {

// 2024-03-31 01:30:15.250 UTC: 03:30:15 in Berlin, the first morning of summer time.
const Date kDstMorning = Date::fromTimeIntervalSince1970(1711848615.25);
// 2024-01-15 08:05:09 UTC: 09:05:09 in Berlin (winter time).
const Date kWinter = Date::fromTimeIntervalSince1970(1705305909);

TimeZone berlinZone() { return *TimeZone::named("Europe/Berlin"); }

// The formatter comes back with neither style nor pattern set, so the caller must choose one
// before its output means anything.
std::unique_ptr<DateFormatter> formatter(const char* locale, const TimeZone& zone) {
    auto f = std::make_unique<DateFormatter>();
    f->setLocale(Locale(locale));
    f->setTimeZone(zone);
    return f;
}

TEST(DateFormatter, FixedPatterns) {
    struct Case {
        const char* pattern;
        const char* locale;
        const char* zone;
        Date date;
        const char* expected;
    };
    // An unquoted Z writes the zone's offset at that date, +0200 in March's summer time and +0100
    // in January, while a quoted 'Z' is copied as a plain letter. The quoted form is therefore
    // paired with the UTC zone.
    const Case cases[] = {
        {"dd.MM.yyyy", "de_DE", "Europe/Berlin", kDstMorning, "31.03.2024"},
        {"HH:mm", "de_DE", "Europe/Berlin", kDstMorning, "03:30"},
        {"HH:mm", "en_US", "Europe/Berlin", kWinter, "09:05"},
        {"HH:mm", "en_US", "UTC", kWinter, "08:05"},
        {"yyyy-MM-dd'T'HH:mm:ss.SSSZ", "en_US", "Europe/Berlin", kDstMorning,
         "2024-03-31T03:30:15.250+0200"},
        {"yyyy-MM-dd'T'HH:mm:ss.SSSZ", "en_US", "Europe/Berlin", kWinter,
         "2024-01-15T09:05:09.000+0100"},
        {"yyyy-MM-dd'T'HH:mm:ss.SSS'Z'", "de_DE", "UTC", kDstMorning, "2024-03-31T01:30:15.250Z"},
        {"yyyy-MM-dd HH:mm:ss 'UTC'", "en_US", "UTC", kWinter, "2024-01-15 08:05:09 UTC"},
        {"yyyy-MM-dd", "en_US", "GMT", kDstMorning, "2024-03-31"},
        {"EEEE", "de_DE", "Europe/Berlin", kDstMorning, "Sonntag"},
        {"EEEE", "en_US", "Europe/Berlin", kWinter, "Monday"},
        {"d. MMMM", "de_DE", "Europe/Berlin", kDstMorning, "31. März"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.locale + " " + c.zone);
        auto f = formatter(c.locale, *TimeZone::named(c.zone));
        f->setDateFormat(c.pattern);
        EXPECT_EQ(f->stringFromDate(c.date), c.expected);
        EXPECT_EQ(f->dateFormat(), c.pattern);
    }
}

TEST(DateFormatter, ParsesFixedPatterns) {
    auto f = formatter("en_US", berlinZone());
    f->setDateFormat("yyyy-MM-dd'T'HH:mm:ss.SSSZ");
    // The offset in the text decides the instant, not the formatter's Berlin zone: 03:30:15.250 at
    // +0200 and 01:30:15.250 at Z are the same moment.
    EXPECT_EQ(f->dateFromString("2024-03-31T03:30:15.250+0200"), kDstMorning);
    EXPECT_EQ(f->dateFromString("2024-03-31T01:30:15.250Z"), kDstMorning);
    EXPECT_FALSE(f->dateFromString("2024-03-31T03:30:15+0200"));  // no milliseconds
    EXPECT_FALSE(f->dateFromString("garbage"));
    EXPECT_FALSE(f->dateFromString(""));

    auto day = formatter("en_US", TimeZone::gmt());
    day->setDateFormat("yyyy-MM-dd");
    // Fields the pattern lacks take their lowest value, so the result is midnight in the
    // formatter's zone, here GMT.
    EXPECT_EQ(day->dateFromString("2024-03-31"), Date::fromTimeIntervalSince1970(1711843200));
    // Parsing is strict: month 13 and 30 February are refused, not rolled over as Calendar's
    // dateFromComponents does, and text left over after the pattern fails the whole parse.
    EXPECT_FALSE(day->dateFromString("2024-13-01"));
    EXPECT_FALSE(day->dateFromString("2024-02-30"));
    EXPECT_FALSE(day->dateFromString("2024-03-31 trailing"));

    // A duration read as a time of day on 1970-01-01 in the formatter's zone.
    auto clock = formatter("en_US", TimeZone::utc());
    clock->setDateFormat("mm:ss");
    // Two minutes and five seconds after midnight on 1 January 1970 UTC is 125 s, so the epoch
    // value equals the duration itself.
    EXPECT_EQ(clock->dateFromString("02:05"), Date::fromTimeIntervalSince1970(125));
    clock->setDateFormat("hh:mm:ss");
    // The hour counts as a morning hour when the pattern has no AM/PM field: 3600 + 120 + 5 =
    // 3725.
    EXPECT_EQ(clock->dateFromString("01:02:05"), Date::fromTimeIntervalSince1970(3725));
}

TEST(DateFormatter, StylesInEnglishAndGerman) {
    struct Case {
        const char* locale;
        Style date;
        Style time;
        const char* expected;
    };
    // ICU puts a narrow no-break space (U+202F) before AM/PM.
    const Case cases[] = {
        {"en_US", Style::Short, Style::None, "3/31/24"},
        {"en_US", Style::Medium, Style::None, "Mar 31, 2024"},
        {"en_US", Style::Long, Style::None, "March 31, 2024"},
        {"en_US", Style::Full, Style::None, "Sunday, March 31, 2024"},
        {"en_US", Style::None, Style::Short, "3:30\u202FAM"},
        {"en_US", Style::Medium, Style::Short, "Mar 31, 2024, 3:30\u202FAM"},
        {"de_DE", Style::Short, Style::None, "31.03.24"},
        {"de_DE", Style::Medium, Style::None, "31.03.2024"},
        {"de_DE", Style::Long, Style::None, "31. März 2024"},
        {"de_DE", Style::Full, Style::None, "Sonntag, 31. März 2024"},
        {"de_DE", Style::None, Style::Medium, "03:30:15"},
        {"de_DE", Style::Short, Style::Short, "31.03.24, 03:30"},
        {"de_DE", Style::None, Style::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(int(c.date)) + "/" +
                     std::to_string(int(c.time)));
        auto f = formatter(c.locale, berlinZone());
        f->setDateStyle(c.date);
        f->setTimeStyle(c.time);
        EXPECT_EQ(f->stringFromDate(kDstMorning), c.expected);
    }
}

// A formatter for styles formats and reads as one given the styles' pattern.
TEST(DateFormatter, StylesFormatAndParseAsTheirPattern) {
    // Three locales, three date styles and two time styles give 18 combinations.
    for (const char* locale : {"en_US", "de_DE", "ja_JP"})
        for (Style date : {Style::Short, Style::Medium, Style::Full})
            for (Style time : {Style::None, Style::Short}) {
                SCOPED_TRACE(std::string(locale) + " " + std::to_string(int(date)) + "/" +
                             std::to_string(int(time)));
                auto styled = formatter(locale, berlinZone());
                styled->setDateStyle(date);
                styled->setTimeStyle(time);
                auto patterned = formatter(locale, berlinZone());
                // The pattern is taken from the styled formatter itself, so any difference between
                // the two lies in how they apply it, not in which pattern was picked.
                patterned->setDateFormat(styled->dateFormat());
                const std::string text = styled->stringFromDate(kDstMorning);
                EXPECT_FALSE(text.empty());
                EXPECT_EQ(text, patterned->stringFromDate(kDstMorning));
                auto read = styled->dateFromString(text);
                // A failed parse must stop the test here, because the next check dereferences the
                // result.
                ASSERT_TRUE(read.has_value()) << text;
                // The result is compared with the other formatter's, not with the original date,
                // because the text has lost detail: a short time drops the 15.25 s, and a date
                // alone reads back as midnight.
                EXPECT_EQ(*read, *patterned->dateFromString(text));
            }
}

TEST(DateFormatter, LastSetterDecidesTheFormat) {
    auto f = formatter("de_DE", berlinZone());
    f->setDateStyle(Style::Medium);
    f->setDateFormat("HH:mm");
    EXPECT_EQ(f->stringFromDate(kDstMorning), "03:30");
    // Choosing a style again discards the fixed pattern, even though the same style had been set
    // before it.
    f->setDateStyle(Style::Medium);
    EXPECT_EQ(f->stringFromDate(kDstMorning), "31.03.2024");
    // The zone is independent of the format: it survives the setDateFormat that follows and turns
    // 03:30 into 01:30.
    f->setTimeZone(TimeZone::utc());
    f->setDateFormat("HH:mm");
    EXPECT_EQ(f->stringFromDate(kDstMorning), "01:30");
}

TEST(DateFormatter, Templates) {
    struct Case {
        const char* templ;
        const char* locale;
        const char* pattern;
        const char* text;
    };
    // A template names only the wanted fields and their widths; the locale supplies order and
    // separators. "MMd" becomes "d.MM." in German and "MM/d" in English.
    const Case cases[] = {
        {"EEEEddMMyyyy", "de_DE", "EEEE, dd.MM.yyyy", "Sonntag, 31.03.2024"},
        {"EEEEddMMyyyy", "en_US", "EEEE, MM/dd/yyyy", "Sunday, 03/31/2024"},
        {"MMd", "de_DE", "d.MM.", "31.03."},
        {"MMd", "en_US", "MM/d", "03/31"},
        {"HHmm", "de_DE", "HH:mm", "03:30"},
        {"HHmm", "en_US", "HH:mm", "03:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.templ) + " " + c.locale);
        EXPECT_EQ(DateFormatter::dateFormatFromTemplate(c.templ, Locale(c.locale)), c.pattern);
        auto f = formatter(c.locale, berlinZone());
        // The short style is set first to show that the template replaces it.
        f->setDateStyle(Style::Short);
        f->setLocalizedDateFormatFromTemplate(c.templ);
        EXPECT_EQ(f->stringFromDate(kDstMorning), c.text);
    }
}

TEST(DateFormatter, RelativeDayNamesFollowTheVirtualClock) {
    // The clock is pinned to the formatted instant, so offset 0 is today on whatever day the test
    // runs.
    ScopedVirtualClock clock(kDstMorning);
    struct Case {
        const char* locale;
        int days;
        const char* expected;
    };
    // German has words for two days away in either direction, while English has them for one, so
    // -2 gives "Vorgestern" but "Mar 29, 2024". Beyond the named days the medium style is used.
    const Case cases[] = {
        {"en_US", 0, "Today"},         {"en_US", -1, "Yesterday"},    {"en_US", 1, "Tomorrow"},
        {"en_US", -2, "Mar 29, 2024"}, {"en_US", -3, "Mar 28, 2024"}, {"de_DE", 0, "Heute"},
        {"de_DE", -1, "Gestern"},      {"de_DE", -2, "Vorgestern"},   {"de_DE", 2, "Übermorgen"},
        {"de_DE", -3, "28.03.2024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.days));
        auto f = formatter(c.locale, berlinZone());
        f->setDateStyle(Style::Medium);
        f->setDoesRelativeDateFormatting(true);
        // The offset is in elapsed time, so one day back is 02:30:15 Berlin winter time, not
        // 03:30:15. It still falls on the 30th, which is what the name depends on.
        EXPECT_EQ(f->stringFromDate(kDstMorning.dateByAddingTimeInterval(c.days * 86400.0)),
                  c.expected);
    }
}

TEST(DateFormatter, RelativeDaysAreCalendarDaysInTheFormattersZone) {
    // 00:30 in Berlin on the 31st; 23:50 the evening before is "yesterday" though only
    // 40 minutes ago.
    ScopedVirtualClock clock(Date::fromTimeIntervalSince1970(1711841400));  // 2024-03-30 23:30 UTC
    auto f = formatter("en_US", berlinZone());
    f->setDateStyle(Style::Medium);
    f->setDoesRelativeDateFormatting(true);
    EXPECT_EQ(f->stringFromDate(Date::fromTimeIntervalSince1970(1711839000)), "Yesterday");
    // In UTC the clock reads 23:30 and the date 22:50, both on 30 March, so the same pair of
    // instants now counts as one day.
    f->setTimeZone(TimeZone::utc());
    EXPECT_EQ(f->stringFromDate(Date::fromTimeIntervalSince1970(1711839000)), "Today");
    // The day name replaces just the date part, and the time is written as usual beside it.
    f->setTimeStyle(Style::Short);
    EXPECT_EQ(f->stringFromDate(Date::fromTimeIntervalSince1970(1711839000)),
              "Today, 10:50\u202FPM");
    // A fixed pattern ignores the relative flag.
    f->setDateFormat("yyyy");
    EXPECT_EQ(f->stringFromDate(Date::fromTimeIntervalSince1970(1711839000)), "2024");
}

TEST(DateFormatter, ISO8601RoundTrip) {
    // The values cover the epoch itself, a fraction before 1970, the last millisecond of 2099 and
    // a leap day in a century year. None has detail finer than a millisecond, so the three written
    // decimals lose nothing.
    const double times[] = {0, 1711848615.25, 1705305909, -1.5, 4102444799.999, 951782400};
    for (double t : times) {
        SCOPED_TRACE(t);
        Date d = Date::fromTimeIntervalSince1970(t);
        auto back = DateFormatter::dateFromISO8601String(DateFormatter::ISO8601String(d));
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->timeIntervalSince1970(), t, 1e-6);
    }
    EXPECT_EQ(DateFormatter::ISO8601String(kDstMorning), "2024-03-31T01:30:15.250Z");
    // -1.5 s is split by rounding down, into second -2 and 500 ms. Cutting toward zero would give
    // 23:59:59 and a negative fraction.
    EXPECT_EQ(DateFormatter::ISO8601String(Date::fromTimeIntervalSince1970(-1.5)),
              "1969-12-31T23:59:58.500Z");
    EXPECT_EQ(DateFormatter::ISO8601String(Date::fromTimeIntervalSince1970(951782400)),
              "2000-02-29T00:00:00.000Z");
}

TEST(DateFormatter, ISO8601ParsingForms) {
    // Offsets are accepted with a colon, without one, or as hours alone: 20:30:15 at -05 is
    // 01:30:15 UTC on the next day. One fraction digit counts as tenths, so .5 is half a second,
    // but a point without digits is refused, as are hour 24 and 29 February in 2023.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"2024-03-31T01:30:15.250Z", 1711848615.25},
        {"2024-03-31T01:30:15Z", 1711848615},
        {"2024-03-31T03:30:15+02:00", 1711848615},
        {"2024-03-31T03:30:15.5+0200", 1711848615.5},
        {"2024-03-30T20:30:15-05", 1711848615},
        {"2024-03-31T01:30:15", std::nullopt},   // zone required
        {"2024-03-31 01:30:15Z", std::nullopt},  // "T" required
        {"2024-02-30T00:00:00Z", std::nullopt},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-03-31T24:00:00Z", std::nullopt},
        {"2024-03-31T01:30:15.Z", std::nullopt},
        {"2024-03-31T01:30:15Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        auto d = DateFormatter::dateFromISO8601String(text);
        // Both must agree on having a value before the comparison below, since an accepted text
        // with no expected time would dereference an empty optional.
        ASSERT_EQ(d.has_value(), expected.has_value());
        if (d) {
            EXPECT_NEAR(d->timeIntervalSince1970(), *expected, 1e-6);
        }
    }
}

}  // namespace
