#pragma once
// Pages of a paging segmented container that want to know when they become the current
// page and when they stop being it (to start and stop their list modules).
#include <string>

namespace tunora {

class PagingSegmentedDelegate {
public:
    virtual ~PagingSegmentedDelegate() = default;
    virtual void segmentDidAppear() = 0;
    virtual void segmentDidDisAppear() = 0;
    // The analytics screen the page stands for (named in the container's logs).
    virtual std::string analyticsScreenName() const = 0;
};

}  // namespace tunora
