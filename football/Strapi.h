#pragma once
// The client of the football content service: the season's matches (ingested into the
// catalogue as match stations) and the live scores (written onto those stations), plus the
// stored match list that the football row and the teaser carousel read.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "football/Match.h"
#include "football/Score.h"
#include "foundation/Result.h"

namespace foundation {
class Bundle;
class Timer;
}  // namespace foundation
namespace net {
class URLRequest;
}

namespace tunora {

class Strapi {
public:
    using MatchesHandler =
        std::function<void(std::optional<std::vector<Match>>, std::optional<foundation::Error>)>;
    using ScoresHandler =
        std::function<void(std::optional<std::vector<Score>>, std::optional<foundation::Error>)>;

    // User-defaults keys.
    static constexpr const char* kMatchesDataKey = "TNRBundesligaMatchesData";
    static constexpr const char* kScoresDataKey = "TNRBundesligaScoresData";
    static constexpr const char* kConferenceDateKey = "TNRBundesligaConferenceDate";
    static constexpr const char* kOneDayBeforeKey = "TNROneDayBeforeFirstBundesligaMatch";
    static constexpr const char* kTwoHoursAfterKey = "TNRTwoHoursAfterLastBundesligaMatch";
    // Settings: the service's base (scheme, host and "/api") and its access token. The
    // environment wins, then the user defaults, then the development values.
    static constexpr const char* kBaseURLKey = "TNRFootballBaseURL";
    static constexpr const char* kAccessTokenKey = "TNRFootballAccessToken";
    static constexpr const char* kAccessTokenEnv = "TUNORA_FOOTBALL_TOKEN";

    static constexpr const char* kMatchesPath = "/sport-league/1-fussball-bundesliga/matches";
    static constexpr const char* kScoresPath = "/sport-league/1-fussball-bundesliga/score-overview";
    static constexpr const char* kConferenceApiID = "sportschau-1-bundesliga-konferenz";
    static constexpr const char* kConferenceName = "Bundesliga Konferenz";
    static constexpr const char* kListSystemName = "Bundesliga";
    static constexpr const char* kTeaserUpdatedNotification = "BundesligaTeaserUpdated";
    static constexpr const char* kMockMatchesFileName = "MockMatches.json";
    // The bundled test file that a debug run falls back on.
    static constexpr const char* kMockMatchesResource = "MockMatches";
    static constexpr double kScoresInterval = 60;

    static Strapi& shared();
    static void setSharedInstanceForTesting(std::shared_ptr<Strapi> instance);
    Strapi();
    virtual ~Strapi();

    static std::string baseURL();
    static std::string accessToken();

    // Both run on a worker; the handler is called once, there, with exactly one argument set.
    virtual void fetchBundesligaMatches(MatchesHandler handler);
    void fetchBundesligaScores(bool forced, ScoresHandler handler);

    // The same, waited for on the calling worker thread.
    foundation::Result<std::vector<Match>> fetchMatches();
    foundation::Result<std::vector<Score>> fetchScores(bool forced);
    // Turns a decoded match list into the stored list, the window dates and the match
    // stations, then refreshes the scores; answers the list with the conference entry first.
    foundation::Result<std::vector<Match>> ingest(std::vector<Match> matches);
    // Writes scores onto the match stations and announces the change.
    void writeScores(const std::vector<Score>& scores);

    std::vector<Match> cachedBundesligaMatches();
    // The last stored match with that api id, else the first stored one; none when the
    // stored list is empty.
    std::optional<Match> bundesligaMatchForId(std::string_view matchId);

    std::shared_ptr<foundation::Timer> scoresTimer();
    void setScoresTimer(std::shared_ptr<foundation::Timer> timer);
    // Both are carried out on main, in the order they were asked for.
    void scheduleBundesligaScoresTimer();
    void removeBundesligaScoresTimer();

    // The earliest start time shared by two or more matches, else the earliest kick-off,
    // else empty text.
    static std::string conferenceStartDate(const std::vector<Match>& matches);
    // "+2", "-1", "2": the number; anything else (spaces, empty, overflow): none.
    static std::optional<long long> goals(std::string_view text);

protected:
    // Where the bundled test file is looked for: the main bundle.
    virtual const foundation::Bundle& resourceBundle() const;

private:
    foundation::Result<net::URLRequest> request(std::string_view path) const;
    foundation::Result<std::string> load(std::string_view path) const;
    std::optional<std::string> mockMatchesPath() const;

    std::mutex timerMutex_;
    std::shared_ptr<foundation::Timer> scoresTimer_;
};

}  // namespace tunora
