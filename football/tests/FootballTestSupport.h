/*
 * Points the process-wide state the football code reads (file root, environment, defaults, time
 * zone, shared instances) at objects owned by one test, and takes it back afterwards. A match
 * fetch goes from the client over HTTP to the local server, and its answer reaches the test
 * through an outcome object, while the resulting stations are looked up in the store through the
 * main context. The stations may appear later than the answer, so tests poll for them by turning
 * the main run loop. The virtual clock and the server's fixtures start at the same instant, which
 * makes every kick-off offset predictable.
 */
#pragma once
// A catalogue store on disk in a temporary root, the development backend on a free port with
// its football fixtures counted from the virtual clock's start, and a fresh football client.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../catalogue/tests/CatalogueStoreStack.h"
#include "catalogue/EntityManager.h"
#include "dev-backend/Server.h"
#include "football/ImageLoader.h"
#include "football/Strapi.h"
#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "foundation/TimeZone.h"
#include "foundation/UserDefaults.h"
#include "notify/RecordingNotificationPresenter.h"
#include "notify/UserNotificationCenter.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/Predicate.h"
#include "testsupport/TempDir.h"
#include "ui/Image.h"

namespace tunora::footballtest {

// 2026-01-01 00:00 UTC, the virtual clock's default start.
inline constexpr double kReference = 1767225600.0;
// Compared for exact equality with the path of recorded requests, so a changed route has to be
// changed here too.
inline constexpr const char* kMatchesPath = "/api/sport-league/1-fussball-bundesliga/matches";
inline constexpr const char* kScoresPath = "/api/sport-league/1-fussball-bundesliga/score-overview";

// The fixtures' date text for the reference time plus `minutes`.
inline std::string footballDate(long minutes) {
    // Negative offsets reach back before the reference: 120 gives 2026-01-01T02:00:00.000+0000 and
    // -60 gives 2025-12-31T23:00:00.000+0000.
    std::time_t t = static_cast<std::time_t>(kReference) + minutes * 60;
    std::tm tm{};
    // The text ends in a literal +0000, so the fields have to be UTC; local time would name a
    // different instant.
    gmtime_r(&t, &tm);
    char buf[64];
    // Seconds and milliseconds can be literal zeros because the reference is a whole minute and
    // the offset counts whole minutes.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:00.000+0000", &tm);
    return buf;
}

// Turns the main loop instead of blocking, since handlers queued on that loop could not run while
// the test slept. The result is false if the condition did not come true in time, so callers wrap
// it in an expectation.
inline bool waitFor(const std::function<bool()>& done, double seconds = 20) {
    return foundation::RunLoop::main().runUntil(done, seconds);
}

class FootballTest : public ::testing::Test, protected testing::CatalogueStoreStack {
protected:
    void SetUp() override {
        foundation::paths::setRootForTesting(root.path());
        setenv("TUNORA_HOME", root.path().c_str(), 1);
        ui::Image::setResourceDirectories({std::string(TUNORA_RESOURCES_DIR) + "/images"});
        // An empty text means the store opened; otherwise the text is the reason, and the
        // assertion ends the setup here.
        const std::string failure = open();
        ASSERT_TRUE(failure.empty()) << failure;
        auto& d = foundation::UserDefaults::standardUserDefaults();
        // Defaults may still hold values from an earlier test in the same process, and a stored
        // match list or date would change what this test sees.
        for (const char* key :
             {Strapi::kMatchesDataKey, Strapi::kScoresDataKey, Strapi::kConferenceDateKey,
              Strapi::kOneDayBeforeKey, Strapi::kTwoHoursAfterKey})
            d.removeObjectForKey(key);
        devbackend::Config config;
        config.footballReferenceTime = static_cast<long long>(kReference);
        config.keepAliveTimeout = std::chrono::seconds(1);
        server = std::make_unique<devbackend::Server>(config);
        ASSERT_TRUE(server->start()) << server->lastError();
        // The address is known only once the server has its port, so this follows start and
        // precedes the creation of the client.
        setenv("TUNORA_BACKEND_URL", server->baseUrl().c_str(), 1);
        // Berlin is one hour ahead of UTC in January, so the virtual clock starts at 01:00 local
        // time whatever the machine's own zone is.
        foundation::TimeZone::setCurrentForTesting(foundation::TimeZone::named("Europe/Berlin"));
        presenter = std::make_shared<notify::RecordingNotificationPresenter>();
        notify::UserNotificationCenter::Options options;
        options.storePath = root.path() + "/notifications.plist";
        options.presenter = presenter;
        center = std::make_shared<notify::UserNotificationCenter>(options);
        notify::UserNotificationCenter::setCurrentForTesting(center);
        strapi = std::make_shared<Strapi>();
        // Code that goes through the shared instance and tests that use the member work on the
        // same client, including its timer.
        Strapi::setSharedInstanceForTesting(strapi);
        // Drops the loader of the previous test, so the next use of the shared loader starts with
        // a new one.
        ImageLoader::setSharedInstanceForTesting(nullptr);
    }

    // Activity is stopped before its owners go: first the timer, then queued work, then the shared
    // instances, then the store from the manager down to the coordinator. The server stops after
    // the code that could still call it.
    void TearDown() override {
        strapi->removeBundesligaScoresTimer();
        foundation::RunLoop::main().runUntilIdle();
        // Work queued on private contexts holds the manager; let it end first.
        waitFor([&] { return em.use_count() <= 2; }, 10);
        EntityManager::setSharedInstanceForTesting(nullptr);
        Strapi::setSharedInstanceForTesting(nullptr);
        notify::UserNotificationCenter::setCurrentForTesting(nullptr);
        center.reset();
        foundation::TimeZone::setCurrentForTesting(std::nullopt);
        em.reset();
        main.reset();
        coordinator.reset();
        // Null if the setup ended before the server was created.
        if (server) server->stop();
        unsetenv("TUNORA_BACKEND_URL");
        unsetenv("TUNORA_HOME");
        foundation::paths::setRootForTesting("");
    }

    // Both optionals stay empty until the handler has run. The counter is atomic and raised last,
    // so a reader that sees it above zero also sees the finished matches and error.
    struct MatchesOutcome {
        std::atomic<int> calls{0};
        std::optional<std::vector<Match>> matches;
        std::optional<foundation::Error> error;
    };

    // Runs the class-layer matches fetch and waits for its handler.
    std::shared_ptr<MatchesOutcome> fetchMatches() {
        // The handler holds its own reference, so an answer that comes after the wait has given up
        // still writes to living memory.
        auto outcome = std::make_shared<MatchesOutcome>();
        strapi->fetchBundesligaMatches([outcome](auto matches, auto error) {
            outcome->matches = std::move(matches);
            outcome->error = std::move(error);
            ++outcome->calls;
        });
        EXPECT_TRUE(waitFor([&] { return outcome->calls.load() > 0; }));
        // A second call would come right after the first.
        foundation::RunLoop::main().runUntil([] { return false; }, 0.05);
        foundation::RunLoop::main().runUntilIdle();
        return outcome;
    }

    // Counts since the server's request list was last cleared; the path must match completely.
    std::size_t requestsTo(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            if (r.path == path) ++n;
        return n;
    }

    // Looks up by match id, which is stored as the station's subdomain. The result is null if
    // there is no such station.
    ManagedObjectPtr station(const std::string& subdomain) {
        return em->stationWithPredicate(store::Predicate::predicateWithFormat(
                                            "subdomain == %@", {foundation::Value(subdomain)}),
                                        main);
    }

    // Reads through the main context, so it reflects what has arrived there. Tests wait for it to
    // reach 13, the number the development fixtures give, as the sign that the stations are
    // written.
    std::size_t matchStationCount() {
        return em
            ->itemsForEntity("Station",
                             store::Predicate::predicateWithFormat("isBundesliga == %@",
                                                                   {foundation::Value(true)}),
                             main)
            .size();
    }

    // Members are destroyed in reverse order, so the clock and the temporary root, declared first,
    // outlive the server, the client and the notification centre that use them.
    foundation::ScopedVirtualClock clock{foundation::Date::fromTimeIntervalSince1970(kReference)};
    testsupport::TempDir root;
    std::unique_ptr<devbackend::Server> server;
    std::shared_ptr<Strapi> strapi;
    std::shared_ptr<notify::RecordingNotificationPresenter> presenter;
    std::shared_ptr<notify::UserNotificationCenter> center;
};

}  // namespace tunora::footballtest
