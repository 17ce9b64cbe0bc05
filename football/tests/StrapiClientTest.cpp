// The football client against the development backend: both fetches, the ingest into the
// catalogue, failures that must leave what is stored alone.
#include <fstream>

#include "football/tests/FootballTestSupport.h"
#include "foundation/JSON.h"

namespace tunora::footballtest {
namespace {

using foundation::Value;

TEST_F(FootballTest, MatchesFetchIngestsStationsScoresAndWindow) {
    auto outcome = fetchMatches();
    ASSERT_FALSE(outcome->error) << outcome->error->message;
    EXPECT_EQ(outcome->calls.load(), 1);
    ASSERT_TRUE(outcome->matches);
    const auto& list = *outcome->matches;
    ASSERT_EQ(list.size(), 13u);
    EXPECT_EQ(list.front().apiID(), Strapi::kConferenceApiID);
    EXPECT_EQ(list.front().id(), 0);
    EXPECT_EQ(list.front().name(), "Bundesliga Konferenz");
    EXPECT_EQ(list.front().streamURL(), "");
    EXPECT_EQ(list.front().playday(), 14);
    EXPECT_EQ(list[1].apiID(), "4711000");

    // The token goes with both requests; the scores follow the saved stations (five running).
    const auto requests = server->requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.front().path, kMatchesPath);
    EXPECT_EQ(requests.front().header("Authorization"), "Bearer " + Strapi::accessToken());
    EXPECT_EQ(Strapi::accessToken().size(), 256u);
    EXPECT_EQ(requestsTo(kScoresPath), 1u);

    auto& d = foundation::UserDefaults::standardUserDefaults();
    // Two kick-offs are shared (-200 and -30 minutes): the earliest one is taken.
    EXPECT_EQ(d.stringForKey(Strapi::kConferenceDateKey), footballDate(-200));
    EXPECT_EQ(d.objectForKey(Strapi::kOneDayBeforeKey).date().timeIntervalSince1970(),
              kReference - 200 * 60 - 86400);
    EXPECT_EQ(d.objectForKey(Strapi::kTwoHoursAfterKey).date().timeIntervalSince1970(),
              kReference + 4320 * 60 + 4 * 3600);

    // The stored list reads back in the same order.
    auto cached = strapi->cachedBundesligaMatches();
    ASSERT_EQ(cached.size(), 13u);
    EXPECT_EQ(cached.front().apiID(), Strapi::kConferenceApiID);
    EXPECT_EQ(cached.back().apiID(), "4711011");

    ASSERT_TRUE(waitFor([&] { return station("4711002") && matchStationCount() == 13; }));
    auto running = station("4711002");
    EXPECT_EQ(running->valueForKey("matchScoreHomeTeam"), Value(2));
    EXPECT_EQ(running->valueForKey("matchScoreAwayTeam"), Value(1));
    EXPECT_EQ(running->valueForKey("matchIsFinished"), Value(false));
    EXPECT_EQ(station("4711009")->valueForKey("matchIsFinished"), Value(true));  // postponed
    EXPECT_EQ(station("9007199254740993")->valueForKey("matchId"), Value("9007199254740993"));
    EXPECT_EQ(station(Strapi::kConferenceApiID)->valueForKey("isFromCMS"), Value(false));
}

TEST_F(FootballTest, FailedAnswersKeepTheStoredListAndStations) {
    ASSERT_FALSE(fetchMatches()->error);
    ASSERT_TRUE(waitFor([&] { return matchStationCount() == 13; }));
    const auto stored =
        foundation::UserDefaults::standardUserDefaults().dataForKey(Strapi::kMatchesDataKey);
    ASSERT_TRUE(stored);

    struct Case {
        const char* name;
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"404 with HTML", 404, "<html><body>Not found</body></html>"},
        {"500 with HTML", 500, "<html><body>Oops</body></html>"},
        {"500 with an empty list", 500, "[]"},
        {"200 with a match that does not decode", 200, R"([{"round_slug":"r"}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devbackend::Fault fault;
        fault.status = c.status;
        fault.body = c.body;
        server->setFault(kMatchesPath, fault);
        auto outcome = fetchMatches();
        EXPECT_EQ(outcome->calls.load(), 1);
        EXPECT_TRUE(outcome->error);
        EXPECT_FALSE(outcome->matches);
        EXPECT_EQ(
            foundation::UserDefaults::standardUserDefaults().dataForKey(Strapi::kMatchesDataKey),
            stored);
        EXPECT_EQ(strapi->cachedBundesligaMatches().size(), 13u);
        EXPECT_EQ(matchStationCount(), 13u);
    }
}

TEST_F(FootballTest, EmptyAnswerLeavesOnlyTheConference) {
    ASSERT_FALSE(fetchMatches()->error);
    ASSERT_TRUE(waitFor([&] { return matchStationCount() == 13; }));
    devbackend::Fault fault;
    fault.status = 200;
    fault.body = "[]";
    server->setFault(kMatchesPath, fault);
    auto outcome = fetchMatches();
    ASSERT_FALSE(outcome->error) << outcome->error->message;
    ASSERT_EQ(outcome->matches->size(), 1u);
    EXPECT_TRUE(waitFor([&] { return matchStationCount() == 1; }));
    EXPECT_TRUE(station(Strapi::kConferenceApiID));
}

TEST_F(FootballTest, BadBaseSendsNothing) {
    setenv("TUNORA_BACKEND_URL", "not a server", 1);
    auto outcome = fetchMatches();
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->message, "Invalid server URL: not a server/api");
    std::atomic<int> calls{0};
    std::optional<foundation::Error> scoresError;
    strapi->fetchBundesligaScores(true, [&](auto scores, auto error) {
        EXPECT_FALSE(scores);
        scoresError = error;
        ++calls;
    });
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
    ASSERT_TRUE(scoresError);
    EXPECT_EQ(scoresError->message.rfind("Invalid server URL: ", 0), 0u);
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(FootballTest, TestFileReplacesOnlyAGoodAnswer) {
    {
        std::ofstream out(foundation::paths::documentsDirectory() + "/MockMatches.json");
        out << R"([{"id":1,"api_id":"42","start_date":")" << footballDate(10)
            << R"(","name":"Mock"}])";
    }
    devbackend::Fault fault;
    fault.status = 503;
    server->setFault(kMatchesPath, fault);
    EXPECT_TRUE(fetchMatches()->error);
    EXPECT_TRUE(strapi->cachedBundesligaMatches().empty());

    server->clearFaults();
    auto outcome = fetchMatches();
    ASSERT_FALSE(outcome->error) << outcome->error->message;
    ASSERT_EQ(outcome->matches->size(), 2u);
    EXPECT_EQ((*outcome->matches)[1].name(), "Mock");
    // A single kick-off: it is the conference's too.
    EXPECT_EQ(outcome->matches->front().startDate(), footballDate(10));
}

TEST_F(FootballTest, ScoresFetchSkipsWithoutRunningMatchesUnlessForced) {
    std::atomic<int> calls{0};
    std::optional<std::vector<Score>> got;
    strapi->fetchBundesligaScores(false, [&](auto scores, auto error) {
        EXPECT_FALSE(error);
        got = scores;
        ++calls;
    });
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->empty());
    EXPECT_EQ(requestsTo(kScoresPath), 0u);

    strapi->fetchBundesligaScores(true, [&](auto scores, auto) {
        got = scores;
        ++calls;
    });
    ASSERT_TRUE(waitFor([&] { return calls.load() == 2; }));
    EXPECT_EQ(got->size(), 7u);
    EXPECT_EQ(requestsTo(kScoresPath), 1u);
    EXPECT_TRUE(
        foundation::UserDefaults::standardUserDefaults().dataForKey(Strapi::kScoresDataKey));
}

TEST_F(FootballTest, MatchForId) {
    EXPECT_FALSE(strapi->bundesligaMatchForId("4711002"));
    const std::string list =
        R"([{"id":0,"api_id":"c"},{"id":1,"api_id":"7","name":"first"},{"id":2,"api_id":"7","name":"later"}])";
    foundation::UserDefaults::standardUserDefaults().setObject(
        Value(foundation::Data(list.begin(), list.end())), Strapi::kMatchesDataKey);
    EXPECT_EQ(strapi->bundesligaMatchForId("7")->name(), "later");
    EXPECT_EQ(strapi->bundesligaMatchForId("unknown")->apiID(), "c");
    foundation::UserDefaults::standardUserDefaults().setObject(Value("garbage"),
                                                               Strapi::kMatchesDataKey);
    EXPECT_TRUE(strapi->cachedBundesligaMatches().empty());
}

}  // namespace
}  // namespace tunora::footballtest
