/*
 * Composes what is shared about a station, podcast or episode: a localized sentence and a web
 * link, both read from the managed object's values. The kind number selects the fields and the
 * link's shape, and a flag from the caller switches podcasts and episodes to the search-friendly
 * form. Ids and the locale are percent-encoded while the link is put together, and only the
 * finished string is parsed as a URL. Nothing is kept between calls.
 */
#include "shell/TNRSharing.h"

#include "foundation/Bundle.h"
#include "foundation/Locale.h"
#include "shell/TNRLinkRules.h"
#include "store/ManagedObject.h"

namespace tunora {

namespace {

// The empty test comes first because back() on an empty string is undefined; an empty base becomes
// "/".
std::string withSlash(std::string base) {
    if (base.empty() || base.back() != '/') base += '/';
    return base;
}

// The query value with everything but unreserved characters percent-encoded.
std::string queryValue(std::string_view value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        // isalnum needs the unsigned value, as negative ones are undefined. Other bytes become two
        // hex digits, so "+" (0x2B) turns into "%2B".
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string TNRSharing::podcastWebBase() {
    const auto v = foundation::Bundle::mainBundle().objectForInfoDictionaryKey("TNRPodcastWebBase");
    return withSlash(v.isString() && !v.string().empty() ? v.string().str() : "https://www.castivo.de/");
}

// A locale without a region keeps the underscore: "de_".
std::string TNRSharing::localeCode() {
    const auto locale = foundation::Locale::current();
    return locale.languageCode() + "_" + locale.regionCode().value_or("");
}

// With the subdomain "news", the id "news_42" gives "42", while "othernews_42" stays whole. The
// test for an empty subdomain matters because the prefix would then be a bare "_" and would strip
// a leading underscore from the id.
std::string TNRSharing::slug(std::string_view episodeId, std::string_view podcastSubdomain) {
    const std::string prefix = std::string(podcastSubdomain) + "_";
    if (!podcastSubdomain.empty() && episodeId.substr(0, prefix.size()) == prefix)
        return std::string(episodeId.substr(prefix.size()));
    return std::string(episodeId);
}

// For the podcast "news" and its episode "news_42", the flag gives the path
// "share/podcast/news/42?loc=de_DE"; without it the path is "p/news/news_42". Stations ignore the
// flag and use "s/" plus the subdomain on the brand's base. The result is empty when the string
// does not parse as a URL.
std::optional<foundation::URL> TNRSharing::shareLink(const store::ManagedObject& playable,
                                                     unsigned kind, std::string_view brandBase,
                                                     bool seoSharing) {
    const bool episode = kind == kEpisode;
    std::string subdomain, episodeId;
    if (episode) {
        // An episode's "station" object is its podcast, which supplies the subdomain part of the
        // path.
        if (auto podcast = playable.objectValueForKey("station"))
            subdomain = podcast->valueForKey("subdomain").stringValue();
        episodeId = playable.valueForKey("id").stringValue();
    } else {
        subdomain = playable.valueForKey("subdomain").stringValue();
    }
    std::string link;
    if (seoSharing && (kind == kPodcast || episode)) {
        link = podcastWebBase() + "share/podcast/" + TNRLinkRules::pathSegment(subdomain);
        // The prefix is stripped from the raw id before encoding, since slug compares unencoded
        // text.
        if (episode) link += "/" + TNRLinkRules::pathSegment(slug(episodeId, subdomain));
        link += "?loc=" + queryValue(localeCode());
    } else {
        link = kind == kStation ? withSlash(std::string(brandBase)) + "s" : podcastWebBase() + "p";
        link += "/" + TNRLinkRules::pathSegment(subdomain);
        if (episode) link += "/" + TNRLinkRules::pathSegment(episodeId);
    }
    return foundation::URL::fromString(link);
}

// Without a name or title there is no text at all, and sharePlayable then offers the link without
// a sentence.
std::optional<TNRSharing::Text> TNRSharing::shareText(const store::ManagedObject& playable,
                                                      unsigned kind) {
    Text t;
    if (kind == kStation || kind == kPodcast) {
        t.name = playable.valueForKey("name").stringValue();
        if (t.name.empty()) return std::nullopt;
        t.text = foundation::LocalizedStringWithFormat(
            kind == kStation ? "tnr_sharing_text_station" : "tnr_sharing_text_podcast",
            {foundation::Value(t.name)});
        return t;
    }
    if (kind != kEpisode) return std::nullopt;
    t.name = playable.valueForKey("title").stringValue();
    if (t.name.empty()) return std::nullopt;
    std::string podcastName;
    if (auto podcast = playable.objectValueForKey("station"))
        podcastName = podcast->valueForKey("name").stringValue();
    // The title is passed first and the podcast's name second, so each translation's placeholders
    // must follow that order. A missing podcast leaves the second value empty.
    t.text = foundation::LocalizedStringWithFormat(
        "tnr_sharing_text_episode", {foundation::Value(t.name), foundation::Value(podcastName)});
    return t;
}

}  // namespace tunora
