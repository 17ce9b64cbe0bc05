#pragma once
// Shows delivered notifications to the user and reports what the user did with them. The
// centre hands each delivery here; the desktop presenter uses the D-Bus notification
// server, the recording one keeps what it was given (headless runs and tests).
#include <functional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "notify/Notification.h"
#include "notify/NotificationAction.h"

namespace notify {

class NotificationPresenter {
public:
    // (request identifier, action identifier); may be called on any thread.
    using ResponseHandler =
        std::function<void(const std::string& requestIdentifier, const std::string& action)>;

    virtual ~NotificationPresenter() = default;
    // Shows the notification with its category's buttons (empty: none).
    virtual foundation::Status present(const Notification& notification,
                                       const std::vector<NotificationAction>& actions) = 0;
    // Takes a shown notification away (removed from the delivered list).
    virtual void withdraw(const std::string& requestIdentifier) = 0;
    virtual void setResponseHandler(ResponseHandler handler) = 0;
};

}  // namespace notify
