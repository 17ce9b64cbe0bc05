/*
 * Keeps a random device token in a file and passes registration results and silent notifications
 * to a weakly held delegate. Delegate calls are posted to the main loop with a copy of the weak
 * pointer taken at the time of the call, so a delegate set later does not get earlier events.
 */
#include "notify/RemoteNotifications.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"

namespace notify {

namespace {

constexpr std::size_t kTokenBytes = 32;

const foundation::Logger& remoteNotificationsLog() {
    static const foundation::Logger log("tunora.notify", "Remote");
    return log;
}

}  // namespace

RemoteNotifications& RemoteNotifications::sharedInstance() {
    static RemoteNotifications* shared = new RemoteNotifications();
    return *shared;
}

RemoteNotifications::RemoteNotifications(std::string tokenPath)
    : tokenPath_(tokenPath.empty() ? foundation::paths::dataHome() + "/push-token"
                                   : std::move(tokenPath)) {}

void RemoteNotifications::setDelegate(std::weak_ptr<RemoteNotificationsDelegate> delegate) {
    delegate_ = std::move(delegate);
}

foundation::Result<foundation::Data> RemoteNotifications::deviceToken() {
    {
        std::ifstream in(tokenPath_, std::ios::binary);
        foundation::Data token((std::istreambuf_iterator<char>(in)), {});
        // Only a file of exactly 32 bytes counts as a token; a missing, shorter or longer one
        // leads to a new token, which replaces it.
        if (token.size() == kTokenBytes) return token;
    }
    foundation::Data token(kTokenBytes);
    std::random_device random;
    for (auto& b : token) b = static_cast<std::uint8_t>(random());
    foundation::paths::ensureDirectory(std::filesystem::path(tokenPath_).parent_path().string());
    // Written beside the target and then renamed over it, so a write that fails halfway leaves no
    // partial token under the real name.
    const std::string tmp = tokenPath_ + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(token.data()), std::streamsize(token.size()));
        if (!out) return foundation::Error{"NotificationErrorDomain", 5, "Cannot store the device token"};
    }
    std::error_code ec;
    std::filesystem::rename(tmp, tokenPath_, ec);
    if (ec) return foundation::Error{"NotificationErrorDomain", 5, "Cannot store the device token"};
    return token;
}

void RemoteNotifications::registerForRemoteNotifications() {
    auto token = deviceToken();
    // Set before the delegate hears of it, and reset to false when a later registration fails.
    registered_ = token.ok();
    auto weak = delegate_;
    foundation::dispatch::mainAsync([weak, token] {
        auto d = weak.lock();
        if (!d) return;
        if (token) d->didRegisterForRemoteNotificationsWithDeviceToken(token.value());
        else d->didFailToRegisterForRemoteNotificationsWithError(token.error());
    });
}

void RemoteNotifications::deliverRemoteNotification(
    foundation::Value userInfo, std::function<void(BackgroundFetchResult)> completion) {
    // Shared by the copies of the completion handler, so the first call through one of them wins
    // and later ones are only logged.
    struct Once {
        std::function<void(BackgroundFetchResult)> f;
        std::atomic<bool> called{false};
        void operator()(BackgroundFetchResult r) {
            if (called.exchange(true)) {
                remoteNotificationsLog().error("fetch completion handler called again");
                return;
            }
            if (f) f(r);
        }
        // Runs when the last copy of the handler is gone; a delegate that drops it uncalled thus
        // still completes with NoData.
        ~Once() {
            if (!called.load() && f) f(BackgroundFetchResult::NoData);
        }
    };
    auto once = std::make_shared<Once>();
    once->f = std::move(completion);
    auto weak = delegate_;
    foundation::dispatch::mainAsync([weak, userInfo, once]() mutable {
        auto d = weak.lock();
        if (!d) {
            (*once)(BackgroundFetchResult::NoData);
            return;
        }
        d->didReceiveRemoteNotification(userInfo, [once](BackgroundFetchResult r) { (*once)(r); });
    });
}

}  // namespace notify
