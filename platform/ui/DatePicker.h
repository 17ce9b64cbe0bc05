#pragma once
// A time-of-day picker: an hour wheel (0-23) and a minute wheel in steps of the minute
// interval. Turning a wheel sets the date's time of day, on the same calendar day in the
// current calendar and time zone, and sends value-changed.
#include "foundation/Date.h"
#include "ui/Control.h"
#include "ui/PickerView.h"

namespace ui {

enum class DatePickerMode { Time };

class DatePicker : public Control, private PickerViewDataSource, private PickerViewDelegate {
public:
    using Ptr = std::shared_ptr<DatePicker>;
    static Ptr create(const Rect& frame = {}) { return std::make_shared<DatePicker>(frame); }
    explicit DatePicker(const Rect& frame = {});
    ~DatePicker() override;
    const char* className() const override { return "DatePicker"; }

    DatePickerMode datePickerMode() const { return DatePickerMode::Time; }
    void setDatePickerMode(DatePickerMode) {}

    foundation::Date date() const { return date_; }
    // From code: the wheels move, no event is sent.
    void setDate(foundation::Date date, bool animated = false);
    // Minutes between the minute wheel's rows; a divisor of 60 (others count as 1).
    int minuteInterval() const { return minuteInterval_; }
    void setMinuteInterval(int interval);

    // The wheels, for tests that turn them.
    PickerView& pickerView() const { return *picker_; }

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    void layoutSubviews() override;

private:
    long numberOfComponentsInPickerView(PickerView&) override { return 2; }
    long pickerViewNumberOfRowsInComponent(PickerView&, long component) override;
    std::optional<std::string> pickerViewTitleForRow(PickerView&, long row,
                                                     long component) override;
    void pickerViewDidSelectRow(PickerView&, long row, long component) override;
    void showDate(bool animated);

    foundation::Date date_;
    int minuteInterval_ = 1;
    PickerView::Ptr picker_;
};

}  // namespace ui
