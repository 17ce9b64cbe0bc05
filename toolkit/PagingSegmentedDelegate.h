#pragma once
// Pages of a paging segmented container that want to know when they become the current
// page and when they stop being it (to start and stop their list modules).
namespace tunora {

class PagingSegmentedDelegate {
public:
    virtual ~PagingSegmentedDelegate() = default;
    virtual void segmentDidAppear() = 0;
    virtual void segmentDidDisAppear() = 0;
};

}  // namespace tunora
