/*
 * Multiplies the player's own volume by the device volume and reports changes of either one
 * through a single handler. Both sources reach the handler through the shared Observer, which
 * stays the same when the player is swapped.
 */
#include "toolkit/PlayerVolumeAdapter.h"

#include <algorithm>

#include "av/KeyValueObserver.h"
#include "av/Player.h"
#include "av/SystemVolume.h"

namespace tunora {

// Holds the handler apart from the adapter, so the device-volume callback can refer to it weakly
// and do nothing once it is gone.
struct PlayerVolumeAdapter::Observer : av::KeyValueObserver {
    std::function<void()> handler;
    void observeValueForKeyPath(std::string_view, const void*, const foundation::Value&) override {
        if (handler) handler();
    }
};

PlayerVolumeAdapter::PlayerVolumeAdapter(av::Player& player)
    : player_(&player), observer_(std::make_shared<Observer>()) {
    player_->addObserver(observer_, "volume");
    std::weak_ptr<Observer> weak = observer_;
    deviceVolumeToken_ = av::SystemVolume::sharedInstance().observe([weak](float) {
        if (auto o = weak.lock(); o && o->handler) o->handler();
    });
}

PlayerVolumeAdapter::~PlayerVolumeAdapter() {
    if (player_) player_->removeObserver(observer_.get(), "volume");
}

float PlayerVolumeAdapter::volume() const {
    return (player_ ? player_->volume() : 1.0f) * av::SystemVolume::sharedInstance().volume();
}

void PlayerVolumeAdapter::setVolume(float volume) {
    const float device = av::SystemVolume::sharedInstance().volume();
    // Nothing set while silenced would be heard; the view does not offer it then.
    if (!player_ || device <= 0) return;
    // Divides the device share out again so that volume() reads back what was set: 0.3 at device
    // volume 0.5 sets the player to 0.6. A request above the device volume, such as 0.8, would
    // give 1.6 and is capped at 1.
    player_->setVolume(std::min(1.0f, volume / device));
}

bool PlayerVolumeAdapter::isAdjustable() const {
    return av::SystemVolume::sharedInstance().volume() > 0;
}

void PlayerVolumeAdapter::setPlayer(av::Player* player) {
    if (player == player_) return;
    // Unregister while player_ still points to the old engine, which must be alive for this call.
    if (player_) player_->removeObserver(observer_.get(), "volume");
    player_ = player;
    if (player_) player_->addObserver(observer_, "volume");
    // The new engine may have a different volume, and the swap itself sends no volume change.
    if (observer_->handler) observer_->handler();
}

void PlayerVolumeAdapter::setVolumeChangedHandler(std::function<void()> handler) {
    observer_->handler = std::move(handler);
}

}  // namespace tunora
