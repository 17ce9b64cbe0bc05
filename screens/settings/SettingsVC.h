#pragma once
// The settings table, in two modes: the header (the alarm and sleep-timer tiles) and the
// list (the settings sections). Every control writes its key at once.
#include <map>
#include <memory>
#include <string>

#include "foundation/NotificationCenter.h"
#include "ui/TableViewController.h"

namespace ui {
class Label;
class SegmentedControl;
class Switch;
class View;
}  // namespace ui

namespace tunora {

class SettingsVC : public ui::TableViewController {
public:
    enum Section {
        HeaderSection = 0,
        EmptySection,
        GeneralSection,
        PodcastSection,
        NotificationsSection,
        AppInfoSection,
        ApiSection,
        DeviceIdsSection,
        DebuggingSection,
        TestTagsSection,
        SectionCount
    };
    static constexpr double kHeaderModeHeight = 120;
    // Rows of the general section; only the first is shown to ordinary users.
    enum GeneralRow {
        StreamWifiRow = 0,
        ICloudRow,
        CloseAppRow,
        StyleRow,
        HapticRow,
        SpokenFeedbackRow,
        AutoSwitchRow
    };

    explicit SettingsVC(bool isHeader);
    ~SettingsVC() override;
    const char* className() const override { return "SettingsVC"; }
    std::string analyticsScreenName() const { return "settings"; }
    bool isHeader() const { return isHeader_; }
    void setCoveredScreenName(std::string s) { coveredScreenName_ = std::move(s); }
    void setCoveredModuleName(std::string s) { coveredModuleName_ = std::move(s); }

    bool shouldShowTestOptions() const;

    // Controls and labels, for tests and snapshots.
    ui::Switch& switchFor(const std::string& key) { return *switches_.at(key); }
    ui::SegmentedControl& styleSegmentedControl() { return *style_; }
    ui::Label& currentAlarmLabel() { return *currentAlarmLabel_; }
    ui::Label& currentAlarmStationLabel() { return *currentAlarmStationLabel_; }
    ui::Label& currentSleepTimerLabel() { return *currentSleepTimerLabel_; }
    ui::View& alarmTile() { return *alarmTile_; }
    ui::View& sleepTimerTile() { return *sleepTimerTile_; }

    void updateAlarm();
    void updateSleepTimer();
    void updateDownloadNotificationSwitch();

    long numberOfSectionsInTableView(ui::TableView&) override;
    long numberOfRowsInSection(ui::TableView&, long section) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForHeaderInSection(ui::TableView&, long section) override;
    ui::View::Ptr viewForHeaderInSection(ui::TableView&, long section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, long section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void buildHeader();
    void buildList();
    void switchChanged(const std::string& key);
    void styleChanged();
    void presentWebPage(const std::string& titleKey, const std::string& pageKey);
    void removeObservers();

    bool isHeader_;
    std::string coveredScreenName_, coveredModuleName_;
    std::map<std::string, std::shared_ptr<ui::Switch>> switches_;
    std::shared_ptr<ui::SegmentedControl> style_;
    std::shared_ptr<ui::Label> currentAlarmLabel_, currentAlarmStationLabel_,
        currentSleepTimerLabel_;
    std::shared_ptr<ui::View> alarmTile_, sleepTimerTile_;
    std::vector<foundation::NotificationCenter::ObserverToken> observers_;
    foundation::NotificationCenter::ObserverToken foregroundObserver_;
};

}  // namespace tunora
