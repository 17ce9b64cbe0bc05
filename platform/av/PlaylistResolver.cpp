/*
 * Turns a playlist URL into the URL of one stream to play. The file extension decides the format,
 * a background task downloads the text with libcurl, and the parser picks one entry and accepts it
 * only if it is http or https. Every outcome, whether a URL, a transfer error, an HTTP error or a
 * playlist with no usable entry, becomes one Result handed to the completion on the main queue.
 * Nested playlists are not followed here: the chosen entry is returned as it is.
 */
#include "av/PlaylistResolver.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "av/MediaError.h"
#include "av/URLAsset.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"

namespace av {

namespace {

const foundation::Logger& playlistResolverLog() {
    static const foundation::Logger log("tunora.av", "Playlist");
    return log;
}

// Playlists are small; anything larger is not one.
constexpr std::size_t kMaxPlaylistBytes = 256 * 1024;
// Limits the whole transfer, redirects included, not just the connection. It is a long because
// curl_easy_setopt is variadic and reads this option as one.
constexpr long kTimeoutSeconds = 15;

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 would be where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The returned views point into body, so body must outlive them. CR and LF each end a line, so
// "a\r\nb" gives "a", "" and "b"; callers must skip the empty ones.
std::vector<std::string_view> lines(std::string_view body) {
    std::vector<std::string_view> out;
    // A UTF-8 byte order mark is common in playlists written on other systems.
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = body.size();
        out.push_back(trim(body.substr(start, end - start)));
        // When no line break is left, end is body.size(), so start becomes size + 1 and the loop
        // stops.
        start = end + 1;
    }
    return out;
}

// Owns the curl handle and its header list, so every return from fetch frees both. libcurl doesn't
// copy the list, which therefore has to live until the transfer is over.
struct CurlHandle {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        if (headers) curl_slist_free_all(headers);
        if (h) curl_easy_cleanup(h);
    }
};

// libcurl may call this many times per transfer, each time with the next piece of the body.
// Returning anything but n makes the transfer fail with CURLE_WRITE_ERROR.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t n = size * count;
    if (body->size() + n > kMaxPlaylistBytes) return 0;  // aborts the transfer
    body->append(data, n);
    return n;
}

long long codeForCurl(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return MediaError::CannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return MediaError::CannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT:
            return MediaError::TimedOut;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return MediaError::UnsupportedURL;
        // onBody causes this by refusing an oversized body, hence a format error rather than a
        // network one.
        case CURLE_WRITE_ERROR:
            return MediaError::FileFormatNotRecognized;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return MediaError::NetworkConnectionLost;
        default:
            return MediaError::BadServerResponse;
    }
}

// Blocks until the transfer ends, so it belongs on a background queue. Returns the body for a
// status below 400, otherwise a MediaError.
foundation::Result<std::string> fetch(const std::string& url,
                                      const std::map<std::string, std::string>& headers,
                                      const std::optional<std::string>& userAgent) {
    // A function-local static runs the global initialisation once, even when several fetches start
    // on different threads.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    CurlHandle c;
    if (!c.h) return MediaError::make(MediaError::Unknown);
    std::string body;
    curl_easy_setopt(c.h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c.h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c.h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c.h, CURLOPT_TIMEOUT, kTimeoutSeconds);
    // Keeps libcurl from using signals for time-outs, which is unsuitable in a process with
    // several threads.
    curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &body);
    if (userAgent) curl_easy_setopt(c.h, CURLOPT_USERAGENT, userAgent->c_str());
    for (const auto& [name, value] : headers) {
        // A header name or value with a line break would smuggle a header in.
        if (name.find_first_of("\r\n:") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            continue;
        }
        c.headers = curl_slist_append(c.headers, (name + ": " + value).c_str());
    }
    if (c.headers) curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);
    const CURLcode rc = curl_easy_perform(c.h);
    if (rc != CURLE_OK) {
        playlistResolverLog().info(std::string("Playlist fetch failed: ") + curl_easy_strerror(rc));
        return MediaError::make(codeForCurl(rc));
    }
    long status = 0;
    curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &status);
    // libcurl reports CURLE_OK for a 404 too, so the status needs its own check or an error page
    // would be parsed as a playlist.
    if (status >= 400)
        return MediaError::make(MediaError::codeForHTTPStatus(static_cast<int>(status)));
    return body;
}

}  // namespace

PlaylistResolver::Kind PlaylistResolver::kindOf(const foundation::URL& url) {
    const std::string ext = lower(url.pathExtension());
    if (ext == "m3u") return Kind::M3U;
    if (ext == "pls") return Kind::PLS;
    return Kind::None;
}

// Only the chosen entry is tested: if it doesn't parse or has another scheme, the result is empty
// and later entries are not tried.
std::optional<foundation::URL> PlaylistResolver::firstEntry(std::string_view body, Kind kind,
                                                            const foundation::URL& base) {
    std::optional<std::string> entry;
    if (kind == Kind::M3U) {
        for (auto line : lines(body)) {
            if (line.empty() || line.front() == '#') continue;
            entry = std::string(line);
            break;
        }
    } else if (kind == Kind::PLS) {
        // "FileN=" entries; the lowest N comes first whatever the order of the lines.
        long best = -1;
        for (auto line : lines(body)) {
            // Splits at the first '=', so a URL with its own '=' in the query stays whole.
            const auto eq = line.find('=');
            if (eq == std::string_view::npos) continue;
            const std::string key = lower(trim(line.substr(0, eq)));
            if (key.rfind("file", 0) != 0 || key.size() == 4) continue;
            const std::string digits = key.substr(4);
            // At most six digits keeps std::stol from overflowing or throwing.
            if (!std::all_of(digits.begin(), digits.end(),
                             [](unsigned char c) { return std::isdigit(c); }) ||
                digits.size() > 6) {
                continue;
            }
            const long n = std::stol(digits);
            const auto value = trim(line.substr(eq + 1));
            if (value.empty()) continue;
            // With File2=b before File1=a, best goes from 2 to 1 and the entry becomes a. For
            // equal numbers the earlier line wins.
            if (best < 0 || n < best) {
                best = n;
                entry = std::string(value);
            }
        }
    }
    if (!entry) return std::nullopt;
    auto url = foundation::URL::fromString(*entry, base);
    if (!url) return std::nullopt;
    const std::string scheme = lower(url->scheme());
    // A remote playlist may only point at network streams, never at local files.
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return url;
}

void PlaylistResolver::resolve(
    const URLAsset& asset, std::function<void(foundation::Result<foundation::URL>)> completion) {
    const foundation::URL url = asset.URL();
    const Kind kind = kindOf(url);
    // Copied out here so that the background task doesn't need the asset, which is only a
    // reference and may be gone by then.
    auto headers = asset.httpHeaderFields();
    auto userAgent = asset.userAgent();
    foundation::dispatch::globalAsync([url, kind, headers = std::move(headers),
                                       userAgent = std::move(userAgent),
                                       completion = std::move(completion)]() mutable {
        auto body = fetch(url.absoluteString(), headers, userAgent);
        std::optional<foundation::Result<foundation::URL>> result;
        if (!body) {
            result.emplace(body.error());
        } else if (auto entry = firstEntry(body.value(), kind, url)) {
            result.emplace(*entry);
        } else {
            playlistResolverLog().info("Playlist without a playable entry: " +
                                       url.absoluteString());
            result.emplace(MediaError::make(MediaError::FileFormatNotRecognized));
        }
        foundation::dispatch::mainAsync(
            [completion = std::move(completion), result = std::move(*result)]() mutable {
                completion(std::move(result));
            });
    });
}

}  // namespace av
