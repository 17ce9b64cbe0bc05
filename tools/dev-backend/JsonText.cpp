/*
 * Builds JSON text by hand: quote() turns raw text into a string literal, and array() joins
 * elements that are already encoded, so raw strings must pass through quote() first.
 */
#include "JsonText.h"

#include <cstdio>

namespace devbackend::jsontext {

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string array(const std::vector<std::string>& encodedElements) {
    // Two brackets plus a comma per element: one byte more than a non-empty list needs.
    std::size_t size = 2;
    for (const auto& e : encodedElements) size += e.size() + 1;
    std::string out;
    out.reserve(size);
    out += '[';
    for (std::size_t i = 0; i < encodedElements.size(); ++i) {
        if (i) out += ',';
        out += encodedElements[i];
    }
    out += ']';
    return out;
}

}  // namespace devbackend::jsontext
