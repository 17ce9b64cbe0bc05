#pragma once
// Local notifications: authorisation, categories, pending requests with their triggers on
// the Clock, delivered notifications, and the delegate's presentation and response
// callbacks on the main run loop. Requests live in a property-list file under the data
// folder, so a trigger set before a restart fires after it; one that came due while the
// program was not running is shown as delivered at the next start without asking the
// delegate (only a tap on it reaches the application). Completions of the settings,
// authorisation and add calls run on a background queue, never on the caller's thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "notify/Notification.h"
#include "notify/NotificationCategory.h"
#include "notify/NotificationPresenter.h"
#include "notify/NotificationResponse.h"
#include "notify/NotificationSettings.h"
#include "notify/UserNotificationCenterDelegate.h"

namespace notify {

class UserNotificationCenter {
public:
    struct Options {
        // Empty: dataHome()/notifications.plist.
        std::string storePath;
        // None: the desktop's notification server when the session bus has one, otherwise
        // a recording presenter.
        std::shared_ptr<NotificationPresenter> presenter;
    };

    // The process's centre, created on first use with the default options.
    static UserNotificationCenter& currentNotificationCenter();
    static void setCurrentForTesting(std::shared_ptr<UserNotificationCenter> center);

    // Loads the stored requests (main thread); due ones are delivered at once, unannounced.
    explicit UserNotificationCenter(Options options = {});
    ~UserNotificationCenter();
    UserNotificationCenter(const UserNotificationCenter&) = delete;
    UserNotificationCenter& operator=(const UserNotificationCenter&) = delete;

    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate);
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const;
    // Whether the application is in the foreground (asked on the main thread). A notification
    // that comes due while it runs in the background is shown, as the desktop shows it when
    // the program is not running, and the delegate hears only the person's answer; in the
    // foreground the delegate decides. Unset: always the foreground.
    void setForegroundQuery(std::function<bool()> inForeground);
    // Brings the application forward (main thread): called before the delegate hears an
    // answer that opens the application, a tap on the body or a button with the foreground
    // option, as the system opens the application for it.
    void setForegroundResponseHandler(std::function<void()> bringForward);

    // --- authorisation ---
    // Asks the user once; the answer stays. Provisional asks nothing and grants quiet
    // delivery. Completion: (granted, error) on a background queue.
    void requestAuthorizationWithOptions(
        unsigned options, std::function<void(bool, std::optional<foundation::Error>)> completion);
    void getNotificationSettingsWithCompletionHandler(
        std::function<void(NotificationSettings)> completion);
    // What the user answers when asked and no asker is set (headless runs and tests): yes
    // by default.
    void setAuthorizationAnswer(std::function<bool(unsigned options)> answer);
    // Asks a person (the application's alert, when it has a window). Called on the main
    // run loop; `answer` may come later, from any thread. Requests that arrive while a
    // question is open wait for its answer (one question for all of them); the answer is
    // kept in the centre's file across restarts, so nobody is asked twice. Empty: the
    // configured answer.
    using AuthorizationAsker =
        std::function<void(unsigned options, std::function<void(bool granted)> answer)>;
    void setAuthorizationAsker(AuthorizationAsker asker);
    AuthorizationStatus authorizationStatus() const;
    // Forgets or sets the stored answer (tests, and the settings' reset).
    void setAuthorizationStatus(AuthorizationStatus status);
    // Sets the stored answer with the options it grants (the application's settings page).
    void setAuthorizationStatus(AuthorizationStatus status, unsigned grantedOptions);

    // --- categories ---
    void setNotificationCategories(std::vector<NotificationCategory> categories);
    std::vector<NotificationCategory> notificationCategories() const;

    // --- requests ---
    // Adds or replaces (same identifier) a request. Errors: an empty identifier, a trigger
    // kind the centre does not know, an invalid interval, no authorisation.
    void addNotificationRequest(
        NotificationRequest request,
        std::function<void(std::optional<foundation::Error>)> completion = {});
    void removePendingNotificationRequestsWithIdentifiers(const std::vector<std::string>& ids);
    void removeAllPendingNotificationRequests();
    void getPendingNotificationRequestsWithCompletionHandler(
        std::function<void(std::vector<NotificationRequest>)> completion);
    void getDeliveredNotificationsWithCompletionHandler(
        std::function<void(std::vector<Notification>)> completion);
    void removeDeliveredNotificationsWithIdentifiers(const std::vector<std::string>& ids);
    void removeAllDeliveredNotifications();

    // Synchronous reads (main thread; tests and diagnostics).
    std::vector<NotificationRequest> pendingNotificationRequests() const;
    std::vector<Notification> deliveredNotifications() const;
    // When a pending request fires next; none when unknown or never.
    std::optional<foundation::Date> nextTriggerDateForRequest(const std::string& identifier) const;

    NotificationPresenter& presenter() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace notify
