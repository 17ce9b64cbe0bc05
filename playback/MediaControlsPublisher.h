#pragma once
// The player on the desktop: its now-playing information and remote commands published on
// the session bus as an MPRIS media player, so media keys, panels and lock screens show and
// drive playback. Follows the player's engine as it is replaced (reconnects, failures).
#include <functional>
#include <memory>
#include <string>

#include "foundation/Result.h"
#include "media/MprisService.h"

namespace tunora {

class Player;

class MediaControlsPublisher {
public:
    explicit MediaControlsPublisher(media::MprisService::Options options = {});
    ~MediaControlsPublisher();
    MediaControlsPublisher(const MediaControlsPublisher&) = delete;
    MediaControlsPublisher& operator=(const MediaControlsPublisher&) = delete;

    // Takes the bus name and publishes `player` (main thread). The player must outlive
    // this object or be destroyed first (it then tells the service it is gone).
    foundation::Status start(Player& player);
    void stop();
    media::MprisService& service() { return service_; }

private:
    media::MprisService service_;
    Player* player_ = nullptr;
};

}  // namespace tunora
