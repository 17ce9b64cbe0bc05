/*
 * Checks and builds the parts of links: ids are decoded and tested against a narrow character set,
 * and hosts are compared with the brand's domains. Domains, hosts and the web base come from the
 * bundle's info dictionary, with built-in defaults for missing or unusable entries. The lists are
 * read once and kept for the life of the process. The first brand domain matters most, since the
 * brand word and the default web base and widget host derive from it.
 */
#include "shell/TNRLinkRules.h"

#include <algorithm>

#include "foundation/Bundle.h"
#include "foundation/PercentEncoding.h"
#include "foundation/URL.h"

namespace tunora {
namespace {

// The character goes through unsigned char because tolower is undefined for negative values, which
// bytes above 127 can be.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Explicit ranges keep the test to ASCII whatever the C locale.
bool idChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// Configured entries are lower-cased, but the fallback is returned as given, so defaults must be
// written in lower case for isBrandHost to match them. A non-empty fallback also guarantees a
// non-empty list, which the calls to front() on brandDomains rely on.
std::vector<std::string> infoStrings(std::string_view key, std::vector<std::string> fallback) {
    const auto v = foundation::Bundle::mainBundle().objectForInfoDictionaryKey(key);
    if (!v.isArray() || v.arrayValue().empty()) return fallback;
    std::vector<std::string> out;
    for (const auto& item : v.arrayValue())
        if (item.isString() && !item.string().empty()) out.push_back(lower(item.string()));
    return out.empty() ? fallback : out;
}

std::string infoString(std::string_view key, std::string fallback) {
    const auto v = foundation::Bundle::mainBundle().objectForInfoDictionaryKey(key);
    return v.isString() && !v.string().empty() ? v.string() : fallback;
}

}  // namespace

std::optional<std::string> TNRLinkRules::validId(std::string_view raw) {
    // Decoding comes before the checks, so an escaped "%2F" is seen as "/" and refused. A doubly
    // escaped "%252F" decodes to "%2F" and fails on its "%". The length limit applies to the
    // decoded form.
    auto decoded = foundation::removingPercentEncoding(raw);
    if (!decoded || decoded->empty() || decoded->size() > kMaxIdLength) return std::nullopt;
    // Both pass idChar but would act as directory steps in a path.
    if (*decoded == "." || *decoded == "..") return std::nullopt;
    if (!std::all_of(decoded->begin(), decoded->end(), idChar)) return std::nullopt;
    return decoded;
}

std::optional<std::string> TNRLinkRules::validHostId(std::string_view label) {
    return validId(lower(label));
}

std::string TNRLinkRules::pathSegment(std::string_view id) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : id) {
        if (idChar(static_cast<char>(c)) || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high four bits give the first digit, the low four the second: byte 0xC3 becomes
            // "%C3". The unsigned loop variable keeps both indexes within 0 to 15.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::vector<std::string> TNRLinkRules::pathSegments(const foundation::URL& url) {
    std::vector<std::string> out;
    const std::string& path = url.percentEncodedPath();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // Skips the empty pieces around slashes, so "/a//b/" gives "a" and "b".
        if (end > start) {
            out.emplace_back(path, start, end - start);
        }
        start = end + 1;
    }
    return out;
}

const std::vector<std::string>& TNRLinkRules::brandDomains() {
    static const std::vector<std::string> domains = infoStrings(
        "TNRBrandWebDomains", {"tunora.de", "tunora.at", "tunora.fr", "tunora.it", "tunora.es",
                               "tunora.pl", "tunora.pt", "tunora.se", "tunora.dk", "tunora.net"});
    return domains;
}

std::string TNRLinkRules::brandWord() {
    const std::string& first = brandDomains().front();
    return first.substr(0, first.find('.'));
}

std::string TNRLinkRules::brandWebBase() {
    return infoString("TNRBrandWebBase", "https://www." + brandDomains().front() + "/");
}

std::string TNRLinkRules::widgetHost() {
    return lower(infoString("TNRWidgetHost", "widget." + brandDomains().front()));
}

const std::vector<std::string>& TNRLinkRules::surveyHosts() {
    static const std::vector<std::string> hosts =
        infoStrings("TNRSurveyLinkHosts", {"survey.tunora.de", "umfrage.tunora.de"});
    return hosts;
}

bool TNRLinkRules::isBrandHost(std::string_view host) {
    const std::string h = lower(host);
    for (const auto& d : brandDomains()) {
        if (h == d) return true;
        if (h.size() > d.size() + 1 && h.compare(h.size() - d.size(), d.size(), d) == 0 &&
            h[h.size() - d.size() - 1] == '.')
            return true;
    }
    return false;
}

bool TNRLinkRules::isBrandWebLink(const foundation::URL& url) {
    const std::string scheme = lower(url.scheme());
    if (scheme != "http" && scheme != "https") return false;
    const auto host = url.host();
    return host && isBrandHost(*host);
}

}  // namespace tunora
