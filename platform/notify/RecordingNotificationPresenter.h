#pragma once
// Keeps what it was asked to show; a test or a headless run answers for the user with
// respond().
#include <mutex>
#include <string>
#include <vector>

#include "notify/NotificationPresenter.h"

namespace notify {

class RecordingNotificationPresenter final : public NotificationPresenter {
public:
    struct Shown {
        Notification notification;
        std::vector<NotificationAction> actions;
    };

    foundation::Status present(const Notification& notification,
                               const std::vector<NotificationAction>& actions) override;
    void withdraw(const std::string& requestIdentifier) override;
    void setResponseHandler(ResponseHandler handler) override;

    std::vector<Shown> shown() const;
    std::vector<std::string> withdrawn() const;
    // The user taps the body (NotificationResponse::DefaultActionIdentifier) or a button.
    void respond(const std::string& requestIdentifier, const std::string& actionIdentifier);

private:
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
    std::vector<std::string> withdrawn_;
    ResponseHandler handler_;
};

}  // namespace notify
