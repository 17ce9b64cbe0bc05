/*
 * Links the player's engine to the MPRIS service: start brings the service up before it registers
 * the engine observer, and stop, also run by the destructor, undoes both.
 */
#include "playback/MediaControlsPublisher.h"

#include "playback/Player.h"

namespace tunora {

MediaControlsPublisher::MediaControlsPublisher(media::MprisService::Options options)
    : service_(std::move(options)) {}

MediaControlsPublisher::~MediaControlsPublisher() { stop(); }

foundation::Status MediaControlsPublisher::start(Player& player) {
    if (auto started = service_.start(); !started) return started;
    player_ = &player;
    player.setEngineObserver([this](av::Player* engine) {
        service_.setPlayer(engine);
        if (!engine) player_ = nullptr;  // the player is going
    });
    return foundation::okStatus();
}

void MediaControlsPublisher::stop() {
    // Null after a failed start or once the observer was given a null engine, so a player that is
    // going away is not called.
    if (player_) {
        player_->setEngineObserver(nullptr);
        player_ = nullptr;
    }
    service_.setPlayer(nullptr);
    service_.stop();
}

}  // namespace tunora
