/*
 * Records presented notifications and withdrawn identifiers in call order, and passes simulated
 * answers to the stored handler. One mutex guards the lists and the handler, and the getters
 * return copies, so a caller can go through them while more are recorded.
 */
#include "notify/RecordingNotificationPresenter.h"

namespace notify {

foundation::Status RecordingNotificationPresenter::present(
    const Notification& notification, const std::vector<NotificationAction>& actions) {
    std::lock_guard lock(mutex_);
    shown_.push_back({notification, actions});
    return foundation::okStatus();
}

void RecordingNotificationPresenter::withdraw(const std::string& requestIdentifier) {
    std::lock_guard lock(mutex_);
    withdrawn_.push_back(requestIdentifier);
}

void RecordingNotificationPresenter::setResponseHandler(ResponseHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<RecordingNotificationPresenter::Shown> RecordingNotificationPresenter::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<std::string> RecordingNotificationPresenter::withdrawn() const {
    std::lock_guard lock(mutex_);
    return withdrawn_;
}

void RecordingNotificationPresenter::respond(const std::string& requestIdentifier,
                                             const std::string& actionIdentifier) {
    // The handler is copied under the lock and called after its release: one that calls back into
    // this presenter would otherwise deadlock on the non-recursive mutex.
    ResponseHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    if (handler) handler(requestIdentifier, actionIdentifier);
}

}  // namespace notify
