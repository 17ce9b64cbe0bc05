#pragma once
// Told when the receiver's media status changes.
#include "services/MediaStatus.h"

namespace services {

class RemoteMediaClient;

class RemoteMediaClientListener {
public:
    virtual ~RemoteMediaClientListener() = default;
    virtual void didUpdateMediaStatus(RemoteMediaClient& client, const MediaStatus& status) {
        (void)client;
        (void)status;
    }
};

}  // namespace services
