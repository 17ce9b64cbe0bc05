// The push provider's set-up, the permission and device token, the notification categories
// and the system's notification callbacks.
#include "measurement/TNRAppDelegatePush.h"

#include <algorithm>
#include <cstdio>

#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationQueue.h"
#include "foundation/OperationQueue.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRPushLog.h"
#include "notify/UserNotificationCenter.h"
#include "playback/PrerollManager.h"
#include "services/Adjust.h"
#include "services/Airship.h"
#include "services/AppIntegration.h"
#include "services/CallLog.h"
#include "services/NotificationCenterDelivery.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "ui/Application.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace tunora {

using foundation::Value;
using push_log::defaults;
using push_log::pushLog;

namespace {

// Connects the app with the push provider and the system's notifications. Set-up starts the
// provider, installs its delegates and sets its features by consent; becoming the notification
// centre's delegate is a separate step that also notes the launch time. The device token arrives
// by callback, is stored as hex text and passed on, and only then is the provider opted in.
// Arriving and tapped notifications are sorted by identifier: the alarm clock and local notices
// are handled here, the rest goes to the provider and the app's own routing. One list of
// categories serves both registration paths.
constexpr const char* kPushOptIn = "TNRPushOptIn";
// Holds the device token as the hex text made by deviceTokenStringFromDeviceToken.
constexpr const char* kPushTokenString = "pushTokenString";

// The provider's deep links reach the delegate's link entry.
class DeepLinkForwarder : public services::DeepLinkDelegate {
public:
    // Held weakly, so a provider that still has the forwarder does not keep the app delegate
    // alive.
    explicit DeepLinkForwarder(std::weak_ptr<TNRAppDelegate> app) : app_(std::move(app)) {}
    // The completion is either called here, when the link can't be handled, or handed to the app
    // delegate, so on both paths someone is responsible for it.
    void receivedDeepLink(const std::string& link, std::function<void()> completion) override {
        auto app = app_.lock();
        auto url = foundation::URL::fromString(link);
        if (!app || !url) {
            pushLog().debug("Push: deep link not handled");
            if (completion) completion();
            return;
        }
        app->receivedDeepLink(*url, std::move(completion));
    }

private:
    std::weak_ptr<TNRAppDelegate> app_;
};

// Finds the screen a new one can be presented on: the tab bar, or else the window's root, and from
// there up the chain of presented controllers to the topmost. Presenting on a covered controller
// would fail. Returns null when there is neither tab bar nor root, and the pointer owns nothing,
// so use it at once.
ui::ViewController* frontController(TNRAppDelegate& app) {
    ui::ViewController* front = nullptr;
    if (auto tabs = app.tabBarController())
        front = tabs.get();
    else if (app.window())
        front = app.window()->rootViewController().get();
    while (front && front->presentedViewController()) front = front->presentedViewController();
    return front;
}

}  // namespace

TNRAppDelegatePush::~TNRAppDelegatePush() = default;

// An unchecked downcast: it holds only as long as this class is used solely as a base of
// TNRAppDelegate.
TNRAppDelegate& TNRAppDelegatePush::app() { return static_cast<TNRAppDelegate&>(*this); }

// --- set-up ---

void TNRAppDelegatePush::takeOffPushProvider(const Value& launchOptions, bool pauseInAppMessages) {
    // With the provider already running, takeOff is skipped but the set-up below still runs. If it
    // can't start, nothing below is reached, and Airship::shared() is not touched.
    if (!services::Airship::isFlying() &&
        !services::Airship::takeOff(services::AirshipConfig::defaultConfig(), launchOptions)) {
        pushLog().info("Push provider not started: no application key configured");
        return;
    }
    auto& airship = services::Airship::shared();
    // A delivery handler that was installed beforehand is kept.
    if (!airship.push().deliveryHandler())
        airship.push().setDeliveryHandler(std::make_shared<services::NotificationCenterDelivery>());
    // The provider registers with the system at take-off: the device token arrives without a
    // prompt, and with it the provider's quiet opt-in (optInWithAirship). Queued, so that the
    // launch has made this delegate the registration's delegate by then.
    foundation::dispatch::mainAsync([] {
        if (!services::Airship::isFlying()) return;
        if (auto handler = services::Airship::shared().push().deliveryHandler())
            handler->registerForRemoteNotifications();
    });
    // Each of these steps expects a running provider, which is certain from here on. The
    // categories are set first, then the features that consent permits.
    registerCustomAirshipPushCategories();
    configureAirshipPrivacy();
    configureAirshipInAppMessageAdapter();
    airship.inAppMessaging().setPaused(pauseInAppMessages);
    // The provider is given weak references throughout, so it can't extend the app delegate's
    // life.
    std::weak_ptr<TNRAppDelegate> weak = app().weak_from_this();
    if (auto self = weak.lock()) {
        airship.inAppMessaging().setDelegate(std::weak_ptr<services::InAppMessagingDelegate>(
            std::static_pointer_cast<services::InAppMessagingDelegate>(self)));
    }
    // Looks for the front screen when a message is due, not now, since other screens may have
    // opened by then. Without a front screen the message is not presented.
    airship.inAppMessaging().setPresenter([weak](std::shared_ptr<ui::ViewController> screen) {
        auto self = weak.lock();
        auto* front = self ? frontController(*self) : nullptr;
        if (front) front->presentViewController(screen, true);
    });
    // Kept in a member so that the forwarder lives as long as this delegate, whatever kind of
    // reference the provider holds.
    deepLinkForwarder_ = std::make_shared<DeepLinkForwarder>(weak);
    airship.setDeepLinkDelegate(deepLinkForwarder_);
}

void TNRAppDelegatePush::becomeUserNotificationCenterDelegate() {
    // Locking works only once a shared_ptr owns the delegate, so this can't be called from its
    // constructor. If it fails, neither delegate nor launch time is set.
    auto self = app().weak_from_this().lock();
    if (!self) return;
    // The reference point for responseRoutingDelay. A monotonic clock is used so that a change of
    // the system time can't stretch or shorten the wait.
    launchedAt_ = foundation::Clock::current().monotonic();
    auto& center = notify::UserNotificationCenter::currentNotificationCenter();
    center.setDelegate(std::static_pointer_cast<notify::UserNotificationCenterDelegate>(self));
    // Minimised, the program is in the background: what comes due is shown on the desktop.
    center.setForegroundQuery([] {
        return ui::Application::shared().applicationState() != ui::ApplicationState::Background;
    });
    notify::RemoteNotifications::sharedInstance().setDelegate(
        std::static_pointer_cast<notify::RemoteNotificationsDelegate>(self));
}

// Has an effect only after take-off. The registration is updated after the categories are set, so
// that it takes place with the new set.
void TNRAppDelegatePush::registerCustomAirshipPushCategories() {
    if (!services::Airship::isFlying()) return;
    auto& push = services::Airship::shared().push();
    push.setCustomCategories(customPushCategories());
    push.updateRegistration();
}

// Reads just the stored flag. configureAirshipPrivacy asks the hub's consentAllows first and uses
// this flag to choose between the two feature sets.
bool TNRAppDelegatePush::cmpAllowsPushProviderAirship() {
    return defaults().boolForKey("CmpAllowsPushProviderAirship");
}

void TNRAppDelegatePush::configureAirshipPrivacy() {
    // Even the necessary features register a channel and poll: with the consent platform in
    // use they wait for the listener's grant, and a refusal keeps the provider silent.
    if (!TNRAnalyticsHelper::sharedInstance().consentAllows("CmpAllowsPushProviderAirship")) {
        pushLog().debug("Airship: No features until consent allows the push provider");
        if (services::Airship::isFlying())
            services::Airship::shared().privacyManager().setEnabledFeatures(
                services::AirshipFeatureNone);
        return;
    }
    const bool allowed = cmpAllowsPushProviderAirship();
    pushLog().debug(allowed ? "Airship: Enabling all useful features"
                            : "Airship: Enabling only necessary features");
    // The choice is logged even when the provider is not running; it is applied by the call that
    // takeOffPushProvider makes after the start.
    if (!services::Airship::isFlying()) return;
    services::Airship::shared().privacyManager().setEnabledFeatures(
        allowed ? kFeaturesWithConsent : kFeaturesWithoutConsent);
}

void TNRAppDelegatePush::configureAirshipInAppMessageAdapter() {
    // The custom display adapter stays uninstalled: the provider draws its messages itself.
}

// --- permission and token ---

void TNRAppDelegatePush::shouldAskAndRegisterForNotificationOnStart() {
    // Shows no dialog: it reads the present permission and stores it. The request to the listener
    // is made in registerPushWithStandardNotificationCenter.
    checkAndSaveUserNotificationAuthorizationStatus();
}

void TNRAppDelegatePush::requestPushAuthorizationAndRegisterCategories() {
    checkAndSaveUserNotificationAuthorizationStatus();
}

// Asks the system for the current permission and stores the result as the opt-in flag. The answer
// comes by callback, so the flag may still be the old one when this returns.
void TNRAppDelegatePush::checkAndSaveUserNotificationAuthorizationStatus() {
    std::weak_ptr<TNRAppDelegate> weak = app().weak_from_this();
    notify::UserNotificationCenter::currentNotificationCenter()
        .getNotificationSettingsWithCompletionHandler([weak](notify::NotificationSettings s) {
            // Queued, not waited for: a worker blocked on a main loop that has ended would
            // hold up the process's shutdown.
            foundation::dispatch::mainAsync([weak, status = s.authorizationStatus] {
                // Anything but a refusal counts as opted in, so a listener who has not been asked
                // yet is stored as true until the dialog's answer replaces it.
                defaults().setBool(status != notify::AuthorizationStatus::Denied, kPushOptIn);
                // Runs after the flag is stored, so the user properties can be built from the new
                // value.
                if (auto self = weak.lock()) self->updateFirebaseUserProperties();
            });
        });
}

// Called once a device token has arrived. Without a running provider it does nothing, and the next
// token callback tries again.
void TNRAppDelegatePush::optInWithAirship() {
    if (!services::Airship::isFlying()) return;
    auto& push = services::Airship::shared().push();
    push.setNotificationOptions(kAuthorizationOptions);
    push.setUserPushNotificationsEnabled(true);
}

// Writes each byte as two lower-case hex digits in order: the bytes 0x0a and 0xff give "0aff". An
// empty token gives an empty text.
std::string TNRAppDelegatePush::deviceTokenStringFromDeviceToken(const foundation::Data& token) {
    std::string text;
    text.reserve(token.size() * 2);
    for (auto byte : token) {
        // Room for two digits and the terminating zero that snprintf writes.
        char pair[3];
        // The mask keeps the number within 0 to 255. A negative byte would otherwise be widened to
        // eight digits and cut off by the buffer. The 02 in the format keeps the leading zero of
        // small bytes.
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(byte) & 0xffu);
        text += pair;
    }
    return text;
}

void TNRAppDelegatePush::didRegisterForRemoteNotificationsWithDeviceToken(
    const foundation::Data& token) {
    // The text is for storage and the digest in the log; the provider and Adjust receive the raw
    // bytes.
    const std::string text = deviceTokenStringFromDeviceToken(token);
    defaults().setObject(Value(text), kPushTokenString);
    // The token addresses this installation: logged only as a digest.
    pushLog().debug("Push: device token " + services::redactedIdentifier(text));
    services::AppIntegration::didRegisterForRemoteNotificationsWithDeviceToken(token);
    // Follows the handover of the token to the provider, so the opt-in happens with the token
    // already known there.
    optInWithAirship();
    services::Adjust::setDeviceToken(token);
    // The permission may have changed since the last look, so each registration refreshes the
    // stored flag and the user properties.
    checkAndSaveUserNotificationAuthorizationStatus();
}

// Leaves the stored token and the opt-in flag as they were, so an earlier token stays in the
// defaults after a failed attempt.
void TNRAppDelegatePush::didFailToRegisterForRemoteNotificationsWithError(
    const foundation::Error& error) {
    pushLog().debug("Error in registration. Error: " + error.description());
    services::AppIntegration::didFailToRegisterForRemoteNotificationsWithError(error);
}

// This is the path that asks the listener. The answer is stored, and only a grant leads on to the
// registration for remote notifications, whose success arrives in the token callback above.
void TNRAppDelegatePush::registerPushWithStandardNotificationCenter() {
    auto& center = notify::UserNotificationCenter::currentNotificationCenter();
    // Set before the request, so the categories are in place as soon as notifications are
    // permitted. The list is the same one the provider gets, converted to the system's form.
    center.setNotificationCategories(
        services::NotificationCenterDelivery::notificationCategories(customPushCategories()));
    std::weak_ptr<TNRAppDelegate> weak = app().weak_from_this();
    center.requestAuthorizationWithOptions(
        kAuthorizationOptions, [weak](bool granted, std::optional<foundation::Error>) {
            // Moves the answer to the main thread. The delegate is captured weakly because the
            // listener may take any time to answer; the flag is stored even if the delegate is
            // gone by then.
            foundation::dispatch::mainAsync([weak, granted] {
                pushLog().debug(std::string("Notifications ") + (granted ? "" : "not ") +
                                "granted");
                defaults().setBool(granted, kPushOptIn);
                if (auto self = weak.lock()) self->updateFirebaseUserProperties();
                if (granted) {
                    pushLog().debug("User permitted notifications in system dialog.");
                    // A refusal skips this, so no token is requested here for a listener who
                    // declined.
                    notify::RemoteNotifications::sharedInstance().registerForRemoteNotifications();
                } else {
                    pushLog().debug("User declined notifications in system dialog.");
                }
            });
        });
}

// Tells the app twice: observers inside it get a notification with the station's title, and the
// listener sees a local one. The second needs the tab bar; without it only the observers are told.
void TNRAppDelegatePush::notifyAboutSilentPushForStation(std::string_view stationTitle) {
    foundation::Notification note("NotificationAlarmClockSilentPush", &app(),
                                  Value::dictionary({{"StationTitle", Value(stationTitle)}}));
    // Posted at once and never merged with another, so two wake-ups close together both reach the
    // observers.
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        note, foundation::PostingStyle::Now, foundation::NotificationNoCoalescing);
    if (auto tabs = app().tabBarController())
        tabs->presentLocalNotificationWithBody(stationTitle, "Wake up!", "ALARM_CLOCK_PUSH");
}

// --- system callbacks ---

void TNRAppDelegatePush::userNotificationCenter(notify::UserNotificationCenter&,
                                                const notify::Notification& notification,
                                                std::function<void(unsigned)> completionHandler) {
    // Decides how a notification that arrives with the app in front is shown: the alarm is handled
    // without an alert, the app's own notices get a plain alert, and the rest goes through the
    // provider too.
    const std::string& identifier = notification.request.identifier;
    if (identifier == kAlarmNotificationIdentifier) {
        handleAlarmClockNotification();
        // The alarm has its own handling, so the system is told to show nothing on top of it.
        completionHandler(notify::PresentationOptionNone);
        return;
    }
    // These three are excluded from the ad-free bonus and from the provider. Their identifiers are
    // spelled like the local categories below.
    if (identifier == "WIFI_ONLY" || identifier == "EPISODE_AVAILABLE" ||
        identifier == "ALARM_CLOCK_PUSH") {
        completionHandler(notify::PresentationOptionAlert);
        return;
    }
    pushLog().debug("Handling custom actions for notification: " +
                    notification.request.content.userInfo.description());
    PrerollManager::grantAdFreeBonusForPushUser();
    services::AppIntegration::userNotificationCenterWillPresentNotification(
        services::NotificationCenterDelivery::pushNotification(notification), completionHandler);
    completionHandler(notify::PresentationOptionAlert);
}

void TNRAppDelegatePush::userNotificationCenter(notify::UserNotificationCenter&,
                                                const notify::NotificationResponse& response,
                                                std::function<void()> completionHandler) {
    if (response.notification.request.identifier == kAlarmNotificationIdentifier) {
        handleAlarmClockNotification();
        completionHandler();
        return;
    }
    // Reached for every response except the alarm's, before any delay, so the bonus does not
    // depend on the routing.
    PrerollManager::grantAdFreeBonusForPushUser();
    // Taken as a value of its own, since the routing may run seconds later, when the response is
    // gone.
    const Value userInfo = response.notification.request.content.userInfo;
    pushLog().debug("Handling custom actions for notification: " + userInfo.description());
    std::weak_ptr<TNRAppDelegate> weak = app().weak_from_this();
    // A launch by the tap needs its screens: the routing waits until 3 s after the launch,
    // while a running program acts at once. The handler is held until the routing has run,
    // and is called by nobody else.
    auto routing = foundation::BlockOperation::create(
        [weak, action = response.actionIdentifier, userInfo, completionHandler] {
            // If the app delegate no longer exists the action is skipped, but the completion
            // handler below still runs, because the system waits for it.
            if (auto self = weak.lock()) {
                // Posted before the action is handled, so that observers can clear the full-screen
                // player before a page is opened.
                foundation::NotificationCenter::defaultCenter().post(
                    foundation::Notification("removeFullscreenPlayer", self.get()));
                self->handleNotificationAction(action, userInfo);
            }
            completionHandler();
        });
    // In both cases the routing runs as an operation on the main queue; a positive delay just
    // postpones when it is added.
    const double delay = responseRoutingDelay();
    if (delay > 0)
        foundation::dispatch::mainAfter(
            delay, [routing] { foundation::OperationQueue::main().addOperation(routing); });
    else
        foundation::OperationQueue::main().addOperation(routing);
    services::AppIntegration::userNotificationCenterDidReceiveNotificationResponse(
        services::NotificationCenterDelivery::pushNotificationResponse(response),
        completionHandler);
}

// Gives what is left of kResponseDelay since the launch. With 3 s, a tap handled 1.2 s after the
// launch waits another 1.8 s; after 10 s the difference is -7 and max turns it into 0. Without a
// recorded launch time there is no wait.
double TNRAppDelegatePush::responseRoutingDelay() const {
    if (!launchedAt_) return 0;
    const double sinceLaunch = foundation::Clock::current().monotonic() - *launchedAt_;
    return std::max(0.0, kResponseDelay - sinceLaunch);
}

void TNRAppDelegatePush::didReceiveRemoteNotification(
    const Value& userInfo,
    std::function<void(notify::BackgroundFetchResult)> fetchCompletionHandler) {
    pushLog().debug("received notification " + userInfo.description());
    // The spoken notice is limited to debug runs and test devices; listeners hear nothing.
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    if (hub.isDebugRunOrTestDevice())
        hub.speak("Received silent push", true, std::string_view("TNRAnalyticsScreensFeedback"));
    // The provider gets an empty callback because the system's handler is answered right below,
    // without waiting for the provider's result.
    services::AppIntegration::didReceiveRemoteNotification(userInfo, [](int) {});
    // Nothing is fetched for a silent notification.
    fetchCompletionHandler(notify::BackgroundFetchResult::NoData);
}

// --- categories ---

services::PushAction TNRAppDelegatePush::notificationActionForIdentifier(std::string identifier,
                                                                         std::string title) {
    // Each action made here opens the app when tapped, since its work, playing or showing
    // something, needs the app in front. The local categories build theirs without this option.
    return {std::move(identifier), std::move(title), services::PushActionOptionForeground};
}

services::PushCategory TNRAppDelegatePush::notificationCategoryForIdentifier(
    std::string identifier, std::vector<services::PushAction> actions) {
    return {std::move(identifier), std::move(actions)};
}

namespace {
// Shared by the three local notices. Both buttons leave the app in the background, as neither
// needs a screen.
services::PushCategory localCategory(const char* identifier) {
    return {identifier,
            {{"OK", foundation::LocalizedString("tnr_btn_close"), services::PushActionOptionNone},
             {"DONT_SHOWAGAIN", foundation::LocalizedString("tnr_btn_dontShowAgain"),
              services::PushActionOptionNone}}};
}
}  // namespace

// The English text in these functions is also the key for the translation, so changing the wording
// here means changing the string tables as well.
std::string TNRAppDelegatePush::textListenToSuggestedStation() {
    return foundation::LocalizedString("Listen now to suggested station");
}
std::string TNRAppDelegatePush::textGoToSuggestedStation() {
    return foundation::LocalizedString("Show suggested station");
}
std::string TNRAppDelegatePush::textFavouriteSuggestedStation() {
    return foundation::LocalizedString("favourite suggested station");
}
std::string TNRAppDelegatePush::textGoToPage() {
    return foundation::LocalizedString("Go to suggested page");
}
std::string TNRAppDelegatePush::textListenNotToSuggestedStation() {
    return foundation::LocalizedString("do not listen to suggested station");
}
std::string TNRAppDelegatePush::textGoNotToSuggestedStation() {
    return foundation::LocalizedString("do not show suggested station");
}
std::string TNRAppDelegatePush::textGoNotToPage() {
    return foundation::LocalizedString("do not go to suggested page");
}

// The identifier comes back as the response's actionIdentifier when the button is tapped and is
// passed to handleNotificationAction, so it must match what is compared there.
services::PushAction TNRAppDelegatePush::listenToStationAction() {
    return notificationActionForIdentifier("LISTEN_TO_STATION_ACTION",
                                           textListenToSuggestedStation());
}
// Shares its title with the station action; just the identifier tells the two apart.
services::PushAction TNRAppDelegatePush::listenToEpisodeAction() {
    return notificationActionForIdentifier("LISTEN_TO_EPISODE_ACTION",
                                           textListenToSuggestedStation());
}
services::PushAction TNRAppDelegatePush::goToEpisodeAction() {
    return notificationActionForIdentifier("GO_TO_EPISODE_ACTION", textGoToPage());
}
// The "recent" actions differ from the plain ones in their identifiers, not in what the listener
// reads on the button.
services::PushAction TNRAppDelegatePush::listenToRecentStationAction() {
    return notificationActionForIdentifier("LISTEN_TO_RECENT_STATION_ACTION",
                                           textListenToSuggestedStation());
}
services::PushAction TNRAppDelegatePush::listenToRecentPodcastAction() {
    return notificationActionForIdentifier("LISTEN_TO_RECENT_PODCAST_ACTION",
                                           textListenToSuggestedStation());
}
services::PushAction TNRAppDelegatePush::listenToRecentEpisodeAction() {
    return notificationActionForIdentifier("LISTEN_TO_RECENT_EPISODE_ACTION",
                                           textListenToSuggestedStation());
}
services::PushAction TNRAppDelegatePush::listenToRecentFavoriteStationAction() {
    return notificationActionForIdentifier("LISTEN_TO_RECENT_FAVORITE_STATION_ACTION",
                                           textListenToSuggestedStation());
}
services::PushAction TNRAppDelegatePush::listenToRecentFavoritePodcastAction() {
    return notificationActionForIdentifier("LISTEN_TO_RECENT_FAVORITE_PODCAST_ACTION",
                                           textListenToSuggestedStation());
}
services::PushAction TNRAppDelegatePush::goToRecentFavoriteStationAction() {
    return notificationActionForIdentifier("GO_TO_RECENT_FAVORITE_STATION_ACTION", textGoToPage());
}
services::PushAction TNRAppDelegatePush::goToRecentFavoritePodcastAction() {
    return notificationActionForIdentifier("GO_TO_RECENT_FAVORITE_PODCAST_ACTION", textGoToPage());
}
services::PushAction TNRAppDelegatePush::showStationAction() {
    return notificationActionForIdentifier("SHOW_STATION_ACTION", textGoToSuggestedStation());
}
services::PushAction TNRAppDelegatePush::showPodcastAction() {
    return notificationActionForIdentifier("SHOW_PODCAST_ACTION", textGoToSuggestedStation());
}
services::PushAction TNRAppDelegatePush::favouriteStationAction() {
    return notificationActionForIdentifier("FAVOURITE_STATION_ACTION",
                                           textFavouriteSuggestedStation());
}
services::PushAction TNRAppDelegatePush::favouritePodcastAction() {
    return notificationActionForIdentifier("FAVOURITE_PODCAST_ACTION",
                                           textFavouriteSuggestedStation());
}
services::PushAction TNRAppDelegatePush::goToPageAction() {
    return notificationActionForIdentifier("GO_TO_PAGE_ACTION", textGoToPage());
}

// The texts of these three local categories also appear as request identifiers in the foreground
// callback, so rename them in both places.
services::PushCategory TNRAppDelegatePush::categoryEpisodeAvailable() {
    return localCategory("EPISODE_AVAILABLE");
}
services::PushCategory TNRAppDelegatePush::categoryAlarmClockPush() {
    return localCategory("ALARM_CLOCK_PUSH");
}
services::PushCategory TNRAppDelegatePush::categoryWifiOnly() { return localCategory("WIFI_ONLY"); }
// The category identifier selects which buttons a notification shows; the action identifier inside
// it tells which one was tapped. The first ends in _CATEGORY, the second in _ACTION.
services::PushCategory TNRAppDelegatePush::categoryListenToStation() {
    return notificationCategoryForIdentifier("LISTEN_TO_STATION_CATEGORY",
                                             {listenToStationAction()});
}
services::PushCategory TNRAppDelegatePush::categoryListenToEpisode() {
    return notificationCategoryForIdentifier("LISTEN_TO_EPISODE_CATEGORY",
                                             {listenToEpisodeAction()});
}
services::PushCategory TNRAppDelegatePush::categoryGoToEpisode() {
    return notificationCategoryForIdentifier("GO_TO_EPISODE_CATEGORY", {goToEpisodeAction()});
}
services::PushCategory TNRAppDelegatePush::categoryListenToRecentStation() {
    return notificationCategoryForIdentifier("LISTEN_TO_RECENT_STATION_CATEGORY",
                                             {listenToRecentStationAction()});
}
services::PushCategory TNRAppDelegatePush::categoryListenToRecentPodcast() {
    return notificationCategoryForIdentifier("LISTEN_TO_RECENT_PODCAST_CATEGORY",
                                             {listenToRecentPodcastAction()});
}
services::PushCategory TNRAppDelegatePush::categoryListenToRecentEpisode() {
    return notificationCategoryForIdentifier("LISTEN_TO_RECENT_EPISODE_CATEGORY",
                                             {listenToRecentEpisodeAction()});
}
services::PushCategory TNRAppDelegatePush::categoryListenToRecentFavoriteStation() {
    return notificationCategoryForIdentifier("LISTEN_TO_RECENT_FAVORITE_STATION_CATEGORY",
                                             {listenToRecentFavoriteStationAction()});
}
services::PushCategory TNRAppDelegatePush::categoryListenToRecentFavoritePodcast() {
    return notificationCategoryForIdentifier("LISTEN_TO_RECENT_FAVORITE_PODCAST_CATEGORY",
                                             {listenToRecentFavoritePodcastAction()});
}
services::PushCategory TNRAppDelegatePush::categoryGoToRecentFavoriteStation() {
    return notificationCategoryForIdentifier("GO_TO_RECENT_FAVORITE_STATION_CATEGORY",
                                             {goToRecentFavoriteStationAction()});
}
services::PushCategory TNRAppDelegatePush::categoryGoToRecentFavoritePodcast() {
    return notificationCategoryForIdentifier("GO_TO_RECENT_FAVORITE_PODCAST_CATEGORY",
                                             {goToRecentFavoritePodcastAction()});
}
// Two buttons, in the order in which they are listed: show first, then favourite. The podcast
// category below follows the same pattern with its own identifiers.
services::PushCategory TNRAppDelegatePush::categoryGoToStation() {
    return notificationCategoryForIdentifier("GO_TO_STATION_CATEGORY",
                                             {showStationAction(), favouriteStationAction()});
}
services::PushCategory TNRAppDelegatePush::categoryGoToPodcast() {
    return notificationCategoryForIdentifier("GO_TO_PODCAST_CATEGORY",
                                             {showPodcastAction(), favouritePodcastAction()});
}
services::PushCategory TNRAppDelegatePush::categoryGoToPage() {
    return notificationCategoryForIdentifier("GO_TO_PAGE_CATEGORY", {goToPageAction()});
}

// Used for the provider and for the system's notification centre alike. A new category has to be
// added here, or notifications that name it will show no buttons.
std::vector<services::PushCategory> TNRAppDelegatePush::customPushCategories() {
    return {categoryEpisodeAvailable(),
            categoryAlarmClockPush(),
            categoryWifiOnly(),
            categoryListenToStation(),
            categoryListenToEpisode(),
            categoryGoToEpisode(),
            categoryListenToRecentStation(),
            categoryListenToRecentPodcast(),
            categoryListenToRecentEpisode(),
            categoryListenToRecentFavoriteStation(),
            categoryListenToRecentFavoritePodcast(),
            categoryGoToRecentFavoriteStation(),
            categoryGoToRecentFavoritePodcast(),
            categoryGoToStation(),
            categoryGoToPodcast(),
            categoryGoToPage()};
}

}  // namespace tunora
