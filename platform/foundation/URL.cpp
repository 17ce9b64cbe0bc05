/*
 * Parses URL text into percent-encoded parts, resolves references against a base, and builds the
 * text back from the parts. Parsing takes off the scheme, fragment, query and authority in that
 * order and leaves the path; a part that fails its character check ends the parse with no result.
 * A parsed URL keeps the given text in string_, while code that changes a part must call
 * recompose() afterwards, because comparison and absoluteString() use string_. Decoding accessors
 * work on a copy, so the stored parts stay as written.
 */
#include "foundation/URL.h"

#include <unistd.h>

#include <cctype>
#include <climits>

#include "foundation/CharacterSet.h"
#include "foundation/PercentEncoding.h"

namespace foundation {

namespace {

bool isUnreserved(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
           c == '~';
}

bool isSubDelim(char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Every character is unreserved, a sub-delimiter, one of `extra`, or a valid %XX escape.
bool validComponent(std::string_view s, std::string_view extra) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2, so i + 2 >= 2 rejects it,
            // while "%41" passes and i moves to its last digit.
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool validScheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

bool validHost(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        for (char c : host.substr(1, host.size() - 2)) {
            if (!isHex(c) && c != ':' && c != '.') return false;
        }
        return true;
    }
    return validComponent(host, "");
}

// RFC 3986 5.2.4, in one pass: the input is consumed through a view (erasing from the
// front of a string made long references quadratic).
std::string removeDotSegments(std::string_view in) {
    auto startsWith = [&](std::string_view p) { return in.substr(0, p.size()) == p; };
    std::string out;
    out.reserve(in.size());
    // Each round drops a dot segment or moves one segment to out. "/a/b/../c" moves "/a" and "/b",
    // then "/../c" becomes "/c" and takes "/b" off out again, giving "/a/c".
    while (!in.empty()) {
        if (startsWith("../")) {
            in.remove_prefix(3);
        } else if (startsWith("./")) {
            in.remove_prefix(2);
        } else if (startsWith("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (startsWith("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // The last segment goes together with its slash; at the root out is empty, so "/../x"
            // becomes "/x".
            auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The search skips a leading slash, so at least one character is consumed and the loop
            // ends.
            std::size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            if (next == std::string_view::npos) next = in.size();
            out.append(in.substr(0, next));
            in.remove_prefix(next);
        }
    }
    return out;
}

// Falls back to the encoded text when decoding gives no result.
std::string decoded(const std::string& s) { return removingPercentEncoding(s).value_or(s); }

}  // namespace

std::optional<URL> URL::fromString(std::string_view s) {
    if (s.empty()) return std::nullopt;
    URL url;
    std::string_view rest = s;

    // Scheme: only when the first ":" comes before any "/", "?" or "#".
    std::size_t colon = rest.find(':');
    std::size_t delimiter = rest.find_first_of("/?#");
    if (colon != std::string_view::npos &&
        (delimiter == std::string_view::npos || colon < delimiter)) {
        std::string_view scheme = rest.substr(0, colon);
        // An invalid scheme is no error here: "1a:b" keeps its colon and is read as a path.
        if (validScheme(scheme)) {
            url.scheme_ = std::string(scheme);
            rest.remove_prefix(colon + 1);
        }
    }

    // The fragment is cut before the query because it may itself hold "?": "a#b?c" has the
    // fragment "b?c" and no query.
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        std::string_view fragment = rest.substr(hash + 1);
        if (!validComponent(fragment, ":@/?")) return std::nullopt;
        url.fragment_ = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (std::size_t question = rest.find('?'); question != std::string_view::npos) {
        std::string_view query = rest.substr(question + 1);
        if (!validComponent(query, ":@/?")) return std::nullopt;
        url.query_ = std::string(query);
        rest = rest.substr(0, question);
    }

    if (rest.rfind("//", 0) == 0) {
        url.hasAuthority_ = true;
        rest.remove_prefix(2);
        // Query and fragment are already gone, so only "/" can end the authority; without one it
        // takes all of rest and the path is empty.
        std::size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);

        if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at);
            if (!validComponent(userinfo, ":")) return std::nullopt;
            // The first colon splits, so "u:p:q@h" gives the user "u" and the password "p:q".
            std::size_t sep = userinfo.find(':');
            url.user_ = std::string(userinfo.substr(0, sep));
            if (sep != std::string_view::npos)
                url.password_ = std::string(userinfo.substr(sep + 1));
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        // Colons within brackets belong to the host: in "[::1]" the last colon comes before "]"
        // and no port is read, in "[::1]:80" it comes after.
        std::size_t portColon = authority.rfind(':');
        if (portColon != std::string_view::npos &&
            (authority.front() != '[' || portColon > authority.rfind(']'))) {
            std::string_view port = authority.substr(portColon + 1);
            host = authority.substr(0, portColon);
            // Five digits at most keep std::stoi() in range; a value such as 99999 is then stopped
            // by the 65535 limit.
            if (port.size() > 5) return std::nullopt;
            for (char c : port) {
                if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            }
            // Kept beside port_ so that recompose() can write "h:" and "h:080" as they were given.
            url.portText_ = std::string(port);
            if (!port.empty()) {
                int value = std::stoi(std::string(port));
                if (value > 65535) return std::nullopt;
                url.port_ = value;
            }
        }
        if (!validHost(host)) return std::nullopt;
        url.host_ = std::string(host);
    }

    if (!validComponent(rest, ":@/")) return std::nullopt;
    url.path_ = std::string(rest);
    url.string_ = std::string(s);
    return url;
}

std::optional<URL> URL::fromString(std::string_view string, const URL& base) {
    if (string.empty()) {
        // The empty reference is the base document itself.
        URL t = base;
        t.fragment_.reset();
        t.recompose();
        return t;
    }
    auto ref = fromString(string);
    if (!ref) return std::nullopt;
    URL t;
    // A reference with its own scheme takes nothing from the base, even when the schemes are
    // equal: "http:g" stays "http:g".
    if (!ref->scheme_.empty()) {
        t = *ref;
        t.path_ = removeDotSegments(ref->path_);
    } else {
        t.scheme_ = base.scheme_;
        if (ref->hasAuthority_) {
            t.hasAuthority_ = true;
            t.user_ = ref->user_;
            t.password_ = ref->password_;
            t.host_ = ref->host_;
            t.port_ = ref->port_;
            t.portText_ = ref->portText_;
            t.path_ = removeDotSegments(ref->path_);
            t.query_ = ref->query_;
        } else {
            t.hasAuthority_ = base.hasAuthority_;
            t.user_ = base.user_;
            t.password_ = base.password_;
            t.host_ = base.host_;
            t.port_ = base.port_;
            t.portText_ = base.portText_;
            if (ref->path_.empty()) {
                t.path_ = base.path_;
                // Presence counts, not content: "?" alone replaces the base's query with an empty
                // one, while "#f" keeps it.
                t.query_ = ref->query_ ? ref->query_ : base.query_;
            } else {
                if (ref->path_.front() == '/') {
                    t.path_ = removeDotSegments(ref->path_);
                } else {
                    std::string merged;
                    if (base.hasAuthority_ && base.path_.empty()) {
                        merged = "/" + ref->path_;
                    } else {
                        // What follows the base's last slash is replaced: "/a/b/c" with "../d"
                        // merges to "/a/b/../d", which reduces to "/a/d".
                        std::size_t slash = base.path_.rfind('/');
                        merged = (slash == std::string::npos ? std::string()
                                                             : base.path_.substr(0, slash + 1)) +
                                 ref->path_;
                    }
                    t.path_ = removeDotSegments(merged);
                }
                t.query_ = ref->query_;
            }
        }
    }
    // The fragment comes from the reference alone; the base's is never inherited.
    t.fragment_ = ref->fragment_;
    t.recompose();
    return t;
}

URL URL::fileURL(std::string_view path) {
    std::string absolute(path);
    if (absolute.empty() || absolute.front() != '/') {
        std::string cwd(PATH_MAX, '\0');
        if (getcwd(cwd.data(), cwd.size())) {
            // getcwd() fills only part of the buffer, so the string is cut at the terminator;
            // otherwise the path would be appended after the padding zeros.
            cwd.resize(std::char_traits<char>::length(cwd.c_str()));
            absolute = cwd + (cwd.back() == '/' ? "" : "/") + absolute;
        } else {
            absolute = "/" + absolute;
        }
    }
    URL url;
    url.scheme_ = "file";
    url.hasAuthority_ = true;
    url.host_ = "";
    url.path_ = addingPercentEncoding(absolute, CharacterSet::URLPathAllowed());
    url.recompose();
    return url;
}

// Parts are written as stored, so a present but empty query or port still gets its "?" or ":".
void URL::recompose() {
    string_.clear();
    if (!scheme_.empty()) string_ += scheme_ + ":";
    if (hasAuthority_) {
        string_ += "//";
        if (user_) {
            string_ += *user_;
            if (password_) string_ += ":" + *password_;
            string_ += "@";
        }
        if (host_) string_ += *host_;
        if (portText_) string_ += ":" + *portText_;
    }
    // Without an authority a path starting "//" would read back as one ("http:/.//evil/x"
    // resolves to the path "//evil/x"): "/." keeps the text and the parts in agreement.
    if (!hasAuthority_ && path_.rfind("//", 0) == 0) string_ += "/.";
    string_ += path_;
    if (query_) string_ += "?" + *query_;
    if (fragment_) string_ += "#" + *fragment_;
}

std::optional<std::string> URL::host() const {
    // An empty host counts as none here, though percentEncodedHost() still returns it.
    if (!host_ || host_->empty()) return std::nullopt;
    std::string h = decoded(*host_);
    // Turns "[::1]" into "::1".
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return h;
}

std::optional<std::string> URL::user() const {
    if (!user_) return std::nullopt;
    return decoded(*user_);
}

std::optional<std::string> URL::password() const {
    if (!password_) return std::nullopt;
    return decoded(*password_);
}

std::string URL::path() const {
    std::string p = decoded(path_);
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> out;
    std::string_view p = path_;
    if (p.empty()) return out;
    if (p.front() == '/') out.emplace_back("/");
    std::size_t start = 0;
    // Splitting comes before decoding, so "/a%2Fb" gives "/" and "a/b". Empty pieces are skipped,
    // and the loop ends once start passes the size.
    while (start <= p.size()) {
        std::size_t end = p.find('/', start);
        if (end == std::string_view::npos) end = p.size();
        if (end > start) out.push_back(decoded(std::string(p.substr(start, end - start))));
        start = end + 1;
    }
    return out;
}

std::string URL::lastPathComponent() const {
    auto components = pathComponents();
    return components.empty() ? std::string() : components.back();
}

std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    std::size_t dot = last.rfind('.');
    // "b.tar.gz" gives "gz"; ".profile" and "a." give nothing.
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

bool URL::isFileURL() const {
    // The scheme is stored as written, so "FILE" has to match too; the size test guards the
    // indexing.
    return scheme_.size() == 4 && std::tolower(static_cast<unsigned char>(scheme_[0])) == 'f' &&
           std::tolower(static_cast<unsigned char>(scheme_[1])) == 'i' &&
           std::tolower(static_cast<unsigned char>(scheme_[2])) == 'l' &&
           std::tolower(static_cast<unsigned char>(scheme_[3])) == 'e';
}

URL URL::URLByAppendingPathComponent(std::string_view component) const {
    URL url = *this;
    if (url.path_.empty() ? url.hasAuthority_ : url.path_.back() != '/') url.path_ += '/';
    url.path_ += addingPercentEncoding(component, CharacterSet::URLPathAllowed());
    url.recompose();
    return url;
}

}  // namespace foundation
