#pragma once
// One cookie, parsed from Set-Cookie or made from properties.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"
#include "net/HTTPHeaderFields.h"

namespace net {

class HTTPCookie {
public:
    HTTPCookie(std::string name, std::string value, std::string domain, std::string path = "/");

    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    // A leading dot means the cookie is also sent to subdomains.
    const std::string& domain() const { return domain_; }
    const std::string& path() const { return path_; }
    const std::optional<foundation::Date>& expiresDate() const { return expires_; }
    void setExpiresDate(std::optional<foundation::Date> date) { expires_ = date; }
    bool isSecure() const { return secure_; }
    void setSecure(bool secure) { secure_ = secure; }
    bool isHTTPOnly() const { return httpOnly_; }
    void setHTTPOnly(bool httpOnly) { httpOnly_ = httpOnly; }
    bool isSessionOnly() const { return !expires_.has_value(); }

    // Whether the cookie goes with a request to `url` (domain, path and secure rules).
    bool matchesURL(std::string_view url) const;

    // Cookies of every Set-Cookie line of a response to `url`; invalid lines are skipped.
    static std::vector<HTTPCookie> cookiesWithResponseHeaderLines(
        const std::vector<std::string>& setCookieLines, std::string_view url);
    // {"Cookie": "a=1; b=2"}; empty when there are no cookies.
    static HTTPHeaderFields requestHeaderFieldsWithCookies(const std::vector<HTTPCookie>& cookies);

private:
    std::string name_;
    std::string value_;
    std::string domain_;
    std::string path_;
    std::optional<foundation::Date> expires_;
    bool secure_ = false;
    bool httpOnly_ = false;
};

}  // namespace net
