/*
 * Escapes and unescapes URL text as UTF-8: encoding walks whole characters, so the allowed set is
 * asked about a code point and not a byte, while decoding works byte by byte and checks the joined
 * result as UTF-8 at the end.
 */
#include "foundation/PercentEncoding.h"

#include <unicode/utf8.h>

#include "foundation/CharacterSet.h"
#include "foundation/StringUtils.h"

namespace foundation {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string addingPercentEncoding(std::string_view s, const CharacterSet& allowed) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < n;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, n, c);
        if (c >= 0 && allowed.contains(static_cast<char32_t>(c))) {
            out.append(
                s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            continue;
        }
        // An ill-formed sequence gives a negative c and lands here too, so its raw bytes are
        // escaped. A disallowed é becomes %C3%A9.
        for (int32_t k = start; k < i; ++k) {
            out += '%';
            out += kHex[bytes[k] >> 4];
            out += kHex[bytes[k] & 15];
        }
    }
    return out;
}

std::optional<std::string> removingPercentEncoding(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Two more characters must follow: for "%41" i + 2 is 2, below the size 3, while "%4" is
        // refused.
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = hexValue(s[i + 1]);
        int lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (!StringUtils::isValidUTF8(out)) return std::nullopt;
    return out;
}

}  // namespace foundation
