/*
 * Derives the network path from the kernel's routing tables. start() binds a netlink socket to the
 * route and link groups, reports the state once and then starts a thread that waits in poll(). A
 * route or link message is just a trigger: its content is not applied, the tables under /proc are
 * read anew. An eventfd wakes the thread for shutdown.
 */
#include "net/internal/RouteWatcher.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace net::internal {

namespace {

// A file that cannot be opened gives an empty string, which stateFromRoutes() treats as a table
// without routes.
std::string readFile(const char* path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The prefix must stand at position 0: "wwan0" matches, "wlan0" does not.
bool isModem(const std::string& iface) { return iface.rfind("ww", 0) == 0; }

}  // namespace

struct RouteWatcher::Impl {
    int socket = -1;
    int wake = -1;
    Callback onChange;
    std::thread thread;

    // The order matters: wake the thread, join it, then close the descriptors it was polling.
    // After an early return from start() there is no thread and just the opened descriptors are
    // closed.
    ~Impl() {
        if (thread.joinable()) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
            thread.join();
        }
        if (socket >= 0) ::close(socket);
        if (wake >= 0) ::close(wake);
    }

    void run() {
        // Aligned because touchesRoutes() reads the bytes as nlmsghdr structures.
        alignas(nlmsghdr) char buffer[16384];
        for (;;) {
            pollfd fds[2] = {{socket, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            // Checked before the socket, so shutdown wins over waiting route messages.
            if (fds[1].revents) return;
            bool changed = false;
            // Drains the socket without blocking, so a burst of messages leads to one table read
            // and one callback.
            for (;;) {
                ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n <= 0) break;
                changed = changed || touchesRoutes(buffer, static_cast<std::size_t>(n));
            }
            if (changed) onChange(readSystem());
        }
    }
};

RouteWatcher::RouteWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RouteWatcher::~RouteWatcher() = default;

std::unique_ptr<RouteWatcher> RouteWatcher::start(Callback onChange) {
    auto impl = std::make_unique<Impl>();
    impl->socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    impl->wake = ::eventfd(0, EFD_CLOEXEC);
    if (impl->socket < 0 || impl->wake < 0) return nullptr;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_LINK;
    if (::bind(impl->socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return nullptr;
    impl->onChange = std::move(onChange);
    // Comes after bind(), so a change that follows this read is already queued for the thread, and
    // before the thread starts, so two callbacks cannot overlap.
    impl->onChange(readSystem());
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<RouteWatcher>(new RouteWatcher(std::move(impl)));
}

// The first default route that is up decides, in file order and without comparing metrics; IPv6 is
// consulted only when IPv4 has none. An IPv4 line with "wwan0", destination 00000000, flags 0003
// and mask 00000000 gives {true, true}.
PathState RouteWatcher::stateFromRoutes(std::string_view ipv4Routes, std::string_view ipv6Routes) {
    constexpr unsigned long kRouteUp = 0x1;
    std::string iface;
    std::istringstream v4{std::string(ipv4Routes)};
    std::string line;
    std::getline(v4, line);  // column titles
    while (iface.empty() && std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask;
        if (destination != "00000000" || (!mask.empty() && mask != "00000000")) continue;
        if (std::stoul(flags.empty() ? "0" : flags, nullptr, 16) & kRouteUp) iface = name;
    }
    // ipv6_route: destination, prefix length, source, source prefix, next hop, metric,
    // reference count, use, flags, device.
    std::istringstream v6{std::string(ipv6Routes)};
    while (iface.empty() && std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, hop, metric, refs, use, flags, name;
        fields >> destination >> prefix >> source >> sourcePrefix >> hop >> metric >> refs >> use >>
            flags >> name;
        // A non-empty name, the last column, means that flags was read too, so stoul below has
        // input.
        if (name.empty() || name == "lo" || prefix != "00" ||
            destination.find_first_not_of('0') != std::string::npos)
            continue;
        if (std::stoul(flags, nullptr, 16) & kRouteUp) iface = name;
    }
    return PathState{!iface.empty(), isModem(iface)};
}

// One datagram can hold several messages. NLMSG_OK checks that a whole message is left, and
// NLMSG_NEXT lowers the remaining length, which is why it is a signed int.
bool RouteWatcher::touchesRoutes(const void* data, std::size_t length) {
    auto* header = static_cast<const nlmsghdr*>(data);
    int left = static_cast<int>(length);
    for (; NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
        switch (header->nlmsg_type) {
            case RTM_NEWROUTE:
            case RTM_DELROUTE:
            case RTM_NEWLINK:
            case RTM_DELLINK:
                return true;
            default:
                break;
        }
    }
    return false;
}

PathState RouteWatcher::readSystem() {
    return stateFromRoutes(readFile("/proc/net/route"), readFile("/proc/net/ipv6_route"));
}

}  // namespace net::internal
