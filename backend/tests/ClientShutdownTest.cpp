// The backend client stops before the store goes, as at the application's end.
#include <gtest/gtest.h>

#include "BackendTestSupport.h"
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

}  // namespace
}  // namespace tunora::backendtest
