/*
 * Rewrites URLs, texts and header values so that credentials are masked or left out. withQuery()
 * does the query and fragment for both URL forms, and userInfo() then finds the part before the
 * '@' in its result. maskedURL() replaces what it finds with "***", while urlWithoutSecrets()
 * removes it. maskedURLsInText() cuts a text into URLs and the rest and sends each URL through
 * maskedURL(). The functions share no state, and each returns a new string.
 */
#include "net/SecretMasking.h"

#include <strings.h>

#include <array>
#include <cctype>

namespace net {

namespace {

// Matches by substring and without regard to case, so "access_token" and "X-Api-Key" count, and so
// does a harmless name such as "monkey". A new word here affects masked URLs, stored URLs and
// header values alike.
bool isSecretKey(std::string_view key) {
    std::string k(key);
    for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr std::array<std::string_view, 8> words = {
        "key", "token", "secret", "password", "passwd", "signature", "auth", "session"};
    for (auto w : words)
        if (k.find(w) != std::string::npos) return true;
    return false;
}

// Items that name this installation or its listener (ad id, push channel, device): not
// secrets to leave out of a stored URL, but never shown in a log.
bool isIdentifierKey(std::string_view key) {
    std::string k(key);
    for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr std::array<std::string_view, 7> words = {
        "ppid", "channel", "adid", "idfa", "device", "instance_id", "user_id"};
    for (auto w : words)
        if (k.find(w) != std::string::npos) return true;
    return false;
}

}  // namespace

namespace {

// Where the user information of an authority sits: [start, at) before the '@', or none.
bool userInfo(std::string_view url, std::size_t& start, std::size_t& at) {
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos || url.find_first_of("/?#") < scheme) return false;
    start = scheme + 3;
    auto end = url.find_first_of("/?#", start);
    std::string_view authority =
        url.substr(start, end == std::string_view::npos ? end : end - start);
    auto pos = authority.rfind('@');
    if (pos == std::string_view::npos) return false;
    at = start + pos;
    return true;
}

// The query items rewritten: secret values masked, or secret items left out. A fragment is
// cut to "#..." in the masked form (it may carry a token) and kept in the stored one.
std::string withQuery(std::string_view url, bool dropSecrets) {
    // The fragment is split off first, so a '?' or '&' inside it is not taken for part of the
    // query.
    auto hash = url.find('#');
    std::string_view fragment =
        hash == std::string_view::npos ? std::string_view() : url.substr(hash);
    std::string_view rest = url.substr(0, hash);
    auto q = rest.find('?');
    std::string out(rest.substr(0, q));
    if (q != std::string_view::npos) {
        std::string_view query = rest.substr(q + 1);
        std::string items;
        bool any = false;
        for (std::size_t pos = 0;;) {
            auto amp = query.find('&', pos);
            std::string_view part = query.substr(
                pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
            auto eq = part.find('=');
            // An item without '=' has no value to hide and passes unchanged.
            bool secret = eq != std::string_view::npos && isSecretKey(part.substr(0, eq));
            // Identifiers are masked for logs but kept in the stored form, where they do not count
            // as secrets.
            const bool identifier =
                !dropSecrets && eq != std::string_view::npos && isIdentifierKey(part.substr(0, eq));
            secret = secret || identifier;
            if (!(secret && dropSecrets)) {
                // any tells whether an item was already written, so dropping the first one leaves
                // no leading '&'.
                if (any) items += '&';
                any = true;
                if (secret) {
                    items += part.substr(0, eq + 1);
                    items += "***";
                } else {
                    items += part;
                }
            }
            if (amp == std::string_view::npos) break;
            pos = amp + 1;
        }
        if (any || !dropSecrets) out += "?" + items;
    }
    if (!fragment.empty()) out += dropSecrets ? std::string(fragment) : std::string("#...");
    return out;
}

}  // namespace

std::string maskedURL(std::string_view url) {
    std::string out = withQuery(url, false);
    std::size_t start = 0, at = 0;
    // The whole user information: a user name may be an account as much as the password.
    if (userInfo(out, start, at)) out.replace(start, at - start, "***");
    return out;
}

std::string maskedURLsInText(std::string_view text) {
    if (text.find("://") == std::string_view::npos && text.find('@') == std::string_view::npos)
        return std::string(text);
    auto schemeChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    };
    auto ends = [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) || c == '\'' || c == '"' || c == '<' ||
               c == '>' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' ||
               c == ',';
    };
    std::string out;
    std::size_t copied = 0;
    for (std::size_t mark = text.find("://"); mark != std::string_view::npos;
         mark = text.find("://", mark + 3)) {
        // Walks back from "://" over the scheme's characters, but not into text already copied
        // out.
        std::size_t begin = mark;
        while (begin > copied && schemeChar(text[begin - 1])) --begin;
        // Without a scheme in front this is no URL; copied stays put, so the text is written out
        // later as it stands.
        if (begin == mark) continue;
        std::size_t end = mark + 3;
        while (end < text.size() && !ends(text[end])) ++end;
        out.append(text.substr(copied, begin - copied));
        out += maskedURL(text.substr(begin, end - begin));
        copied = end;
        mark = end > 3 ? end - 3 : end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string urlWithoutSecrets(std::string_view url) {
    std::string out = withQuery(url, true);
    std::size_t start = 0, at = 0;
    if (userInfo(out, start, at)) out.erase(start, at + 1 - start);
    return out;
}

std::string maskedHeaderValue(std::string_view field, std::string_view value) {
    // strcasecmp needs a terminated string, which a string_view does not promise, hence the copy.
    std::string f(field);
    auto is = [&](const char* name) { return strcasecmp(f.c_str(), name) == 0; };
    if (is("Authorization") || is("Proxy-Authorization")) {
        auto sp = value.find(' ');
        // "Bearer abc" becomes "Bearer ***"; a value without a space may be the credential itself
        // and is masked whole.
        return sp == std::string_view::npos ? "***" : std::string(value.substr(0, sp)) + " ***";
    }
    if (is("Cookie") || is("Set-Cookie") || isSecretKey(f)) return "***";
    return std::string(value);
}

}  // namespace net
