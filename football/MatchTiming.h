#pragma once
// Whether a match has started, is live or is over: one rule for the match list's row and the
// teaser's card, so that both switch at the same second.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"

namespace tunora {

class Match;

struct MatchTiming {
    // A match is over three hours after kick-off, to the second.
    static constexpr double kMatchLength = 10800;
    static constexpr const char* kTimeModusKey = "BundesligaTimeModus";

    std::optional<foundation::Date> kickOff;
    bool started = false;
    bool ended = false;
    bool live = false;

    // The kick-off text of a match: the conference date for the conference entry, else its
    // start date; none when empty.
    static std::optional<std::string> kickOffText(const Match& match);
    // At the clock's now, with the time mode of the user defaults on test devices.
    // `finishedByScores`: the scores report the match finished (or called off).
    static MatchTiming forMatch(const Match& match, bool finishedByScores);
    // The same for a kick-off text (none: not started, unless the time mode says so).
    static MatchTiming forKickOffText(const std::optional<std::string>& text,
                                      std::string_view matchId, bool finishedByScores);
    // The rule itself.
    static MatchTiming at(std::optional<foundation::Date> kickOff, foundation::Date now,
                          bool finishedByScores, std::string_view timeModus, bool testDevice);
};

}  // namespace tunora
