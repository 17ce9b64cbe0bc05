#pragma once
// Entries in date order and the reload policy.
#include <vector>

#include "extension/TimelineEntry.h"
#include "extension/TimelineReloadPolicy.h"

namespace extension {

struct Timeline {
    std::vector<TimelineEntryPtr> entries;
    TimelineReloadPolicy policy;
};

}  // namespace extension
