#pragma once
// The texts and web links of shared stations, podcasts and episodes. Stations link to the
// brand's site, podcasts and episodes to the podcast sister product's site. Every id is one
// percent-encoded path segment, so ids with spaces or non-ASCII letters still form a link.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/URL.h"

namespace store {
class ManagedObject;
}

namespace tunora {

class TNRSharing {
public:
    // Playable kinds, numbered as the module content types.
    static constexpr unsigned kStation = 1, kPodcast = 2, kEpisode = 3;
    static constexpr const char* kSeoFlag = "seo_podcast_sharing_enabled";

    // The podcast sister product's web base, with a trailing "/" (info key "TNRPodcastWebBase").
    static std::string podcastWebBase();
    // The current locale's language and country joined with "_" ("de_DE").
    static std::string localeCode();
    // The episode id without its podcast's "subdomain_" prefix (only at the start).
    static std::string slug(std::string_view episodeId, std::string_view podcastSubdomain);
    // The link of a playable: base B for a station, the sister product's base otherwise.
    static std::optional<foundation::URL> shareLink(const store::ManagedObject& playable,
                                                    unsigned kind, std::string_view brandBase,
                                                    bool seoSharing);
    // The share text and the name it is given under; nothing for an unknown kind.
    struct Text {
        std::string text, name;
    };
    static std::optional<Text> shareText(const store::ManagedObject& playable, unsigned kind);
};

}  // namespace tunora
