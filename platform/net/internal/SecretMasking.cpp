/*
 * Replaces credentials in URLs and header values by "***" for logging. Both functions use
 * isSecretKey(), which judges by the name of a parameter or header and never by its value.
 */
#include "net/internal/SecretMasking.h"

#include <strings.h>

#include <array>

namespace net::internal {

namespace {

// Looks for the words anywhere in the name, ignoring case, so "X-Auth-Token" matches, and so does
// "monkey" because of "key".
bool isSecretKey(std::string_view key) {
    std::string k(key);
    for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr std::array<std::string_view, 8> words = {
        "key", "token", "secret", "password", "passwd", "signature", "auth", "session"};
    for (auto w : words)
        if (k.find(w) != std::string::npos) return true;
    return false;
}

}  // namespace

// Keeps names, order and separators: "?a=1&Token=x#f" becomes "?a=1&Token=***#...".
std::string maskedURL(std::string_view url) {
    auto q = url.find('?');
    if (q == std::string_view::npos) return std::string(url);
    auto hash = url.find('#', q);
    std::string_view query =
        url.substr(q + 1, hash == std::string_view::npos ? std::string_view::npos : hash - q - 1);
    std::string out(url.substr(0, q + 1));
    std::size_t pos = 0;
    bool first = true;
    // "<=" admits an empty last part, so the trailing "&" of "a=1&" survives.
    while (pos <= query.size()) {
        auto amp = query.find('&', pos);
        std::string_view part =
            query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        if (!first) out += '&';
        first = false;
        auto eq = part.find('=');
        if (eq != std::string_view::npos && isSecretKey(part.substr(0, eq))) {
            out += part.substr(0, eq + 1);
            out += "***";
        } else {
            out += part;
        }
        if (amp == std::string_view::npos) break;
        pos = amp + 1;
    }
    if (hash != std::string_view::npos) out += "#...";
    return out;
}

std::string maskedHeaderValue(std::string_view field, std::string_view value) {
    std::string f(field);
    auto is = [&](const char* name) { return strcasecmp(f.c_str(), name) == 0; };
    // The scheme helps in a log and is kept: "Bearer abc" gives "Bearer ***". Without a space the
    // whole value may be the credential, so nothing of it stays.
    if (is("Authorization") || is("Proxy-Authorization")) {
        auto sp = value.find(' ');
        return sp == std::string_view::npos ? "***" : std::string(value.substr(0, sp)) + " ***";
    }
    if (is("Cookie") || is("Set-Cookie") || isSecretKey(f)) return "***";
    return std::string(value);
}

}  // namespace net::internal
