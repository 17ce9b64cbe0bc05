/*
 * Loads matches and scores from the football service, stores them in the user defaults and passes
 * them on to the station store. A match fetch runs load, decode and ingest; ingest caches logos,
 * adds a conference entry, saves the stations, waits for that save and then refreshes the scores.
 * A score fetch writes goals and the finished flag to the stored stations. The blocking fetches
 * belong on a worker, which the handler variants and the repeating timer use, while the timer
 * itself is handled on the main loop.
 */
#include "football/Strapi.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "backend/RadioRestAPI.h"
#include "backend/TNRAPI.h"
#include "catalogue/EntityManager.h"
#include "football/HTTPLoad.h"
#include "football/ImageLoader.h"
#include "football/MatchAlerts.h"
#include "football/StrapiError.h"
#include "foundation/Bundle.h"
#include "foundation/Calendar.h"
#include "foundation/Dictionary.h"
#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "net/URLRequest.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/Predicate.h"
#include "toolkit/Formatter.h"

namespace tunora {
namespace {

using foundation::Value;

// Guards gStrapiShared for both its lazy creation and its replacement in tests.
std::mutex gStrapiSharedMutex;
std::shared_ptr<Strapi> gStrapiShared;

// Development values, used only when neither the environment nor the defaults name one.
constexpr const char* kDefaultBase = "http://127.0.0.1:8080/api";
// How long the scores refresh at the end of an ingest waits for the station save.
constexpr double kSaveWaitSeconds = 10;

const foundation::Logger& strapiLog() {
    static const foundation::Logger logger("de.tunora.tunora", "Bundesliga");
    return logger;
}

foundation::UserDefaults& strapiDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// A variable that is set but empty counts as unset, so the next source is tried.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (v && *v) return std::string(v);
    return std::nullopt;
}

std::string withoutSlash(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// Redirects and other codes outside 200 to 299 count as failures.
bool isSuccess(int status) { return status >= 200 && status < 300; }

std::string strapiTextOr(const std::optional<std::string>& v) { return v.value_or(""); }

// Blocks the calling worker until the main loop delivers `name`, or the time is up.
class NotificationWait {
public:
    // Observing starts in the constructor, so build this before starting the work that posts the
    // notification.
    explicit NotificationWait(std::string name) {
        // The callback holds its own reference to the state, so a delivery that overlaps with the
        // destructor still finds a living mutex and flag.
        token_ = foundation::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, foundation::NotificationCenter::Delivery::PostingThread,
            [state = state_](const foundation::Notification&) {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->seen = true;
                state->cv.notify_all();
            });
    }
    ~NotificationWait() { foundation::NotificationCenter::defaultCenter().removeObserver(token_); }
    // Returns true once the notification was seen, false when the time runs out. On the main
    // thread it returns false at once, since blocking there would stop the very loop that has to
    // deliver.
    bool wait(double seconds) {
        if (foundation::RunLoop::isMainThread()) return false;
        std::unique_lock<std::mutex> lock(state_->mutex);
        // The predicate covers a notification that arrived before the wait began, as well as
        // spurious wake-ups.
        return state_->cv.wait_for(lock, std::chrono::duration<double>(seconds),
                                   [&] { return state_->seen; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool seen = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    foundation::NotificationCenter::ObserverToken token_;
};

}  // namespace

// Created on first use. The mutex covers only finding or creating the instance, not the calls made
// on it.
Strapi& Strapi::shared() {
    std::lock_guard<std::mutex> lock(gStrapiSharedMutex);
    if (!gStrapiShared) gStrapiShared = std::make_shared<Strapi>();
    return *gStrapiShared;
}

// Passing null makes the next shared() call create a fresh instance.
void Strapi::setSharedInstanceForTesting(std::shared_ptr<Strapi> instance) {
    std::lock_guard<std::mutex> lock(gStrapiSharedMutex);
    gStrapiShared = std::move(instance);
}

// A timer that was never scheduled: it never fires, and removing it is harmless.
Strapi::Strapi() : scoresTimer_(std::make_shared<foundation::Timer>(0, false, nullptr)) {}

Strapi::~Strapi() = default;

// The environment comes first, then the user defaults, then the built-in value. Only the
// environment's address gets "/api" appended; one from the defaults must already contain it.
// Trailing slashes are dropped from both, so "host//" becomes "host/api" in the first case and
// "host" in the second.
std::string Strapi::baseURL() {
    if (auto e = env(TNRAPI::kBackendURLEnv)) return withoutSlash(*e) + "/api";
    if (auto v = strapiDefaults().stringForKey(kBaseURLKey); v && !v->empty())
        return withoutSlash(*v);
    return kDefaultBase;
}

// Uses the same order of sources as baseURL(), and empty entries are skipped here too.
std::string Strapi::accessToken() {
    if (auto e = env(kAccessTokenEnv)) return *e;
    if (auto v = strapiDefaults().stringForKey(kAccessTokenKey); v && !v->empty()) return *v;
    // The development backend's own value.
    std::string token;
    for (int i = 0; i < 16; ++i) token += "0f1e2d3c4b5a6978";
    return token;
}

// Builds a GET request with the bearer token. `path` is appended as it is, so it has to begin with
// its own slash.
foundation::Result<net::URLRequest> Strapi::request(std::string_view path) const {
    const std::string base = baseURL();
    auto url = foundation::URL::fromString(base);
    // Checked before the token is attached: only http and https addresses with a non-empty host go
    // on.
    if (!url || url->scheme().empty() || !url->host() || url->host()->empty() ||
        (url->scheme() != "http" && url->scheme() != "https"))
        return StrapiError::make("Invalid server URL: " + base);
    // The base carries no query, so the path goes straight after it; the token is sent to
    // this address only.
    net::URLRequest request(withoutSlash(base) + std::string(path),
                            net::URLRequestCachePolicy::UseProtocolCachePolicy, 60.0);
    request.setHTTPMethod("GET");
    request.addValue("Bearer " + accessToken(), "Authorization");
    return request;
}

// Returns the raw body. A bad base address, a failed transfer and a status outside the 200 range
// all come back as errors, so callers need to check only the Result.
foundation::Result<std::string> Strapi::load(std::string_view path) const {
    auto built = request(path);
    if (!built.ok()) return built.error();
    // Bounded like the directory's list answers: a larger one fails, nothing is stored.
    auto answer = football_http::load(*built, RadioRestAPI::kMaxListAnswerBytes);
    if (!answer.ok()) return answer.error();
    // An error page ("[]" with a 500 included) must not replace the stored matches.
    if (!isSuccess(answer->status))
        return foundation::Error{
            "NSURLErrorDomain", -1011,
            "The football service answered with status " + std::to_string(answer->status) + "."};
    return std::move(answer->body);
}

// A file in the documents directory wins and is accepted in any run; the bundled resource is
// considered only in a debug run. None means that the service's answer is used.
std::optional<std::string> Strapi::mockMatchesPath() const {
    const std::string path = foundation::paths::documentsDirectory() + "/" + kMockMatchesFileName;
    std::ifstream in(path);
    strapiLog().debug(std::string("Manual MockMatches ") + (in ? "" : "not ") +
                      "found at: " + path);
    if (in) return path;
    if (!TNRAnalyticsHelper::sharedInstance().isDebugRun()) return std::nullopt;
    auto bundled = resourceBundle().pathForResource(kMockMatchesResource, "json");
    // With an error code, is_regular_file returns false on a file system error instead of
    // throwing.
    std::error_code ignored;
    if (!bundled || !std::filesystem::is_regular_file(*bundled, ignored)) return std::nullopt;
    strapiLog().debug("Debug MockMatches found at: " + *bundled);
    return bundled;
}

const foundation::Bundle& Strapi::resourceBundle() const {
    return foundation::Bundle::mainBundle();
}

// Blocks on the network and on the ingest, so call it from a worker.
foundation::Result<std::vector<Match>> Strapi::fetchMatches() {
    auto body = load(kMatchesPath);
    if (!body.ok()) return body.error();
    auto matches = Match::decodeArray(*body);
    if (!matches.ok()) return matches.error();
    // Mock data replaces the answer only after the service's own answer has loaded and decoded, so
    // mocks do not help when the service is unreachable. An unreadable mock fails the fetch rather
    // than falling back.
    if (auto path = mockMatchesPath()) {
        std::ifstream in(*path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        strapiLog().debug("Instead of API data using MockMatches: " + text.str());
        auto mock = Match::decodeArray(text.str());
        if (!mock.ok()) return mock.error();
        matches = std::move(mock);
    } else {
        strapiLog().debug("Using API data because no MockMatches detected");
    }
    return ingest(std::move(matches).value());
}

// Picks the earliest kick-off shared by at least two matches, else the earliest of all, else an
// empty string. With one match on Friday at 20:30, five on Saturday at 15:30 and one at 18:30, the
// answer is Saturday 15:30, although Friday is earlier.
std::string Strapi::conferenceStartDate(const std::vector<Match>& matches) {
    std::map<std::string, int> counts;
    // Counted by text, so two spellings of the same moment are not added together.
    for (const auto& m : matches) ++counts[strapiTextOr(m.startDate())];
    std::optional<std::pair<foundation::Date, std::string>> shared, earliest;
    for (const auto& [text, count] : counts) {
        auto date = Formatter::parseDateWithZeros(text);
        // Missing and unreadable dates drop out here, however many matches share them.
        if (!date) continue;
        // Date first, text second: the comparison goes by time, and the text only breaks ties.
        auto candidate = std::make_pair(*date, text);
        if (!earliest || candidate < *earliest) earliest = candidate;
        if (count >= 2 && (!shared || candidate < *shared)) shared = candidate;
    }
    if (shared) return shared->second;
    if (earliest) return earliest->second;
    return {};
}

// Takes freshly decoded matches through to the stored state and returns them with the conference
// entry in front. The order matters: logos before the station pictures are drawn, the conference
// date before it stands in for missing dates, and the station save before the scores.
foundation::Result<std::vector<Match>> Strapi::ingest(std::vector<Match> matches) {
    // Logos first, so that the cells read them from the cache. One broken logo must not
    // stop the match updates: it shows the placeholder.
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const Match& m = matches[i];
        strapiLog().debug("Found " + strapiTextOr(m.name()) + " at position " + std::to_string(i));
        for (const auto* team : {&m.homeTeam(), &m.awayTeam()}) {
            if (!*team) continue;
            auto image = ImageLoader::shared().fetchImage((*team)->logoURL());
            if (!image.ok())
                strapiLog().debug("Logo " + (*team)->logoURL() +
                                  " failed: " + image.error().message);
        }
    }

    const std::string conferenceDate = conferenceStartDate(matches);
    // Points into `matches`, so it may be used only until the elements are moved into `processed`
    // below.
    const Match* first = matches.empty() ? nullptr : &matches.front();

    // Start values that any real date replaces. If no date can be read they stay, and the stored
    // window then begins after it ends.
    foundation::Date earliest = foundation::Date::distantFuture();
    foundation::Date latest = foundation::Date::distantPast();
    for (const auto& m : matches) {
        std::string text = strapiTextOr(m.startDate());
        // A match without a start date counts as starting with the conference; one with an
        // unreadable date is left out of the window.
        if (text.empty()) text = conferenceDate;
        auto date = Formatter::parseDateWithZeros(text);
        if (!date) continue;
        earliest = std::min(earliest, *date);
        latest = std::max(latest, *date);
        strapiLog().debug("bundesligaDay is: " + Formatter::weekdayWithDayMonthYear(*date));
    }
    const auto calendar = foundation::Calendar::current();
    // The window runs from one calendar day before the earliest kick-off to four hours after the
    // latest.
    const auto before = calendar.dateByAddingUnit(foundation::CalendarUnitDay, -1, earliest);
    const auto after = calendar.dateByAddingUnit(foundation::CalendarUnitHour, 4, latest);
    strapiDefaults().setObject(Value(before), kOneDayBeforeKey);
    strapiDefaults().setObject(Value(after), kTwoHoursAfterKey);

    std::vector<Match> processed;
    processed.reserve(matches.size() + 1);
    // The conference entry has to stay first, because bundesligaMatchForId() falls back to the
    // front of the stored list. Season, league and playday come from the first match; with no
    // matches the entry is still made, with playday 0.
    processed.emplace_back(0, kConferenceName, first ? first->seasonID() : std::nullopt, "",
                           conferenceDate, first ? first->leagueID() : std::nullopt, "",
                           first ? first->playday().value_or(0) : 0, JSONNull{}, kConferenceApiID,
                           std::nullopt, std::nullopt);
    for (auto& m : matches) processed.push_back(std::move(m));

    {
        // Stored as bytes in the form that cachedBundesligaMatches() decodes again, conference
        // entry included.
        const std::string encoded = Match::encodeArray(processed);
        strapiDefaults().setObject(Value(foundation::Data(encoded.begin(), encoded.end())),
                                   kMatchesDataKey);
    }
    // MatchTiming::kickOffText() reads this for the conference entry instead of the match's own
    // start date.
    strapiDefaults().setObject(Value(conferenceDate), kConferenceDateKey);

    foundation::Array stations;
    // station() draws or looks up the team picture, which is why the logos were fetched first.
    for (const auto& m : processed) stations.push_back(m.station());
    {
        // The scores refresh below counts the running matches, so it waits for this save.
        NotificationWait saved(kTeaserUpdatedNotification);
        // `saved` is already observing at this point, so a save that is announced very quickly is
        // not missed.
        EntityManager::sharedInstance().saveStationList(
            Value::dictionary({{"playables", Value(std::move(stations))}}), kListSystemName,
            kTeaserUpdatedNotification, false, std::nullopt);
        // A timeout is only logged; the scores refresh then works with whatever the store holds by
        // now.
        if (!saved.wait(kSaveWaitSeconds)) strapiLog().debug("Station save not announced in time");
    }
    foundation::dispatch::mainAsync([] { MatchAlerts::rescheduleAfterIngest(); });

    // By now the matches, dates and stations have been handed over for storing, so an error here
    // fails the call without undoing them.
    auto scores = fetchScores(false);
    if (!scores.ok()) return scores.error();
    strapiLog().debug("Scores " + std::to_string(scores->size()));
    return processed;
}

// Unless forced, asks the service only while the store counts at least one active match; otherwise
// it returns an empty list, a success that leaves the stored scores untouched.
foundation::Result<std::vector<Score>> Strapi::fetchScores(bool forced) {
    if (forced) {
        strapiLog().debug("Forced fetch of Bundesliga scores");
    } else {
        const auto active = EntityManager::sharedInstance().numberOfActiveBundesligaMatches();
        if (active == 0) {
            strapiLog().debug(
                "We have currently no active Bundesliga matches, skipping Bundesliga-Scores "
                "request");
            return std::vector<Score>();
        }
        strapiLog().debug("We have currently " + std::to_string(active) +
                          " active Bundesliga matches");
    }
    auto body = load(kScoresPath);
    if (!body.ok()) return body.error();
    auto scores = Score::decodeArray(*body);
    if (!scores.ok()) return scores.error();
    // Stored only after decoding succeeded, so an unreadable answer does not replace the last good
    // one. The body is kept as received, not encoded again.
    strapiDefaults().setObject(Value(foundation::Data(body->begin(), body->end())), kScoresDataKey);
    writeScores(*scores);
    return scores;
}

// Strict conversion of a whole text: "3" and "+3" give 3 and "-2" gives -2, while "", "-", " 3",
// "2:1" and numbers beyond 64 bits give none.
std::optional<long long> Strapi::goals(std::string_view text) {
    std::size_t start = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        start = 1;
    }
    const std::string_view digits = text.substr(start);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Parsed with the sign so that the most negative value fits.
    const std::string signedText = (negative ? "-" : "") + std::string(digits);
    long long value = 0;
    // from_chars accepts a leading minus but no plus, hence the plus was dropped above. Overflow
    // is reported through `ec`.
    auto [end, ec] =
        std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (ec != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

// Looks up each score's station by id and sets all values in one private context, saved once at
// the end.
void Strapi::writeScores(const std::vector<Score>& scores) {
    auto& em = EntityManager::sharedInstance();
    if (auto context = em.createPrivateContext()) {
        // Blocks until the block has run, so capturing `scores` and `context` by reference is fine
        // and the save below sees all changes.
        context->performAndWait([&] {
            for (const auto& score : scores) {
                // Without an id there is no station to write to.
                if (!score.id()) continue;
                // The store keeps matchId as the api id's text, so compare with the whole
                // 64-bit id in decimal.
                auto station = em.stationWithPredicate(
                    store::Predicate::predicateWithFormat("matchId == %@",
                                                          {Value(std::to_string(*score.id()))}),
                    context);
                // A score for a match that is not stored is ignored; no station is created.
                if (!station) continue;
                // Set only to true: a later answer with false or without the flag does not take it
                // back here.
                if (score.isFinished().value_or(false))
                    station->setValueForKey("matchIsFinished", Value(true));
                // Results and its full score are both optional; null stands for either one
                // missing.
                const Full* full = score.results() && score.results()->full()
                                       ? &*score.results()->full()
                                       : nullptr;
                // A missing score counts as "0", so a match without results shows 0:0. Text that
                // is present but not a number clears the stored goals with a null Value instead.
                const auto away = goals(full ? full->teamAway().value_or("0") : "0");
                const auto home = goals(full ? full->teamHome().value_or("0") : "0");
                station->setValueForKey("matchScoreAwayTeam", away ? Value(*away) : Value());
                station->setValueForKey("matchScoreHomeTeam", home ? Value(*home) : Value());
            }
        });
        em.saveLocalContext(context);
    }
    // Requested even if no context was available or no station matched.
    em.enqueueNotificationCoalescedOnName(kTeaserUpdatedNotification);
}

// Reads what ingest() stored, without any network access. Both string and byte values are
// accepted; a missing or undecodable value gives an empty list.
std::vector<Match> Strapi::cachedBundesligaMatches() {
    auto stored = strapiDefaults().objectForKey(kMatchesDataKey);
    std::string text;
    if (stored.isString())
        text = stored.stringValue();
    else if (stored.isData())
        text.assign(stored.data().begin(), stored.data().end());
    else
        return {};
    auto matches = Match::decodeArray(text);
    if (!matches.ok()) {
        strapiLog().debug(matches.error().description());
        return {};
    }
    return std::move(matches).value();
}

// An unknown id gives the first stored entry, which is the conference entry after an ingest, so
// none comes back only when the cache is empty. If an id occurs twice, the last one wins.
std::optional<Match> Strapi::bundesligaMatchForId(std::string_view matchId) {
    auto matches = cachedBundesligaMatches();
    if (matches.empty()) return std::nullopt;
    const Match* answer = &matches.front();
    for (const auto& m : matches)
        if (m.apiID() && *m.apiID() == matchId) answer = &m;
    return *answer;
}

// Returns a shared copy, so the caller can go on using the timer after the lock is released, even
// if it is replaced meanwhile.
std::shared_ptr<foundation::Timer> Strapi::scoresTimer() {
    std::lock_guard<std::mutex> lock(timerMutex_);
    return scoresTimer_;
}

void Strapi::setScoresTimer(std::shared_ptr<foundation::Timer> timer) {
    std::lock_guard<std::mutex> lock(timerMutex_);
    scoresTimer_ = std::move(timer);
}

// Queued on the main loop, where a still valid timer is stopped before the new one is stored.
// Calling this repeatedly therefore leaves one running timer, not several.
void Strapi::scheduleBundesligaScoresTimer() {
    foundation::dispatch::mainAsync([this] {
        if (auto timer = scoresTimer(); timer && timer->isValid()) {
            strapiLog().debug("Removing Bundesliga Scores Timer");
            timer->invalidate();
        }
        strapiLog().debug("Scheduling Bundesliga Scores Timer");
        setScoresTimer(foundation::Timer::scheduledTimer(
            foundation::RunLoop::main(), kScoresInterval, true, [this](foundation::Timer&) {
                // The timer fires on the main loop, so the blocking fetch moves to a worker. The
                // Result is dropped on purpose: the outcome reaches others through the stored
                // scores and the notification.
                foundation::dispatch::globalAsync([this] { (void)fetchScores(false); });
            }));
    });
}

void Strapi::removeBundesligaScoresTimer() {
    // Queued like scheduling, so that activating and leaving a list at once ends stopped.
    foundation::dispatch::mainAsync([this] {
        // The stopped timer stays in the member; the validity check keeps a second removal from
        // doing anything.
        if (auto timer = scoresTimer(); timer && timer->isValid()) {
            strapiLog().debug("Removing Bundesliga Scores Timer");
            timer->invalidate();
        }
    });
}

// The handler runs on the worker, not on the main loop, and gets either the matches or an error,
// with the other argument empty.
void Strapi::fetchBundesligaMatches(MatchesHandler handler) {
    foundation::dispatch::globalAsync([this, handler = std::move(handler)] {
        auto result = fetchMatches();
        if (result.ok())
            handler(std::move(result).value(), std::nullopt);
        else
            handler(std::nullopt, result.error());
    });
}

// Calls the handler on the worker as well. Without `forced`, an empty list may simply mean that no
// match is active.
void Strapi::fetchBundesligaScores(bool forced, ScoresHandler handler) {
    foundation::dispatch::globalAsync([this, forced, handler = std::move(handler)] {
        auto result = fetchScores(forced);
        if (result.ok())
            handler(std::move(result).value(), std::nullopt);
        else
            handler(std::nullopt, result.error());
    });
}

}  // namespace tunora
