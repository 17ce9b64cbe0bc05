/*
 * Builds the alarm screen as a static table and keeps it in step with the shared AlarmManager,
 * which holds the time, the station, the repeat days and the active flag. viewDidLoad creates the
 * widgets once; viewWillAppear then copies the manager's state into them, so a choice made in a
 * pushed chooser shows on return. Switching on passes a station check and the notification
 * authorization before the manager is armed, and a refusal flips the switch back after a short
 * delay. The inline picker is a table row of height 0 while closed; opening it measures the other
 * rows and gives it the space that is left.
 */
#include "screens/settings/AlarmVC.h"
#include "screens/settings/CoveredScreen.h"

#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/DateFormatter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "notify/NotificationOptions.h"
#include "notify/NotificationSettings.h"
#include "notify/UserNotificationCenter.h"
#include "playback/AlarmManager.h"
#include "screens/settings/AlarmDaySelectorVC.h"
#include "screens/settings/AlarmStationSelectorVC.h"
#include "screens/settings/SettingsCells.h"
#include "shell/TNRAppDelegate.h"
#include "store/ManagedObject.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/AlertController.h"
#include "ui/Application.h"
#include "ui/DatePicker.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Switch.h"
#include "ui/TableView.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/TransitionCoordinator.h"
#include "ui/Window.h"

namespace tunora {

using settings::localized;
using settings::makeLabel;

namespace {

// Lays out a caption on the left and a right-aligned value. With a disclosure arrow the value ends
// at 150 + 190 = 340, without one at 150 + 209 = 359, which is the 16-point margin of the
// 375-point layout width.
std::shared_ptr<ui::TableViewCell> valueRow(const std::shared_ptr<ui::Label>& caption,
                                            const std::shared_ptr<ui::Label>& value,
                                            bool disclosure) {
    auto cell = settings::makeControlRow(caption, nullptr);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
    caption->setFrame({16, 0, 160, 44});
    value->setTextAlignment(ui::TextAlignment::Right);
    value->setFrame({150, 0, disclosure ? 190.0 : 209.0, 44});
    // Keeps the value at the right edge when the cell becomes wider than the layout width.
    value->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    cell->contentView()->addSubview(value);
    if (disclosure) cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

}  // namespace

AlarmVC::AlarmVC() : ui::TableViewController(ui::TableViewStyle::Plain) {}

AlarmVC::~AlarmVC() = default;

// Creates the widgets before the sections are set and before the manager's state is read, because
// the display methods dereference the labels without a null check.
void AlarmVC::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    setTitle(localized("tnr_label_alarm"));
    settings::addCloseButton(*this);
    tableView().setBounces(false);
    tableView().setTableFooterView(std::make_shared<ui::View>());

    auto bold = [](double size) { return UIFontRadio::tnr_offcBoldFont().fontWithSize(size); };
    auto grey = UIColorRadio::grey80Color();

    auto header = std::make_shared<ui::TableViewCell>();
    header->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    header->setFrame({0, 0, 375, 240});
    header->contentView()->setFrame({0, 0, 375, 240});
    currentAlarmTimeLabel_ = makeLabel("", bold(72), UIColorRadio::grey20Color());
    currentAlarmTimeLabel_->setTextAlignment(ui::TextAlignment::Center);
    currentAlarmTimeLabel_->setFrame({16, 40, 343, 90});
    // timeTap_ is attached to this label below, so the label has to accept touches.
    currentAlarmTimeLabel_->setUserInteractionEnabled(true);
    // Gets no frame here: updateCurrentTimeStyle places it next to the centred caption whenever
    // that text changes.
    alarmIsActiveIcon_ = std::make_shared<ui::ImageView>(ui::Image::systemImageNamed("timer", 17));
    alarmIsActiveIcon_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin |
                                            ui::ViewAutoresizingFlexibleRightMargin);
    alarmIsActiveLabel_ = makeLabel("", bold(17), UIColorRadio::grey20Color());
    alarmIsActiveLabel_->setTextAlignment(ui::TextAlignment::Center);
    alarmIsActiveLabel_->setFrame({16, 136, 343, 32});
    alarmRepeatHeaderLabel_ = makeLabel("", bold(13), UIColorRadio::grey20Color());
    alarmRepeatHeaderLabel_->setTextAlignment(ui::TextAlignment::Center);
    alarmRepeatHeaderLabel_->setFrame({16, 172, 343, 24});
    for (auto& l : {currentAlarmTimeLabel_, alarmIsActiveLabel_, alarmRepeatHeaderLabel_}) {
        l->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        header->contentView()->addSubview(l);
    }
    header->contentView()->addSubview(alarmIsActiveIcon_);

    activateAlarmLabel_ = makeLabel(localized("tnr_label_alarm_activate"), bold(15), grey);
    alarmSwitch_ = ui::Switch::create();
    alarmSwitch_->setOnTintColor(UIColorRadio::radioGreenColor());
    alarmSwitch_->addTarget(this, ui::ControlEventValueChanged,
                            [this](ui::Control&, unsigned) { timerSwitchValueChanged(); });
    auto switchRow = settings::makeControlRow(activateAlarmLabel_, alarmSwitch_);

    selectStationLabel_ = makeLabel(localized("tnr_label_alarm_station_selection"), bold(15), grey);
    selectedStationLabel_ = makeLabel("", bold(15), UIColorRadio::grey60Color());
    auto stationRow = valueRow(selectStationLabel_, selectedStationLabel_, true);
    selectTimeLabel_ = makeLabel(localized("tnr_label_alarm_time"), bold(15), grey);
    selectedTimeLabel_ = makeLabel("", bold(15), UIColorRadio::grey60Color());
    auto timeRow = valueRow(selectTimeLabel_, selectedTimeLabel_, false);

    auto pickerCell = std::make_shared<ui::TableViewCell>();
    pickerCell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // The row shrinks to height 0 while the picker keeps its own frame; without clipping the
    // picker would spill over the repeat row.
    pickerCell->setClipsToBounds(true);
    smartDatePicker_ = ui::DatePicker::create();
    auto pickerSize = smartDatePicker_->intrinsicContentSize();
    smartDatePicker_->setFrame({0, 0, 375, pickerSize.height});
    smartDatePicker_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    smartDatePicker_->setHidden(true);
    smartDatePicker_->addTarget(this, ui::ControlEventValueChanged,
                                [this](ui::Control&, unsigned) { handleTimePickerUpdate(); });
    pickerCell->contentView()->addSubview(smartDatePicker_);

    selectRepeatLabel_ = makeLabel(localized("tnr_label_alarmRepeat_s"), bold(15), grey);
    selectedRepeatLabel_ = makeLabel("", bold(15), UIColorRadio::grey60Color());
    auto repeatRow = valueRow(selectRepeatLabel_, selectedRepeatLabel_, true);

    // The order of the cells has to match the Row enum, since heights and taps are looked up by
    // row number.
    setStaticSections({ui::StaticTableSection{
        {header, switchRow, stationRow, timeRow, pickerCell, repeatRow}, {}}});

    auto& alarm = AlarmManager::sharedInstance();
    smartDatePicker_->setDate(alarm.currentAlarmTime());
    alarmSwitch_->setOn(alarm.alarmIsActive());

    // Created here but attached to the view by showTimePicker and detached by hidePicker, so it
    // listens just while the picker is open.
    viewTap_ = ui::TapGestureRecognizer::create([this](auto&) { hidePicker(); });
    // Touches still reach the rows and controls under the tap, so a tap that closes the picker can
    // also select a row.
    viewTap_->setCancelsTouchesInView(false);
    timeTap_ = ui::TapGestureRecognizer::create([this](auto&) {
        if (pickerVisible_)
            hidePicker();
        else
            showTimePicker();
    });
    timeTap_->setCancelsTouchesInView(false);
    currentAlarmTimeLabel_->addGestureRecognizer(timeTap_);
    // The time label's own tap decides; the view's tap would close the picker it opens.
    viewTap_->requireGestureRecognizerToFail(timeTap_);

    // Remembers what the hub was measuring before viewDidAppear puts this screen in its place.
    // Taken at load and not on each appearance, so returning from a chooser cannot overwrite the
    // names of the covered screen.
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    coveredScreenName_ = hub.usedAnalyticsScreen();
    coveredModuleName_ = hub.usedAnalyticsModule();
}

// Runs on first display and again on return from a chooser. The switch is set first because
// updateCurrentTimeStyle reads the switch, not the manager.
void AlarmVC::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    settings::styleNavigationBar(*this);
    alarmSwitch_->setOn(AlarmManager::sharedInstance().alarmIsActive());
    updateAlarmTimeDisplay();
    updateCurrentTimeStyle();
    updateSelectedStation();
    updateSelectedDays();
}

void AlarmVC::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    CoveredScreen::logAppeared(analyticsScreenName());
    requestNotificationAuthorizationIfNotDetermined();
}

// Asks for the push authorization through the application delegate when the user has not decided
// yet. The callbacks capture nothing of this screen, so they may finish after it is gone.
void AlarmVC::requestNotificationAuthorizationIfNotDetermined() {
    // The centre answers on a background queue; the application delegate lives on main.
    notify::UserNotificationCenter::currentNotificationCenter()
        .getNotificationSettingsWithCompletionHandler([](notify::NotificationSettings s) {
            if (s.authorizationStatus != notify::AuthorizationStatus::NotDetermined) return;
            foundation::RunLoop::main().async([] {
                TNRAppDelegate::sharedInstance().requestPushAuthorizationAndRegisterCategories();
            });
        });
}

// Also runs when a chooser is pushed over the screen, so the settings are logged on that departure
// too, with the switch as it stands then. Closing the picker here means the screen returns with
// the row collapsed.
void AlarmVC::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    CoveredScreen::giveBack(coveredScreenName_, coveredModuleName_);
    hidePicker();
    logAlarmSettingsWithFirebase();
}

// Closes an open picker during the size change and opens it again afterwards, so its height is
// measured against the new bounds.
void AlarmVC::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) {
    ui::TableViewController::viewWillTransitionToSize(size, coordinator);
    // The completion below opens the picker without asking, so a closed one must leave here or a
    // rotation would open it.
    if (!pickerVisible_) return;
    auto weak = std::weak_ptr<AlarmVC>(std::static_pointer_cast<AlarmVC>(shared_from_this()));
    // The open state cannot be checked in the completion: hidePicker has cleared pickerVisible_ by
    // then.
    coordinator.animateAlongsideTransition(
        [weak] {
            if (auto self = weak.lock()) self->hidePicker();
        },
        [weak] {
            if (auto self = weak.lock()) self->showTimePicker();
        });
}

// The table asks again on reloadData, so a change of pickerHeight_ takes effect after the next
// reload.
double AlarmVC::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    switch (ip.row) {
        case HeaderRow:
            return 240;
        case PickerRow:
            return pickerHeight_;
        default:
            return 44;
    }
}

// The time row opens the picker but does not toggle it, unlike the large time label. Header,
// switch and picker rows have no action of their own.
void AlarmVC::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (ip.row == StationRow)
        showStationSelection();
    else if (ip.row == TimeRow)
        showTimePicker();
    else if (ip.row == RepeatRow)
        showRepeatSelection();
}

// Shows the manager's time in the picker and in both labels, formatted with the manager's own
// formatter so that the two texts agree.
void AlarmVC::updateAlarmTimeDisplay() {
    auto& alarm = AlarmManager::sharedInstance();
    smartDatePicker_->setDate(alarm.currentAlarmTime());
    auto text = alarm.dateFormatter().stringFromDate(alarm.currentAlarmTime());
    selectedTimeLabel_->setText(text);
    currentAlarmTimeLabel_->setText(text);
}

void AlarmVC::updateCurrentTimeStyle() {
    // Follows the switch as seen, so a switch about to be reset shows its short-lived state.
    bool on = alarmSwitch_->isOn();
    auto color = on ? UIColorRadio::radioGreenColor() : UIColorRadio::grey20Color();
    alarmRepeatHeaderLabel_->setTextColor(color);
    currentAlarmTimeLabel_->setTextColor(color);
    alarmIsActiveLabel_->setTextColor(color);
    alarmIsActiveIcon_->setTintColor(color);
    alarmIsActiveLabel_->setText(localized(on ? "tnr_label_alarm_active" : "tnr_label_alarm"));
    // Has to follow setText: the icon is placed relative to the centred caption, whose width
    // depends on the text just set.
    settings::placeIconBeforeCentredText(*alarmIsActiveIcon_, *alarmIsActiveLabel_);
    tableView().setNeedsLayout();
}

// Three outcomes: a prompt when no station is chosen, the station's name when the local store
// knows the subdomain, and an empty text when it does not.
void AlarmVC::updateSelectedStation() {
    const auto& subdomain = AlarmManager::sharedInstance().currentAlarmSubdomain();
    if (!subdomain) {
        selectedStationLabel_->setText(localized("tnr_label_alarm_choose_station"));
        return;
    }
    auto& entities = EntityManager::sharedInstance();
    auto station = entities.stationWithSubdomain(*subdomain, entities.mainContext(), 0);
    selectedStationLabel_->setText(station ? station->valueForKey("name").stringValue() : "");
}

void AlarmVC::updateSelectedDays() {
    auto days = AlarmManager::sharedInstance().selectedRepeatDayShortNames();
    alarmRepeatHeaderLabel_->setText(days);
    selectedRepeatLabel_->setText(days);
}

// Switching off disarms at once. Switching on needs a station first and then the authorization, so
// the manager is not armed directly from here.
void AlarmVC::timerSwitchValueChanged() {
    auto& alarm = AlarmManager::sharedInstance();
    if (!alarmSwitch_->isOn()) {
        alarm.setAlarmIsActive(false);
    } else if (!alarm.currentAlarmSubdomain()) {
        // Without a station nothing is armed: the user is asked to choose one and the switch goes
        // back by itself.
        showStationSelectionAlert();
        resetAlarmSwitchWithDelay();
    } else {
        armWithAuthorization();
    }
    // Restyles at once, while the authorization answer may still be on its way; the screen shows
    // as active until a refusal resets the switch.
    updateCurrentTimeStyle();
}

// Reads the notification status and ends in one of two ways on the main thread: armAuthorized, or
// the alert about switched-off notifications plus a switch reset. Denied refuses straight away,
// NotDetermined asks the user and passes the answer on, and the remaining statuses count as
// granted.
void AlarmVC::armWithAuthorization() {
    auto weak = std::weak_ptr<AlarmVC>(std::static_pointer_cast<AlarmVC>(shared_from_this()));
    // The centre answers on a background queue; the alarm manager and the switch are
    // main-thread only.
    auto onMain = [weak](bool granted) {
        foundation::RunLoop::main().async([weak, granted] {
            auto self = weak.lock();
            // If the screen is gone before the answer arrives, nothing is armed and no alert is
            // shown.
            if (!self) return;
            if (granted) {
                self->armAuthorized();
            } else {
                self->showActivateNotificationAlert();
                self->resetAlarmSwitchWithDelay();
            }
        });
    };
    auto& center = notify::UserNotificationCenter::currentNotificationCenter();
    center.getNotificationSettingsWithCompletionHandler([onMain](notify::NotificationSettings s) {
        if (s.authorizationStatus == notify::AuthorizationStatus::Denied) {
            onMain(false);
        } else if (s.authorizationStatus == notify::AuthorizationStatus::NotDetermined) {
            // Nobody was asked yet: an alarm armed now might never alert, so ask first.
            notify::UserNotificationCenter::currentNotificationCenter()
                .requestAuthorizationWithOptions(
                    notify::AuthorizationOptionAlert | notify::AuthorizationOptionSound,
                    [onMain](bool granted, auto&&) { onMain(granted); });
        } else {
            onMain(true);
        }
    });
}

// Arms the manager first and then shows the hint, if the stored flag still reads true. The alert's
// "don't show again" action turns that flag off.
void AlarmVC::armAuthorized() {
    AlarmManager::sharedInstance().setAlarmIsActive(true);
    if (foundation::UserDefaults::standardUserDefaults()
            .objectForKey(kShowAlarmEnabledAlertKey)
            .boolValue())
        showAlarmHintAlert();
}

// Lets the switch be seen in its on position for kResetDelay before it goes back. The manager
// needs no call, because the paths leading here have not armed it.
void AlarmVC::resetAlarmSwitchWithDelay() {
    auto weak = std::weak_ptr<AlarmVC>(std::static_pointer_cast<AlarmVC>(shared_from_this()));
    foundation::Timer::scheduledTimer(kResetDelay, false, [weak](auto&&...) {
        if (auto self = weak.lock()) {
            self->alarmSwitch_->setOn(false, false);
            // The colours and the caption follow the switch, so they have to be refreshed after it
            // changes.
            self->updateCurrentTimeStyle();
        }
    });
}

// OK leads to the station chooser, Cancel just closes. Neither touches the switch, which the
// caller resets on its own timer.
void AlarmVC::showStationSelectionAlert() {
    auto alert =
        ui::AlertController::create(std::nullopt, localized("tnr_label_alarm_choose_station_alert"),
                                    ui::AlertControllerStyle::Alert);
    auto weak = std::weak_ptr<AlarmVC>(std::static_pointer_cast<AlarmVC>(shared_from_this()));
    alert->addAction(ui::AlertAction::create(localized("tnr_btn_ok"), ui::AlertActionStyle::Default,
                                             [weak](auto&&...) {
                                                 if (auto self = weak.lock())
                                                     self->showStationSelection();
                                             }));
    alert->addAction(
        ui::AlertAction::create(localized("tnr_btn_cancel"), ui::AlertActionStyle::Cancel));
    presentViewController(alert, true);
}

void AlarmVC::showAlarmHintAlert() {
    auto alert = ui::AlertController::create(std::nullopt, localized("tnr_msg_info_alarmhints"),
                                             ui::AlertControllerStyle::Alert);
    alert->addAction(
        ui::AlertAction::create(localized("tnr_btn_ok"), ui::AlertActionStyle::Default));
    alert->addAction(ui::AlertAction::create(
        localized("tnr_label_dontShowAgain"), ui::AlertActionStyle::Destructive, [](auto&&...) {
            auto& defaults = foundation::UserDefaults::standardUserDefaults();
            // This is the flag armAuthorized reads, so the hint stays away after later arming as
            // well.
            defaults.setBool(false, kShowAlarmEnabledAlertKey);
            defaults.synchronize();
        }));
    presentViewController(alert, true);
}

// Explains that notifications are off and offers the system settings. The localized text carries
// "%s" where the app's name belongs.
void AlarmVC::showActivateNotificationAlert() {
    auto message = localized("tnr_label_alarmNotificationsOff");
    auto name =
        foundation::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleName").stringValue();
    // Goes on searching behind the inserted name, so a name that itself contains "%s" cannot cause
    // an endless loop. For "Open %s" and a four-letter name, the match is at 5 and the next search
    // starts at 9.
    for (auto pos = message.find("%s"); pos != std::string::npos;
         pos = message.find("%s", pos + name.size()))
        message.replace(pos, 2, name);
    auto alert =
        ui::AlertController::create(std::nullopt, message, ui::AlertControllerStyle::Alert);
    alert->addAction(
        ui::AlertAction::create(localized("tnr_btn_ok"), ui::AlertActionStyle::Default,
                                [](auto&&...) { ui::Application::shared().openSettings(); }));
    alert->addAction(
        ui::AlertAction::create(localized("tnr_btn_cancel"), ui::AlertActionStyle::Cancel));
    presentViewController(alert, true);
}

// Measures in two passes: the table is laid out with the picker row at 0, the free height is
// worked out, and a second reload applies it. Calling it while the picker is open measures afresh.
void AlarmVC::showTimePicker() {
    pickerVisible_ = true;
    pickerHeight_ = 0;
    // Measured at the window's current size (after a rotation the new one).
    if (auto* window = view()->window()) window->layoutIfNeeded();
    tableView().reloadData();
    tableView().layoutIfNeeded();
    // The rows without the picker take 240 + 4 * 44 = 416 points. In a view 667 points high with
    // no bottom inset, the picker gets 667 - 416 = 251.
    double sectionHeight = tableView().rectForSection(0).height();
    double height = view()->bounds().height() - sectionHeight - view()->safeAreaInsets().bottom;
    // On a short or rotated window the rest of the screen may not hold it: its own height.
    if (height <= 0) height = smartDatePicker_->intrinsicContentSize().height;
    pickerHeight_ = height;
    // An empty batch update does not re-measure the rows here: reload the static rows.
    tableView().reloadData();
    smartDatePicker_->setHidden(false);
    // The picker may be opened while already open, from the time row for example; the check keeps
    // the recognizer from being added again.
    if (!viewTap_->view()) view()->addGestureRecognizer(viewTap_);
    TNRAnalyticsHelper::sharedInstance().logSettingName("alarm");
}

// Resets the height before reloadData, which asks for the row heights again. The null checks let
// it run before viewDidLoad has created the recognizer and the picker.
void AlarmVC::hidePicker() {
    pickerVisible_ = false;
    pickerHeight_ = 0;
    if (viewTap_ && viewTap_->view()) view()->removeGestureRecognizer(viewTap_.get());
    if (!smartDatePicker_) return;
    tableView().reloadData();
    smartDatePicker_->setHidden(true);
}

// Each change goes straight to the manager, and the labels are then filled from the manager, not
// from the picker.
void AlarmVC::handleTimePickerUpdate() {
    AlarmManager::sharedInstance().setCurrentAlarmTime(smartDatePicker_->date());
    updateAlarmTimeDisplay();
}

// Hands nothing to the chooser and takes no callback: the choice is read from AlarmManager in
// viewWillAppear. Without a navigation controller nothing happens.
void AlarmVC::showStationSelection() {
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<AlarmStationSelectorVC>(), true);
}

void AlarmVC::showRepeatSelection() {
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<AlarmDaySelectorVC>(), true);
}

// Logs the switch state in any case and the details just for a switched-on alarm. With no station
// chosen the entries carry an empty stream id.
void AlarmVC::logAlarmSettingsWithFirebase() {
    auto& alarm = AlarmManager::sharedInstance();
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    std::string streamId = alarm.currentAlarmSubdomain().value_or("");
    bool on = alarmSwitch_->isOn();
    hub.logSettingForStreamId(streamId, 1, "alarm", on ? "on" : "off");
    if (!on) return;
    if (alarm.currentAlarmSubdomain())
        hub.logSettingForStreamId(streamId, 1, "station", "stationId");
    hub.logSettingForStreamId(streamId, 1, "days", alarm.selectedRepeatDayShortNames());
    // The time is sent as text, in seconds since 1970.
    hub.logSettingForStreamId(
        streamId, 1, "time",
        foundation::Value(alarm.currentAlarmTime().timeIntervalSince1970()).stringValue());
}

}  // namespace tunora
