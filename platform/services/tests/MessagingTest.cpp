// The messaging client against the development backend: take-off, features from consent,
// the channel, pushes (with categories and actions, and silent ones) through the delivery
// seam to a notification-centre stand-in and back as responses, in-app messages with
// pause and resume, the delegate's resolution and a custom display adapter.
#include <fstream>

#include "ServiceTestSupport.h"
#include "services/Airship.h"
#include "services/AppIntegration.h"
#include "services/CustomDisplayAdapter.h"
#include "services/CustomEvent.h"
#include "services/InAppMessageViewController.h"
#include "services/internal/ScreenKit.h"
#include "ui/Button.h"
#include "ui/Renderer.h"
#include "ui/Touch.h"
#include "ui/Window.h"

using namespace services;
using servicetest::waitFor;

namespace {

// The application's side of the seam as the notify layer will give it: the centre shows a
// notification, the application's centre delegate forwards it to the app integration; a
// response (a tap on an action) goes the same way.
struct NotificationCentreStandIn : PushDeliveryHandler {
    std::vector<PushNotification> shown;
    std::vector<foundation::Value> background;
    std::vector<foundation::Data> tokens;
    unsigned grantedOptions = 0;
    bool presentCompletionCalled = false;

    // Grants exactly what is asked, and does so before returning. HeldCentre further down
    // overrides this to answer later.
    void requestAuthorization(unsigned options, const std::vector<PushCategory>&,
                              std::function<void(unsigned)> completion) override {
        grantedOptions = options;
        completion(options);
    }
    void registerForRemoteNotifications() override {
        // A made-up token of 32 equal bytes, handed back through the integration within the same
        // call. Its length is what RegistrationRecorder writes down.
        const foundation::Data token(32, 0xab);
        tokens.push_back(token);
        AppIntegration::didRegisterForRemoteNotificationsWithDeviceToken(token);
    }
    void deliverNotification(const PushNotification& n) override {
        shown.push_back(n);
        // The application delegate's willPresent: forwards, then completes itself.
        AppIntegration::userNotificationCenterWillPresentNotification(
            n, [this](unsigned) { presentCompletionCalled = true; });
    }
    // Recorded first, then passed on like an application would; the completion handler does
    // nothing because no test looks at the result.
    void deliverBackgroundNotification(const foundation::Value& userInfo) override {
        background.push_back(userInfo);
        AppIntegration::didReceiveRemoteNotification(userInfo, [](int) {});
    }
};

// Turns callbacks into strings that carry their numbers: "finished 71 1" means settings 71 with
// one category. The authorisation status is left out, and of a token only the size is kept.
struct RegistrationRecorder : RegistrationDelegate {
    std::vector<std::string> calls;
    void notificationRegistrationFinished(unsigned settings, const std::vector<PushCategory>& c,
                                          PushAuthorizationStatus) override {
        calls.push_back("finished " + std::to_string(settings) + " " + std::to_string(c.size()));
    }
    void notificationAuthorizedSettingsDidChange(unsigned settings) override {
        calls.push_back("changed " + std::to_string(settings));
    }
    void apnsRegistrationSucceeded(const foundation::Data& token) override {
        calls.push_back("token " + std::to_string(token.size()));
    }
};

struct InAppRecorder : InAppMessagingDelegate {
    std::vector<std::string> displayed;
    std::vector<InAppMessageResolution> resolutions;
    void messageWillBeDisplayed(const InAppMessage& m, const std::string& scheduleID) override {
        // Joins the message's name and the schedule id, for example "Spring@sched-1", so one
        // comparison covers both.
        displayed.push_back(m.name + "@" + scheduleID);
    }
    void messageFinishedDisplaying(const InAppMessage&, const std::string&,
                                   const InAppMessageResolution& r) override {
        resolutions.push_back(r);
    }
};

struct DeepLinks : DeepLinkDelegate {
    std::vector<std::string> links;
    void receivedDeepLink(const std::string& url, std::function<void()> completion) override {
        links.push_back(url);
        completion();
    }
};

class MessagingTest : public servicetest::ServiceTest {
protected:
    // The base class starts first, then the client takes off, then the handlers are attached to
    // the shared instance. No feature is enabled here; each test chooses its own, and one relies
    // on having none.
    void SetUp() override {
        ServiceTest::SetUp();
        AirshipConfig config;
        config.appKey = "dev-app-key";
        config.serviceURL = backend->baseUrl() + "/messaging";
        config.pollWait = 2;
        // Longer than the poll wait of 2, so that a poll held for its full wait can still end
        // before the request times out.
        config.requestTimeout = 5;
        config.pollRetryDelay = 0.2;
        ASSERT_TRUE(
            Airship::takeOff(config, foundation::Value::dictionary({{"launchedFromPush", false}})));
        Airship::shared().push().setDeliveryHandler(centre);
        Airship::shared().inAppMessaging().setDelegate(inApp);
        // Collects the screens without showing them. The strong pointers keep a screen usable
        // after it was dismissed, which the touch test must avoid, so it sets a presenter of its
        // own.
        Airship::shared().inAppMessaging().setPresenter(
            [this](std::shared_ptr<ui::ViewController> vc) {
                presented.push_back(std::dynamic_pointer_cast<InAppMessageViewController>(vc));
            });
    }
    void TearDown() override {
        // The reverse of SetUp: the client is shut down before the base class takes away the
        // backend it talks to.
        Airship::land();
        ServiceTest::TearDown();
    }
    // Sets the features, replacing the earlier set, and waits until the channel has an identifier,
    // which pushes and polls depend on. If a channel exists already, the wait ends at once. A
    // failed assertion here leaves this helper but not the calling test.
    void enable(unsigned features) {
        Airship::shared().privacyManager().setEnabledFeatures(features);
        ASSERT_TRUE(waitFor([] { return !Airship::shared().channel().identifier().empty(); }));
    }
    // Reads the first event of each request, in the order in which the requests reached the
    // backend. That order can differ from the order of sending.
    std::vector<std::string> uploadTypes() {
        std::vector<std::string> types;
        for (const auto& r : requestsTo("/messaging/events"))
            types.push_back(bodyOf(r)["events"][0]["type"].string());
        return types;
    }

    std::shared_ptr<NotificationCentreStandIn> centre =
        std::make_shared<NotificationCentreStandIn>();
    std::shared_ptr<InAppRecorder> inApp = std::make_shared<InAppRecorder>();
    std::vector<std::shared_ptr<InAppMessageViewController>> presented;
};

// The expectations below follow from these keys: "_" becomes the identifier push-42, "category"
// the category identifier, and the other top-level keys can be read from userInfo.
const char* kMessagingPush = R"({"aps": {"alert": {"title": "Jetzt live", "body": "Hör rein"},
    "category": "GO_TO_STATION_CATEGORY"}, "stationName": "radioeins", "AUTOPLAY_ON": true,
    "utm_campaign": "spring", "_": "push-42"})";

TEST_F(MessagingTest, NothingIsRegisteredOrSentBeforeAFeatureIsEnabled) {
    Airship::shared().trackScreen("home");
    CustomEvent("listen_to_station").track();
    // Gives a wrongly started registration or upload the chance to run, so that the empty request
    // lists below mean something.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(requestsTo("/messaging/channel").empty());
    EXPECT_TRUE(requestsTo("/messaging/events").empty());
    // The log entry shows that the event was dropped for lack of a feature, not held back to be
    // sent later.
    EXPECT_EQ(Airship::shared().callLog().last("upload")->arguments["dropped"].string(),
              "feature disabled");
}

TEST_F(MessagingTest, APushWithACategoryReachesTheCentreAndItsActionResponseReachesTheService) {
    enable(AirshipFeatureInAppAutomation | AirshipFeaturePush);
    const std::string channel = Airship::shared().channel().identifier();
    ASSERT_TRUE(backend->services().enqueuePush(kMessagingPush));
    ASSERT_TRUE(waitFor([&] { return !centre->shown.empty(); }));

    // A reference into the vector, which a further delivery could move. It holds here because a
    // single push is queued.
    const PushNotification& n = centre->shown[0];
    EXPECT_EQ(n.identifier, "push-42");
    EXPECT_EQ(n.categoryIdentifier, "GO_TO_STATION_CATEGORY");
    EXPECT_EQ(n.title, "Jetzt live");
    EXPECT_EQ(n.userInfo["stationName"].string(), "radioeins");
    EXPECT_TRUE(n.userInfo["AUTOPLAY_ON"].boolValue());
    EXPECT_FALSE(centre->presentCompletionCalled)
        << "the integration never calls a handler it is given";

    // The person taps the category's "FAVOURITE_STATION_ACTION" button.
    bool completed = false;
    AppIntegration::userNotificationCenterDidReceiveNotificationResponse(
        PushNotificationResponse{n, "FAVOURITE_STATION_ACTION"}, [&] { completed = true; });
    ASSERT_TRUE(waitForRequestTo("/messaging/responses"));
    auto body = bodyOf(requestsTo("/messaging/responses")[0]);
    EXPECT_EQ(body["action_identifier"].string(), "FAVOURITE_STATION_ACTION");
    EXPECT_EQ(body["push_id"].string(), "push-42");
    EXPECT_EQ(body["channel_id"].string(), channel);
    EXPECT_FALSE(completed);

    auto names = Airship::shared().callLog().names();
    // Gives the position of the first entry with that name, or names.size() when there is none.
    // The comparisons below rely on the names being in the log.
    auto at = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(at("takeOff"), at("setEnabledFeatures"));
    EXPECT_LT(at("setEnabledFeatures"), at("channelCreated"));
    EXPECT_LT(at("channelCreated"), at("pushReceived"));
    EXPECT_LT(at("pushReceived"), at("willPresentNotification"));
    EXPECT_LT(at("willPresentNotification"), at("response"));
    // The channel identifier was in use throughout this test, so a log entry that copied it would
    // be found here.
    EXPECT_FALSE(logMentions(channel)) << "the channel id never appears in clear";
}

TEST_F(MessagingTest,
       ASilentPushGoesToTheBackgroundCallbackAndPushesAreDroppedWithoutThePushFeature) {
    enable(AirshipFeatureInAppAutomation | AirshipFeaturePush);
    // There is no alert in this payload, just content-available, so it has to arrive as a
    // background delivery and leave shown empty.
    ASSERT_TRUE(
        backend->services().enqueuePush(R"({"aps": {"content-available": 1}, "alarm": "x"})"));
    ASSERT_TRUE(waitFor([&] { return !centre->background.empty(); }));
    EXPECT_EQ(centre->background[0]["alarm"].string(), "x");
    EXPECT_TRUE(centre->shown.empty());

    // The call replaces the set of features, so leaving push out switches it off.
    Airship::shared().privacyManager().setEnabledFeatures(AirshipFeatureInAppAutomation);
    ASSERT_TRUE(backend->services().enqueuePush(kMessagingPush));
    // A dropped push leaves no trace at the centre, so the log is what can be waited for. The
    // silent push was logged under the same name, hence the extra test for "dropped".
    ASSERT_TRUE(waitFor([] {
        auto last = Airship::shared().callLog().last("pushReceived");
        return last && last->arguments.contains("dropped");
    }));
    EXPECT_TRUE(centre->shown.empty());
}

// Two broken deliveries go in ahead of a good one. The good one arriving shows that delivery went
// on, and the count of exactly 2 shows that both broken ones were noticed.
TEST_F(MessagingTest, MalformedDeliveriesAreSkippedWithoutStoppingDelivery) {
    enable(AirshipFeaturePush);
    ASSERT_TRUE(backend->services().enqueuePush(R"({"aps": "not a dictionary"})"));
    // Both fields have the wrong type, numbers where the valid message has strings.
    ASSERT_TRUE(backend->services().enqueueInAppMessage(R"({"id": 5, "title": 7})"));
    ASSERT_TRUE(backend->services().enqueuePush(kMessagingPush));
    ASSERT_TRUE(waitFor([&] { return !centre->shown.empty(); }));
    EXPECT_EQ(Airship::shared().callLog().count("malformedDelivery"), 2u);
}

// A channel the service answers 404 for is not polled on: a new one is registered at once,
// and if that is forgotten too, the next only after a pause; pushes reach the new channel.
TEST_F(MessagingTest, AChannelTheServiceForgotIsRegisteredAnewNotPolledForEver) {
    enable(AirshipFeaturePush);
    const std::string first = Airship::shared().channel().identifier();
    devbackend::Fault unknown;
    unknown.status = 404;
    // Two answers of 404 and then normal service again. With the channel registered by enable,
    // that makes 1 + 2 = 3 registrations, the number awaited below.
    unknown.times = 2;
    backend->setFault("/messaging/poll", unknown);
    // Ends the poll that the server is holding open, so that the next poll meets the fault without
    // waiting for the old one to run out.
    backend->endStalls();
    // The long-poll under way ends; the two faulty polls follow, each answered by a new
    // channel.
    ASSERT_TRUE(
        waitFor([&] { return Airship::shared().callLog().count("channelUnknown") >= 2; }, 30));
    ASSERT_TRUE(waitFor([&] { return requestsTo("/messaging/channel").size() >= 3; }, 30));
    const auto polls = Airship::shared().callLog().count("pollFailed");
    EXPECT_EQ(polls, 0u) << "a 404 is not retried on the same channel";
    // The identifier can be empty while a new channel is being registered, so being different from
    // the first is not enough.
    ASSERT_TRUE(waitFor([&] {
        const auto id = Airship::shared().channel().identifier();
        return !id.empty() && id != first;
    }));
    // Addressed to the new channel by its identifier, so its arrival shows that polling has moved
    // over to that channel.
    ASSERT_TRUE(
        backend->services().enqueuePush(kMessagingPush, Airship::shared().channel().identifier()));
    EXPECT_TRUE(waitFor([&] { return !centre->shown.empty(); }, 30));
}

TEST_F(MessagingTest, RegistrationAsksWithTheOptionsAndReportsToTheDelegate) {
    auto recorder = std::make_shared<RegistrationRecorder>();
    auto& push = Airship::shared().push();
    push.setRegistrationDelegate(recorder);
    push.setCustomCategories(
        {{"GO_TO_STATION_CATEGORY",
          {{"SHOW_STATION_ACTION", "Show", PushActionOptionForeground},
           {"FAVOURITE_STATION_ACTION", "Favourite", PushActionOptionForeground}}}});
    push.setNotificationOptions(71);
    push.setUserPushNotificationsEnabled(true);
    enable(117);
    ASSERT_TRUE(waitFor([&] { return !push.deviceToken().empty(); }));
    EXPECT_EQ(centre->grantedOptions, 71u);
    EXPECT_EQ(push.authorizationStatus(), PushAuthorizationStatus::Provisional);
    // Guards the indexed reads that follow: the finished call, the changed call and the token.
    ASSERT_GE(recorder->calls.size(), 3u);
    EXPECT_EQ(recorder->calls[0], "finished 71 1");
    EXPECT_EQ(recorder->calls[1], "changed 71");
    // rfind with position 0 matches at the very start or not at all, so comparing with 0 is a test
    // for the prefix. The same form is used for the other prefixes in these tests.
    EXPECT_EQ(recorder->calls.back().rfind("token ", 0), 0u);
    auto logged = Airship::shared().callLog().last("deviceTokenRegistered");
    EXPECT_EQ(logged->arguments["token"].string().rfind("id#", 0), 0u)
        << "the token is logged redacted";
    EXPECT_FALSE(logMentions(push.deviceToken()));
}

TEST_F(MessagingTest, TagsAttributesEventsAndScreensNeedTheirFeatures) {
    enable(AirshipFeatureInAppAutomation | AirshipFeaturePush);
    Airship::shared().channel().editTagGroups([](TagGroupsEditor& e) {
        e.setTags({"a", "b"}, "user_interests");
    });
    // The edit was made without the features it needs. It must be discarded for good: after the
    // features are enabled, exactly one tag upload is expected, the one from the second edit.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(requestsTo("/messaging/events").empty());

    Airship::shared().privacyManager().setEnabledFeatures(117);
    Airship::shared().channel().editTagGroups([](TagGroupsEditor& e) {
        e.setTags({"a", "b"}, "user_interests");
    });
    Airship::shared().channel().editAttributes([](AttributesEditor& e) {
        e.setString("Radio Eins", "name_of_last_listened_station");
        e.setNumber(3, "number_of_favorite_stations");
    });
    CustomEvent event("listen_to_station");
    event.setProperties(foundation::Value::dictionary({{"subdomain", "radioeins"}}));
    event.track();
    Airship::shared().trackScreen("radio_discover");
    // Four uploads are expected: tags, attributes, the event and the screen.
    ASSERT_TRUE(waitForRequestTo("/messaging/events", 4));
    // The uploads travel on parallel connections: the call log holds their order.
    std::vector<std::string> sent;
    for (const auto& e : Airship::shared().callLog().entries())
        if (e.name == "upload" && !e.arguments.contains("dropped"))
            sent.push_back(e.arguments["type"].string());
    EXPECT_EQ(sent, (std::vector<std::string>{"tag_groups", "attributes", "custom_event",
                                              "screen_tracking"}));
    auto types = uploadTypes();
    // Sorted because the arrival order is not fixed; the order of sending was checked through the
    // log just above.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"attributes", "custom_event", "screen_tracking",
                                               "tag_groups"}));
    foundation::Value tags;
    // Picks the tag request by its type, since its place in the list can vary. If there were none,
    // tags would stay empty and the checks below would fail.
    for (const auto& r : requestsTo("/messaging/events"))
        if (bodyOf(r)["events"][0]["type"].string() == "tag_groups")
            tags = bodyOf(r)["events"][0]["operations"][0];
    EXPECT_EQ(tags["group"].string(), "user_interests");
    EXPECT_EQ(tags["tags"].count(), 2u);
}

// The first button has two actions, and firstActionName must give the first of them; the second
// button has none. One test replaces the id to queue the same message under other schedules, so
// "sched-1" must stay in the text.
const char* kMessage = R"({"id": "sched-1", "name": "Spring", "title": "Neu: Lieblingssender",
    "body": "Füge deinen zuletzt gehörten Sender zu den Favoriten hinzu.",
    "buttons": [{"id": "fav", "label": "Favorisieren", "actions": [{"name": "rate_app_action", "value": {}}, {"name": "other", "value": 1}]},
                {"id": "later", "label": "Später"}],
    "extras": {"MessageAction": "FavoriteRecentStation", "utm_campaign": "spring", "ignored": 3}})";

TEST_F(MessagingTest, AnInAppMessageWaitsWhilePausedShowsOnResumeAndResolvesWithTheButton) {
    enable(AirshipFeatureInAppAutomation | AirshipFeaturePush);
    auto& messaging = Airship::shared().inAppMessaging();
    // Paused before the message is queued, so that it cannot be shown on arrival and must be
    // counted as pending.
    messaging.setPaused(true);
    ASSERT_TRUE(backend->services().enqueueInAppMessage(kMessage));
    ASSERT_TRUE(waitFor([&] { return messaging.pendingCount() == 1; }));
    EXPECT_TRUE(presented.empty());

    messaging.setPaused(false);
    // There is no wait: resuming presents the pending message within the call.
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(inApp->displayed, (std::vector<std::string>{"Spring@sched-1"}));
    // The controller is owned by presented, so this reference stays good after the message is
    // dismissed.
    auto& screen = *presented[0];
    screen.loadViewIfNeeded();
    servicetest::savePNG(*screen.view(), "in-app-message.png");

    // A message arriving while one is on screen waits for it.
    messaging.setPaused(true);
    messaging.setPaused(false);
    ASSERT_EQ(screen.buttons().size(), 2u);
    internal::tap(*screen.buttons()[0]);
    ASSERT_TRUE(waitFor([&] { return inApp->resolutions.size() == 1; }));
    const auto& r = inApp->resolutions[0];
    EXPECT_EQ(r.type, InAppMessageResolution::Type::ButtonClick);
    ASSERT_TRUE(r.buttonInfo);
    EXPECT_EQ(r.buttonInfo->label, "Favorisieren");
    EXPECT_EQ(r.buttonInfo->identifier, "fav");
    EXPECT_EQ(r.buttonInfo->firstActionName(), "rate_app_action");
    // Once the resolution has been reported, nothing may count as displayed any more, or the next
    // message would be held up.
    EXPECT_FALSE(messaging.displayedMessage());

    auto names = Airship::shared().callLog().names();
    std::vector<std::string> inAppNames;
    for (const auto& n : names)
        if (n.rfind("inApp", 0) == 0) inAppNames.push_back(n);
    EXPECT_EQ(inAppNames, (std::vector<std::string>{"inAppPaused", "inAppReceived", "inAppResumed",
                                                    "inAppDisplayed", "inAppPaused", "inAppResumed",
                                                    "inAppFinished"}));
}

TEST_F(MessagingTest, TheMessagesButtonsWorkThroughTouchesOnAWindow) {
    // Presented on a window's root controller, which alone owns the screen: a touch on a
    // button dismisses the screen (and frees the button) inside the button's own touch.
    enable(AirshipFeatureInAppAutomation | AirshipFeaturePush);
    auto window = ui::Window::create({0, 0, 390, 844});
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // Weak on purpose: a strong pointer in the test would keep the screen alive and hide whether
    // dismissing it frees it.
    std::weak_ptr<InAppMessageViewController> shown;
    // Takes the place of the fixture's presenter, which would store a strong pointer in presented.
    Airship::shared().inAppMessaging().setPresenter([&](std::shared_ptr<ui::ViewController> vc) {
        shown = std::dynamic_pointer_cast<InAppMessageViewController>(vc);
        root->presentViewController(vc, false);
    });
    struct Case {
        const char* scheduleID;
        int button;  // -1: the close button
        InAppMessageResolution::Type type;
        const char* label;
    };
    const Case cases[] = {
        {"sched-a", 0, InAppMessageResolution::Type::ButtonClick, "Favorisieren"},
        {"sched-b", 1, InAppMessageResolution::Type::ButtonClick, "Später"},
        {"sched-c", -1, InAppMessageResolution::Type::UserDismissed, ""},
    };
    std::string message = kMessage;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.scheduleID);
        std::string text = message;
        // 7 is the length of "sched-1". Each turn works on a fresh copy, so the search finds the
        // original id every time.
        text.replace(text.find("sched-1"), 7, c.scheduleID);
        ASSERT_TRUE(backend->services().enqueueInAppMessage(text));
        // The previous turn ended with shown expired, so a live pointer here means the new screen.
        ASSERT_TRUE(waitFor([&] { return !shown.expired(); }));
        // The button's place is computed from its bounds, so the layout has to be done first.
        window->layoutIfNeeded();
        std::weak_ptr<ui::Button> button;
        ui::Point centre;
        {
            // The strong pointers live in this inner block and are gone before the touch is sent.
            // From then on just the root controller holds the screen, as described at the top of
            // the test.
            auto screen = shown.lock();
            auto b =
                c.button < 0 ? screen->closeButton() : screen->buttons()[std::size_t(c.button)];
            button = b;
            centre = b->convertPointToView({b->bounds().midX(), b->bounds().midY()}, window.get());
            // Makes sure that the touch will land on this button and not on a view lying over it.
            ASSERT_EQ(window->hitTest(centre), b.get());
        }
        window->sendTouch(1, ui::TouchPhase::Began, centre);
        window->sendTouch(1, ui::TouchPhase::Ended, centre);
        // Resolutions add up over the turns, so the first case waits for one, the second for two
        // and the third for three.
        ASSERT_TRUE(waitFor([&] { return inApp->resolutions.size() == i + 1; }));
        EXPECT_EQ(inApp->resolutions[i].type, c.type);
        if (c.button >= 0) {
            ASSERT_TRUE(inApp->resolutions[i].buttonInfo);
            EXPECT_EQ(inApp->resolutions[i].buttonInfo->label, c.label);
        }
        // The screen must be dismissed and released by now; a leftover strong reference to the
        // screen or its button shows up as a pointer that has not expired.
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_TRUE(shown.expired());
        EXPECT_TRUE(button.expired());
    }
}

TEST_F(MessagingTest, ACustomDisplayAdapterReplacesTheScreen) {
    // Answers each step at once: prepared, ready, and finished with a message click. The message
    // thus runs its full course without a screen or a person.
    struct ClickAdapter : CustomDisplayAdapter {
        void prepareWithAssets(const foundation::Value&,
                               std::function<void(CustomDisplayAdapterPrepareResult)> c) override {
            c(CustomDisplayAdapterPrepareResult::Success);
        }
        bool isReadyToDisplay() override { return true; }
        void display(std::function<void(InAppMessageResolution)> c) override {
            c(InAppMessageResolution::messageClick());
        }
    };
    enable(AirshipFeatureInAppAutomation);
    Airship::shared().inAppMessaging().setDisplayAdapterFactory(
        [](const InAppMessage&) { return std::make_shared<ClickAdapter>(); });
    ASSERT_TRUE(backend->services().enqueueInAppMessage(kMessage));
    ASSERT_TRUE(waitFor([&] { return inApp->resolutions.size() == 1; }));
    EXPECT_EQ(inApp->resolutions[0].type, InAppMessageResolution::Type::MessageClick);
    // With the adapter in charge, the fixture's presenter must not have been called.
    EXPECT_TRUE(presented.empty());
}

TEST_F(MessagingTest, ADeepLinkInAResponseGoesToTheDeepLinkDelegate) {
    auto links = std::make_shared<DeepLinks>();
    Airship::shared().setDeepLinkDelegate(links);
    enable(AirshipFeaturePush);
    ASSERT_TRUE(backend->services().enqueuePush(
        R"({"aps": {"alert": "Neu"}, "^d": "tunora://s/radioeins"})"));
    ASSERT_TRUE(waitFor([&] { return !centre->shown.empty(); }));
    // No action identifier is given, so this response stands for the notification as a whole and
    // not for one of its buttons.
    AppIntegration::userNotificationCenterDidReceiveNotificationResponse(
        PushNotificationResponse{centre->shown[0]}, [] {});
    // Checked without a wait, as the link is expected at the delegate before the call above
    // returns.
    EXPECT_EQ(links->links, (std::vector<std::string>{"tunora://s/radioeins"}));
}

}  // namespace

namespace {
// A centre that answers authorisation only when the test says so.
struct HeldCentre : NotificationCentreStandIn {
    // asked and held grow together, so the newest completion answers the newest request. A
    // registration stays open until the test calls its completion, which makes the overlap below
    // repeatable.
    std::vector<unsigned> asked;
    std::vector<std::function<void(unsigned)>> held;
    void requestAuthorization(unsigned options, const std::vector<PushCategory>&,
                              std::function<void(unsigned)> completion) override {
        asked.push_back(options);
        held.push_back(std::move(completion));
    }
};
}  // namespace

TEST_F(MessagingTest, NewOptionsRegisterAgainAndARegistrationAskedMeanwhileFollowsTheRunningOne) {
    auto held = std::make_shared<HeldCentre>();
    auto& push = Airship::shared().push();
    // Replaces the centre from SetUp, which would grant the request at once. It has to happen
    // before notifications are switched on.
    push.setDeliveryHandler(held);
    auto recorder = std::make_shared<RegistrationRecorder>();
    push.setRegistrationDelegate(recorder);
    // Counts the finished calls alone, because changed settings and tokens are recorded in the
    // same list.
    auto finished = [&] {
        return std::count_if(recorder->calls.begin(), recorder->calls.end(),
                             [](auto& c) { return c.rfind("finished", 0) == 0; });
    };
    // The quiet opt-in at launch.
    push.setNotificationOptions(71);
    push.setUserPushNotificationsEnabled(true);
    // The request goes out within the call that switches notifications on, so no wait is needed.
    ASSERT_EQ(held->asked, std::vector<unsigned>{71});
    held->held.back()(71);
    ASSERT_TRUE(waitFor([&] { return finished() == 1; }));

    // New options: one request with them, then one registration callback.
    push.setNotificationOptions(7);
    ASSERT_EQ(held->asked, (std::vector<unsigned>{71, 7}));
    push.setNotificationOptions(7);  // unchanged: nothing more
    EXPECT_EQ(held->asked.size(), 2u);
    // Set again while that one runs: queued, asked after it.
    push.setNotificationOptions(5);
    EXPECT_EQ(held->asked.size(), 2u);
    // Answering the request for 7 ends the running registration and lets the queued one ask for 5.
    held->held.back()(7);
    ASSERT_TRUE(waitFor([&] { return held->asked.size() == 3; }));
    EXPECT_EQ(held->asked.back(), 5u);
    // By the time the third request is made, the second registration must already have been
    // reported.
    EXPECT_EQ(finished(), 2);
    // No custom categories were set in this test, hence the 0 after the settings.
    EXPECT_NE(std::find(recorder->calls.begin(), recorder->calls.end(), "finished 7 0"),
              recorder->calls.end());
    held->held.back()(5);
    ASSERT_TRUE(waitFor([&] { return finished() == 3; }));
    EXPECT_EQ(push.authorizedNotificationSettings(), 5u);
    // Lets leftover work run, so that a superfluous fourth request would show in the next check.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(held->asked.size(), 3u);

    // Switched off, new options only store.
    push.setUserPushNotificationsEnabled(false);
    push.setNotificationOptions(3);
    // The count stays at 3 while the new value can be read back: the options were kept, but nobody
    // was asked.
    EXPECT_EQ(held->asked.size(), 3u);
    EXPECT_EQ(push.notificationOptions(), 3u);
}
