#pragma once
// Remote (push) notification registration and silent notifications. The desktop has no
// push service: the device token is 32 random bytes made once and kept in the data
// folder, so it stays the same across runs; the push provider's client hands incoming
// silent notifications to deliverRemoteNotification. Delegate calls run on the main loop.
#include <functional>
#include <memory>
#include <string>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace notify {

enum class BackgroundFetchResult : int { NewData = 0, NoData = 1, Failed = 2 };

class RemoteNotificationsDelegate {
public:
    virtual ~RemoteNotificationsDelegate() = default;
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(const foundation::Data& token) = 0;
    virtual void didFailToRegisterForRemoteNotificationsWithError(const foundation::Error& error) = 0;
    // A silent notification; the fetch completion handler must be called once.
    virtual void didReceiveRemoteNotification(
        const foundation::Value& userInfo,
        std::function<void(BackgroundFetchResult)> fetchCompletionHandler) = 0;
};

class RemoteNotifications {
public:
    static RemoteNotifications& sharedInstance();
    // Empty: dataHome()/push-token.
    explicit RemoteNotifications(std::string tokenPath = {});

    void setDelegate(std::weak_ptr<RemoteNotificationsDelegate> delegate);
    // Hands the device token to the delegate (asynchronously, on the main loop).
    void registerForRemoteNotifications();
    bool isRegisteredForRemoteNotifications() const { return registered_; }
    // A silent notification arrives; `completion` gets the delegate's fetch result, once
    // (NoData when the delegate drops it or there is none).
    void deliverRemoteNotification(foundation::Value userInfo,
                                   std::function<void(BackgroundFetchResult)> completion);

private:
    foundation::Result<foundation::Data> deviceToken();

    std::string tokenPath_;
    std::weak_ptr<RemoteNotificationsDelegate> delegate_;
    bool registered_ = false;
};

}  // namespace notify
