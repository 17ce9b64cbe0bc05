#pragma once
// A desktop notification server of our own (org.freedesktop.Notifications) on a private
// bus: records Notify and CloseNotification calls and invokes a notification's action or
// closes it as the person at the desktop would. Serves on its own thread from construction.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class FakeNotificationServer {
public:
    struct Call {
        std::uint32_t id = 0;
        std::string appName, summary, body;
        std::vector<std::string> actions;
        // Each hint as text: strings as they are, numbers and booleans written out.
        std::map<std::string, std::string> hints;
        std::int32_t expireTimeout = -1;
    };

    // Owns the server name on the bus at `address` (a private bus's).
    explicit FakeNotificationServer(const std::string& address);
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer&) = delete;
    FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

    // False when the bus could not be reached or the name is taken; error() says why.
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    std::vector<Call> calls();
    std::vector<std::uint32_t> closed();
    // The person picks `action` of notification `id` (ActionInvoked).
    void invoke(std::uint32_t id, const std::string& action);
    // From the next Notify on, the person picks `action` before the server has answered the
    // call: the signal goes out ahead of the reply, as a busy bus may deliver them.
    void invokeBeforeReplying(const std::string& action);
    // The notification goes away (NotificationClosed; reason 2: dismissed by the person).
    void dismiss(std::uint32_t id, std::uint32_t reason = 2);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    bool ok_ = false;
    std::string error_;
};

}  // namespace testsupport
