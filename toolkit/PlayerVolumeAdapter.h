#pragma once
// The player's volume as the view layer's volume source, so a volume view shows and sets
// it and follows changes made elsewhere. It shows what is heard: the player's volume scaled
// by the device volume, which the cast sender turns to 0 while a receiver plays; the
// receiver's own volume is not reachable from here, so the control then reads 0 and is not
// adjustable until the device volume comes back.
#include <functional>
#include <memory>

#include "ui/VolumeSource.h"

namespace av {
class Player;
}

namespace tunora {

class PlayerVolumeAdapter : public ui::VolumeSource {
public:
    // Until setPlayer says otherwise, `player` outlives the adapter.
    explicit PlayerVolumeAdapter(av::Player& player);
    ~PlayerVolumeAdapter() override;
    PlayerVolumeAdapter(const PlayerVolumeAdapter&) = delete;
    PlayerVolumeAdapter& operator=(const PlayerVolumeAdapter&) = delete;

    float volume() const override;
    void setVolume(float volume) override;
    void setVolumeChangedHandler(std::function<void()> handler) override;
    bool isAdjustable() const override;

    // The engine was replaced (or is gone: null); called while the old one still lives.
    // Without an engine the volume reads 1 and a set is dropped.
    void setPlayer(av::Player* player);

    struct Observer;

private:
    av::Player* player_;
    std::shared_ptr<Observer> observer_;
    std::shared_ptr<void> deviceVolumeToken_;
};

}  // namespace tunora
