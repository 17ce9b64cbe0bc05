#pragma once
// Task-level delegate callbacks shared by data and download tasks.
#include <functional>
#include <optional>

#include "net/URLRequest.h"
#include "net/URLSessionDelegate.h"

namespace net {

class URLSessionTask;
class HTTPURLResponse;

class URLSessionTaskDelegate : public virtual URLSessionDelegate {
public:
    using URLSessionDelegate::URLSession;

    // willPerformHTTPRedirection:newRequest: answer with the request to follow, or nothing to
    // end the task with the redirect response itself. Default: follow.
    virtual void URLSession(net::URLSession& session, URLSessionTask& task,
                            const HTTPURLResponse& response, const URLRequest& newRequest,
                            std::function<void(std::optional<URLRequest>)> completionHandler);
    // didReceiveChallenge at task level: asked when the session-level callback chose default
    // handling. Default: default handling.
    virtual void URLSession(net::URLSession& session, URLSessionTask& task,
                            const URLAuthenticationChallenge& challenge,
                            URLSessionChallengeCompletionHandler completionHandler);
    // didCompleteWithError: the last callback of every task; no error for any HTTP status.
    virtual void URLSession(net::URLSession& session, URLSessionTask& task,
                            const std::optional<foundation::Error>& error);
    // taskIsWaitingForConnectivity (sessions that wait for connectivity; at most once a task).
    virtual void URLSession(net::URLSession& session, URLSessionTask& task);
};

}  // namespace net
