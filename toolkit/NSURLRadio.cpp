/*
 * Rewrites podcast links by taking the path apart into segments and building a new one, and looks
 * up query items. Both lookups parse the URL anew on each call, and the search by name goes
 * through the full list.
 */
#include "toolkit/NSURLRadio.h"

#include <string>

#include "foundation/StringUtils.h"
#include "foundation/URLComponents.h"

namespace tunora::NSURLRadio {

foundation::URL normalURLwithoutSEO(const foundation::URL& url) {
    // Work on the path's own segments: replacing text in the whole link also hit hosts,
    // ids and queries that happened to contain a segment.
    std::vector<std::string> segments;
    // Empty pieces are dropped, so leading, trailing and doubled slashes do not shift the
    // positions tested below. The pieces stay percent-encoded and go back the same way.
    for (auto& piece : foundation::StringUtils::componentsSeparatedBy(url.percentEncodedPath(), "/"))
        if (!piece.empty()) segments.push_back(std::move(piece));
    if (segments.size() >= 2 && segments[0] == "share" && segments[1] == "podcast")
        segments.erase(segments.begin());
    else if (segments.size() >= 3 && segments[1] == "share" && segments[2] == "podcast")
        segments.erase(segments.begin() + 1);

    std::size_t at;
    if (!segments.empty() && segments[0] == "podcast")
        at = 0;
    else if (segments.size() >= 2 && segments[1] == "podcast")
        at = 1;  // a language or country segment before it
    else
        return url;
    if (segments.size() < at + 2) return url;  // no podcast named

    const std::string& podcast = segments[at + 1];
    std::string path = "/p/" + podcast;
    for (std::size_t i = at + 2; i < segments.size(); ++i) {
        // Only the last segment gets the podcast's name in front: /podcast/news/season/12 becomes
        // /p/news/season/news_12.
        const bool episode = i + 1 == segments.size();
        path += "/" + (episode ? podcast + "_" + segments[i] : segments[i]);
    }
    auto components = foundation::URLComponents::fromURL(url);
    components.setPercentEncodedPath(path);
    components.setPercentEncodedQuery(std::nullopt);
    // If the changed parts form no URL, the link goes back as it came.
    if (auto shortened = components.url()) return *shortened;
    return url;
}

std::optional<foundation::URLQueryItem> queryItemForKeyWithKey(const foundation::URL& url,
                                                               std::string_view key) {
    for (auto& item : allQueryItems(url))
        if (item.name == key) return item;
    return std::nullopt;
}

std::vector<foundation::URLQueryItem> allQueryItems(const foundation::URL& url) {
    return foundation::URLComponents::fromURL(url).queryItems().value_or(
        std::vector<foundation::URLQueryItem>{});
}

}  // namespace tunora::NSURLRadio
