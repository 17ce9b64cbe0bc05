#pragma once
// Date and duration helpers shared by the app (the platform's date category "Formatter").
#include <string_view>

namespace tunora::Formatter {

// Seconds of a duration text: a plain number, "mm:ss", "m:ss:s" split at ':', "hh:mm:ss"
// or "hh:mm:ss.SSS". A text it cannot read is logged and gives 0.
long long totalSecondsForDurationString(std::string_view duration);

}  // namespace tunora::Formatter
