#include "playback/Player.h"

#include <mutex>

#include "foundation/Log.h"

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

std::optional<std::string> Player::currentStationSubdomain() const { return std::nullopt; }

void Player::setLegacyImageData(const std::vector<std::uint8_t>&) {}

std::shared_ptr<store::ManagedObject> Player::stationMO() const { return nullptr; }

std::shared_ptr<store::ManagedObject> Player::episodeMO() const { return nullptr; }

void Player::restoreConfig() {
    static const foundation::Logger log("de.tunora.tunora", "Player");
    log.debug("Restore config (no player yet)");
}

}  // namespace tunora
