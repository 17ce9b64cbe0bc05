#pragma once
// The application delegate's push side, a base of TNRAppDelegate: the push provider's
// set-up and privacy features, the notification permission and device token, the
// notification categories, the notification centre's and the remote registration's
// callbacks (each forwarded to the provider's app integration), the routing of a tapped
// notification or action button to its handler and page, the provider's channel
// attributes, custom events and recent tags, and the in-app message delegate.
// Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"
#include "measurement/TNRPushActions.h"
#include "notify/RemoteNotifications.h"
#include "notify/UserNotificationCenterDelegate.h"
#include "services/InAppMessagingDelegate.h"
#include "services/PushCategory.h"

namespace ui {
class AlertController;
}

namespace services {
class DeepLinkDelegate;
}

namespace tunora {

class TNRAppDelegate;

class TNRAppDelegatePush : public notify::UserNotificationCenterDelegate,
                           public notify::RemoteNotificationsDelegate,
                           public services::InAppMessagingDelegate {
public:
    static constexpr const char* kAlarmNotificationIdentifier = "TNRAlarmTimeReachedNotification";
    static constexpr unsigned kAuthorizationOptions = 71;   // badge, sound, alert, provisional
    static constexpr unsigned kFeaturesWithConsent = 117;   // all but the message centre
    static constexpr unsigned kFeaturesWithoutConsent = 5;  // in-app automation and push
    // A tapped notification is routed no earlier than this long after the launch (the
    // launch's screens come first); in a program that has run that long, at once.
    static constexpr double kResponseDelay = 3.0;
    // How long the routing of a response arriving now waits.
    double responseRoutingDelay() const;

    ~TNRAppDelegatePush() override;

    // --- set-up (launch) ---
    // Takes off the push provider with its default configuration, then registers the
    // categories, sets the privacy features, pauses in-app messages for a first run and
    // becomes the in-app message and deep-link delegate.
    void takeOffPushProvider(const foundation::Value& launchOptions, bool pauseInAppMessages);
    // Becomes the delegate of the notification centre and of the remote registration.
    void becomeUserNotificationCenterDelegate();
    void registerCustomAirshipPushCategories();
    void configureAirshipPrivacy();
    void configureAirshipInAppMessageAdapter();
    virtual bool cmpAllowsPushProviderAirship();

    // --- permission and token ---
    void shouldAskAndRegisterForNotificationOnStart();
    void requestPushAuthorizationAndRegisterCategories();
    void checkAndSaveUserNotificationAuthorizationStatus();
    void optInWithAirship();
    static std::string deviceTokenStringFromDeviceToken(const foundation::Data& token);
    void registerPushWithStandardNotificationCenter();
    void notifyAboutSilentPushForStation(std::string_view stationTitle);

    // --- categories ---
    std::vector<services::PushCategory> customPushCategories();
    static services::PushAction notificationActionForIdentifier(std::string identifier,
                                                                std::string title);
    static services::PushCategory notificationCategoryForIdentifier(
        std::string identifier, std::vector<services::PushAction> actions);
    services::PushCategory categoryEpisodeAvailable();
    services::PushCategory categoryAlarmClockPush();
    services::PushCategory categoryWifiOnly();
    services::PushCategory categoryListenToStation();
    services::PushCategory categoryListenToEpisode();
    services::PushCategory categoryGoToEpisode();
    services::PushCategory categoryListenToRecentStation();
    services::PushCategory categoryListenToRecentPodcast();
    services::PushCategory categoryListenToRecentEpisode();
    services::PushCategory categoryListenToRecentFavoriteStation();
    services::PushCategory categoryListenToRecentFavoritePodcast();
    services::PushCategory categoryGoToRecentFavoriteStation();
    services::PushCategory categoryGoToRecentFavoritePodcast();
    services::PushCategory categoryGoToStation();
    services::PushCategory categoryGoToPodcast();
    services::PushCategory categoryGoToPage();
    services::PushAction listenToStationAction();
    services::PushAction listenToEpisodeAction();
    services::PushAction goToEpisodeAction();
    services::PushAction listenToRecentStationAction();
    services::PushAction listenToRecentPodcastAction();
    services::PushAction listenToRecentEpisodeAction();
    services::PushAction listenToRecentFavoriteStationAction();
    services::PushAction listenToRecentFavoritePodcastAction();
    services::PushAction goToRecentFavoriteStationAction();
    services::PushAction goToRecentFavoritePodcastAction();
    services::PushAction showStationAction();
    services::PushAction showPodcastAction();
    services::PushAction favouriteStationAction();
    services::PushAction favouritePodcastAction();
    services::PushAction goToPageAction();
    static std::string textListenToSuggestedStation();
    static std::string textGoToSuggestedStation();
    static std::string textFavouriteSuggestedStation();
    static std::string textGoToPage();
    static std::string textListenNotToSuggestedStation();
    static std::string textGoNotToSuggestedStation();
    static std::string textGoNotToPage();

    // --- system callbacks ---
    // Foreground presentation; the handler is called once, by this delegate.
    void userNotificationCenter(notify::UserNotificationCenter& center,
                                const notify::Notification& notification,
                                std::function<void(unsigned)> completionHandler) override;
    // A tapped notification or button; the handler is called once, after the routing.
    void userNotificationCenter(notify::UserNotificationCenter& center,
                                const notify::NotificationResponse& response,
                                std::function<void()> completionHandler) override;
    void didRegisterForRemoteNotificationsWithDeviceToken(const foundation::Data& token) override;
    void didFailToRegisterForRemoteNotificationsWithError(const foundation::Error& error) override;
    // A silent notification; the provider's app integration is told, the handler called once.
    void didReceiveRemoteNotification(
        const foundation::Value& userInfo,
        std::function<void(notify::BackgroundFetchResult)> fetchCompletionHandler) override;
    // The alarm's own notification: the application rings its alarm clock (this layer cannot
    // see the player).
    virtual void handleAlarmClockNotification() = 0;

    // --- responses and page targets ---
    void handleNotificationAction(std::string_view actionIdentifier,
                                  const foundation::Value& userInfo);
    void doAction(std::string_view actionIdentifier, const foundation::Value& userInfo) {
        handleNotificationAction(actionIdentifier, userInfo);
    }
    void handleListenToStationActionWithNotification(const foundation::Value& userInfo);
    void handleListenToEpisodeActionWithNotification(const foundation::Value& userInfo);
    void handleGoToEpisodeActionWithNotification(const foundation::Value& userInfo);
    void handleGoToStationActionWithNotification(const foundation::Value& userInfo);
    void handleFavouriteStationActionWithNotification(const foundation::Value& userInfo);
    void handleGoToPodcastActionWithNotification(const foundation::Value& userInfo);
    void handleFavouritePodcastActionWithNotification(const foundation::Value& userInfo);
    void handleListenToRecentStationActionWithNotification(const foundation::Value& userInfo);
    void handleListenToRecentPodcastActionWithNotification(const foundation::Value& userInfo);
    void handleListenToRecentEpisodeActionWithNotification(const foundation::Value& userInfo);
    void handleListenToRecentFavoriteStationActionWithNotification(
        const foundation::Value& userInfo);
    void handleListenToRecentFavoritePodcastActionWithNotification(
        const foundation::Value& userInfo);
    void handleGoToRecentFavoriteStationActionWithNotification(const foundation::Value& userInfo);
    void handleGoToRecentFavoritePodcastActionWithNotification(const foundation::Value& userInfo);
    void handleGoToPageActionWithNotification(const foundation::Value& userInfo);
    void goToPage(const foundation::Value& userInfo) {
        handleGoToPageActionWithNotification(userInfo);
    }
    // The refusal buttons of the payload alert: log and report only.
    void handleDontListenToStationActionWithNotification(const foundation::Value& userInfo);
    void handleDontListenToEpisodeActionWithNotification(const foundation::Value& userInfo);
    void handleDontGoToEpisodeActionWithNotification(const foundation::Value& userInfo);
    void handleDontGoToStationActionWithNotification(const foundation::Value& userInfo);
    void handleDontGoToPodcastActionWithNotification(const foundation::Value& userInfo);
    void handleDontGoToPageActionWithNotification(const foundation::Value& userInfo);
    void handleDontListenToRecentStationActionWithNotification(const foundation::Value& userInfo);
    void handleDontListenToRecentPodcastActionWithNotification(const foundation::Value& userInfo);
    void handleDontListenToRecentEpisodeActionWithNotification(const foundation::Value& userInfo);
    void handleDontListenToRecentFavoriteStationActionWithNotification(
        const foundation::Value& userInfo);
    void handleDontListenToRecentFavoritePodcastActionWithNotification(
        const foundation::Value& userInfo);
    void handleDontGoToRecentFavoriteStationActionWithNotification(
        const foundation::Value& userInfo);
    void handleDontGoToRecentFavoritePodcastActionWithNotification(
        const foundation::Value& userInfo);
    // Type 0 station, 1 podcast; an absent subdomain is logged.
    void showStationForName(std::optional<std::string> subdomain, unsigned type);
    void showStationForNotification(const foundation::Value& userInfo, unsigned type);
    void showEpisodeForNotification(const foundation::Value& userInfo);
    void trackGoogleAnalyticsForNotification(const foundation::Value& userInfo,
                                             std::string_view userAction);
    void showAlertForRemoteNotification(const foundation::Value& userInfo);
    std::shared_ptr<ui::AlertController> alertControllerForNotification(
        const foundation::Value& userInfo);
    // Opens the page a page target names (the application's route of that name).
    virtual void openPageTarget(const TNRPushActions::PageTarget& page) = 0;
    // The football match list, and the mini player that ends every opened page.
    virtual void showMatchList() = 0;
    // Match stations are written only by the football client's matches fetch, so a push may
    // name one not stored yet: fetches the matches, then calls `then` on main (at once here).
    virtual void fetchMatchStations(std::function<void()> then);
    virtual void showMiniPlayer();

    // --- channel attributes, custom events and recent tags ---
    void trackPushProviderCustomFieldLastListenedStation(std::optional<std::string> name);
    void trackPushProviderCustomFieldLastListenedPodcast(std::optional<std::string> name);
    void trackPushProviderCustomFieldLastListenedEpisodeName(std::optional<std::string> title);
    void trackPushProviderCustomFieldLastAddedFavorite(std::optional<std::string> name);
    void trackPushProviderCustomFieldLastAddedFavoritePodcast(std::optional<std::string> name);
    void trackPushProviderCustomFieldUserSetAlarm(std::optional<std::string> name);
    void trackPushProviderCustomFieldUserSetSleeptimer(std::optional<std::string> name);
    void trackPushProviderCustomFieldUserLastSong(std::optional<std::string> title);
    void trackPushProviderCustomFieldNumberOfFavorites();
    void trackPushProviderCustomFieldNumberOfPodcastFavorites();
    void trackAirshipCustomEvent(std::string_view name, const foundation::Value& properties);
    void trackPushProviderCustomEventListenToStation(const foundation::Value& station);
    void trackPushProviderCustomEventListenToPodcast(const foundation::Value& podcast,
                                                     std::optional<std::string> episodeId,
                                                     std::optional<std::string> episodeName);
    void trackPushProviderCustomEventPrerollStarted();
    void trackPushProviderCustomEventAddStationToFavorites(const foundation::Value& station);
    void trackPushProviderCustomEventAddPodcastToFavorites(const foundation::Value& podcast);
    // Display name → system name through a stored tag list (equal ignoring case and
    // accents); none when either is absent or nothing matches.
    std::optional<std::string> systemEnglishForWord(std::optional<std::string> word,
                                                    std::string_view listName);
    std::vector<std::string> systemGenresForRadio(const foundation::Value& station);
    std::optional<std::string> mainSystemTopicForRadio(const foundation::Value& station);
    std::vector<std::string> mainSystemCategoriesForPodcast(const foundation::Value& podcast);
    std::optional<std::string> trackAirshipTopicsStation(const foundation::Value& station);
    std::string trackAirshipGenresStation(const foundation::Value& station);
    std::optional<std::string> trackAirshipFamiliesStation(const foundation::Value& station);
    void trackAirshipSubdomainStation(const foundation::Value& station);
    std::vector<std::string> trackAirshipCategoriesForPodcast(const foundation::Value& podcast);
    void trackAirshipStationAudioStarts();

    // --- in-app messages ---
    services::InAppMessage extendMessage(const services::InAppMessage& message) override;
    void messageWillBeDisplayed(const services::InAppMessage& message,
                                const std::string& scheduleID) override;
    void messageFinishedDisplaying(const services::InAppMessage& message,
                                   const std::string& scheduleID,
                                   const services::InAppMessageResolution& resolution) override;

private:
    TNRAppDelegate& app();
    void runHandler(TNRPushActions::Handler handler, const foundation::Value& userInfo);
    // The match list or the station's page for a station, then its play request.
    void listenToStation(const foundation::Value& userInfo, const std::string& subdomain);
    void handleEpisode(const foundation::Value& userInfo, TNRPushActions::Handler handler,
                       bool play);
    void refusal(const foundation::Value& userInfo, std::string_view log,
                 std::string_view userAction);
    void setAttribute(std::optional<std::string> value, std::string_view attribute);

    std::shared_ptr<services::DeepLinkDelegate> deepLinkForwarder_;
    // Monotonic time of the launch's set-up of the notification centre.
    std::optional<double> launchedAt_;
};

}  // namespace tunora
