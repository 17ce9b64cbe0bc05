/*
 * Takes a URL apart for editing and puts it back together. The text fields hold percent-encoded
 * parts: getters decode on the way out, setters encode on the way in. Unset and empty optional
 * parts are kept apart, since they give different text. string() joins the fields but refuses two
 * path forms that would be misread, and url() sends the result through the strict parser again.
 */
#include "foundation/URLComponents.h"

#include "foundation/CharacterSet.h"
#include "foundation/PercentEncoding.h"
#include "foundation/URL.h"

namespace foundation {

namespace {

std::optional<std::string> decodedOpt(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return removingPercentEncoding(*s).value_or(*s);
}

std::optional<std::string> encodedOpt(const std::optional<std::string>& s,
                                      const CharacterSet& allowed) {
    if (!s) return std::nullopt;
    return addingPercentEncoding(*s, allowed);
}

const CharacterSet& queryItemAllowed() {
    // queryItems() would read "&" and "=" as separators: the name "a=b" with the value "c&d" has
    // to be written "a%3Db=c%26d" to come back unchanged. Form decoders commonly read "+" as a
    // space.
    static const CharacterSet set = CharacterSet::URLQueryAllowed().removing("&=+#");
    return set;
}

}  // namespace

std::optional<URLComponents> URLComponents::fromString(std::string_view string) {
    auto url = URL::fromString(string);
    if (!url) return std::nullopt;
    return fromURL(*url);
}

URLComponents URLComponents::fromURL(const URL& url) {
    URLComponents c;
    if (!url.scheme_.empty()) c.scheme_ = url.scheme_;
    c.user_ = url.user_;
    c.password_ = url.password_;
    if (url.hasAuthority_) c.host_ = url.host_.value_or("");
    // Only the number is carried over, so "h:080" is rebuilt as "h:80" and "h:" as "h".
    c.port_ = url.port_;
    c.path_ = url.path_;
    c.query_ = url.query_;
    c.fragment_ = url.fragment_;
    return c;
}

std::optional<std::string> URLComponents::user() const { return decodedOpt(user_); }
void URLComponents::setUser(const std::optional<std::string>& user) {
    user_ = encodedOpt(user, CharacterSet::URLUserAllowed());
}
std::optional<std::string> URLComponents::password() const { return decodedOpt(password_); }
void URLComponents::setPassword(const std::optional<std::string>& password) {
    password_ = encodedOpt(password, CharacterSet::URLPasswordAllowed());
}
std::optional<std::string> URLComponents::host() const { return decodedOpt(host_); }
void URLComponents::setHost(const std::optional<std::string>& host) {
    host_ = encodedOpt(host, CharacterSet::URLHostAllowed());
}
// Unlike URL::path(), this keeps a trailing slash.
std::string URLComponents::path() const { return removingPercentEncoding(path_).value_or(path_); }
void URLComponents::setPath(std::string_view path) {
    path_ = addingPercentEncoding(path, CharacterSet::URLPathAllowed());
}
std::optional<std::string> URLComponents::query() const { return decodedOpt(query_); }
void URLComponents::setQuery(const std::optional<std::string>& query) {
    query_ = encodedOpt(query, CharacterSet::URLQueryAllowed());
}
std::optional<std::string> URLComponents::fragment() const { return decodedOpt(fragment_); }
void URLComponents::setFragment(const std::optional<std::string>& fragment) {
    fragment_ = encodedOpt(fragment, CharacterSet::URLFragmentAllowed());
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
    if (!query_) return std::nullopt;
    std::vector<URLQueryItem> items;
    // Without this check an empty query would yield one item with an empty name.
    if (query_->empty()) return items;
    std::size_t start = 0;
    // The bound includes size() so that "a&" still yields its empty last piece; start then becomes
    // size() + 1 and ends the loop. Splitting the encoded text keeps an escaped "%26" inside its
    // value.
    while (start <= query_->size()) {
        std::size_t end = query_->find('&', start);
        if (end == std::string::npos) end = query_->size();
        std::string pair = query_->substr(start, end - start);
        // The first "=" splits: "a=b=c" has the value "b=c", "b" has no value, and "c=" has an
        // empty one.
        std::size_t eq = pair.find('=');
        URLQueryItem item;
        std::string name = pair.substr(0, eq);
        item.name = removingPercentEncoding(name).value_or(name);
        if (eq != std::string::npos) {
            std::string value = pair.substr(eq + 1);
            item.value = removingPercentEncoding(value).value_or(value);
        }
        items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
    if (!items) {
        query_.reset();
        return;
    }
    // An empty list gives an empty query, which string() writes as a bare "?"; nullopt removes the
    // query.
    std::string q;
    for (std::size_t i = 0; i < items->size(); ++i) {
        const auto& item = (*items)[i];
        if (i) q += '&';
        q += addingPercentEncoding(item.name, queryItemAllowed());
        if (item.value) q += "=" + addingPercentEncoding(*item.value, queryItemAllowed());
    }
    query_ = std::move(q);
}

std::optional<std::string> URLComponents::string() const {
    bool hasAuthority = host_ || user_ || password_ || port_;
    // Host "h" with path "a" would join to "//ha"; without an authority, the path "//x" would read
    // back as host "x".
    if (hasAuthority && !path_.empty() && path_.front() != '/') return std::nullopt;
    if (!hasAuthority && path_.rfind("//", 0) == 0) return std::nullopt;
    std::string s;
    if (scheme_) s += *scheme_ + ":";
    if (hasAuthority) {
        s += "//";
        if (user_ || password_) {
            s += user_.value_or("");
            if (password_) s += ":" + *password_;
            s += "@";
        }
        s += host_.value_or("");
        if (port_) s += ":" + std::to_string(*port_);
    }
    s += path_;
    if (query_) s += "?" + *query_;
    if (fragment_) s += "#" + *fragment_;
    return s;
}

std::optional<URL> URLComponents::url() const {
    auto s = string();
    if (!s) return std::nullopt;
    // Joining checks neither characters nor port range, but parsing does, so a port of 70000 gives
    // no URL.
    return URL::fromString(*s);
}

}  // namespace foundation
