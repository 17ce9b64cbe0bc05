/*
 * Turns the header fields of an HTTP response into the metadata a generic response carries, and
 * adds field lookup and status texts. The constructor parses Content-Type and Content-Length and
 * hands MIME type, charset and length to the URLResponse base. The fields are kept as well, and
 * lookups ignore the case of the field name because the map's comparison does. Missing metadata
 * shows as an empty string or -1, not as an error.
 */
#include "net/HTTPURLResponse.h"

#include <cstdlib>

namespace net {

namespace {

// The cast to unsigned char is needed: std::tolower is undefined for negative values other than
// EOF, and a plain char above 127 may be negative.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

struct ContentType {
    std::string mime;
    std::string charset;
};

ContentType parseContentType(const HTTPHeaderFields& fields) {
    auto it = fields.find("Content-Type");
    if (it == fields.end()) return {};
    std::string_view v = it->second;
    ContentType out;
    auto semi = v.find(';');
    // Without a ';' semi is npos, so substr takes the whole value and the loop below is skipped.
    out.mime = lower(trimmed(v.substr(0, semi)));
    // Each pass drops the text up to the last ';' found and reads one parameter, until no ';' is
    // left. If charset is given twice, the later one wins.
    while (semi != std::string_view::npos) {
        v = v.substr(semi + 1);
        semi = v.find(';');
        std::string param = trimmed(v.substr(0, semi));
        if (lower(param).rfind("charset=", 0) == 0) {
            // 8 is the length of "charset=". The parameter charset="UTF-8" leaves a quoted text of
            // 7 characters, from which the quotes are cut to give utf-8.
            out.charset = lower(param.substr(8));
            if (out.charset.size() >= 2 && out.charset.front() == '"')
                out.charset = out.charset.substr(1, out.charset.size() - 2);
        }
    }
    return out;
}

std::int64_t contentLength(const HTTPHeaderFields& fields) {
    auto it = fields.find("Content-Length");
    // Content-Length counts the bytes as sent. With a Content-Encoding that is not the decoded
    // size, so the length is given as unknown.
    if (it == fields.end() || fields.count("Content-Encoding")) return -1;
    char* end = nullptr;
    long long n = std::strtoll(it->second.c_str(), &end, 10);
    // The number must reach the end of the value: "120" gives 120, while "120 bytes" and "-5" give
    // -1.
    return (end && *end == '\0' && n >= 0) ? n : -1;
}

}  // namespace

URLResponse::URLResponse(std::string url, std::string mimeType, std::int64_t expectedContentLength,
                         std::string textEncodingName)
    : url_(std::move(url)),
      mimeType_(std::move(mimeType)),
      expectedContentLength_(expectedContentLength),
      textEncodingName_(std::move(textEncodingName)) {}

// The base is initialised before the members, so both parses still see headerFields whole; moving
// it any earlier would leave them an emptied map.
HTTPURLResponse::HTTPURLResponse(std::string url, int statusCode, HTTPHeaderFields headerFields)
    : URLResponse(std::move(url), parseContentType(headerFields).mime, contentLength(headerFields),
                  parseContentType(headerFields).charset),
      statusCode_(statusCode),
      headers_(std::move(headerFields)) {}

std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(std::string_view field) const {
    auto it = headers_.find(field);
    if (it == headers_.end()) return std::nullopt;
    return it->second;
}

std::string HTTPURLResponse::localizedStringForStatusCode(int code) {
    switch (code) {
        case 100:
            return "continue";
        case 101:
            return "switching protocols";
        case 200:
            return "no error";
        case 201:
            return "created";
        case 202:
            return "accepted";
        case 204:
            return "no content";
        case 206:
            return "partial content";
        case 301:
            return "moved permanently";
        case 302:
            return "found";
        case 303:
            return "see other";
        case 304:
            return "not modified";
        case 307:
            return "temporarily redirected";
        case 308:
            return "permanent redirect";
        case 400:
            return "bad request";
        case 401:
            return "unauthorized";
        case 402:
            return "payment required";
        case 403:
            return "forbidden";
        case 404:
            return "not found";
        case 405:
            return "method not allowed";
        case 408:
            return "request timed out";
        case 409:
            return "conflict";
        case 410:
            return "no longer exists";
        case 416:
            return "requested range not satisfiable";
        case 429:
            return "too many requests";
        case 500:
            return "internal server error";
        case 501:
            return "unimplemented";
        case 502:
            return "bad gateway";
        case 503:
            return "service unavailable";
        case 504:
            return "gateway timed out";
        default:
            break;
    }
    // A code without its own text falls back to its class: 418 gives "client error", 226
    // "success", and 99 or 600 "unknown".
    if (code >= 100 && code < 200) return "informational";
    if (code >= 200 && code < 300) return "success";
    if (code >= 300 && code < 400) return "redirected";
    if (code >= 400 && code < 500) return "client error";
    if (code >= 500 && code < 600) return "server error";
    return "unknown";
}

}  // namespace net
