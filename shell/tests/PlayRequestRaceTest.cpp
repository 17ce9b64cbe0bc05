// A play request for a station the store does not hold yet, while a list's save stores that
// station on another thread: the request's second look-up finds the row saved meanwhile
// instead of creating one, and the station still plays.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "LaunchedShell.h"
#include "store/Store.h"
#include "store/internal/Sqlite.h"

namespace tunora::shelltest {
namespace {

class PlayRequestRace : public LaunchedShell {};

TEST_F(PlayRequestRace, AStationStoredBetweenTheLookUpsStillPlays) {
    ASSERT_TRUE(launch());
    delegate->waitForBackgroundWorkToSettle(30);
    auto& em = EntityManager::sharedInstance();
    const std::string id = "radio-abendwind-80er";
    ASSERT_FALSE(em.stationWithSubdomain(id, em.mainContext(), 0u))
        << "the start-up stored the station: pick one no list of the first screen holds";

    auto watcher = store::sql::Database::open(em.persistentStoreCoordinator()->path());
    ASSERT_TRUE(watcher.ok());
    std::atomic<bool> holding{false};
    std::atomic<bool> sawWaiter{false};
    std::thread listSave([&] {
        auto context = em.createPrivateContext();
        context->performAndWaitInOneTransaction([&] {
            // Stored as a list stores it: no details asked for, nothing to play on arrival.
            em.stationWithSubdomain(id, context, true, false, std::nullopt, false, 0u);
            holding = true;
            // Committed only once the play request waits in line for the write lock.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < deadline) {
                if ((*watcher)->writersWaiting() > 0) {
                    sawWaiter = true;
                    break;
                }
                std::this_thread::yield();
            }
        });
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!holding && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(holding.load());

    delegate->playStationWithSubdomain(id, 0);
    listSave.join();
    ASSERT_TRUE(sawWaiter.load()) << "the play request never waited for the list's save";

    EXPECT_TRUE(waitFor([&] {
        return defaults().stringForKey("recentStationSubdomain").value_or("") == id;
    })) << "the station saved between the look-ups was never played";
    EXPECT_FALSE(requestsTo("/stations/details").empty());
}

}  // namespace
}  // namespace tunora::shelltest
