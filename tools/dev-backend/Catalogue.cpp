#include "Catalogue.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

#include "JsonText.h"
#include "TextFiles.h"

namespace devbackend {
namespace {

using textfiles::readFile;
using textfiles::replaceAll;

constexpr const char* kBasePlaceholder = "{{BASE}}";

std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(sep, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    for (auto& part : split(text, ',')) {
        if (!part.empty()) out.push_back(std::move(part));
    }
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (auto& line : split(text, '\n')) {
        if (!line.empty()) out.push_back(std::move(line));
    }
    return out;
}

std::string param(const Params& params, const std::string& key) {
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

long long intParam(const Params& params, const std::string& key, long long fallback) {
    auto text = param(params, key);
    if (text.empty()) return fallback;
    try {
        return std::stoll(text);
    } catch (...) {
        return fallback;
    }
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// "CATEGORY_TRUE_CRIME" -> "true-crime", the form the charts path carries.
std::string categorySlug(std::string_view systemName) {
    constexpr std::string_view prefix = "CATEGORY_";
    std::string out(systemName.substr(0, prefix.size()) == prefix ? systemName.substr(prefix.size())
                                                                  : systemName);
    std::replace(out.begin(), out.end(), '_', '-');
    return lower(out);
}

std::uint32_t catalogueHashOf(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

Reply json(std::string body, int status = 200) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Reply notFound(std::string_view what) {
    return json(
        "{\"error\":" + jsontext::quote(std::string("Not found: ") + std::string(what)) + "}", 404);
}

bool contains(const std::vector<std::string>& items, std::string_view item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// The page a name is listed under: its first letter in lower case, an umlaut under its
// base letter ("Ökowelle" under "o"); anything else (a digit) gives a non-letter.
char firstLetter(std::string_view name) {
    if (name.size() >= 2 && static_cast<unsigned char>(name[0]) == 0xC3) {
        switch (static_cast<unsigned char>(name[1])) {
            case 0x84:
            case 0xA4:
                return 'a';
            case 0x96:
            case 0xB6:
                return 'o';
            case 0x9C:
            case 0xBC:
                return 'u';
            default:
                return '\0';
        }
    }
    if (name.empty()) return '\0';
    const char c = name[0];
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool Catalogue::load(const std::string& root, const std::string& base, std::string* error) {
    auto read = [&](const std::string& rel, std::string* out) {
        if (!readFile(root + "/" + rel, out)) {
            if (error) *error = "cannot read fixture " + root + "/" + rel;
            return false;
        }
        replaceAll(*out, kBasePlaceholder, base);
        return true;
    };

    auto loadEntries = [&](const std::string& name, bool podcasts, std::vector<Entry>* entries,
                           std::unordered_map<std::string, std::size_t>* index) {
        std::string jsonText, tsvText;
        if (!read("catalogue/" + name + ".jsonl", &jsonText) ||
            !read("catalogue/" + name + ".tsv", &tsvText)) {
            return false;
        }
        auto records = lines(jsonText);
        auto rows = lines(tsvText);
        if (records.size() != rows.size()) {
            if (error) *error = "catalogue/" + name + ": record and index line counts differ";
            return false;
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto f = split(rows[i], '\t');
            Entry e;
            e.json = std::move(records[i]);
            if (podcasts) {
                // id, aliases, name, family, categories, language, rank, episodes
                if (f.size() < 8) continue;
                e.id = f[0];
                e.name = f[2];
                e.family = f[3];
                e.topics = splitList(f[4]);
                e.languages = splitList(f[5]);
                e.rank = std::atoi(f[6].c_str());
            } else {
                // id, aliases, name, family, genres, topics, city, country, languages, rank
                if (f.size() < 10) continue;
                e.id = f[0];
                e.name = f[2];
                e.family = f[3];
                e.genres = splitList(f[4]);
                e.topics = splitList(f[5]);
                e.city = f[6];
                e.country = f[7];
                e.languages = splitList(f[8]);
                e.rank = std::atoi(f[9].c_str());
            }
            (*index)[e.id] = entries->size();
            for (auto& alias : splitList(f[1])) (*index)[alias] = entries->size();
            entries->push_back(std::move(e));
        }
        return true;
    };

    if (!loadEntries("stations", false, &stations_, &stationIndex_) ||
        !loadEntries("podcasts", true, &podcasts_, &podcastIndex_)) {
        return false;
    }

    std::string episodeJson, episodeTsv;
    if (!read("catalogue/episodes.jsonl", &episodeJson) ||
        !read("catalogue/episodes.tsv", &episodeTsv)) {
        return false;
    }
    auto records = lines(episodeJson);
    auto rows = lines(episodeTsv);
    if (records.size() != rows.size()) {
        if (error) *error = "catalogue/episodes: record and index line counts differ";
        return false;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto f = split(rows[i], '\t');
        if (f.size() < 3) continue;
        Episode ep;
        ep.id = f[0];
        ep.parentId = f[1];
        ep.title = f[2];
        ep.json = std::move(records[i]);
        auto pos = ep.json.find("\"publishDate\":");
        if (pos != std::string::npos) ep.publishDate = std::atoll(ep.json.c_str() + pos + 14);
        episodeIndex_[ep.id] = episodes_.size();
        episodesByPodcast_[ep.parentId].push_back(episodes_.size());
        episodes_.push_back(std::move(ep));
    }

    std::string text;
    if (!read("catalogue/tags.tsv", &text)) return false;
    for (auto& row : lines(text)) {
        auto f = split(row, '\t');
        if (f.size() < 5) continue;
        Tag t;
        t.name = f[2];
        t.latitude = f[3].empty() ? 0 : std::atof(f[3].c_str());
        t.longitude = f[4].empty() ? 0 : std::atof(f[4].c_str());
        tags_[{f[0], f[1]}] = t;
    }
    if (!read("catalogue/lists.tsv", &text)) return false;
    for (auto& row : lines(text)) {
        auto f = split(row, '\t');
        if (f.size() < 4) continue;
        lists_[f[0]] = List{f[1] == "podcasts", f[2], splitList(f[3])};
    }
    if (!read("catalogue/songs.tsv", &text)) return false;
    for (auto& row : lines(text)) {
        auto f = split(row, '\t');
        if (f.size() >= 2) songs_.emplace_back(f[0], f[1]);
    }
    if (songs_.empty()) {
        if (error) *error = "catalogue/songs.tsv holds no songs";
        return false;
    }
    for (const char* name :
         {"catalogue/stations-tags.json", "catalogue/podcasts-tags.json",
          "catalogue/stations-recommendations.json", "catalogue/podcasts-recommendations.json",
          "account/bookmarks.json", "account/editorstips.json", "account/recommended.json"}) {
        if (!read(name, &text)) return false;
        staticAnswers_[name] = text;
    }
    return true;
}

std::string Catalogue::songAt(std::string_view stationId, std::int64_t slot) const {
    if (songs_.empty()) return {};
    // Each station rotates through ten songs of its own.
    const std::uint32_t h = catalogueHashOf(stationId);
    const std::int64_t index = ((slot % 10) + 10) % 10;
    const auto& song = songs_[(h + static_cast<std::uint32_t>(index) * 7u) % songs_.size()];
    return song.first + " - " + song.second;
}

std::string Catalogue::stationName(std::string_view id) const {
    if (auto* e = find(false, id)) return e->name;
    return std::string(id);
}

void Catalogue::notePlayed(std::string_view stationId, std::int64_t when) {
    const Entry* station = find(false, stationId);
    if (!station) return;
    std::lock_guard lock(historyMutex_);
    std::erase_if(history_, [&](const auto& played) { return played.first == station->id; });
    history_.insert(history_.begin(), {station->id, when});
    // As long a history as the directory keeps for an account.
    if (history_.size() > kRecentsLimit) history_.resize(kRecentsLimit);
}

Reply Catalogue::recents() const {
    std::vector<std::string> items;
    std::lock_guard lock(historyMutex_);
    for (const auto& [id, when] : history_) {
        const std::time_t t = static_cast<std::time_t>(when);
        std::tm utc{};
        gmtime_r(&t, &utc);
        char stamp[40];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S.000+0000", &utc);
        items.push_back("{\"name\":" + jsontext::quote(stationName(id)) + ",\"subdomain\":" +
                        jsontext::quote(id) + ",\"lastModified\":" + jsontext::quote(stamp) + "}");
    }
    return json(jsontext::array(items));
}

std::optional<std::int64_t> Catalogue::episodePublishDate(std::string_view episodeId) const {
    auto it = episodeIndex_.find(std::string(episodeId));
    if (it == episodeIndex_.end()) return std::nullopt;
    return episodes_[it->second].publishDate;
}

const Catalogue::Entry* Catalogue::find(bool podcasts, std::string_view id) const {
    const auto& index = podcasts ? podcastIndex_ : stationIndex_;
    auto it = index.find(std::string(id));
    if (it == index.end()) return nullptr;
    return podcasts ? &podcasts_[it->second] : &stations_[it->second];
}

std::string Catalogue::playables(bool /*podcasts*/, const std::vector<const Entry*>& all,
                                 const Params& params, std::string_view extra) const {
    const long long offset = std::max(0LL, intParam(params, "offset", 0));
    const long long count = std::clamp(intParam(params, "count", 50), 0LL, 1000LL);
    std::vector<std::string> page;
    for (long long i = offset; i < static_cast<long long>(all.size()) && i < offset + count; ++i) {
        page.push_back(all[static_cast<std::size_t>(i)]->json);
    }
    std::string body =
        "{\"playables\":" + jsontext::array(page) + ",\"totalCount\":" + std::to_string(all.size());
    if (!extra.empty()) {
        body += ',';
        body += extra;
    }
    body += '}';
    return body;
}

std::string Catalogue::episodePage(const std::vector<const Episode*>& all,
                                   const Params& params) const {
    const long long offset = std::max(0LL, intParam(params, "offset", 0));
    const long long count = std::clamp(intParam(params, "count", 20), 0LL, 1000LL);
    std::vector<std::string> page;
    for (long long i = offset; i < static_cast<long long>(all.size()) && i < offset + count; ++i) {
        page.push_back(all[static_cast<std::size_t>(i)]->json);
    }
    return "{\"episodes\":" + jsontext::array(page) +
           ",\"totalCount\":" + std::to_string(all.size()) + "}";
}

Reply Catalogue::directory(std::string_view method, std::string_view path,
                           const Params& params) const {
    auto parts = split(path.substr(path.empty() || path[0] != '/' ? 0 : 1), '/');
    while (!parts.empty() && parts.back().empty()) parts.pop_back();
    if (parts.empty()) return notFound(path);
    const std::string& root = parts[0];
    const bool podcasts = root == "podcasts";
    const bool stations = root == "stations";

    if (method == "PUT") {
        if (stations && parts.size() == 2 && parts[1] == "now-playing") return json("{}");
        if (root == "user" && parts.size() == 3 && parts[1] == "podcasts" &&
            parts[2] == "favourites") {
            return json("{\"podcastIds\":" + jsontext::quote(param(params, "podcastIds")) + "}");
        }
        if (root == "subscriptions" && parts.size() == 2 && parts[1] == "podcasts") {
            return json("{\"status\":\"ok\"}");
        }
        return notFound(path);
    }
    if (method != "GET" && method != "HEAD") {
        return json("{\"error\":\"Method not allowed\"}", 405);
    }
    if (!stations && !podcasts) return notFound(path);

    if (parts.size() == 2) {
        const std::string& what = parts[1];
        if (what == "tags") {
            return json(staticAnswers_.at(stations ? "catalogue/stations-tags.json"
                                                   : "catalogue/podcasts-tags.json"));
        }
        if (what == "details") return details(podcasts, params);
        if (what == "recommendations") {
            return json(staticAnswers_.at(stations ? "catalogue/stations-recommendations.json"
                                                   : "catalogue/podcasts-recommendations.json"));
        }
        if (what == "list-by-system-name") return listBySystemName(podcasts, params);
        if (what == "by-tag") return byTag(podcasts, params);
        if (what == "search") return search(podcasts, params);
        if (stations && what == "local") return local(params);
        if (stations && what == "all") return letter(params);
        if (stations && what == "now-playing") return nowPlaying(params);
    }
    if (stations && parts.size() == 3) {
        if (parts[2] == "similar" || parts[2] == "family") {
            return related(parts[1], parts[2], params);
        }
        if (parts[2] == "songs") return songs(parts[1]);
    }
    if (podcasts && parts.size() == 3 && parts[1] == "by-author") return byAuthor(parts[2], params);
    if (podcasts && parts.size() == 3 && parts[1] == "episodes") {
        if (parts[2] == "by-podcast-ids") return episodesOf(params);
        if (parts[2] == "by-episode-ids") return episodesById(params);
        if (parts[2] == "search") return episodeSearch(params);
    }
    if (podcasts && parts.size() == 4 && parts[1] == "category" && parts[3] == "charts") {
        return categoryCharts(parts[2], params);
    }
    return notFound(path);
}

Reply Catalogue::countryApi(std::string_view path, const Params& /*params*/) const {
    if (path == "user/recents") return recents();
    if (path == "user/bookmarks") return json(staticAnswers_.at("account/bookmarks.json"));
    if (path == "search/editorstips") return json(staticAnswers_.at("account/editorstips.json"));
    if (path == "search/recommended") return json(staticAnswers_.at("account/recommended.json"));
    return notFound(path);
}

Reply Catalogue::details(bool podcasts, const Params& params) const {
    std::vector<std::string> records;
    for (const auto& id : splitList(param(params, podcasts ? "podcastIds" : "stationIds"))) {
        if (auto* e = find(podcasts, id)) records.push_back(e->json);
    }
    return json(jsontext::array(records));
}

Reply Catalogue::local(const Params& params) const {
    // Nearest city to the given position (Berlin without one); its stations first, then
    // the rest of its country by distance.
    auto lat = param(params, "latitude"), lon = param(params, "longitude");
    const Tag* origin = nullptr;
    std::string originCity;
    double bestDistance = 1e18;
    for (const auto& [key, tag] : tags_) {
        if (key.first != "cities") continue;
        if (lat.empty() || lon.empty()) {
            if (key.second == "BERLIN") origin = &tag, originCity = key.second;
            continue;
        }
        const double d = std::hypot(tag.latitude - std::atof(lat.c_str()),
                                    tag.longitude - std::atof(lon.c_str()));
        if (d < bestDistance) bestDistance = d, origin = &tag, originCity = key.second;
    }
    std::string country;
    for (const auto& e : stations_) {
        if (e.city == originCity) {
            country = e.country;
            break;
        }
    }
    std::vector<const Entry*> all;
    for (const auto& e : stations_) {
        if (e.country == country && !country.empty()) all.push_back(&e);
    }
    auto distance = [&](const Entry* e) {
        if (e->city == originCity || !origin) return 0.0;
        auto it = tags_.find({"cities", e->city});
        if (it == tags_.end()) return 1e9;
        return std::hypot(it->second.latitude - origin->latitude,
                          it->second.longitude - origin->longitude);
    };
    std::stable_sort(all.begin(), all.end(), [&](const Entry* a, const Entry* b) {
        const double da = distance(a), db = distance(b);
        return da != db ? da < db : a->rank < b->rank;
    });
    return json(playables(false, all, params));
}

Reply Catalogue::related(const std::string& id, const std::string& relation,
                         const Params& params) const {
    const Entry* owner = find(false, id);
    if (!owner) return notFound(id);
    std::vector<const Entry*> all;
    for (const auto& e : stations_) {
        if (relation == "family") {
            if (e.family == owner->family) all.push_back(&e);
        } else if (&e != owner && !owner->genres.empty() && contains(e.genres, owner->genres[0])) {
            all.push_back(&e);
        }
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Entry* a, const Entry* b) { return a->rank < b->rank; });
    return json(playables(false, all, params));
}

Reply Catalogue::songs(const std::string& id) const {
    const Entry* station = find(false, id);
    if (!station) return notFound(id);
    const std::int64_t slot = slot_ ? slot_() : 0;
    std::vector<std::string> items;
    for (int k = 0; k < 10; ++k) {
        auto raw = songAt(station->id, slot - k);
        auto dash = raw.find(" - ");
        items.push_back("{\"artist\":" + jsontext::quote(raw.substr(0, dash)) +
                        ",\"title\":" + jsontext::quote(raw.substr(dash + 3)) +
                        ",\"rawInfo\":" + jsontext::quote(raw) + "}");
    }
    return json(jsontext::array(items));
}

Reply Catalogue::letter(const Params& params) const {
    const std::string character = lower(param(params, "character"));
    std::vector<const Entry*> all;
    for (const auto& e : stations_) {
        const char first = firstLetter(e.name);
        const bool isLetter = first >= 'a' && first <= 'z';
        if (character == "0" ? !isLetter
                             : (isLetter && character.size() == 1 && character[0] == first)) {
            all.push_back(&e);
        }
    }
    const long long offset = std::max(0LL, intParam(params, "offset", 0));
    const long long count = std::clamp(intParam(params, "count", 100), 0LL, 1000LL);
    std::vector<std::string> page;
    for (long long i = offset; i < static_cast<long long>(all.size()) && i < offset + count; ++i) {
        const Entry* e = all[static_cast<std::size_t>(i)];
        page.push_back("{\"id\":" + jsontext::quote(e->id) +
                       ",\"name\":" + jsontext::quote(e->name) + "}");
    }
    return json("{\"playables\":" + jsontext::array(page) +
                ",\"totalCount\":" + std::to_string(all.size()) + "}");
}

Reply Catalogue::listBySystemName(bool podcasts, const Params& params) const {
    const std::string name = param(params, "systemName");
    auto it = lists_.find(name);
    if (it == lists_.end() || it->second.podcasts != podcasts) return notFound(name);
    std::vector<const Entry*> all;
    for (const auto& id : it->second.ids) {
        if (auto* e = find(podcasts, id)) all.push_back(e);
    }
    const long long expires = static_cast<long long>(std::time(nullptr)) + 3600;
    return json(playables(podcasts, all, params,
                          "\"systemName\":" + jsontext::quote(name) +
                              ",\"title\":" + jsontext::quote(it->second.title) +
                              ",\"expirationDate\":" + std::to_string(expires)));
}

Reply Catalogue::categoryCharts(const std::string& slug, const Params& params) const {
    std::vector<const Entry*> all;
    if (slug == "podcasts") {
        // The ranked charts over every category.
        auto it = lists_.find("PODCASTS_TOP");
        if (it != lists_.end()) {
            for (const auto& id : it->second.ids) {
                if (auto* e = find(true, id)) all.push_back(e);
            }
        }
        return json(playables(
            true, all, params,
            "\"title\":" + jsontext::quote(it != lists_.end() ? it->second.title : "Charts")));
    }
    std::string known;
    for (const auto& [key, tag] : tags_) {
        if (key.first == "categories" && categorySlug(key.second) == slug) known = key.second;
    }
    if (!known.empty()) {
        for (const auto& e : podcasts_) {
            if (contains(e.topics, known)) all.push_back(&e);
        }
        std::stable_sort(all.begin(), all.end(),
                         [](const Entry* a, const Entry* b) { return a->rank < b->rank; });
    }
    return json(playables(
        true, all, params,
        "\"searchTag\":{\"systemName\":" + jsontext::quote(known.empty() ? "" : slug) + "}"));
}

Reply Catalogue::byTag(bool podcasts, const Params& params) const {
    const std::string type = param(params, "tagType");
    const std::string system = param(params, "systemName");
    const bool known = tags_.count({type, system}) > 0;
    std::vector<const Entry*> all;
    if (known) {
        for (const auto& e : podcasts ? podcasts_ : stations_) {
            bool match = false;
            if (type == "genres")
                match = contains(e.genres, system);
            else if (type == "topics" || type == "categories")
                match = contains(e.topics, system);
            else if (type == "languages")
                match = contains(e.languages, system);
            else if (type == "cities")
                match = e.city == system;
            else if (type == "countries")
                match = e.country == system;
            if (match) all.push_back(&e);
        }
        std::stable_sort(all.begin(), all.end(),
                         [](const Entry* a, const Entry* b) { return a->rank < b->rank; });
    }
    return json(playables(podcasts, all, params,
                          "\"searchTag\":{\"systemName\":" + jsontext::quote(known ? system : "") +
                              ",\"tagType\":" + jsontext::quote(type) + "}"));
}

Reply Catalogue::nowPlaying(const Params& params) const {
    const std::int64_t slot = slot_ ? slot_() : 0;
    std::vector<std::string> items;
    for (const auto& id : splitList(param(params, "stationIds"))) {
        const Entry* e = find(false, id);
        if (!e) continue;
        items.push_back("{\"stationId\":" + jsontext::quote(e->id) +
                        ",\"title\":" + jsontext::quote(songAt(e->id, slot)) + "}");
    }
    return json(jsontext::array(items));
}

Reply Catalogue::byAuthor(const std::string& family, const Params& params) const {
    std::vector<const Entry*> all;
    for (const auto& e : podcasts_) {
        if (e.family == family) all.push_back(&e);
    }
    return json(playables(true, all, params));
}

Reply Catalogue::episodesOf(const Params& params) const {
    std::vector<const Episode*> all;
    for (const auto& id : splitList(param(params, "podcastIds"))) {
        auto it = episodesByPodcast_.find(id);
        if (it == episodesByPodcast_.end()) continue;
        for (auto index : it->second) all.push_back(&episodes_[index]);
    }
    std::stable_sort(all.begin(), all.end(), [](const Episode* a, const Episode* b) {
        return a->publishDate > b->publishDate;
    });
    return json(episodePage(all, params));
}

Reply Catalogue::episodesById(const Params& params) const {
    std::vector<const Episode*> all;
    for (const auto& id : splitList(param(params, "episodeIds"))) {
        auto it = episodeIndex_.find(id);
        if (it != episodeIndex_.end()) all.push_back(&episodes_[it->second]);
    }
    return json(episodePage(all, params));
}

Reply Catalogue::search(bool podcasts, const Params& params) const {
    const std::string query = lower(param(params, "query"));
    const auto languages = splitList(param(params, "langTags"));
    std::vector<const Entry*> all;
    for (const auto& e : podcasts ? podcasts_ : stations_) {
        if (query.empty() || lower(e.name).find(query) == std::string::npos) continue;
        if (podcasts && !languages.empty()) {
            bool any = false;
            for (const auto& l : e.languages) any = any || contains(languages, l);
            if (!any) continue;
        }
        all.push_back(&e);
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Entry* a, const Entry* b) { return a->rank < b->rank; });
    return json(playables(podcasts, all, params));
}

Reply Catalogue::episodeSearch(const Params& params) const {
    const std::string query = lower(param(params, "query"));
    const long long from = intParam(params, "from", 0);
    const auto languages = splitList(param(params, "langTags"));
    std::vector<const Episode*> all;
    for (const auto& ep : episodes_) {
        if (query.empty() || lower(ep.title).find(query) == std::string::npos) continue;
        if (from > 0 && ep.publishDate < from) continue;
        if (!languages.empty()) {
            const Entry* parent = find(true, ep.parentId);
            bool any = false;
            for (const auto& l : parent ? parent->languages : std::vector<std::string>{}) {
                any = any || contains(languages, l);
            }
            if (!any) continue;
        }
        all.push_back(&ep);
    }
    std::stable_sort(all.begin(), all.end(), [](const Episode* a, const Episode* b) {
        return a->publishDate > b->publishDate;
    });
    return json(episodePage(all, params));
}

}  // namespace devbackend
