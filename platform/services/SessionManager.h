#pragma once
// Starts, resumes and ends sessions with the receiver and tells its listeners. The id of
// the running session is kept in the standard user defaults, so a new process resumes it
// when the receiver still knows it.
#include <memory>
#include <optional>
#include <vector>

#include "services/CastSession.h"
#include "services/SessionManagerListener.h"

namespace services {

namespace internal {
class CastChannel;
}

class SessionManager {
public:
    SessionManager() = default;

    void addListener(std::weak_ptr<SessionManagerListener> listener);
    void removeListener(const std::shared_ptr<SessionManagerListener>& listener);

    // Asynchronous: the listeners hear the outcome.
    bool startSessionWithDevice(const Device& device);
    bool endSessionAndStopCasting(bool stopCasting);
    bool endSession() { return endSessionAndStopCasting(true); }

    std::shared_ptr<Session> currentSession() const { return session_; }
    std::shared_ptr<CastSession> currentCastSession() const { return session_; }
    bool hasConnectedSession() const;
    bool hasConnectedCastSession() const { return hasConnectedSession(); }
    ConnectionState connectionState() const;

    // The context's side.
    void attach(std::shared_ptr<internal::CastChannel> channel, std::string applicationID,
                std::function<void()> stateChanged);
    // The stored session, on the receiver among `devices` that still runs it.
    void resumeStoredSession(const std::vector<Device>& devices);
    void receiverLost(const foundation::Error& error);

private:
    template <class F>
    void tell(F f);
    std::shared_ptr<CastSession> makeSession(const std::string& id, const Device& device);
    void finish(const std::optional<foundation::Error>& error);

    std::shared_ptr<internal::CastChannel> channel_;
    std::string applicationID_;
    std::function<void()> stateChanged_;
    std::shared_ptr<CastSession> session_;
    std::vector<std::weak_ptr<SessionManagerListener>> listeners_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace services
