/*
 * Converts match records from JSON and back. Reading goes through decode, which keeps absent
 * fields absent; a single record read from text or a URL then passes through the constructor,
 * which fills in defaults, while array elements skip that step. Failures inside the decoding steps
 * are thrown as DecodingFailure and leave through fc::guarded as the error of a Result. Writing
 * emits only the fields that are set, so the way a record was read decides which keys come out
 * again.
 */
#include "football/Match.h"

#include "football/FootballCoding.h"
#include "foundation/Dictionary.h"
#include "foundation/JSON.h"

namespace tunora {

using foundation::Value;
namespace fc = football_coding;

namespace {

constexpr const char* kRoundSlugKey = "round_slug";

// Throws when the team is there but does not decode, so a broken team fails the whole match
// instead of passing for an absent one. Call it only inside fc::guarded.
std::optional<Team> optTeam(const Value& o, std::string_view key) {
    const Value* v = fc::optObject(o, key);
    if (!v) return std::nullopt;
    auto team = Team::decode(*v);
    if (!team.ok()) throw fc::DecodingFailure{team.error()};
    return std::move(team).value();
}

// An unset value adds no key at all, whereas an empty text is set and is written as "".
void putText(foundation::Dictionary& d, const char* key, const std::optional<std::string>& v) {
    if (v) d.insert_or_assign(key, Value(*v));
}

void putInteger(foundation::Dictionary& d, const char* key, const std::optional<long long>& v) {
    if (v) d.insert_or_assign(key, Value(*v));
}

}  // namespace

// Afterwards only the two teams can still be unset: missing texts become "" and a missing round
// slug becomes JSONNull, which encoded() writes as an explicit null.
Match::Match(long long id, std::optional<std::string> name, std::optional<std::string> seasonID,
             std::optional<std::string> streamURL, std::optional<std::string> startDate,
             std::optional<std::string> leagueID, std::optional<std::string> status,
             long long playday, std::optional<JSONNull> roundSlug, std::optional<std::string> apiID,
             std::optional<Team> homeTeam, std::optional<Team> awayTeam)
    : id_(id),
      name_(name.value_or("")),
      seasonID_(seasonID.value_or("")),
      streamURL_(streamURL.value_or("")),
      startDate_(startDate.value_or("")),
      leagueID_(leagueID.value_or("")),
      status_(status.value_or("")),
      playday_(playday),
      roundSlug_(roundSlug.value_or(JSONNull{})),
      apiID_(apiID.value_or("")),
      homeTeam_(std::move(homeTeam)),
      awayTeam_(std::move(awayTeam)) {}

foundation::Result<Match> Match::decode(const Value& json) {
    return fc::guarded([&] {
        const Value& o = fc::object(json, "Match");
        Match m;
        m.id_ = fc::optInteger(o, "id");
        m.name_ = fc::optText(o, "name");
        m.seasonID_ = fc::optText(o, "season_id");
        m.streamURL_ = fc::optText(o, "stream_url");
        m.startDate_ = fc::optText(o, "start_date");
        m.leagueID_ = fc::optText(o, "league_id");
        m.status_ = fc::optText(o, "status");
        m.playday_ = fc::optInteger(o, "playday");
        // The slug is only checked, never stored: roundSlug_ stays unset here, so encoding a match
        // straight from decode leaves round_slug out.
        const Value& slug = o[kRoundSlugKey];
        if (!slug.isNil())
            throw fc::DecodingFailure{
                {fc::kErrorDomain, fc::kCorruptCode, "Wrong type for JSONNull"}};
        m.apiID_ = fc::optText(o, "api_id");
        m.homeTeam_ = optTeam(o, "home_team");
        m.awayTeam_ = optTeam(o, "away_team");
        return m;
    });
}

// Parses, decodes, then rebuilds the record through the constructor. A text of {"id":7} thus gives
// id 7, playday 0, empty texts and no teams, and differs under == from the same object read by
// decodeArray, where those fields stay unset.
foundation::Result<Match> Match::initWithData(std::string_view data) {
    auto json = fc::guarded([&] { return fc::parse(data); });
    if (!json.ok()) return json.error();
    auto m = decode(*json);
    if (!m.ok()) return m.error();
    return Match(m->id_.value_or(0), m->name_, m->seasonID_, m->streamURL_, m->startDate_,
                 m->leagueID_, m->status_, m->playday_.value_or(0), m->roundSlug_, m->apiID_,
                 m->homeTeam_, m->awayTeam_);
}

foundation::Result<Match> Match::initFromURL(std::string_view url) {
    auto data = fc::readURL(url);
    if (!data.ok()) return data.error();
    return initWithData(*data);
}

Value Match::encoded() const {
    foundation::Dictionary d;
    putInteger(d, "id", id_);
    putText(d, "name", name_);
    putText(d, "season_id", seasonID_);
    putText(d, "stream_url", streamURL_);
    putText(d, "start_date", startDate_);
    putText(d, "league_id", leagueID_);
    putText(d, "status", status_);
    putInteger(d, "playday", playday_);
    // JSONNull carries no value, so being set is all that matters here.
    if (roundSlug_) d.insert_or_assign(kRoundSlugKey, Value::jsonNull());
    putText(d, "api_id", apiID_);
    if (homeTeam_) d.insert_or_assign("home_team", homeTeam_->encoded());
    if (awayTeam_) d.insert_or_assign("away_team", awayTeam_->encoded());
    return Value(std::move(d));
}

foundation::Result<std::string> Match::jsonData() const {
    return foundation::json::write(encoded());
}

foundation::Result<std::vector<Match>> Match::decodeArray(std::string_view data) {
    return fc::guarded([&] {
        const Value json = fc::parse(data);
        if (!json.isArray())
            throw fc::DecodingFailure{{fc::kErrorDomain, fc::kCorruptCode,
                                       "Expected to decode Array<Match> but found another type."}};
        std::vector<Match> matches;
        matches.reserve(json.arrayValue().size());
        for (const Value& element : json.arrayValue()) {
            auto m = decode(element);
            // decode has its own guard and returns its error, so it is thrown again to leave the
            // loop. If the second of three elements is bad, the first is discarded too and the
            // caller gets only the error.
            if (!m.ok()) throw fc::DecodingFailure{m.error()};
            matches.push_back(std::move(m).value());
        }
        return matches;
    });
}

std::string Match::encodeArray(const std::vector<Match>& matches) {
    foundation::Array items;
    items.reserve(matches.size());
    for (const auto& m : matches) items.push_back(m.encoded());
    return foundation::json::write(Value(std::move(items)));
}

}  // namespace tunora
