#pragma once
// An HTTP request: URL, method, header fields, body and loading flags. A value type; the
// mutable and immutable forms of the platform are the same class here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"
#include "net/HTTPHeaderFields.h"

namespace net {

enum class URLRequestCachePolicy {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
};

class URLRequest {
public:
    static constexpr double kDefaultTimeoutInterval = 60.0;

    URLRequest() = default;
    // An empty URL string is a request without URL (what an unparsable text gives).
    explicit URLRequest(
        std::string url,
        URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy,
        std::optional<double> timeoutInterval = std::nullopt);
    static URLRequest requestWithURL(std::string url) { return URLRequest(std::move(url)); }

    const std::string& URL() const { return url_; }
    void setURL(std::string url) { url_ = std::move(url); }
    const std::string& HTTPMethod() const { return method_; }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }

    const HTTPHeaderFields& allHTTPHeaderFields() const { return headers_; }
    void setAllHTTPHeaderFields(HTTPHeaderFields fields) { headers_ = std::move(fields); }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    // Replaces the field; an empty optional removes it.
    void setValue(std::optional<std::string> value, std::string_view field);
    // Appends to the field, comma-separated.
    void addValue(std::string_view value, std::string_view field);

    const foundation::Data& HTTPBody() const { return body_; }
    void setHTTPBody(foundation::Data body) { body_ = std::move(body); }

    URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(URLRequestCachePolicy policy) { cachePolicy_ = policy; }
    // The request's own time-out, or the session's when none was set.
    double timeoutInterval() const { return timeout_.value_or(kDefaultTimeoutInterval); }
    bool hasExplicitTimeoutInterval() const { return timeout_.has_value(); }
    void setTimeoutInterval(double seconds) { timeout_ = seconds; }
    // The largest answer body taken (0: no limit). A longer one ends the transfer with
    // URLError::dataLengthExceedsMaximum and nothing of it is handed on.
    std::int64_t maximumResponseLength() const { return maxLength_; }
    void setMaximumResponseLength(std::int64_t bytes) { maxLength_ = bytes; }
    bool HTTPShouldUsePipelining() const { return pipelining_; }
    void setHTTPShouldUsePipelining(bool on) { pipelining_ = on; }
    bool HTTPShouldHandleCookies() const { return handleCookies_; }
    void setHTTPShouldHandleCookies(bool on) { handleCookies_ = on; }

private:
    std::int64_t maxLength_ = 0;
    std::string url_;
    std::string method_ = "GET";
    HTTPHeaderFields headers_;
    foundation::Data body_;
    URLRequestCachePolicy cachePolicy_ = URLRequestCachePolicy::UseProtocolCachePolicy;
    std::optional<double> timeout_;
    bool pipelining_ = false;
    bool handleCookies_ = true;
};

using MutableURLRequest = URLRequest;

}  // namespace net
