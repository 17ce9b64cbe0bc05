#pragma once
// What a session is made with: time-outs, shared headers, cookies, connectivity rules, and
// the identifier of a background session.
#include <memory>
#include <optional>
#include <string>

#include "net/HTTPCookieStorage.h"
#include "net/HTTPHeaderFields.h"
#include "net/URLRequest.h"

namespace net {

enum class URLSessionMultipathServiceType { None, Handover, Interactive, Aggregate };

class URLSessionConfiguration {
public:
    static URLSessionConfiguration defaultSessionConfiguration();
    // Download tasks of such a session, and their partial files, persist under the caches
    // folder; a session made again with the identifier (next start) resumes them.
    static URLSessionConfiguration backgroundSessionConfigurationWithIdentifier(
        std::string identifier);

    const std::optional<std::string>& identifier() const { return identifier_; }

    // Added to every request that does not set the field itself (User-Agent, accept-language).
    const HTTPHeaderFields& HTTPAdditionalHeaders() const { return additionalHeaders_; }
    void setHTTPAdditionalHeaders(HTTPHeaderFields headers) {
        additionalHeaders_ = std::move(headers);
    }
    // Longest wait for the next bytes (also the connect time-out).
    double timeoutIntervalForRequest() const { return requestTimeout_; }
    void setTimeoutIntervalForRequest(double s) { requestTimeout_ = s; }
    // Longest time for the whole transfer, redirects and waiting for connectivity included.
    double timeoutIntervalForResource() const { return resourceTimeout_; }
    void setTimeoutIntervalForResource(double s) { resourceTimeout_ = s; }
    bool waitsForConnectivity() const { return waitsForConnectivity_; }
    void setWaitsForConnectivity(bool on) { waitsForConnectivity_ = on; }
    // When off, a metered (cellular-like) connection counts as no connection.
    bool allowsCellularAccess() const { return allowsCellular_; }
    void setAllowsCellularAccess(bool on) { allowsCellular_ = on; }
    bool isDiscretionary() const { return discretionary_; }
    void setDiscretionary(bool on) { discretionary_ = on; }
    bool sessionSendsLaunchEvents() const { return sendsLaunchEvents_; }
    void setSessionSendsLaunchEvents(bool on) { sendsLaunchEvents_ = on; }
    URLSessionMultipathServiceType multipathServiceType() const { return multipath_; }
    void setMultipathServiceType(URLSessionMultipathServiceType t) { multipath_ = t; }
    URLRequestCachePolicy requestCachePolicy() const { return cachePolicy_; }
    void setRequestCachePolicy(URLRequestCachePolicy p) { cachePolicy_ = p; }

    net::HTTPCookieAcceptPolicy HTTPCookieAcceptPolicy() const { return cookieAcceptPolicy_; }
    void setHTTPCookieAcceptPolicy(net::HTTPCookieAcceptPolicy p) { cookieAcceptPolicy_ = p; }
    bool HTTPShouldSetCookies() const { return shouldSetCookies_; }
    void setHTTPShouldSetCookies(bool on) { shouldSetCookies_ = on; }
    // The shared storage by default; null turns cookies off.
    const std::shared_ptr<net::HTTPCookieStorage>& HTTPCookieStorage() const {
        return cookieStorage_;
    }
    void setHTTPCookieStorage(std::shared_ptr<net::HTTPCookieStorage> s) {
        cookieStorage_ = std::move(s);
    }
    bool HTTPShouldUsePipelining() const { return pipelining_; }
    void setHTTPShouldUsePipelining(bool on) { pipelining_ = on; }

private:
    URLSessionConfiguration();
    std::optional<std::string> identifier_;
    HTTPHeaderFields additionalHeaders_;
    double requestTimeout_ = 60.0;
    double resourceTimeout_ = 7 * 24 * 3600.0;
    bool waitsForConnectivity_ = false;
    bool allowsCellular_ = true;
    bool discretionary_ = false;
    bool sendsLaunchEvents_ = false;
    URLSessionMultipathServiceType multipath_ = URLSessionMultipathServiceType::None;
    URLRequestCachePolicy cachePolicy_ = URLRequestCachePolicy::UseProtocolCachePolicy;
    net::HTTPCookieAcceptPolicy cookieAcceptPolicy_ =
        net::HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain;
    bool shouldSetCookies_ = true;
    std::shared_ptr<net::HTTPCookieStorage> cookieStorage_;
    bool pipelining_ = false;
};

}  // namespace net
