#pragma once
// Reports the song a station plays to the backend: one fire-and-forget PUT per title.
#include <atomic>
#include <memory>
#include <string_view>

namespace net {
class URLSession;
}

namespace tunora {

class Playlog {
public:
    static Playlog& sharedInstance();
    Playlog();

    bool pushSongInfo() const { return pushSongInfo_; }
    void setPushSongInfo(bool on) { pushSongInfo_ = on; }
    const std::shared_ptr<net::URLSession>& urlSession() const { return urlSession_; }

    // Returns at once; the answer is not used.
    void pushNowPlayingSong(std::string_view song, std::string_view subDomain);

private:
    std::atomic<bool> pushSongInfo_{true};
    std::shared_ptr<net::URLSession> urlSession_;
};

}  // namespace tunora
