#pragma once
// The widget's data side: a placeholder at once, a snapshot and a timeline through their
// completions (which may come later, from any thread; the host takes them on its loop).
#include <functional>

#include "extension/Timeline.h"
#include "extension/TimelineProviderContext.h"

namespace extension {

class TimelineProvider {
public:
    virtual ~TimelineProvider() = default;
    virtual TimelineEntryPtr placeholder(const TimelineProviderContext& context) = 0;
    virtual void getSnapshot(const TimelineProviderContext& context,
                             std::function<void(TimelineEntryPtr)> completion) = 0;
    virtual void getTimeline(const TimelineProviderContext& context,
                             std::function<void(Timeline)> completion) = 0;
};

}  // namespace extension
