// What the settings, sleep-timer and alarm screens look like, light and dark, compared with
// reviewed renderings under fixtures/.
#include <fstream>

#include "SettingsScreensTestSupport.h"
#include "foundation/Device.h"
#include "foundation/FilePaths.h"
#include "platform/ui/tests/SnapshotCheck.h"
#include "screens/settings/AlarmDaySelectorVC.h"
#include "screens/settings/AlarmStationSelectorVC.h"
#include "screens/settings/AlarmVC.h"
#include "screens/settings/SettingsContainer.h"
#include "screens/settings/SettingsScenes.h"
#include "screens/settings/SettingsVC.h"
#include "screens/settings/SleepTimerVC.h"
#include "ui/Label.h"
#include "ui/Switch.h"
#include "ui/TableView.h"

namespace tunora {
namespace {

// Brings each screen into a fixed state and compares the whole window with a stored image, once in
// the light style and once in the dark one. SetUp installs the hub that decides on tester mode and
// sets the window's style before a screen is presented. Whatever would vary between runs, such as
// the alarm time, the vendor identifier or the running countdown, is pinned first. A test may take
// several pictures, moving the same screen on between them.
class SettingsSnapshotTesterHub : public testing::RecordingHub {
public:
    bool isDebugRunOrTestDevice() override { return tester; }
    bool tester = false;
};

class SettingsSnapshots : public testing::SettingsScreensTest,
                          public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        SettingsScreensTest::SetUp();
        SettingsScenes::registerScenes();
        hubT = std::make_shared<SettingsSnapshotTesterHub>();
        hub = hubT;
        TNRAnalyticsHelper::setSharedInstanceForTesting(hubT);
        window->setOverrideUserInterfaceStyle(dark() ? ui::UserInterfaceStyle::Dark
                                                     : ui::UserInterfaceStyle::Light);
        // A fixed alarm time, so the renderings do not follow the clock.
        alarm->setCurrentAlarmTime(foundation::Date::fromTimeIntervalSince1970(1767250800));
    }
    bool dark() const { return GetParam(); }
    // The style is part of the reference name: "settings_sheet" becomes "settings_sheet_dark" or
    // "settings_sheet_light", so the two runs do not share an image.
    std::string name(const std::string& base) const { return base + (dark() ? "_dark" : "_light"); }
    void check(const std::string& base) { ui::tests::checkAgainstReference(*window, name(base)); }
    std::shared_ptr<SettingsSnapshotTesterHub> hubT;
};

TEST_P(SettingsSnapshots, SettingsSheet) {
    present<SettingsContainer>(SettingsContainer::kScene);
    check("settings_sheet");
}

TEST_P(SettingsSnapshots, SettingsSheetInTestMode) {
    hubT->tester = true;
    // A fixed vendor identifier, so the rendering does not change from run to run.
    std::ofstream(foundation::paths::dataHome() + "/identifierForVendor")
        << "1AC0025C-544D-4025-915B-1D41BF8AB3B8\n";
    foundation::Device::currentDevice().resetForTesting();
    auto& sheet = present<SettingsContainer>(SettingsContainer::kScene);
    sheet.list().tableView().setContentOffset({0, 200});
    check("settings_sheet_test_mode");
    // The testers' sections: the API chooser, the identifiers, the debugging switches and
    // the test tags.
    defaults().setObject(foundation::Value(30LL), "TNRFspAutoSwitchSeconds");
    // The sheet is already open, so its labels must be set again to show the 30 seconds stored
    // just before.
    sheet.list().configureButtonsAndLabelsForTestDevices();
    auto& table = sheet.list().tableView();
    // The 44 points are the height of the section header. With the first row at 1000, the offset
    // becomes 956 and the header fills the gap above the row.
    auto below = [&](long section) {
        // The section's header stays on top: its first row right below it.
        table.setContentOffset({0, table.rectForRowAtIndexPath({section, 0}).minY() - 44});
        settle();
    };
    below(SettingsVC::ApiSection);
    check("settings_sheet_test_api_ids");
    below(SettingsVC::DebuggingSection);
    check("settings_sheet_test_debugging");
    table.scrollToRowAtIndexPath({SettingsVC::TestTagsSection, 5},
                                 ui::TableViewScrollPosition::Bottom, false);
    settle();
    check("settings_sheet_test_tags");
    // Taken back so that the next run, in the other style, does not start with the value stored.
    defaults().removeObjectForKey("TNRFspAutoSwitchSeconds");
}

TEST_P(SettingsSnapshots, SleepTimerStoppedAndRunning) {
    auto& screen = present<SleepTimerVC>(SleepTimerVC::kNavScene);
    check("sleep_timer_stopped");
    tap(screen.timerSwitch());
    // A fixed three seconds of running time, so the remaining time in the picture is the same on
    // each run.
    settle(3);
    check("sleep_timer_running");
    // The timer is a shared instance and would go on running into the next test.
    SleepTimerManager::sharedInstance().stopTimer();
}

TEST_P(SettingsSnapshots, AlarmWithThePickerOpen) {
    recentStation("wakeup", 60);
    alarm->setCurrentAlarmSubdomain("wakeup");
    alarm->updateDayIndex(0, true);
    alarm->updateDayIndex(4, true);
    auto& screen = present<AlarmVC>(AlarmVC::kNavScene);
    tap(screen.currentAlarmTimeLabel());
    settle(1);
    // Ends the test at once if the picker did not open, instead of comparing a picture of the
    // wrong state.
    ASSERT_TRUE(screen.pickerVisible());
    check("alarm_picker_open");
}

TEST_P(SettingsSnapshots, StationChooserListAndCallToAction) {
    auto& screen = present<AlarmVC>(AlarmVC::kNavScene);
    screen.showStationSelection();
    settle(1);
    check("alarm_station_call_to_action");
    // The chooser is left and opened again, because the second picture needs it built with the two
    // stations and the chosen one in place.
    nav->popViewController(false);
    settle(1);
    recentStation("morning", 600);
    recentStation("wakeup", 60);
    alarm->setCurrentAlarmSubdomain("morning");
    screen.showStationSelection();
    settle(1);
    check("alarm_station_list");
}

TEST_P(SettingsSnapshots, WeekdayChooser) {
    alarm->updateDayIndex(1, true);
    alarm->updateDayIndex(5, true);
    auto& screen = present<AlarmVC>(AlarmVC::kNavScene);
    screen.showRepeatSelection();
    settle(1);
    check("alarm_weekdays");
}

// The parameter is the dark flag, so false runs as Light and true as Dark.
INSTANTIATE_TEST_SUITE_P(Styles, SettingsSnapshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tunora
