// The football client against the development backend: both fetches, the ingest into the
// catalogue, failures that must leave what is stored alone.
#include <filesystem>
#include <fstream>

#include "football/tests/FootballTestSupport.h"
#include "foundation/Bundle.h"
#include "foundation/JSON.h"
#include "measurement/TNRAnalyticsHelper.h"

namespace tunora::footballtest {
namespace {

using foundation::Value;

// Drives the client through fetchMatches(), which returns once the callback has run, and then
// compares three places: the outcome, the list and dates in the user defaults, and the match
// stations in the catalogue. The stations may be written after the callback, so tests that need
// them wait for matchStationCount() before they read or go on. A full answer gives 13 entries, the
// conference plus twelve matches. Failures are staged as faults on the backend's matches path,
// usually after a good fetch, so that there is something stored to keep or replace.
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
    // The matches request has to come first, because the scores request depends on the stations
    // saved from it. The count is a lower bound, so further requests do not break the test.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.front().path, kMatchesPath);
    EXPECT_EQ(requests.front().header("Authorization"), "Bearer " + Strapi::accessToken());
    EXPECT_EQ(Strapi::accessToken().size(), 256u);
    // One request covers all five running matches; a request per match would count five.
    EXPECT_EQ(requestsTo(kScoresPath), 1u);

    auto& d = foundation::UserDefaults::standardUserDefaults();
    // Two kick-offs are shared (-200 and -30 minutes): the earliest one is taken.
    EXPECT_EQ(d.stringForKey(Strapi::kConferenceDateKey), footballDate(-200));
    // One day before the earliest kick-off: 200 * 60 + 86400 puts it 98400 seconds before the
    // reference time.
    EXPECT_EQ(d.objectForKey(Strapi::kOneDayBeforeKey).date().timeIntervalSince1970(),
              kReference - 200 * 60 - 86400);
    // The window closes four hours after a kick-off 4320 minutes (three days) ahead: 259200 +
    // 14400 = 273600 seconds after the reference time.
    EXPECT_EQ(d.objectForKey(Strapi::kTwoHoursAfterKey).date().timeIntervalSince1970(),
              kReference + 4320 * 60 + 4 * 3600);

    // The stored list reads back in the same order.
    auto cached = strapi->cachedBundesligaMatches();
    ASSERT_EQ(cached.size(), 13u);
    EXPECT_EQ(cached.front().apiID(), Strapi::kConferenceApiID);
    EXPECT_EQ(cached.back().apiID(), "4711011");

    // The first half of the condition matters as much as the count, since the station is
    // dereferenced right below.
    ASSERT_TRUE(waitFor([&] { return station("4711002") && matchStationCount() == 13; }));
    auto running = station("4711002");
    EXPECT_EQ(running->valueForKey("matchScoreHomeTeam"), Value(2));
    EXPECT_EQ(running->valueForKey("matchScoreAwayTeam"), Value(1));
    EXPECT_EQ(running->valueForKey("matchIsFinished"), Value(false));
    EXPECT_EQ(station("4711009")->valueForKey("matchIsFinished"), Value(true));  // postponed
    // This id is 2^53 + 1, which a double cannot hold: it would round to 9007199254740992. The
    // check fails if the id passes through a floating-point number on its way to the station.
    EXPECT_EQ(station("9007199254740993")->valueForKey("matchId"), Value("9007199254740993"));
    // The client adds the conference itself, even to an empty answer, so its station must not
    // count as coming from the service.
    EXPECT_EQ(station(Strapi::kConferenceApiID)->valueForKey("isFromCMS"), Value(false));
}

TEST_F(FootballTest, FailedAnswersKeepTheStoredListAndStations) {
    ASSERT_FALSE(fetchMatches()->error);
    ASSERT_TRUE(waitFor([&] { return matchStationCount() == 13; }));
    // The raw bytes are kept, not just the number of entries, so a rewrite with different content
    // of the same length shows up too.
    const auto stored =
        foundation::UserDefaults::standardUserDefaults().dataForKey(Strapi::kMatchesDataKey);
    ASSERT_TRUE(stored);

    struct Case {
        const char* name;
        int status;
        const char* body;
    };
    // The cases separate status from body. An empty list with status 200 is a good answer, so with
    // status 500 the status alone must make it fail. The last case is the reverse: a good status,
    // but an entry that cannot be decoded fails the whole fetch.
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
        // A failure still has to call back, and just once.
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
    // The first ingest must be complete before the next answer arrives, otherwise the count
    // checked at the end could come from stations still being added.
    ASSERT_TRUE(waitFor([&] { return matchStationCount() == 13; }));
    devbackend::Fault fault;
    fault.status = 200;
    fault.body = "[]";
    server->setFault(kMatchesPath, fault);
    auto outcome = fetchMatches();
    ASSERT_FALSE(outcome->error) << outcome->error->message;
    // An empty list is a success, unlike the failures above: it replaces the stored matches, and
    // the conference is added to it as usual.
    ASSERT_EQ(outcome->matches->size(), 1u);
    EXPECT_TRUE(waitFor([&] { return matchStationCount() == 1; }));
    EXPECT_TRUE(station(Strapi::kConferenceApiID));
}

TEST_F(FootballTest, BadBaseSendsNothing) {
    // Set after the fixture is up, so the test also relies on the address being read when a fetch
    // starts. The message below shows that "/api" is appended before the address is rejected.
    setenv("TUNORA_BACKEND_URL", "not a server", 1);
    auto outcome = fetchMatches();
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->message, "Invalid server URL: not a server/api");
    std::atomic<int> calls{0};
    std::optional<foundation::Error> scoresError;
    // Forced, because with no running matches an unforced call would answer with an empty list and
    // no error before the address mattered.
    strapi->fetchBundesligaScores(true, [&](auto scores, auto error) {
        EXPECT_FALSE(scores);
        scoresError = error;
        // Counted last: once the waiting test sees 1, scoresError has been written.
        ++calls;
    });
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
    ASSERT_TRUE(scoresError);
    // rfind with position 0 only matches at the start, so this is a prefix test that leaves the
    // rest of the address open.
    EXPECT_EQ(scoresError->message.rfind("Invalid server URL: ", 0), 0u);
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(FootballTest, TestFileReplacesOnlyAGoodAnswer) {
    {
        // The inner block closes the stream, so the file is fully written before the first fetch
        // reads it.
        std::ofstream out(foundation::paths::documentsDirectory() + "/MockMatches.json");
        out << R"([{"id":1,"api_id":"42","start_date":")" << footballDate(10)
            << R"(","name":"Mock"}])";
    }
    devbackend::Fault fault;
    fault.status = 503;
    server->setFault(kMatchesPath, fault);
    // With the service down the file must not stand in for the answer, and nothing may be stored
    // from it either.
    EXPECT_TRUE(fetchMatches()->error);
    EXPECT_TRUE(strapi->cachedBundesligaMatches().empty());

    server->clearFaults();
    auto outcome = fetchMatches();
    ASSERT_FALSE(outcome->error) << outcome->error->message;
    // The conference plus the file's single match: the file replaces the service's twelve matches
    // and is not merged with them.
    ASSERT_EQ(outcome->matches->size(), 2u);
    EXPECT_EQ((*outcome->matches)[1].name(), "Mock");
    // A single kick-off: it is the conference's too.
    EXPECT_EQ(outcome->matches->front().startDate(), footballDate(10));
}

// A client whose bundle is a folder of the test's own.
class BundledTestFileStrapi : public Strapi {
public:
    explicit BundledTestFileStrapi(std::string folder) : bundle_(std::move(folder)) {}

protected:
    // Refers to the client's own member, so the bundle stays valid for as long as the client does.
    const foundation::Bundle& resourceBundle() const override { return bundle_; }

private:
    foundation::Bundle bundle_;
};

// A debug run falls back on the bundled test file when the documents hold none; a shipped
// build never reads it, and the service's answer still has to come first.
TEST_F(FootballTest, ADebugRunFallsBackOnTheBundledTestFile) {
    const std::string bundle = root.path() + "/bundle";
    std::filesystem::create_directories(bundle);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when the lambda returns. The name written into it tells later which file was read.
    auto testFile = [](const std::string& path, const std::string& name) {
        std::ofstream(path) << R"([{"id":1,"api_id":"42","start_date":")" << footballDate(10)
                            << R"(","name":")" << name << R"("}])";
    };
    const std::string bundled = bundle + "/MockMatches.json";
    const std::string manual = foundation::paths::documentsDirectory() + "/MockMatches.json";
    struct Case {
        const char* name;
        bool debugRun, bundledFile, manualFile, serviceDown;
        // The second entry of the processed list; empty: the fetch fails.
        std::string expected;
    };
    const Case cases[] = {
        {"debug run, bundled file", true, true, false, false, "Bundled"},
        {"shipped build, bundled file", false, true, false, false, "API"},
        {"debug run, no bundled file", true, false, false, false, "API"},
        {"debug run, both files", true, true, true, false, "Manual"},
        {"debug run, bundled file, service down", true, true, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files go first, so a round sees only those its flags ask for. Removing a file that
        // does not exist is no error.
        std::filesystem::remove(bundled);
        std::filesystem::remove(manual);
        if (c.bundledFile) testFile(bundled, "Bundled");
        if (c.manualFile) testFile(manual, "Manual");
        TNRAnalyticsHelper::Options options;
        options.testDevice = false;
        options.debugRun = c.debugRun;
        TNRAnalyticsHelper::setSharedInstanceForTesting(
            std::make_shared<TNRAnalyticsHelper>(options));
        // The fixture's pointer and the shared instance are both replaced, so code that reaches
        // the client either way uses the test's bundle.
        strapi = std::make_shared<BundledTestFileStrapi>(bundle);
        Strapi::setSharedInstanceForTesting(strapi);
        server->clearFaults();
        if (c.serviceDown) {
            devbackend::Fault fault;
            fault.status = 503;
            server->setFault(kMatchesPath, fault);
        }
        // The previous round's list must go, or the service-down case would find it and not an
        // empty cache.
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            Strapi::kMatchesDataKey);
        auto outcome = fetchMatches();
        if (c.expected.empty()) {
            EXPECT_TRUE(outcome->error);
            EXPECT_TRUE(strapi->cachedBundesligaMatches().empty());
            continue;
        }
        ASSERT_FALSE(outcome->error) << outcome->error->message;
        ASSERT_GE(outcome->matches->size(), 2u);
        // "API" is not a match name but stands for the service's own list, which is recognised by
        // the id of its first match.
        if (c.expected == "API") {
            EXPECT_EQ((*outcome->matches)[1].apiID(), "4711000");
        } else {
            ASSERT_EQ(outcome->matches->size(), 2u);
            EXPECT_EQ((*outcome->matches)[1].name(), c.expected);
        }
    }
    server->clearFaults();
    TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
}

TEST_F(FootballTest, ScoresFetchSkipsWithoutRunningMatchesUnlessForced) {
    std::atomic<int> calls{0};
    std::optional<std::vector<Score>> got;
    // With nothing stored no match is running, so the call succeeds with an empty list and without
    // a request.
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
    // The id "7" appears twice on purpose, and the first entry stands where the conference
    // normally does.
    const std::string list =
        R"([{"id":0,"api_id":"c"},{"id":1,"api_id":"7","name":"first"},{"id":2,"api_id":"7","name":"later"}])";
    foundation::UserDefaults::standardUserDefaults().setObject(
        Value(foundation::Data(list.begin(), list.end())), Strapi::kMatchesDataKey);
    // Of two entries with the same id the later one wins; an unknown id falls back to the first
    // entry of the list.
    EXPECT_EQ(strapi->bundesligaMatchForId("7")->name(), "later");
    EXPECT_EQ(strapi->bundesligaMatchForId("unknown")->apiID(), "c");
    // A string where data is expected reads as an empty list, not as an error.
    foundation::UserDefaults::standardUserDefaults().setObject(Value("garbage"),
                                                               Strapi::kMatchesDataKey);
    EXPECT_TRUE(strapi->cachedBundesligaMatches().empty());
}

}  // namespace
}  // namespace tunora::footballtest
