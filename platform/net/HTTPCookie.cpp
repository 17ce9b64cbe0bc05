/*
 * Turns Set-Cookie lines into cookies, decides which cookies go with a URL, and writes the Cookie
 * request header. Both parsing and matching take the URL apart with libcurl and apply the same
 * domain rule, in which a leading dot on the stored domain lets subdomains match. A cookie without
 * a Domain attribute keeps the bare host and so stays with that host. Expiry is recorded here, but
 * matchesURL does not look at it; callers have to check it.
 */
#include "net/HTTPCookie.h"

#include <curl/curl.h>
#include <strings.h>

#include <ctime>
#include <memory>

namespace net {

namespace {

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

struct UrlParts {
    std::string scheme, host, path;
};

// For a URL that libcurl cannot parse, scheme and host stay empty and the path becomes "/";
// matchesURL then refuses it because of the empty host. Resetting v before each get keeps a failed
// one from freeing the previous string twice.
UrlParts partsOf(std::string_view url) {
    UrlParts out;
    CURLU* u = curl_url();
    if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
        char* v = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &v, 0) == CURLUE_OK) out.scheme = v;
        curl_free(v);
        v = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &v, 0) == CURLUE_OK) out.host = v;
        curl_free(v);
        v = nullptr;
        if (curl_url_get(u, CURLUPART_PATH, &v, 0) == CURLUE_OK) out.path = v;
        curl_free(v);
    }
    curl_url_cleanup(u);
    for (auto& c : out.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (out.path.empty()) out.path = "/";
    return out;
}

bool domainMatches(std::string_view host, std::string_view domain) {
    bool dotted = !domain.empty() && domain.front() == '.';
    std::string_view bare = dotted ? domain.substr(1) : domain;
    if (strcasecmp(std::string(host).c_str(), std::string(bare).c_str()) == 0) return true;
    if (!dotted || host.size() <= bare.size()) return false;
    std::string_view tail = host.substr(host.size() - bare.size());
    return host[host.size() - bare.size() - 1] == '.' &&
           strcasecmp(std::string(tail).c_str(), std::string(bare).c_str()) == 0;
}

// A prefix counts when it ends at a segment border: "/a" matches "/a" and "/a/b" but not "/ab";
// "/a/" matches "/a/b".
bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath.rfind(cookiePath, 0) != 0) return false;
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
           requestPath[cookiePath.size()] == '/';
}

}  // namespace

HTTPCookie::HTTPCookie(std::string name, std::string value, std::string domain, std::string path)
    : name_(std::move(name)),
      value_(std::move(value)),
      domain_(std::move(domain)),
      path_(std::move(path)) {}

bool HTTPCookie::matchesURL(std::string_view url) const {
    UrlParts p = partsOf(url);
    if (p.host.empty() || !domainMatches(p.host, domain_)) return false;
    if (secure_ && p.scheme != "https") return false;
    return pathMatches(p.path, path_);
}

std::vector<HTTPCookie> HTTPCookie::cookiesWithResponseHeaderLines(
    const std::vector<std::string>& lines, std::string_view url) {
    std::vector<HTTPCookie> out;
    UrlParts p = partsOf(url);
    for (const auto& line : lines) {
        std::string_view rest = line;
        auto semi = rest.find(';');
        std::string pair = trim(rest.substr(0, semi));
        // Splits at the first "=", so "a=b=c" gives the value "b=c".
        auto eq = pair.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        HTTPCookie c(trim(pair.substr(0, eq)), trim(std::string_view(pair).substr(eq + 1)), p.host,
                     "/");
        // Default path: the request path up to its last slash.
        auto slash = p.path.rfind('/');
        // "/a/b" gives "/a"; "/index" gives "/".
        c.path_ = slash == 0 || slash == std::string::npos ? "/" : p.path.substr(0, slash);
        bool valid = true;
        std::optional<double> maxAge;
        while (semi != std::string_view::npos) {
            rest = rest.substr(semi + 1);
            semi = rest.find(';');
            std::string attr = trim(rest.substr(0, semi));
            auto aeq = attr.find('=');
            std::string key = trim(std::string_view(attr).substr(0, aeq));
            std::string val =
                aeq == std::string::npos ? "" : trim(std::string_view(attr).substr(aeq + 1));
            if (strcasecmp(key.c_str(), "domain") == 0 && !val.empty()) {
                std::string d = val.front() == '.' ? val : "." + val;
                if (!domainMatches(p.host, d))
                    valid = false;  // a host may not set another's cookie
                c.domain_ = d;
            } else if (strcasecmp(key.c_str(), "path") == 0 && !val.empty() && val.front() == '/') {
                c.path_ = val;
            } else if (strcasecmp(key.c_str(), "secure") == 0) {
                c.secure_ = true;
            } else if (strcasecmp(key.c_str(), "httponly") == 0) {
                c.httpOnly_ = true;
            } else if (strcasecmp(key.c_str(), "max-age") == 0) {
                maxAge = std::atof(val.c_str());
            } else if (strcasecmp(key.c_str(), "expires") == 0) {
                // curl_getdate gives -1 for a date it cannot read, and the expiry is then left as
                // it was.
                time_t t = curl_getdate(val.c_str(), nullptr);
                if (t != -1)
                    c.expires_ =
                        foundation::Date::fromTimeIntervalSince1970(static_cast<double>(t));
            }
        }
        // Applied after the loop so that Max-Age wins over Expires in either order. Max-Age=0 sets
        // the expiry to now, which the storage counts as expired.
        if (maxAge)
            c.expires_ = foundation::Date::fromTimeIntervalSince1970(
                foundation::Date::now().timeIntervalSince1970() + *maxAge);
        if (valid) out.push_back(std::move(c));
    }
    return out;
}

HTTPHeaderFields HTTPCookie::requestHeaderFieldsWithCookies(
    const std::vector<HTTPCookie>& cookies) {
    HTTPHeaderFields out;
    if (cookies.empty()) return out;
    std::string v;
    for (const auto& c : cookies) {
        if (!v.empty()) v += "; ";
        v += c.name() + "=" + c.value();
    }
    out["Cookie"] = v;
    return out;
}

}  // namespace net
