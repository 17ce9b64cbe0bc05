#pragma once
// The weekday chooser of the alarm: one row per weekday, Monday first, ticked when the
// alarm repeats on it. Writes straight into the shared alarm.
#include "ui/TableViewController.h"

namespace tunora {

class AlarmDaySelectorVC : public ui::TableViewController {
public:
    static constexpr const char* kCellIdentifier = "dayCell";

    AlarmDaySelectorVC();
    const char* className() const override { return "AlarmDaySelectorVC"; }

    long numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    long numberOfRowsInSection(ui::TableView&, long section) override;
    ui::TableViewCell::Ptr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 44; }
    double heightForHeaderInSection(ui::TableView&, long) override { return 0; }
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
};

}  // namespace tunora
