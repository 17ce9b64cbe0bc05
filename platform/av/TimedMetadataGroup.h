#pragma once
// Metadata items that took effect together at one point of the item's timeline.
#include <vector>

#include "av/MetadataItem.h"

namespace av {

class TimedMetadataGroup {
public:
    TimedMetadataGroup(std::vector<MetadataItem> items, double startTime)
        : items_(std::move(items)), startTime_(startTime) {}
    const std::vector<MetadataItem>& items() const { return items_; }
    // Item time, seconds.
    double startTime() const { return startTime_; }

private:
    std::vector<MetadataItem> items_;
    double startTime_;
};

}  // namespace av
