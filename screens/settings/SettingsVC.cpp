/*
 * Builds and runs the settings table in one of two shapes fixed at construction: a single header
 * cell with alarm and sleep-timer tiles, or the full list with the testers' sections. viewDidLoad
 * makes the cells once; the table callbacks then decide from isHeader_ and shouldShowTestOptions
 * how many show and how tall they are. A static table drives the switches: switchChanged stores a
 * value under the switch's key and starts what depends on it, with batch mode and test tags
 * handled apart. Observers added on appearing keep the content current and go on disappearing. As
 * closures use shared_from_this, a shared_ptr must own the controller before its view loads.
 */
#include "screens/settings/SettingsVC.h"
#include "screens/settings/CoveredScreen.h"

#include "backend/RadioRestAPI.h"
#include "backend/RemoteConfigIngest.h"
#include "backend/TNRAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/DateFormatter.h"
#include "foundation/Device.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/StringFormat.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRTrackingPermission.h"
#include "notify/NotificationSettings.h"
#include "notify/UserNotificationCenter.h"
#include "playback/AlarmManager.h"
#include "playback/SleepTimerManager.h"
#include "screens/settings/SettingsCells.h"
#include "services/Adjust.h"
#include "services/Airship.h"
#include "services/CallLog.h"
#include "services/Channel.h"
#include "services/ConsentManager.h"
#include "shell/InternalWebViewController.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/ManagedObject.h"
#include "toolkit/AppFeedback.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/AlertController.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/LongPressGestureRecognizer.h"
#include "ui/Pasteboard.h"
#include "ui/PopoverPresentationController.h"
#include "ui/SegmentedControl.h"
#include "ui/Storyboard.h"
#include "ui/Switch.h"
#include "ui/TabBar.h"
#include "ui/TableView.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/Window.h"

namespace tunora {

using settings::localized;
using settings::makeLabel;

namespace {

constexpr const char* kSettingsCopiedTitle = "Copied to Clipboard";
constexpr const char* kSettingsNotCopiedTitle = "Could not copy: no clipboard";

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

ui::Font bold(double size) { return UIFontRadio::tnr_offcBoldFont().fontWithSize(size); }

// The switches of the list: key, caption (a localisation key or a literal), section, row,
// setting event ("" none) and place in the row (0 the whole row, 1 its left and 2 its right
// half). The switches after the ordinary ones are the testers'.
struct SwitchRow {
    // Serves twice: as the user-defaults key the value is stored under and as the index into
    // switches_. It must therefore be unique in the table.
    const char* key;
    const char* caption;
    // Indexes straight into the cells that buildList has sized beforehand, without a bounds check,
    // so a new row also needs a larger count there or in kTestSectionRows.
    long section, row;
    // Logged by switchChanged each time the value changes, whichever way it went; the empty string
    // turns logging off for that switch.
    const char* event;
    // An entry with 2 must come directly after its partner with 1, because buildList finds the
    // left half by stepping back one entry.
    int half = 0;
};
// Identifies the batch switch in switches_, but switchChanged does not write it: the value goes
// inverted to RadioRestAPI instead.
constexpr const char* kBatchModeKey = "TNRNoBatchCalls";
// Handled apart in switchChanged, since this value is stored only once the user agrees to quit the
// app.
constexpr const char* kTestTagsKey = "TNRUseTestTags";
constexpr const char* kPrerollBackgroundKey = "TNRPrerollBackgroundEnabled";
// The order matters only for paired halves; otherwise section and row place each entry. The
// debugging section, for example, has ten entries for its nine rows, because the two entries of
// row 5 share one cell.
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
    {"TNRHapticFeedback", "Haptic Feedback", SettingsVC::GeneralSection, SettingsVC::HapticRow, ""},
    {"TNRNotifyDownloads", "tnr_label_settings_notifications_finished_downloads",
     SettingsVC::NotificationsSection, 0, ""},
    {"TNRShowPushDetails", "Show Debugging Alerts", SettingsVC::NotificationsSection, 1, ""},
    {kBatchModeKey, "Batch Mode", SettingsVC::ApiSection, SettingsVC::BatchModeRow, ""},
    {"TNRCallingAllStations", "Calling All Stations", SettingsVC::ApiSection,
     SettingsVC::CallingAllStationsRow, ""},
    {"TNRAnalyticsScreensFeedback", "Speak Screen Views", SettingsVC::DebuggingSection, 0, ""},
    {"TNRAnalyticsPlayFeedback", "Speak Play Events", SettingsVC::DebuggingSection, 1, ""},
    {"TNRAnalyticsBannerRequestsFeedback", "Speak Banner Requests", SettingsVC::DebuggingSection, 2,
     ""},
    {"TNRAnalyticsCMPFeedback", "Speak Consent Events", SettingsVC::DebuggingSection, 3, ""},
    {"TNRAnalyticsIDFAFeedback", "Speak Tracking Status", SettingsVC::DebuggingSection, 4, ""},
    {"TNRAnalyticsRemoteConfigFeedback", "Speak RC", SettingsVC::DebuggingSection, 5, "", 1},
    {"TNRAnalyticsModulesFeedback", "Speak Modules", SettingsVC::DebuggingSection, 5, "", 2},
    {"TNRFirebaseDebug", "", SettingsVC::DebuggingSection, 6, ""},
    {"TNRVisibleUserActionsSwitch", "Visible User Actions", SettingsVC::DebuggingSection, 7, ""},
    {"TNRFspAutoSwitch", "", SettingsVC::DebuggingSection, 8, ""},
    {kTestTagsKey, "", SettingsVC::TestTagsSection, SettingsVC::TestTagsSwitchRow, ""},
    {kPrerollBackgroundKey, "Pre-Rolls in Background", SettingsVC::TestTagsSection,
     SettingsVC::PrerollBackgroundRow, ""},
    {"TNRUsePrebidDebug", "Prebid Debug", SettingsVC::TestTagsSection, SettingsVC::PrebidRow, ""},
    {"TNRUseCMPDemo", "CMP Demo", SettingsVC::TestTagsSection, SettingsVC::CmpDemoRow, "", 1},
    {"TNRUseCMPStaging", "CMP Staging", SettingsVC::TestTagsSection, SettingsVC::CmpDemoRow, "", 2},
};
// Rows per section from the notifications section on (the app-info section has its own).
constexpr std::size_t kTestSectionRows[] = {2, 0, 3, 1, 9, 6};

// Title and text are passed to the alert as they stand, without localized, so the notice is German
// in every app language.
constexpr const char* kTestDeviceNoticeTitle = "Test-Ger\u00e4t";
constexpr const char* kTestDeviceNotice =
    "Solange die Test-Modus App auf dem Ger\u00e4t installiert ist, verh\u00e4lt sich diese App "
    "hier anders als normal. Dazu geh\u00f6ren u.\u00a0a. eigene Werte f\u00fcr teaser_carousel "
    "und cmp_active in der Remote-Config, _TEST-Tags f\u00fcr Werbung, zus\u00e4tzliche "
    "Optionen in den Settings hier, k\u00fcrzere Request-Intervalle, extra Info-Alerts und "
    "Long-Press-Gesten in Detail-Screens zum Anzeigen und Kopieren von IDs.";
// Lives for the whole process rather than in the controller, so opening the settings again does
// not repeat the notice.
bool testDeviceNoticeShown = false;

// Indexed by section number, so the order here must follow the section enum. The first two
// sections carry no title.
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

// The app-info section lies between the notifications section and the API section and is left out
// on purpose of this test: it stays visible to everyone. A section added after ApiSection counts
// as a testers' section automatically.
bool isTestSection(long s) {
    return s == SettingsVC::NotificationsSection || s >= SettingsVC::ApiSection;
}

// Builds a caption-only row that is meant to be tapped: there is no control in it, and
// didSelectRowAtIndexPath decides what a tap does.
std::shared_ptr<ui::TableViewCell> textRow(const std::string& text) {
    auto cell =
        settings::makeControlRow(makeLabel(text, bold(15), UIColorRadio::grey80Color()), nullptr);
    // Gives the tap visible feedback; didSelectRowAtIndexPath clears the highlight again.
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
    return cell;
}

// A row of two captioned switches side by side.
std::shared_ptr<ui::TableViewCell> twoSwitchRow(const std::shared_ptr<ui::Label>& leftCaption,
                                                const std::shared_ptr<ui::Switch>& left,
                                                const std::shared_ptr<ui::Label>& rightCaption,
                                                const std::shared_ptr<ui::Switch>& right) {
    // makeControlRow adds only the left caption, so the other three views are placed by hand
    // below. The layout is worked out for a cell 375 points wide and adapts through the
    // autoresizing masks.
    auto cell = settings::makeControlRow(leftCaption, nullptr);
    auto& content = *cell->contentView();
    double half = 375.0 / 2;
    // Both switches take the size measured on the left one. With a switch of 51 by 31, the left
    // caption spans 16 to 120.5 and its switch 128.5 to 179.5; the right caption spans 195.5 to
    // 304 and its switch 308 to 359. Both switches then sit 6.5 points from the top.
    auto size = left->sizeThatFits({half, 44});
    leftCaption->setFrame({16, 0, half - 16 - 16 - size.width, 44});
    left->setFrame({half - 8 - size.width, (44 - size.height) / 2, size.width, size.height});
    rightCaption->setFrame({half + 8, 0, half - 8 - 16 - size.width - 4, 44});
    right->setFrame({375 - 16 - size.width, (44 - size.height) / 2, size.width, size.height});
    for (auto* v : {leftCaption.get(), rightCaption.get()}) {
        v->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        v->setFont(bold(12));
    }
    // On a wider cell the left switch shares the extra space between its two margins, while the
    // right one keeps its 16 points from the trailing edge.
    left->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin |
                              ui::ViewAutoresizingFlexibleRightMargin);
    right->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    content.addSubview(left);
    content.addSubview(rightCaption);
    content.addSubview(right);
    return cell;
}

// A row that is one button, its title at the leading edge.
std::shared_ptr<ui::TableViewCell> buttonRow(const std::string& title,
                                             std::shared_ptr<ui::View>& out,
                                             std::function<void()> action) {
    // The button is only as large as its title, so a tap elsewhere in the row goes to the table
    // and not to the action.
    auto button = ui::Button::create();
    button->setTitle(title);
    button->setTitleColor(UIColorRadio::radioGreenColor());
    button->titleLabel()->setFont(bold(15));
    // The action lives as long as the button, which the controller holds both in its cell and
    // through out. An action holding the controller strongly would close an ownership cycle, so
    // callers pass one with a weak reference.
    button->addTarget(nullptr, ui::ControlEventTouchUpInside,
                      [action = std::move(action)](ui::Control&, unsigned) { action(); });
    // The empty label satisfies makeControlRow, which lays out a caption; the visible title
    // belongs to the button added afterwards.
    auto cell =
        settings::makeControlRow(makeLabel("", bold(15), UIColorRadio::grey80Color()), nullptr);
    auto size = button->sizeThatFits({375 - 32, 44});
    button->setFrame({16, (44 - size.height) / 2, size.width, size.height});
    cell->contentView()->addSubview(button);
    out = button;
    return cell;
}

}  // namespace

// Clears the process-wide flag so that several tests in one process can each see the notice.
void SettingsVC::resetTestDeviceNoticeForTesting() { testDeviceNoticeShown = false; }

SettingsVC::SettingsVC(bool isHeader)
    : ui::TableViewController(ui::TableViewStyle::Plain), isHeader_(isHeader) {}

// Covers a controller destroyed without viewWillDisappear having run. The observer blocks hold
// weak references and would do nothing, but their tokens would stay registered in the notification
// center.
SettingsVC::~SettingsVC() { removeObservers(); }

// Asked anew by every table callback instead of being cached, so the answer can change between two
// reloads while the cells stay the same.
bool SettingsVC::shouldShowTestOptions() const {
    return TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice();
}

void SettingsVC::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    setTitle(localized("tnr_pref_Settings"));
    tableView().setBounces(false);
    tableView().setSectionHeaderTopPadding(0);
    // The container places both tables below its own bar, clear of the safe area already.
    tableView().setContentInsetAdjustmentBehavior(
        ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    if (isHeader_)
        buildHeader();
    else
        buildList();
}

// Creates the only cell of the header shape. The value labels start empty; updateAlarm and
// updateSleepTimer fill them when the view is about to appear.
void SettingsVC::buildHeader() {
    auto cell = std::make_shared<ui::TableViewCell>();
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setFrame({0, 0, 375, kHeaderModeHeight});
    cell->contentView()->setFrame({0, 0, 375, kHeaderModeHeight});
    auto& bundle = foundation::Bundle::mainBundle();
    // The welcome text is a localised format whose placeholder receives the bundle name.
    welcomeLabel_ =
        makeLabel(foundation::stringWithFormat(localized("tnr_label_settings_welcome"),
                                               {bundle.objectForInfoDictionaryKey("CFBundleName")}),
                  bold(13), UIColorRadio::grey60Color());
    welcomeLabel_->setFrame({16, 6, 343, 18});
    welcomeLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    cell->contentView()->addSubview(welcomeLabel_);
    // Hands the value label back through the reference and creates a second line only when given a
    // pointer for it. The route is a member function pointer, called on the shared app delegate
    // when the tile is tapped.
    auto makeTile = [&](double x, const char* titleKey, std::shared_ptr<ui::Label>& value,
                        std::shared_ptr<ui::Label>* second, void (TNRAppDelegate::*route)()) {
        // Two tiles fill the 375 points: the left one spans 16 to 183.5 and the right one 191.5 to
        // 359, leaving a gap of 8 and the same margin of 16 on both sides.
        auto tile = ui::View::create({x, 28, 167.5, 84});
        tile->setBackgroundColor(UIColorRadio::grey100FixColor());
        tile->layer()->setCornerRadius(8);
        // The position tells left from right: at 16 the right margin is flexible, at 191.5 the
        // left one. With flexible widths as well, both tiles grow on a wider screen and the outer
        // margins stay fixed.
        tile->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                  (x > 100 ? ui::ViewAutoresizingFlexibleLeftMargin : 0u) |
                                  (x < 100 ? ui::ViewAutoresizingFlexibleRightMargin : 0u));
        auto title = makeLabel(localized(titleKey), bold(13), ui::Color::white());
        title->setFrame({12, 8, 143.5, 18});
        value = makeLabel("", bold(28), UIColorRadio::radioGreenColor());
        value->setFrame({12, 26, 143.5, 34});
        tile->addSubview(title);
        tile->addSubview(value);
        if (second) {
            *second = makeLabel("", bold(13), UIColorRadio::grey20Color());
            (*second)->setFrame({12, 60, 143.5, 18});
            tile->addSubview(*second);
        }
        // Runs after the optional second label has been added, so that one stretches with the tile
        // too.
        for (auto& v : tile->subviews()) v->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        tile->addGestureRecognizer(ui::TapGestureRecognizer::create(
            [route](auto&) { (TNRAppDelegate::sharedInstance().*route)(); }));
        cell->contentView()->addSubview(tile);
        return tile;
    };
    alarmTile_ = makeTile(16, "alarm clock title", currentAlarmLabel_, &currentAlarmStationLabel_,
                          &TNRAppDelegate::showAlarm);
    // The sleep timer has no station to name, hence no second label.
    sleepTimerTile_ = makeTile(191.5, "sleep timer title", currentSleepTimerLabel_, nullptr,
                               &TNRAppDelegate::showSleepTimer);
    ui::StaticTableSection header;
    header.cells = {cell};
    header.rowHeights = {kHeaderModeHeight};
    // The second, empty section matches the count of 2 that numberOfSectionsInTableView reports
    // for the header shape.
    setStaticSections({header, {}});
}

// Sizes the sections, fills them from the switch table, adds the rows without a switch and hands
// everything to the table at the end. Cells are created for the testers' sections even when these
// are hidden; numberOfRowsInSection keeps them out of sight.
void SettingsVC::buildList() {
    std::vector<ui::StaticTableSection> sections(SectionCount);
    auto& general = sections[GeneralSection].cells;
    // Seven slots: three switches, the close row, the style row and two blank rows.
    general.resize(7);
    sections[PodcastSection].cells.resize(3);
    // The app-info section is left empty here because its rows are appended further down; sizing
    // it now would put blank slots in front of them.
    for (long s = NotificationsSection; s < SectionCount; ++s)
        if (s != AppInfoSection)
            sections[std::size_t(s)].cells.resize(kTestSectionRows[s - NotificationsSection]);
    auto caption = [](const std::string& text) {
        return makeLabel(text, bold(15), UIColorRadio::grey80Color());
    };
    // Keeps each caption reachable by key, both for pairing two halves and for the labels whose
    // text changes later.
    std::map<std::string, std::shared_ptr<ui::Label>> captions;
    for (const auto& row : kSwitchRows) {
        auto control = ui::Switch::create();
        control->setOnTintColor(UIColorRadio::radioGreenColor());
        // A first value straight from the defaults. It is wrong for the batch switch, whose stored
        // meaning is inverted and which is set again after the loop.
        control->setOn(defaults().boolForKey(row.key));
        std::string key = row.key;
        control->addTarget(this, ui::ControlEventValueChanged,
                           [this, key](ui::Control&, unsigned) { switchChanged(key); });
        switches_[key] = control;
        auto label = caption(localized(row.caption));
        // The caption is a separate view, so the switch needs its own name for assistive
        // technology.
        control->setAccessibilityLabel(label->text());
        captions[key] = label;
        // A left half builds nothing yet; its cell stays empty until the right half arrives. In
        // debugging row 5, TNRAnalyticsRemoteConfigFeedback is only recorded, and
        // TNRAnalyticsModulesFeedback then builds the cell from both.
        auto& cell = sections[std::size_t(row.section)].cells[std::size_t(row.row)];
        if (row.half == 0)
            cell = settings::makeControlRow(label, control);
        else if (row.half == 2) {
            // Stepping back works because the loop variable is a reference into the array; with a
            // copy, the address would point nowhere useful.
            const auto& left = *(&row - 1);
            cell = twoSwitchRow(captions[left.key], switches_[left.key], label, control);
        }
    }
    // The batch switch shows batching on; its key stores the opposite.
    switches_[kBatchModeKey]->setOn(!RadioRestAPI::sharedInstance().batchCallsDisabled());
    // These keys must match the switch table letter for letter: indexing the map with an unknown
    // key would insert a null label, which is dereferenced later.
    downloadFinishedNotificationLabel_ = captions["TNRNotifyDownloads"];
    pushDebugAlertLabel_ = captions["TNRShowPushDetails"];
    firebaseDebugSwitchLabel_ = captions["TNRFirebaseDebug"];
    testTagSwitchLabel_ = captions[kTestTagsKey];
    fspAutoSwitchLabel_ = captions["TNRFspAutoSwitch"];
    // Both captions become whole sentences about the state at app start, so they get a smaller
    // font and a second line.
    for (auto* label : {firebaseDebugSwitchLabel_.get(), testTagSwitchLabel_.get()}) {
        label->setFont(bold(12));
        label->setNumberOfLines(2);
    }

    general[CloseAppRow] = textRow("Close app");
    style_ = ui::SegmentedControl::create({localized("tnr_label_settings_style_system"),
                                           localized("tnr_label_settings_style_light"),
                                           localized("tnr_label_settings_style_dark")});
    // The app-wide titles are white when selected and dark otherwise: the selection is
    // filled dark in both styles, and the other titles follow the style.
    style_->setSelectedSegmentTintColor(UIColorRadio::grey100FixColor());
    {
        // Starts from the attributes already in force and changes only the colour, so the font and
        // the rest of the app-wide look survive.
        ui::TextAttributes normal = style_->titleTextAttributesForState(ui::ControlStateNormal);
        normal.foregroundColor = UIColorRadio::grey100Color();
        style_->setTitleTextAttributes(normal, ui::ControlStateNormal);
    }
    // The stored style, not a fixed initial one: after a restart it shows what is applied.
    auto stored = defaults().objectForKey("TNRInterfaceStyle");
    // Segment numbers are the stored values: 0 system, 1 light, 2 dark. A missing or non-numeric
    // entry gives 0, and so does a number outside the range, such as 5.
    long index = stored.isNumber() ? long(stored.integerValue()) : 0;
    style_->setSelectedSegmentIndex(index >= 0 && index <= 2 ? index : 0);
    // Assistive technology, and the program's inspection, read the chosen style.
    style_->setAccessibilityValue(
        style_->titleForSegmentAtIndex(std::size_t(style_->selectedSegmentIndex())).value_or(""));
    style_->addTarget(this, ui::ControlEventValueChanged,
                      [this](ui::Control&, unsigned) { styleChanged(); });
    general[StyleRow] =
        settings::makeControlRow(caption(localized("tnr_label_settings_style")), style_);
    // Blank cells fill the two remaining slots. heightForRowAtIndexPath gives UnusedRow no height,
    // and CollapsedRow none while the test options show.
    for (long r : {long(CollapsedRow), long(UnusedRow)}) general[std::size_t(r)] = textRow("");
    // The order is a contract: didSelectRowAtIndexPath acts on these positions, 0 for the imprint
    // up to 5 for feedback, and heightForRowAtIndexPath expects the privacy manager at 3.
    for (const char* key : {"tnr_menu_imprint", "tnr_text_signup_terms", "tnr_text_signup_privacy",
                            "Privacy Manager", "tnr_menu_faq_s", "tnr_menu_feedback"})
        sections[AppInfoSection].cells.push_back(textRow(localized(key)));

    // The testers' rows without a switch of their own.
    auto apiCell = textRow("");
    // Shows the current API mode at the trailing edge; updateApiSwitcherLabel supplies the text.
    apiSwitchLabel_ = makeLabel("", bold(15), UIColorRadio::radioGreenColor());
    apiSwitchLabel_->setTextAlignment(ui::TextAlignment::Right);
    apiSwitchLabel_->setFrame({375 - 16 - 150, 0, 150, 44});
    apiSwitchLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    // Narrows the caption so that it ends at 196, short of the mode label, which begins at 209.
    apiCell->contentView()->subviews().front()->setFrame({16, 0, 180, 44});
    // The cast relies on textRow putting its caption label first in the content view. Adding the
    // mode label before this line is harmless only as long as the caption stays in front.
    static_cast<ui::Label&>(*apiCell->contentView()->subviews().front()).setText("API");
    apiCell->contentView()->addSubview(apiSwitchLabel_);
    // Kept as the anchor for the API sheet when it appears as a popover.
    apiSwitchCell_ = apiCell;
    sections[ApiSection].cells[ApiChooserRow] = apiCell;

    auto idsCell = settings::makeControlRow(caption(""), nullptr, kDeviceIdsRowHeight);
    idsCell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
    // The caption that makeControlRow created is reused as the multi-line identifier label, found
    // as the first subview.
    deviceIdsLabel_ = static_pointer_cast<ui::Label>(idsCell->contentView()->subviews().front());
    deviceIdsLabel_->setFont(bold(13));
    deviceIdsLabel_->setFrame({16, 8, 343, kDeviceIdsRowHeight - 16});
    sections[DeviceIdsSection].cells[0] = idsCell;

    // The controller owns the cells, and these own the closures, so a strong reference here would
    // keep the controller alive for good.
    auto weak = std::weak_ptr<SettingsVC>(std::static_pointer_cast<SettingsVC>(shared_from_this()));
    auto& tags = sections[TestTagsSection].cells;
    tags[CmpResetRow] = buttonRow("Reset Consent", cmpResetButton_, [weak] {
        if (auto self = weak.lock()) self->cmpReset();
    });
    tags[ClearLocalDataRow] = buttonRow("Clear Local Data", clearLocalDataButton_, [weak] {
        if (auto self = weak.lock()) self->clearLocalData();
    });

    // Has to come after all switches and labels exist, because
    // configureButtonsAndLabelsForTestDevices uses them without checking for null.
    if (shouldShowTestOptions()) configureButtonsAndLabelsForTestDevices();
    if (shouldShowAppIdentifiers()) updateDeviceIdsLabel();

    // The version footer; a 5 s press turns on the feedback attachments.
    auto& bundle = foundation::Bundle::mainBundle();
    auto footer = ui::View::create({0, 0, 375, 60});
    footerLabel_ = makeLabel(
        bundle.objectForInfoDictionaryKey("CFBundleName").stringValue() + " " +
            bundle.objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue() + " (" +
            bundle.objectForInfoDictionaryKey("CFBundleVersion").stringValue() + ")",
        bold(13), UIColorRadio::grey60Color());
    footerLabel_->setTextAlignment(ui::TextAlignment::Center);
    footerLabel_->setFrame({16, 16, 343, 28});
    footerLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    // The press recogniser below needs the label to receive touches.
    footerLabel_->setUserInteractionEnabled(true);
    auto press = ui::LongPressGestureRecognizer::create([weak](ui::GestureRecognizer& g) {
        // A long press reports further states while the finger moves and lifts; acting on the
        // first one alone makes one press copy once.
        if (g.state() != ui::GestureRecognizerState::Began) return;
        if (auto self = weak.lock()) self->enableFeedbackAttachments();
    });
    press->setMinimumPressDuration(kFooterPressSeconds);
    footerLabel_->addGestureRecognizer(press);
    footer->addSubview(footerLabel_);
    tableView().setTableFooterView(footer);
    // Moves the finished sections away, so nothing may touch the local vector after this.
    setStaticSections(std::move(sections));
}

// Must agree with the number of sections passed to setStaticSections by buildHeader or buildList.
long SettingsVC::numberOfSectionsInTableView(ui::TableView&) {
    return isHeader_ ? 2 : SectionCount;
}

// Hides sections by reporting no rows, which leaves the section numbers unchanged for every other
// method. The remaining sections report the count of their static cells.
long SettingsVC::numberOfRowsInSection(ui::TableView& table, long section) {
    if (section == EmptySection) return 0;
    if (section == HeaderSection) return isHeader_ ? 1 : 0;
    if (isTestSection(section) && !shouldShowTestOptions()) return 0;
    return ui::TableViewController::numberOfRowsInSection(table, section);
}

// Rows are hidden by giving them no height instead of removing them, so row numbers stay fixed for
// didSelectRowAtIndexPath.
double SettingsVC::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    bool test = shouldShowTestOptions();
    if (ip.section == GeneralSection) {
        if (ip.row == UnusedRow) return 0;
        if (test && ip.row == CollapsedRow) return 0;
        // Without the test options, only row 0 of the general section keeps its height.
        if (!test && ip.row >= 1) return 0;
    }
    // Row 3 is the privacy manager, useful only while TNRCmpActive is set. Collapsing it leaves
    // the FAQ at 4 and feedback at 5.
    if (ip.section == AppInfoSection && ip.row == 3 &&
        !foundation::UserDefaults::standardUserDefaults().boolForKey("TNRCmpActive"))
        return 0;
    // The identifier text runs over many lines and needs far more than the usual 44 points.
    if (ip.section == DeviceIdsSection && test) return 400;
    return isHeader_ ? kHeaderModeHeight : 44;
}

// A tenth of a point stands for no visible header, used for the empty section and for the testers'
// sections when they are hidden.
double SettingsVC::heightForHeaderInSection(ui::TableView&, long section) {
    if (section == EmptySection) return 0.1;
    if (isTestSection(section) && !shouldShowTestOptions()) return 0.1;
    if (section == HeaderSection) return isHeader_ ? 0.1 : 0.1;
    return 44;
}

std::optional<std::string> SettingsVC::titleForHeaderInSection(ui::TableView&, long section) {
    // Guards the array access below: section -1 or SectionCount yields an empty title instead of a
    // read out of bounds.
    if (section < 0 || section >= SectionCount) return std::string();
    if (isTestSection(section) && !shouldShowTestOptions()) return std::string();
    return localized(kSectionTitles[section]);
}

ui::View::Ptr SettingsVC::viewForHeaderInSection(ui::TableView& table, long section) {
    auto title = titleForHeaderInSection(table, section).value_or("");
    auto view = ui::View::create({0, 0, table.bounds().width(), 44});
    view->setBackgroundColor(UIColorRadio::grey5Color());
    auto label = makeLabel(title, bold(13), UIColorRadio::grey60Color());
    // Puts the title at the bottom of the 44-point header: it starts at 16, is 20 high and leaves
    // 8 below.
    label->setFrame({16, 44 - 8 - 20, table.bounds().width() - 32, 20});
    label->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    view->addSubview(label);
    return view;
}

// Refreshes everything first, because the observers were gone while the screen was away and may
// have missed changes.
void SettingsVC::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    updateAlarm();
    updateSleepTimer();
    updateDownloadNotificationSwitch();
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto weak = std::weak_ptr<SettingsVC>(std::static_pointer_cast<SettingsVC>(shared_from_this()));
    using Delivery = foundation::NotificationCenter::Delivery;
    // Prevents double registration if the view appears twice in a row; removeObservers empties the
    // list and so allows registering again.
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
    // The user may change the notification permission in the system settings while the app is in
    // the background, so the switch is checked again on return.
    if (!foregroundObserver_)
        foregroundObserver_ = center.addObserver(ui::Application::WillEnterForegroundNotification,
                                                 nullptr, Delivery::MainQueue, [weak](const auto&) {
                                                     if (auto s = weak.lock())
                                                         s->updateDownloadNotificationSwitch();
                                                 });
}

void SettingsVC::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    // Reports this screen as the visible one; viewWillDisappear gives the place back to the screen
    // it covered.
    CoveredScreen::logAppeared(analyticsScreenName());
    showTestDeviceNoticeOncePerRun();
    if (!remoteConfigObserver_) {
        auto weak =
            std::weak_ptr<SettingsVC>(std::static_pointer_cast<SettingsVC>(shared_from_this()));
        remoteConfigObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
            RemoteConfigIngest::kRemoteConfigChangedNotification, nullptr,
            foundation::NotificationCenter::Delivery::MainQueue, [weak](const auto&) {
                // Remote values can alter what the testers' rows show, such as the FSP seconds. In
                // the header shape the call returns at once.
                if (auto self = weak.lock()) self->configureButtonsAndLabelsForTestDevices();
            });
    }
}

void SettingsVC::showTestDeviceNoticeOncePerRun() {
    if (testDeviceNoticeShown) return;
    // Set before the device check, so the decision is made once per run even when no notice is
    // due.
    testDeviceNoticeShown = true;
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    // The notice is for test devices running an ordinary build; a debug run does not get it.
    if (hub.isDebugRun() || !hub.isTestDevice()) return;
    AppFeedback::sharedInstance().showAlertWithTitle(std::string(kTestDeviceNoticeTitle),
                                                     std::string(kTestDeviceNotice));
}

void SettingsVC::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    CoveredScreen::giveBack(coveredScreenName_, coveredModuleName_);
    removeObservers();
    // Sent on leaving, when the changes made on this screen are complete.
    TNRAppDelegate::sharedInstance().updateFirebaseUserProperties();
}

// May run more than once, as both viewWillDisappear and the destructor call it: tokens are reset
// after removal, so a second pass finds nothing to remove.
void SettingsVC::removeObservers() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (auto& token : observers_) center.removeObserver(token);
    observers_.clear();
    if (foregroundObserver_) center.removeObserver(foregroundObserver_);
    foregroundObserver_ = {};
    if (remoteConfigObserver_) center.removeObserver(remoteConfigObserver_);
    remoteConfigObserver_ = {};
}

void SettingsVC::updateAlarm() {
    // The label exists only in the header shape. The station label is created together with it, so
    // this one check covers both.
    if (!currentAlarmLabel_) return;
    auto& alarm = AlarmManager::sharedInstance();
    bool armed = alarm.alarmIsActive();
    currentAlarmLabel_->setHidden(!armed);
    currentAlarmStationLabel_->setHidden(!armed);
    // Hidden labels keep their old text; it is replaced when an alarm is active again.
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
    // Null in the list shape, which has no tiles.
    if (!currentSleepTimerLabel_) return;
    auto& timer = SleepTimerManager::sharedInstance();
    currentSleepTimerLabel_->setHidden(!timer.timerIsRunning());
    if (timer.timerIsRunning()) currentSleepTimerLabel_->setText(timer.currentTimeString());
}

// Brings the stored opt-in and the download switch in line with the system permission. It only
// ever turns the switch off: a permission granted again does not restore an earlier choice.
void SettingsVC::updateDownloadNotificationSwitch() {
    auto weak = std::weak_ptr<SettingsVC>(std::static_pointer_cast<SettingsVC>(shared_from_this()));
    notify::UserNotificationCenter::currentNotificationCenter()
        .getNotificationSettingsWithCompletionHandler([weak](notify::NotificationSettings s) {
            // Only an explicit refusal counts. A user who has not been asked yet is stored as
            // opted in.
            bool denied = s.authorizationStatus == notify::AuthorizationStatus::Denied;
            // The answer comes on a background queue; defaults and the switch belong to the
            // main thread.
            foundation::RunLoop::main().async([weak, denied] {
                // The defaults are written even if the controller has gone in the meantime; only
                // the switch needs it to be alive.
                defaults().setBool(!denied, "TNRPushOptIn");
                if (denied) {
                    defaults().setBool(false, "TNRNotifyDownloads");
                    // The header shape has no switches, hence the lookup before the access.
                    if (auto self = weak.lock();
                        self && self->switches_.count("TNRNotifyDownloads"))
                        self->switches_["TNRNotifyDownloads"]->setOn(false);
                }
                TNRAppDelegate::sharedInstance().updateFirebaseUserProperties();
            });
        });
}

// Receives the key bound to the control in buildList, so the lookup succeeds for every switch
// there; an unknown key would throw.
void SettingsVC::switchChanged(const std::string& key) {
    bool on = switches_.at(key)->isOn();
    auto& app = TNRAppDelegate::sharedInstance();
    // Leaves before the general write below, since the value may be stored only after the user
    // confirms quitting.
    if (key == kTestTagsKey) return testTagSwitchChanged();
    if (key == kBatchModeKey) {
        auto& api = RadioRestAPI::sharedInstance();
        // The switch says batching on while the API takes a disable flag, so switching on passes
        // false. Resetting the throttling and dropping the search results lets the next requests
        // run in the new mode.
        api.disableBatchCalls(!on);
        api.resetThrottlingForAllURLs();
        EntityManager::sharedInstance().removeSearchResults();
        return;
    }
    // Stored before the follow-up calls, none of which is passed the new value.
    defaults().setBool(on, key);
    // Compares text, as the key is a std::string. Changing TNRAutoPlay logs "autoplay", while
    // TNRHapticFeedback has an empty event and logs nothing.
    for (const auto& row : kSwitchRows)
        if (row.key == key && *row.event)
            TNRAnalyticsHelper::sharedInstance().logSettingName(row.event);
    if (key == "TNRiCloudSync") {
        if (on)
            app.registerForCloudSync();
        else
            app.unRegisterForCloudSync();
    } else if (key == "TNRCallingAllStations") {
        // Only switching on fetches the stations; switching off just stores the value.
        if (on) RadioRestAPI::sharedInstance().fetchAllRadioSubdomains();
    } else if (key == "TNRVisibleUserActionsSwitch") {
        app.configureVisibleUserActions();
    } else if (key == "TNRUseCMPDemo" || key == "TNRUseCMPStaging") {
        if (auto tabs = app.tabBarController()) tabs->configureConsentVC();
    } else if (key == "TNRNotifyDownloads") {
        // Finished downloads are announced by notifications, so the permission is requested when
        // the switch is turned on.
        if (on) ensurePushPermission();
    }
}

// Asks for alert permission and, when refused, takes the user to the settings. iOS does not repeat
// its prompt after a refusal, so that is the only place left to change it.
void SettingsVC::ensurePushPermission() {
    notify::UserNotificationCenter::currentNotificationCenter().requestAuthorizationWithOptions(
        notify::AuthorizationOptionAlert, [](bool granted, auto&&) {
            if (granted) return;
            // The answer can arrive off the main thread, while opening the settings is
            // user-interface work.
            foundation::RunLoop::main().async([] { AppFeedback::sharedInstance().openSettings(); });
        });
    // Runs immediately, without waiting for the answer to the request above.
    TNRAppDelegate::sharedInstance().requestPushAuthorizationAndRegisterCategories();
}

void SettingsVC::testTagSwitchChanged() {
    // Read before the dismissal and captured by value, so neither the alert nor its action needs
    // the controller, which may be gone by then.
    bool on = switches_.at(kTestTagsKey)->isOn();
    dismissViewControllerAnimated(true, [on] {
        AppFeedback::sharedInstance().showAlertWithTitle(
            localized("Close App"), localized("Test-tag change takes effect after app restart"),
            ui::AlertControllerStyle::Alert, "Quit", ui::AlertActionStyle::Destructive, true, [on] {
                // The order matters: the value is stored and synchronised first, then the app
                // ends, so the next start finds it.
                defaults().setBool(on, kTestTagsKey);
                defaults().synchronize();
                ui::Application::shared().requestTermination();
            });
    });
}

void SettingsVC::systemClosesApp() {
    // Ends through the orderly termination, so stores and the play position are saved.
    ui::Application::shared().requestTermination();
}

// Brings the testers' rows in line with the stored state, both when the list is built and whenever
// the remote config changes. The guard covers the header shape, which has neither switches nor
// these labels.
void SettingsVC::configureButtonsAndLabelsForTestDevices() {
    if (isHeader_ || switches_.empty()) return;
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    for (const auto& row : kSwitchRows) {
        // Of the general section only the haptic switch is refreshed; the podcast switches are
        // passed over altogether.
        if (row.section == GeneralSection && row.row != HapticRow) continue;
        if (row.section == PodcastSection) continue;
        switches_[row.key]->setOn(defaults().boolForKey(row.key));
    }
    // Has to follow the loop, which has just set this switch from the raw key and thus the wrong
    // way round.
    switches_[kBatchModeKey]->setOn(!RadioRestAPI::sharedInstance().batchCallsDisabled());
    // The analytics hub decides the effective value, so its answer replaces the plain stored one.
    switches_[kPrerollBackgroundKey]->setOn(hub.prerollCanPlayInBackground());
    fspAutoSwitchLabel_->setText(foundation::stringWithFormat(
        "FSP Auto Switch Seconds: %@", {defaults().objectForKey("TNRFspAutoSwitchSeconds")}));
    downloadFinishedNotificationLabel_->setText(
        localized("tnr_label_settings_notifications_finished_downloads"));
    pushDebugAlertLabel_->setText(localized("Show Debugging Alerts"));
    // The caption tells what has applied since app start, the switch what will apply after the
    // next one. Turned on during a run that began without it, the switch is on while the text
    // still says inactive.
    firebaseDebugSwitchLabel_->setText(
        defaults().boolForKey("TNRFirebaseDebugWasSetOnAppStart")
            ? "Firebase Debug active, switch value used after restart"
            : "Currently Firebase Debug inactive, switch value used after restart");
    testTagSwitchLabel_->setText(defaults().boolForKey("TNRUseTestTagsWasSetOnAppStart")
                                     ? "Currently active, switch value used after restart"
                                     : "Currently inactive, switch value used after restart");
    updateApiSwitcherLabel();
}

void SettingsVC::updateApiSwitcherLabel() {
    // The label is missing in the header shape, but the tab bar below is coloured all the same.
    if (apiSwitchLabel_) apiSwitchLabel_->setText(TNRAPI::currentAPIMode());
    auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
    if (!tabs) return;
    // A backend other than production shows on every screen.
    auto color = RadioRestAPI::sharedInstance().isUsingLiveAPI() ? UIColorRadio::grey100FixColor()
                                                                 : ui::Color::white(1.0 / 3);
    tabs->tabBar().setBackgroundColor(color);
}

// Offers the backends and, after a choice, sets the mode, updates the label and tab bar, and
// clears what belongs to the previous one.
void SettingsVC::showApiSelector() {
    auto sheet = ui::AlertController::create(localized("Choose API"), std::nullopt,
                                             ui::AlertControllerStyle::ActionSheet);
    auto weak = std::weak_ptr<SettingsVC>(std::static_pointer_cast<SettingsVC>(shared_from_this()));
    // Lifts the request throttling and drops stored search results, so the next requests are not
    // held back or answered from the previous backend. Cancel runs it too.
    auto reset = [] {
        RadioRestAPI::sharedInstance().resetThrottlingForAllURLs();
        EntityManager::sharedInstance().removeSearchResults();
    };
    sheet->addAction(ui::AlertAction::create(
        localized("tnr_btn_cancel"), ui::AlertActionStyle::Cancel, [reset](auto&) { reset(); }));
    for (long long mode : {0LL, 1LL})
        sheet->addAction(ui::AlertAction::create(mode == 0 ? "Production" : "Radio Beta",
                                                 ui::AlertActionStyle::Default,
                                                 [weak, reset, mode](auto&) {
                                                     // Comes first, because updateApiSwitcherLabel reads
                                                     // the mode back. The mode is set even if the
                                                     // controller no longer exists; only the label needs
                                                     // it.
                                                     TNRAPI::setAPIMode(mode);
                                                     if (auto self = weak.lock())
                                                         self->updateApiSwitcherLabel();
                                                     reset();
                                                 }));
    // An action sheet on an iPad is shown as a popover and needs an anchor. The cell's frame is
    // measured in the table, so the table is the source view.
    if (foundation::Device::currentDevice().userInterfaceIdiom() ==
            foundation::Device::UserInterfaceIdiom::Pad &&
        apiSwitchCell_) {
        sheet->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
        if (auto* popover = sheet->popoverPresentationController()) {
            popover->setSourceView(
                std::static_pointer_cast<ui::View>(tableView().shared_from_this()));
            popover->setSourceRect(apiSwitchCell_->frame());
        }
    }
    presentViewController(sheet, true);
}

// Collects the identifiers into one text, used for the label, the clipboard and the toast, and in
// shortened form for the log.
std::string SettingsVC::allDeviceIds(bool redacted) {
    // A missing identifier appears as a question mark in both forms, so its heading never stands
    // without a value.
    auto shown = [redacted](std::string id) {
        if (id.empty()) return std::string("?");
        return redacted ? services::redactedIdentifier(id) : id;
    };
    std::string channel;
    // The channel is asked for only after Airship has started; until then it stays empty and
    // appears as a question mark.
    if (services::Airship::isFlying()) channel = services::Airship::shared().channel().identifier();
    auto token = defaults().objectForKey("pushTokenString");
    auto environment = defaults().objectForKey("TNRAdjustEnvironment");
    auto vendor = foundation::Device::currentDevice().identifierForVendor();
    const char* nbsp = "\u00a0";
    std::string text =
        "Airship-Channel \r\n" + shown(channel) + "\r\n\r\nPush-Token \r\n" +
        shown(token.isString() ? token.stringValue() : "") + nbsp + "(" +
        (TNRAnalyticsHelper::sharedInstance().isDebugRun() ? "sandbox" : "production") +
        ")\r\n\r\n";
    // A missing or empty Adjust environment is shown as "n/a". The IDFA bypasses the helper above
    // and appears as TNRTrackingPermission returns it, shortened if requested.
    text +=
        "Adjust-AdID \r\n" + shown(services::Adjust::adid()) + nbsp + "(" +
        (environment.isString() && !environment.stringValue().empty() ? environment.stringValue()
                                                                      : std::string("n/a")) +
        ")\r\n\r\nIDFV \r\n" + shown(vendor.value_or("")) + "\r\n\r\nIDFA \r\n" +
        (redacted ? services::redactedIdentifier(TNRTrackingPermission::sharedInstance().idfa())
                  : TNRTrackingPermission::sharedInstance().idfa());
    return text;
}

void SettingsVC::updateDeviceIdsLabel() {
    if (!deviceIdsLabel_) return;
    // Zero lifts the line limit, and wrapping by character lets long identifiers break, as they
    // contain no spaces.
    deviceIdsLabel_->setNumberOfLines(0);
    deviceIdsLabel_->setLineBreakMode(ui::LineBreakMode::ByCharWrapping);
    deviceIdsLabel_->setText(allDeviceIds());
    // From the top of its tall row, not centred in it.
    auto frame = deviceIdsLabel_->frame();
    // Measured after the text is set. The height is capped at the row height less 16, which leaves
    // 8 points above and below.
    auto fits = deviceIdsLabel_->sizeThatFits({frame.width(), kDeviceIdsRowHeight - 16});
    deviceIdsLabel_->setFrame(
        {frame.minX(), 8, frame.width(), std::min(fits.height, kDeviceIdsRowHeight - 16)});
}

void SettingsVC::copyDeviceIdsToClipboard() {
    auto text = allDeviceIds();
    ui::Pasteboard::general().setString(text);
    // Said copied only when the desktop's clipboard took it.
    const bool copied = ui::Pasteboard::general().lastCopyReachedDesktop();
    // Success and failure differ in the haptic type as well as in the toast title, while the toast
    // shows the identifiers either way, so they can still be read when copying failed.
    AppFeedback::sharedInstance().hapticFeedbackType(copied ? 0 : 2, true);
    TNRAppDelegate::sharedInstance().showToast(
        text, 5, localized(copied ? kSettingsCopiedTitle : kSettingsNotCopiedTitle), nullptr);
    // The identifiers go to the log shortened, as the service clients log them.
    settings::generalLog().debug("Device IDs: " + allDeviceIds(true));
}

// Reached by the long press on the version footer. It confirms the press, sets the flag and then
// copies the identifiers, which brings a second haptic signal and the toast.
void SettingsVC::enableFeedbackAttachments() {
    AppFeedback::sharedInstance().hapticFeedbackType(0, true);
    defaults().setBool(true, "TNRFeedbackAttachments");
    copyDeviceIdsToClipboard();
}

// Takes effect at once, unlike clearLocalData, which mostly prepares the next start.
void SettingsVC::cmpReset() { services::ConsentManager::clearAllData(); }

// Sets flags for the next start to act on; only the three stored Firebase lists and the request
// throttling are cleared immediately.
void SettingsVC::clearLocalData() {
    defaults().setBool(true, "TNRClearLocalDataOnAppStart");
    defaults().setBool(true, "TNRForceRemoteConfigUpdateOnNextStart");
    for (const char* key :
         {"TNRCurrentLocalFirebaseHighlights", "TNRCurrentLocalFirebaseInterestRadioLists",
          "TNRCurrentLocalFirebaseInterestPodcastLists"})
        defaults().removeObjectForKey(key);
    RadioRestAPI::sharedInstance().resetThrottlingForAllURLs();
    defaults().setBool(true, "NeedToImportFavorites");
    // Writes the flags out now, so they are not lost if the app is killed before its next start.
    defaults().synchronize();
    dismissViewControllerAnimated(true, [] {
        TNRAppDelegate::sharedInstance().showToast(
            "Data will be erased on next cold start", 10, "OK",
            ui::Image::systemImageNamed("eraser.line.dashed"));
    });
}

void SettingsVC::scrollViewDidScroll(ui::ScrollView& scroll) {
    // One colour at the very top and another as soon as the list has moved: offset 0 gives
    // grey100Fix, offset 1 gives grey5.
    auto color =
        scroll.contentOffset().y > 0 ? UIColorRadio::grey5Color() : UIColorRadio::grey100FixColor();
    // Scrolling calls this continuously, so the view is touched only when the colour really
    // changes.
    if (shownBackground_ == color) return;
    shownBackground_ = color;
    view()->setBackgroundColor(color);
}

// Applies the style to the whole window at once and stores it for buildList to read back on the
// next launch.
void SettingsVC::styleChanged() {
    long index = style_->selectedSegmentIndex();
    style_->setAccessibilityValue(style_->titleForSegmentAtIndex(std::size_t(index)).value_or(""));
    // The segment number is cast directly, so the segments must keep the order of the style enum:
    // system, light, dark. Without a window the choice is still stored.
    if (auto window = TNRAppDelegate::sharedInstance().window())
        window->setOverrideUserInterfaceStyle(ui::UserInterfaceStyle(index));
    defaults().setInteger(index, "TNRInterfaceStyle");
    TNRAnalyticsHelper::sharedInstance().logSettingName("dark_mode");
}

// Dispatches by section first. Any row of the API section opens the selector, and any row of the
// device section copies the identifiers; only the app-info section distinguishes rows.
void SettingsVC::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (ip.section == GeneralSection && ip.row == CloseAppRow) return systemClosesApp();
    if (ip.section == ApiSection) return showApiSelector();
    if (ip.section == DeviceIdsSection) return copyDeviceIdsToClipboard();
    if (ip.section != AppInfoSection) return;
    auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
    // The numbers follow the order in which buildList appends the app-info rows; moving a row
    // there means moving its case here.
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
            // The tab bar controller opens the next screen, so the settings close first. The
            // closure holds the tab bar controller and not this one, which may be destroyed by
            // then.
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

// Loads the web screen from the storyboard, configures it and presents it over the settings. The
// title is a localisation key, while the page key is handed on unchanged.
void SettingsVC::presentWebPage(const std::string& titleKey, const std::string& pageKey) {
    auto board = ui::Storyboard::storyboardWithName("Radio");
    auto vc =
        board ? board->instantiateViewControllerWithIdentifier(InternalWebViewController::kScene)
              : nullptr;
    auto* web = dynamic_cast<InternalWebViewController*>(vc.get());
    // One check covers three failures: no storyboard, no such scene, or a scene of another class.
    // The cast of a null pointer gives null, and the tap then does nothing.
    if (!web) return;
    web->setShowCloseButtonAndTitle(true);
    web->setupWithTitle(localized(titleKey), pageKey);
    vc->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
    presentViewController(vc, true);
}

}  // namespace tunora
