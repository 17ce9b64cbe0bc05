/*
 * Declares the table controller together with the widgets it updates after loading. The reference
 * accessors dereference pointers that viewDidLoad fills, so the view has to be loaded before they
 * are used. The update methods copy from AlarmManager or the switch into the widgets and can be
 * called repeatedly. The state kept here concerns the picker and the analytics names of the
 * covered screen.
 */
#pragma once
// The alarm-clock screen: arms and disarms the shared alarm, picks its time in an inline
// picker and opens the station and weekday choosers. It keeps no alarm state of its own.
// The root of the scene "AlarmNavVC".
#include <memory>
#include <string>

#include "ui/TableViewController.h"

namespace ui {
class DatePicker;
class ImageView;
class Label;
class Switch;
class TapGestureRecognizer;
}  // namespace ui

namespace tunora {

class AlarmVC : public ui::TableViewController {
public:
    static constexpr const char* kStoryboard = "Radio";
    static constexpr const char* kNavScene = "AlarmNavVC";
    // User-defaults flag: while true, arming is followed by a hint alert; the alert can store
    // false.
    static constexpr const char* kShowAlarmEnabledAlertKey = "TNRShowAlarmEnabledAlert";
    // Rows of the one section.
    enum Row {
        // These numbers are positions in the section built by viewDidLoad. Moving a cell there
        // means changing them here too, or heights and taps hit the wrong row.
        HeaderRow = 0,
        SwitchRow = 1,
        StationRow = 2,
        TimeRow = 3,
        PickerRow = 4,
        RepeatRow = 5
    };
    // Seconds before a switch that could not be armed goes back to off.
    static constexpr double kResetDelay = 0.1;

    AlarmVC();
    ~AlarmVC() override;
    const char* className() const override { return "AlarmVC"; }
    std::string analyticsScreenName() const { return "alarm"; }

    ui::Label& currentAlarmTimeLabel() { return *currentAlarmTimeLabel_; }
    ui::Label& alarmIsActiveLabel() { return *alarmIsActiveLabel_; }
    ui::ImageView& alarmIsActiveIcon() { return *alarmIsActiveIcon_; }
    ui::Label& alarmRepeatHeaderLabel() { return *alarmRepeatHeaderLabel_; }
    ui::Label& selectedStationLabel() { return *selectedStationLabel_; }
    ui::Label& selectedTimeLabel() { return *selectedTimeLabel_; }
    ui::Label& selectedRepeatLabel() { return *selectedRepeatLabel_; }
    ui::Switch& alarmSwitch() { return *alarmSwitch_; }
    ui::DatePicker& smartDatePicker() { return *smartDatePicker_; }
    bool pickerVisible() const { return pickerVisible_; }
    double pickerHeight() const { return pickerHeight_; }

    void updateAlarmTimeDisplay();
    void updateCurrentTimeStyle();
    void updateSelectedStation();
    void updateSelectedDays();
    void showTimePicker();
    void hidePicker();
    void showStationSelection();
    void showRepeatSelection();

    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

private:
    void timerSwitchValueChanged();
    // Asynchronous: the alarm may still be unarmed when this returns.
    void armWithAuthorization();
    // On appearing: when nobody was asked yet, the application records the status.
    void requestNotificationAuthorizationIfNotDetermined();
    void armAuthorized();
    void handleTimePickerUpdate();
    void resetAlarmSwitchWithDelay();
    void showStationSelectionAlert();
    void showAlarmHintAlert();
    void showActivateNotificationAlert();
    void logAlarmSettingsWithFirebase();

    std::shared_ptr<ui::Label> currentAlarmTimeLabel_, alarmIsActiveLabel_, alarmRepeatHeaderLabel_,
        activateAlarmLabel_, selectStationLabel_, selectedStationLabel_, selectTimeLabel_,
        selectedTimeLabel_, selectRepeatLabel_, selectedRepeatLabel_;
    std::shared_ptr<ui::ImageView> alarmIsActiveIcon_;
    std::shared_ptr<ui::Switch> alarmSwitch_;
    std::shared_ptr<ui::DatePicker> smartDatePicker_;
    // viewTap_ closes the picker and is attached to the view just while that is open; timeTap_
    // stays on the large time label and toggles it.
    std::shared_ptr<ui::TapGestureRecognizer> viewTap_, timeTap_;
    bool pickerVisible_ = false;
    // Height of the picker row in points, 0 while closed; heightForRowAtIndexPath returns it as it
    // is.
    double pickerHeight_ = 0;
    // Read from the analytics hub at load and handed back on disappearing. An empty screen name
    // means there is nothing to give back.
    std::string coveredScreenName_, coveredModuleName_;
};

}  // namespace tunora
