// Answers of the football content service, read as a match list and as a score overview:
// what reads writes back to text that reads as the same records.
#include <cstdlib>
#include <string_view>

#include "FuzzDriver.h"
#include "football/Match.h"
#include "football/Score.h"
#include "football/Strapi.h"
#include "foundation/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (foundation::log::setStderrEnabled(false), true);
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto matches = tunora::Match::decodeArray(text); matches.ok()) {
        auto again = tunora::Match::decodeArray(tunora::Match::encodeArray(matches.value()));
        if (!again.ok() || again.value() != matches.value()) std::abort();
        (void)tunora::Strapi::conferenceStartDate(matches.value());
    }
    if (auto scores = tunora::Score::decodeArray(text); scores.ok()) {
        for (const auto& score : scores.value()) {
            auto json = score.jsonData();
            if (!json.ok()) continue;  // text that is not UTF-8 is not written
            auto again = tunora::Score::initWithData(json.value());
            if (!again.ok() || !(again.value() == score)) std::abort();
            if (score.results() && score.results()->full()) {
                const auto& full = *score.results()->full();
                if (full.teamHome()) (void)tunora::Strapi::goals(*full.teamHome());
                if (full.teamAway()) (void)tunora::Strapi::goals(*full.teamAway());
            }
        }
    }
    return 0;
}
