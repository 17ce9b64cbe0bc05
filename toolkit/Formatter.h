#pragma once
// Date and duration helpers shared by the app (the platform's date category "Formatter").
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"

namespace tunora::Formatter {

// Seconds of a duration text: plain seconds, "MM:SS", "H:MM:SS" or "HH:MM:SS" (a fraction
// of a second is dropped, surrounding blanks ignored). A text it cannot read is logged and
// gives nothing, so that callers cannot take it for a length of 0.
std::optional<long long> totalSecondsForDurationString(std::string_view duration);

// A backend date "yyyy-MM-dd'T'HH:mm:ss.SSSZ"; nothing or a text it cannot read is logged
// and gives the start of the current day.
foundation::Date dateForLastModifiedStringWithZeros(std::optional<std::string_view> text);

// A "yyyy-MM-dd" day in GMT; nothing when the text is no such day.
std::optional<foundation::Date> dateForYearMonthDayString(std::string_view text);

// "CATEGORY_TRUE_CRIME" gives "true-crime"; names without the prefix stay as they are.
std::string systemNameToSlug(std::string_view systemName);

}  // namespace tunora::Formatter
