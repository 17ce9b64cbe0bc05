/*
 * Decodes the score answer of the football service into typed objects and encodes them back to
 * JSON. Raw text or the content of a URL is parsed to a Value first, then each type's decode()
 * picks its keys and hands nested objects to the decode() of the part. Failures inside a decode
 * are thrown as DecodingFailure and leave through fc::guarded as an error Result. Encoding walks
 * the same tree and leaves out absent fields.
 */
#include "football/Score.h"

#include "football/FootballCoding.h"
#include "foundation/Dictionary.h"
#include "foundation/JSON.h"

namespace tunora {

using foundation::Value;
namespace fc = football_coding;

namespace {

// Only the parsing needs guarding here, because T::decode guards itself and already returns a
// Result.
template <class T>
foundation::Result<T> fromData(std::string_view data) {
    auto json = fc::guarded([&] { return fc::parse(data); });
    if (!json.ok()) return json.error();
    return T::decode(*json);
}

// A read error is returned as it is; otherwise the text takes the same way as in fromData().
template <class T>
foundation::Result<T> fromURL(std::string_view url) {
    auto data = fc::readURL(url);
    if (!data.ok()) return data.error();
    return fromData<T>(*data);
}

// Decodes an optional part. An absent part gives nullopt, but a part that is there and malformed
// fails the enclosing object as well.
template <class T>
std::optional<T> nested(const Value& o, std::string_view key) {
    const Value* v = fc::optObject(o, key);
    if (!v) return std::nullopt;
    auto r = T::decode(*v);
    // The part's decode() has already turned its failure into a Result, so it is thrown again for
    // the guarded() of the caller to catch.
    if (!r.ok()) throw fc::DecodingFailure{r.error()};
    return std::move(r).value();
}

// Skips the key entirely when there is no value, so an absent field is not written as null.
template <class V>
void put(foundation::Dictionary& d, const char* key, const std::optional<V>& v) {
    if (v) d.insert_or_assign(key, Value(*v));
}

}  // namespace

foundation::Result<Full> Full::decode(const Value& json) {
    return fc::guarded([&] {
        // fc::object gets the type name along with the JSON; the fields are then read from the
        // object it returns.
        const Value& o = fc::object(json, "Full");
        return Full(fc::optText(o, "team_away"), fc::optText(o, "team_home"));
    });
}
foundation::Result<Full> Full::initWithData(std::string_view d) { return fromData<Full>(d); }
foundation::Result<Full> Full::initFromURL(std::string_view u) { return fromURL<Full>(u); }
// Uses the same keys as decode(), so a renamed key has to change in both places.
Value Full::encoded() const {
    foundation::Dictionary d;
    put(d, "team_away", teamAway_);
    put(d, "team_home", teamHome_);
    return Value(std::move(d));
}
foundation::Result<std::string> Full::jsonData() const {
    return foundation::json::write(encoded());
}

foundation::Result<Results> Results::decode(const Value& json) {
    return fc::guarded([&] {
        const Value& o = fc::object(json, "Results");
        return Results(nested<Full>(o, "full"));
    });
}
foundation::Result<Results> Results::initWithData(std::string_view d) {
    return fromData<Results>(d);
}
foundation::Result<Results> Results::initFromURL(std::string_view u) { return fromURL<Results>(u); }
Value Results::encoded() const {
    foundation::Dictionary d;
    // Nested parts encode themselves; put() only handles values that a Value can be built from
    // directly.
    if (full_) d.insert_or_assign("full", full_->encoded());
    return Value(std::move(d));
}
foundation::Result<std::string> Results::jsonData() const {
    return foundation::json::write(encoded());
}

foundation::Result<TimeDetails> TimeDetails::decode(const Value& json) {
    return fc::guarded([&] {
        const Value& o = fc::object(json, "TimeDetails");
        // Filled field by field through the private default constructor, which a static member may
        // use.
        TimeDetails t;
        t.injuryTime2_ = fc::optInteger(o, "injuryTime2");
        t.injuryTime1_ = fc::optInteger(o, "injuryTime1");
        t.currentPeriodStartTimestamp_ = fc::optInteger(o, "currentPeriodStartTimestamp");
        return t;
    });
}
foundation::Result<TimeDetails> TimeDetails::initWithData(std::string_view d) {
    return fromData<TimeDetails>(d);
}
foundation::Result<TimeDetails> TimeDetails::initFromURL(std::string_view u) {
    return fromURL<TimeDetails>(u);
}
Value TimeDetails::encoded() const {
    foundation::Dictionary d;
    put(d, "injuryTime2", injuryTime2_);
    put(d, "injuryTime1", injuryTime1_);
    put(d, "currentPeriodStartTimestamp", currentPeriodStartTimestamp_);
    return Value(std::move(d));
}
foundation::Result<std::string> TimeDetails::jsonData() const {
    return foundation::json::write(encoded());
}

foundation::Result<Score> Score::decode(const Value& json) {
    return fc::guarded([&] {
        const Value& o = fc::object(json, "Score");
        Score s;
        // A malformed time_details or results makes the whole score fail, even if id and date are
        // readable.
        s.timeDetails_ = nested<TimeDetails>(o, "time_details");
        s.results_ = nested<Results>(o, "results");
        s.isFinished_ = fc::optBool(o, "isFinished");
        s.id_ = fc::optInteger(o, "id");
        s.date_ = fc::optText(o, "date");
        return s;
    });
}
foundation::Result<Score> Score::initWithData(std::string_view d) { return fromData<Score>(d); }
foundation::Result<Score> Score::initFromURL(std::string_view u) { return fromURL<Score>(u); }
Value Score::encoded() const {
    foundation::Dictionary d;
    // A part that is present but has no fields set is still written, as an empty dictionary, which
    // keeps it distinct from an absent part.
    if (timeDetails_) d.insert_or_assign("time_details", timeDetails_->encoded());
    if (results_) d.insert_or_assign("results", results_->encoded());
    put(d, "isFinished", isFinished_);
    put(d, "id", id_);
    put(d, "date", date_);
    return Value(std::move(d));
}
foundation::Result<std::string> Score::jsonData() const {
    return foundation::json::write(encoded());
}

// All or nothing: the first element that fails to decode fails the whole list. An empty array is
// valid and gives an empty vector.
foundation::Result<std::vector<Score>> Score::decodeArray(std::string_view data) {
    return fc::guarded([&] {
        const Value json = fc::parse(data);
        if (!json.isArray())
            throw fc::DecodingFailure{{fc::kErrorDomain, fc::kCorruptCode,
                                       "Expected to decode Array<Score> but found another type."}};
        std::vector<Score> scores;
        for (const Value& element : json.arrayValue()) {
            // Score::decode reports errors by Result, so they are rethrown here to leave the loop
            // and the lambda at once.
            auto s = decode(element);
            if (!s.ok()) throw fc::DecodingFailure{s.error()};
            scores.push_back(std::move(s).value());
        }
        return scores;
    });
}

}  // namespace tunora
