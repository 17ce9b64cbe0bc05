#pragma once
// Session-level delegate callbacks. Every callback runs on the session's delegate queue, one
// at a time, in the order the events happened. Defaults do what the platform does when a
// delegate leaves a callback out.
#include <optional>

#include "foundation/Result.h"
#include "net/URLAuthenticationChallenge.h"

namespace net {

class URLSession;

class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;

    // didBecomeInvalidWithError: the session let go of its delegate.
    virtual void URLSession(net::URLSession& session,
                            const std::optional<foundation::Error>& error);
    // didReceiveChallenge: server trust (raised when the system's evaluation of the server's
    // certificate fails). Default: default handling, which rejects an untrusted server.
    virtual void URLSession(net::URLSession& session, const URLAuthenticationChallenge& challenge,
                            URLSessionChallengeCompletionHandler completionHandler);
    // All events of a background session restored at start have been delivered.
    virtual void URLSessionDidFinishEventsForBackgroundURLSession(net::URLSession& session);
};

}  // namespace net
