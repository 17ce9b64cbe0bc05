#pragma once
// The music-store lookup of a song: the store's search by artist and title in the listener's
// country, the first result's track link with the affiliate token, opened on the desktop.
// The store's address is a setting (else the development backend's music-store route when
// one is configured); one URL session serves every lookup.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace net {
class URLSession;
}

namespace tunora {

class TNRSongInfo;

class TNRITunesLink {
public:
    // User defaults: the store's base address and the affiliate token.
    static constexpr const char* kMusicStoreURLKey = "TNRMusicStoreURL";
    static constexpr const char* kAffiliateTokenKey = "TNRMusicStoreAffiliateToken";
    static constexpr const char* kDefaultAffiliateToken = "4pK9vZ";
    // The largest answer taken, as for the other services' answers.
    static constexpr std::int64_t kMaxAnswerBytes = 2 * 1024 * 1024;

    static std::shared_ptr<TNRITunesLink> link() { return std::make_shared<TNRITunesLink>(); }

    // The store's base address without a trailing "/": the setting, else the development
    // backend's "<TUNORA_BACKEND_URL>/musicstore"; empty when neither is set (no lookup).
    static std::string musicStoreBaseURL();
    // "<base>/search?term=...&country=..." with every "%20" made "+"; empty without a base.
    static std::string searchURL(std::string_view encodedTerm, std::string_view country);
    // The locale's country code in lower case; "us" without one.
    static std::string countryCode();
    static net::URLSession& session();

    struct Result {
        std::optional<std::string> link;  // the track link with the token
        bool noResults = false;           // the store answered, with no result
    };
    // Looks `encodedTerm` up; `done` runs on the main queue.
    static void lookup(std::string_view encodedTerm, std::function<void(const Result&)> done);
    // Hands the link to the desktop; false when refused.
    static bool open(const std::string& link);

    // The played-song record's lookup: only logs failures; an empty result posts
    // TNRErrorNotification.
    void openITunesForSongInfo(const TNRSongInfo& info);
};

}  // namespace tunora
