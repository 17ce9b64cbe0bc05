/*
 * Plays the desktop's notification service on a D-Bus bus, so that a test can see what a client
 * sent and answer as a user would. The constructor connects, registers the methods and starts an
 * event loop on a thread of its own; the handlers there record into Impl, and the test's thread
 * reads copies through calls() and closed(). The mutex guards what both threads touch. In the
 * other direction, invoke() and dismiss() send signals to the client. If the set-up throws, the
 * object stays usable but inert: the error text is kept, nothing is recorded and no signal goes
 * out.
 */
#include "testsupport/FakeNotificationServer.h"

#include <sdbus-c++/sdbus-c++.h>

#include <tuple>

namespace testsupport {

namespace {

// Used both as the bus name to claim and as the interface of the methods and signals.
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

std::string hintText(const sdbus::Variant& v) {
    if (v.containsValueOfType<std::string>()) return v.get<std::string>();
    if (v.containsValueOfType<bool>()) return v.get<bool>() ? "true" : "false";
    if (v.containsValueOfType<std::uint8_t>()) return std::to_string(v.get<std::uint8_t>());
    if (v.containsValueOfType<std::int32_t>()) return std::to_string(v.get<std::int32_t>());
    if (v.containsValueOfType<std::uint32_t>()) return std::to_string(v.get<std::uint32_t>());
    if (v.containsValueOfType<std::int64_t>()) return std::to_string(v.get<std::int64_t>());
    if (v.containsValueOfType<double>()) return std::to_string(v.get<double>());
    return "<" + v.peekValueType() + ">";
}

}  // namespace

struct FakeNotificationServer::Impl {
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;
    std::mutex mutex;
    std::vector<Call> calls;
    std::vector<std::uint32_t> closed;
    std::uint32_t next = 0;
    std::string invokeOnNotify;
};

FakeNotificationServer::FakeNotificationServer(const std::string& address)
    : impl_(std::make_unique<Impl>()) {
    // The handlers capture this reference; it stays valid because impl_ owns the Impl on the heap.
    Impl& s = *impl_;
    try {
        s.connection = sdbus::createSessionBusConnectionWithAddress(address);
        s.connection->requestName(kInterface);
        s.object = sdbus::createObject(*s.connection, kPath);
        s.object->registerMethod("Notify")
            .onInterface(kInterface)
            .implementedAs([&s](const std::string& app, std::uint32_t replaces, const std::string&,
                                const std::string& summary, const std::string& body,
                                const std::vector<std::string>& actions,
                                const std::map<std::string, sdbus::Variant>& hints,
                                std::int32_t timeout) {
                std::lock_guard lock(s.mutex);
                // A new notification gets the next number, a replacing one keeps the id it names:
                // two new ones get 1 and 2, then replacing 1 returns 1 and leaves the counter at
                // 2.
                const std::uint32_t id = replaces ? replaces : ++s.next;
                Call call{id, app, summary, body, actions, {}, timeout};
                for (const auto& [key, value] : hints) call.hints[key] = hintText(value);
                s.calls.push_back(std::move(call));
                // Sent before the return, so the signal leaves ahead of the reply and the client
                // hears of the action before it has learned the id.
                if (!s.invokeOnNotify.empty())
                    s.object->emitSignal("ActionInvoked")
                        .onInterface(kInterface)
                        .withArguments(id, s.invokeOnNotify);
                return id;
            });
        s.object->registerMethod("GetCapabilities").onInterface(kInterface).implementedAs([] {
            return std::vector<std::string>{"actions", "body", "body-markup"};
        });
        s.object->registerMethod("CloseNotification")
            .onInterface(kInterface)
            .implementedAs([&s](std::uint32_t id) {
                std::lock_guard lock(s.mutex);
                // Only noted: no NotificationClosed follows unless the test calls dismiss().
                s.closed.push_back(id);
            });
        s.object->registerMethod("GetServerInformation").onInterface(kInterface).implementedAs([] {
            // sdbus-c++ sends a tuple as separate return values, here four strings.
            return std::make_tuple(std::string("fake"), std::string("tunora"), std::string("1"),
                                   std::string("1.2"));
        });
        s.object->registerSignal("ActionInvoked")
            .onInterface(kInterface)
            .withParameters<std::uint32_t, std::string>();
        s.object->registerSignal("NotificationClosed")
            .onInterface(kInterface)
            .withParameters<std::uint32_t, std::uint32_t>();
        s.object->finishRegistration();
        // Started last, so that calls are handled only once the object is fully registered.
        s.connection->enterEventLoopAsync();
        ok_ = true;
    } catch (const sdbus::Error& e) {
        error_ = e.getName() + ": " + e.getMessage();
        // The object goes first because it was created on the connection; the null object is what
        // invoke() and dismiss() test for.
        s.object.reset();
        s.connection.reset();
    }
}

FakeNotificationServer::~FakeNotificationServer() {
    // Stopping the loop first means no handler is running while the object and the records are
    // destroyed. The connection is null when the set-up failed.
    if (impl_->connection) impl_->connection->leaveEventLoop();
    impl_->object.reset();
}

std::vector<FakeNotificationServer::Call> FakeNotificationServer::calls() {
    std::lock_guard lock(impl_->mutex);
    return impl_->calls;
}

std::vector<std::uint32_t> FakeNotificationServer::closed() {
    std::lock_guard lock(impl_->mutex);
    return impl_->closed;
}

void FakeNotificationServer::invoke(std::uint32_t id, const std::string& action) {
    if (!impl_->object) return;
    impl_->object->emitSignal("ActionInvoked").onInterface(kInterface).withArguments(id, action);
}

void FakeNotificationServer::invokeBeforeReplying(const std::string& action) {
    std::lock_guard lock(impl_->mutex);
    // Stays in force for each later Notify until it is set again; an empty action turns it off.
    impl_->invokeOnNotify = action;
}

void FakeNotificationServer::dismiss(std::uint32_t id, std::uint32_t reason) {
    if (!impl_->object) return;
    // Leaves closed() unchanged, as that lists only what the client asked to close.
    impl_->object->emitSignal("NotificationClosed")
        .onInterface(kInterface)
        .withArguments(id, reason);
}

}  // namespace testsupport
