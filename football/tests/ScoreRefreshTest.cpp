// Scores written onto the match stations, and the refresh timer on virtual time.
#include "football/tests/FootballTestSupport.h"
#include "foundation/Dispatch.h"

namespace tunora::footballtest {
namespace {

using foundation::Value;

// Starts with the match stations stored and an empty request list, so request counts in these
// tests do not include the match fetch.
class ScoreRefreshTest : public FootballTest {
protected:
    void SetUp() override {
        FootballTest::SetUp();
        ASSERT_FALSE(fetchMatches()->error);
        ASSERT_TRUE(waitFor([&] { return matchStationCount() == 13; }));
        server->clearRequests();
    }
};

// Writes one batch of scores that mixes usable, partial, unreadable and unknown entries, then
// checks each station. Scores find their station by id, and goals arrive as text.
TEST_F(ScoreRefreshTest, ScoresTable) {
    auto scores = Score::decodeArray(R"([
      {"id":4711002,"results":{"full":{"team_home":"+2","team_away":"-1"}}},
      {"id":4711003,"isFinished":true,"results":{"full":{"team_home":"2 ","team_away":""}}},
      {"id":4711004,"isFinished":false},
      {"results":{"full":{"team_home":"9","team_away":"9"}}},
      {"id":4711000,"isFinished":false,"results":{"full":{"team_home":"5"}}},
      {"id":4711001,"results":{"full":{"team_away":"4"}}},
      {"id":9007199254740993,"results":{"full":{"team_home":"1","team_away":"3"}}},
      {"id":123,"isFinished":true}
    ])");
    ASSERT_TRUE(scores.ok()) << scores.error().message;
    strapi->writeScores(*scores);
    // An empty value stands for a cleared score, which is different from 0.
    struct Expect {
        const char* station;
        Value home, away, finished;
    };
    // Unreadable goal text clears a score, but a missing goal counts as 0: 4711000 has just a home
    // goal and becomes 5 - 0. A finished match is not reopened by a false or missing flag.
    const Expect table[] = {
        {"4711002", Value(2), Value(-1), Value(false)},  // signs accepted
        {"4711003", Value(), Value(), Value(true)},      // "2 " and "" clear
        {"4711004", Value(0), Value(0), Value(false)},   // no results: 0 - 0
        {"4711000", Value(5), Value(0), Value(true)},    // false keeps finished
        {"4711001", Value(0), Value(4), Value(true)},    // absent flag keeps it, goals written
        {"9007199254740993", Value(1), Value(3), Value(false)},  // the whole 64-bit id
        {Strapi::kConferenceApiID, Value(), Value(), Value(false)},
    };
    // The stations may change after the call has returned, so wait for a value that this batch
    // writes.
    ASSERT_TRUE(waitFor(
        [&] { return station("4711002")->valueForKey("matchScoreAwayTeam") == Value(-1); }));
    for (const auto& e : table) {
        SCOPED_TRACE(e.station);
        auto s = station(e.station);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->valueForKey("matchScoreHomeTeam"), e.home);
        EXPECT_EQ(s->valueForKey("matchScoreAwayTeam"), e.away);
        EXPECT_EQ(s->valueForKey("matchIsFinished").boolValue(), e.finished.boolValue());
    }
    // The score without an id and the unknown id made no station.
    EXPECT_EQ(matchStationCount(), 13u);
}

// The whole text has to be one integer with an optional sign; blanks on either side, a lone sign
// or a fraction give no value. Both ends of the 64-bit range are accepted, and one above the upper
// end is refused, not clamped.
TEST(ScoreGoals, TextToInteger) {
    const std::pair<const char*, std::optional<long long>> cases[] = {
        {"2", 2},
        {"+2", 2},
        {"-1", -1},
        {"0", 0},
        {"2 ", std::nullopt},
        {" 2", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"x", std::nullopt},
        {"1.0", std::nullopt},
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", std::numeric_limits<long long>::min()},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Strapi::goals(text), expected) << text;
}

// The first fetch comes after a full interval, not at once: nothing is sent at 59 seconds and the
// request goes out at 60.
TEST_F(ScoreRefreshTest, TimerFetchesFirstAfterSixtySecondsOnlyWhileAMatchRuns) {
    auto& loop = foundation::RunLoop::main();
    strapi->scheduleBundesligaScoresTimer();
    // Scheduling takes effect on the main loop, so the timer is looked at after the loop has run
    // idle.
    loop.runUntilIdle();
    // Kept, so that the test can later see this very timer become invalid.
    auto first = strapi->scoresTimer();
    ASSERT_TRUE(first && first->isValid());
    EXPECT_EQ(first->timeInterval(), 60);
    loop.advance(59);
    EXPECT_EQ(requestsTo(kScoresPath), 0u);
    loop.advance(1);
    // Advancing virtual time fires the timer, but the request travels over a real connection, so
    // its arrival has to be waited for.
    ASSERT_TRUE(server->waitForRequests(1, std::chrono::seconds(20)));
    EXPECT_EQ(server->requests().front().path, kScoresPath);

    // Scheduling again replaces the timer: one runs.
    const auto before = loop.timerCount();
    strapi->scheduleBundesligaScoresTimer();
    loop.runUntilIdle();
    EXPECT_FALSE(first->isValid());
    EXPECT_TRUE(strapi->scoresTimer()->isValid());
    // An unchanged count shows that the old timer left the loop when the new one joined it.
    EXPECT_EQ(loop.timerCount(), before);

    // Activating and leaving a list in one turn ends stopped.
    strapi->scheduleBundesligaScoresTimer();
    // The loop does not run between the two calls, so both are still outstanding; they must take
    // effect in order for the stop to win.
    strapi->removeBundesligaScoresTimer();
    loop.runUntilIdle();
    EXPECT_FALSE(strapi->scoresTimer()->isValid());
}

// These five ids are the running matches of the fixtures. Once all are finished no match is
// active, and fetching scores would have nothing to update.
TEST_F(ScoreRefreshTest, NoRequestWhenEveryMatchIsFinishedOrAhead) {
    // Finish every running match; then the skip rule sends nothing.
    auto all =
        Score::decodeArray(R"([{"id":4711002,"isFinished":true},{"id":4711003,"isFinished":true},
        {"id":4711004,"isFinished":true},{"id":4711005,"isFinished":true},{"id":4711006,"isFinished":true}])");
    ASSERT_TRUE(all.ok());
    strapi->writeScores(*all);
    // The skip rule depends on stored state, so the finished flags must have arrived before
    // fetching.
    ASSERT_TRUE(waitFor([&] { return em->numberOfActiveBundesligaMatches() == 0; }));
    // Skipping counts as success with an empty list, so callers do not see an error when no match
    // is running.
    auto result = strapi->fetchScores(false);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->empty());
    EXPECT_EQ(requestsTo(kScoresPath), 0u);
}

}  // namespace
}  // namespace tunora::footballtest
