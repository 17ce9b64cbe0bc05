// The network monitor: one status from the network state, one notification per change,
// the cellular technology names and speed classes.
#include <gtest/gtest.h>

#include <thread>

#include "backend/NetworkMonitor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "net/Reachability.h"
#include "net/TelephonyNetworkInfo.h"
#include "testsupport/ScopedObserver.h"

using tunora::NetworkMonitor;

namespace {

// Sets a simulated network state or radio technology, drains the main loop so that the change
// reaches the monitor, and then compares the monitor's answers and the number of its posts. The
// two observers count status and radio posts separately. The table tests at the end need none of
// this, since they call static functions that map a technology or a base URL to a result.
class NetworkMonitorTest : public ::testing::Test {
protected:
    // The state is set to reachable and unmetered, with no radio technology, and the loop is
    // drained before the monitor exists. Changes left from setup therefore do not reach the
    // counters, and each test starts at status 1 with no posts.
    void SetUp() override {
        net::Reachability::setNetworkStateForTesting(true, false);
        net::TelephonyNetworkInfo::setServiceCurrentRadioAccessTechnology({});
        foundation::RunLoop::main().runUntilIdle();
        monitor = std::make_unique<NetworkMonitor>("api.example.org");
        auto& center = foundation::NotificationCenter::defaultCenter();
        // The monitor's pointer is the object filter, so the observer is tied to posts from this
        // instance.
        tokens[0] = testsupport::ScopedObserver(
            center, NetworkMonitor::kNetworkStatusDidChangeNotification, monitor.get(),
            foundation::NotificationCenter::Delivery::PostingThread,
            [this](const foundation::Notification&) { ++statusPosts; });
        tokens[1] = testsupport::ScopedObserver(
            center, NetworkMonitor::kRadioDidChangeNotification, monitor.get(),
            foundation::NotificationCenter::Delivery::PostingThread,
            [this](const foundation::Notification&) { ++radioPosts; });
    }
    // The observers go before the monitor because they are registered with its address. The last
    // drain delivers what the resets have queued, so it does not run into the next test.
    void TearDown() override {
        for (auto& t : tokens) t.reset();
        monitor.reset();
        net::TelephonyNetworkInfo::setServiceCurrentRadioAccessTechnology({});
        net::Reachability::clearNetworkStateForTesting();
        foundation::RunLoop::main().runUntilIdle();
    }
    // Draining the loop here lets a test check status and counters on its very next line.
    void setNetwork(bool reachable, bool metered) {
        net::Reachability::setNetworkStateForTesting(reachable, metered);
        foundation::RunLoop::main().runUntilIdle();
    }
    void setTechnology(const char* technology) {
        net::TelephonyNetworkInfo::setServiceCurrentRadioAccessTechnology(
            {{"0000000100000001", technology}});
        foundation::RunLoop::main().runUntilIdle();
    }

    std::unique_ptr<NetworkMonitor> monitor;
    testsupport::ScopedObserver tokens[2];
    // Plain integers are enough as long as the posts arrive on main, where the tests also read
    // them.
    int statusPosts = 0;
    int radioPosts = 0;
};

TEST_F(NetworkMonitorTest, WiFiToNonePostsOnce) {
    // The status is 0 without a network, 1 for a reachable unmetered one and 2 for a metered one,
    // so the fixture's state of true and false reads as 1, or "WLAN".
    EXPECT_EQ(monitor->netStatus(), 1);
    EXPECT_EQ(monitor->networkConnectionName(), "WLAN");
    setNetwork(false, false);
    EXPECT_EQ(monitor->netStatus(), 0);
    EXPECT_EQ(monitor->networkConnectionName(), "no network");
    EXPECT_EQ(statusPosts, 1);
    // The same state again: no change, no post.
    setNetwork(false, false);
    EXPECT_EQ(statusPosts, 1);
    setNetwork(true, false);
    EXPECT_EQ(monitor->netStatus(), 1);
    EXPECT_EQ(statusPosts, 2);
}

TEST_F(NetworkMonitorTest, CellularStatusNamesTheTechnology) {
    setNetwork(true, true);
    // On a metered network the connection name comes from the radio technology, so it changes
    // below while the network state stays the same.
    EXPECT_EQ(monitor->netStatus(), 2);
    EXPECT_EQ(monitor->networkConnectionName(), "unknown");  // no technology reported
    setTechnology(net::kRadioAccessTechnologyLTE);
    EXPECT_EQ(monitor->networkConnectionName(), "4G");
    EXPECT_TRUE(monitor->radioTechnologyIsFast());
    setTechnology(net::kRadioAccessTechnologyEdge);
    EXPECT_EQ(monitor->networkConnectionName(), "2.5G");
    EXPECT_FALSE(monitor->radioTechnologyIsFast());
}

TEST_F(NetworkMonitorTest, RadioChangePostsOnceOnTheMainThread) {
    setTechnology(net::kRadioAccessTechnologyLTE);
    EXPECT_EQ(radioPosts, 1);
    bool mainThread = false;
    // Delivery on the posting thread is what makes this check work: the handler runs wherever the
    // post was made, so isMainThread tells which thread posted.
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(),
        NetworkMonitor::kRadioDidChangeNotification, monitor.get(),
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification&) { mainThread = foundation::RunLoop::isMainThread(); });
    // The technology changes on another thread, yet the post has to come from main. Main's loop
    // runs only after the join.
    std::thread other([] {
        net::TelephonyNetworkInfo::setServiceCurrentRadioAccessTechnology(
            {{"0000000100000001", net::kRadioAccessTechnologyNR}});
    });
    other.join();
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return radioPosts == 2; }, 10));
    // The wait ends as soon as the count is 2: one post for LTE and one for NR. Draining the loop
    // again would bring out a surplus post as a 3.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(radioPosts, 2);
    EXPECT_TRUE(mainThread);
    token.reset();
}

TEST_F(NetworkMonitorTest, ForeignReachabilityNotificationChangesNothing) {
    // The new state is set but its own notification still waits in the main loop. A monitor that
    // reacted to the post below would read this state and change to 0 too early.
    net::Reachability::setNetworkStateForTesting(false, false);  // not yet delivered
    foundation::Notification n(net::kNetworkReachabilityChangedNotification);
    // The sender is a plain number and not a reachability object, so the monitor must ignore the
    // post and stay at 1. Once the loop runs, the real notification takes it to 0.
    n.object = 42;
    foundation::NotificationCenter::defaultCenter().post(n);
    EXPECT_EQ(monitor->netStatus(), 1);
    EXPECT_EQ(statusPosts, 0);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(monitor->netStatus(), 0);
}

// Only GPRS and Edge count as slow. A technology that is not in the table, or an empty one, is
// named "unknown" but still counts as fast.
TEST(NetworkMonitorTables, RadioTechnologies) {
    struct Case {
        const char* technology;
        const char* name;
        bool fast;
    } cases[] = {
        {net::kRadioAccessTechnologyGPRS, "2G", false},
        {net::kRadioAccessTechnologyEdge, "2.5G", false},
        {net::kRadioAccessTechnologyWCDMA, "3G", true},
        {net::kRadioAccessTechnologyHSDPA, "3.5G", true},
        {net::kRadioAccessTechnologyHSUPA, "3G", true},
        {net::kRadioAccessTechnologyCDMA1x, "3G", true},
        {net::kRadioAccessTechnologyCDMAEVDORevB, "3G", true},
        {net::kRadioAccessTechnologyeHRPD, "3.5G", true},
        {net::kRadioAccessTechnologyLTE, "4G", true},
        {net::kRadioAccessTechnologyNRNSA, "5G", true},
        {net::kRadioAccessTechnologyNR, "5G", true},
        {"CTRadioAccessTechnologyNR6", "unknown", true},
        {"", "unknown", true},
    };
    for (const auto& c : cases) {
        // The technology is added to the failure message, because several rows share a name such
        // as "3G".
        EXPECT_EQ(NetworkMonitor::nameForRadioTech(c.technology), c.name) << c.technology;
        EXPECT_EQ(NetworkMonitor::radioTechnologyIsFast(c.technology), c.fast) << c.technology;
    }
}

TEST(NetworkMonitorTables, HostNames) {
    EXPECT_EQ(NetworkMonitor::hostNameForBaseURL("https://api.example.org/v2/"), "api.example.org");
    EXPECT_EQ(NetworkMonitor::hostNameForBaseURL("http://127.0.0.1:8080"), "127.0.0.1");
    EXPECT_EQ(NetworkMonitor::hostNameForBaseURL("api.example.org"), "api.example.org");
    EXPECT_EQ(NetworkMonitor::hostNameForBaseURL(""), "");
}

}  // namespace
