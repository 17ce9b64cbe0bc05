#pragma once
// A URL taken apart for reading and building: decoded getters and encoding setters for each
// component, and the query as a list of name/value items.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/URLQueryItem.h"

namespace foundation {

class URL;

class URLComponents {
public:
    URLComponents() = default;
    // Nothing when the string is not a valid URL.
    static std::optional<URLComponents> fromString(std::string_view string);
    static URLComponents fromURL(const URL& url);

    const std::optional<std::string>& scheme() const { return scheme_; }
    void setScheme(std::optional<std::string> scheme) { scheme_ = std::move(scheme); }
    std::optional<std::string> user() const;
    void setUser(const std::optional<std::string>& user);
    std::optional<std::string> password() const;
    void setPassword(const std::optional<std::string>& password);
    std::optional<std::string> host() const;
    void setHost(const std::optional<std::string>& host);
    std::optional<int> port() const { return port_; }
    void setPort(std::optional<int> port) { port_ = port; }
    std::string path() const;
    void setPath(std::string_view path);
    const std::string& percentEncodedPath() const { return path_; }
    void setPercentEncodedPath(std::string path) { path_ = std::move(path); }
    std::optional<std::string> query() const;
    void setQuery(const std::optional<std::string>& query);
    const std::optional<std::string>& percentEncodedQuery() const { return query_; }
    void setPercentEncodedQuery(std::optional<std::string> query) { query_ = std::move(query); }
    std::optional<std::string> fragment() const;
    void setFragment(const std::optional<std::string>& fragment);

    // The decoded items of the query, in order; nothing when there is no query. Names and
    // values are encoded when set ("&", "=", "+" and "#" included); nothing removes the query.
    std::optional<std::vector<URLQueryItem>> queryItems() const;
    void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);

    // The composed URL; nothing when the parts do not make a valid one (for instance a
    // path without a leading "/" after a host).
    std::optional<std::string> string() const;
    std::optional<URL> url() const;

private:
    std::optional<std::string> scheme_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace foundation
