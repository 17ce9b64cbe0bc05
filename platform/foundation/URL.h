#pragma once
// An absolute or relative URL, parsed strictly: a string with characters that a URL may
// not hold (blanks, non-ASCII, stray "%"), a malformed host or a bad port gives no URL.
// Components are kept as written (percent-encoded); accessors decode where the platform
// decodes (host, user, password, path) and keep query and fragment as they are.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

class URL {
public:
    static std::optional<URL> fromString(std::string_view string);
    // Resolves a reference against a base URL (RFC 3986 section 5).
    static std::optional<URL> fromString(std::string_view string, const URL& base);
    // A file URL for a path; a relative path is taken from the working directory.
    static URL fileURL(std::string_view path);

    const std::string& absoluteString() const { return string_; }
    // Empty when the URL has no scheme (a relative reference).
    const std::string& scheme() const { return scheme_; }
    std::optional<std::string> host() const;
    std::optional<int> port() const { return port_; }
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    // Decoded, without a trailing "/" (except for the root path itself).
    std::string path() const;
    const std::string& percentEncodedPath() const { return path_; }
    const std::optional<std::string>& percentEncodedHost() const { return host_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    // "/" first for an absolute path: "/a/b/" gives "/", "a", "b".
    std::vector<std::string> pathComponents() const;
    std::string lastPathComponent() const;
    // The text after the last "." of the last component ("" for none or a leading dot).
    std::string pathExtension() const;

    bool isFileURL() const;
    // Appends a component, percent-encoding what a path may not hold ("a b?" becomes
    // "a%20b%3F"); query and fragment stay.
    URL URLByAppendingPathComponent(std::string_view component) const;

    bool operator==(const URL& other) const { return string_ == other.string_; }
    bool operator!=(const URL& other) const { return !(*this == other); }

private:
    URL() = default;
    void recompose();

    std::string string_;
    std::string scheme_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::optional<std::string> portText_;  // as written, may be empty ("http://h:/")
    bool hasAuthority_ = false;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;

    friend class URLComponents;
};

}  // namespace foundation
