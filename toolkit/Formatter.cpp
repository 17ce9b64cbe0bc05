/*
 * Converts between the date and duration texts of the backend and the forms shown in the app, and
 * looks up localized tag names and list titles. Backend dates first go through fixedDate, a plain
 * digit reader, and reach a DateFormatter only when it declines them. Durations are read to a
 * count of seconds, which timeStringFromSeconds turns into clock text. Formatters are costly to
 * build, so several functions keep them: per process for fixed patterns, per thread for those that
 * depend on the current locale and time zone. Tag lists and the local city come from the standard
 * user defaults.
 */
#include "toolkit/Formatter.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/Calendar.h"
#include "foundation/CharacterSet.h"
#include "foundation/Clock.h"
#include "foundation/DateFormatter.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/StringFormat.h"
#include "foundation/StringUtils.h"
#include "foundation/TimeZone.h"
#include "foundation/UserDefaults.h"
#include "foundation/Value.h"

namespace tunora::Formatter {
namespace {

const foundation::Logger& generalLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

bool allDigits(std::string_view text) {
    // An empty text is not a number. The duration reader relies on this to refuse "5:", "1::20"
    // and "3.".
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (Howard Hinnant's
// days-from-civil).
long long daysFromCivil(long long y, long long m, long long d) {
    // Years are counted from March, which puts a leap day at the very end of the year. January and
    // February therefore belong to the year before: 2024-02-29 is counted in 2023.
    y -= m <= 2;
    // Rounds down for negative years too, so that the year within the 400-year era stays between 0
    // and 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // Day of the March-based year, from 0 on 1 March. For 29 February the month term is (153 * 11
    // + 2) / 5 = 337, and 337 + 29 - 1 = 365, the last day of a leap year.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the day number of 1970-01-01 in this count. That date
    // gives era 4 and day 135080 of the era: 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// `count` ASCII digits at `at` as a number; -1 when one of them is not a digit.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        // Running past the end counts as a missing digit. The result -1 cannot be confused with a
        // number read, as signs are not accepted.
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The machine-readable dates the backend sends in bulk, read without the locale and calendar
// machinery (whose data the process would otherwise load for them): "yyyy-MM-dd" (UTC) and,
// with `withTime`, "yyyy-MM-ddTHH:mm:ss.SSS+hhmm". Anything else, or a field out of range,
// gives nullopt and is left to the formatter, which reads it as before.
std::optional<foundation::Date> fixedDate(std::string_view text, bool withTime) {
    // The length test comes first, so the fixed positions read below all lie inside the text.
    if (text.size() != (withTime ? 28u : 10u) || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    // A field that is not all digits comes back as -1 and fails the lower bounds below, so it
    // needs no test of its own.
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    // Earlier years are counted in the Julian calendar by the formatter.
    if (year < 1600 || month < 1 || month > 12 || day < 1) return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February gets its 29th day only in a leap year: 2000-02-29 passes, 1900-02-29 is declined
    // here and goes to the formatter.
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    long long seconds = daysFromCivil(year, month, day) * 86400;
    long long millis = 0;
    if (withTime) {
        if (text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != '.' ||
            (text[23] != '+' && text[23] != '-'))
            return std::nullopt;
        const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2),
                  second = digitsAt(text, 17, 2), milli = digitsAt(text, 20, 3),
                  offsetHours = digitsAt(text, 24, 2), offsetMinutes = digitsAt(text, 26, 2);
        // A second of 60 is out of range here as well, so a leap second is left to the formatter.
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
            milli < 0 || offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 ||
            offsetMinutes > 59)
            return std::nullopt;
        const long long offset = offsetHours * 3600LL + offsetMinutes * 60LL;
        // The text holds local time, so a positive offset is subtracted to reach UTC: 01:30 at
        // +0130 is 5400 - 5400 = 0 seconds, midnight UTC.
        seconds += hour * 3600LL + minute * 60LL + second - (text[23] == '+' ? offset : -offset);
        millis = milli;
    }
    // As the formatter answers: whole milliseconds, divided once.
    return foundation::Date::fromTimeIntervalSince1970(
        static_cast<double>(seconds * 1000 + millis) / 1000.0);
}

}  // namespace

namespace {
constexpr long long kMaxDurationSeconds = 1'000'000'000;  // about 31 years
}  // namespace

std::optional<long long> totalSecondsForDurationString(std::string_view duration) {
    const std::string_view original = duration;
    // Logs the text as it was received, since `duration` is trimmed and cut on the way.
    auto unreadable = [&]() -> std::optional<long long> {
        generalLog().debug("Duration: cannot read '" + std::string(original) + "'");
        return std::nullopt;
    };
    while (!duration.empty() && std::isspace(static_cast<unsigned char>(duration.front())))
        duration.remove_prefix(1);
    while (!duration.empty() && std::isspace(static_cast<unsigned char>(duration.back())))
        duration.remove_suffix(1);
    // Fractions of a second are dropped.
    if (auto dot = duration.find('.'); dot != std::string_view::npos) {
        // The fraction must run to the end in digits. "12:30.5" becomes "12:30", while "1.5:20" is
        // refused because "5:20" is not all digits.
        if (!allDigits(duration.substr(dot + 1))) return unreadable();
        duration = duration.substr(0, dot);
    }
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t colon = duration.find(':', start);
        // For the last field `colon` is npos and the length becomes larger than the rest, which
        // substr cuts to the end of the text. An empty text gives one empty field, refused below.
        fields.push_back(duration.substr(start, colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (fields.size() > 3) return unreadable();
    long long total = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Plain seconds may be long; a field of a clock text has at most two digits after
        // the leading one and stays below 60.
        if (!allDigits(fields[i]) || fields[i].size() > 18) return unreadable();
        // At most 18 digits always fit a long long, so stoll cannot throw here.
        const long long value = std::stoll(std::string(fields[i]));
        // The leading field is exempt from the limit of 60: "90:00" gives 5400 seconds, while
        // "1:90" is refused.
        if (i > 0 && (fields[i].size() > 2 || value >= 60)) return unreadable();
        // Hours of 18 digits would overflow: the sum is checked at every step.
        if (__builtin_mul_overflow(total, 60LL, &total) ||
            __builtin_add_overflow(total, value, &total))
            return unreadable();
    }
    // No audio runs for decades: a larger count is a broken text, not a duration.
    if (total > kMaxDurationSeconds) return unreadable();
    return total;
}

std::optional<foundation::Date> readableDateForLastModifiedStringWithZeros(
    std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    if (auto date = fixedDate(*text, true)) return *date;
    // One formatter for the process, made for the first text of another form.
    static const foundation::DateFormatter* formatter = [] {
        auto* f = new foundation::DateFormatter();
        // A fixed locale instead of the current one, so that the listener's language and region do
        // not change how the pattern is read.
        f->setLocale(foundation::Locale::enUSPOSIX());
        f->setDateFormat("yyyy-MM-dd'T'HH:mm:ss.SSSZ");
        return f;
    }();
    return formatter->dateFromString(*text);
}

foundation::Date dateForLastModifiedStringWithZeros(std::optional<std::string_view> text) {
    if (auto date = readableDateForLastModifiedStringWithZeros(text)) return *date;
    generalLog().debug("Cannot read the date '" + std::string(text.value_or("")) +
                       "', using the start of today");
    return foundation::Calendar::current().startOfDay(foundation::Clock::current().now());
}

std::string systemNameToSlug(std::string_view systemName) {
    constexpr std::string_view kPrefix = "CATEGORY_";
    // Names without the prefix leave before the lower-casing, so their capitals and underscores
    // survive.
    if (systemName.substr(0, kPrefix.size()) != kPrefix) return std::string(systemName);
    std::string slug(systemName);
    // Removes the prefix wherever it occurs, not just at the front. The search restarts from the
    // beginning because an erasure can join the text around it into a new occurrence.
    for (auto at = slug.find(kPrefix); at != std::string::npos; at = slug.find(kPrefix))
        slug.erase(at, kPrefix.size());
    for (char& c : slug)
        c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return slug;
}

std::optional<foundation::Date> dateForYearMonthDayString(std::string_view text) {
    if (auto date = fixedDate(text, false)) return date;
    static const foundation::DateFormatter* formatter = [] {
        auto* f = new foundation::DateFormatter();
        f->setLocale(foundation::Locale::enUSPOSIX());
        // Matches fixedDate, which counts a plain day from midnight UTC, so both ways of reading
        // agree on the instant.
        f->setTimeZone(foundation::TimeZone::gmt());
        f->setDateFormat("yyyy-MM-dd");
        return f;
    }();
    return formatter->dateFromString(text);
}

namespace {

// The duration reader's answer whichever form it gives: a count, or nothing for an
// unreadable text.
[[maybe_unused]] std::optional<long long> readSeconds(long long seconds) { return seconds; }
[[maybe_unused]] std::optional<long long> readSeconds(std::optional<long long> seconds) {
    return seconds;
}

// A fixed-pattern formatter for machine-readable dates, kept for the process.
const foundation::DateFormatter& fixedFormatter(std::string_view pattern,
                                                const foundation::TimeZone& zone) {
    // Each call makes a new formatter that is never deleted, so callers must hold the result in a
    // static reference, as the two UTC functions do.
    auto* f = new foundation::DateFormatter();
    f->setLocale(foundation::Locale::enUSPOSIX());
    f->setTimeZone(zone);
    f->setDateFormat(pattern);
    return *f;
}

std::string localizedTemplate(foundation::Date date, std::string_view templ) {
    // Finding the locale's pattern for a template takes milliseconds, and cells ask for it
    // per row: keep the formatters per template, locale and time zone on each thread.
    struct Entry {
        std::string key;
        std::unique_ptr<foundation::DateFormatter> formatter;
    };
    // One cache per thread, so no lock is needed and no formatter is used by two threads at once.
    thread_local std::vector<Entry> cache;
    const auto locale = foundation::Locale::current();
    const auto zone = foundation::TimeZone::current();
    // Locale and time zone are part of the key, so a change of either in the settings leads to a
    // new formatter instead of text in the old form.
    const std::string key = std::string(templ) + '|' + locale.identifier() + '|' + zone.name();
    for (const auto& e : cache)
        if (e.key == key) return e.formatter->stringFromDate(date);
    auto formatter = std::make_unique<foundation::DateFormatter>();
    formatter->setDateStyle(foundation::DateFormatter::Style::Short);
    formatter->setLocale(locale);
    formatter->setTimeZone(zone);
    formatter->setLocalizedDateFormatFromTemplate(templ);
    std::string text = formatter->stringFromDate(date);
    // Limits the cache to 16 formatters by emptying it whole. The text was made before this, as
    // the formatter is moved into the cache next.
    if (cache.size() >= 16) cache.clear();
    cache.push_back({key, std::move(formatter)});
    return text;
}

}  // namespace

std::string timeStringFromSeconds(long long seconds) {
    // A negative count is shown as "0:00".
    const long long s = std::max(seconds, 0LL);
    const long long rest = s % 3600;
    const long long minutes = rest / 60, secs = rest % 60;
    std::string m = std::to_string(minutes);
    // Minutes below 10 get a leading zero only behind an hour. 3909 seconds leave a rest of 309,
    // so 5 minutes become "05" and the result is "1:05:09"; 309 seconds alone give "5:09".
    if (rest < 600 && s > 3599) m = "0" + m;
    std::string sec = (secs < 10 ? "0" : "") + std::to_string(secs);
    if (s < 3600) return m + ":" + sec;
    return std::to_string(s / 3600) + ":" + m + ":" + sec;
}

std::string formattedTimeStringFromSeconds(long long seconds,
                                           foundation::DateComponentsFormatter::UnitsStyle style) {
    foundation::DateComponentsFormatter formatter;
    formatter.setLocale(foundation::Locale::current());
    formatter.setUnitsStyle(style);
    // 59 is given in seconds; from 60 on, seconds are no longer an allowed unit. Negative counts
    // also take the seconds branch.
    formatter.setAllowedUnits(seconds < 60
                                  ? foundation::CalendarUnitSecond
                                  : foundation::CalendarUnitHour | foundation::CalendarUnitMinute);
    std::string text = formatter.stringFromTimeInterval(double(seconds)).value_or("");
    std::erase(text, ',');
    return text;
}

std::string durationsForDurationString(std::string_view duration) {
    const auto seconds = readSeconds(totalSecondsForDurationString(duration));
    // Keeps a length of zero apart from an unreadable text: "0" gives "0:00", "abc" gives an empty
    // string.
    return seconds ? timeStringFromSeconds(*seconds) : std::string();
}

std::optional<foundation::Date> parseDateWithZeros(std::string_view text) {
    foundation::DateFormatter formatter;
    formatter.setLocale(foundation::Locale::enUSPOSIX());
    formatter.setDateFormat("yyyy-MM-dd'T'HH:mm:ss.SSSZ");
    return formatter.dateFromString(text);
}

std::string dayNameRelative(foundation::Date date) {
    // Episode rows ask for this per row: the calendar and the three formatters are kept per
    // locale and time zone on each thread (building them takes far longer than formatting).
    struct Kept {
        std::string key;
        foundation::Calendar calendar;
        foundation::DateFormatter relative, weekday, medium;
        explicit Kept(std::string k, const foundation::Locale& locale,
                      const foundation::TimeZone& zone)
            : key(std::move(k)), calendar(zone) {
            for (auto* f : {&relative, &weekday, &medium}) {
                f->setLocale(locale);
                f->setTimeZone(zone);
                f->setDateStyle(foundation::DateFormatter::Style::Medium);
            }
            relative.setDoesRelativeDateFormatting(true);
            // Set after the loop, so that the weekday pattern replaces the medium style given
            // there.
            weekday.setDateFormat("EEEE");
        }
    };
    thread_local std::unique_ptr<Kept> kept;
    const auto locale = foundation::Locale::current();
    const auto zone = foundation::TimeZone::current();
    const std::string key = locale.identifier() + '|' + zone.name();
    // Holds one set per thread, rebuilt when the locale or time zone differs from that of the last
    // call.
    if (!kept || kept->key != key) kept = std::make_unique<Kept>(key, locale, zone);
    const auto now = foundation::Clock::current().now();
    // A future date wraps to a large count, so it shows as a plain date.
    const auto days = static_cast<unsigned long>(kept->calendar.ordinalityOfDayInEra(now) -
                                                 kept->calendar.ordinalityOfDayInEra(date));
    // The count is of calendar days, not spans of 24 hours: 23:50 seen at 00:10 the next day is 1
    // day back. Tomorrow gives -1, which as an unsigned number exceeds both limits and gets the
    // medium date.
    if (days <= 2) return kept->relative.stringFromDate(date);
    if (days <= 6) return kept->weekday.stringFromDate(date);
    return kept->medium.stringFromDate(date);
}

std::string timezoneUTCinISO8601format(foundation::Date date) {
    // The Z in the pattern is quoted and printed as it stands, so it is true only while the
    // formatter's zone is UTC.
    static const auto& formatter =
        fixedFormatter("yyyy-MM-dd'T'HH:mm:ss.SSS'Z'", foundation::TimeZone::utc());
    return formatter.stringFromDate(date);
}

std::string timezoneUTCWithSeconds(foundation::Date date) {
    static const auto& formatter =
        fixedFormatter("yyyy-MM-dd HH:mm:ss 'UTC'", foundation::TimeZone::utc());
    return formatter.stringFromDate(date);
}

std::string weekdayWithDayMonthYear(foundation::Date date) {
    return localizedTemplate(date, "EEEEddMMyyyy");
}
std::string monthAndDayString(foundation::Date date) { return localizedTemplate(date, "MMd"); }
std::string hourAndMinutesString(foundation::Date date) { return localizedTemplate(date, "HHmm"); }

foundation::Date dateAtStartOfDay(foundation::Date date) {
    return foundation::Calendar::current().startOfDay(date);
}

foundation::Date dateAtStartOfHour(foundation::Date date) {
    return foundation::Calendar::current().startOf(foundation::CalendarUnitHour, date);
}

std::optional<std::string> translatedSystemTagWithSystemName(std::string_view systemName,
                                                             std::string_view tagType,
                                                             bool isPodcast) {
    struct Keys {
        std::string_view type, radio, podcast;
    };
    // Maps a tag type to the defaults key of its list. Only languages have separate lists for
    // radio and podcasts; the other types use one list for both.
    static constexpr Keys kKeys[] = {
        {"languages", "radioLanguages", "podcastLanguages"},
        {"countries", "radioCountries", "radioCountries"},
        {"topics", "radioTopics", "radioTopics"},
        {"cities", "radioCities", "radioCities"},
        {"genres", "radioGenres", "radioGenres"},
        {"categories", "podcastCategories", "podcastCategories"},
    };
    std::string_view key;
    for (const auto& k : kKeys)
        if (k.type == tagType) key = isPodcast ? k.podcast : k.radio;
    // An unknown tag type matches no row and ends here, before the defaults are read.
    if (key.empty()) return std::nullopt;
    const foundation::Value tags =
        foundation::UserDefaults::standardUserDefaults().arrayForKey(key);
    if (!tags.isArray()) return std::nullopt;

    std::string wanted(systemName);
    // List entries are compared by system name, so a podcast slug is turned back first:
    // "true-crime" becomes "CATEGORY_TRUE_CRIME".
    if (isPodcast && !foundation::StringUtils::hasPrefix(wanted, "CATEGORY"))
        wanted = "CATEGORY_" + foundation::StringUtils::replacingOccurrences(
                                   foundation::StringUtils::uppercase(wanted), "-", "_");
    // Compared as text, ignoring case and accents; wildcard characters in a name that came
    // with a link match only themselves.
    const std::string folded = foundation::StringUtils::folding(wanted, true, true);
    for (const auto& tag : tags.arrayValue()) {
        const foundation::Value& name = tag["systemName"];
        if (!name.isString()) continue;
        if (foundation::StringUtils::folding(name.string(), true, true) != folded) continue;
        const foundation::Value& display = tag["name"];
        if (display.isString()) return display.string();
        // The first entry with a matching system name decides. If it has no display text, the
        // search stops with nothing instead of trying later entries.
        return std::nullopt;
    }
    return std::nullopt;
}

std::string regionWithListTitle(std::string_view title) {
    const foundation::Value city =
        foundation::UserDefaults::standardUserDefaults().objectForKey("LocalCity");
    // "Stations" with "Berlin" stored gives "Stations Berlin"; a missing value or one that is not
    // a string leaves the title alone.
    if (city.isString()) return foundation::stringWithFormat("%@ %@", {title, city});
    return std::string(title);
}

std::string localRadioListTitle() {
    return regionWithListTitle(foundation::LocalizedString("tnr_label_localStations"));
}

std::string localPodcastListTitle() {
    return regionWithListTitle(foundation::LocalizedString("tnr_label_podcasts_of_local_stations"));
}

bool hasUpperCaseChars(std::string_view text) {
    // One capital anywhere is enough, and an empty text has none. FlagLabel picks its insets by
    // this answer.
    return foundation::StringUtils::containsCharacterFromSet(
        text, foundation::CharacterSet::uppercaseLetters());
}

}  // namespace tunora::Formatter
