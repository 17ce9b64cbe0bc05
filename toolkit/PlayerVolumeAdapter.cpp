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
    : player_(player), observer_(std::make_shared<Observer>()) {
    player_.addObserver(observer_, "volume");
}

PlayerVolumeAdapter::~PlayerVolumeAdapter() { player_.removeObserver(observer_.get(), "volume"); }

float PlayerVolumeAdapter::volume() const { return player_.volume(); }

void PlayerVolumeAdapter::setVolume(float volume) { player_.setVolume(volume); }

void PlayerVolumeAdapter::setVolumeChangedHandler(std::function<void()> handler) {
    observer_->handler = std::move(handler);
}

}  // namespace tunora
