#pragma once
// Shows notifications through the desktop's notification server
// (org.freedesktop.Notifications on the session bus) with the category's buttons as its
// actions; an invoked action comes back as a response. D-Bus runs on its own thread.
// It follows the server's name on the bus: a server that starts later is used from then on,
// one that restarts is asked its capabilities again (and the old one's notifications are
// forgotten); while there is none, presenting fails.
// A named sound resource is played by the program itself (the server is told to stay quiet):
// once, or, for a critical notification, until it is answered or withdrawn. A critical
// notification is sent with critical urgency and never expires.
#include <memory>
#include <string>

#include "foundation/Result.h"
#include "notify/NotificationPresenter.h"

namespace notify {

class DesktopNotificationPresenter final : public NotificationPresenter {
public:
    struct Options {
        // Empty: the session bus of DBUS_SESSION_BUS_ADDRESS.
        std::string busAddress;
        std::string applicationName = "Tunora Vantra";
        std::string desktopEntry = "tunora-vantra";
    };

    // Connects; an error when there is no bus (a missing server is not one).
    static foundation::Result<std::shared_ptr<DesktopNotificationPresenter>> connect(
        Options options);
    ~DesktopNotificationPresenter() override;

    foundation::Status present(const Notification& notification,
                               const std::vector<NotificationAction>& actions) override;
    void withdraw(const std::string& requestIdentifier) override;
    void setResponseHandler(ResponseHandler handler) override;
    // Whether a notification server owns its name on the bus (or can be started by it).
    bool isServerAvailable() const;

    struct Impl;
    explicit DesktopNotificationPresenter(std::shared_ptr<Impl> impl);

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace notify
