#include "shell/TNRAppDelegate.h"
#include "shell/ShellLog.h"

#include <filesystem>

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "football/ImageLoader.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/NotificationQueue.h"
#include "foundation/OperationQueue.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAdsAudio.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "notify/UserNotificationCenter.h"
#include "playback/AlarmManager.h"
#include "playback/GoogleCastManager.h"
#include "playback/Player.h"
#include "shell/LoadingVC.h"
#include "shell/ShellScenes.h"
#include "shell/TabBarController.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "toolkit/UIViewControllerChromeCast.h"
#include "ui/Application.h"
#include "ui/NavigationBar.h"
#include "ui/Screen.h"
#include "ui/SearchBar.h"
#include "ui/SegmentedControl.h"
#include "ui/Storyboard.h"
#include "ui/TabBar.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

namespace tunora {
using shell_log::defaults;
using shell_log::generalLog;

namespace {

// Never destroyed: workers still finishing at exit may ask for the delegate.
std::mutex& instanceMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::shared_ptr<TNRAppDelegate>& heldInstance() {
    static auto* held = new std::shared_ptr<TNRAppDelegate>;
    return *held;
}

}  // namespace

TNRAppDelegate& TNRAppDelegate::sharedInstance() { return *sharedPointer(); }

std::shared_ptr<TNRAppDelegate> TNRAppDelegate::sharedPointer() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    if (!heldInstance()) heldInstance() = std::make_shared<TNRAppDelegate>();
    return heldInstance();
}

void TNRAppDelegate::setSharedInstanceForTesting(std::shared_ptr<TNRAppDelegate> instance) {
    std::shared_ptr<TNRAppDelegate> previous;
    {
        std::lock_guard<std::mutex> lock(instanceMutex());
        previous = std::move(heldInstance());
        heldInstance() = std::move(instance);
    }
}

void TNRAppDelegate::setStepRecorder(StepRecorder recorder) { recorder_ = std::move(recorder); }

void TNRAppDelegate::step(std::string_view name) {
    if (foundation::trace::enabled()) foundation::trace::mark("step." + std::string(name));
    if (recorder_) recorder_(name);
}

bool TNRAppDelegate::didFinishLaunchingWithOptions(ui::Application*,
                                                   const foundation::Value& launchOptions) {
    step("loadDefaultPreferences");
    loadDefaultPreferences();
    step("enableFirebaseDebugModeOnlyOnTestDevices");
    enableFirebaseDebugModeOnlyOnTestDevices();
    step("markCrashlogsForTestDevices");
    markCrashlogsForTestDevices();
    step("installUncaughtExceptionHandler");
    std::set_terminate([] {
        if (auto e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                generalLog().debug(std::string("CRASH: ") + ex.what());
            } catch (...) {
                generalLog().debug("CRASH: unknown exception");
            }
        }
        std::abort();
    });
    step("showDataIsConfiguringScreen");
    showDataIsConfiguringScreen();
    step("configurePushProviderWithLaunchOptions");
    configurePushProviderWithLaunchOptions(launchOptions);
    step("configurePrebid");
    configurePrebid();
    step("startAdjustOnce");
    // With the consent platform active, attribution starts after the first consent answer.
    if (!cmpActive()) TNRAnalyticsHelper::sharedInstance().startAdjustOnce();
    step("userNotificationCenterDelegate");
    becomeUserNotificationCenterDelegate();
    step("registerDefaultsFromSettingsBundle");
    registerDefaultsFromSettingsBundle();
    step("playableContentDelegate");
    step("configureFirebase");
    configureFirebase();
    step("configureMobileAdsForAudio");
    TNRAdsAudio::sharedInstance()->configureMobileAdsForAudio();
    step("RadioRestAPI.sharedInstance");
    RadioRestAPI::sharedInstance().sequentialCoreDataSetupOperationQueue();
    step("setupPersistentStoreCoordinator");
    setupPersistentStoreCoordinator();
    const std::string shortcut =
        launchOptions[ui::Application::LaunchOptionsShortcutItemKey].stringValue();
    step("shortcutItem");
    if (!shortcut.empty()) {
        generalLog().debug("shortcutitem " + shortcut);
        shortcutItem_ = ui::ApplicationShortcutItem(shortcut, shortcut);
    } else {
        shortcutItem_.reset();
    }
    step("afterApplicationDidFinishLaunchingWithOptions");
    afterApplicationDidFinishLaunchingWithOptions();
    return shortcut.empty();
}

void TNRAppDelegate::afterApplicationDidFinishLaunchingWithOptions() {
    step("feedbackGenerator");
    setUpFeedbackHost();
    step("singletons");
    auto& api = RadioRestAPI::sharedInstance();
    auto& entities = EntityManager::sharedInstance();
    step("fetchFirebaseRemoteConfig");
    api.fetchFirebaseRemoteConfig();
    step("registerForCloudSyncAndIsAppLaunch");
    registerForCloudSyncAndIsAppLaunch(true);
    step("ensureAudioSessionForAlarmClock");
    AlarmManager::sharedInstance().reconcileAtLaunch();
    Player::sharedInstance().ensureAudioSessionForAlarmClock();
    step("storePreparation");
    api.sequentialCoreDataSetupOperationQueue().addOperation([&entities] {
        entities.setAllStationsToNotPlaying();
        entities.setAllEpisodesToNotPlaying();
        entities.importFavoritesFromUserDefaultsIfNecessary();
        foundation::dispatch::mainSync([] { Player::sharedInstance().restoreConfig(); });
        entities.resumeDownloads();
    });
    step("moveClubLogosOutOfSettings");
    // Earlier versions kept the club logos in the settings, which every start reads whole.
    api.sequentialCoreDataSetupOperationQueue().addOperation(
        [] { ImageLoader::moveLogosOutOfSettings(); });
    step("googleCastManager");
    GoogleCastManager::sharedInstance();
    UIViewControllerChromeCast::setCastButtonTapReporter([] {
        GoogleCastManager::sharedInstance().reportCastButtonAnalytics();
        TNRAnalyticsHelper::sharedInstance().logTouchOnGoogleCastButton();
    });
    step("appearance");
    applyAppearance();
    step("configureIVW");
    TNRAnalyticsHelper::sharedInstance().resetTestDeviceTrackingLogs();
    TNRAnalyticsHelper::sharedInstance().configureIVW();
    step("createTabBarController");
    auto tabs = TabBarController::create();
    if (window_) window_->setRootViewController(tabs);
    tabs->setSelectedIndex(
        static_cast<std::size_t>(std::max<long long>(0, defaults().integerForKey("lastTab"))) %
        tabs->viewControllers().size());
    if (shortcutItem_) {
        step("handleShortcutItem");
        handleShortcutItem(*shortcutItem_, shortcutCompletionHandler_);
    }
    step("configureCustomVendors");
    tabs->configureCustomVendors();
    step("reconfigureAppOnAppVersionChange");
    reconfigureAppOnAppVersionChange();
    step("configureVisibleUserActions");
    configureVisibleUserActions();
    step("importDataFromPropertyLists");
    importDataFromPropertyLists();
    generalLog().debug(std::string("Icons: App supports alternative icons? ") +
                       (ui::Application::shared().supportsAlternateIcons() ? "yes" : "no"));
    step("TNRFavoritesUpdatedNotification");
    entities.enqueueNotification("TNRFavoritesUpdatedNotification",
                                 foundation::PostingStyle::WhenIdle, 1, foundation::Value());
}

void TNRAppDelegate::loadDefaultPreferences() {
    const auto path =
        foundation::Bundle::mainBundle().pathForResource("DefaultPreferences", "plist");
    if (!path) return;
    auto doc = foundation::plist::readFile(*path);
    if (doc && doc->value.isDictionary()) defaults().registerDefaults(doc->value);
}

void TNRAppDelegate::registerDefaultsFromSettingsBundle() {
    const auto bundle = foundation::Bundle::mainBundle().pathForResource("Settings", "bundle");
    if (!bundle) {
        generalLog().debug("Could not find Settings.bundle");
        return;
    }
    auto doc = foundation::plist::readFile(*bundle + "/Root.plist");
    if (!doc || !doc->value.isDictionary()) return;
    const foundation::Value* root = &doc->value;
    foundation::Value registered = foundation::Value::dictionary();
    const auto& specifiers = (*root)["PreferenceSpecifiers"];
    if (specifiers.isArray())
        for (const auto& spec : specifiers.arrayValue()) {
            const auto& key = spec["Key"];
            if (!key.isString() || !spec.isDictionary()) continue;
            const auto& value = spec["DefaultValue"];
            if (!value.isNull()) registered.set(key.string(), value);
        }
    defaults().registerDefaults(registered);
}

void TNRAppDelegate::showDataIsConfiguringScreen() {
    ShellScenes::registerScenes();
    window_ = ui::Window::create(ui::Screen::mainScreen().bounds());
    // The phone's insets (status bar, home indicator), on screen and off.
    window_->setSafeAreaInsets(ui::WindowHostOptions{}.safeAreaInsets);
    if (auto board = ui::Storyboard::storyboardWithName(LoadingVC::kStoryboard))
        window_->setRootViewController(
            board->instantiateViewControllerWithIdentifier(LoadingVC::kScene));
    const long long style = defaults().integerForKey("TNRInterfaceStyle");
    window_->setOverrideUserInterfaceStyle(style == 2   ? ui::UserInterfaceStyle::Dark
                                           : style == 1 ? ui::UserInterfaceStyle::Light
                                                        : ui::UserInterfaceStyle::Unspecified);
    window_->makeKeyAndVisible();
}

void TNRAppDelegate::configurePushProviderWithLaunchOptions(
    const foundation::Value& launchOptions) {
    // A first run is one that found no store: the flag the previous run left was cleared
    // when it went to the background, so it cannot tell.
    const std::string storePath = applicationDocumentsDirectory() + "/Model.sqlite";
    std::error_code ec;
    inAppMessagesPaused_ = defaults().boolForKey("TNRClearLocalDataOnAppStart") ||
                           !std::filesystem::exists(storePath, ec);
    generalLog().debug(std::string("In-app messages ") +
                       (inAppMessagesPaused_ ? "paused on first run" : "shown"));
    takeOffPushProvider(launchOptions, inAppMessagesPaused_);
}

bool TNRAppDelegate::waitForBackgroundWorkToSettle(double seconds) {
    auto& api = RadioRestAPI::sharedInstance();
    foundation::OperationQueue* queues[] = {&api.apiOperationQueue(),
                                            &api.stationSearchQueue(),
                                            &api.podcastSearchQueue(),
                                            &api.episodeSearchQueue(),
                                            &api.jsonSaveOperationQueue(),
                                            &api.lastSuccessfulDateForCallQueue(),
                                            &api.sequentialCoreDataSetupOperationQueue(),
                                            &api.imageOperationQueue(),
                                            &api.playlistImagesOperationQueue(),
                                            &api.bigImagesOperationQueue(),
                                            &api.episodesDownloadQueue()};
    int quiet = 0;
    return foundation::RunLoop::main().runUntil(
        [&] {
            bool idle = true;
            for (auto* q : queues) idle = idle && q->operationCount() == 0;
            quiet = idle ? quiet + 1 : 0;
            return quiet >= 3;
        },
        seconds);
}

bool TNRAppDelegate::isRunningUnitTests(const std::vector<std::string>& arguments) {
    for (const auto& a : arguments)
        if (a == "TEST") return true;
    return false;
}

bool TNRAppDelegate::fullscreenPlayerVisible() {
    auto tabs = tabBarController();
    return tabs && tabs->isPopupOpen();
}

// The app-wide look of bars and controls, before the first of them is made. Every screen
// sits below an opaque navigation bar unless it makes its bar translucent.
void TNRAppDelegate::applyAppearance() {
    auto& navigationBar = ui::NavigationBar::appearance();
    navigationBar.translucent = false;
    navigationBar.backgroundColor = UIColorRadio::grey0Color();
    ui::TabBar::appearance().backgroundColor = UIColorRadio::grey100FixColor();
    ui::SearchBar::appearance().tintColor = UIColorRadio::grey80Color();
    auto& segments = ui::SegmentedControl::appearance();
    ui::TextAttributes normal;
    normal.foregroundColor = UIColorRadio::grey100FixColor();
    normal.font = UIFontRadio::tnr_bodyTextFontBold();
    segments.titleTextAttributes[ui::ControlStateNormal] = normal;
    ui::TextAttributes selected;
    selected.foregroundColor = UIColorRadio::tnr_headerTextColor();
    selected.font = UIFontRadio::tnr_bodyTextFontBold();
    segments.titleTextAttributes[ui::ControlStateSelected] = selected;
}

bool TNRAppDelegate::isDarkAppearance() {
    return window_ && window_->traitCollection().userInterfaceStyle == ui::UserInterfaceStyle::Dark;
}

bool TNRAppDelegate::cmpAllowsPushProvider() {
    return defaults().objectForKey("CmpAllowsPushProvider").boolValue();
}

void TNRAppDelegate::trackPushProviderCustomField(std::string_view value, std::string_view key) {
    if (!cmpAllowsPushProvider()) return;
    TNRAnalyticsHelper::sharedInstance().trackAirshipString(value, key);
}

std::shared_ptr<TabBarController> TNRAppDelegate::tabBarController() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return tabBarController_;
}

void TNRAppDelegate::setTabBarController(std::shared_ptr<TabBarController> controller) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    tabBarController_ = std::move(controller);
}

}  // namespace tunora
