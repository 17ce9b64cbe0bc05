// The alarm screen and its station and weekday choosers, driven by touches in a window:
// the arming rules (with the authorisation asked first), the alerts, the inline picker,
// the events on leaving, the choosers writing into the shared alarm.
#include <atomic>

#include "SettingsScreensTestSupport.h"
#include "foundation/Bundle.h"
#include "foundation/Calendar.h"
#include "foundation/DateComponents.h"
#include "lists/PlayableTableVC.h"
#include "notify/NotificationRequest.h"
#include "screens/browse/ActionModuleViewController.h"
#include "screens/settings/AlarmDaySelectorVC.h"
#include "screens/settings/AlarmStationSelectorVC.h"
#include "screens/settings/AlarmVC.h"
#include "screens/settings/SettingsScenes.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Button.h"
#include "ui/DatePicker.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/Switch.h"
#include "ui/TableView.h"
#include "ui/TransitionCoordinator.h"

namespace tunora {
namespace {

using testing::SettingsScreensTest;

// Adds to the shared settings fixture the scenes the alarm screens open, plus helpers that act
// through touches and wait for answers arriving from a background queue. Tests reach the shared
// alarm manager as alarm and the notification centre as center.
class AlarmScreen : public SettingsScreensTest {
protected:
    void SetUp() override {
        SettingsScreensTest::SetUp();
        SettingsScenes::registerScenes();
        // The chooser's two modules.
        PlayableTableVC::registerScenes();
        // SetUp runs before each test while a registered scene can outlast one, so the scene is
        // registered only if it is not there yet.
        if (!ui::Storyboard::hasScene("Radio", ActionModuleViewController::kScene))
            ui::Storyboard::registerScene("Radio", ActionModuleViewController::kScene, [] {
                return std::make_shared<ActionModuleViewController>();
            });
    }
    // The chooser's list module: the recent stations' rows.
    static PlayableTableVC& listOf(AlarmStationSelectorVC& chooser) {
        auto list = std::dynamic_pointer_cast<PlayableTableVC>(chooser.lastPlayedStationsModule());
        EXPECT_TRUE(list);
        return *list;
    }
    // Gives the subdomains in row order. A row without an item is left out, so the result can be
    // shorter than the table.
    static std::vector<std::string> listedSubdomains(PlayableTableVC& list) {
        std::vector<std::string> out;
        for (long row = 0; row < list.tableView().numberOfRowsInSection(0); ++row)
            if (auto item = list.itemAtIndexPath({0, row}))
                out.push_back(item->valueForKey("subdomain").stringValue());
        return out;
    }
    AlarmVC& open() { return present<AlarmVC>(AlarmVC::kNavScene); }
    // Taps a row of a table in the window.
    void tapRow(ui::TableView& table, long row, long section = 0) {
        // Pending layout is finished first, as the row's rectangle would otherwise be out of date.
        // The touch lands 40 points from the row's left edge at mid-height, converted to window
        // coordinates.
        table.layoutIfNeeded();
        auto r = table.rectForRowAtIndexPath({section, row});
        tapAt(table.convertPointToView({r.minX() + 40, r.midY()}, nullptr));
        settle(1);
    }
    // Waits for the notification centre's answer, which comes through a background queue.
    void waitForArming(bool expectArmed) {
        // Returns when the state matches or after five seconds, without failing by itself, so the
        // caller has to check the outcome. The extra second lets an alert that follows the arming
        // appear.
        foundation::RunLoop::main().runUntil([&] { return alarm->alarmIsActive() == expectArmed; },
                                             5);
        settle(1);
    }
    std::size_t pendingAlarms() {
        // Minus one means no answer yet, since zero is a valid count. If the wait times out, the
        // cast turns it into a huge number that matches no expected count. It is atomic because
        // the handler may run on another thread.
        std::atomic<long> n = -1;
        center->getPendingNotificationRequestsWithCompletionHandler(
            [&](std::vector<notify::NotificationRequest> r) { n = long(r.size()); });
        foundation::RunLoop::main().runUntil([&] { return n >= 0; }, 5);
        return std::size_t(n.load());
    }
};

// Each case taps the switch once and compares the alarm, the switch, the permission prompt, the
// pending requests, the alert and the state display. A missing station or permission must leave
// the alarm off with an alert; an armed alarm shows an alert only when the hint key is stored as
// YES, so an absent key counts as NO.
TEST_F(AlarmScreen, ArmingFollowsStationAuthorisationAndTheHintKey) {
    enum Auth { Authorised, Denied, AskedYes, AskedNo };
    struct Case {
        const char* name;
        bool station;
        Auth auth;
        std::optional<bool> hint;
        bool armed;
        const char* alertStart;  // "" for none
    };
    const Case cases[] = {
        {"no station", false, Authorised, true, false, "Choose the station"},
        {"denied", true, Denied, true, false, "Notifications for"},
        {"not determined, granted", true, AskedYes, false, true, ""},
        {"not determined, refused", true, AskedNo, false, false, "Notifications for"},
        {"authorised, hint YES", true, Authorised, true, true, "Keep the application open"},
        {"authorised, hint absent", true, Authorised, std::nullopt, true, ""},
        {"authorised, hint NO", true, Authorised, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from cleared keys and a new manager, so neither a station nor a hint
        // setting carries over from the case before.
        clearKeys();
        alarm = std::make_shared<AlarmManager>();
        AlarmManager::setSharedInstanceForTesting(alarm);
        if (c.station) alarm->setCurrentAlarmSubdomain("wakeup");
        if (c.hint) defaults().setBool(*c.hint, AlarmVC::kShowAlarmEnabledAlertKey);
        int asked = 0;
        switch (c.auth) {
            case Authorised:
                center->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
                break;
            case Denied:
                center->setAuthorizationStatus(notify::AuthorizationStatus::Denied);
                break;
            case AskedYes:
            case AskedNo:
                center->setAuthorizationStatus(notify::AuthorizationStatus::NotDetermined);
                // The answer counts how often permission is asked for and checks that exactly
                // alerts and sounds are requested.
                center->setAuthorizationAnswer([&asked,
                                                yes = c.auth == AskedYes](unsigned options) {
                    ++asked;
                    EXPECT_EQ(options,
                              notify::AuthorizationOptionAlert | notify::AuthorizationOptionSound);
                    return yes;
                });
                break;
        }
        auto& screen = open();
        tap(screen.alarmSwitch());
        // The centre answers through a background queue: wait for the arming or the alert.
        foundation::RunLoop::main().runUntil(
            [&] { return alarm->alarmIsActive() == c.armed && (c.armed || alert()); }, 5);
        // The wait above ends as soon as the alarm is armed, so this pause gives the hint alert
        // time to appear, or a wrong one time to show up.
        settle(0.2);
        EXPECT_EQ(alarm->alarmIsActive(), c.armed);
        EXPECT_EQ(screen.alarmSwitch().isOn(), c.armed);
        // The prompt belongs only to the undetermined status, and there it must come exactly once;
        // a status already decided is used without asking.
        EXPECT_EQ(asked, c.auth == AskedYes || c.auth == AskedNo ? 1 : 0);
        EXPECT_EQ(pendingAlarms(), c.armed ? 1u : 0u);
        auto* a = alert();
        if (*c.alertStart) {
            ASSERT_TRUE(a);
            // rfind with position 0 matches only at the start, so this tests for a prefix.
            EXPECT_EQ(a->message().value_or("").rfind(c.alertStart, 0), 0u) << *a->message();
            // The text about missing permission must have its placeholder filled in.
            if (c.auth == Denied || c.auth == AskedNo)
                EXPECT_EQ(a->message().value_or("").find("%s"), std::string::npos);
            // The hint is closed with OK. The refusals are closed with Cancel, because OK in the
            // station alert would open the chooser and leave the screen.
            tapAlertButton(c.armed ? "OK" : "Cancel");
        } else {
            EXPECT_FALSE(a);
        }
        EXPECT_EQ(screen.alarmIsActiveLabel().text(), c.armed ? "Alarm on" : "Alarm");
        // The state icon is on screen with the state text, in the state's colour.
        EXPECT_EQ(screen.alarmIsActiveIcon().window(), window.get());
        EXPECT_TRUE(screen.alarmIsActiveIcon().image());
        EXPECT_EQ(screen.alarmIsActiveIcon().tintColor(),
                  c.armed ? UIColorRadio::radioGreenColor() : UIColorRadio::grey20Color());
        // Disarmed before the screen closes, so that no armed alarm is left for the next case.
        alarm->setAlarmIsActive(false);
        root->dismissViewControllerAnimated(false);
        settle(1);
        // The answer refers to the local counter of this round, so it must be gone before the
        // round ends.
        center->setAuthorizationAnswer({});
    }
}

// On appearing the screen has the application record the notification status, but only
// while nobody was asked yet; it shows no prompt itself.
TEST_F(AlarmScreen, AppearingRecordsTheStatusOnlyWhileNotDetermined) {
    const std::pair<notify::AuthorizationStatus, bool> cases[] = {
        {notify::AuthorizationStatus::NotDetermined, true},
        {notify::AuthorizationStatus::Authorized, false},
        {notify::AuthorizationStatus::Denied, false},
    };
    for (const auto& [status, recorded] : cases) {
        SCOPED_TRACE(static_cast<int>(status));
        // Removed before each round, because the test tells a recorded status from an unrecorded
        // one by whether the key exists.
        defaults().removeObjectForKey("TNRPushOptIn");
        center->setAuthorizationStatus(status);
        int asked = 0;
        center->setAuthorizationAnswer([&asked](unsigned) {
            ++asked;
            return true;
        });
        open();
        // The centre answers through a background queue.
        if (recorded)
            foundation::RunLoop::main().runUntil(
                [&] { return !defaults().objectForKey("TNRPushOptIn").isNil(); }, 5);
        // Rounds that expect no record have nothing to wait for, so this pause gives an unwanted
        // write the time to show.
        settle(0.5);
        EXPECT_EQ(defaults().objectForKey("TNRPushOptIn").isNil(), !recorded);
        if (recorded) EXPECT_TRUE(defaults().objectForKey("TNRPushOptIn").boolValue());
        // The answer would have counted a prompt; zero shows that the status was only read.
        EXPECT_EQ(asked, 0);
        root->dismissViewControllerAnimated(false);
        settle(1);
        // Drops the answer that refers to this round's counter before the counter goes out of
        // scope.
        center->setAuthorizationAnswer({});
    }
}

// Arms with the hint on, declines further hints in the alert, then switches off and on again. The
// second arming must succeed without an alert, which shows that the button changed the stored key
// and not just the alert on screen.
TEST_F(AlarmScreen, DontShowAgainSilencesTheHintForTheNextArming) {
    alarm->setCurrentAlarmSubdomain("wakeup");
    defaults().setBool(true, AlarmVC::kShowAlarmEnabledAlertKey);
    auto& screen = open();
    tap(screen.alarmSwitch());
    waitForArming(true);
    tapAlertButton("Don't show again");
    EXPECT_FALSE(defaults().objectForKey(AlarmVC::kShowAlarmEnabledAlertKey).boolValue());
    // Switching off needs no answer from the notification centre, so the state is checked right
    // after the tap.
    tap(screen.alarmSwitch());
    EXPECT_FALSE(alarm->alarmIsActive());
    tap(screen.alarmSwitch());
    waitForArming(true);
    // waitForArming has already let a further second pass, so a hint would be on screen by now.
    EXPECT_FALSE(alert());
}

// Follows the whole path from a refused arming to a successful one: the alert opens the chooser, a
// row there sets the shared alarm's station, and the same switch then arms.
TEST_F(AlarmScreen,
       OkInTheChooseStationAlertOpensTheChooserWhoseRecentStationBecomesTheAlarmStation) {
    // Created in the opposite order to the one expected in the list, so the rows cannot be right
    // merely by following insertion.
    recentStation("older", 3600);
    recentStation("newer", 60);
    auto& screen = open();
    tap(screen.alarmSwitch());
    tapAlertButton("OK");
    auto* chooser = dynamic_cast<AlarmStationSelectorVC*>(top());
    ASSERT_TRUE(chooser);
    EXPECT_FALSE(chooser->lastPlayedStationsContainer().isHidden());
    EXPECT_TRUE(chooser->discoverRadioContainer().isHidden());
    auto& list = listOf(*chooser);
    // The list starts below the navigation bar, none of it under the bar.
    const auto bar = nav->navigationBar().convertRectToView(nav->navigationBar().bounds(), nullptr);
    const auto rows = list.tableView().convertRectToView(list.tableView().bounds(), nullptr);
    EXPECT_GE(rows.minY(), bar.maxY());
    // Its title between the bar and the rows.
    const ui::Label* title = nullptr;
    // The title has no accessor, so it is looked up as a label directly inside the container.
    for (const auto& v : chooser->lastPlayedStationsContainer().subviews())
        if (auto* label = dynamic_cast<const ui::Label*>(v.get())) title = label;
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), foundation::LocalizedString("tnr_label_recentlyListened_stations"));
    const auto titleFrame = title->convertRectToView(title->bounds(), nullptr);
    EXPECT_GE(titleFrame.minY(), bar.maxY());
    EXPECT_LE(titleFrame.maxY(), rows.minY());
    EXPECT_GT(titleFrame.height(), 0);
    // The alarm-station list of the list module, most recently played first.
    EXPECT_EQ(list.moduleListType(), AlarmStationSelectorVC::kAlarmStationListType);
    EXPECT_EQ(list.listName(), foundation::LocalizedString("tnr_label_recentlyListened_stations"));
    EXPECT_EQ(listedSubdomains(list), (std::vector<std::string>{"newer", "older"}));
    // The second row is tapped, not the first, so a chooser that simply took the latest station
    // would fail.
    tapRow(list.tableView(), 1);
    EXPECT_EQ(alarm->currentAlarmSubdomain(), "older");
    EXPECT_EQ(list.tableView().cellForRowAtIndexPath({0, 1})->accessoryType(),
              ui::TableViewCellAccessoryType::Checkmark);
    // Chosen, not played.
    EXPECT_FALSE(Player::sharedInstance().currentStationSubdomain());
    // Going back must refresh the label from the shared alarm; the chooser has no other result to
    // hand over in this test.
    nav->popViewController(false);
    settle(1);
    EXPECT_EQ(screen.selectedStationLabel().text(), "Radio older");
    tap(screen.alarmSwitch());
    waitForArming(true);
    EXPECT_EQ(alarm->currentAlarmSubdomain(), "older");
}

// The counterpart of the test above: with no station played, the list container is hidden and the
// discover container takes its place. The chooser is opened here through the station row, so no
// alert is involved.
TEST_F(AlarmScreen, WithoutRecentStationsTheChooserOffersDiscoverAndSearch) {
    auto& screen = open();
    tapRow(screen.tableView(), AlarmVC::StationRow);
    auto* chooser = dynamic_cast<AlarmStationSelectorVC*>(top());
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->lastPlayedStationsContainer().isHidden());
    EXPECT_FALSE(chooser->discoverRadioContainer().isHidden());
    // The call-to-action module, with no icon and no headline, in its container.
    auto action = chooser->discoverRadioModule();
    ASSERT_TRUE(action);
    // Checks that the module's view really sits in the visible container, not just that the module
    // exists.
    EXPECT_EQ(action->view()->superview(), &chooser->discoverRadioContainer());
    EXPECT_FALSE(action->iconImg());
    EXPECT_FALSE(action->firstString());
    EXPECT_EQ(action->secondString(),
              foundation::LocalizedString("tnr_label_actionmodul_discover_radio_copy"));
    EXPECT_EQ(action->firstBtnTitle(), foundation::LocalizedString("tnr_label_discover"));
    EXPECT_EQ(action->secondBtnTitle(), foundation::LocalizedString("tnr_label_search_stations"));
}

// Ticking is a toggle, so a day tapped twice must leave the stored value equal to what it was.
// Friday is tapped before Monday, so the order of the taps differs from the order of the week.
TEST_F(AlarmScreen, WeekdaysTickedTwiceLeaveTheStoredDaysAsTheyWereAndShowInWeekdayOrder) {
    auto& screen = open();
    tapRow(screen.tableView(), AlarmVC::RepeatRow);
    auto* days = dynamic_cast<AlarmDaySelectorVC*>(top());
    ASSERT_TRUE(days);
    EXPECT_EQ(days->tableView().numberOfRowsInSection(0), 7);
    tapRow(days->tableView(), 4);  // Friday
    tapRow(days->tableView(), 0);  // Monday
    // Taken with two days stored, so the comparison also shows that toggling a third day leaves
    // the other two alone.
    auto stored = defaults().objectForKey(AlarmManager::SelectedAlarmWeekdaysKey);
    tapRow(days->tableView(), 2);
    tapRow(days->tableView(), 2);
    EXPECT_EQ(defaults().objectForKey(AlarmManager::SelectedAlarmWeekdaysKey), stored);
    EXPECT_EQ(days->tableView().cellForRowAtIndexPath({0, 4})->accessoryType(),
              ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(days->tableView().cellForRowAtIndexPath({0, 2})->accessoryType(),
              ui::TableViewCellAccessoryType::None);
    // Cleared after the taps, so the single alarm setting expected below can only come from
    // leaving the chooser.
    hub->events.clear();
    nav->popViewController(false);
    settle(1);
    EXPECT_EQ(hub->settings(), std::vector<std::string>{"alarm"});
    EXPECT_EQ(screen.selectedRepeatLabel().text(), alarm->selectedRepeatDayShortNames());
    EXPECT_EQ(screen.alarmRepeatHeaderLabel().text(), alarm->selectedRepeatDayShortNames());
    EXPECT_EQ(alarm->selectedRepeatDayShortNames().find(", "),
              alarm->availableRepeatDayShortNames()[0].size());
}

TEST_F(AlarmScreen, ChangingTheDaysWhileArmedMovesThePendingAlarm) {
    alarm->setCurrentAlarmSubdomain("wakeup");
    alarm->setAlarmIsActive(true);
    // Gives the request time to reach the notification centre before its date is read.
    settle();
    // Returns the next date of the first pending request, or nothing if none is pending. A
    // separate flag marks the answer because an empty date is a valid one; it is set last, so the
    // date is complete when the wait ends.
    auto fireDate = [&] {
        std::optional<foundation::Date> date;
        std::atomic<bool> done = false;
        center->getPendingNotificationRequestsWithCompletionHandler(
            [&](std::vector<notify::NotificationRequest> r) {
                if (!r.empty() && r[0].trigger) date = r[0].trigger->nextTriggerDate();
                done = true;
            });
        foundation::RunLoop::main().runUntil([&] { return done.load(); }, 5);
        return date;
    };
    auto before = fireDate();
    ASSERT_TRUE(before);
    auto& screen = open();
    tapRow(screen.tableView(), AlarmVC::RepeatRow);
    auto* days = dynamic_cast<AlarmDaySelectorVC*>(top());
    ASSERT_TRUE(days);
    // A day two days after the next alarm's weekday: the next alarm can only move later.
    auto weekday = AlarmManager::weekdayIndex(
        foundation::Calendar::current().component(foundation::CalendarUnitWeekday, *before));
    // The remainder wraps past the end of the week: index 6 gives 8 % 7 = 1.
    tapRow(days->tableView(), (weekday + 2) % 7);
    auto after = fireDate();
    ASSERT_TRUE(after);
    EXPECT_GT(after->timeIntervalSince1970(), before->timeIntervalSince1970());
}

TEST_F(AlarmScreen,
       TheTimeLabelTogglesThePickerThatFillsTheRestOfTheScreenAndRotationRemeasuresIt) {
    auto& screen = open();
    EXPECT_FALSE(screen.pickerVisible());
    tap(screen.currentAlarmTimeLabel());
    ASSERT_TRUE(screen.pickerVisible());
    EXPECT_FALSE(screen.smartDatePicker().isHidden());
    // The header of 240 and four rows of 44 take 416 points; the picker gets what is left above
    // the bottom safe area. A view 667 high with no bottom inset leaves 251.
    double expected =
        screen.view()->bounds().height() - (240 + 4 * 44) - screen.view()->safeAreaInsets().bottom;
    EXPECT_NEAR(screen.pickerHeight(), expected, 0.5);
    screen.tableView().layoutIfNeeded();
    // The height the screen reports and the height the table gives the row must agree, or the
    // picker would be cut off or leave a gap.
    EXPECT_NEAR(screen.tableView().rectForRowAtIndexPath({0, AlarmVC::PickerRow}).height(),
                expected, 0.5);
    EXPECT_EQ(hub->settings().back(), "alarm");
    tap(screen.currentAlarmTimeLabel());
    EXPECT_FALSE(screen.pickerVisible());
    EXPECT_EQ(screen.pickerHeight(), 0);
    // The time row opens it; a tap anywhere else closes it.
    tapRow(screen.tableView(), AlarmVC::TimeRow);
    ASSERT_TRUE(screen.pickerVisible());
    tap(screen.alarmIsActiveLabel());
    EXPECT_FALSE(screen.pickerVisible());

    // Rotated to a short window: the rest of the screen is negative, the picker keeps its own
    // height.
    tapRow(screen.tableView(), AlarmVC::TimeRow);
    ASSERT_TRUE(screen.pickerVisible());
    // At a height of 375 the same sum gives 375 - 416 = -41 before any inset, so the picker falls
    // back to its intrinsic height.
    window->transitionToSize({667, 375}, 0.3);
    // Half of the 0.3 second transition: the picker is closed while the window turns and comes
    // back once the new size is known.
    settle(0.15);
    EXPECT_FALSE(screen.pickerVisible());
    settle(1);
    EXPECT_TRUE(screen.pickerVisible());
    EXPECT_DOUBLE_EQ(screen.pickerHeight(), screen.smartDatePicker().intrinsicContentSize().height);
}

// Leaving with the alarm off reports only that it is off; with it on, the station, the days and
// the time follow in that order. The stream id names the chosen station even when the alarm is
// off, and is empty when there is none.
TEST_F(AlarmScreen, LeavingSendsTheAlarmSettings) {
    struct Case {
        const char* name;
        std::optional<std::string> station;
        bool armed;
        std::vector<std::string> settings;
        std::string streamId;
    };
    const Case cases[] = {
        {"off, no station", std::nullopt, false, {"alarm=off"}, ""},
        {"off, station", "wakeup", false, {"alarm=off"}, "wakeup"},
        {"on", "wakeup", true, {"alarm=on", "station=stationId", "days=", "time="}, "wakeup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alarm->setCurrentAlarmSubdomain(c.station);
        // Armed directly on the manager, so neither the permission check nor the hint of the
        // switch plays a part here.
        alarm->setAlarmIsActive(c.armed);
        open();
        // Opening the screen may send events of its own; clearing them leaves only those sent on
        // leaving.
        hub->events.clear();
        root->dismissViewControllerAnimated(false);
        settle(1);
        auto got = hub->settings();
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same counter.
        ASSERT_EQ(got.size(), c.settings.size());
        // Compared as prefixes, since the values after "days=" and "time=" depend on the manager's
        // state.
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].rfind(c.settings[i], 0), 0u) << got[i];
        // The time comes last and is sent as seconds since 1970 in text form, so it is compared in
        // full with the manager's value.
        if (c.armed)
            EXPECT_EQ(got.back(),
                      "time=" + foundation::Value(alarm->currentAlarmTime().timeIntervalSince1970())
                                    .stringValue());
        for (auto& e : hub->events)
            if (e.name == "setting") {
                EXPECT_EQ(e.parameters["stream_id"].stringValue(), c.streamId);
                EXPECT_EQ(e.parameters["stream_type"].stringValue(), "station");
            }
        alarm->setAlarmIsActive(false);
    }
}

// Tells two kinds of missing station apart: a stored subdomain that cannot be found gives an empty
// label, while no subdomain at all gives the invitation to choose one. The screen is opened anew
// for the second half, so its label is built from the changed alarm.
TEST_F(AlarmScreen, AStoredStationThatIsNotInTheStoreLeavesTheLabelEmpty) {
    alarm->setCurrentAlarmSubdomain("gone");
    auto& screen = open();
    EXPECT_EQ(screen.selectedStationLabel().text(), "");
    alarm->setCurrentAlarmSubdomain(std::nullopt);
    root->dismissViewControllerAnimated(false);
    settle(1);
    EXPECT_EQ(open().selectedStationLabel().text(), "Choose a station");
}

}  // namespace
}  // namespace tunora
