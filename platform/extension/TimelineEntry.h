#pragma once
// One moment of a widget's timeline; providers derive their entries from it.
#include <memory>

#include "foundation/Date.h"

namespace extension {

struct TimelineEntry {
    virtual ~TimelineEntry() = default;
    foundation::Date date;
};

using TimelineEntryPtr = std::shared_ptr<const TimelineEntry>;

}  // namespace extension
