/*
 * Drives a date picker with synthetic touches on a virtual clock and checks the rows its wheels
 * show against the dates it reports. One test sets an interval and a date, lays out the window,
 * then drags each wheel in turn. The other needs no window and checks which minute intervals are
 * accepted.
 */
#include <gtest/gtest.h>

#include "foundation/Calendar.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/DatePicker.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

using namespace ui;
using foundation::Calendar;
using foundation::RunLoop;

namespace {
// A slow drag on a wheel of the picker (window coordinates), held before release.
void drag(Window& window, Point p, double dy) {
    window.sendTouch(1, TouchPhase::Began, p);
    // Eight even moves over 0.4 s; a dy of -64 gives 8 points a move.
    for (int i = 1; i <= 8; ++i) {
        RunLoop::main().advance(0.05);
        window.sendTouch(1, TouchPhase::Moved, {p.x, p.y + dy * i / 8});
    }
    // Resting here keeps the lift from ending as a flick that could carry the wheel past the
    // intended row.
    RunLoop::main().advance(0.2);
    window.sendTouch(1, TouchPhase::Ended, {p.x, p.y + dy});
    // Gives the wheel time to settle before the caller's next drag or check.
    RunLoop::main().advance(1);
}
}  // namespace

TEST(DatePicker, WheelsShowTheTimeAndTurningThemSetsTheTimeOfDay) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto picker = DatePicker::create({0, 100, 320, PickerView::kHeight});
    window->addSubview(picker);
    Calendar cal = Calendar::current();
    foundation::DateComponents dc;
    dc.year = 2024, dc.month = 3, dc.day = 14, dc.hour = 7, dc.minute = 40;
    foundation::Date start = *cal.dateFromComponents(dc);
    picker->setMinuteInterval(15);
    picker->setDate(start);
    window->layoutIfNeeded();
    EXPECT_EQ(picker->pickerView().selectedRowInComponent(0), 7);
    EXPECT_EQ(picker->pickerView().selectedRowInComponent(1), 2);  // 40 shows as 30
    EXPECT_EQ(picker->pickerView().numberOfRowsInComponent(1), 4);

    std::vector<foundation::Date> values;
    picker->addTarget(nullptr, ControlEventValueChanged, [&](Control& c, unsigned) {
        values.push_back(static_cast<DatePicker&>(c).date());
    });
    // Hour wheel two rows up, then the minute wheel one row down.
    drag(*window, {80, 208}, -2 * 32);
    // One row is 32 points, so pulling down goes from row 2 to row 1, 30 to 15.
    drag(*window, {240, 208}, 32);
    ASSERT_EQ(values.size(), 2u);
    auto first = cal.components(values[0]);
    EXPECT_EQ(first.hour, 9);
    // Turning only the hour wheel still reports the minute shown, not the 40 that was set.
    EXPECT_EQ(first.minute, 30);
    auto second = cal.components(picker->date());
    EXPECT_EQ(second.day, 14);  // the same day
    EXPECT_EQ(second.hour, 9);
    EXPECT_EQ(second.minute, 15);
    EXPECT_EQ(second.second, 0);
}

TEST(DatePicker, MinuteIntervalMustDivideAnHour) {
    DatePicker picker({0, 0, 320, PickerView::kHeight});
    // 60 / 7 leaves a remainder, so the interval reads 1; 5 gives 60 / 5 = 12 rows.
    picker.setMinuteInterval(7);
    EXPECT_EQ(picker.minuteInterval(), 1);
    picker.setMinuteInterval(5);
    EXPECT_EQ(picker.pickerView().numberOfRowsInComponent(1), 12);
}
