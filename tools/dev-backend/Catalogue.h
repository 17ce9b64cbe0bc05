#pragma once
// The directory's catalogue: stations, podcasts, episodes, tags and lists read from the
// fixture files, and the answers of the directory API composed from them.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace devbackend {

struct Reply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
};

// Decoded query parameters (the same type as the HTTP library's).
using Params = std::multimap<std::string, std::string>;

class Catalogue {
public:
    // Reads <root>/catalogue and <root>/account; {{BASE}} in them becomes `base`.
    bool load(const std::string& root, const std::string& base, std::string* error);

    // The directory API below the mock base ("/stations/tags", "/podcasts/search", ...).
    Reply directory(std::string_view method, std::string_view path, const Params& params) const;
    // The per-country catalogue API below "/info/v2/" (path given without that prefix).
    Reply countryApi(std::string_view path, const Params& params) const;

    // Which title slot the live streams are in now; set by the server.
    void setSlotSource(std::function<std::int64_t()> slot) { slot_ = std::move(slot); }
    // "Artist - Title" that station plays in the given slot.
    std::string songAt(std::string_view stationId, std::int64_t slot) const;
    std::string stationName(std::string_view id) const;
    // The account's listening history, which "user/recents" answers (most recent first; none
    // for a new account): a live stream of a station of the catalogue that this backend
    // served counts as a play of it at `when` (seconds since 1970). Any thread.
    void notePlayed(std::string_view stationId, std::int64_t when);
    std::optional<std::int64_t> episodePublishDate(std::string_view episodeId) const;

    std::size_t stationCount() const { return stations_.size(); }
    std::size_t podcastCount() const { return podcasts_.size(); }
    std::size_t episodeCount() const { return episodes_.size(); }

private:
    struct Entry {
        std::string id;
        std::string name;
        std::string family;
        std::vector<std::string> genres;     // system names
        std::vector<std::string> topics;     // topics (radio) or categories (podcast)
        std::vector<std::string> languages;  // system names
        std::string city;                    // system name
        std::string country;                 // system name
        int rank = 0;
        std::string json;
    };
    struct Episode {
        std::string id;
        std::string parentId;
        std::string title;
        std::int64_t publishDate = 0;
        std::string json;
    };
    struct List {
        bool podcasts = false;
        std::string title;
        std::vector<std::string> ids;
    };
    struct Tag {
        std::string name;
        double latitude = 0;
        double longitude = 0;
    };

    static constexpr std::size_t kRecentsLimit = 20;
    Reply recents() const;
    Reply details(bool podcasts, const Params& params) const;
    Reply local(const Params& params) const;
    Reply related(const std::string& id, const std::string& relation, const Params& params) const;
    Reply songs(const std::string& id) const;
    Reply letter(const Params& params) const;
    Reply listBySystemName(bool podcasts, const Params& params) const;
    Reply categoryCharts(const std::string& slug, const Params& params) const;
    Reply byTag(bool podcasts, const Params& params) const;
    Reply nowPlaying(const Params& params) const;
    Reply byAuthor(const std::string& family, const Params& params) const;
    Reply episodesOf(const Params& params) const;
    Reply episodesById(const Params& params) const;
    Reply search(bool podcasts, const Params& params) const;
    Reply episodeSearch(const Params& params) const;

    const Entry* find(bool podcasts, std::string_view id) const;
    std::string playables(bool podcasts, const std::vector<const Entry*>& all, const Params& params,
                          std::string_view extra = {}) const;
    std::string episodePage(const std::vector<const Episode*>& all, const Params& params) const;
    const std::vector<std::pair<std::string, std::string>>& songList() const { return songs_; }

    std::vector<Entry> stations_;
    std::vector<Entry> podcasts_;
    std::unordered_map<std::string, std::size_t> stationIndex_;  // ids and former ids
    std::unordered_map<std::string, std::size_t> podcastIndex_;
    std::vector<Episode> episodes_;
    std::unordered_map<std::string, std::size_t> episodeIndex_;
    std::unordered_map<std::string, std::vector<std::size_t>> episodesByPodcast_;
    std::map<std::pair<std::string, std::string>, Tag> tags_;  // (kind, system name)
    std::map<std::string, List> lists_;
    std::vector<std::pair<std::string, std::string>> songs_;  // artist, title
    std::map<std::string, std::string> staticAnswers_;        // name -> JSON text
    std::function<std::int64_t()> slot_;
    mutable std::mutex historyMutex_;
    std::vector<std::pair<std::string, std::int64_t>> history_;  // station id, when; newest first
};

}  // namespace devbackend
