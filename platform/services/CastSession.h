#pragma once
// A session with a cast receiver, whose media a remote media client drives.
#include "services/RemoteMediaClient.h"
#include "services/Session.h"

namespace services {

class CastSession : public Session {
public:
    CastSession(std::string sessionID, Device device, std::shared_ptr<RemoteMediaClient> client)
        : Session(std::move(sessionID), std::move(device)), client_(std::move(client)) {}
    std::shared_ptr<RemoteMediaClient> remoteMediaClient() const override { return client_; }

private:
    std::shared_ptr<RemoteMediaClient> client_;
};

}  // namespace services
