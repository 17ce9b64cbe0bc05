#pragma once
// Pushes the timed metadata of an item to a delegate on the main run loop.
#include <memory>
#include <vector>

#include "av/TimedMetadataGroup.h"

namespace av {

class PlayerItemMetadataOutput;

class PlayerItemMetadataOutputPushDelegate {
public:
    virtual ~PlayerItemMetadataOutputPushDelegate() = default;
    virtual void metadataOutputDidOutputTimedMetadataGroups(
        PlayerItemMetadataOutput& output, const std::vector<TimedMetadataGroup>& groups) = 0;
};

class PlayerItemMetadataOutput {
public:
    PlayerItemMetadataOutput() = default;
    // The delegate is held weakly.
    void setDelegate(std::weak_ptr<PlayerItemMetadataOutputPushDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<PlayerItemMetadataOutputPushDelegate> delegate() const {
        return delegate_.lock();
    }
    // Called by the item on the main run loop.
    void deliver(const std::vector<TimedMetadataGroup>& groups) {
        if (auto d = delegate_.lock()) d->metadataOutputDidOutputTimedMetadataGroups(*this, groups);
    }

private:
    std::weak_ptr<PlayerItemMetadataOutputPushDelegate> delegate_;
};

}  // namespace av
