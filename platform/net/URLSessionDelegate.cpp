/*
 * Supplies the default bodies of the optional delegate callbacks, so a delegate overrides just
 * what it needs. Callbacks that carry a completion handler answer it at once, before they return;
 * plain notifications do nothing. An override of an asking callback takes over the duty to answer,
 * because the network engine keeps the transfer parked until the handler runs.
 */
#include "net/URLSessionDelegate.h"

#include "net/URLSessionDataDelegate.h"
#include "net/URLSessionDownloadDelegate.h"
#include "net/URLSessionTaskDelegate.h"

namespace net {

void URLSessionDelegate::URLSession(net::URLSession&, const std::optional<foundation::Error>&) {}

void URLSessionDelegate::URLSession(net::URLSession&, const URLAuthenticationChallenge&,
                                    URLSessionChallengeCompletionHandler completionHandler) {
    // No credential goes with this answer. When the engine gets default handling as the final
    // answer, it ends the task with serverCertificateUntrusted.
    completionHandler(URLSessionAuthChallengeDisposition::PerformDefaultHandling, std::nullopt);
}

void URLSessionDelegate::URLSessionDidFinishEventsForBackgroundURLSession(net::URLSession&) {}

void URLSessionTaskDelegate::URLSession(
    net::URLSession&, URLSessionTask&, const HTTPURLResponse&, const URLRequest& newRequest,
    std::function<void(std::optional<URLRequest>)> completionHandler) {
    // The proposed request already holds the new URL and any change of method (a 303 becomes GET),
    // so it goes back as it is.
    completionHandler(newRequest);
}

void URLSessionTaskDelegate::URLSession(net::URLSession&, URLSessionTask&,
                                        const URLAuthenticationChallenge&,
                                        URLSessionChallengeCompletionHandler completionHandler) {
    completionHandler(URLSessionAuthChallengeDisposition::PerformDefaultHandling, std::nullopt);
}

void URLSessionTaskDelegate::URLSession(net::URLSession&, URLSessionTask&,
                                        const std::optional<foundation::Error>&) {}

void URLSessionTaskDelegate::URLSession(net::URLSession&, URLSessionTask&) {}

void URLSessionDataDelegate::URLSession(
    net::URLSession&, URLSessionDataTask&, const URLResponse&,
    std::function<void(URLSessionResponseDisposition)> completionHandler) {
    completionHandler(URLSessionResponseDisposition::Allow);
}

void URLSessionDataDelegate::URLSession(net::URLSession&, URLSessionDataTask&,
                                        const foundation::Data&) {}

void URLSessionDownloadDelegate::URLSession(net::URLSession&, URLSessionDownloadTask&, std::int64_t,
                                            std::int64_t, std::int64_t) {}

void URLSessionDownloadDelegate::URLSession(net::URLSession&, URLSessionDownloadTask&, std::int64_t,
                                            std::int64_t) {}

}  // namespace net
