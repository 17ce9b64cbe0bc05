/*
 * Keeps a date and two picker wheels in step. Setting the date or the interval moves the wheels
 * through showDate, while a wheel's selection callback writes the time back into the date and
 * sends value-changed.
 */
#include "ui/DatePicker.h"

#include <cstdio>

#include "foundation/Calendar.h"

namespace ui {

DatePicker::DatePicker(const Rect& frame) : Control(frame), date_(foundation::Date::now()) {
    picker_ = PickerView::create({{0, 0}, frame.size});
    picker_->setDataSource(this);
    picker_->setDelegate(this);
    addSubview(picker_);
    showDate(false);
}

// The picker is shared and may outlive this object, so it must not keep pointing here.
DatePicker::~DatePicker() {
    picker_->setDataSource(nullptr);
    picker_->setDelegate(nullptr);
}

void DatePicker::setDate(foundation::Date date, bool animated) {
    date_ = date;
    showDate(animated);
}

void DatePicker::setMinuteInterval(int interval) {
    // 15 is kept, while 45 and 0 become 1.
    minuteInterval_ = interval >= 1 && interval <= 30 && 60 % interval == 0 ? interval : 1;
    // The row count depends on the interval, so the minute wheel reloads before a row is selected.
    picker_->reloadComponent(1);
    showDate(false);
}

void DatePicker::showDate(bool animated) {
    auto c = foundation::Calendar::current().components(date_);
    picker_->selectRow(c.hour.value_or(0), 0, animated);
    // Division rounds down: minute 37 at interval 15 selects row 2, shown as 30, while date_ keeps
    // 37.
    picker_->selectRow(c.minute.value_or(0) / minuteInterval_, 1, animated);
}

long DatePicker::pickerViewNumberOfRowsInComponent(PickerView&, long component) {
    return component == 0 ? 24 : 60 / minuteInterval_;
}

std::optional<std::string> DatePicker::pickerViewTitleForRow(PickerView&, long row,
                                                             long component) {
    char buf[8];
    long value = component == 0 ? row : row * minuteInterval_;
    std::snprintf(buf, sizeof buf, "%02ld", value);
    return std::string(buf);
}

void DatePicker::pickerViewDidSelectRow(PickerView& picker, long, long) {
    // Both wheels are read whichever one turned, so turning the hour also takes the minute shown,
    // and seconds become 0.
    int hour = static_cast<int>(picker.selectedRowInComponent(0));
    int minute = static_cast<int>(picker.selectedRowInComponent(1)) * minuteInterval_;
    date_ = foundation::Calendar::current().dateBySettingHour(hour, minute, 0, date_);
    sendActionsForControlEvents(ControlEventValueChanged);
}

Size DatePicker::sizeThatFits(Size size) const {
    return {size.width > 0 ? size.width : 320, PickerView::kHeight};
}

Size DatePicker::intrinsicContentSize() const { return {320, PickerView::kHeight}; }

void DatePicker::layoutSubviews() {
    Control::layoutSubviews();
    picker_->setFrame(bounds());
}

}  // namespace ui
