#pragma once
// Drives the media of a connected cast session: load (with metadata and a start
// position), play, pause, and the status the receiver reports. Each call returns its
// request, whose delegate hears how it ended.
#include <functional>
#include <memory>
#include <vector>

#include "services/MediaInformation.h"
#include "services/MediaLoadOptions.h"
#include "services/MediaStatus.h"
#include "services/RemoteMediaClientListener.h"
#include "services/Request.h"

namespace services {

namespace internal {
class CastChannel;
}

class RemoteMediaClient : public std::enable_shared_from_this<RemoteMediaClient> {
public:
    // `lost` is told when the receiver no longer knows the session or cannot be reached.
    RemoteMediaClient(std::shared_ptr<internal::CastChannel> channel, std::string sessionID,
                      std::function<void(const foundation::Error&)> lost);

    std::shared_ptr<Request> loadMedia(const MediaInformation& information,
                                       const MediaLoadOptions& options = {});
    std::shared_ptr<Request> play();
    std::shared_ptr<Request> pause();
    std::shared_ptr<Request> requestStatus();

    const std::optional<MediaStatus>& mediaStatus() const { return status_; }
    // The position now, counting on from the last status while playing.
    double approximateStreamPosition() const;

    void addListener(std::weak_ptr<RemoteMediaClientListener> listener);

private:
    std::shared_ptr<Request> send(const std::string& method, const std::string& path,
                                  const foundation::Value& body);
    void apply(const foundation::Value& status);

    std::shared_ptr<internal::CastChannel> channel_;
    std::string sessionID_;
    std::function<void(const foundation::Error&)> lost_;
    std::optional<MediaStatus> status_;
    double statusAt_ = 0;
    std::vector<std::weak_ptr<RemoteMediaClientListener>> listeners_;
};

}  // namespace services
