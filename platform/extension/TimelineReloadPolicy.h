#pragma once
// When the host asks for the next timeline: after the last entry's date, at a date, or
// only when the application reloads the kind.
#include "foundation/Date.h"

namespace extension {

struct TimelineReloadPolicy {
    enum class Kind { atEnd, after, never };
    Kind kind = Kind::atEnd;
    foundation::Date date;  // for `after`

    static TimelineReloadPolicy atEnd() { return {Kind::atEnd, {}}; }
    static TimelineReloadPolicy never() { return {Kind::never, {}}; }
    static TimelineReloadPolicy after(foundation::Date date) { return {Kind::after, date}; }
};

}  // namespace extension
