#include "toolkit/PlayerVolumeAdapter.h"

#include "av/KeyValueObserver.h"
#include "av/Player.h"

namespace tunora {

struct PlayerVolumeAdapter::Observer : av::KeyValueObserver {
    std::function<void()> handler;
    void observeValueForKeyPath(std::string_view, const void*, const foundation::Value&) override {
        if (handler) handler();
    }
};

PlayerVolumeAdapter::PlayerVolumeAdapter(av::Player& player)
    : player_(&player), observer_(std::make_shared<Observer>()) {
    player_->addObserver(observer_, "volume");
}

PlayerVolumeAdapter::~PlayerVolumeAdapter() {
    if (player_) player_->removeObserver(observer_.get(), "volume");
}

float PlayerVolumeAdapter::volume() const { return player_ ? player_->volume() : 1.0f; }

void PlayerVolumeAdapter::setVolume(float volume) {
    if (player_) player_->setVolume(volume);
}

void PlayerVolumeAdapter::setPlayer(av::Player* player) {
    if (player == player_) return;
    if (player_) player_->removeObserver(observer_.get(), "volume");
    player_ = player;
    if (player_) player_->addObserver(observer_, "volume");
    if (observer_->handler) observer_->handler();
}

void PlayerVolumeAdapter::setVolumeChangedHandler(std::function<void()> handler) {
    observer_->handler = std::move(handler);
}

}  // namespace tunora
