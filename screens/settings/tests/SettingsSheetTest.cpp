// The settings sheet, driven by touches in a window: the rows an ordinary user and a tester
// see, each switch's key and event, the tiles following the alarm and the running timer,
// notifications denied on return to the foreground, the interface style.
#include "SettingsScreensTestSupport.h"
#include "foundation/DateFormatter.h"
#include "screens/settings/SettingsContainer.h"
#include "screens/settings/SettingsScenes.h"
#include "screens/settings/SettingsVC.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/SegmentedControl.h"
#include "ui/Switch.h"
#include "ui/TableView.h"

namespace tunora {
namespace {

using testing::SettingsScreensTest;

// Presents the settings sheet in a test window and checks what it stores, reports and shows as
// touches and notifications arrive. The fixture installs a recording hub and a recording app
// delegate as shared instances before a sheet is opened, so that events and routes land in objects
// the tests can read. Tests set the stored defaults and the tester mode first, open the sheet,
// tap, and then read the defaults, the recorded lists or the labels. The defaults are shared
// between tests, so the fixture's keys are removed before and after each one.
class RouteRecorder : public testing::FakeAppDelegate {
public:
    void showAlarm() override { routes.push_back("alarm"); }
    void showSleepTimer() override { routes.push_back("sleeptimer"); }
    void registerForCloudSync() override { routes.push_back("cloud on"); }
    void unRegisterForCloudSync() override { routes.push_back("cloud off"); }
    std::shared_ptr<ui::Window> shownWindow;
    std::vector<std::string> routes;
};

// Reads the flag at call time, so a test can change the mode between two presentations of the
// sheet.
class TestModeHub : public testing::RecordingHub {
public:
    bool isDebugRunOrTestDevice() override { return testMode; }
    bool testMode = false;
};

class SettingsSheet : public SettingsScreensTest {
protected:
    // The base runs first, so the hub and delegate set here are the ones in force afterwards. The
    // same hub object goes into the fixture's member and into the shared instance: the sheet
    // reports to the one and the tests read the other.
    void SetUp() override {
        SettingsScreensTest::SetUp();
        SettingsScenes::registerScenes();
        tester = std::make_shared<TestModeHub>();
        hub = tester;
        TNRAnalyticsHelper::setSharedInstanceForTesting(tester);
        routes = std::make_shared<RouteRecorder>();
        TNRAppDelegate::setSharedInstanceForTesting(routes);
        for (const char* key : kKeys) defaults().removeObjectForKey(key);
    }
    void TearDown() override {
        for (const char* key : kKeys) defaults().removeObjectForKey(key);
        SettingsScreensTest::TearDown();
    }
    SettingsContainer& open() {
        auto& sheet = present<SettingsContainer>(SettingsContainer::kScene);
        settle(1);
        return sheet;
    }
    // "section:row" of the rows with a height, in the list.
    static std::vector<std::string> visibleRows(SettingsVC& list) {
        std::vector<std::string> out;
        auto& t = list.tableView();
        // Some hidden rows keep their index and merely lose their height, so the row count alone
        // does not tell what is visible. Without TNRCmpActive, row 3 of section 5 is left out
        // while rows 4 and 5 keep their numbers.
        for (long s = 0; s < list.numberOfSectionsInTableView(t); ++s)
            for (long r = 0; r < list.numberOfRowsInSection(t, s); ++r)
                if (list.heightForRowAtIndexPath(t, {s, r}) > 0)
                    out.push_back(std::to_string(s) + ":" + std::to_string(r));
        return out;
    }
    // A test that stores another settings key should add it here, or the value can carry over into
    // a later test.
    static constexpr const char* kKeys[] = {"TNRStreamingViaWiFiOnlySwitch",
                                            "TNRiCloudSync",
                                            "TNRDownloadViaWiFiOnlySwitch",
                                            "TNRAutoDelete",
                                            "TNRAutoPlay",
                                            "TNRNotifyDownloads",
                                            "TNRPushOptIn",
                                            "TNRInterfaceStyle",
                                            "TNRCmpActive"};
    std::shared_ptr<TestModeHub> tester;
    std::shared_ptr<RouteRecorder> routes;
};

TEST_F(SettingsSheet, OrdinaryUsersAndTestersSeeTheirRowsAndHeaders) {
    struct Case {
        bool test, cmp;
        std::vector<std::string> rows;
        std::vector<double> headers;  // sections 0..9
    };
    const std::vector<std::string> ordinary{"2:0", "3:0", "3:1", "3:2", "5:0",
                                            "5:1", "5:2", "5:4", "5:5"};
    auto withCmp = ordinary;
    // Index 7 is where "5:4" stands, so the new entry lands between "5:2" and "5:4" and the list
    // keeps the order that visibleRows produces.
    withCmp.insert(withCmp.begin() + 7, "5:3");
    // A header height of 44 leaves room for a title, while 0.1 collapses the header to next to
    // nothing. The tester case leaves TNRCmpActive off, so 5:3 is missing there too, and 2:4 is
    // expected in none of the three.
    const Case cases[] = {
        {false, false, ordinary, {0.1, 0.1, 44, 44, 0.1, 44, 0.1, 0.1, 0.1, 0.1}},
        {false, true, withCmp, {0.1, 0.1, 44, 44, 0.1, 44, 0.1, 0.1, 0.1, 0.1}},
        {true,
         false,
         {"2:0", "2:1", "2:2", "2:3", "2:5", "3:0", "3:1", "3:2", "4:0", "4:1", "5:0", "5:1",
          "5:2", "5:4", "5:5", "6:0", "6:1", "6:2", "7:0", "8:0", "8:1", "8:2", "8:3", "8:4",
          "8:5", "8:6", "8:7", "8:8", "9:0", "9:1", "9:2", "9:3", "9:4", "9:5"},
         {0.1, 0.1, 44, 44, 44, 44, 44, 44, 44, 44}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.test ? "test" : "ordinary") + (c.cmp ? " cmp" : ""));
        tester->testMode = c.test;
        defaults().setBool(c.cmp, "TNRCmpActive");
        auto& sheet = open();
        auto& list = sheet.list();
        EXPECT_EQ(visibleRows(list), c.rows);
        // Runs to the sheet's own section count, so a section added there needs another entry in
        // the header lists before this loop may index it.
        for (long s = 0; s < SettingsVC::SectionCount; ++s) {
            EXPECT_DOUBLE_EQ(list.heightForHeaderInSection(list.tableView(), s),
                             c.headers[std::size_t(s)])
                << s;
            if (!c.test && (s == 4 || s >= 6))
                EXPECT_EQ(list.titleForHeaderInSection(list.tableView(), s), "");
        }
        EXPECT_EQ(list.titleForHeaderInSection(list.tableView(), 6), c.test ? "API Modes" : "");
        // Asked directly, the list still answers 44 for this row to an ordinary user. visibleRows
        // leaves 7:0 out all the same, because it asks for the heights of just those rows that the
        // section counts.
        EXPECT_DOUBLE_EQ(list.heightForRowAtIndexPath(list.tableView(), {7, 0}), c.test ? 400 : 44);
        EXPECT_EQ(sheet.header().tableView().numberOfSections(), 2);
        root->dismissViewControllerAnimated(false);
        settle(1);
    }
}

TEST_F(SettingsSheet, EachSwitchWritesItsKeyAtOnceWithItsEvent) {
    tester->testMode = true;
    struct Case {
        const char* key;
        const char* event;
    };
    const Case cases[] = {{"TNRStreamingViaWiFiOnlySwitch", "wifi_streaming"},
                          {"TNRiCloudSync", "icloud_sync"},
                          {"TNRDownloadViaWiFiOnlySwitch", "wifi_downloads_only"},
                          {"TNRAutoDelete", "auto_delete"},
                          {"TNRAutoPlay", "autoplay"},
                          {"TNRNotifyDownloads", nullptr}};
    auto& sheet = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The control is found by key, and its row by comparing the control's superview with the
        // content view of each static cell, so the test does not depend on row numbers.
        auto& control = sheet.list().switchFor(c.key);
        auto& table = sheet.list().tableView();
        // Brings the row on screen first.
        for (long s = 0; s < table.numberOfSections(); ++s)
            for (long r = 0; r < table.numberOfRowsInSection(s); ++r)
                if (auto cell = sheet.list().staticCellAt({s, r});
                    cell && control.superview() == cell->contentView().get())
                    table.scrollToRowAtIndexPath({s, r}, ui::TableViewScrollPosition::Middle,
                                                 false);
        settle();
        hub->events.clear();
        tap(control);
        // SetUp removed the key, so the switch starts off and the first tap turns it on.
        EXPECT_TRUE(defaults().boolForKey(c.key));
        EXPECT_EQ(hub->settings(),
                  c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{});
        tap(control);
        EXPECT_FALSE(defaults().boolForKey(c.key));
        // A missing key reads as false too, so this makes sure that switching off stores a real
        // false and does not just remove the entry.
        EXPECT_TRUE(defaults().objectForKey(c.key).isBool());
    }
}

// The cloud switch registers for the cloud's changes when on and unregisters when off.
TEST_F(SettingsSheet, TheCloudSwitchRegistersAndUnregistersTheSync) {
    tester->testMode = true;  // the row is a tester's
    auto& sheet = open();
    auto& control = sheet.list().switchFor("TNRiCloudSync");
    auto& table = sheet.list().tableView();
    for (long s = 0; s < table.numberOfSections(); ++s)
        for (long r = 0; r < table.numberOfRowsInSection(s); ++r)
            if (auto cell = sheet.list().staticCellAt({s, r});
                cell && control.superview() == cell->contentView().get())
                table.scrollToRowAtIndexPath({s, r}, ui::TableViewScrollPosition::Middle, false);
    settle();
    routes->routes.clear();
    tap(control);
    EXPECT_EQ(routes->routes, std::vector<std::string>{"cloud on"});
    tap(control);
    EXPECT_EQ(routes->routes, (std::vector<std::string>{"cloud on", "cloud off"}));
}

TEST_F(SettingsSheet, TilesFollowTheAlarmAndARunningTimerOnceASecond) {
    recentStation("wakeup", 60);
    auto& sheet = open();
    auto& header = sheet.header();
    EXPECT_TRUE(header.currentAlarmLabel().isHidden());
    EXPECT_TRUE(header.currentSleepTimerLabel().isHidden());
    alarm->setCurrentAlarmSubdomain("wakeup");
    alarm->setAlarmIsActive(true);
    settle();
    EXPECT_FALSE(header.currentAlarmLabel().isHidden());
    // The expected text comes from the alarm's own formatter and time, so the check holds at
    // whatever hour the test runs.
    EXPECT_EQ(header.currentAlarmLabel().text(),
              alarm->dateFormatter().stringFromDate(alarm->currentAlarmTime()));
    EXPECT_EQ(header.currentAlarmStationLabel().text(), "Radio wakeup");

    // 120 seconds are 02:00; after one second of loop time the label reads 01:59, after another
    // 01:58.
    SleepTimerManager::sharedInstance().setUserSeconds(120);
    SleepTimerManager::sharedInstance().startTimer();
    settle(1);
    EXPECT_FALSE(header.currentSleepTimerLabel().isHidden());
    EXPECT_EQ(header.currentSleepTimerLabel().text(), "01:59");
    settle(1);
    EXPECT_EQ(header.currentSleepTimerLabel().text(), "01:58");
    SleepTimerManager::sharedInstance().stopTimer();
    header.updateSleepTimer();
    EXPECT_TRUE(header.currentSleepTimerLabel().isHidden());

    tap(header.alarmTile());
    tap(header.sleepTimerTile());
    EXPECT_EQ(routes->routes, (std::vector<std::string>{"alarm", "sleeptimer"}));
}

TEST_F(SettingsSheet, NotificationsDeniedOnReturnToTheForegroundTurnDownloadNotificationsOff) {
    tester->testMode = true;
    defaults().setBool(true, "TNRNotifyDownloads");
    auto& sheet = open();
    // The opt-in may be written only after open has returned, when the authorization answer
    // arrives. The wait gives up after five seconds, and the check below then fails.
    foundation::RunLoop::main().runUntil([&] { return defaults().boolForKey("TNRPushOptIn"); }, 5);
    EXPECT_TRUE(defaults().boolForKey("TNRPushOptIn"));
    EXPECT_TRUE(sheet.list().switchFor("TNRNotifyDownloads").isOn());
    center->setAuthorizationStatus(notify::AuthorizationStatus::Denied);
    foundation::NotificationCenter::defaultCenter().post(
        ui::Application::WillEnterForegroundNotification);
    // Both tables ask; each answer comes back on its own.
    foundation::RunLoop::main().runUntil(
        [&] {
            // Waits for the stored value and the control together, since one can change before the
            // other.
            return !defaults().boolForKey("TNRNotifyDownloads") &&
                   !sheet.list().switchFor("TNRNotifyDownloads").isOn();
        },
        5);
    settle();
    EXPECT_FALSE(defaults().boolForKey("TNRNotifyDownloads"));
    EXPECT_TRUE(defaults().objectForKey("TNRPushOptIn").isBool());
    EXPECT_FALSE(defaults().boolForKey("TNRPushOptIn"));
    EXPECT_FALSE(sheet.list().switchFor("TNRNotifyDownloads").isOn());
}

TEST_F(SettingsSheet, TheStyleControlShowsTheStoredStyleAndABadValueWritesNothing) {
    tester->testMode = true;
    struct Case {
        foundation::Value stored;
        long shown;
    };
    // 2 is a valid style and is shown as it is. 7 is out of range, "dark" is not a number and the
    // null value means no entry; these three fall back to segment 0.
    for (const auto& c : {Case{foundation::Value(2LL), 2}, Case{foundation::Value(7LL), 0},
                          Case{foundation::Value("dark"), 0}, Case{foundation::Value(), 0}}) {
        SCOPED_TRACE(c.shown);
        // Removing the key sets up the missing entry; reading it back gives null, which equals the
        // null held by that case.
        if (c.stored.isNull())
            defaults().removeObjectForKey("TNRInterfaceStyle");
        else
            defaults().setObject(c.stored, "TNRInterfaceStyle");
        auto& sheet = open();
        EXPECT_EQ(sheet.list().styleSegmentedControl().selectedSegmentIndex(), c.shown);
        EXPECT_EQ(defaults().objectForKey("TNRInterfaceStyle"), c.stored);
        root->dismissViewControllerAnimated(false);
        settle(1);
    }
    // The last case left the key removed, so this sheet starts at segment 0 and a tap on segment 1
    // is a real change.
    auto& sheet = open();
    auto& style = sheet.list().styleSegmentedControl();
    // The rectangle is in the control's own coordinates; converting to a null view gives the
    // window coordinates for the touch.
    auto r = style.rectForSegmentAtIndex(1);
    hub->events.clear();
    tapAt(style.convertPointToView({r.midX(), r.midY()}, nullptr));
    EXPECT_EQ(defaults().integerForKey("TNRInterfaceStyle"), 1);
    EXPECT_EQ(hub->settings(), std::vector<std::string>{"dark_mode"});
}

}  // namespace
}  // namespace tunora

namespace tunora {
namespace {

TEST_F(SettingsSheet, CloseAppEndsThroughTheOrderlyTermination) {
    tester->testMode = true;
    int requests = 0;
    ui::Application::shared().setTerminationHandler([&] { ++requests; });
    auto& sheet = open();
    auto& table = sheet.list().tableView();
    table.layoutIfNeeded();
    auto r = table.rectForRowAtIndexPath({SettingsVC::GeneralSection, SettingsVC::CloseAppRow});
    tapAt(table.convertPointToView({r.minX() + 40, r.midY()}, nullptr));
    EXPECT_EQ(requests, 1);
    // The handler refers to the local counter, so it has to be taken off before the counter goes
    // out of scope.
    ui::Application::shared().setTerminationHandler({});
}

}  // namespace
}  // namespace tunora
