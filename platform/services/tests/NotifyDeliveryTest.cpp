// A push through the notify layer: enqueued at the development backend, shown by the
// notification centre, seen by the application's centre delegate and forwarded to the
// messaging client; the person's tap on an action comes back the same way and reaches the
// service. Silent pushes and the device token take the remote-notification road.
#include <algorithm>

#include "ServiceTestSupport.h"
#include "notify/RecordingNotificationPresenter.h"
#include "notify/RemoteNotifications.h"
#include "notify/UserNotificationCenter.h"
#include "services/Airship.h"
#include "services/AppIntegration.h"
#include "services/NotificationCenterDelivery.h"

using namespace services;
using servicetest::waitFor;

namespace {

// The application's delegates as the application delegate will be: each forwards to the
// app integration and completes itself.
struct ApplicationDelegate : notify::UserNotificationCenterDelegate,
                             notify::RemoteNotificationsDelegate {
    // Both delegate roles append to this one list, and a test matches whole strings: "willPresent
    // " plus the category, "response " plus the action identifier, or a bare "token" or "silent".
    std::vector<std::string> calls;
    // The token comes again once the messaging channel exists (the registration is renewed
    // for it), at a time of its own: tests look for their call among the others.
    bool saw(const std::string& call) const {
        // Only an exact match counts, at any position: "response" alone does not find "response
        // FAVOURITE_STATION_ACTION".
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    void userNotificationCenter(notify::UserNotificationCenter&, const notify::Notification& n,
                                std::function<void(unsigned)> completion) override {
        // Recorded before forwarding, so the entry shows that the centre reached the delegate,
        // whatever the app integration then does.
        calls.push_back("willPresent " + n.request.content.categoryIdentifier);
        AppIntegration::userNotificationCenterWillPresentNotification(
            NotificationCenterDelivery::pushNotification(n), completion);
        completion(notify::PresentationOptionAlert);
    }
    void userNotificationCenter(notify::UserNotificationCenter&,
                                const notify::NotificationResponse& r,
                                std::function<void()> completion) override {
        calls.push_back("response " + r.actionIdentifier);
        AppIntegration::userNotificationCenterDidReceiveNotificationResponse(
            NotificationCenterDelivery::pushNotificationResponse(r), completion);
        completion();
    }
    void didRegisterForRemoteNotificationsWithDeviceToken(const foundation::Data& token) override {
        calls.push_back("token");
        AppIntegration::didRegisterForRemoteNotificationsWithDeviceToken(token);
    }
    // Leaves no entry in calls; a registration that only fails shows up as the token wait in SetUp
    // running out.
    void didFailToRegisterForRemoteNotificationsWithError(const foundation::Error& error) override {
        AppIntegration::didFailToRegisterForRemoteNotificationsWithError(error);
    }
    void didReceiveRemoteNotification(
        const foundation::Value& userInfo,
        std::function<void(notify::BackgroundFetchResult)> completion) override {
        calls.push_back("silent");
        // The empty callback drops the integration's own result; the centre side gets NoData from
        // the delegate once the forwarding call has returned.
        AppIntegration::didReceiveRemoteNotification(userInfo, [](int) {});
        completion(notify::BackgroundFetchResult::NoData);
    }
};

// Wires one delegate object to both the notification centre and the remote registration, then
// starts the messaging client against the test backend, so a test can watch both roads through a
// single call list.
class NotifyDeliveryTest : public servicetest::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        notify::UserNotificationCenter::Options options;
        options.storePath = home.file("notifications.plist");
        // The fixture keeps its own pointer to this presenter: tests read from it what was shown
        // and answer through it as the person would.
        options.presenter = presenter;
        center = std::make_shared<notify::UserNotificationCenter>(options);
        remote = std::make_unique<notify::RemoteNotifications>(home.file("push-token"));
        // Both delegates are in place before takeOff and before notifications are enabled, so the
        // first token already finds its receiver.
        center->setDelegate(app);
        remote->setDelegate(app);

        AirshipConfig config;
        config.appKey = "dev-app-key";
        config.serviceURL = backend->baseUrl() + "/messaging";
        config.pollWait = 2;
        config.requestTimeout = 5;
        // A failed assertion here ends SetUp; GoogleTest then skips the test body but still runs
        // TearDown, so land() also follows a failed start.
        ASSERT_TRUE(Airship::takeOff(config));
        auto& push = Airship::shared().push();
        // Centre and registration are passed as plain objects with no share in their ownership, so
        // the fixture has to keep both alive while the client may use the delivery.
        push.setDeliveryHandler(std::make_shared<NotificationCenterDelivery>(*center, *remote));
        // The order of the actions matters: the first test looks up the favourite action at index
        // 1.
        push.setCustomCategories(
            {{"GO_TO_STATION_CATEGORY",
              {{"SHOW_STATION_ACTION", "Show suggested station", PushActionOptionForeground},
               {"FAVOURITE_STATION_ACTION", "favourite suggested station",
                PushActionOptionForeground}}}});
        push.setNotificationOptions(71);
        push.setUserPushNotificationsEnabled(true);
        Airship::shared().privacyManager().setEnabledFeatures(117);
        // The token comes back asynchronously through the delegate and the app integration.
        // Waiting for it here means that a test body starts with a registered device and at least
        // one "token" call.
        ASSERT_TRUE(waitFor([&] { return !push.deviceToken().empty(); }));
    }
    void TearDown() override {
        // The client talks to the backend and delivers into this fixture's centre, so it is landed
        // before the base class tears down and before the members are destroyed.
        Airship::land();
        ServiceTest::TearDown();
    }
    // Created with the fixture object, before SetUp hands it to the centre. GoogleTest builds a
    // new fixture for each test, so no shown notification carries over.
    std::shared_ptr<notify::RecordingNotificationPresenter> presenter =
        std::make_shared<notify::RecordingNotificationPresenter>();
    std::shared_ptr<notify::UserNotificationCenter> center;
    std::unique_ptr<notify::RemoteNotifications> remote;
    std::shared_ptr<ApplicationDelegate> app = std::make_shared<ApplicationDelegate>();
};

TEST_F(NotifyDeliveryTest, APushWithACategoryAndItsActionResponseGoThroughTheNotificationCentre) {
    ASSERT_FALSE(app->calls.empty());
    // Accepts one token call or several, since the renewed registration may or may not have
    // arrived by now; any other call this early is a failure.
    for (const auto& call : app->calls) EXPECT_EQ(call, "token");
    ASSERT_EQ(center->notificationCategories().size(), 1u);
    EXPECT_EQ(center->notificationCategories()[0].actions[1].identifier,
              "FAVOURITE_STATION_ACTION");

    // The payload only names its category and carries no actions. The value under "_", push-7, is
    // the identifier used below to respond and expected back as push_id.
    ASSERT_TRUE(backend->services().enqueuePush(
        R"({"aps": {"alert": {"title": "Jetzt live", "body": "Hör rein"},
        "category": "GO_TO_STATION_CATEGORY"}, "stationName": "radioeins", "_": "push-7"})"));
    ASSERT_TRUE(waitFor([&] { return !presenter->shown().empty(); }));
    const auto shown = presenter->shown()[0];
    EXPECT_EQ(shown.notification.request.content.title, "Jetzt live");
    // The two actions can only come from the category registered in SetUp, so this shows that the
    // centre matched the payload's category name with it.
    ASSERT_EQ(shown.actions.size(), 2u);
    EXPECT_TRUE(app->saw("willPresent GO_TO_STATION_CATEGORY"));

    // Stands for the person's tap and starts the way back: centre, delegate, app integration, then
    // a request to the service.
    presenter->respond("push-7", "FAVOURITE_STATION_ACTION");
    ASSERT_TRUE(waitForRequestTo("/messaging/responses"));
    auto body = bodyOf(requestsTo("/messaging/responses")[0]);
    EXPECT_EQ(body["action_identifier"].string(), "FAVOURITE_STATION_ACTION");
    EXPECT_EQ(body["push_id"].string(), "push-7");
    EXPECT_EQ(body["category"].string(), "GO_TO_STATION_CATEGORY");
    EXPECT_TRUE(app->saw("response FAVOURITE_STATION_ACTION"));

    auto names = Airship::shared().callLog().names();
    // Gives the index of the first entry with that name, or names.size() if there is none. A name
    // missing on the left of a comparison therefore fails it, as no index is greater than the
    // size.
    auto at = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(at("deviceTokenRegistered"), at("pushReceived"));
    EXPECT_LT(at("pushReceived"), at("willPresentNotification"));
    EXPECT_LT(at("willPresentNotification"), at("response"));
}

TEST_F(NotifyDeliveryTest, ASilentPushReachesTheBackgroundCallbackWithoutBeingShown) {
    ASSERT_TRUE(backend->services().enqueuePush(R"({"aps": {"content-available": 1}})"));
    ASSERT_TRUE(waitFor([&] { return app->saw("silent"); }));
    // Checked only after the silent callback has arrived, so the empty list does not merely mean
    // that the push is still on its way.
    EXPECT_TRUE(presenter->shown().empty());
    EXPECT_EQ(Airship::shared().callLog().count("didReceiveRemoteNotification"), 1u);
}

}  // namespace

// The push provider keeps its delivery for the whole process while the process's centre can be
// replaced: a delivery made for the process's centre reaches the one that is current at each
// use, never one that is gone.
TEST(NotificationCenterDeliveryTest, TheProcesssDeliveryFollowsTheCurrentCentre) {
    // Declared first and so destroyed last, after the delivery and the second centre, whose store
    // lies in this directory.
    testsupport::TempDir home;
    // Each centre gets a store file of its own, so a category found in the second cannot have been
    // read from the first one's file.
    auto makeCenter = [&](const std::string& name) {
        notify::UserNotificationCenter::Options options;
        options.storePath = home.file(name);
        options.presenter = std::make_shared<notify::RecordingNotificationPresenter>();
        return std::make_shared<notify::UserNotificationCenter>(options);
    };
    // The test keeps no pointer to the first centre, so nothing here holds on to it once the
    // second takes its place.
    notify::UserNotificationCenter::setCurrentForTesting(makeCenter("first.plist"));
    // Built without arguments while the first centre is current, unlike the fixture's delivery,
    // which is given its centre.
    NotificationCenterDelivery delivery;
    auto second = makeCenter("second.plist");
    notify::UserNotificationCenter::setCurrentForTesting(second);
    // The category, here without actions, is registered as part of the authorization request;
    // finding it in the second centre proves that the delivery looked up the centre at this call.
    delivery.requestAuthorization(0, {{"GO_TO_STATION_CATEGORY", {}}}, [](unsigned) {});
    const auto categories = second->notificationCategories();
    // Reset before the assertions: a failing ASSERT returns at once and would leave this test's
    // centre installed for later tests in the process.
    notify::UserNotificationCenter::setCurrentForTesting(nullptr);
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories[0].identifier, "GO_TO_STATION_CATEGORY");
}
