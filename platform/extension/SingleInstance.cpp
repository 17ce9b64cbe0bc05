/*
 * Makes one process the owner of a D-Bus name and lets others hand it links, quick actions and
 * activations. start() takes the name, registers the methods and only then starts the bus loop.
 * Calls arrive on the bus thread, have their text checked there and are posted to the main run
 * loop, where the handler is looked up and run; without a handler the call is dropped, so handlers
 * belong in place early. The forward functions are the sending side and open a connection of their
 * own for each call.
 */
#include "extension/SingleInstance.h"

#include <sdbus-c++/sdbus-c++.h>

#include <map>
#include <mutex>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"

namespace extension {

namespace {

// The standard desktop interface for applications. The method names and argument types below
// follow it, on the serving and the calling side alike, so they have to change together or not at
// all.
constexpr const char* kInterface = "org.freedesktop.Application";
constexpr std::size_t kMaxText = 8192;

const foundation::Logger& singleInstanceLog() {
    static const foundation::Logger log("tunora.extension", "SingleInstance");
    return log;
}

using Platform = std::map<std::string, sdbus::Variant>;

// An empty address selects the session bus; any other value is connected to directly.
std::unique_ptr<sdbus::IConnection> connect(const SingleInstance::Options& o) {
    return o.busAddress.empty() ? sdbus::createSessionBusConnection()
                                : sdbus::createSessionBusConnectionWithAddress(o.busAddress);
}

// Throwing inside a method handler sends the error back to the caller as its reply. callPrimary
// looks for this very error name to tell a refusal from a broken link, so the two strings must
// stay equal.
void checkText(std::string_view text) {
    if (text.empty() || text.size() > kMaxText || text.find('\0') != std::string_view::npos) {
        throw sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "Refused argument");
    }
}

}  // namespace

// Shared state of the bus thread and the main run loop; the mutex guards the three handlers. It is
// held by a shared pointer so that callbacks can keep weak ones.
struct SingleInstance::Impl {
    Options options;
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object, inspection;
    std::mutex mutex;
    std::function<void(const std::string&)> openURL, quickAction;
    std::function<void()> activate;

    template <class F>
    void onMain(F f) {
        foundation::dispatch::mainAsync(std::move(f));
    }

    ~Impl() {
        if (connection) {
            try {
                // The loop stops first, so no call is being dispatched while the objects go, and
                // the objects go before the connection they were created on. A failure is
                // swallowed because an exception must not leave a destructor.
                connection->leaveEventLoop();
            } catch (const sdbus::Error&) {
            }
        }
        inspection.reset();
        object.reset();
        connection.reset();
    }
};

namespace {

// Registered before the bus loop starts, so no object is added while it dispatches. The
// answer is given on the main run loop, where the views live; the bus thread only hands the
// call over.
void serveInspection(SingleInstance::Impl& impl) {
    const auto& describe = impl.options.inspectionDescribe;
    const auto& idle = impl.options.inspectionIdle;
    // Both functions are needed; with one missing the object is not registered at all.
    if (!describe || !idle) return;
    auto reply = [](auto result, auto read) {
        // The shared pointer lets the posted closure be copied while the result itself is only
        // moved. The caller gets its answer when the main run loop reaches this work, so a busy
        // main loop delays the reply.
        auto shared = std::make_shared<decltype(result)>(std::move(result));
        foundation::dispatch::mainAsync([shared, read] { shared->returnResults(read()); });
    };
    auto& o = *(impl.inspection = sdbus::createObject(*impl.connection, kInspectionPath));
    o.registerMethod("Describe")
        .onInterface(kInspectionInterface)
        .implementedAs([describe, reply](sdbus::Result<std::string>&& result) {
            reply(std::move(result), describe);
        });
    o.registerMethod("IsIdle")
        .onInterface(kInspectionInterface)
        .implementedAs(
            [idle, reply](sdbus::Result<bool>&& result) { reply(std::move(result), idle); });
    // Optional: without this function the object has no InputTaken method.
    if (const auto& input = impl.options.inspectionInput)
        o.registerMethod("InputTaken")
            .onInterface(kInspectionInterface)
            .implementedAs([input, reply](sdbus::Result<std::string>&& result) {
                reply(std::move(result), input);
            });
    o.finishRegistration();
    singleInstanceLog().info("Serving the view inspection object (test start)");
}

}  // namespace

SingleInstance::SingleInstance(Options options) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::start() {
    // A second call on the primary changes nothing, while after Secondary or Unavailable the whole
    // attempt is made again.
    if (role_ == Role::Primary) return role_;
    try {
        impl_->connection = connect(impl_->options);
    } catch (const sdbus::Error& e) {
        singleInstanceLog().info("No session bus: " + e.getMessage());
        return role_ = Role::Unavailable;
    }
    try {
        // Without queueing: a name owned by another process fails at once.
        impl_->connection->requestName(impl_->options.busName);
    } catch (const sdbus::Error&) {
        // The secondary has no use for this connection, since the forward functions open their
        // own.
        impl_->connection.reset();
        return role_ = Role::Secondary;
    }
    try {
        // The callbacks are kept by an object that Impl owns; a strong pointer in them would be a
        // cycle and Impl would not be freed.
        std::weak_ptr<Impl> weak = impl_;
        auto& o =
            *(impl_->object = sdbus::createObject(*impl_->connection, impl_->options.objectPath));
        o.registerMethod("Activate").onInterface(kInterface).implementedAs([weak](const Platform&) {
            auto s = weak.lock();
            if (!s) return;
            s->onMain([weak] {
                // Locked a second time because the SingleInstance may be destroyed between the
                // call on the bus thread and this work on the main one.
                auto s2 = weak.lock();
                if (!s2) return;
                std::function<void()> h;
                {
                    // The handler is copied under the lock and called after it is released, so it
                    // may itself set a new handler without a deadlock.
                    std::lock_guard lock(s2->mutex);
                    h = s2->activate;
                }
                if (h) h();
            });
        });
        o.registerMethod("Open")
            .onInterface(kInterface)
            .implementedAs([weak](const std::vector<std::string>& uris, const Platform&) {
                // The whole list is checked before anything is posted: with one bad entry among
                // three, none is opened and the caller gets the error.
                for (const auto& u : uris) checkText(u);
                auto s = weak.lock();
                if (!s) return;
                s->onMain([weak, uris] {
                    auto s2 = weak.lock();
                    if (!s2) return;
                    std::function<void(const std::string&)> h;
                    {
                        std::lock_guard lock(s2->mutex);
                        h = s2->openURL;
                    }
                    if (!h) return;
                    for (const auto& u : uris) h(u);
                });
            });
        o.registerMethod("ActivateAction")
            .onInterface(kInterface)
            .implementedAs([weak](const std::string& action, const std::vector<sdbus::Variant>&,
                                  const Platform&) {
                checkText(action);
                auto s = weak.lock();
                if (!s) return;
                // The text is copied into the closure, since the argument is gone once the bus
                // thread returns.
                s->onMain([weak, action] {
                    auto s2 = weak.lock();
                    if (!s2) return;
                    std::function<void(const std::string&)> h;
                    {
                        std::lock_guard lock(s2->mutex);
                        h = s2->quickAction;
                    }
                    if (h) h(action);
                });
            });
        o.finishRegistration();
        serveInspection(*impl_);
        // Last, after both objects are complete, so the first call dispatched finds its method.
        impl_->connection->enterEventLoopAsync();
    } catch (const sdbus::Error& e) {
        singleInstanceLog().error("Cannot serve the application entry: " + e.getMessage());
        // The name was already taken here. Dropping the connection gives it up, so this process
        // does not hold a name it cannot serve.
        impl_->inspection.reset();
        impl_->object.reset();
        impl_->connection.reset();
        return role_ = Role::Unavailable;
    }
    return role_ = Role::Primary;
}

// Replaces the earlier handler. Since it is looked up when the posted work runs, a call that came
// in before this one can still reach the new handler.
void SingleInstance::setOpenURLHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->openURL = std::move(handler);
}

void SingleInstance::setQuickActionHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->quickAction = std::move(handler);
}

void SingleInstance::setActivateHandler(std::function<void()> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->activate = std::move(handler);
}

namespace {

// Makes one call on a fresh connection and turns exceptions into a status. Success means that the
// primary accepted the call, not that its handler has finished, as that runs later on its main run
// loop.
template <class Call>
foundation::Status callPrimary(const SingleInstance::Options& options, Call call) {
    try {
        auto connection = connect(options);
        auto proxy = sdbus::createProxy(*connection, options.busName, options.objectPath);
        call(*proxy);
    } catch (const sdbus::Error& e) {
        // The primary answered, with a no: what was handed over is at fault, not the link.
        if (e.getName() == "org.freedesktop.DBus.Error.InvalidArgs")
            return foundation::Error{"DBus", SingleInstance::kRefused, e.getMessage()};
        // Anything else, such as no bus or nobody owning the name, gets -1, so callers can tell it
        // from kRefused.
        return foundation::Error{"DBus", -1, e.getMessage()};
    }
    return foundation::okStatus();
}

}  // namespace

foundation::Status SingleInstance::forwardURL(std::string_view url, const Options& options) {
    // Text of the wrong size is refused before a connection is opened: 8192 bytes still pass, 8193
    // do not.
    if (url.empty() || url.size() > kMaxText)
        return foundation::Error{"DBus", kRefused, "Refused link"};
    return callPrimary(options, [&](sdbus::IProxy& p) {
        p.callMethod("Open")
            .onInterface(kInterface)
            .withArguments(std::vector<std::string>{std::string(url)}, Platform{});
    });
}

foundation::Status SingleInstance::forwardQuickAction(std::string_view type,
                                                      const Options& options) {
    // The same bounds as for a link, with the same code as a refusal by the primary, so the caller
    // handles both alike.
    if (type.empty() || type.size() > kMaxText)
        return foundation::Error{"DBus", kRefused, "Refused action"};
    return callPrimary(options, [&](sdbus::IProxy& p) {
        p.callMethod("ActivateAction")
            .onInterface(kInterface)
            .withArguments(std::string(type), std::vector<sdbus::Variant>{}, Platform{});
    });
}

// Carries no text, so there is nothing to check, and the platform data is sent empty.
foundation::Status SingleInstance::forwardActivate(const Options& options) {
    return callPrimary(options, [&](sdbus::IProxy& p) {
        p.callMethod("Activate").onInterface(kInterface).withArguments(Platform{});
    });
}

}  // namespace extension
