#pragma once
// Starts playback of an item the head unit chose in the playable-content tree: a station,
// or an episode with the list it was chosen from.
#include <memory>

#include "car/PlayableContentManager.h"

namespace tunora {

class CarPlayDataSource;

class CarPlayContentDelegate : public car::PlayableContentDelegate {
public:
    explicit CarPlayContentDelegate(std::shared_ptr<CarPlayDataSource> dataSource)
        : dataSource_(std::move(dataSource)) {}
    void playableContentManagerInitiatePlaybackOfContentItemAtIndexPath(
        car::PlayableContentManager& manager, const car::ContentIndexPath& path,
        car::ContentCompletion completion) override;
    void playableContentManagerDidUpdateContext(car::PlayableContentManager&) override {}

private:
    std::shared_ptr<CarPlayDataSource> dataSource_;
};

}  // namespace tunora
