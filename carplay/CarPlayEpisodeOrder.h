#pragma once
// The order of a podcast's episodes on the car's screen: newest "published" first, undated
// ones last.
#include <vector>

#include "store/ManagedObject.h"

namespace tunora::CarPlayEpisodeOrder {

enum class Ties {
    KeepOrder,  // episodes of the same date stay as they came
    ByTitle,    // then by title
};

// The podcast's stored episodes in that order (none without a podcast).
std::vector<store::ManagedObjectPtr> newestFirst(const store::ManagedObjectPtr& podcast, Ties ties);

}  // namespace tunora::CarPlayEpisodeOrder
