#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "net/Reachability.h"
#include "net/URLError.h"
#include "net/internal/NetworkPath.h"
#include "testsupport/ScopedObserver.h"

using namespace nettest;

namespace {

TEST(ReachabilityTest, StatusForFlags) {
    using R = net::Reachability;
    EXPECT_EQ(R::networkStatusForFlags(0), net::NetworkStatus::NotReachable);
    EXPECT_EQ(R::networkStatusForFlags(net::kReachabilityFlagsReachable),
              net::NetworkStatus::ReachableViaWiFi);
    EXPECT_EQ(
        R::networkStatusForFlags(net::kReachabilityFlagsReachable | net::kReachabilityFlagsIsWWAN |
                                 net::kReachabilityFlagsConnectionRequired),
        net::NetworkStatus::ReachableViaWWAN);
    EXPECT_EQ(R::networkStatusForFlags(net::kReachabilityFlagsReachable |
                                       net::kReachabilityFlagsConnectionRequired |
                                       net::kReachabilityFlagsConnectionOnTraffic),
              net::NetworkStatus::ReachableViaWiFi);
    EXPECT_EQ(R::networkStatusForFlags(net::kReachabilityFlagsReachable |
                                       net::kReachabilityFlagsConnectionRequired |
                                       net::kReachabilityFlagsConnectionOnTraffic |
                                       net::kReachabilityFlagsInterventionRequired),
              net::NetworkStatus::NotReachable);
}

TEST(ReachabilityTest, InjectedChangesReachObserversAndSessions) {
    auto internet = net::Reachability::reachabilityForInternetConnection();
    ASSERT_TRUE(internet->startNotifier());
    int changes = 0;
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      net::kNetworkReachabilityChangedNotification, nullptr,
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification&) { ++changes; });

    net::Reachability::setNetworkStateForTesting(true, true);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(internet->currentReachabilityStatus(), net::NetworkStatus::ReachableViaWWAN);

    // Offline: a session that does not wait fails at once; one that waits is told so and
    // goes on when the network is back.
    net::Reachability::setNetworkStateForTesting(false, false);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(internet->currentReachabilityStatus(), net::NetworkStatus::NotReachable);
    EXPECT_GE(changes, 2);

    LoopbackServer<> srv;
    srv.server.Get("/json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    srv.server.set_keep_alive_timeout(1);
    srv.start();
    auto plain = net::URLSession::sessionWithConfiguration(
        net::URLSessionConfiguration::defaultSessionConfiguration());
    Completion failed;
    plain->dataTaskWithURL(srv.url("/json"), failed.dataHandler())->resume();
    ASSERT_TRUE(waitFor([&] { return failed.done.load(); }));
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code, net::URLError::notConnectedToInternet);

    auto config = net::URLSessionConfiguration::defaultSessionConfiguration();
    config.setWaitsForConnectivity(true);
    auto recorder = std::make_shared<Recorder>();
    auto waiting = net::URLSession::sessionWithConfiguration(config, recorder, nullptr);
    waiting->dataTaskWithURL(srv.url("/json"))->resume();
    ASSERT_TRUE(waitFor([&] { return !recorder->snapshot().empty(); }));
    EXPECT_EQ(recorder->snapshot().front(), "waiting");
    net::Reachability::setNetworkStateForTesting(true, false);
    ASSERT_TRUE(waitFor([&] { return recorder->completed.load() == 1; }));
    EXPECT_FALSE(recorder->error);
    EXPECT_EQ(recorder->body, "{}");

    token.reset();
    internet->stopNotifier();
    waiting->invalidateAndCancel();
    plain->invalidateAndCancel();
}

}  // namespace

namespace {

// A machine with no default route (a closed CI box) still talks to its own servers.
TEST(ReachabilityTest, SystemOfflineStillReachesLoopback) {
    using net::internal::NetworkPath;
    NetworkPath::shared().set({false, false, false});
    LoopbackServer<> srv;
    srv.server.Get("/json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    srv.server.set_keep_alive_timeout(1);
    srv.start();
    auto session = net::URLSession::sessionWithConfiguration(
        net::URLSessionConfiguration::defaultSessionConfiguration());
    Completion done;
    session->dataTaskWithURL(srv.url("/json"), done.dataHandler())->resume();
    ASSERT_TRUE(waitFor([&] { return done.done.load(); }));
    EXPECT_FALSE(done.error);
    NetworkPath::shared().set({true, false, false});
    session->invalidateAndCancel();
}

}  // namespace

namespace {

// A test that left "offline" set does not cut loopback off for the tests after it.
TEST(ReachabilityTest, ClearingTheTestStateFollowsTheSystemAgain) {
    net::Reachability::setNetworkStateForTesting(false, false);
    EXPECT_TRUE(net::internal::NetworkPath::shared().current().injected);
    net::Reachability::clearNetworkStateForTesting();
    EXPECT_FALSE(net::internal::NetworkPath::shared().current().injected);
    LoopbackServer<> srv;
    srv.server.Get("/json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    srv.server.set_keep_alive_timeout(1);
    srv.start();
    auto session = net::URLSession::sessionWithConfiguration(
        net::URLSessionConfiguration::defaultSessionConfiguration());
    Completion done;
    session->dataTaskWithURL(srv.url("/json"), done.dataHandler())->resume();
    ASSERT_TRUE(waitFor([&] { return done.done.load(); }));
    EXPECT_FALSE(done.error);
    session->invalidateAndCancel();
}

}  // namespace
