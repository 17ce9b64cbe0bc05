/*
 * Writes a ResumeData as text and reads it back: a magic first line, then one "key=value" line per
 * field, with a "header" line for each request header. Escaping in put() and unescape() keeps a
 * value on its line, so decode() can split at newlines first and unescape afterwards.
 */
#include "net/internal/ResumeData.h"

#include <cstdlib>
#include <string_view>

namespace net::internal {

namespace {

constexpr std::string_view kMagic = "tunora-resume-1";

// Backslash and newline become two characters each, so a value holding a line break still fills
// one line. The key is written as it is and must not contain "=" or a newline.
void put(std::string& out, std::string_view key, std::string_view value) {
    out += key;
    out += '=';
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    out += '\n';
}

// Reverses put(): backslash and "n" give a newline, a backslash before another character gives
// that character. A lone backslash at the end is kept.
std::string unescape(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            out += v[i + 1] == 'n' ? '\n' : v[i + 1];
            ++i;
        } else {
            out += v[i];
        }
    }
    return out;
}

}  // namespace

foundation::Data ResumeData::encode() const {
    std::string out(kMagic);
    out += '\n';
    put(out, "url", request.URL());
    put(out, "method", request.HTTPMethod());
    for (const auto& [k, v] : request.allHTTPHeaderFields()) put(out, "header", k + ": " + v);
    put(out, "path", tempPath);
    put(out, "bytes", std::to_string(bytesReceived));
    put(out, "etag", etag);
    put(out, "lastModified", lastModified);
    return foundation::Data(out.begin(), out.end());
}

std::optional<ResumeData> ResumeData::decode(const foundation::Data& data) {
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (text.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    ResumeData d;
    // Skips the magic and its newline. With nothing after the magic the loop does not run and the
    // final check rejects the blob.
    std::size_t pos = kMagic.size() + 1;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq);
        std::string value = unescape(line.substr(eq + 1));
        if (key == "url")
            d.request.setURL(value);
        else if (key == "method")
            d.request.setHTTPMethod(value);
        else if (key == "header") {
            auto colon = value.find(": ");
            if (colon != std::string::npos)
                d.request.setValue(value.substr(colon + 2), value.substr(0, colon));
        } else if (key == "path")
            d.tempPath = value;
        else if (key == "bytes")
            d.bytesReceived = std::atoll(value.c_str());
        else if (key == "etag")
            d.etag = value;
        else if (key == "lastModified")
            d.lastModified = value;
    }
    // Without a URL or a partial file there is nothing to continue; other missing fields keep
    // their defaults.
    if (d.request.URL().empty() || d.tempPath.empty()) return std::nullopt;
    return d;
}

}  // namespace net::internal
