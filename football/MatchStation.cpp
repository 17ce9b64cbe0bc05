/*
 * Turns a football match into the dictionaries used for a radio station entry and for its playing
 * information, and draws the station picture from the two team logos. Both dictionaries carry that
 * picture as PNG bytes and share the same stream list. The logos come from the shared image
 * loader; the drawn bytes are kept in a static, mutex-guarded map keyed by the pair of decoded
 * logos, so building the dictionaries again for the same pair skips drawing and encoding.
 */
#include <map>
#include <mutex>

#include "football/ImageLoader.h"
#include "football/Match.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"

namespace tunora {

using foundation::Value;

namespace {

constexpr double kScreenScale = 2;

std::string matchStationTextOr(const std::optional<std::string>& v) { return v.value_or(""); }

// One-element list: contentFormat and status are constants, so a match without a stream URL still
// yields an entry, with an empty url.
Value streams(const Match& m) {
    return Value::array({Value::dictionary({{"url", Value(matchStationTextOr(m.streamURL()))},
                                            {"contentFormat", Value("mp3")},
                                            {"status", Value("VALID")}})});
}

}  // namespace

// Absent texts become empty strings and an absent playday becomes the text "0", so each key is
// present whatever the match lacks. `id` and `apiID` carry the same value.
Value Match::station() const {
    return Value::dictionary({{"id", Value(matchStationTextOr(apiID_))},
                              {"name", Value(matchStationTextOr(name_))},
                              {"type", Value(0)},
                              {"logo300", Value(stationImageData())},
                              {"streams", streams(*this)},
                              {"hasValidStreams", Value(true)},
                              {"country", Value("Deutschland")},
                              {"continent", Value("Europa")},
                              {"startDate", Value(matchStationTextOr(startDate_))},
                              {"status", Value(matchStationTextOr(status_))},
                              {"apiID", Value(matchStationTextOr(apiID_))},
                              {"playday", Value(std::to_string(playday_.value_or(0)))}});
}

Value Match::playinfo() const {
    // Unlike the station name below, which falls back to an empty string, the now-playing titles
    // get a null Value when the match has no name.
    const Value name = name_ ? Value(*name_) : Value();
    return Value::dictionary(
        {{"station",
          Value::dictionary(
              {{"logo175Data", Value(stationImageData())},
               {"logo300URL", Value(homeTeam_ ? homeTeam_->logoURL() : "")},
               {"name", Value(matchStationTextOr(name_))},
               {"type", Value(0)},
               {"subdomain", Value("bundesliga")},
               {"hasValidStreams", Value(true)},
               {"streams", streams(*this)},
               {"nowPlaying", Value::dictionary({{"songTitle", name}, {"streamTitle", name}})}})}});
}

namespace {

// Without a home logo the result is the placeholder alone, not a pair.
std::shared_ptr<ui::Image> drawPair(std::shared_ptr<ui::Image> home,
                                    std::shared_ptr<ui::Image> away) {
    if (!home) return ImageLoader::placeholder();
    // An away logo that cannot be read shows the league logo in its place.
    if (!away) away = ImageLoader::placeholder();
    const ui::Size h = home->size(), a = away->size();
    // Two logos of 100 by 100 give a canvas of 200 by 100: home fills x 0 to 100, away x 100 to
    // 200, both from y 25 to 75.
    ui::ImageContext context({h.width + a.width, h.height}, kScreenScale, false);
    context.drawImage(*home, {0, h.height / 4, (h.width + a.width) / 2, h.height / 2});
    context.drawImage(*away, {h.width, h.height / 4, a.width, h.height / 2});
    return context.image();
}

using LogoPair = std::pair<std::shared_ptr<ui::Image>, std::shared_ptr<ui::Image>>;

}  // namespace

// Both come decoded from their stored bytes (or are the placeholder).
static LogoPair logos(const std::optional<Team>& home, const std::optional<Team>& away) {
    auto& loader = ImageLoader::shared();
    return {loader.cachedImageFor(home ? home->logoURL() : ""),
            loader.cachedImageFor(away ? away->logoURL() : "")};
}

// Draws anew on each call; only stationImageData() goes through the map of drawn pairs.
std::shared_ptr<ui::Image> Match::stationImage() const {
    auto [home, away] = logos(homeTeam_, awayTeam_);
    return drawPair(home, away);
}

std::vector<std::uint8_t> Match::stationImageData() const {
    // Every ingest draws every match's image again; the loader hands out the same decoded
    // logo for the same bytes, so a pair drawn once is kept by its two images.
    static std::mutex mutex;
    // Keys compare by pointer, not by picture content. Each key also owns its two images, so their
    // addresses cannot be reused by other logos while the entry exists.
    static std::map<LogoPair, std::vector<std::uint8_t>> drawn;
    const LogoPair pair = logos(homeTeam_, awayTeam_);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (auto it = drawn.find(pair); it != drawn.end()) return it->second;
    }
    // Drawn outside the lock so that other threads are not held up. Two threads may draw the same
    // new pair at once; the later one overwrites the entry.
    auto png = drawPair(pair.first, pair.second)->pngData();
    // A failed encoding is kept as empty bytes too, and is returned for this pair until the map is
    // cleared.
    std::vector<std::uint8_t> bytes = png.ok() ? *png : std::vector<std::uint8_t>();
    std::lock_guard<std::mutex> lock(mutex);
    // Checked before inserting, so the map holds at most 257 pairs and is then emptied as a whole.
    if (drawn.size() > 256) drawn.clear();
    drawn[pair] = bytes;
    return bytes;
}

}  // namespace tunora
