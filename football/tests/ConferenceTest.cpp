// The conference kick-off chosen from the match list.
#include <gtest/gtest.h>

#include "football/Strapi.h"
#include "football/tests/FootballTestSupport.h"

namespace tunora::footballtest {
namespace {

// Only the start text differs between matches; all other arguments are fixed, so nothing else can
// influence the chosen date.
Match at(const std::string& start) {
    return Match(1, "m", "", "", start, "", "", 1, JSONNull{}, "1", std::nullopt, std::nullopt);
}

TEST(FootballConference, KickOffTable) {
    const std::string a = footballDate(0), b = footballDate(120), c = footballDate(-60),
                      d = footballDate(30), e = footballDate(400);
    struct Case {
        const char* name;
        std::vector<std::string> starts;
        std::string expected;
    };
    // Sharing outweighs being early: in the first row b (+120) occurs five times and wins although
    // c (-60) and a (0) come before it. In the second, a and b occur twice each, so the earlier a
    // wins, while the single c at -60 is passed over.
    const Case cases[] = {
        {"five shared and four single", {c, b, b, d, b, b, e, b, a}, b},
        {"two shared times: the earlier", {b, b, a, a, c}, a},
        {"none shared: the earliest", {b, d, c}, c},
        {"unparsable texts are skipped", {"x", "x", d}, d},
        {"empty list", {}, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<Match> matches;
        for (const auto& s : k.starts) matches.push_back(at(s));
        EXPECT_EQ(Strapi::conferenceStartDate(matches), k.expected);
    }
}

}  // namespace
}  // namespace tunora::footballtest
