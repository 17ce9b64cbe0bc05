#pragma once
// Publishes the now-playing information and the remote commands on D-Bus as an MPRIS2
// media player (org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player), so desktop
// media keys and lock screens show and drive playback. D-Bus runs on its own thread;
// commands reach the RemoteCommandCenter's targets on the main run loop.
#include <functional>
#include <memory>
#include <string>

#include "foundation/Result.h"

namespace av {
class Player;
}

namespace media {

class MprisService {
public:
    struct Options {
        // org.mpris.MediaPlayer2.<name>
        std::string busName = "org.mpris.MediaPlayer2.tunora";
        std::string identity = "Tunora Vantra";
        std::string desktopEntry = "tunora-vantra";
        // Empty: the session bus of DBUS_SESSION_BUS_ADDRESS.
        std::string busAddress;
        // Where artwork is written for its file URL; empty: the caches folder's "artwork"
        // (below TUNORA_HOME when that is set).
        std::string artworkDirectory;
    };

    explicit MprisService(Options options);
    MprisService() : MprisService(Options{}) {}
    ~MprisService();
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // Connects, takes the bus name and starts serving (main thread).
    foundation::Status start();
    void stop();
    bool isRunning() const;
    // The bus name taken: Options::busName, or it with ".instance<pid>" when another
    // instance holds that one.
    const std::string& busName() const;

    // The player whose state the publication follows (PlaybackStatus from its rate and
    // item, Volume read from and written to it); without one, the now-playing centre's
    // state decides. Volume reads as heard: the player's (1 without one) scaled by the
    // device volume (av::SystemVolume). Main thread; the player must stay alive until it
    // is replaced or cleared with nullptr.
    void setPlayer(av::Player* player);

    // "Raise" and "Quit" from the desktop; without a handler CanRaise / CanQuit are false.
    void setRaiseHandler(std::function<void()> handler);
    void setQuitHandler(std::function<void()> handler);
    // "OpenUri": a link handed to the application's single entry for links; without a
    // handler it is refused as not supported.
    void setOpenUriHandler(std::function<void(const std::string&)> handler);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace media
