#pragma once
// The cookie jar shared by sessions (thread-safe). In memory for the process.
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "net/HTTPCookie.h"

namespace net {

enum class HTTPCookieAcceptPolicy { Always, Never, OnlyFromMainDocumentDomain };

class HTTPCookieStorage {
public:
    static std::shared_ptr<HTTPCookieStorage> sharedHTTPCookieStorage();
    HTTPCookieStorage() = default;

    std::vector<HTTPCookie> cookies() const;
    // Cookies for a request to `url`, longest path first; expired ones are left out.
    std::vector<HTTPCookie> cookiesForURL(std::string_view url) const;
    // Adds or replaces (same name, domain and path); an expired cookie removes its match.
    void setCookie(const HTTPCookie& cookie);
    void setCookies(const std::vector<HTTPCookie>& cookies, std::string_view url);
    void deleteCookie(const HTTPCookie& cookie);
    void removeAllCookies();

    HTTPCookieAcceptPolicy cookieAcceptPolicy() const;
    void setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy);

private:
    mutable std::mutex mutex_;
    std::vector<HTTPCookie> cookies_;
    HTTPCookieAcceptPolicy policy_ = HTTPCookieAcceptPolicy::Always;
};

}  // namespace net
