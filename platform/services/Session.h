#pragma once
// A session with a receiver: its id, device and connection state (0 = disconnected).
#include <memory>
#include <string>

#include "services/Device.h"

namespace services {

enum class ConnectionState : int { Disconnected = 0, Connecting = 1, Connected = 2, Disconnecting = 3 };

class RemoteMediaClient;

class Session {
public:
    Session(std::string sessionID, Device device) : sessionID_(std::move(sessionID)), device_(std::move(device)) {}
    virtual ~Session() = default;
    const std::string& sessionID() const { return sessionID_; }
    const Device& device() const { return device_; }
    ConnectionState connectionState() const { return state_; }
    void setConnectionState(ConnectionState state) { state_ = state; }
    // None for sessions that are not cast sessions.
    virtual std::shared_ptr<RemoteMediaClient> remoteMediaClient() const { return nullptr; }

private:
    std::string sessionID_;
    Device device_;
    ConnectionState state_ = ConnectionState::Connecting;
};

}  // namespace services
