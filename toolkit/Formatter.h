#pragma once
// Date and duration helpers shared by the app (the platform's date category "Formatter").
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"

namespace tunora::Formatter {

// Seconds of a duration text: a plain number, "mm:ss", "m:ss:s" split at ':', "hh:mm:ss"
// or "hh:mm:ss.SSS". A text it cannot read is logged and gives 0.
long long totalSecondsForDurationString(std::string_view duration);

// A backend date "yyyy-MM-dd'T'HH:mm:ss.SSSZ"; nothing or a text it cannot read is logged
// and gives the start of the current day.
foundation::Date dateForLastModifiedStringWithZeros(std::optional<std::string_view> text);

// A "yyyy-MM-dd" day in GMT; nothing when the text is no such day.
std::optional<foundation::Date> dateForYearMonthDayString(std::string_view text);

// "CATEGORY_TRUE_CRIME" gives "true-crime"; names without the prefix stay as they are.
std::string systemNameToSlug(std::string_view systemName);

}  // namespace tunora::Formatter
