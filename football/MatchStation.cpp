#include "football/ImageLoader.h"
#include "football/Match.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"

namespace tunora {

using foundation::Value;

namespace {

constexpr double kScreenScale = 2;

std::string textOr(const std::optional<std::string>& v) { return v.value_or(""); }

Value streams(const Match& m) {
    return Value::array({Value::dictionary({{"url", Value(textOr(m.streamURL()))},
                                            {"contentFormat", Value("mp3")},
                                            {"status", Value("VALID")}})});
}

}  // namespace

Value Match::station() const {
    return Value::dictionary({{"id", Value(textOr(apiID_))},
                              {"name", Value(textOr(name_))},
                              {"type", Value(0)},
                              {"logo300", Value(stationImageData())},
                              {"streams", streams(*this)},
                              {"hasValidStreams", Value(true)},
                              {"country", Value("Deutschland")},
                              {"continent", Value("Europa")},
                              {"startDate", Value(textOr(startDate_))},
                              {"status", Value(textOr(status_))},
                              {"apiID", Value(textOr(apiID_))},
                              {"playday", Value(std::to_string(playday_.value_or(0)))}});
}

Value Match::playinfo() const {
    const Value name = name_ ? Value(*name_) : Value();
    return Value::dictionary(
        {{"station",
          Value::dictionary(
              {{"logo175Data", Value(stationImageData())},
               {"logo300URL", Value(homeTeam_ ? homeTeam_->logoURL() : "")},
               {"name", Value(textOr(name_))},
               {"type", Value(0)},
               {"subdomain", Value("bundesliga")},
               {"hasValidStreams", Value(true)},
               {"streams", streams(*this)},
               {"nowPlaying", Value::dictionary({{"songTitle", name}, {"streamTitle", name}})}})}});
}

std::shared_ptr<ui::Image> Match::stationImage() const {
    auto& loader = ImageLoader::shared();
    // Both come decoded from their stored bytes (or are the placeholder).
    auto home = loader.cachedImageFor(homeTeam_ ? homeTeam_->logoURL() : "");
    auto away = loader.cachedImageFor(awayTeam_ ? awayTeam_->logoURL() : "");
    if (!home) return ImageLoader::placeholder();
    // An away logo that cannot be read shows the league logo in its place.
    if (!away) away = ImageLoader::placeholder();
    const ui::Size h = home->size(), a = away->size();
    ui::ImageContext context({h.width + a.width, h.height}, kScreenScale, false);
    context.drawImage(*home, {0, h.height / 4, (h.width + a.width) / 2, h.height / 2});
    context.drawImage(*away, {h.width, h.height / 4, a.width, h.height / 2});
    return context.image();
}

std::vector<std::uint8_t> Match::stationImageData() const {
    auto png = stationImage()->pngData();
    return png.ok() ? *png : std::vector<std::uint8_t>();
}

}  // namespace tunora
