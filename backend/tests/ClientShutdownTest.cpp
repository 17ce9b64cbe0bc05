// The backend client stops before the store goes, as at the application's end.
#include <gtest/gtest.h>

#include <chrono>

#include "BackendTestSupport.h"
#include "foundation/Dispatch.h"
#include "store/Predicate.h"

namespace tunora::backendtest {
namespace {

using foundation::Value;

using ClientShutdownTest = BackendTest;

// Store work that runs on after the client stopped (a recommendations answer being saved asks
// for each of its lists) finds the stopped client as the shared one: no fresh client is made,
// nothing is sent, and no answer arrives later to be saved into a store that may be gone.
TEST_F(ClientShutdownTest, StoreWorkAfterTheStopFindsTheStoppedClientAndSendsNothing) {
    stopClient(api);
    const Value answer = Value::dictionary(
        {{"values", Value::array({Value("PODCASTS_TRUE_CRIME"), Value("PODCASTS_NEWS")})}});
    em->saveRecommendedStationLists(answer, EntityManager::kTypePodcast);
    ASSERT_TRUE(waitFor([&] { return em.use_count() <= 2; }));  // the store's block has ended

    EXPECT_EQ(RadioRestAPI::sharedPointer(), api);
    EXPECT_EQ(api->apiOperationQueue().operationCount(), 0u);
    EXPECT_EQ(api->jsonSaveOperationQueue().operationCount(), 0u);
    for (const auto& r : server->requests())
        EXPECT_EQ(r.path.find("list-by-system-name"), std::string::npos) << r.target;
    // The store itself still took the lists.
    EXPECT_EQ(em->fetchElementCountForEntity(
                  "StationList", store::Predicate::predicateWithFormat("fetched == %@", {true})),
              2u);
}

// A block of the worker pool holds the catalogue by a plain reference, as the football client's
// refresh does: ending the catalogue waits for it, so the catalogue is still there at its end.
TEST(CatalogueEnd, APoolBlockUsingTheCatalogueEndsBeforeTheCatalogueGoes) {
    testsupport::TempDir root;
    foundation::paths::setRootForTesting(root.path());
    testing::CatalogueStoreStack stack;
    ASSERT_EQ(stack.open(), "");
    const std::weak_ptr<EntityManager> watched = stack.em;
    stack.em.reset();  // the shared instance is its last owner, as in the program
    auto go = std::make_shared<std::atomic<bool>>(false);
    auto aliveAtItsEnd = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    foundation::dispatch::globalAsync([watched, go, aliveAtItsEnd, ended] {
        auto& em = EntityManager::sharedInstance();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!*go && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        *aliveAtItsEnd = em.persistentStoreCoordinator() != nullptr && !watched.expired();
        *ended = true;
    });
    // Let go only once the end has begun (it turns the main loop while it waits).
    foundation::dispatch::mainAsync([go] { *go = true; });
    endSharedCatalogue();
    EXPECT_TRUE(*ended);
    EXPECT_TRUE(*aliveAtItsEnd);
    EXPECT_TRUE(watched.expired());
    stack.main.reset();
    stack.coordinator.reset();
    foundation::paths::setRootForTesting("");
}

}  // namespace
}  // namespace tunora::backendtest
