#include "screens/settings/SettingsVC.h"
#include "screens/settings/CoveredScreen.h"

#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/DateFormatter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "notify/NotificationSettings.h"
#include "notify/UserNotificationCenter.h"
#include "playback/AlarmManager.h"
#include "playback/SleepTimerManager.h"
#include "screens/settings/SettingsCells.h"
#include "shell/InternalWebViewController.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/ManagedObject.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/SegmentedControl.h"
#include "ui/Storyboard.h"
#include "ui/Switch.h"
#include "ui/TableView.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/Window.h"

namespace tunora {

using settings::localized;
using settings::makeLabel;

namespace {

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

ui::Font bold(double size) { return UIFontRadio::tnr_offcBoldFont().fontWithSize(size); }

// The switches of the list: key, caption key, section, row and setting event ("" none).
struct SwitchRow {
    const char* key;
    const char* caption;
    long section, row;
    const char* event;
};
constexpr SwitchRow kSwitchRows[] = {
    {"TNRStreamingViaWiFiOnlySwitch", "tnr_label_settings_general_wifistreaming",
     SettingsVC::GeneralSection, SettingsVC::StreamWifiRow, "wifi_streaming"},
    {"TNRiCloudSync", "tnr_label_settings_iCloud_sync", SettingsVC::GeneralSection,
     SettingsVC::ICloudRow, "icloud_sync"},
    {"TNRDownloadViaWiFiOnlySwitch", "tnr_label_settings_podcast_wifidownloads",
     SettingsVC::PodcastSection, 0, "wifi_downloads_only"},
    {"TNRAutoDelete", "tnr_label_settings_podcast_autodelete", SettingsVC::PodcastSection, 1,
     "auto_delete"},
    {"TNRAutoPlay", "tnr_label_settings_podcast_autoplay", SettingsVC::PodcastSection, 2,
     "autoplay"},
    {"TNRNotifyDownloads", "tnr_label_settings_notify_downloads", SettingsVC::NotificationsSection,
     0, ""},
};

const char* const kSectionTitles[SettingsVC::SectionCount] = {
    "",
    "",
    "tnr_label_settings_section_general",
    "tnr_label_settings_section_podcast",
    "tnr_label_settings_section_notifications",
    "tnr_label_settings_section_appinfo",
    "API Modes",
    "Device IDs",
    "Debugging",
    "Test Tags"};

bool isTestSection(long s) {
    return s == SettingsVC::NotificationsSection || s >= SettingsVC::ApiSection;
}

std::shared_ptr<ui::TableViewCell> textRow(const std::string& text) {
    auto cell =
        settings::makeControlRow(makeLabel(text, bold(15), UIColorRadio::grey80Color()), nullptr);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
    return cell;
}

}  // namespace

SettingsVC::SettingsVC(bool isHeader)
    : ui::TableViewController(ui::TableViewStyle::Plain), isHeader_(isHeader) {}

SettingsVC::~SettingsVC() { removeObservers(); }

bool SettingsVC::shouldShowTestOptions() const {
    return TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice();
}

void SettingsVC::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    setTitle(localized("tnr_pref_Settings"));
    tableView().setBounces(false);
    tableView().setSectionHeaderTopPadding(0);
    if (isHeader_)
        buildHeader();
    else
        buildList();
}

void SettingsVC::buildHeader() {
    auto cell = std::make_shared<ui::TableViewCell>();
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setFrame({0, 0, 375, kHeaderModeHeight});
    cell->contentView()->setFrame({0, 0, 375, kHeaderModeHeight});
    auto makeTile = [&](double x, const char* titleKey, std::shared_ptr<ui::Label>& value,
                        std::shared_ptr<ui::Label>* second, void (TNRAppDelegate::*route)()) {
        auto tile = ui::View::create({x, 12, 167.5, 96});
        tile->setBackgroundColor(UIColorRadio::grey100FixColor());
        tile->layer()->setCornerRadius(8);
        tile->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                  (x > 100 ? ui::ViewAutoresizingFlexibleLeftMargin : 0u) |
                                  (x < 100 ? ui::ViewAutoresizingFlexibleRightMargin : 0u));
        auto title = makeLabel(localized(titleKey), bold(13), ui::Color::white());
        title->setFrame({12, 10, 143.5, 20});
        value = makeLabel("", bold(28), UIColorRadio::radioGreenColor());
        value->setFrame({12, 34, 143.5, 34});
        tile->addSubview(title);
        tile->addSubview(value);
        if (second) {
            *second = makeLabel("", bold(13), UIColorRadio::grey20Color());
            (*second)->setFrame({12, 68, 143.5, 20});
            tile->addSubview(*second);
        }
        for (auto& v : tile->subviews()) v->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        tile->addGestureRecognizer(ui::TapGestureRecognizer::create(
            [route](auto&) { (TNRAppDelegate::sharedInstance().*route)(); }));
        cell->contentView()->addSubview(tile);
        return tile;
    };
    alarmTile_ = makeTile(16, "alarm clock title", currentAlarmLabel_, &currentAlarmStationLabel_,
                          &TNRAppDelegate::showAlarm);
    sleepTimerTile_ = makeTile(191.5, "sleep timer title", currentSleepTimerLabel_, nullptr,
                               &TNRAppDelegate::showSleepTimer);
    ui::StaticTableSection header;
    header.cells = {cell};
    header.rowHeights = {kHeaderModeHeight};
    setStaticSections({header, {}});
}

void SettingsVC::buildList() {
    std::vector<ui::StaticTableSection> sections(SectionCount);
    auto& general = sections[GeneralSection].cells;
    general.resize(7);
    sections[PodcastSection].cells.resize(3);
    sections[NotificationsSection].cells.resize(1);
    for (const auto& row : kSwitchRows) {
        auto control = ui::Switch::create();
        control->setOnTintColor(UIColorRadio::radioGreenColor());
        control->setOn(defaults().boolForKey(row.key));
        std::string key = row.key;
        control->addTarget(this, ui::ControlEventValueChanged,
                           [this, key](ui::Control&, unsigned) { switchChanged(key); });
        switches_[key] = control;
        sections[std::size_t(row.section)].cells[std::size_t(row.row)] = settings::makeControlRow(
            makeLabel(localized(row.caption), bold(15), UIColorRadio::grey80Color()), control);
    }
    general[CloseAppRow] = textRow("Close app");
    style_ = ui::SegmentedControl::create({localized("tnr_label_settings_style_system"),
                                           localized("tnr_label_settings_style_light"),
                                           localized("tnr_label_settings_style_dark")});
    // The stored style, not a fixed initial one: after a restart it shows what is applied.
    auto stored = defaults().objectForKey("TNRInterfaceStyle");
    long index = stored.isNumber() ? long(stored.integerValue()) : 0;
    style_->setSelectedSegmentIndex(index >= 0 && index <= 2 ? index : 0);
    style_->addTarget(this, ui::ControlEventValueChanged,
                      [this](ui::Control&, unsigned) { styleChanged(); });
    general[StyleRow] = settings::makeControlRow(
        makeLabel(localized("tnr_label_settings_style"), bold(15), UIColorRadio::grey80Color()),
        style_);
    for (long r : {long(HapticRow), long(SpokenFeedbackRow), long(AutoSwitchRow)})
        general[std::size_t(r)] = textRow("");
    for (const char* key : {"tnr_menu_imprint", "tnr_text_signup_terms", "tnr_text_signup_privacy",
                            "Privacy Manager", "tnr_menu_faq_s", "tnr_menu_feedback"})
        sections[AppInfoSection].cells.push_back(textRow(localized(key)));

    // The version footer; a 5 s press turns on the feedback attachments.
    auto& bundle = foundation::Bundle::mainBundle();
    auto footer = ui::View::create({0, 0, 375, 60});
    auto footerLabel = makeLabel(
        bundle.objectForInfoDictionaryKey("CFBundleName").stringValue() + " " +
            bundle.objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue() + " (" +
            bundle.objectForInfoDictionaryKey("CFBundleVersion").stringValue() + ")",
        bold(13), UIColorRadio::grey60Color());
    footerLabel->setTextAlignment(ui::TextAlignment::Center);
    footerLabel->setFrame({16, 16, 343, 28});
    footerLabel->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    footer->addSubview(footerLabel);
    tableView().setTableFooterView(footer);
    setStaticSections(std::move(sections));
}

long SettingsVC::numberOfSectionsInTableView(ui::TableView&) {
    return isHeader_ ? 2 : SectionCount;
}

long SettingsVC::numberOfRowsInSection(ui::TableView& table, long section) {
    if (section == EmptySection) return 0;
    if (section == HeaderSection) return isHeader_ ? 1 : 0;
    if (isTestSection(section) && !shouldShowTestOptions()) return 0;
    return ui::TableViewController::numberOfRowsInSection(table, section);
}

double SettingsVC::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    bool test = shouldShowTestOptions();
    if (ip.section == GeneralSection) {
        if (ip.row == AutoSwitchRow) return 0;
        if (test && ip.row == HapticRow) return 0;
        if (!test && ip.row >= 1) return 0;
    }
    if (ip.section == AppInfoSection && ip.row == 3 &&
        !foundation::UserDefaults::standardUserDefaults().boolForKey("TNRCmpActive"))
        return 0;
    if (ip.section == DeviceIdsSection && test) return 400;
    return isHeader_ ? kHeaderModeHeight : 44;
}

double SettingsVC::heightForHeaderInSection(ui::TableView&, long section) {
    if (section == EmptySection) return 0.1;
    if (isTestSection(section) && !shouldShowTestOptions()) return 0.1;
    if (section == HeaderSection) return isHeader_ ? 0.1 : 0.1;
    return 44;
}

std::optional<std::string> SettingsVC::titleForHeaderInSection(ui::TableView&, long section) {
    if (section < 0 || section >= SectionCount) return std::string();
    if (isTestSection(section) && !shouldShowTestOptions()) return std::string();
    return localized(kSectionTitles[section]);
}

ui::View::Ptr SettingsVC::viewForHeaderInSection(ui::TableView& table, long section) {
    auto title = titleForHeaderInSection(table, section).value_or("");
    auto view = ui::View::create({0, 0, table.bounds().width(), 44});
    view->setBackgroundColor(UIColorRadio::grey5Color());
    auto label = makeLabel(title, bold(13), UIColorRadio::grey60Color());
    label->setFrame({16, 44 - 8 - 20, table.bounds().width() - 32, 20});
    label->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    view->addSubview(label);
    return view;
}

void SettingsVC::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    updateAlarm();
    updateSleepTimer();
    updateDownloadNotificationSwitch();
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto weak = std::weak_ptr<SettingsVC>(std::static_pointer_cast<SettingsVC>(shared_from_this()));
    using Delivery = foundation::NotificationCenter::Delivery;
    if (observers_.empty()) {
        observers_.push_back(center.addObserver(AlarmManager::AlarmUpdateNotification, nullptr,
                                                Delivery::MainQueue, [weak](const auto&) {
                                                    if (auto s = weak.lock()) s->updateAlarm();
                                                }));
        observers_.push_back(center.addObserver(SleepTimerManager::SleepTimerUpdateNotification,
                                                nullptr, Delivery::MainQueue, [weak](const auto&) {
                                                    if (auto s = weak.lock()) s->updateSleepTimer();
                                                }));
    }
    if (!foregroundObserver_)
        foregroundObserver_ = center.addObserver(ui::Application::WillEnterForegroundNotification,
                                                 nullptr, Delivery::MainQueue, [weak](const auto&) {
                                                     if (auto s = weak.lock())
                                                         s->updateDownloadNotificationSwitch();
                                                 });
}

void SettingsVC::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    CoveredScreen::logAppeared(analyticsScreenName());
}

void SettingsVC::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    CoveredScreen::giveBack(coveredScreenName_, coveredModuleName_);
    removeObservers();
    TNRAppDelegate::sharedInstance().updateFirebaseUserProperties();
}

void SettingsVC::removeObservers() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (auto& token : observers_) center.removeObserver(token);
    observers_.clear();
    if (foregroundObserver_) center.removeObserver(foregroundObserver_);
    foregroundObserver_ = {};
}

void SettingsVC::updateAlarm() {
    if (!currentAlarmLabel_) return;
    auto& alarm = AlarmManager::sharedInstance();
    bool armed = alarm.alarmIsActive();
    currentAlarmLabel_->setHidden(!armed);
    currentAlarmStationLabel_->setHidden(!armed);
    if (!armed) return;
    currentAlarmLabel_->setText(alarm.dateFormatter().stringFromDate(alarm.currentAlarmTime()));
    if (const auto& subdomain = alarm.currentAlarmSubdomain()) {
        auto& entities = EntityManager::sharedInstance();
        // A station missing from the store keeps the previous text.
        if (auto station = entities.stationWithSubdomain(*subdomain, entities.mainContext(), 0))
            currentAlarmStationLabel_->setText(station->valueForKey("name").stringValue());
    }
}

void SettingsVC::updateSleepTimer() {
    if (!currentSleepTimerLabel_) return;
    auto& timer = SleepTimerManager::sharedInstance();
    currentSleepTimerLabel_->setHidden(!timer.timerIsRunning());
    if (timer.timerIsRunning()) currentSleepTimerLabel_->setText(timer.currentTimeString());
}

void SettingsVC::updateDownloadNotificationSwitch() {
    auto weak = std::weak_ptr<SettingsVC>(std::static_pointer_cast<SettingsVC>(shared_from_this()));
    notify::UserNotificationCenter::currentNotificationCenter()
        .getNotificationSettingsWithCompletionHandler([weak](notify::NotificationSettings s) {
            bool denied = s.authorizationStatus == notify::AuthorizationStatus::Denied;
            // The answer comes on a background queue; defaults and the switch belong to the
            // main thread.
            foundation::RunLoop::main().async([weak, denied] {
                defaults().setBool(!denied, "TNRPushOptIn");
                if (denied) {
                    defaults().setBool(false, "TNRNotifyDownloads");
                    if (auto self = weak.lock();
                        self && self->switches_.count("TNRNotifyDownloads"))
                        self->switches_["TNRNotifyDownloads"]->setOn(false);
                }
                TNRAppDelegate::sharedInstance().updateFirebaseUserProperties();
            });
        });
}

void SettingsVC::switchChanged(const std::string& key) {
    bool on = switches_.at(key)->isOn();
    defaults().setBool(on, key);
    for (const auto& row : kSwitchRows)
        if (row.key == key && *row.event)
            TNRAnalyticsHelper::sharedInstance().logSettingName(row.event);
    if (key == "TNRiCloudSync") {
        if (on)
            TNRAppDelegate::sharedInstance().registerForCloudSync();
        else
            TNRAppDelegate::sharedInstance().unRegisterForCloudSync();
    }
}

void SettingsVC::styleChanged() {
    long index = style_->selectedSegmentIndex();
    if (auto window = TNRAppDelegate::sharedInstance().window())
        window->setOverrideUserInterfaceStyle(ui::UserInterfaceStyle(index));
    defaults().setInteger(index, "TNRInterfaceStyle");
    TNRAnalyticsHelper::sharedInstance().logSettingName("dark_mode");
}

void SettingsVC::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (ip.section == GeneralSection && ip.row == CloseAppRow) {
        // Ends through the orderly termination, so stores and the play position are saved.
        ui::Application::shared().requestTermination();
        return;
    }
    if (ip.section != AppInfoSection) return;
    auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
    switch (ip.row) {
        case 0:
            presentWebPage("tnr_menu_imprint", "legal");
            break;
        case 1:
            presentWebPage("tnr_text_signup_terms", "tc");
            break;
        case 2:
            presentWebPage("tnr_text_signup_privacy", "privacy");
            break;
        case 3:
            dismissViewControllerAnimated(true, [tabs] {
                if (tabs) tabs->loadPrivacyManagerIfCmpActive();
            });
            break;
        case 4:
            if (tabs) tabs->showFAQs();
            break;
        case 5:
            dismissViewControllerAnimated(true, [tabs] {
                if (tabs) tabs->showFeedback();
            });
            break;
        default:
            break;
    }
}

void SettingsVC::presentWebPage(const std::string& titleKey, const std::string& pageKey) {
    auto board = ui::Storyboard::storyboardWithName("Radio");
    auto vc =
        board ? board->instantiateViewControllerWithIdentifier(InternalWebViewController::kScene)
              : nullptr;
    auto* web = dynamic_cast<InternalWebViewController*>(vc.get());
    if (!web) return;
    web->setShowCloseButtonAndTitle(true);
    web->setupWithTitle(localized(titleKey), pageKey);
    vc->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
    presentViewController(vc, true);
}

}  // namespace tunora
