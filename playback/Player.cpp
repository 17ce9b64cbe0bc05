#include "playback/Player.h"

#include <mutex>

namespace tunora {
namespace {
std::mutex gMutex;
std::shared_ptr<Player> gInstance;
}  // namespace

Player& Player::sharedInstance() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gInstance) gInstance = std::make_shared<Player>();
    return *gInstance;
}

void Player::setSharedInstanceForTesting(std::shared_ptr<Player> instance) {
    std::lock_guard<std::mutex> lock(gMutex);
    gInstance = std::move(instance);
}

std::optional<std::string> Player::currentEpisodeId() const { return currentEpisodeId_; }

void Player::setCurrentEpisodeId(std::optional<std::string> episodeId) {
    currentEpisodeId_ = std::move(episodeId);
}

}  // namespace tunora
