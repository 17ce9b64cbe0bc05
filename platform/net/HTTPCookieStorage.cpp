/*
 * Keeps cookies in one list under a mutex and hands out copies, so results stay valid while other
 * threads change the store. setCookie replaces or deletes by name, domain and path. A stored
 * cookie that expires later stays in the list: cookies() still returns it, while cookiesForURL
 * leaves it out.
 */
#include "net/HTTPCookieStorage.h"

#include <algorithm>

namespace net {

namespace {
bool sameCookie(const HTTPCookie& a, const HTTPCookie& b) {
    return a.name() == b.name() && a.domain() == b.domain() && a.path() == b.path();
}
bool expired(const HTTPCookie& c, double now) {
    // A session cookie has no date and does not expire here; an expiry equal to now counts as
    // past.
    return c.expiresDate() && c.expiresDate()->timeIntervalSince1970() <= now;
}
}  // namespace

std::shared_ptr<HTTPCookieStorage> HTTPCookieStorage::sharedHTTPCookieStorage() {
    static std::shared_ptr<HTTPCookieStorage> shared = std::make_shared<HTTPCookieStorage>();
    return shared;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies() const {
    std::lock_guard lock(mutex_);
    return cookies_;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookiesForURL(std::string_view url) const {
    double now = foundation::Date::now().timeIntervalSince1970();
    std::vector<HTTPCookie> out;
    {
        std::lock_guard lock(mutex_);
        for (const auto& c : cookies_)
            if (!expired(c, now) && c.matchesURL(url)) out.push_back(c);
    }
    // More specific paths come first; the stable sort keeps stored order among paths of equal
    // length.
    std::stable_sort(out.begin(), out.end(), [](const HTTPCookie& a, const HTTPCookie& b) {
        return a.path().size() > b.path().size();
    });
    return out;
}

void HTTPCookieStorage::setCookie(const HTTPCookie& cookie) {
    double now = foundation::Date::now().timeIntervalSince1970();
    std::lock_guard lock(mutex_);
    // The old one goes first, so storing an already expired cookie, such as one with Max-Age=0,
    // deletes it.
    std::erase_if(cookies_, [&](const HTTPCookie& c) { return sameCookie(c, cookie); });
    if (!expired(cookie, now)) cookies_.push_back(cookie);
}

void HTTPCookieStorage::setCookies(const std::vector<HTTPCookie>& cookies, std::string_view) {
    if (cookieAcceptPolicy() == HTTPCookieAcceptPolicy::Never) return;
    // The lock is taken per cookie, so other threads can see a part of the batch.
    for (const auto& c : cookies) setCookie(c);
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
    std::lock_guard lock(mutex_);
    std::erase_if(cookies_, [&](const HTTPCookie& c) { return sameCookie(c, cookie); });
}

void HTTPCookieStorage::removeAllCookies() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

HTTPCookieAcceptPolicy HTTPCookieStorage::cookieAcceptPolicy() const {
    std::lock_guard lock(mutex_);
    return policy_;
}

void HTTPCookieStorage::setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy) {
    std::lock_guard lock(mutex_);
    policy_ = policy;
}

}  // namespace net
