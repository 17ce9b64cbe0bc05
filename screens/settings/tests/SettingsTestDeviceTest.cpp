// The testers' rows of the settings sheet, driven by touches: their switches and keys, the
// API chooser, the identifiers, clearing the local data, the test-tag alert ending the
// program, the footer press, the once-per-run notice, the remote-configuration refresh.
#include <filesystem>
#include <fstream>

#include "SettingsScreensTestSupport.h"
#include "backend/RemoteConfigIngest.h"
#include "backend/TNRAPI.h"
#include "foundation/Device.h"
#include "foundation/FilePaths.h"
#include "screens/settings/SettingsContainer.h"
#include "screens/settings/SettingsScenes.h"
#include "screens/settings/SettingsVC.h"
#include "services/ConsentManager.h"
#include "shell/TabBarController.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/Pasteboard.h"
#include "ui/Switch.h"
#include "ui/TabBar.h"
#include "ui/TableView.h"

namespace tunora {
namespace {

using testing::SettingsScreensTest;

// Drives the testers' part of the settings sheet through touches and reads the effects from
// recorders: toasts from the app delegate, counts from the REST fake, and the stored defaults. The
// fixture puts these recorders in place as shared instances before a sheet opens and takes its
// handlers off again afterwards. A typical test opens the sheet, has the once-per-run notice
// closed by the helper, scrolls to a row or switch, taps it and then checks the key, the label,
// the toast or the count. Effects that arrive later are waited for on the main run loop.
struct Toast {
    std::string message, title;
    double duration;
    bool image;
};

class ToastRecorder : public testing::FakeAppDelegate {
public:
    void showToast(std::string_view message, double duration, std::string_view title,
                   std::shared_ptr<ui::Image> image) override {
        // The texts arrive as views and are copied, since the record outlives the call. Of the
        // image just its presence is kept, which is what the tests compare.
        toasts.push_back({std::string(message), std::string(title), duration, bool(image)});
    }
    // Null until a test fills in tabs, so a test that looks at the tab bar has to set it before
    // opening the sheet.
    std::shared_ptr<TabBarController> tabBarController() override { return tabs; }
    std::vector<Toast> toasts;
    std::shared_ptr<TabBarController> tabs;
};

class SettingsTestDeviceTesterHub : public testing::RecordingHub {
public:
    // Either flag is enough for the testers' rows, while the notice test needs the two apart: a
    // debug run that is also a test device must not show the notice.
    bool isDebugRunOrTestDevice() override { return debugRun || testDevice; }
    bool isDebugRun() override { return debugRun; }
    bool isTestDevice() override { return testDevice; }
    bool debugRun = false, testDevice = true;
};

// Counts the calls instead of passing them on, so a test can tell one reset or fetch from two, or
// from none.
class CountingRestAPI : public testing::FakeRestAPI {
public:
    void resetThrottlingForAllURLs() override { ++throttleResets; }
    void fetchAllRadioSubdomains() override { ++allStationFetches; }
    int throttleResets = 0;
    int allStationFetches = 0;
};

class SettingsTestDevice : public SettingsScreensTest {
protected:
    void SetUp() override {
        SettingsScreensTest::SetUp();
        SettingsScenes::registerScenes();
        SettingsVC::resetTestDeviceNoticeForTesting();
        tester = std::make_shared<SettingsTestDeviceTesterHub>();
        hub = tester;
        TNRAnalyticsHelper::setSharedInstanceForTesting(tester);
        delegate = std::make_shared<ToastRecorder>();
        TNRAppDelegate::setSharedInstanceForTesting(delegate);
        rest = std::make_shared<CountingRestAPI>();
        RadioRestAPI::setSharedInstanceForTesting(rest);
        ui::Pasteboard::general().resetForTesting();
        // A desktop clipboard that takes what is copied.
        ui::Pasteboard::general().setDesktopWriter([](const std::string&) { return true; });
        for (const char* key : kKeys) defaults().removeObjectForKey(key);
    }
    // The termination handler and the desktop writer belong to shared objects, and tests install
    // handlers that refer to their own locals. They are cleared here so that none is called after
    // its test. The REST instance goes back to the fixture's api before the base tears down.
    void TearDown() override {
        // The notice of a later test starts from a fresh run again.
        SettingsVC::resetTestDeviceNoticeForTesting();
        ui::Application::shared().setTerminationHandler({});
        ui::Pasteboard::general().setDesktopWriter(nullptr);
        RadioRestAPI::setSharedInstanceForTesting(api);
        for (const char* key : kKeys) defaults().removeObjectForKey(key);
        SettingsScreensTest::TearDown();
    }
    // Presents the sheet, waits a second so that the notice can appear, and returns the list
    // inside the sheet. An alert with another title is left standing for the test to see.
    SettingsVC& open() {
        auto& sheet = present<SettingsContainer>(SettingsContainer::kScene);
        settle(1);
        // The once-per-run notice, when it came, is not what these tests look at.
        if (alert() && alert()->title() == "Test-Ger\u00e4t") tapAlertButton("OK");
        return sheet.list();
    }
    void scrollTo(SettingsVC& list, long section, long row) {
        auto& table = list.tableView();
        table.scrollToRowAtIndexPath({section, row}, ui::TableViewScrollPosition::Middle, false);
        settle();
    }
    // Scrolls first and converts afterwards: the row's place in the window depends on the scroll
    // offset, so a point worked out before scrolling would miss. The touch goes 40 points in from
    // the row's left edge, at half its height.
    void tapRow(SettingsVC& list, long section, long row) {
        scrollTo(list, section, row);
        auto& table = list.tableView();
        auto r = table.rectForRowAtIndexPath({section, row});
        tapAt(table.convertPointToView({r.minX() + 40, r.midY()}, nullptr));
    }
    // Finds the row through the cell whose content view holds the switch, so callers need just the
    // key. If no static cell holds it directly, nothing is scrolled and the tap goes to wherever
    // the switch is.
    void tapSwitch(SettingsVC& list, const std::string& key) {
        auto& control = list.switchFor(key);
        auto& table = list.tableView();
        for (long s = 0; s < table.numberOfSections(); ++s)
            for (long r = 0; r < table.numberOfRowsInSection(s); ++r)
                if (auto cell = list.staticCellAt({s, r});
                    cell && control.superview() == cell->contentView().get())
                    scrollTo(list, s, r);
        tap(control);
    }
    bool presented() { return root->presentedViewController() != nullptr; }

    // Removed before and after each test, so the tests can rely on a switch starting from its
    // default. A key that a new test writes belongs in this list.
    static constexpr const char* kKeys[] = {
        "TNRHapticFeedback",
        "TNRAnalyticsScreensFeedback",
        "TNRAnalyticsPlayFeedback",
        "TNRAnalyticsBannerRequestsFeedback",
        "TNRAnalyticsCMPFeedback",
        "TNRAnalyticsIDFAFeedback",
        "TNRAnalyticsRemoteConfigFeedback",
        "TNRAnalyticsModulesFeedback",
        "TNRFspAutoSwitch",
        "TNRFspAutoSwitchSeconds",
        "TNRCallingAllStations",
        "TNRVisibleUserActionsSwitch",
        "TNRNotifyDownloads",
        "TNRShowPushDetails",
        "TNRNoBatchCalls",
        "TNRFirebaseDebug",
        "TNRFirebaseDebugWasSetOnAppStart",
        "TNRUseTestTags",
        "TNRUseTestTagsWasSetOnAppStart",
        "TNRPrerollBackgroundEnabled",
        "TNRUsePrebidDebug",
        "TNRUseCMPDemo",
        "TNRUseCMPStaging",
        "TNRAPIMode",
        "TNRClearLocalDataOnAppStart",
        "TNRForceRemoteConfigUpdateOnNextStart",
        "NeedToImportFavorites",
        "TNRCurrentLocalFirebaseHighlights",
        "TNRCurrentLocalFirebaseInterestRadioLists",
        "TNRCurrentLocalFirebaseInterestPodcastLists",
        "TNRFeedbackAttachments",
        "pushTokenString",
        "TNRAdjustEnvironment",
    };
    std::shared_ptr<SettingsTestDeviceTesterHub> tester;
    std::shared_ptr<ToastRecorder> delegate;
    std::shared_ptr<CountingRestAPI> rest;
};

TEST_F(SettingsTestDevice, PlainSwitchesWriteTheirKeysAtOnce) {
    auto& list = open();
    for (const char* key :
         {"TNRHapticFeedback", "TNRAnalyticsScreensFeedback", "TNRAnalyticsPlayFeedback",
          "TNRAnalyticsBannerRequestsFeedback", "TNRAnalyticsCMPFeedback",
          "TNRAnalyticsIDFAFeedback", "TNRAnalyticsRemoteConfigFeedback",
          "TNRAnalyticsModulesFeedback", "TNRFspAutoSwitch", "TNRVisibleUserActionsSwitch",
          "TNRShowPushDetails", "TNRFirebaseDebug", "TNRPrerollBackgroundEnabled",
          "TNRUsePrebidDebug", "TNRUseCMPDemo", "TNRUseCMPStaging"}) {
        SCOPED_TRACE(key);
        // The keys were removed in SetUp, so the first tap turns the switch on and the second
        // turns it off.
        tapSwitch(list, key);
        EXPECT_TRUE(defaults().boolForKey(key));
        tapSwitch(list, key);
        // Checks the type as well as the value: off must be stored as false, not left as a missing
        // key, which would also read as false.
        EXPECT_TRUE(defaults().objectForKey(key).isBool());
        EXPECT_FALSE(defaults().boolForKey(key));
    }
    // Looked at once after the whole loop, so a settings event from any of these switches would
    // fail here.
    EXPECT_TRUE(hub->settings().empty());
}

// Calling all stations fetches the station lists when switched on, not when switched off.
TEST_F(SettingsTestDevice, CallingAllStationsFetchesEveryStationWhenSwitchedOn) {
    auto& list = open();
    tapSwitch(list, "TNRCallingAllStations");
    EXPECT_TRUE(defaults().boolForKey("TNRCallingAllStations"));
    EXPECT_EQ(rest->allStationFetches, 1);
    tapSwitch(list, "TNRCallingAllStations");
    EXPECT_FALSE(defaults().boolForKey("TNRCallingAllStations"));
    // Still one: the count would be two if switching off fetched the lists as well.
    EXPECT_EQ(rest->allStationFetches, 1);
}

// The consent demo and staging switches configure the consent layer again at once, with the
// demo account and the staging environment as they now read.
TEST_F(SettingsTestDevice, ConsentDemoAndStagingConfigureTheConsentLayerAgain) {
    delegate->tabs = std::make_shared<TabBarController>();
    auto& list = open();
    // Searches from the newest toast back, so with several consent toasts it returns the latest
    // message. An empty string means that the consent layer was not configured since the toasts
    // were cleared.
    auto configured = [&]() -> std::string {
        for (auto it = delegate->toasts.rbegin(); it != delegate->toasts.rend(); ++it)
            if (it->title == "Configuring Consent VC") return it->message;
        return "";
    };
    struct Case {
        const char* key;
        const char* environment;  // after the switch is on
    };
    // Carries the details over from one case to the next. The demo switch stays on while staging
    // is switched on, so the second message has to differ from the first through the staging
    // setting.
    std::string before;
    for (const auto& c : {Case{"TNRUseCMPDemo", "Environment: Public"},
                          Case{"TNRUseCMPStaging", "Environment: Staging"}}) {
        SCOPED_TRACE(c.key);
        delegate->toasts.clear();
        tapSwitch(list, c.key);
        const auto details = configured();
        ASSERT_FALSE(details.empty());
        EXPECT_NE(details.find(c.environment), std::string::npos) << details;
        if (!before.empty()) EXPECT_NE(details, before);
        before = details;
    }
    // The demo account differs from the ordinary one.
    delegate->toasts.clear();
    // This tap turns the demo account off while staging stays on. A message different from the
    // last one therefore comes from the account, not from the environment.
    tapSwitch(list, "TNRUseCMPDemo");
    EXPECT_NE(configured(), before);
}

// The consent reset button forgets every stored decision.
TEST_F(SettingsTestDevice, ResetConsentForgetsTheStoredDecisions) {
    const auto folder = services::ConsentManager::storageFolder();
    // The folder may not exist yet, and the stream below does not create it; without it no
    // decision file would be written and the final check would pass for nothing.
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/de.tunora.app.json") << "{}";
    auto& list = open();
    auto& table = list.tableView();
    for (long s = 0; s < table.numberOfSections(); ++s)
        for (long r = 0; r < table.numberOfRowsInSection(s); ++r)
            if (auto cell = list.staticCellAt({s, r});
                cell && list.cmpResetButton().superview() == cell->contentView().get())
                scrollTo(list, s, r);
    tap(list.cmpResetButton());
    EXPECT_FALSE(std::filesystem::exists(folder + "/de.tunora.app.json"));
}

// The download-finished notification asks for permission when switched on; refused, the
// program's settings page opens.
TEST_F(SettingsTestDevice, DownloadNotificationsAskForPermissionAndARefusalOpensTheSettings) {
    int settingsOpened = 0;
    ui::Application::shared().setSettingsHandler([&] {
        ++settingsOpened;
        return true;
    });
    // For a granted request the settings page must stay closed; for a refused one it must open
    // exactly once.
    struct Case {
        bool granted;
        int opened;
    };
    for (const auto& c : {Case{true, 0}, Case{false, 1}}) {
        SCOPED_TRACE(c.granted);
        settingsOpened = 0;
        // Set back for each case, because the system's question is asked while the status is still
        // undecided, and the case before has answered it.
        center->setAuthorizationStatus(notify::AuthorizationStatus::NotDetermined);
        std::vector<unsigned> asked;
        center->setAuthorizationAnswer([&, granted = c.granted](unsigned options) {
            asked.push_back(options);
            return granted;
        });
        // The case before left the key on, and the tap would then switch it off and ask for
        // nothing.
        defaults().setBool(false, "TNRNotifyDownloads");
        auto& list = open();
        tapSwitch(list, "TNRNotifyDownloads");
        // With nothing expected to open, this condition holds at once and the wait ends. The
        // further second after it is what gives an unwanted opening the time to show up.
        foundation::RunLoop::main().runUntil([&] { return settingsOpened >= c.opened; }, 5);
        settle(1);
        // True in both cases: a refusal opens the settings page but does not turn the stored
        // choice off again.
        EXPECT_TRUE(defaults().boolForKey("TNRNotifyDownloads"));
        ASSERT_FALSE(asked.empty());
        EXPECT_TRUE(asked.front() & notify::AuthorizationOptionAlert);
        EXPECT_EQ(settingsOpened, c.opened);
        root->dismissViewControllerAnimated(false);
        settle(1);
    }
    // Both handlers refer to locals of this test and are shared beyond it, so they are removed
    // before it ends.
    center->setAuthorizationAnswer({});
    ui::Application::shared().setSettingsHandler({});
}

// The switch shows the reverse of its key. With no entry, batching is on and so is the switch; the
// first tap turns it off and stores true, the second turns it on and stores false. Each of the two
// taps resets the throttling.
TEST_F(SettingsTestDevice, BatchModeShowsBatchingOnAndStoresTheOpposite) {
    auto& list = open();
    EXPECT_TRUE(list.switchFor("TNRNoBatchCalls").isOn());
    tapSwitch(list, "TNRNoBatchCalls");
    EXPECT_TRUE(defaults().boolForKey("TNRNoBatchCalls"));
    EXPECT_EQ(rest->throttleResets, 1);
    tapSwitch(list, "TNRNoBatchCalls");
    EXPECT_FALSE(defaults().boolForKey("TNRNoBatchCalls"));
    EXPECT_EQ(rest->throttleResets, 2);
}

TEST_F(SettingsTestDevice, TheApiChooserSwitchesTheBackendAndColoursTheTabBar) {
    delegate->tabs = std::make_shared<TabBarController>();
    auto& bar = delegate->tabs->tabBar();
    auto& list = open();
    EXPECT_EQ(list.apiSwitchLabel().text(), "Production");
    struct Case {
        const char* action;
        const char* label;
        long long mode;
        ui::Color bar;
    };
    // The cases build on each other. Cancel comes while the beta is chosen and must leave mode 1,
    // its label and its grey bar as they are; Production then has to bring the first state back.
    const Case cases[] = {{"Radio Beta", "Radio Beta", 1, ui::Color::white(1.0 / 3)},
                          {"Cancel", "Radio Beta", 1, ui::Color::white(1.0 / 3)},
                          {"Production", "Production", 0, UIColorRadio::grey100FixColor()}};
    int resets = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        tapRow(list, SettingsVC::ApiSection, SettingsVC::ApiChooserRow);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), "Choose API");
        EXPECT_EQ(alert()->preferredStyle(), ui::AlertControllerStyle::ActionSheet);
        std::vector<std::string> titles;
        for (const auto& a : alert()->actions()) titles.push_back(a->title());
        EXPECT_EQ(titles, (std::vector<std::string>{"Cancel", "Production", "Radio Beta"}));
        tapAlertButton(c.action);
        EXPECT_FALSE(alert());
        EXPECT_EQ(TNRAPI::APIMode(), c.mode);
        EXPECT_EQ(defaults().integerForKey("TNRAPIMode"), c.mode);
        EXPECT_EQ(list.apiSwitchLabel().text(), c.label);
        EXPECT_EQ(bar.backgroundColor(), c.bar);
        // The count goes up in each of the three cases, so the throttling is reset after Cancel
        // too, although the mode stays the same.
        EXPECT_EQ(rest->throttleResets, ++resets);
    }
}

TEST_F(SettingsTestDevice, TheApiChooserClearsTheStoredSearchResults) {
    // The row is inserted and saved inside the context's own block, and the block is waited for,
    // so the row is on disk before it is counted.
    main->performAndWait([&] {
        insert(main, "SearchResult", {{"matchCount", foundation::Value(3LL)}});
        main->save();
    });
    ASSERT_EQ(rowsOnDisk("SearchResult").size(), 1u);
    auto& list = open();
    tapRow(list, SettingsVC::ApiSection, SettingsVC::ApiChooserRow);
    // Production is already the mode in use, so this shows that the stored results go even when
    // the choice changes nothing.
    tapAlertButton("Production");
    // The rows may still be there when the tap returns, so the deletion is given up to five
    // seconds.
    foundation::RunLoop::main().runUntil([&] { return rowsOnDisk("SearchResult").empty(); }, 5);
    EXPECT_TRUE(rowsOnDisk("SearchResult").empty());
}

TEST_F(SettingsTestDevice, TheIdentifiersWithEverySourceMissingAreExact) {
    // A data folder below a plain file: the vendor identifier can be neither read nor kept.
    const std::string home = foundation::paths::dataHome();
    // This local string hides the fixture's root, the presenting controller, for the rest of the
    // test. It is the data folder without its last part: "/a/b/data" gives "/a/b".
    const std::string root = home.substr(0, home.rfind('/'));
    const std::string blocked = root + "/blocked";
    // A plain file at this path means that no folder can be created beneath it.
    std::ofstream(blocked) << "x";
    foundation::paths::setRootForTesting(blocked);
    foundation::Device::currentDevice().resetForTesting();
    const std::string text = SettingsVC::allDeviceIds();
    // The ordinary root is put back before anything is compared, and the device is reset again so
    // that it does not go on with what it found under the blocked path.
    foundation::paths::setRootForTesting(root);
    foundation::Device::currentDevice().resetForTesting();
    // A missing value shows as a question mark, and the missing advertising identifier as zeros.
    // The space before each bracket is a non-breaking one, and the line ends are CR LF, so a text
    // that merely looks the same does not match.
    EXPECT_EQ(text,
              "Airship-Channel \r\n?\r\n\r\nPush-Token \r\n?\u00a0(production)\r\n\r\n"
              "Adjust-AdID \r\n?\u00a0(n/a)\r\n\r\nIDFV \r\n?\r\n\r\n"
              "IDFA \r\n00000000-0000-0000-0000-000000000000");

    defaults().setObject(foundation::Value("tok"), "pushTokenString");
    defaults().setObject(foundation::Value("sandbox"), "TNRAdjustEnvironment");
    tester->debugRun = true;
    const std::string withSources = SettingsVC::allDeviceIds();
    EXPECT_NE(withSources.find("Push-Token \r\ntok\u00a0(sandbox)\r\n"), std::string::npos);
    // The Adjust identifier itself is still missing; just the environment after it has changed
    // from n/a to sandbox.
    EXPECT_NE(withSources.find("?\u00a0(sandbox)\r\n\r\nIDFV"), std::string::npos);
}

TEST_F(SettingsTestDevice, SelectingTheIdentifiersCopiesThemWithAToast) {
    auto& list = open();
    EXPECT_EQ(list.deviceIdsLabel().text(), SettingsVC::allDeviceIds());
    tapRow(list, SettingsVC::DeviceIdsSection, 0);
    // The text is built afresh for the comparison, so label, clipboard and toast are held against
    // the same source.
    EXPECT_EQ(ui::Pasteboard::general().string(), SettingsVC::allDeviceIds());
    ASSERT_EQ(delegate->toasts.size(), 1u);
    EXPECT_EQ(delegate->toasts[0].message, SettingsVC::allDeviceIds());
    EXPECT_EQ(delegate->toasts[0].title, "Copied to Clipboard");
    EXPECT_EQ(delegate->toasts[0].duration, 5);
    EXPECT_FALSE(delegate->toasts[0].image);
}

// Without a desktop clipboard (headless, or the window system refused) the toast does not
// claim a copy.
TEST_F(SettingsTestDevice, ACopyTheDesktopDidNotTakeIsNotReportedAsCopied) {
    // Replaces the accepting writer from SetUp with one that refuses, which is how the pasteboard
    // learns that the desktop did not take the text.
    ui::Pasteboard::general().setDesktopWriter([](const std::string&) { return false; });
    auto& list = open();
    tapRow(list, SettingsVC::DeviceIdsSection, 0);
    ASSERT_EQ(delegate->toasts.size(), 1u);
    EXPECT_EQ(delegate->toasts[0].title, "Could not copy: no clipboard");
    EXPECT_FALSE(ui::Pasteboard::general().lastCopyReachedDesktop());
}

TEST_F(SettingsTestDevice, ClearLocalDataMarksTheNextStartAndToastsAfterTheSheetCloses) {
    defaults().setObject(foundation::Value("x"), "TNRCurrentLocalFirebaseHighlights");
    defaults().setObject(foundation::Value("x"), "TNRCurrentLocalFirebaseInterestRadioLists");
    defaults().setObject(foundation::Value("x"), "TNRCurrentLocalFirebaseInterestPodcastLists");
    auto& list = open();
    scrollTo(list, SettingsVC::TestTagsSection, SettingsVC::ClearLocalDataRow);
    // Tapped directly and not through tapRow, because the action sits on the button inside the
    // row.
    tap(list.clearLocalDataButton());
    settle(1);
    for (const char* key : {"TNRClearLocalDataOnAppStart", "TNRForceRemoteConfigUpdateOnNextStart",
                            "NeedToImportFavorites"})
        EXPECT_TRUE(defaults().boolForKey(key)) << key;
    // The entries were filled in before the sheet opened, so null here means that the tap removed
    // them and not that they never existed.
    for (const char* key :
         {"TNRCurrentLocalFirebaseHighlights", "TNRCurrentLocalFirebaseInterestRadioLists",
          "TNRCurrentLocalFirebaseInterestPodcastLists"})
        EXPECT_TRUE(defaults().objectForKey(key).isNull()) << key;
    EXPECT_EQ(rest->throttleResets, 1);
    // With nothing left above the root, the toast is not covered by the sheet.
    EXPECT_FALSE(presented());
    ASSERT_EQ(delegate->toasts.size(), 1u);
    EXPECT_EQ(delegate->toasts[0].message, "Data will be erased on next cold start");
    EXPECT_EQ(delegate->toasts[0].title, "OK");
    EXPECT_EQ(delegate->toasts[0].duration, 10);
    EXPECT_TRUE(delegate->toasts[0].image);
}

TEST_F(SettingsTestDevice, QuitInTheTestTagAlertStoresTheChoiceAndEndsCancelWritesNothing) {
    int terminations = 0;
    ui::Application::shared().setTerminationHandler([&] { ++terminations; });
    // Cancel comes first: it needs the key to be missing, and the quit case would leave it stored.
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "cancel");
        auto& list = open();
        EXPECT_EQ(list.testTagSwitchLabel().text(),
                  "Currently inactive, switch value used after restart");
        tapSwitch(list, "TNRUseTestTags");
        settle(1);
        // Fails when something is still presented but no alert is up, that is, when the sheet
        // stayed without asking.
        EXPECT_FALSE(presented() && !alert());
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), "Close App");
        EXPECT_EQ(alert()->message(), "Test-tag change takes effect after app restart");
        tapAlertButton(quit ? "Quit" : "Cancel");
        if (!quit) {
            // The switch was already tapped at this point, so a missing key shows that the value
            // is held back until Quit is chosen.
            EXPECT_TRUE(defaults().objectForKey("TNRUseTestTags").isNull());
            EXPECT_EQ(terminations, 0);
            continue;
        }
        EXPECT_EQ(terminations, 1);
        // On disk before the program ends.
        foundation::UserDefaults onDisk("check", defaults().filePath());
        // A second object opened on the same file sees what was written out, while the shared
        // defaults could answer from memory.
        EXPECT_TRUE(onDisk.boolForKey("TNRUseTestTags"));
    }
}

TEST_F(SettingsTestDevice, AFiveSecondFooterPressTurnsOnFeedbackAttachments) {
    auto& list = open();
    auto& table = list.tableView();
    // Scrolls to the very end, where the footer is: a content height of 2000 in a table 800 high
    // gives an offset of 1200.
    table.setContentOffset({0, table.contentSize().height - table.bounds().height()});
    settle();
    auto& footer = list.footerLabel();
    auto b = footer.bounds();
    auto p = footer.convertPointToView({b.midX(), b.midY()}, nullptr);
    // One hold on either side of the limit. The extra hundredth of a second puts the longer one at
    // 5.01, just past the five seconds, and the shorter at 4.01.
    for (double held : {4.0, 5.0}) {
        SCOPED_TRACE(held);
        window->sendTouch(1, ui::TouchPhase::Began, p);
        // Moves the loop's time on while the finger is down, then runs what has come due, so the
        // press is recognised without really waiting.
        foundation::RunLoop::main().advance(held + 0.01);
        foundation::RunLoop::main().runUntilIdle();
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        settle();
        EXPECT_EQ(defaults().boolForKey("TNRFeedbackAttachments"), held >= 5);
        EXPECT_EQ(ui::Pasteboard::general().string().has_value(), held >= 5);
    }
    // One toast from two presses: the short one must not report anything.
    ASSERT_EQ(delegate->toasts.size(), 1u);
    EXPECT_EQ(delegate->toasts[0].title, "Copied to Clipboard");
}

TEST_F(SettingsTestDevice, TheTestDeviceNoticeShowsOncePerRunAndNotOnDebugRuns) {
    struct Case {
        bool debugRun, testDevice, shown;
    };
    for (const auto& c :
         {Case{false, true, true}, Case{true, true, false}, Case{false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.debugRun) + std::to_string(c.testDevice));
        // Makes each case a fresh run; otherwise the notice shown in the first case would keep the
        // later ones quiet whatever their flags say.
        SettingsVC::resetTestDeviceNoticeForTesting();
        tester->debugRun = c.debugRun;
        tester->testDevice = c.testDevice;
        // Two appearances in one run: the notice may come with the first and has to stay away from
        // the second.
        for (int appearance = 0; appearance < 2; ++appearance) {
            // Presents the sheet by hand, because open would close the notice before it could be
            // looked at.
            auto vc = ui::Storyboard::storyboardWithName("Radio")
                          ->instantiateViewControllerWithIdentifier(SettingsContainer::kScene);
            root->presentViewController(vc, false);
            settle(1);
            bool shown = alert() && alert()->title() == "Test-Ger\u00e4t";
            EXPECT_EQ(shown, c.shown && appearance == 0);
            if (shown) {
                EXPECT_EQ(alert()->message(),
                          "Solange die Test-Modus App auf dem Ger\u00e4t installiert ist, "
                          "verh\u00e4lt sich diese App hier anders als normal. Dazu "
                          "geh\u00f6ren u.\u00a0a. eigene Werte f\u00fcr teaser_carousel und "
                          "cmp_active in der Remote-Config, _TEST-Tags f\u00fcr Werbung, "
                          "zus\u00e4tzliche Optionen in den Settings hier, k\u00fcrzere "
                          "Request-Intervalle, extra Info-Alerts und Long-Press-Gesten in "
                          "Detail-Screens zum Anzeigen und Kopieren von IDs.");
                tapAlertButton("OK");
            }
            root->dismissViewControllerAnimated(false);
            settle(1);
        }
    }
}

TEST_F(SettingsTestDevice, ARemoteConfigurationChangeRefreshesTheControls) {
    auto& list = open();
    EXPECT_FALSE(list.switchFor("TNRPrerollBackgroundEnabled").isOn());
    // With no entry stored, the label prints the missing value as (null).
    EXPECT_EQ(list.fspAutoSwitchLabel().text(), "FSP Auto Switch Seconds: (null)");
    defaults().setBool(true, "TNRPrerollBackgroundEnabled");
    defaults().setBool(true, "TNRFirebaseDebugWasSetOnAppStart");
    defaults().setObject(foundation::Value(45LL), "TNRFspAutoSwitchSeconds");
    // The values were changed behind the open sheet's back; this notification is what makes it
    // read them again.
    foundation::NotificationCenter::defaultCenter().post(
        RemoteConfigIngest::kRemoteConfigChangedNotification);
    settle();
    EXPECT_TRUE(list.switchFor("TNRPrerollBackgroundEnabled").isOn());
    EXPECT_EQ(list.fspAutoSwitchLabel().text(), "FSP Auto Switch Seconds: 45");
    EXPECT_EQ(list.firebaseDebugSwitchLabel().text(),
              "Firebase Debug active, switch value used after restart");
    // A text where a number belongs is shown as it is, and nothing is written.
    defaults().setObject(foundation::Value("soon"), "TNRFspAutoSwitchSeconds");
    foundation::NotificationCenter::defaultCenter().post(
        RemoteConfigIngest::kRemoteConfigChangedNotification);
    settle();
    EXPECT_EQ(list.fspAutoSwitchLabel().text(), "FSP Auto Switch Seconds: soon");
    // The unusable text has to survive the refresh, so the sheet may show it but not replace it.
    EXPECT_EQ(defaults().objectForKey("TNRFspAutoSwitchSeconds"), foundation::Value("soon"));
}

TEST_F(SettingsTestDevice, TheWelcomeAndTheBackgroundFollowingTheScroll) {
    auto& sheet = present<SettingsContainer>(SettingsContainer::kScene);
    settle(1);
    if (alert()) tapAlertButton("OK");
    EXPECT_EQ(sheet.header().welcomeLabel().text(), "Welcome to Tunora Vantra");
    auto& list = sheet.list();
    // Scrolled down, the list takes one background colour, and back at the top the other. Both
    // directions are checked, so a colour that is set once and never taken back would fail.
    list.tableView().setContentOffset({0, 100});
    settle();
    EXPECT_EQ(list.view()->backgroundColor(), UIColorRadio::grey5Color());
    list.tableView().setContentOffset({0, 0});
    settle();
    EXPECT_EQ(list.view()->backgroundColor(), UIColorRadio::grey100FixColor());
}

}  // namespace
}  // namespace tunora
