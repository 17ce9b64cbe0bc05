// The launch sequence and the lifecycle handlers, run for real: the catalogue store on disk in
// the test's own data root and the development backend on loopback.
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "../../backend/tests/BackendTestSupport.h"
#include "ShellTestSupport.h"
#include "carplay/CarPlayDataSource.h"
#include "foundation/Clock.h"
#include "foundation/Locale.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/PrerollManager.h"
#include "screens/browse/RadioDiscoverVC.h"
#include "screens/browse/SegmentedSearchTVC.h"
#include "shell/LoadingVC.h"
#include "shell/TabBarController.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/Predicate.h"
#include "testsupport/ScopedObserver.h"
#include "toolkit/AppFeedback.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/NavigationController.h"
#include "ui/PopupBarController.h"
#include "ui/Renderer.h"
#include "ui/ScrollView.h"
#include "ui/ToastCenter.h"
#include "ui/ToastView.h"
#include "ui/Window.h"

namespace tunora::shelltest {
namespace {

// The application's own standard defaults, not a copy: a value a test sets here before launch() is
// read by the launch steps (a "lastTab" of 2 ends as the selected tab 2), and what the handlers
// write can be read back here.
foundation::UserDefaults& launchTestDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// Changes nothing in the delegate. What the tests learn from it comes through the step recorder
// and the store listener that SetUp installs.
class RecordingDelegate : public TNRAppDelegate {};

// The measurement hub, recording the events it is asked to send.
class RecordingHub : public TNRAnalyticsHelper {
public:
    RecordingHub() : TNRAnalyticsHelper(Options{false, false, foundation::Value()}) {}
    // Keeps the event in place of the base class's handling. The name is copied into a string
    // because the view may not outlive the call, and the lock is needed because workers may log
    // while the test thread reads.
    void logEventWithName(std::string_view name, const foundation::Value& parameters) override {
        std::lock_guard lock(mutex);
        events.emplace_back(std::string(name), parameters);
    }
    // True if at least one recorded event has this name and carries this text under the key. Other
    // parameters and repeated events make no difference, so a test that needs an exact count must
    // look at the events itself.
    bool sent(std::string_view name, std::string_view key, std::string_view value) {
        std::lock_guard lock(mutex);
        for (const auto& [n, p] : events)
            if (n == name && p[std::string(key)].stringValue() == value) return true;
        return false;
    }
    // Guards events. It is not recursive: code that holds it must not call sent() or
    // logEventWithName(), which take it themselves.
    std::mutex mutex;
    std::vector<std::pair<std::string, foundation::Value>> events;
};

// Drives the delegate the way the system would: SetUp puts a fresh delegate behind the shared
// Application, launch() and the Application's lifecycle calls reach it from there, and its hooks
// fill steps, storeEvents and storeDetails for the test to compare. The store tests skip launch()
// and call the delegate directly, to see the opening of the store alone.
class Launch : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // One hub for the process: workers still finishing may reach it after a test.
        static const auto shared = std::make_shared<RecordingHub>();
        hub = shared;
        {
            // The hub outlives each test, so events of the test before are dropped here. The lock
            // is needed even now, since a late worker may be adding one; the inner scope releases
            // it before the hub is installed again.
            std::lock_guard lock(hub->mutex);
            hub->events.clear();
        }
        TNRAnalyticsHelper::setSharedInstanceForTesting(hub);
        server = backendtest::startBackend();
        // A failure here leaves SetUp at once, with no delegate made. GoogleTest still runs
        // TearDown, which is why that checks both delegate and server for null.
        ASSERT_TRUE(server);
        TNRAPI::resetForTesting();
        delegate = std::make_shared<RecordingDelegate>();
        TNRAppDelegate::setSharedInstanceForTesting(delegate);
        // Records the step names in the order the delegate reports them. A test that installs a
        // recorder of its own replaces this one and has to fill steps itself.
        delegate->setStepRecorder([this](std::string_view s) { steps.emplace_back(s); });
        delegate->setStoreListener([this](TNRAppDelegate::StoreEvent e, const std::string& detail) {
            storeEvents.push_back(e);
            storeDetails.push_back(detail);
        });
        ui::Application::shared().setDelegate(delegate);
    }

    // Takes things down from the users to the used: background work, views, client, catalogue,
    // application, delegate, and the backend last. Moving the backend forward would leave work
    // still in progress talking to a server that is gone.
    void TearDown() override {
        auto& loop = foundation::RunLoop::main();
        if (delegate) delegate->waitForBackgroundWorkToSettle(60);
        loop.runUntilIdle();
        // The view leaves its window while the delegate and the catalogue still exist, so whatever
        // the removal sets off finds them in place.
        if (auto tabs = delegate ? delegate->tabBarController() : nullptr)
            tabs->view()->removeFromSuperview();
        // The client stops first, off the main thread (its queues may wait for it), then the
        // catalogue ends while the stopped client is still the shared one (its work may ask
        // for it), then the client goes.
        auto api = RadioRestAPI::sharedPointer();
        // Downloads that still wait in these queues are cancelled before the client is stopped, so
        // that the stop is not held up by images and episodes no test will look at.
        for (auto* q : {&api->imageOperationQueue(), &api->playlistImagesOperationQueue(),
                        &api->bigImagesOperationQueue(), &api->episodesDownloadQueue()})
            q->cancelAllOperations();
        backendtest::stopClient(api);
        backendtest::endSharedCatalogue();
        backendtest::releaseClient(api);
        // The shared Application outlives the test, so its state is reset before the delegate it
        // was given is let go.
        ui::Application::shared().resetForTesting();
        delegate.reset();
        if (server) server->stop();
        // The variable goes before the API is reset, so that the address of the stopped backend is
        // not there to be picked up afterwards.
        unsetenv(TNRAPI::kBackendURLEnv);
        TNRAPI::resetForTesting();
        ShellTest::TearDown();
    }

    // Returns the launch's own answer. False does not have to mean a failed launch: a start from a
    // quick action runs in full and still answers false.
    bool launch(foundation::Value options = foundation::Value::dictionary()) {
        return ui::Application::shared().finishLaunching(options);
    }
    // Waits until the store-setup queue has run everything queued so far.
    void drainSetupQueue() {
        // Works by a marker: the queue is sequential, so once this last operation runs, what was
        // queued before it has finished. The flag is atomic because the operation may run on
        // another thread, and the main loop keeps turning meanwhile so that work which needs the
        // main thread can go on.
        std::atomic<bool> done{false};
        RadioRestAPI::sharedInstance().sequentialCoreDataSetupOperationQueue().addOperation(
            [&] { done = true; });
        foundation::RunLoop::main().runUntil([&] { return done.load(); }, 30);
    }
    // The path where the delegate opens the catalogue. The corruption test relies on this: it
    // plants a damaged file here before the store is set up.
    std::string storePath() const {
        return foundation::paths::documentsDirectory() + "/Model.sqlite";
    }

    std::unique_ptr<devbackend::Server> server;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<RecordingHub> hub;
    // Step names since SetUp, or since a test last cleared them. Tests clear this just before the
    // phase they check, so that an exact comparison covers that phase alone.
    std::vector<std::string> steps;
    // Filled together with storeDetails by one listener: the detail at an index belongs to the
    // event at the same index.
    std::vector<TNRAppDelegate::StoreEvent> storeEvents;
    std::vector<std::string> storeDetails;
};

TEST_F(Launch, RunsItsStepsInOrderAndSelectsTheRememberedTab) {
    // Set before the launch, because the launch is what reads it back to choose the tab.
    launchTestDefaults().setInteger(2, "lastTab");
    std::string rootWhenTabsAreBuilt;
    bool storeOpenBeforeAfterLaunch = false;
    delegate->setStepRecorder([&](std::string_view s) {
        steps.emplace_back(s);
        // The start-up screen may be the window's root itself or sit inside a container. With no
        // children the root's own class is noted, otherwise the class of its first child, so both
        // arrangements give "LoadingVC".
        if (s == "createTabBarController" && delegate->window())
            rootWhenTabsAreBuilt =
                delegate->window()->rootViewController()->childViewControllers().empty()
                    ? delegate->window()->rootViewController()->className()
                    : delegate->window()
                          ->rootViewController()
                          ->childViewControllers()[0]
                          ->className();
        if (s == "afterApplicationDidFinishLaunchingWithOptions")
            storeOpenBeforeAfterLaunch = delegate->persistentStoreCoordinator() != nullptr;
    });
    int favouritesUpdates = 0;
    // Delivery on the posting thread runs the block within the post itself, so the counter shows
    // at any moment whether the notification has already gone out. The checks below for 0 before
    // the loop runs and 1 after it depend on that.
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), "TNRFavoritesUpdatedNotification", nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification&) { ++favouritesUpdates; });

    EXPECT_TRUE(launch());

    // Compared whole, so a missing, extra or moved step fails. A new launch step has to be entered
    // here at the position where it runs.
    const std::vector<std::string> expected = {
        "loadDefaultPreferences", "enableFirebaseDebugModeOnlyOnTestDevices",
        "markCrashlogsForTestDevices", "installUncaughtExceptionHandler",
        "showDataIsConfiguringScreen", "configurePushProviderWithLaunchOptions", "configurePrebid",
        "startAdjustOnce", "userNotificationCenterDelegate", "registerDefaultsFromSettingsBundle",
        "playableContentDelegate", "configureFirebase", "configureMobileAdsForAudio",
        "RadioRestAPI.sharedInstance", "setupPersistentStoreCoordinator", "shortcutItem",
        "afterApplicationDidFinishLaunchingWithOptions",
        // the after-launch part
        "feedbackGenerator", "singletons", "fetchFirebaseRemoteConfig",
        "registerForCloudSyncAndIsAppLaunch", "ensureAudioSessionForAlarmClock", "storePreparation",
        "moveClubLogosOutOfSettings", "googleCastManager", "appearance", "configureIVW",
        "createTabBarController", "configureCustomVendors", "reconfigureAppOnAppVersionChange",
        "configureVisibleUserActions", "importDataFromPropertyLists",
        "TNRFavoritesUpdatedNotification"};
    EXPECT_EQ(steps, expected);
    // The start-up screen stood until the tab bar replaced it; the store was ready before.
    EXPECT_EQ(rootWhenTabsAreBuilt, "LoadingVC");
    EXPECT_TRUE(storeOpenBeforeAfterLaunch);
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(tabs);
    EXPECT_EQ(delegate->window()->rootViewController().get(), tabs.get());
    EXPECT_EQ(tabs->selectedIndex(), 2u);
    EXPECT_TRUE(tabs->isFavoritesTabActive());
    EXPECT_FALSE(delegate->shortcutItem());
    // Posted once, when the loop is next idle.
    EXPECT_EQ(favouritesUpdates, 0);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(favouritesUpdates, 1);
    // Observation ends before the queue is drained, so nothing posted during the drain can reach
    // the local counter.
    token.reset();
    // A first start: no store existed, so in-app messages are held back.
    EXPECT_TRUE(delegate->inAppMessagesPausedAtLaunch());
    EXPECT_TRUE(launchTestDefaults().boolForKey("TNRFirstTimeUser"));
    // Lets the store work queued by the launch finish before TearDown starts to take the client
    // and the catalogue apart.
    drainSetupQueue();
}

TEST_F(Launch, FromAQuickActionAnswersNoAndRunsTheActionOnceTheTabBarExists) {
    foundation::Value options = foundation::Value::dictionary();
    options.set(ui::Application::LaunchOptionsShortcutItemKey,
                foundation::Value("de.tunora.tunora.opensearch"));
    // As on iOS, a launch that deals with the quick action itself answers false, so that the
    // system does not deliver the same action a second time. The count of 1 below checks that it
    // ran once.
    EXPECT_FALSE(launch(options));
    const auto handled = std::find(steps.begin(), steps.end(), "handleShortcutItem");
    const auto tabsBuilt = std::find(steps.begin(), steps.end(), "createTabBarController");
    // Checked before the order is compared: a step that was not found is end(), which would also
    // lie behind the tab bar's step and let the comparison pass.
    ASSERT_NE(handled, steps.end());
    EXPECT_GT(handled, tabsBuilt);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "handleShortcutItem"), 1);
    EXPECT_EQ(delegate->tabBarController()->selectedIndex(),
              std::size_t(TabBarController::SearchTab));
    // Opening the search tab by the action is remembered like a choice by hand, so it becomes the
    // tab for the next start.
    EXPECT_EQ(launchTestDefaults().integerForKey("lastTab"), TabBarController::SearchTab);
    EXPECT_FALSE(delegate->shortcutItem());
    drainSetupQueue();
}

TEST_F(Launch, ASecondRunIsNoFirstRunAndAVersionChangeResetsTheRatingTriggers) {
    ASSERT_TRUE(launch());
    drainSetupQueue();
    // What the previous run left: an older version and a store file.
    launchTestDefaults().setObject(foundation::Value("0.9"), "TNRLastAppVersionIdentifier");
    // The 7 and the 3 are just values that differ from what a reset writes, so that the reset can
    // be seen.
    launchTestDefaults().setInteger(7, "TNRNumberOfAppStartsForThisVersion");
    launchTestDefaults().setInteger(3, "TNRNumberOfSuccessfulStreamStartsInARowForThisVersion");
    delegate->reconfigureAppOnAppVersionChange();
    // The count restarts at 1, not 0: the start now running is the first of the new version. The
    // activation below then brings it to 2.
    EXPECT_EQ(launchTestDefaults().integerForKey("TNRNumberOfAppStartsForThisVersion"), 1);
    EXPECT_EQ(
        launchTestDefaults().integerForKey("TNRNumberOfSuccessfulStreamStartsInARowForThisVersion"),
        0);
    EXPECT_EQ(launchTestDefaults().stringForKey("TNRLastAppVersionIdentifier"),
              RadioRestAPI::sharedInstance().releaseNumber());
    ui::Application::shared().becomeActive();
    EXPECT_EQ(launchTestDefaults().integerForKey("TNRNumberOfAppStartsForThisVersion"), 2);
    // Unchanged: nothing is reset.
    delegate->reconfigureAppOnAppVersionChange();
    // The first call stored the current release number, so the second finds no difference and
    // leaves the count at 2. A reset on every call would bring it back to 1.
    EXPECT_EQ(launchTestDefaults().integerForKey("TNRNumberOfAppStartsForThisVersion"), 2);
    drainSetupQueue();
}

TEST_F(Launch, BecomingActivePlaysAndShowsTheWidgetsStationAndClearsTheBadge) {
    ASSERT_TRUE(launch());
    drainSetupQueue();
    auto context = delegate->managedObjectContext();
    // With true, the station is created in the context if none is stored. The shorter overload,
    // used by the invalid-link test, looks one up without creating it.
    auto station =
        EntityManager::sharedInstance().stationWithSubdomain("radio-abendwind", context, true, 0u);
    ASSERT_TRUE(station);
    station->setValueForKey("name", foundation::Value("Radio Abendwind"));
    // A station with its details plays at once (a bare one is requested first).
    auto stream = context->insertNewObjectForEntityForName("Stream");
    stream->setValueForKey("streamURL", foundation::Value("http://127.0.0.1:9/abendwind"));
    station->mutableOrderedSetValueForKey("streamURLs").addObject(stream);
    delegate->saveContext();
    std::vector<foundation::Value> plays;
    // Observing starts before the link is opened, so the single play expected below covers both
    // the opening and the activation: a play from each would make two.
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), "TNRPlayNotification", nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) { plays.push_back(n.userInfo); });
    ui::Application::shared().setApplicationIconBadgeNumber(5);
    // Opening the widget's link leaves the station's subdomain in todayStation; the activation
    // that follows takes it from there.
    ASSERT_TRUE(delegate->openURL(
        nullptr, *foundation::URL::fromString("tunora://widget.tunora.de/radio-abendwind"), {}));
    EXPECT_EQ(delegate->todayStation(), "radio-abendwind");
    // The launch has already filled the list; cleared, it holds the steps of the activation alone.
    steps.clear();
    ui::Application::shared().becomeActive();
    token.reset();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0]["station"]["subdomain"].stringValue(), "radio-abendwind");
    // The remembered station is used up, so a later activation does not start it again.
    EXPECT_FALSE(delegate->todayStation());
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
    // The first launch sets the count to 1 for the new version and this activation adds one.
    EXPECT_EQ(launchTestDefaults().integerForKey("TNRNumberOfAppStartsForThisVersion"), 2);
    const std::vector<std::string> expected = {"incrementNumberOfAppStarts",
                                               "resetInvalidDataAfterChangedLocales",
                                               "fetchLocalStations",
                                               "sponsoredAdsRefresh",
                                               "fetchTags",
                                               "updateFirebaseUserProperties",
                                               "applicationIconBadgeNumber",
                                               "shouldAskAndRegisterForNotificationOnStart",
                                               "todayStation",
                                               "importDataFromPropertyLists"};
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(hub->sent("tap_button", "button_name", "today_widget"));
    drainSetupQueue();
}

TEST_F(Launch, ALinkWithAnInvalidIdCreatesNothing) {
    ASSERT_TRUE(launch());
    drainSetupQueue();
    // Each id holds characters that would alter the path of an address built from it: a parent
    // step, a separator, a query mark. The link further down carries the parent step
    // percent-encoded, so it must be refused after decoding too.
    delegate->playStationWithSubdomain("..", 0);
    delegate->playEpisodeWithId("a/b");
    delegate->showStationForSubdomain("x?y", 0);
    EXPECT_FALSE(delegate->openURL(
        nullptr, *foundation::URL::fromString("https://www.tunora.de/p/pod/%2E%2E"), {}));
    auto context = delegate->managedObjectContext();
    EXPECT_FALSE(EntityManager::sharedInstance().stationWithSubdomain("..", context, 0u));
    EXPECT_FALSE(EntityManager::sharedInstance().episodeForId("a/b", context));
    // Covers the ids that are not looked up one by one: a record inserted for any of them would
    // remain here as an unsaved change.
    EXPECT_FALSE(context->hasChanges());
    drainSetupQueue();
}

TEST_F(Launch, ResigningExportsAndTheBackgroundSavesResetsAndRemembers) {
    ASSERT_TRUE(launch());
    drainSetupQueue();
    auto& app = ui::Application::shared();
    app.becomeActive();
    delegate->tabBarController()->switchToTabIndex(TabBarController::PodcastTab);
    launchTestDefaults().setObject(foundation::Value("dyn"),
                                   "systemNameOfDynamicPodcastListToShowWhenAvailable");
    launchTestDefaults().setBool(true, "TNRFeedbackAttachments");
    launchTestDefaults().setBool(true, "TNRFirstTimeUserViaDeepLink");
    // Switching tabs may already have stored the podcast tab, so the value is overwritten with 0.
    // Finding the podcast tab there later shows that going to the background wrote it.
    launchTestDefaults().setInteger(0, "lastTab");
    auto context = delegate->managedObjectContext();
    // Left unsaved on purpose: this insertion is the change that going to the background has to
    // write out.
    auto station = EntityManager::sharedInstance().stationWithSubdomain("saved-on-background",
                                                                        context, true, 0u);
    ASSERT_TRUE(station);
    steps.clear();
    app.resignActive();
    // Resigning does one thing, the export. Saving and the resets belong to the background step,
    // which is why they are checked after it.
    EXPECT_EQ(steps, std::vector<std::string>{"exportRecentlyPlayed"});
    app.enterBackground();
    EXPECT_FALSE(launchTestDefaults().boolForKey("TNRFirstTimeUser"));
    EXPECT_FALSE(launchTestDefaults().boolForKey("TNRFirstTimeUserViaDeepLink"));
    EXPECT_FALSE(launchTestDefaults().boolForKey("TNRFeedbackAttachments"));
    EXPECT_TRUE(launchTestDefaults()
                    .objectForKey("systemNameOfDynamicPodcastListToShowWhenAvailable")
                    .isNull());
    EXPECT_EQ(launchTestDefaults().stringForKey("TNRLastLocaleIdentifier"),
              foundation::Locale::current().identifier());
    EXPECT_EQ(launchTestDefaults().integerForKey("lastTab"), TabBarController::PodcastTab);
    // An empty change list alone would also follow from discarding the changes, so the station is
    // read back through a second context below.
    EXPECT_FALSE(context->hasChanges());
    // The change is in the file: a context of its own reads it back.
    auto reader = store::ManagedObjectContext::create(
        store::ManagedObjectContext::ConcurrencyType::MainQueue);
    reader->setPersistentStoreCoordinator(delegate->persistentStoreCoordinator());
    store::FetchRequest request("Station");
    request.setPredicate(store::Predicate::predicateWithFormat(
        "subdomain == %@", {foundation::Value("saved-on-background")}));
    auto found = reader->executeFetchRequest(request);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->objects.size(), 1u);
    // Back to the foreground: the consent check runs, then activation.
    steps.clear();
    app.enterForeground();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "logScreenViewOnForegrounding");
    drainSetupQueue();
}

TEST_F(Launch, ReturningToTheForegroundStopsTheCarsDataSourceObservers) {
    ASSERT_TRUE(launch());
    drainSetupQueue();
    auto& app = ui::Application::shared();
    app.becomeActive();
    EXPECT_FALSE(EntityManager::sharedInstance().carplayDataSource());  // nothing assigns one
    auto source = std::make_shared<CarPlayDataSource>();
    EntityManager::sharedInstance().setCarplayDataSource(source);
    source->activateObservers();
    ASSERT_GT(source->observerCount(), 0u);
    // Leaving for the background keeps the observers; the count is checked at both points so that
    // their end is tied to the return to the foreground.
    app.resignActive();
    app.enterBackground();
    EXPECT_GT(source->observerCount(), 0u);
    app.enterForeground();
    EXPECT_EQ(source->observerCount(), 0u);
    EXPECT_FALSE(source->nowPlayingTimer());
    // The entity manager is shared beyond this test, so the source made here is taken out of it
    // again.
    EntityManager::sharedInstance().setCarplayDataSource(nullptr);
    drainSetupQueue();
}

TEST_F(Launch, TerminationSavesAndResetsTheFirstRunFlags) {
    ASSERT_TRUE(launch());
    drainSetupQueue();
    auto& app = ui::Application::shared();
    app.becomeActive();
    auto context = delegate->managedObjectContext();
    ASSERT_TRUE(
        EntityManager::sharedInstance().stationWithSubdomain("saved-on-exit", context, true, 0u));
    launchTestDefaults().setBool(true, "TNRFirstTimeUserViaDeepLink");
    // Called without resigning or entering the background first, so the save and the flag resets
    // seen below come from the termination handler.
    app.terminate();
    EXPECT_FALSE(launchTestDefaults().boolForKey("TNRFirstTimeUser"));
    EXPECT_FALSE(launchTestDefaults().boolForKey("TNRFirstTimeUserViaDeepLink"));
    EXPECT_TRUE(launchTestDefaults().stringForKey("TNRLastLocaleIdentifier").has_value());
    EXPECT_FALSE(context->hasChanges());
    drainSetupQueue();
}

TEST_F(Launch, ACorruptStoreIsMovedAsideAndAFreshOneOpened) {
    foundation::paths::ensureDirectory(foundation::paths::documentsDirectory());
    {
        std::ofstream out(storePath(), std::ios::binary);
        // A file of x characters lacks SQLite's header, so it cannot be opened as a database. Its
        // length of 8192 bytes serves to recognise it later under its new name. The inner scope
        // closes the stream, so the bytes are on disk before the store is opened.
        out << std::string(8192, 'x');
    }
    launchTestDefaults().setObject(foundation::Value("old-station"), "recentStationSubdomain");
    // Called directly, without a launch, so the one event expected next belongs to this opening.
    ASSERT_TRUE(delegate->setupPersistentStoreCoordinator());
    ASSERT_EQ(storeEvents.size(), 1u);
    EXPECT_EQ(storeEvents[0], TNRAppDelegate::StoreEvent::Replaced);
    // The damaged file is kept beside the new store, never deleted.
    const std::string aside =
        foundation::paths::documentsDirectory() + "/Model.incompatible-1.sqlite";
    ASSERT_TRUE(std::filesystem::exists(aside));
    EXPECT_EQ(std::filesystem::file_size(aside), 8192u);
    EXPECT_TRUE(store::Store::metadataForPersistentStoreAtPath(storePath()).ok());
    // A lost catalogue is followed up in the defaults: the favourites are marked for import, and
    // the recent station, whose record went with the old file, is forgotten.
    EXPECT_TRUE(launchTestDefaults().boolForKey("NeedToImportFavorites"));
    EXPECT_FALSE(launchTestDefaults().stringForKey("recentStationSubdomain"));
    // A returning user, though the store is empty.
    EXPECT_FALSE(launchTestDefaults().boolForKey("TNRFirstTimeUser"));
    // Being opened is not enough: a station is inserted and saved to show that the fresh store
    // takes writes.
    auto context = delegate->managedObjectContext();
    ASSERT_TRUE(
        EntityManager::sharedInstance().stationWithSubdomain("after-repair", context, true, 0u));
    delegate->saveContext();
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(Launch, AStoreInUseByAnotherWriterIsNeverTakenForCorruption) {
    ASSERT_TRUE(delegate->setupPersistentStoreCoordinator());
    const auto before = std::filesystem::file_size(storePath());
    // The errors are built by hand, so the decision is checked without a second writer. SQLite's
    // codes 5 (busy) and 6 (locked) pass with time, whereas 26 (not a database) and 11 (corrupt)
    // concern the file itself. Counting the first two as corruption would move a healthy catalogue
    // aside.
    EXPECT_FALSE(
        store::Store::isCorruptionError(foundation::Error{"SQLite", 5, "database is locked"}));
    EXPECT_FALSE(store::Store::isCorruptionError(
        foundation::Error{"SQLite", 6, "database table is locked"}));
    EXPECT_TRUE(
        store::Store::isCorruptionError(foundation::Error{"SQLite", 26, "file is not a database"}));
    EXPECT_TRUE(store::Store::isCorruptionError(foundation::Error{"SQLite", 11, "malformed"}));
    EXPECT_TRUE(storeEvents.empty());
    EXPECT_EQ(std::filesystem::file_size(storePath()), before);
}

TEST_F(Launch, AReadOnlyDataFolderGivesAClearMessageAndTheAppRunsOn) {
    const std::string docs = foundation::paths::documentsDirectory();
    // Just the parent is made here: the symbolic link of the root case cannot be created where the
    // documents folder already exists.
    std::filesystem::create_directories(std::filesystem::path(docs).parent_path());
    if (::geteuid() == 0) {
        // Permission bits do not stop root: the folder is one of the kernel's, where no file
        // can be made.
        std::filesystem::create_directory_symlink("/proc/self/fdinfo", docs);
    } else {
        std::filesystem::create_directories(docs);
        // Read and execute without write: the folder can be entered and listed, but no store file
        // can be created in it.
        std::filesystem::permissions(
            docs, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    EXPECT_TRUE(launch());
    EXPECT_FALSE(delegate->persistentStoreCoordinator());
    ASSERT_FALSE(storeEvents.empty());
    EXPECT_EQ(storeEvents.back(), TNRAppDelegate::StoreEvent::Unavailable);
    // The detail has to name the folder, so that whoever reads the message knows where to look.
    EXPECT_NE(storeDetails.back().find(docs), std::string::npos) << storeDetails.back();
    // The tab bar stands, and saving says there is no store instead of failing.
    ASSERT_TRUE(delegate->tabBarController());
    delegate->saveContext();
    // Activation and backgrounding both touch the catalogue in a normal run; here they have to get
    // through without one.
    ui::Application::shared().becomeActive();
    ui::Application::shared().enterBackground();
    // Gives back the right to write, so that the folder can be cleared later. The root case is
    // left out because its link leads into /proc, whose permissions are not the test's to change.
    if (::geteuid() != 0) std::filesystem::permissions(docs, std::filesystem::perms::owner_all);
    drainSetupQueue();
}

// The root tab bar with the mini-player area, as a person sees it; the reference was reviewed
// by eye.
TEST_F(Launch, TheRootTabBarWithTheMiniPlayerMatchesItsReviewedPicture) {
    ui::Image::setResourceDirectories({std::string(TUNORA_RESOURCES_DIR) + "/images"});
    ASSERT_TRUE(launch());
    drainSetupQueue();
    auto station = EntityManager::sharedInstance().stationWithSubdomain(
        "radio-abendwind", delegate->managedObjectContext(), true, 0u);
    ASSERT_TRUE(station);
    station->setValueForKey("name", foundation::Value("Radio Abendwind"));
    delegate->saveContext();
    // The backend's logo is stored first, so the picture does not depend on its timing. It
    // comes behind the start's other image downloads: under ASan on a loaded machine that took
    // over 20 s, so the bound is wide (the wait ends as soon as it is stored).
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return station->valueForKey("logo100x100Data").isData(); }, 180));
    foundation::RunLoop::main().runUntilIdle();
    // Recorded once the station is stored, so the bar restores it with its name and logo.
    launchTestDefaults().setObject(foundation::Value("radio-abendwind"), "recentStationSubdomain");
    ui::Application::shared().becomeActive();
    auto window = delegate->window();
    ASSERT_TRUE(window);
    auto tabs = delegate->tabBarController();
    tabs->showStickyPlayerAnimated(false);
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(tabs->isStickyPlayerShown());
    // The tab bar slides the mini player in when it appears, which may come first: the
    // picture is taken once every slide has ended.
    std::function<bool(const ui::Layer&)> animating = [&](const ui::Layer& layer) {
        // Searches the layer tree depth first and stops at the first layer with an animation. It
        // is held in a std::function because a lambda cannot call itself by its own name.
        if (layer.hasAnimations()) return true;
        for (const auto& sub : layer.sublayers())
            if (animating(*sub)) return true;
        return false;
    };
    ASSERT_TRUE(
        foundation::RunLoop::main().runUntil([&] { return !animating(*window->layer()); }, 10));
    window->layoutIfNeeded();
    // At scale 1 a pixel is a point, so the page's rectangle, measured in points further down, can
    // be compared directly with pixel rows.
    auto image = ui::Renderer::snapshot(*window, 1);
    ASSERT_TRUE(image);
    auto png = image->pngData();
    ASSERT_TRUE(png.ok());
    // Written before anything is compared, so the picture is there to look at when the reference
    // is missing or differs.
    const std::string actual = std::string(TEST_BINARY_DIR) + "/root_tab_bar_actual.png";
    std::ofstream(actual, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));
    auto reference =
        ui::Image::fromFile(std::string(TEST_FIXTURES_DIR) + "/root_tab_bar_reference.png");
    ASSERT_TRUE(reference.ok()) << "reference missing; see " << actual;
    auto& ref = *reference.value();
    // The loops below use one index for both pixel arrays, which is valid only if the sizes agree.
    ASSERT_EQ(ref.pixelWidth(), image->pixelWidth());
    ASSERT_EQ(ref.pixelHeight(), image->pixelHeight());
    // The bars are compared; the radio page between them fills itself from the backend in
    // whatever order its answers come (its own pictures are checked on fixed data).
    auto* nav = dynamic_cast<ui::NavigationController*>(tabs->selectedViewController());
    ASSERT_TRUE(nav);
    auto* tabRoot = dynamic_cast<SegmentedSearchTVC*>(nav->viewControllers().front().get());
    ASSERT_TRUE(tabRoot);
    auto* page = dynamic_cast<RadioDiscoverVC*>(tabRoot->beforeSearchVC());
    ASSERT_TRUE(page && page->scrollView());
    const ui::Rect pageArea =
        page->scrollView()->convertRectToView(page->scrollView()->bounds(), nullptr);
    // Makes sure a laid-out page was found. With an empty rectangle no row would be skipped, and
    // the page's changing content would enter the comparison.
    ASSERT_GT(pageArea.height(), 300);
    double mean = 0;
    long n = 0;
    for (int y = 0; y < ref.pixelHeight(); ++y) {
        // Skips whole rows, the first included and the end excluded: a page from 100 to 700 leaves
        // out rows 100 to 699.
        if (y >= pageArea.minY() && y < pageArea.maxY()) continue;
        for (int x = 0; x < ref.pixelWidth(); ++x, ++n) {
            const long i = long(y) * ref.pixelWidth() + x;
            // Takes the four 8-bit channels of a pixel in turn. Their order does not matter, since
            // both pictures are unpacked the same way.
            for (int c = 0; c < 4; ++c)
                mean += std::abs(int((image->pixels()[i] >> (8 * c)) & 255) -
                                 int((ref.pixels()[i] >> (8 * c)) & 255));
        }
    }
    mean /= double(n) * 4;
    // The mean difference per channel, on a scale of 0 to 255, over the compared rows. Slight
    // differences in smoothing pass: if one pixel in a hundred is off by 80 in each channel, the
    // mean is 0.8. A change over a large part of the bars does not.
    EXPECT_LT(mean, 1.0);
}

// The mini player is the view layer's popup bar: opening it is what the delegate reports as the
// full-screen player, the feedback's "removeFullscreenPlayer" closes it, and hiding lets it go.
TEST_F(Launch, TheMiniPlayerOpensAsThePopupAndClosesOnRequest) {
    launchTestDefaults().setObject(foundation::Value("radio-abendwind"), "recentStationSubdomain");
    ASSERT_TRUE(launch());
    drainSetupQueue();
    ui::Application::shared().becomeActive();
    // Timed steps from here on run on the virtual clock.
    foundation::ScopedVirtualClock clock;
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(tabs);
    auto& loop = foundation::RunLoop::main();
    tabs->showStickyPlayerAnimated(false);
    loop.runUntilIdle();
    ASSERT_TRUE(tabs->isStickyPlayerShown());
    auto& popup = tabs->popupBarController();
    // The popup bar does not draw a player of its own: the mini player is installed as its bar,
    // and the full-screen player is the content it opens.
    EXPECT_EQ(popup.popupBarCustomViewController(), tabs->stickyPlayer().get());
    EXPECT_EQ(popup.popupContentViewController(), tabs->fullScreenPlayer().get());
    EXPECT_FALSE(delegate->fullscreenPlayerVisible());

    popup.openPopup(false);
    loop.runUntilIdle();
    EXPECT_TRUE(delegate->fullscreenPlayerVisible());
    // Showing again while open keeps the content where it is.
    tabs->showStickyPlayerAnimated(false);
    EXPECT_TRUE(delegate->fullscreenPlayerVisible());

    foundation::NotificationCenter::defaultCenter().post("removeFullscreenPlayer", nullptr);
    loop.runUntilIdle();
    // The close is animated and virtual time moves only when advanced, so the clock is taken just
    // past the length of the transition before the result is checked.
    loop.advance(ui::PopupBarController::kTransitionDuration + 0.1);
    loop.runUntilIdle();
    EXPECT_FALSE(delegate->fullscreenPlayerVisible());
    // Closing the full-screen player goes back to the bar; taking the bar away is a separate
    // request, made below.
    EXPECT_TRUE(tabs->isStickyPlayerShown());

    tabs->hideStickyPlayerAnimated(false);
    loop.runUntilIdle();
    EXPECT_FALSE(tabs->isStickyPlayerShown());
    EXPECT_FALSE(delegate->fullscreenPlayerVisible());
}

// The pre-roll gate's alternatives reach the launched tab bar: with the sheet switched off by
// remote configuration, the station's name comes up as a toast.
TEST_F(Launch, ThePrerollGatesAlternativesReachTheTabBar) {
    ASSERT_TRUE(launch());
    drainSetupQueue();
    ui::Application::shared().becomeActive();
    // Started after the launch and the drain, which wait for real threads and the backend. From
    // here on, time passes only through advance().
    foundation::ScopedVirtualClock clock;
    auto& loop = foundation::RunLoop::main();
    launchTestDefaults().setBool(false, "TNRAlternativeRadiosPopup");
    auto context = delegate->managedObjectContext();
    auto station =
        EntityManager::sharedInstance().stationWithSubdomain("radio-abendwind", context, true, 0u);
    ASSERT_TRUE(station);
    station->setValueForKey("name", foundation::Value("Radio Abendwind"));
    PrerollManager::sharedInstance().showAlternativesForStation(station);
    loop.runUntilIdle();
    auto host = AppFeedback::sharedInstance().viewForToast();
    ASSERT_TRUE(host);
    auto toasts = ui::ToastCenter::activeToasts(*host);
    ASSERT_EQ(toasts.size(), 1u);
    auto toast = std::dynamic_pointer_cast<ui::ToastView>(toasts.front());
    ASSERT_TRUE(toast && toast->messageLabel());
    EXPECT_EQ(toast->messageLabel()->text(), "Radio Abendwind");
    ui::ToastCenter::hideAllToasts(*host);
    // Gives any timed part of the hiding its second while the virtual clock is still in place.
    loop.advance(1);
}

// The delegate's toasts are the toolkit's: shown on the window (on the selected tab's screen),
// on the full-screen player while it is open, and gone after their duration.
TEST_F(Launch, ToastsAppearOnTheWindowAndOnTheOpenPlayer) {
    launchTestDefaults().setObject(foundation::Value("radio-abendwind"), "recentStationSubdomain");
    ASSERT_TRUE(launch());
    drainSetupQueue();
    ui::Application::shared().becomeActive();
    // Timed steps from here on run on the virtual clock.
    foundation::ScopedVirtualClock clock;
    auto& loop = foundation::RunLoop::main();
    auto window = delegate->window();
    ASSERT_TRUE(window);
    // Returns the text of the one toast on the host, or words for what was found instead, so that
    // a failed comparison explains itself: two toasts give "2 toasts", a missing host "(no host)".
    auto messageOf = [](const std::shared_ptr<ui::View>& host) -> std::string {
        if (!host) return "(no host)";
        auto toasts = ui::ToastCenter::activeToasts(*host);
        if (toasts.size() != 1) return std::to_string(toasts.size()) + " toasts";
        auto toast = std::dynamic_pointer_cast<ui::ToastView>(toasts.front());
        return toast && toast->messageLabel() ? toast->messageLabel()->text() : "(not a toast)";
    };

    delegate->showToast("Saved", 3, "Favourites", true, 1);
    loop.runUntilIdle();
    auto host = AppFeedback::sharedInstance().viewForToast();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->window(), window.get());
    EXPECT_EQ(messageOf(host), "Saved");
    // The toast's three seconds and one more, for its disappearance to finish.
    loop.advance(3 + 1);
    loop.runUntilIdle();
    EXPECT_TRUE(ui::ToastCenter::activeToasts(*host).empty());

    auto tabs = delegate->tabBarController();
    tabs->showStickyPlayerAnimated(false);
    tabs->popupBarController().openPopup(false);
    loop.runUntilIdle();
    ASSERT_TRUE(delegate->fullscreenPlayerVisible());
    delegate->showToast("On the player", 3, "", false, 0);
    loop.runUntilIdle();
    // The host follows the state of the player: with the player open, a toast on the window's tab
    // screen would lie hidden behind it.
    EXPECT_EQ(AppFeedback::sharedInstance().viewForToast(), tabs->fullScreenPlayer()->view());
    EXPECT_EQ(messageOf(tabs->fullScreenPlayer()->view()), "On the player");
    ui::ToastCenter::hideAllToasts(*tabs->fullScreenPlayer()->view());
    loop.advance(1);
    tabs->popupBarController().closePopup(false);
    loop.runUntilIdle();

    // A link's record the backend does not know: said in words, replacing what was shown.
    delegate->showToast("Earlier", 30, "", false, 0);
    // No virtual time passes after the 30-second toast, so it cannot have run out by itself. As
    // messageOf accepts exactly one toast, the text below also proves that the earlier one was
    // removed.
    delegate->showPlayableNotFound(1);
    loop.runUntilIdle();
    // Asked for again because the player has been closed since, and the view for toasts changes
    // with it.
    host = AppFeedback::sharedInstance().viewForToast();
    EXPECT_EQ(messageOf(host), "This podcast could not be found.");
    ui::ToastCenter::hideAllToasts(*host);
    loop.advance(1);
}

}  // namespace
}  // namespace tunora::shelltest
