#pragma once
// One match of the season as the football service publishes it. Immutable; every field may
// be absent. Records decoded as elements of an answer keep absent fields absent; the
// designated constructor (and initWithData) fill in defaults.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "football/Team.h"
#include "foundation/Result.h"
#include "foundation/Value.h"

namespace ui {
class Image;
}

namespace tunora {

// Stands for a JSON null: decodes only from null, encodes as null.
struct JSONNull {
    bool operator==(const JSONNull&) const = default;
};

class Match {
public:
    // Text arguments given as nullopt become empty text; id and playday are always present.
    Match(long long id, std::optional<std::string> name, std::optional<std::string> seasonID,
          std::optional<std::string> streamURL, std::optional<std::string> startDate,
          std::optional<std::string> leagueID, std::optional<std::string> status, long long playday,
          std::optional<JSONNull> roundSlug, std::optional<std::string> apiID,
          std::optional<Team> homeTeam, std::optional<Team> awayTeam);

    const std::optional<long long>& id() const { return id_; }
    const std::optional<std::string>& name() const { return name_; }
    const std::optional<std::string>& seasonID() const { return seasonID_; }
    const std::optional<std::string>& streamURL() const { return streamURL_; }
    const std::optional<std::string>& startDate() const { return startDate_; }
    const std::optional<std::string>& leagueID() const { return leagueID_; }
    const std::optional<std::string>& status() const { return status_; }
    const std::optional<long long>& playday() const { return playday_; }
    const std::optional<JSONNull>& roundSlug() const { return roundSlug_; }
    const std::optional<std::string>& apiID() const { return apiID_; }
    const std::optional<Team>& homeTeam() const { return homeTeam_; }
    const std::optional<Team>& awayTeam() const { return awayTeam_; }

    // Strict decoding of one object; absent fields stay absent.
    static foundation::Result<Match> decode(const foundation::Value& json);
    // Decoding, then the designated constructor's defaults.
    static foundation::Result<Match> initWithData(std::string_view data);
    static foundation::Result<Match> initFromURL(std::string_view url);
    foundation::Value encoded() const;
    foundation::Result<std::string> jsonData() const;
    bool operator==(const Match&) const = default;

    // What the catalogue and the player make of a match (MatchStation.cpp): its station
    // dictionary, its play info, and its image of both club logos side by side (the league
    // logo for a club whose logo is not cached).
    foundation::Value station() const;
    foundation::Value playinfo() const;
    std::shared_ptr<ui::Image> stationImage() const;
    std::vector<std::uint8_t> stationImageData() const;

    // A matches answer: a JSON array of matches; one bad element fails the whole answer.
    static foundation::Result<std::vector<Match>> decodeArray(std::string_view data);
    static std::string encodeArray(const std::vector<Match>& matches);

private:
    Match() = default;
    std::optional<long long> id_;
    std::optional<std::string> name_, seasonID_, streamURL_, startDate_, leagueID_, status_;
    std::optional<long long> playday_;
    std::optional<JSONNull> roundSlug_;
    std::optional<std::string> apiID_;
    std::optional<Team> homeTeam_, awayTeam_;
};

}  // namespace tunora
