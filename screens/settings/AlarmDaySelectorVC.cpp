/*
 * Fills a table from the shared alarm manager and flips a day there when its row is tapped. The
 * controller keeps no selection of its own: the number of rows, their texts and their ticks are
 * read from the manager whenever the table asks. A tap therefore changes the manager first and
 * reloads the table afterwards. The row number is used directly as the day index, so names and
 * selection must keep the same order.
 */
#include "screens/settings/AlarmDaySelectorVC.h"

#include "measurement/TNRAnalyticsHelper.h"
#include "playback/AlarmManager.h"
#include "screens/settings/SettingsCells.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Label.h"
#include "ui/TableView.h"

namespace tunora {

namespace {
// The system green of the checkmarks.
constexpr ui::Color kAlarmDaySelectorVCSystemGreen = ui::Color::rgb255(52, 199, 89);
}  // namespace

AlarmDaySelectorVC::AlarmDaySelectorVC() : ui::TableViewController(ui::TableViewStyle::Plain) {}

void AlarmDaySelectorVC::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    setTitle(settings::localized("tnr_label_alarmRepeat_s"));
    tableView().setTableFooterView(std::make_shared<ui::View>());
    tableView().setBackgroundColor(UIColorRadio::grey10Color());
}

void AlarmDaySelectorVC::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    settings::styleNavigationBar(*this);
}

void AlarmDaySelectorVC::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    TNRAnalyticsHelper::sharedInstance().logSettingName("alarm");
}

long AlarmDaySelectorVC::numberOfRowsInSection(ui::TableView&, long) {
    return long(AlarmManager::sharedInstance().availableRepeatDayNames().size());
}

ui::TableViewCell::Ptr AlarmDaySelectorVC::cellForRowAtIndexPath(ui::TableView& table,
                                                                 const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    if (!cell)
        cell =
            std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    // Everything below is set for new and reused cells alike, since a reused one still carries the
    // text and tick of its former row.
    auto& alarm = AlarmManager::sharedInstance();
    auto* label = cell->textLabel();
    label->setText(alarm.availableRepeatDayNames().at(std::size_t(ip.row)));
    label->setFont(UIFontRadio::tnr_offcBoldFont().fontWithSize(13));
    label->setTextColor(UIColorRadio::grey80Color());
    cell->setSeparatorInset({});
    cell->setTintColor(kAlarmDaySelectorVCSystemGreen);
    cell->setAccessoryType(alarm.isDayIndexSelected(ip.row)
                               ? ui::TableViewCellAccessoryType::Checkmark
                               : ui::TableViewCellAccessoryType::None);
    return cell;
}

void AlarmDaySelectorVC::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    auto& alarm = AlarmManager::sharedInstance();
    // Passes the opposite of the present state: tapping row 2 while it is ticked hands over (2,
    // false) and clears it.
    alarm.updateDayIndex(ip.row, !alarm.isDayIndexSelected(ip.row));
    table.reloadData();
}

}  // namespace tunora
