#pragma once
// The settings table, in two modes: the header (the alarm and sleep-timer tiles) and the
// list (the settings sections). Every control writes its key at once.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/NotificationCenter.h"
#include "ui/Color.h"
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
    // Rows of the general section; only the first is shown to ordinary users, rows 4 and 6
    // never show.
    enum GeneralRow {
        StreamWifiRow = 0,
        ICloudRow,
        CloseAppRow,
        StyleRow,
        CollapsedRow,
        HapticRow,
        UnusedRow
    };
    // Rows of the testers' sections.
    enum ApiRow { ApiChooserRow = 0, BatchModeRow, CallingAllStationsRow };
    enum TestTagsRow {
        TestTagsSwitchRow = 0,
        PrerollBackgroundRow,
        PrebidRow,
        CmpDemoRow,
        CmpResetRow,
        ClearLocalDataRow
    };
    static constexpr double kDeviceIdsRowHeight = 400;
    // The footer press that turns on the feedback attachments.
    static constexpr double kFooterPressSeconds = 5.0;

    explicit SettingsVC(bool isHeader);
    ~SettingsVC() override;
    const char* className() const override { return "SettingsVC"; }
    std::string analyticsScreenName() const { return "settings"; }
    bool isHeader() const { return isHeader_; }
    void setCoveredScreenName(std::string s) { coveredScreenName_ = std::move(s); }
    void setCoveredModuleName(std::string s) { coveredModuleName_ = std::move(s); }

    bool shouldShowTestOptions() const;
    bool shouldShowAppIdentifiers() const { return shouldShowTestOptions(); }
    // The identifiers of this installation, each source missing shown as "?" ("n/a" for the
    // attribution environment); `redacted` shortens each identifier, for the log.
    static std::string allDeviceIds(bool redacted = false);

    // Controls and labels, for tests and snapshots.
    ui::Switch& switchFor(const std::string& key) { return *switches_.at(key); }
    ui::SegmentedControl& styleSegmentedControl() { return *style_; }
    ui::Label& currentAlarmLabel() { return *currentAlarmLabel_; }
    ui::Label& currentAlarmStationLabel() { return *currentAlarmStationLabel_; }
    ui::Label& currentSleepTimerLabel() { return *currentSleepTimerLabel_; }
    ui::View& alarmTile() { return *alarmTile_; }
    ui::View& sleepTimerTile() { return *sleepTimerTile_; }
    ui::Label& welcomeLabel() { return *welcomeLabel_; }
    ui::Label& footerLabel() { return *footerLabel_; }
    ui::Label& apiSwitchLabel() { return *apiSwitchLabel_; }
    ui::Label& deviceIdsLabel() { return *deviceIdsLabel_; }
    ui::Label& fspAutoSwitchLabel() { return *fspAutoSwitchLabel_; }
    ui::Label& firebaseDebugSwitchLabel() { return *firebaseDebugSwitchLabel_; }
    ui::Label& testTagSwitchLabel() { return *testTagSwitchLabel_; }
    ui::View& cmpResetButton() { return *cmpResetButton_; }
    ui::View& clearLocalDataButton() { return *clearLocalDataButton_; }

    void updateAlarm();
    void updateSleepTimer();
    void updateDownloadNotificationSwitch();
    // Every tester's control from its key (at load and on a remote-configuration change).
    void configureButtonsAndLabelsForTestDevices();
    void updateApiSwitcherLabel();
    void updateDeviceIdsLabel();
    void copyDeviceIdsToClipboard();
    void enableFeedbackAttachments();
    void showApiSelector();
    void clearLocalData();
    void cmpReset();
    // Test hook: forgets that this run's tester notice was shown.
    static void resetTestDeviceNoticeForTesting();

    long numberOfSectionsInTableView(ui::TableView&) override;
    long numberOfRowsInSection(ui::TableView&, long section) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForHeaderInSection(ui::TableView&, long section) override;
    ui::View::Ptr viewForHeaderInSection(ui::TableView&, long section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, long section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void scrollViewDidScroll(ui::ScrollView&) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void buildHeader();
    void buildList();
    void switchChanged(const std::string& key);
    void testTagSwitchChanged();
    void ensurePushPermission();
    void systemClosesApp();
    void showTestDeviceNoticeOncePerRun();
    void styleChanged();
    void presentWebPage(const std::string& titleKey, const std::string& pageKey);
    void removeObservers();

    bool isHeader_;
    std::string coveredScreenName_, coveredModuleName_;
    std::map<std::string, std::shared_ptr<ui::Switch>> switches_;
    std::shared_ptr<ui::SegmentedControl> style_;
    std::shared_ptr<ui::Label> currentAlarmLabel_, currentAlarmStationLabel_,
        currentSleepTimerLabel_;
    std::shared_ptr<ui::Label> welcomeLabel_, footerLabel_, apiSwitchLabel_, deviceIdsLabel_,
        fspAutoSwitchLabel_, downloadFinishedNotificationLabel_, pushDebugAlertLabel_,
        firebaseDebugSwitchLabel_, testTagSwitchLabel_;
    std::shared_ptr<ui::View> alarmTile_, sleepTimerTile_, apiSwitchCell_, cmpResetButton_,
        clearLocalDataButton_;
    std::optional<ui::Color> shownBackground_;
    std::vector<foundation::NotificationCenter::ObserverToken> observers_;
    foundation::NotificationCenter::ObserverToken foregroundObserver_, remoteConfigObserver_;
};

}  // namespace tunora
