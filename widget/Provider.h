#pragma once
// The home widget's timeline provider: one entry, the stored item, reloaded at its end.
// A station whose song title the application did not just provide asks the backend.
#include <memory>

#include "extension/TimelineProvider.h"
#include "widget/NetworkAPI.h"

namespace tunora::widget {

class Provider : public extension::TimelineProvider {
public:
    explicit Provider(std::shared_ptr<NetworkAPI> networkManager = std::make_shared<NetworkAPI>())
        : networkManager_(std::move(networkManager)) {}

    extension::TimelineEntryPtr placeholder(
        const extension::TimelineProviderContext& context) override;
    void getSnapshot(const extension::TimelineProviderContext& context,
                     std::function<void(extension::TimelineEntryPtr)> completion) override;
    void getTimeline(const extension::TimelineProviderContext& context,
                     std::function<void(extension::Timeline)> completion) override;

    const std::shared_ptr<NetworkAPI>& networkManager() const { return networkManager_; }

private:
    std::shared_ptr<NetworkAPI> networkManager_;
};

}  // namespace tunora::widget
