/*
 * Checks registration for remote notifications and the delivery of silent ones, with a delegate
 * that records what it hears. Results reach the delegate through the main run loop, so each test
 * runs the loop until idle before it looks at them.
 */
#include "notify/RemoteNotifications.h"

#include <gtest/gtest.h>

#include "foundation/RunLoop.h"
#include "testsupport/TempDir.h"

using namespace notify;

namespace {

// Misuses the completion on purpose: it either calls it twice or, with drop set, lets it go
// without a call.
class RecordingRemoteDelegate : public RemoteNotificationsDelegate {
public:
    void didRegisterForRemoteNotificationsWithDeviceToken(const foundation::Data& t) override {
        tokens.push_back(t);
    }
    void didFailToRegisterForRemoteNotificationsWithError(const foundation::Error&) override {
        ++failures;
    }
    void didReceiveRemoteNotification(const foundation::Value& userInfo,
                                      std::function<void(BackgroundFetchResult)> done) override {
        received.push_back(userInfo);
        if (!drop) {
            done(BackgroundFetchResult::NewData);
            // The second result differs from the first, so it would be visible if it got through.
            done(BackgroundFetchResult::Failed);
        }
    }
    std::vector<foundation::Data> tokens;
    std::vector<foundation::Value> received;
    int failures = 0;
    bool drop = false;
};

}  // namespace

// Each pass builds a new object on the same file, which stands for a restart of the program; the
// token must therefore come from the file.
TEST(RemoteNotificationsTest, DeviceTokenIsStableAcrossRuns) {
    testsupport::TempDir dir;
    auto delegate = std::make_shared<RecordingRemoteDelegate>();
    for (int run = 0; run < 2; ++run) {
        RemoteNotifications remote(dir.file("push-token"));
        remote.setDelegate(delegate);
        remote.registerForRemoteNotifications();
        // Before the loop runs, only earlier passes have delivered: 0 tokens in the first pass, 1
        // in the second.
        EXPECT_TRUE(delegate->tokens.size() == static_cast<size_t>(run));  // never synchronous
        foundation::RunLoop::main().runUntilIdle();
    }
    ASSERT_EQ(delegate->tokens.size(), 2u);
    EXPECT_EQ(delegate->tokens[0].size(), 32u);
    EXPECT_EQ(delegate->tokens[0], delegate->tokens[1]);
}

TEST(RemoteNotificationsTest, SilentNotificationCompletesTheFetchOnce) {
    testsupport::TempDir dir;
    RemoteNotifications remote(dir.file("push-token"));
    auto delegate = std::make_shared<RecordingRemoteDelegate>();
    remote.setDelegate(delegate);
    std::vector<BackgroundFetchResult> results;
    remote.deliverRemoteNotification(foundation::Value::dictionary({{"k", foundation::Value(1)}}),
                                     [&](BackgroundFetchResult r) { results.push_back(r); });
    foundation::RunLoop::main().runUntilIdle();
    // Set only after the first delivery has finished, so it affects the second alone.
    delegate->drop = true;
    remote.deliverRemoteNotification(foundation::Value(), [&](BackgroundFetchResult r) { results.push_back(r); });
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_EQ(delegate->received.size(), 2u);
    // Two deliveries give two results: the first call's NewData, with the later Failed ignored,
    // and NoData for the completion that was dropped.
    EXPECT_EQ(results, (std::vector<BackgroundFetchResult>{BackgroundFetchResult::NewData,
                                                           BackgroundFetchResult::NoData}));
}
