#pragma once
// Told about the life of sessions; every callback runs on the main loop. An error on the
// end of a session means the receiver went away or refused.
#include <optional>

#include "foundation/Result.h"

namespace services {

class SessionManager;
class Session;
class CastSession;

class SessionManagerListener {
public:
    virtual ~SessionManagerListener() = default;
    virtual void willStartSession(SessionManager&, Session&) {}
    virtual void didStartSession(SessionManager&, Session&) {}
    virtual void didStartCastSession(SessionManager&, CastSession&) {}
    virtual void didFailToStartSession(SessionManager&, const foundation::Error&) {}
    virtual void didResumeCastSession(SessionManager&, CastSession&) {}
    virtual void willEndSession(SessionManager&, Session&) {}
    virtual void didEndSession(SessionManager&, Session&, const std::optional<foundation::Error>&) {}
};

}  // namespace services
