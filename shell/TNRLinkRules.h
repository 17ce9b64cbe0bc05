#pragma once
// What an incoming link may carry: the id grammar every entry point checks before an id
// reaches a look-up or a backend path, and the hosts whose web links the application takes
// (the brand's configured domains and their subdomains). The values come from the bundle's
// info dictionary ("TNRBrandWebDomains", "TNRBrandWebBase", "TNRWidgetHost",
// "TNRSurveyLinkHosts").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {
class URL;
}

namespace tunora {

class TNRLinkRules {
public:
    // Longest id accepted.
    static constexpr std::size_t kMaxIdLength = 128;

    // The id after percent-decoding when it is ASCII letters, digits, "-", "_" and "." only,
    // 1 to kMaxIdLength long, and neither "." nor ".."; nothing otherwise.
    static std::optional<std::string> validId(std::string_view raw);
    // A host label used as an id: lower-cased (hosts are case-insensitive), then validId.
    static std::optional<std::string> validHostId(std::string_view label);
    // The id percent-encoded as one path segment.
    static std::string pathSegment(std::string_view id);
    // The path's segments as written (still percent-encoded: validId decodes once);
    // empty segments are dropped.
    static std::vector<std::string> pathSegments(const foundation::URL& url);

    // The brand's web domains, lower-case ("tunora.de", ...).
    static const std::vector<std::string>& brandDomains();
    // The brand word: the first label of the brand's domains ("tunora").
    static std::string brandWord();
    // The www form of the brand's site with a trailing "/".
    static std::string brandWebBase();
    // The host of the widget's links.
    static std::string widgetHost();
    static const std::vector<std::string>& surveyHosts();
    // A web link's host is one of the brand's domains or a subdomain of one.
    static bool isBrandHost(std::string_view host);
    // An http or https link to one of those hosts: the only links other than the app's own
    // schemes that the application takes.
    static bool isBrandWebLink(const foundation::URL& url);
};

}  // namespace tunora
