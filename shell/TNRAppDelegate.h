#pragma once
// The application delegate: the launch sequence, the store stack, the lifecycle handlers,
// the entry points (links, quick actions, user activities) with their deep-link state, and
// the app-wide helpers the other subsystems call.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/URL.h"
#include "measurement/TNRAppDelegatePush.h"
#include "ui/ApplicationDelegate.h"
#include "ui/ApplicationShortcutItem.h"

namespace foundation {
class KeyValueCloudStore;
struct Notification;
class UserDefaults;
}  // namespace foundation

namespace store {
class ManagedObject;
class ManagedObjectContext;
class Store;
}  // namespace store

namespace ui {
class Image;
class NotificationFeedbackGenerator;
class View;
class ViewController;
class Window;
}  // namespace ui

namespace tunora {

class TabBarController;
class TNRSharingActivityProvider;

class TNRAppDelegate : public ui::ApplicationDelegate,
                       public TNRAppDelegatePush,
                       public std::enable_shared_from_this<TNRAppDelegate> {
public:
    static TNRAppDelegate& sharedInstance();
    static std::shared_ptr<TNRAppDelegate> sharedPointer();
    static void setSharedInstanceForTesting(std::shared_ptr<TNRAppDelegate> instance);

    TNRAppDelegate() = default;
    ~TNRAppDelegate() override;

    // What happened to the store at setup or save; the listener may be told from any thread.
    enum class StoreEvent {
        Replaced,       // an unreadable store was moved aside and an empty one opened
        Unavailable,    // no store could be opened: reads are empty, saves do nothing
        SaveRolledBack  // a save was refused as invalid; the offending changes were dropped
    };
    using StoreListener = std::function<void(StoreEvent, const std::string& detail)>;
    void setStoreListener(StoreListener listener);

    // Each step of the launch, the after-launch part and the lifecycle handlers is reported
    // by name just before it runs (diagnostics and tests).
    using StepRecorder = std::function<void(std::string_view step)>;
    void setStepRecorder(StepRecorder recorder);

    // --- launch ---
    bool didFinishLaunchingWithOptions(ui::Application*,
                                       const foundation::Value& launchOptions) override;
    void afterApplicationDidFinishLaunchingWithOptions();
    void loadDefaultPreferences();
    void registerDefaultsFromSettingsBundle();
    void showDataIsConfiguringScreen();
    void configurePushProviderWithLaunchOptions(const foundation::Value& launchOptions);
    void configurePrebid() {}
    void configureVisibleUserActions() {}
    // Whether in-app messages were paused at this launch (a first run).
    bool inAppMessagesPausedAtLaunch() const { return inAppMessagesPaused_; }
    static bool isRunningUnitTests(const std::vector<std::string>& arguments);
    const std::shared_ptr<ui::Window>& window() const { return window_; }
    // Open state of the popup (the full-screen player of the mini-player bar).
    bool fullscreenPlayerVisible();

    // Runs the main loop until the backend client's queues have been empty for a few turns
    // in a row (bounded); whether they settled. For short runs that end right after start-up.
    bool waitForBackgroundWorkToSettle(double seconds);

    // --- store stack ---
    // Opens "Model.sqlite" in the documents directory once and hands the coordinator to
    // EntityManager. Returns whether a store is open.
    virtual bool setupPersistentStoreCoordinator();
    // The main-queue context on that coordinator (merge by property, in-memory wins).
    virtual std::shared_ptr<store::ManagedObjectContext> managedObjectContext();
    std::shared_ptr<store::Store> persistentStoreCoordinator();
    // Saves the main context; a refused save drops the invalid changes, a transient failure
    // keeps them for the next save.
    void saveContext();
    void removeSqliteFiles();
    // Whether this launch began without a store file (or wiped it on request).
    bool noStoreExistedAtLaunch() const { return noStoreAtLaunch_; }

    // --- lifecycle ---
    void applicationWillEnterForeground(ui::Application*) override;
    void applicationDidBecomeActive(ui::Application*) override;
    void applicationWillResignActive(ui::Application*) override;
    void applicationDidEnterBackground(ui::Application*) override;
    void applicationWillTerminate(ui::Application*) override;
    void applicationDidReceiveMemoryWarning(ui::Application*) override;
    // A background download session's events after a relaunch: the identifier is the
    // downloading episode's object-ID URI. The handler runs once.
    void handleEventsForBackgroundURLSession(const std::string& identifier,
                                             std::function<void()> completionHandler);
    void reconfigureAppOnAppVersionChange();
    void incrementNumberOfAppStarts();
    void resetAppRatingTriggers();
    void resetInvalidDataAfterChangedLocales();
    void saveCurrentLocale();
    void rememberLastTab();
    void forcePureConsentLayerIfNeeded();

    // --- entry points ---
    bool canHandleDeepLinkWithURL(const foundation::URL& url);
    bool openURL(ui::Application*, const foundation::URL& url,
                 const foundation::Value& options) override;
    bool handleIncomingURL(const foundation::URL& url);
    void receivedDeepLink(const foundation::URL& url, std::function<void()> completionHandler);
    void performActionForShortcutItem(ui::Application*, const ui::ApplicationShortcutItem& item,
                                      std::function<void(bool)> completion) override;
    void handleShortcutItem(const ui::ApplicationShortcutItem& item,
                            std::function<void(bool)> completion);
    bool continueUserActivity(ui::Application*, const ui::UserActivity& activity,
                              std::function<void(const foundation::Value&)>) override;
    // A play-media intent: the first media item's identifier and whether it is a podcast show.
    void handleIntent(std::string_view identifier, bool isPodcastShow,
                      std::function<void(int code)> completion);
    void showMazeSurveyForURL(const foundation::URL& url);
    // Shows the station's detail screen (type 0 radio, 1 podcast).
    virtual void showStationForSubdomain(std::string_view subdomain, unsigned type);
    virtual void playEpisodeWithId(std::string_view episodeId);
    virtual void playStationWithSubdomain(std::string_view subdomain, unsigned type);
    bool accessibilityPerformMagicTap();

    // Deep-link state, consumed by the root controller.
    const std::optional<foundation::URL>& deepLink() const { return deepLink_; }
    void setDeepLink(std::optional<foundation::URL> url) { deepLink_ = std::move(url); }
    const std::optional<std::string>& deepLinkPlayableId() const { return deepLinkPlayableId_; }
    void setDeepLinkPlayableId(std::optional<std::string> id) {
        deepLinkPlayableId_ = std::move(id);
    }
    const std::optional<std::string>& deepLinkAction() const { return deepLinkAction_; }
    void setDeepLinkAction(std::optional<std::string> a) { deepLinkAction_ = std::move(a); }
    const std::optional<std::string>& todayStation() const { return todayStation_; }
    void setTodayStation(std::optional<std::string> s) { todayStation_ = std::move(s); }
    const std::optional<ui::ApplicationShortcutItem>& shortcutItem() const { return shortcutItem_; }

    // --- routes (TNRAppDelegateRoutes.cpp) ---
    // Each brings the root tab bar into a known state: a tab selected and back at its root,
    // nothing presented over it, and for the deeper routes one configured screen pushed.
    // Before the root controller exists they reach nothing.
    // The routes by name (the operation's name); those that take a system name end in ":".
    static const std::vector<std::string>& routeNames();
    // Runs the named route (a name of routeNames(), with or without its ":"), handing
    // `argument` to the routes that take one; false for an unknown name.
    virtual bool performRoute(std::string_view name, std::string_view argument = {});
    virtual void showHome();
    virtual void showHomeAnimated(bool animated);
    virtual void showDiscoverRadio();
    virtual void showDiscoverRadioAnimated(bool animated);
    virtual void showDiscoverPodcasts();
    virtual void showDiscoverPodcastsAnimated(bool animated);
    virtual void showMyRadio();
    virtual void showMyRadioAnimated(bool animated);
    virtual void showMyPodcasts();
    virtual void showMyPodcastsAnimated(bool animated);
    virtual void showMyRadioFavoritesAnimated(bool animated);
    virtual void showMyPodcastsFavorites();
    virtual void showMyPodcastPlaylist();
    virtual void showMyDownloadedEpisodes();
    virtual void showMyLatestEpisodes();
    virtual void showMyStuffForYou();
    virtual void showMyStuffStations();
    virtual void showMyStuffPodcasts();
    virtual void showMyStuffStationFavorites();
    virtual void showMyStuffPodcastFavorites();
    virtual void showMyStuffSongs();
    virtual void showDiscoverEditorPicks();
    virtual void showSearch();
    virtual void showSearchClosePresentedVC(bool closePresented);
    virtual void showSearchStations();
    virtual void showSearchPodcasts();
    virtual void showSleepTimer();
    // The alarm's notification, in the foreground or tapped, rings the alarm.
    void handleAlarmClockNotification() override;
    // A push's page target runs the route of its name; the match list is the football list.
    void openPageTarget(const TNRPushActions::PageTarget& page) override;
    void showMatchList() override;
    void fetchMatchStations(std::function<void()> then) override;
    virtual void showAlarm();
    virtual void showDiscoverTop100();
    virtual void showDiscoverPodcastTop100();
    virtual void showDiscoverLocalStations();
    virtual void showDiscoverBundesliga();
    virtual void showDiscoverGenre(std::string_view systemName);
    virtual void showDiscoverTopic(std::string_view systemName);
    virtual void showDiscoverCountry(std::string_view systemName);
    virtual void showDiscoverLanguage(std::string_view systemName);
    virtual void showDiscoverCity(std::string_view systemName);
    virtual void showDiscoverPodcastLanguage(std::string_view systemName);
    virtual void showDiscoverPodcastCategory(std::string_view systemName);
    virtual void showTagListForTagCategory(std::string_view category, std::string_view tagType,
                                           std::string_view systemName);
    // The "StationsList" module of storyboard "Modules" set up as a long list.
    std::shared_ptr<ui::ViewController> instantiateLongListModule();
    virtual void showStickyPlayer();
    void popNavigation();
    // The controller on screen: down through navigation, tab and presented controllers.
    ui::ViewController* visibleViewController();
    static ui::ViewController* getVisibleViewControllerFrom(ui::ViewController* controller);

    // --- sharing (TNRAppDelegateSharing.cpp) ---
    // The brand's web base for the interface language, with a trailing "/".
    virtual std::string baseWebURL();
    // Shares a Station or PodcastEpisode of the main context (kind 1 station, 2 podcast,
    // 3 episode): text, link and logo in the share sheet pointing at `sourceView`.
    virtual void sharePlayable(const std::shared_ptr<store::ManagedObject>& playable, unsigned kind,
                               const std::shared_ptr<ui::View>& sourceView);
    virtual void showSharingActivityWithItems(const std::vector<TNRSharingActivityProvider>& items,
                                              const std::shared_ptr<ui::View>& sourceView);

    // --- app-wide helpers ---
    virtual void hapticSuccess();
    // Whether the window shows the dark appearance.
    virtual bool isDarkAppearance();
    // The app-wide look of bars and controls (at launch).
    static void applyAppearance();
    // A toast on the window (position: 0 top, 1 bottom); main thread only.
    virtual void showToast(std::string_view message, double duration, std::string_view title,
                           bool hidePreviousToasts, int position);
    // The same with an image (nullptr for none).
    virtual void showToast(std::string_view message, double duration, std::string_view title,
                           std::shared_ptr<ui::Image> image, bool hidePreviousToasts, int position);
    // The player gave up reconnecting: 5 s, with the logo of what it played.
    virtual void showReconnectGivingUpToast();
    // Tells the listener that a station (0), podcast (1) or episode (2) asked to play is not
    // known to the backend; main thread only.
    virtual void showPlayableNotFound(unsigned kind);
    // Consent flag CmpAllowsPushProvider of the standard user defaults.
    virtual bool cmpAllowsPushProvider();
    // With push-provider consent, sets a string attribute of the push channel.
    virtual void trackPushProviderCustomField(std::string_view value, std::string_view key);

    // --- measurement and consent (TNRAppDelegateMeasurement.cpp) ---
    // The consent flags of the standard user defaults.
    virtual bool cmpAllowsGoogleAdvertisingProducts();
    // TNRCmpActive: the consent platform is active.
    virtual bool cmpActive();
    // A toast with an image, centred, replacing the one shown; main thread only.
    virtual void showToast(std::string_view message, double duration, std::string_view title,
                           std::shared_ptr<ui::Image> image);
    // The feedback toast after a favourite (0 station, 1 podcast), playlist (2) or download (3)
    // was added or removed; main thread only.
    virtual void showToastFeedbackForAction(unsigned long action, bool isAdded);
    // The analytics user properties from the settings (nothing without analytics consent).
    virtual void updateFirebaseUserProperties();
    void updateRemoteConfigTestDeviceStatus();
    // At launch: the analytics debug switch, crash marks and the analytics client.
    void enableFirebaseDebugModeOnlyOnTestDevices();
    void markCrashlogsForTestDevices();
    void configureFirebase();

    virtual std::shared_ptr<TabBarController> tabBarController();
    void setTabBarController(std::shared_ptr<TabBarController> controller);

    // --- cloud mirror and legacy files ---
    // TNRiCloudSync of the standard user defaults.
    virtual bool iCloudSyncEnabled();
    // The app-group defaults (suite group.tunora.shared).
    std::shared_ptr<foundation::UserDefaults> sharedDefaults();
    // The cloud key-value store: the default store unless another was set.
    foundation::KeyValueCloudStore& cloudStore();
    void setCloudStore(std::shared_ptr<foundation::KeyValueCloudStore> store);
    // Observes changes from other devices; at launch also synchronises once.
    void registerForCloudSyncAndIsAppLaunch(bool isAppLaunch);
    virtual void registerForCloudSync();
    virtual void unRegisterForCloudSync();
    void updateKVStoreItems(const foundation::Notification& notification);
    void saveFavoritesToCloud();
    void saveRecentStationsToCloud();
    void saveRecentEpisodesToCloud();
    void savePlayStateToCloud();
    // The send rule: a list goes to the cloud when it has items or this device once had some.
    bool shouldCloudSaveIds(std::string_view key, std::string_view decidedBy);
    static const std::vector<std::string>& propertyListFileNames();
    static const std::vector<std::string>& defaultsKeysForPropertyFiles();
    virtual std::string applicationDocumentsDirectory();
    // Imports the legacy files that lie in the documents folder, then removes those imported.
    void importDataFromPropertyLists();
    // Removes the named legacy files (other names are ignored) and tells the listener.
    void removePropertyListsFiles(const std::vector<std::string>& fileNames);

private:
    void step(std::string_view name);
    // Gives the toolkit's toasts and alerts the window, the routes and the bar heights.
    void setUpFeedbackHost();
    void tellStore(StoreEvent event, const std::string& detail);
    bool addStore(const std::string& path, bool existing);
    void playTodayStation(const std::string& subdomain);
    void handOverDeepLink(const foundation::URL& url);
    bool parseLinkPath(const foundation::URL& normal, bool* isAction);

    std::shared_ptr<foundation::KeyValueCloudStore> cloudStore_;
    std::recursive_mutex mutex_;
    std::shared_ptr<store::Store> coordinator_;
    std::shared_ptr<store::ManagedObjectContext> context_;
    bool setupDone_ = false;
    bool noStoreAtLaunch_ = false;
    std::shared_ptr<TabBarController> tabBarController_;
    std::shared_ptr<ui::Window> window_;
    std::optional<foundation::URL> deepLink_;
    std::optional<std::string> deepLinkPlayableId_, deepLinkAction_, todayStation_;
    std::optional<ui::ApplicationShortcutItem> shortcutItem_;
    std::function<void(bool)> shortcutCompletionHandler_;
    bool inAppMessagesPaused_ = false;
    bool lastLinkWasAction_ = false;
    StoreListener storeListener_;
    StepRecorder recorder_;
};

}  // namespace tunora
