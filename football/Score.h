/*
 * Declares a small tree of value types: a Score holds optional TimeDetails and Results, and
 * Results holds an optional Full with the goals of both teams. Objects are built by the static
 * decode functions, which return a Result instead of throwing for malformed input, and go back to
 * JSON through encoded() and jsonData(). Equality compares all fields, including those of nested
 * parts.
 */
#pragma once
// The live score of one match (score-overview answer) and its parts. Immutable; every
// field may be absent. Goals stay the service's decimal text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace tunora {

class Full {
public:
    // Takes the away team first, then the home team. Both are strings, so swapped arguments
    // compile without a warning.
    Full(std::optional<std::string> teamAway, std::optional<std::string> teamHome)
        : teamAway_(std::move(teamAway)), teamHome_(std::move(teamHome)) {}
    // Text, not a number; Strapi::goals() does the conversion when scores are written to the
    // stations.
    const std::optional<std::string>& teamAway() const { return teamAway_; }
    const std::optional<std::string>& teamHome() const { return teamHome_; }
    static foundation::Result<Full> decode(const foundation::Value& json);
    static foundation::Result<Full> initWithData(std::string_view data);
    static foundation::Result<Full> initFromURL(std::string_view url);
    foundation::Value encoded() const;
    foundation::Result<std::string> jsonData() const;
    // Compares the texts, so "1" and "01" are different.
    bool operator==(const Full&) const = default;

private:
    std::optional<std::string> teamAway_, teamHome_;
};

class Results {
public:
    // Explicit, so that a Full does not turn into Results unnoticed.
    explicit Results(std::optional<Full> full) : full_(std::move(full)) {}
    const std::optional<Full>& full() const { return full_; }
    static foundation::Result<Results> decode(const foundation::Value& json);
    static foundation::Result<Results> initWithData(std::string_view data);
    static foundation::Result<Results> initFromURL(std::string_view url);
    foundation::Value encoded() const;
    foundation::Result<std::string> jsonData() const;
    bool operator==(const Results&) const = default;

private:
    std::optional<Full> full_;
};

// Timing of a running match; decoded and kept, read by nothing.
class TimeDetails {
public:
    // The accessors return references into the object, valid only as long as it lives.
    const std::optional<long long>& injuryTime2() const { return injuryTime2_; }
    const std::optional<long long>& injuryTime1() const { return injuryTime1_; }
    const std::optional<long long>& currentPeriodStartTimestamp() const {
        return currentPeriodStartTimestamp_;
    }
    static foundation::Result<TimeDetails> decode(const foundation::Value& json);
    static foundation::Result<TimeDetails> initWithData(std::string_view data);
    static foundation::Result<TimeDetails> initFromURL(std::string_view url);
    foundation::Value encoded() const;
    foundation::Result<std::string> jsonData() const;
    bool operator==(const TimeDetails&) const = default;

private:
    // Private, so outside code gets an instance only from the decode functions or by copying one.
    TimeDetails() = default;
    std::optional<long long> injuryTime2_, injuryTime1_, currentPeriodStartTimestamp_;
};

class Score {
public:
    const std::optional<TimeDetails>& timeDetails() const { return timeDetails_; }
    const std::optional<Results>& results() const { return results_; }
    // Absent differs from false here; writeScores() treats both as not finished.
    const std::optional<bool>& isFinished() const { return isFinished_; }
    // Matched in decimal against the station's matchId; a score without an id is skipped when
    // writing.
    const std::optional<long long>& id() const { return id_; }
    const std::optional<std::string>& date() const { return date_; }

    static foundation::Result<Score> decode(const foundation::Value& json);
    static foundation::Result<Score> initWithData(std::string_view data);
    static foundation::Result<Score> initFromURL(std::string_view url);
    foundation::Value encoded() const;
    foundation::Result<std::string> jsonData() const;
    bool operator==(const Score&) const = default;

    // Expects a JSON array at the top level; one bad element fails the whole call.
    static foundation::Result<std::vector<Score>> decodeArray(std::string_view data);

private:
    // Private for the same reason as in TimeDetails: decode() fills the fields one by one.
    Score() = default;
    std::optional<TimeDetails> timeDetails_;
    std::optional<Results> results_;
    std::optional<bool> isFinished_;
    std::optional<long long> id_;
    std::optional<std::string> date_;
};

}  // namespace tunora
