// The system's network path: NetworkManager on a private bus with a fake service, the kernel
// route parsers, and the radio access technology stand-in.
#include "testsupport/PrivateBus.h"
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <signal.h>

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "NetTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "net/TelephonyNetworkInfo.h"
#include "net/internal/NetworkManagerWatcher.h"
#include "net/internal/RouteWatcher.h"
#include "testsupport/ScopedObserver.h"

using net::internal::PathState;

namespace {

using testsupport::PrivateBus;

// The NetworkManager object with the three properties the watcher reads.
class FakeNetworkManager {
public:
    explicit FakeNetworkManager(const std::string& address) {
        connection = sdbus::createSessionBusConnectionWithAddress(address);
        object = sdbus::createObject(*connection, "/org/freedesktop/NetworkManager");
        const char* iface = "org.freedesktop.NetworkManager";
        object->registerProperty("State").onInterface(iface).withGetter(
            [this] { return state.load(); });
        object->registerProperty("PrimaryConnection").onInterface(iface).withGetter([this] {
            std::lock_guard lock(mutex);
            return sdbus::ObjectPath(primary);
        });
        object->registerProperty("Metered").onInterface(iface).withGetter(
            [this] { return metered.load(); });
        object->finishRegistration();
        connection->requestName("org.freedesktop.NetworkManager");
        connection->enterEventLoopAsync();
    }
    ~FakeNetworkManager() {
        connection->leaveEventLoop();
        object.reset();
    }
    void set(std::uint32_t s, const std::string& p, std::uint32_t m) {
        state = s;
        metered = m;
        {
            std::lock_guard lock(mutex);
            primary = p;
        }
        object->emitPropertiesChangedSignal("org.freedesktop.NetworkManager",
                                            {"State", "PrimaryConnection", "Metered"});
    }

    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;
    std::atomic<std::uint32_t> state{70};
    std::atomic<std::uint32_t> metered{4};
    std::mutex mutex;
    std::string primary = "/org/freedesktop/NetworkManager/ActiveConnection/1";
};

TEST(NetworkManagerWatcherTest, FollowsStateAndMeteredThroughSignals) {
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    FakeNetworkManager nm(bus.address());

    std::mutex mutex;
    std::vector<PathState> reports;
    auto watcher = net::internal::NetworkManagerWatcher::connect(bus.address(), [&](PathState s) {
        std::lock_guard lock(mutex);
        reports.push_back(s);
    });
    ASSERT_TRUE(watcher);
    EXPECT_EQ(watcher->current(), (PathState{true, false}));
    auto last = [&] {
        std::lock_guard lock(mutex);
        return reports.empty() ? PathState{} : reports.back();
    };
    EXPECT_EQ(last(), (PathState{true, false}));

    nm.set(70, "/org/freedesktop/NetworkManager/ActiveConnection/2", 1);  // metered: yes
    ASSERT_TRUE(nettest::waitFor([&] { return last() == PathState{true, true}; }));
    nm.set(20, "/", 0);  // disconnected
    ASSERT_TRUE(nettest::waitFor([&] { return last() == PathState{false, false}; }));
    EXPECT_EQ(watcher->current(), (PathState{false, false}));
}

TEST(NetworkManagerWatcherTest, AbsentServiceMeansNoWatcher) {
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    EXPECT_FALSE(net::internal::NetworkManagerWatcher::connect(bus.address(), [](PathState) {}));
}

TEST(NetworkManagerWatcherTest, StateRules) {
    using W = net::internal::NetworkManagerWatcher;
    const std::string active = "/org/freedesktop/NetworkManager/ActiveConnection/3";
    struct Case {
        std::uint32_t state;
        std::string primary;
        std::uint32_t metered;
        PathState expected;
    } cases[] = {
        {70, active, 4, {true, false}},   // global, guess no
        {60, active, 3, {true, true}},    // site (default route), guess yes
        {50, active, 0, {false, false}},  // local only
        {70, "/", 1, {false, false}},     // no primary connection
        {40, active, 1, {false, false}},  // connecting
    };
    for (const auto& c : cases)
        EXPECT_EQ(W::stateFrom(c.state, c.primary, c.metered), c.expected) << c.state;
}

TEST(RouteWatcherTest, DefaultRoutesFromProcTables) {
    using R = net::internal::RouteWatcher;
    const std::string header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const std::string lanOnly =
        header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const std::string viaEth =
        lanOnly + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    const std::string viaModem =
        header + "wwan0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    const std::string downRoute =
        header + "eth0\t00000000\t010200C0\t0000\t0\t0\t0\t00000000\t0\t0\t0\n";
    const std::string v6Default =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     wlan0\n";
    const std::string v6Loopback =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
    struct Case {
        const char* name;
        std::string v4, v6;
        PathState expected;
    } cases[] = {
        {"no routes", header, "", {false, false}},
        {"local network only", lanOnly, "", {false, false}},
        {"IPv4 default", viaEth, "", {true, false}},
        {"modem default", viaModem, "", {true, true}},
        {"default route down", downRoute, "", {false, false}},
        {"IPv6 default only", lanOnly, v6Default, {true, false}},
        {"IPv6 unreachable on lo", header, v6Loopback, {false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(R::stateFromRoutes(c.v4, c.v6), c.expected) << c.name;
}

TEST(RouteWatcherTest, RecognisesRouteAndLinkMessages) {
    using R = net::internal::RouteWatcher;
    auto message = [](std::uint16_t type) {
        std::vector<char> buf(NLMSG_SPACE(sizeof(rtmsg)) * 2, 0);
        auto* h = reinterpret_cast<nlmsghdr*>(buf.data());
        h->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
        h->nlmsg_type = RTM_NEWADDR;
        auto* second = reinterpret_cast<nlmsghdr*>(buf.data() + NLMSG_SPACE(sizeof(rtmsg)));
        second->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
        second->nlmsg_type = type;
        return buf;
    };
    for (std::uint16_t type : {RTM_NEWROUTE, RTM_DELROUTE, RTM_NEWLINK, RTM_DELLINK}) {
        auto buf = message(type);
        EXPECT_TRUE(R::touchesRoutes(buf.data(), buf.size())) << type;
    }
    auto addressOnly = message(RTM_DELADDR);
    EXPECT_FALSE(R::touchesRoutes(addressOnly.data(), addressOnly.size()));
    // A truncated datagram is not read past its end.
    EXPECT_FALSE(R::touchesRoutes(addressOnly.data(), 8));
}

TEST(TelephonyNetworkInfoTest, ParsesSetsAndNotifies) {
    using T = net::TelephonyNetworkInfo;
    EXPECT_EQ(
        T::parse("LTE"),
        (std::map<std::string, std::string>{{"0000000100000001", net::kRadioAccessTechnologyLTE}}));
    EXPECT_EQ(T::parse(" a=CTRadioAccessTechnologyEdge , b=NR,,c="),
              (std::map<std::string, std::string>{{"a", net::kRadioAccessTechnologyEdge},
                                                  {"b", net::kRadioAccessTechnologyNR}}));
    EXPECT_TRUE(T::parse("").empty());

    int changes = 0;
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      net::kServiceRadioAccessTechnologyDidChangeNotification,
                                      nullptr,
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification&) { ++changes; });
    T::setServiceCurrentRadioAccessTechnology({{"1", net::kRadioAccessTechnologyLTE}});
    T::setServiceCurrentRadioAccessTechnology({{"1", net::kRadioAccessTechnologyLTE}});
    EXPECT_EQ(changes, 1) << "an unchanged value posts nothing";
    EXPECT_EQ(T().serviceCurrentRadioAccessTechnology().at("1"), net::kRadioAccessTechnologyLTE);
    T::setServiceCurrentRadioAccessTechnology({});
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(T().serviceCurrentRadioAccessTechnology().empty());
    token.reset();
}

}  // namespace
