// Real deliveries: the push provider takes off against the development backend on loopback;
// a push it delivers is shown through the notification centre (recording presenter), seen
// by the application delegate and forwarded to the provider; its tapped button reaches its
// handler after the hold and the provider's response endpoint; a silent push reaches the
// background callback; an in-app message waits while a page holds messages back, is shown
// when they run again, and its button opens its page. Every completion handler is called
// exactly once.
#include <cstdlib>
#include <fstream>

#include "PushTestSupport.h"
#include "dev-backend/Server.h"
#include "dev-backend/ServiceEndpoints.h"
#include "foundation/JSON.h"
#include "notify/RecordingNotificationPresenter.h"
#include "notify/UserNotificationCenter.h"
#include "services/Airship.h"
#include "services/InAppMessageViewController.h"
#include "ui/Button.h"
#include "ui/Renderer.h"
#include "ui/Window.h"

namespace tunora::pushtest {
namespace {

using foundation::Value;

// Counts the completion handlers the system hands over and how often each is called.
class CountingApp : public PushApp {
public:
    void userNotificationCenter(notify::UserNotificationCenter& center,
                                const notify::Notification& notification,
                                std::function<void(unsigned)> completion) override {
        // The counter is shared with the wrapped handler, which may be called long after this
        // method has returned. The vector holds the same counter, so a test can watch it change
        // from 0 to 1.
        auto calls = std::make_shared<int>(0);
        presentCalls.push_back(calls);
        PushApp::userNotificationCenter(center, notification, [calls, completion](unsigned o) {
            ++*calls;
            completion(o);
        });
    }
    void userNotificationCenter(notify::UserNotificationCenter& center,
                                const notify::NotificationResponse& response,
                                std::function<void()> completion) override {
        auto calls = std::make_shared<int>(0);
        responseCalls.push_back(calls);
        PushApp::userNotificationCenter(center, response, [calls, completion] {
            ++*calls;
            completion();
        });
    }
    // Wraps the handler of a background delivery in the same way, passing the fetch result on
    // unchanged, so the base class behaves as it would without counting.
    void didReceiveRemoteNotification(
        const Value& userInfo,
        std::function<void(notify::BackgroundFetchResult)> completion) override {
        auto calls = std::make_shared<int>(0);
        fetchCalls.push_back(calls);
        PushApp::didReceiveRemoteNotification(userInfo,
                                              [calls, completion](notify::BackgroundFetchResult r) {
                                                  ++*calls;
                                                  completion(r);
                                              });
    }
    // One counter per delivery, in order of arrival. 0 means the handler is still held, 1 that it
    // was called as required, and anything above 1 that it was called twice.
    std::vector<std::shared_ptr<int>> presentCalls, responseCalls, fetchCalls;
};

class PushDelivery : public PushTest {
protected:
    // The order matters. The backend has to run before its address can go into the environment,
    // and address, key and consent have to be set before the provider takes off. The notification
    // centre is made current before the application becomes its delegate.
    void SetUp() override {
        PushTest::SetUp();
        devbackend::Config config;
        config.keepAliveTimeout = std::chrono::seconds(1);
        backend = std::make_unique<devbackend::Server>(config);
        ASSERT_TRUE(backend->start()) << backend->lastError();
        setenv("TUNORA_BACKEND_URL", backend->baseUrl().c_str(), 1);
        setenv("TUNORA_MESSAGING_APP_KEY", "dev-app-key", 1);
        defaults().setBool(true, "CmpAllowsPushProviderAirship");
        defaults().setBool(true, "TNRCmpActive");

        notify::UserNotificationCenter::Options options;
        // Lies in the test's own documents folder, so notifications stored by one test are not
        // found by the next.
        options.storePath = foundation::paths::documentsDirectory() + "/notifications.plist";
        options.presenter = presenter;
        center = std::make_shared<notify::UserNotificationCenter>(options);
        notify::UserNotificationCenter::setCurrentForTesting(center);

        counting = std::make_shared<CountingApp>();
        counting->context = main;
        // Replaces the application made by the base fixture. Both pointers now name one object:
        // app->calls shows the pages it opened, and counting shows its handlers.
        app = counting;
        TNRAppDelegate::setSharedInstanceForTesting(app);
        // The launch's two steps.
        app->takeOffPushProvider(Value::dictionary(), false);
        app->becomeUserNotificationCenterDelegate();
        ASSERT_TRUE(services::Airship::isFlying());
    }
    // The provider lands while the notification centre and the backend still exist. The
    // environment is cleared too, as it belongs to the process and would otherwise point later
    // tests at a stopped server.
    void TearDown() override {
        services::Airship::land();
        notify::UserNotificationCenter::setCurrentForTesting(nullptr);
        unsetenv("TUNORA_MESSAGING_APP_KEY");
        unsetenv("TUNORA_BACKEND_URL");
        backend->stop();
        PushTest::TearDown();
    }

    // Keeps the main loop running until the condition holds and gives false when the time runs
    // out. Callers therefore wrap it in ASSERT_TRUE, so a missing delivery ends the test there.
    bool waitFor(const std::function<bool()>& done, double seconds = 15) {
        return foundation::RunLoop::main().runUntil(done, seconds);
    }
    std::size_t requestsTo(const std::string& path) {
        std::size_t n = 0;
        // A request with status 0 is left out, so a test waits for an answered request and not
        // merely for one that has come in.
        for (const auto& r : backend->requests())
            if (r.path == path && r.status != 0) ++n;
        return n;
    }
    std::size_t logged(const char* name) {
        return services::Airship::shared().callLog().count(name);
    }
    // Also true for an empty list, so a test first has to make sure that a delivery took place.
    static bool allOnce(const std::vector<std::shared_ptr<int>>& calls) {
        for (const auto& c : calls)
            if (*c != 1) return false;
        return true;
    }

    std::unique_ptr<devbackend::Server> backend;
    // Exists before SetUp runs, because the notification centre receives it in its options there.
    std::shared_ptr<notify::RecordingNotificationPresenter> presenter =
        std::make_shared<notify::RecordingNotificationPresenter>();
    std::shared_ptr<notify::UserNotificationCenter> center;
    std::shared_ptr<CountingApp> counting;
};

TEST_F(PushDelivery, RegistrationGivesTheTokenTheChannelAndTheQuietOptIn) {
    // Token, opt-in and channel are awaited together, since nothing here fixes which comes first.
    // The isBool check asks whether an opt-in was stored at all; its value is read further down.
    ASSERT_TRUE(waitFor([&] {
        return defaults().stringForKey("pushTokenString").has_value() &&
               defaults().objectForKey("TNRPushOptIn").isBool() &&
               !services::Airship::shared().channel().identifier().empty();
    }));
    const std::string token = *defaults().stringForKey("pushTokenString");
    // 64 lower-case hex digits, two for each byte, spell a token of 32 bytes. The same text has to
    // be found in the defaults and at the provider.
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(defaults().boolForKey("TNRPushOptIn"));
    auto& push = services::Airship::shared().push();
    EXPECT_EQ(push.notificationOptions(), 71u);
    EXPECT_TRUE(push.userPushNotificationsEnabled());
    EXPECT_EQ(push.deviceToken(), token);
    // The sixteen categories, in order, reached the notification centre.
    ASSERT_TRUE(waitFor([&] { return center->notificationCategories().size() == 16; }));
    EXPECT_EQ(center->notificationCategories().front().identifier, "EPISODE_AVAILABLE");
    EXPECT_EQ(center->notificationCategories().back().identifier, "GO_TO_PAGE_CATEGORY");
    // Every button reads as text, none as its string key.
    for (const auto& category : center->notificationCategories())
        for (const auto& action : category.actions)
            EXPECT_NE(action.title.rfind("tnr_", 0), 0u)
                << category.identifier << " " << action.identifier << ": " << action.title;
    EXPECT_EQ(services::Airship::shared().privacyManager().enabledFeatures(), 117u);
    // Consent withdrawn: with the platform in use the provider keeps nothing (not even its
    // poll); without it, the necessary features (in-app automation and push).
    defaults().setBool(false, "CmpAllowsPushProviderAirship");
    app->configureAirshipPrivacy();
    // The allow flag is false in both checks, so the difference comes from TNRCmpActive alone: 0
    // while it is set, 5 once it is cleared. Each flag is written before the call that has to read
    // it.
    EXPECT_EQ(services::Airship::shared().privacyManager().enabledFeatures(), 0u);
    defaults().setBool(false, "TNRCmpActive");
    app->configureAirshipPrivacy();
    EXPECT_EQ(services::Airship::shared().privacyManager().enabledFeatures(), 5u);
}

TEST_F(PushDelivery, APushIsShownForwardedAndItsButtonReachesItsHandlerOnce) {
    storeStation("radioeins");
    // The push is queued only after the device token is registered, so that the provider is ready
    // to receive it.
    ASSERT_TRUE(waitFor([&] { return logged("deviceTokenRegistered") > 0; }));
    // The "_" value becomes the notification's identifier, which respond() uses below. "RadioEins"
    // differs from the stored "radioeins" in case only and must still find that station.
    ASSERT_TRUE(backend->services().enqueuePush(
        R"({"aps": {"alert": {"title": "Jetzt live", "body": "Hör rein"},
        "category": "GO_TO_STATION_CATEGORY"}, "stationName": "RadioEins",
        "utm_campaign": "spring", "_": "push-7"})"));
    ASSERT_TRUE(waitFor([&] { return !presenter->shown().empty(); }));
    const auto shown = presenter->shown()[0];
    EXPECT_EQ(shown.notification.request.content.title, "Jetzt live");
    ASSERT_EQ(shown.actions.size(), 2u);
    EXPECT_EQ(shown.actions[1].identifier, "FAVOURITE_STATION_ACTION");
    ASSERT_EQ(counting->presentCalls.size(), 1u);
    EXPECT_EQ(logged("willPresentNotification"), 1u);

    presenter->respond("push-7", "FAVOURITE_STATION_ACTION");
    // The provider reports the response to the backend without waiting for the application: the
    // request is already answered while the handler's counter is still 0.
    ASSERT_TRUE(waitFor([&] { return requestsTo("/messaging/responses") == 1; }));
    // Right after the launch: held until 3 s after it, then handled once; the station
    // becomes a favourite, no page opens.
    ASSERT_EQ(counting->responseCalls.size(), 1u);
    EXPECT_EQ(*counting->responseCalls[0], 0);
    // Steps up to the end of the hold on the main loop's clock. After 2.9 s neither the handler
    // nor the favourite has happened; another 0.2 s makes 3.1 s, past the 3 s, and the handler is
    // called once.
    foundation::RunLoop::main().advance(2.9);
    EXPECT_EQ(*counting->responseCalls[0], 0);
    EXPECT_EQ(em->radioFavoritesCount(), 0u);
    foundation::RunLoop::main().advance(0.2);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(*counting->responseCalls[0], 1);
    // The favourite is awaited separately, as it need not be stored by the time the handler has
    // been called.
    ASSERT_TRUE(waitFor([&] { return em->radioFavoritesCount() == 1; }));
    EXPECT_TRUE(app->calls.empty());
    const auto campaigns = hub->eventsNamed("campaign_details");
    // One event carries both the tapped action as its term and the push's own campaign field.
    ASSERT_EQ(campaigns.size(), 1u);
    EXPECT_EQ(campaigns[0]["term"].stringValue(), "FAVOURITE_STATION_ACTION");
    EXPECT_EQ(campaigns[0]["campaign"].stringValue(), "spring");
    // Leaves time for a late second call, which a check made right after the first could not see.
    foundation::RunLoop::main().advance(5);
    EXPECT_TRUE(allOnce(counting->presentCalls));
    EXPECT_TRUE(allOnce(counting->responseCalls));
}

// The payload has no alert, so the presenter stays empty. The provider is still told once, and the
// background handler is completed once without a page being opened.
TEST_F(PushDelivery, ASilentPushReachesTheBackgroundCallbackOnce) {
    ASSERT_TRUE(waitFor([&] { return logged("deviceTokenRegistered") > 0; }));
    ASSERT_TRUE(backend->services().enqueuePush(R"({"aps": {"content-available": 1}})"));
    ASSERT_TRUE(waitFor([&] { return !counting->fetchCalls.empty(); }));
    EXPECT_TRUE(presenter->shown().empty());
    EXPECT_EQ(logged("didReceiveRemoteNotification"), 1u);
    EXPECT_TRUE(allOnce(counting->fetchCalls));
    EXPECT_TRUE(app->calls.empty());
}

TEST_F(PushDelivery, AnInAppMessageWaitsWhileHeldBackAndItsButtonOpensItsPage) {
    std::shared_ptr<ui::ViewController> screen;
    auto& messaging = services::Airship::shared().inAppMessaging();
    messaging.setPresenter([&](std::shared_ptr<ui::ViewController> vc) { screen = vc; });
    // A web page on screen holds messages back.
    messaging.setPaused(true);
    ASSERT_TRUE(backend->services().enqueueInAppMessage(
        R"({"id": "m-1", "name": "Frühling", "title": "Neu bei Tunora",
        "body": "Deine Lieblingssongs an einem Ort.",
        "buttons": [{"id": "b-1", "label": "Ansehen", "actions": [{"name": "open", "value": 1}]}],
        "extras": {"target": "my_stuff", "subtarget": "songs", "utm_campaign": "spring"}})"));
    // Waiting for the pending message gives the next check its meaning: the screen is empty
    // because the message is held back, not because it has yet to arrive.
    ASSERT_TRUE(waitFor([&] { return messaging.pendingCount() == 1; }));
    EXPECT_FALSE(screen);
    // The page goes: the message shows.
    messaging.setPaused(false);
    // There is no waiting here, so ending the pause has to present the message within the call
    // itself.
    ASSERT_TRUE(screen);
    ASSERT_TRUE(messaging.displayedMessage());

    auto window = ui::Window::create(ui::Rect{0, 0, 390, 844});
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    // The snapshot needs laid out views, so the window gets its size, its root and a layout pass
    // first. The picture goes into the build folder for looking at; the test compares nothing with
    // it.
    window->layoutIfNeeded();
    auto png = ui::Renderer::snapshot(*window->rootViewController()->view())->pngData();
    ASSERT_TRUE(png);
    std::ofstream(std::string(TEST_BINARY_DIR) + "/push_in_app_message.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));

    auto* message = dynamic_cast<services::InAppMessageViewController*>(screen.get());
    ASSERT_TRUE(message);
    ASSERT_EQ(message->buttons().size(), 1u);
    // Sends the event a finger would cause, so the tap takes the button's own path through the
    // provider to the application instead of calling the delegate directly.
    message->buttons()[0]->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_TRUE(waitFor([&] { return !app->calls.empty(); }));
    EXPECT_EQ(app->calls, (std::vector<std::string>{"showMyStuffSongs", "showStickyPlayer"}));
    // The page action and the campaign fields may arrive in separate events and in either order,
    // so each is looked for on its own instead of by index or count.
    bool pageEvent = false, campaignFields = false;
    for (const auto& e : hub->eventsNamed("campaign_details")) {
        if (e["term"].stringValue() == "GO_TO_PAGE_ACTION") pageEvent = true;
        if (e["campaign"].stringValue() == "spring") campaignFields = true;
    }
    EXPECT_TRUE(pageEvent);
    EXPECT_TRUE(campaignFields);
    // The tap must also close the message, or it would still count as displayed after its page has
    // opened.
    EXPECT_FALSE(messaging.displayedMessage());
}

}  // namespace
}  // namespace tunora::pushtest
