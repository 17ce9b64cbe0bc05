// Strict decoding of the football service's answers, and the records' own JSON.
#include <gtest/gtest.h>

#include <string>

#include "football/Match.h"
#include "football/Score.h"
#include "foundation/JSON.h"

namespace tunora {
namespace {

// A complete team that decodes as it stands. Tests build broken variants by replacing exact pieces
// of this text, so its spacing and key order matter to them.
const char* kTeam = R"({"id":1,"name":"A","name_translation":{"de":"d","el":"e","en":"n",
 "es":"s","fr":"f","it":"i","nl":"l","pt":"p","ru":"r","tr":"t","zh":"z"},
 "logo_url":"http://x/a.png","fanradio_slugs":"a","api_id":"7","createdAt":"c","updatedAt":"u"})";

// Changes the first occurrence only and works on its own copy. The searched text must be present:
// otherwise find returns npos and replace throws std::out_of_range, so an outdated pattern cannot
// silently leave the input unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The message is a part the error text must contain. Left empty it matches any error, which suits
// rows that only care about the refusal.
struct MatchCase {
    const char* name;
    std::string answer;
    bool decodes;
    const char* message = "";
};

// A match element may lack any of the keys tried here and may carry unknown ones, but a present
// value must have the right type. A team inside it is stricter, as its own keys are required.
TEST(FootballRecords, MatchesAnswerTable) {
    const std::string team(kTeam);
    // One bad element refuses the whole answer: in the row with the text round slug the first
    // element is fine, yet nothing is decoded. Whole numbers may be written as 3.0, while 3.5 and
    // quoted numbers are refused.
    const MatchCase cases[] = {
        {"empty array", "[]", true},
        {"round_slug missing", R"([{"id":1}])", true},
        {"round_slug null", R"([{"id":1,"round_slug":null}])", true},
        {"round_slug text", R"([{"id":1},{"id":2,"round_slug":"r1"}])", false,
         "Wrong type for JSONNull"},
        {"round_slug object", R"([{"round_slug":{}}])", false, "Wrong type for JSONNull"},
        {"no home team", R"([{"away_team":)" + team + "}]", true},
        {"team without createdAt",
         R"([{"home_team":)" + replaced(team, R"("createdAt":"c",)", "") + "}]", false,
         "createdAt"},
        {"team with created_at",
         R"([{"home_team":)" + replaced(team, R"("createdAt")", R"("created_at")") + "}]", false,
         "createdAt"},
        {"team name null",
         R"([{"home_team":)" + replaced(team, R"("name":"A")", R"("name":null)") + "}]", false,
         "name"},
        {"unknown keys anywhere",
         R"([{"extra":[1],"home_team":)" + replaced(team, R"("id":1,)", R"("id":1,"more":{},)") +
             "}]",
         true},
        {"id 3.0 is an integer", R"([{"id":3.0,"playday":2}])", true},
        {"id 3.5 is not", R"([{"id":3.5}])", false, "\"id\""},
        {"id as text", R"([{"id":"3"}])", false, "\"id\""},
        {"name as number", R"([{"name":3}])", false, "\"name\""},
        {"64-bit id", R"([{"id":9007199254740993}])", true},
        {"not an array", R"({"id":1})", false},
        {"element not an object", R"([1])", false},
        {"HTML error page", "<html><body>500</body></html>", false, "not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Match::decodeArray(c.answer);
        EXPECT_EQ(r.ok(), c.decodes);
        if (!r.ok()) {
            // The real message is printed on failure, since find alone would show just a position.
            EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
        }
    }
    // 9007199254740993 is 2 to the power of 53 plus 1, the first whole number a double cannot
    // hold. Decoding by way of a double would give ...992, so this id proves that all 64 bits
    // survive.
    auto big = Match::decodeArray(R"([{"id":9007199254740993,"playday":3.0}])");
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big->front().id(), 9007199254740993LL);
    EXPECT_EQ(big->front().playday(), 3);
    // Elements keep absent fields absent.
    EXPECT_FALSE(big->front().name());
    EXPECT_FALSE(big->front().roundSlug());
}

// Scores are checked for acceptance alone, without looking at the error text.
struct ScoreCase {
    const char* name;
    std::string answer;
    bool decodes;
};

// Goals are text in this answer, so \"2\" decodes and a bare 2 does not, while the finished flag
// must be a real boolean or null. Injury time is a whole number or null, and 2.5 is refused.
TEST(FootballRecords, ScoresAnswerTable) {
    const ScoreCase cases[] = {
        {"goals as text", R"([{"id":1,"results":{"full":{"team_home":"2","team_away":"0"}}}])",
         true},
        {"team_home as a number", R"([{"id":1,"results":{"full":{"team_home":2}}}])", false},
        {"isFinished null", R"([{"id":1,"isFinished":null}])", true},
        {"isFinished as text", R"([{"id":1,"isFinished":"true"}])", false},
        {"time details camel case", R"([{"time_details":{"injuryTime1":2,"injuryTime2":null}}])",
         true},
        {"time details fraction", R"([{"time_details":{"injuryTime1":2.5}}])", false},
        {"results not an object", R"([{"results":[]}])", false},
        {"empty", "[]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Score::decodeArray(c.answer).ok(), c.decodes);
    }
    // One element mixes null, missing and present values to show how each reads after decoding.
    auto s = Score::decodeArray(R"([{"id":4711,"isFinished":null,"date":"d",
        "results":{"full":{"team_home":"+2"}},"time_details":{"injuryTime1":3.0}}])");
    ASSERT_TRUE(s.ok());
    const Score& score = s->front();
    EXPECT_EQ(score.id(), 4711);
    EXPECT_FALSE(score.isFinished());
    // The sign is kept, because decoding leaves goal texts as they are; turning them into numbers
    // is a later step.
    EXPECT_EQ(score.results()->full()->teamHome(), "+2");
    EXPECT_FALSE(score.results()->full()->teamAway());
    EXPECT_EQ(score.timeDetails()->injuryTime1(), 3);
}

// An object read on its own gets defaults, 0 or empty text, where an array element keeps missing
// fields missing. The test then sends the defaults through encoding and back through the array
// decoder.
TEST(FootballRecords, EmptyMatchObjectGetsDefaultsAndReencodes) {
    auto m = Match::initWithData("{}");
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->id(), 0);
    EXPECT_EQ(m->playday(), 0);
    EXPECT_EQ(m->name(), "");
    EXPECT_EQ(m->apiID(), "");
    // Present here although its only possible content is null; the array decoder below reports the
    // same field as absent.
    EXPECT_TRUE(m->roundSlug());
    EXPECT_FALSE(m->homeTeam());
    auto json = m->jsonData();
    ASSERT_TRUE(json.ok());
    // Parsed generically, to tell an explicit JSON null, as written for the round slug, from a
    // team without any value.
    auto back = foundation::json::parse(*json);
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE((*back)["round_slug"].isJsonNull());
    EXPECT_TRUE((*back)["home_team"].isNull());
    EXPECT_TRUE((*back)["away_team"].isNull());
    EXPECT_EQ((*back)["id"].integerValue(), 0);
    // Read back as an answer element, the null round slug is no value again.
    auto again = Match::decodeArray("[" + *json + "]");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->front().id(), 0);
    EXPECT_EQ(again->front().apiID(), "");
    EXPECT_FALSE(again->front().roundSlug());

    // Broken text is reported in the result, unlike an empty object, which is accepted.
    auto bad = Match::initWithData("not json");
    EXPECT_FALSE(bad.ok());
}

// Encoding and decoding again must give an equal team, so no field may be lost on the way out.
TEST(FootballRecords, TeamRoundTripAndRequiredKeys) {
    auto team = Team::initWithData(kTeam);
    ASSERT_TRUE(team.ok());
    EXPECT_EQ(team->nameTranslation().zh(), "z");
    auto back = Team::initWithData(*team->jsonData());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, *team);
    // The trailing comma is removed together with the key, so the text stays valid JSON and the
    // failure can only come from the missing key.
    EXPECT_FALSE(Team::initWithData(replaced(kTeam, R"("logo_url":"http://x/a.png",)", "")).ok());
    EXPECT_FALSE(Team::initWithData(replaced(kTeam, R"("id":1)", R"("id":"1")")).ok());
}

// The arguments follow the order de, el, en, es, fr, it, nl, pt, ru, tr, zh, so the fifth is
// French. An empty optional keeps the old text.
TEST(FootballRecords, NameTranslationWithChangesOnlyTheGivenLanguage) {
    NameTranslation n("d", "e", "n", "s", "f", "i", "l", "p", "r", "t", "z");
    auto changed = n.with(std::nullopt, std::nullopt, std::nullopt, std::nullopt, "F", std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(changed.fr(), "F");
    // Setting French back to its old text must give the original again, which proves that the
    // other ten languages were not touched.
    EXPECT_EQ(
        changed.with(std::nullopt, std::nullopt, std::nullopt, std::nullopt, "f", std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
        n);
}

// A missing file comes back as a failed result rather than an exception.
TEST(FootballRecords, FromURLReadsFilesAndReportsMissingOnes) {
    EXPECT_FALSE(Match::initFromURL("file:///nonexistent/match.json").ok());
    // The fixtures directory has to be an absolute path, so that its leading slash follows the two
    // of the scheme.
    auto m = Match::initFromURL(std::string("file://") + TEST_FIXTURES_DIR + "/match.json");
    ASSERT_TRUE(m.ok()) << m.error().message;
    EXPECT_EQ(m->apiID(), "4711001");
}

}  // namespace
}  // namespace tunora
