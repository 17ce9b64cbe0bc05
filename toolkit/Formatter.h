#pragma once
// Date and duration helpers shared by the app (the platform's date category "Formatter").
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"
#include "foundation/DateComponentsFormatter.h"

namespace tunora::Formatter {

// Seconds of a duration text: plain seconds, "MM:SS", "H:MM:SS" or "HH:MM:SS" (a fraction
// of a second is dropped, surrounding blanks ignored). A text it cannot read is logged and
// gives nothing, so that callers cannot take it for a length of 0.
std::optional<long long> totalSecondsForDurationString(std::string_view duration);

// A backend date "yyyy-MM-dd'T'HH:mm:ss.SSSZ"; nothing or a text it cannot read is logged
// and gives the start of the current day.
foundation::Date dateForLastModifiedStringWithZeros(std::optional<std::string_view> text);
// The same reading without the fallback: nothing (silently) for nothing or an unreadable
// text, so that a caller can tell "unknown" from today's midnight.
std::optional<foundation::Date> readableDateForLastModifiedStringWithZeros(
    std::optional<std::string_view> text);

// A "yyyy-MM-dd" day in GMT; nothing when the text is no such day.
std::optional<foundation::Date> dateForYearMonthDayString(std::string_view text);

// "CATEGORY_TRUE_CRIME" gives "true-crime"; names without the prefix stay as they are.
std::string systemNameToSlug(std::string_view systemName);

// --- Clock-style durations (the string category "Time") ---

// 0:05, 9:59, 59:59, 1:00:00, 1:05:09: minutes without a leading zero below an hour.
std::string timeStringFromSeconds(long long seconds);
// The duration in the locale's words and the caller's units style: seconds only below a
// minute, hours and minutes from a minute on; every "," removed.
std::string formattedTimeStringFromSeconds(long long seconds,
                                           foundation::DateComponentsFormatter::UnitsStyle style);
// The clock-style text of a backend duration text; empty when the text cannot be read.
std::string durationsForDurationString(std::string_view duration);

// --- Dates shown to the listener and sent to services ---

// A backend date "yyyy-MM-dd'T'HH:mm:ss.SSSZ" read with a new formatter; nothing when the
// text does not parse.
std::optional<foundation::Date> parseDateWithZeros(std::string_view text);
// "Today", "Yesterday", the locale's word for two days back where it has one; the weekday
// name from 3 to 6 days back; the medium date otherwise, including any future date.
std::string dayNameRelative(foundation::Date date);
// "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" and "yyyy-MM-dd HH:mm:ss 'UTC'", both in UTC.
std::string timezoneUTCinISO8601format(foundation::Date date);
std::string timezoneUTCWithSeconds(foundation::Date date);
// The current locale's forms of the templates "EEEEddMMyyyy", "MMd" and "HHmm".
std::string weekdayWithDayMonthYear(foundation::Date date);
std::string monthAndDayString(foundation::Date date);
std::string hourAndMinutesString(foundation::Date date);
// Midnight of the date's day, and the start of its hour, in the current calendar.
foundation::Date dateAtStartOfDay(foundation::Date date);
foundation::Date dateAtStartOfHour(foundation::Date date);

// --- Tags and list titles (the string category "Time") ---

// The localized name of a tag from the tag lists in the standard user defaults. tagType is
// "languages", "countries", "topics", "cities", "genres" or "categories"; podcast slugs
// ("true-crime") are turned back into system names first. Nothing when the tag is unknown.
std::optional<std::string> translatedSystemTagWithSystemName(std::string_view systemName,
                                                             std::string_view tagType,
                                                             bool isPodcast);
// The title followed by the city stored under "LocalCity", when one is stored.
std::string regionWithListTitle(std::string_view title);
std::string localRadioListTitle();
std::string localPodcastListTitle();
// Whether any character is an upper-case letter.
bool hasUpperCaseChars(std::string_view text);

}  // namespace tunora::Formatter
