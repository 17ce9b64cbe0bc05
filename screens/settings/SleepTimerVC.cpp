/*
 * Shows the shared sleep timer and lets the listener change it. The length and running state live
 * in SleepTimerManager, not here: the slider and switch write to the manager, and the update
 * methods then read it back into the labels. While the screen is visible, a notification from the
 * manager drives the countdown text, and a timer that has ended also turns the switch off.
 * Analytics go out when the switch is used, once the slider has rested, and on leaving, when the
 * screen and module names found at load are handed back.
 */
#include "screens/settings/SleepTimerVC.h"
#include "screens/settings/CoveredScreen.h"

#include "foundation/Log.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/Player.h"
#include "playback/SleepTimerManager.h"
#include "screens/settings/SettingsCells.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Slider.h"
#include "ui/Switch.h"
#include "ui/TableView.h"

namespace tunora {

using settings::localized;
using settings::makeLabel;

SleepTimerVC::SleepTimerVC() : ui::TableViewController(ui::TableViewStyle::Plain) {}

// Covers a screen destroyed without viewWillDisappear having removed the observer; observing_
// tells whether the token is still registered. A pending slider event is cancelled with the screen
// and is not sent.
SleepTimerVC::~SleepTimerVC() {
    if (sliderEventTimer_) sliderEventTimer_->invalidate();
    if (observing_)
        foundation::NotificationCenter::defaultCenter().removeObserver(sleepTimerObserver_);
    settings::generalLog().debug("sleepTimerVC dealloc");
}

void SleepTimerVC::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    setTitle(localized("tnr_label_sleeptimer"));
    settings::addCloseButton(*this);
    tableView().setBounces(false);
    tableView().setTableFooterView(std::make_shared<ui::View>());

    // A length already held by the manager is kept. Only zero is replaced, by 900 seconds (15
    // minutes), or by 3 seconds when the short-timer key is set.
    auto& manager = SleepTimerManager::sharedInstance();
    if (manager.userSeconds() == 0) {
        auto shortTimer =
            foundation::UserDefaults::standardUserDefaults().objectForKey(kShortSleepTimerKey);
        manager.setUserSeconds(shortTimer.boolValue() ? 3 : 900);
    }

    // Header: the remaining time in large type, the icon and the state text.
    auto header = std::make_shared<ui::TableViewCell>();
    header->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    header->setFrame({0, 0, 375, 200});
    header->contentView()->setFrame({0, 0, 375, 200});
    currentTimeLabel_ = makeLabel("", UIFontRadio::tnr_offcBoldFont().fontWithSize(64),
                                  UIColorRadio::grey20Color());
    currentTimeLabel_->setTextAlignment(ui::TextAlignment::Center);
    // The frames assume a width of 375 with margins of 16 (16 + 343 + 16); the autoresizing masks
    // adapt them to the real width.
    currentTimeLabel_->setFrame({16, 40, 343, 80});
    currentTimeLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    timerIsActiveIcon_ =
        std::make_shared<ui::ImageView>(ui::Image::systemImageNamed("powersleep", 17));
    timerIsActiveIcon_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin |
                                            ui::ViewAutoresizingFlexibleRightMargin);
    timerIsActiveLabel_ = makeLabel("", UIFontRadio::tnr_offcBoldFont().fontWithSize(17),
                                    UIColorRadio::grey20Color());
    timerIsActiveLabel_->setTextAlignment(ui::TextAlignment::Center);
    timerIsActiveLabel_->setFrame({16, 130, 343, 36});
    timerIsActiveLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    for (auto v : {std::static_pointer_cast<ui::View>(currentTimeLabel_),
                   std::static_pointer_cast<ui::View>(timerIsActiveLabel_),
                   std::static_pointer_cast<ui::View>(timerIsActiveIcon_)})
        header->contentView()->addSubview(v);

    // The on/off row.
    activateTimerLabel_ =
        makeLabel(localized("tnr_label_sleeptimer_activate"),
                  UIFontRadio::tnr_offcBoldFont().fontWithSize(15), UIColorRadio::grey80Color());
    timerSwitch_ = ui::Switch::create();
    timerSwitch_->setOnTintColor(UIColorRadio::radioGreenColor());
    // The target captures a plain this, which holds because the switch is a member of the screen
    // and the screen registers itself as the target.
    timerSwitch_->addTarget(this, ui::ControlEventValueChanged,
                            [this](ui::Control&, unsigned) { timerSwitchValueChanged(); });
    auto switchRow = settings::makeControlRow(activateTimerLabel_, timerSwitch_);

    // The length row: caption, minutes and the slider below them.
    timeOverLabel_ =
        makeLabel(localized("tnr_label_sleeptimer_timeover_in"),
                  UIFontRadio::tnr_offcBoldFont().fontWithSize(15), UIColorRadio::grey80Color());
    userTimeLabel_ = makeLabel("", UIFontRadio::tnr_offcBoldFont().fontWithSize(15),
                               UIColorRadio::grey80Color());
    userTimeLabel_->setTextAlignment(ui::TextAlignment::Right);
    // The row gets no control of its own, since the minutes label and the slider are added by
    // hand. In its height of 96 the texts take the top 44 points and the slider runs from 48 to
    // 84.
    auto lengthRow = settings::makeControlRow(timeOverLabel_, nullptr, 96);
    timeOverLabel_->setFrame({16, 0, 200, 44});
    userTimeLabel_->setFrame({175, 0, 184, 44});
    userTimeLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    lengthRow->contentView()->addSubview(userTimeLabel_);
    timerSlider_ = ui::Slider::create({16, 48, 343, 36});
    timerSlider_->setAccessibilityLabel(timeOverLabel_->text());
    timerSlider_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    timerSlider_->setMinimumValue(0);
    // Two hours, which makes 24 steps of 300 seconds in sliderValueChanged.
    timerSlider_->setMaximumValue(7200);
    timerSlider_->setMinimumTrackTintColor(UIColorRadio::radioGreenColor());
    timerSlider_->addTarget(this, ui::ControlEventValueChanged,
                            [this](ui::Control&, unsigned) { sliderValueChanged(); });
    lengthRow->contentView()->addSubview(timerSlider_);

    // The second list holds the row heights in the order of the cells, so a row added or moved
    // must change both lists.
    setStaticSections({ui::StaticTableSection{{header, switchRow, lengthRow}, {200, 44, 96}}});

    // The controls take their state from the manager, so a timer started earlier shows as running.
    // This must follow the creation of every control, because the update methods dereference the
    // labels, the icon and the switch without a check.
    timerSwitch_->setOn(manager.timerIsRunning());
    timerSlider_->setValue(float(manager.userSeconds()));
    updateCurrentTime();
    updateCurrentTimeStyle();
    updateUserTime();

    auto& hub = TNRAnalyticsHelper::sharedInstance();
    // Read at load, before viewDidAppear reports this screen's own name, so that viewWillDisappear
    // can give back the names of the screen underneath.
    coveredScreenName_ = hub.usedAnalyticsScreen();
    coveredModuleName_ = hub.usedAnalyticsModule();
}

void SleepTimerVC::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    settings::styleNavigationBar(*this);
    if (!observing_) {
        // The observer holds the screen weakly, so the notification centre does not keep it alive.
        // shared_from_this needs the screen to be owned by a shared_ptr already, which rules out
        // registering in the constructor.
        auto weak =
            std::weak_ptr<SleepTimerVC>(std::static_pointer_cast<SleepTimerVC>(shared_from_this()));
        sleepTimerObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
            SleepTimerManager::SleepTimerUpdateNotification, nullptr,
            foundation::NotificationCenter::Delivery::MainQueue, [weak](const auto&) {
                if (auto self = weak.lock()) self->updateCurrentTime();
            });
        observing_ = true;
    }
    updateCurrentTimeStyle();
}

void SleepTimerVC::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    CoveredScreen::logAppeared(analyticsScreenName());
    updateCurrentTimeStyle();
}

void SleepTimerVC::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    CoveredScreen::giveBack(coveredScreenName_, coveredModuleName_);
    if (observing_) {
        foundation::NotificationCenter::defaultCenter().removeObserver(sleepTimerObserver_);
        observing_ = false;
    }
    logSleeptimerSettingsWithFirebase();
}

// Runs on each manager notification and after each change by the listener. A timer found stopped
// also resets the switch and the colours, which is how the screen notices that the countdown ran
// out. The start of a timer is not restyled here; timerSwitchValueChanged does that itself.
void SleepTimerVC::updateCurrentTime() {
    auto& manager = SleepTimerManager::sharedInstance();
    currentTimeLabel_->setText(manager.currentTimeString());
    if (!manager.timerIsRunning()) {
        timerSwitch_->setOn(false);
        updateCurrentTimeStyle();
    }
}

void SleepTimerVC::updateCurrentTimeStyle() {
    bool running = SleepTimerManager::sharedInstance().timerIsRunning();
    auto color = running ? UIColorRadio::radioGreenColor() : UIColorRadio::grey20Color();
    currentTimeLabel_->setTextColor(color);
    timerIsActiveLabel_->setTextColor(color);
    timerIsActiveIcon_->setTintColor(color);
    timerIsActiveLabel_->setText(
        localized(running ? "tnr_label_sleeptimer_active" : "tnr_label_sleeptimer"));
    // Done after the text is set, because the two states show different texts and the icon is
    // placed relative to the label.
    settings::placeIconBeforeCentredText(*timerIsActiveIcon_, *timerIsActiveLabel_);
    tableView().setNeedsLayout();
}

void SleepTimerVC::updateUserTime() {
    userTimeLabel_->setText(SleepTimerManager::sharedInstance().userMinutesString());
}

void SleepTimerVC::sliderValueChanged() {
    auto& manager = SleepTimerManager::sharedInstance();
    // Five-minute steps; below the first step the shortest length is one minute.
    auto seconds = std::int32_t(timerSlider_->value() / 300) * 300;
    manager.setUserSeconds(seconds);
    if (manager.userSeconds() == 0) manager.setUserSeconds(60);
    updateCurrentTime();
    updateUserTime();
    trackSliderChanged();
}

// Each movement cancels the waiting event and starts the delay again, so one drag sends a single
// event, kSliderEventDelay after its last change.
void SleepTimerVC::trackSliderChanged() {
    if (sliderEventTimer_) sliderEventTimer_->invalidate();
    auto weak =
        std::weak_ptr<SleepTimerVC>(std::static_pointer_cast<SleepTimerVC>(shared_from_this()));
    sliderEventTimer_ =
        foundation::Timer::scheduledTimer(kSliderEventDelay, false, [weak](auto&&...) {
            if (auto self = weak.lock()) self->deboundedTrackSliderChanged();
        });
}

void SleepTimerVC::deboundedTrackSliderChanged() {
    sliderEventTimer_.reset();
    TNRAnalyticsHelper::sharedInstance().logSettingName("sleeptimer");
}

void SleepTimerVC::timerSwitchValueChanged() {
    auto& manager = SleepTimerManager::sharedInstance();
    if (timerSwitch_->isOn())
        manager.startTimer();
    else
        manager.stopTimer();
    updateCurrentTime();
    updateCurrentTimeStyle();
    TNRAnalyticsHelper::sharedInstance().logSettingName("sleeptimer");
}

// Reports the state on leaving, tied to the episode if a podcast is playing and otherwise to the
// current station. The length is sent only with the switch on, as the text shown in the minutes
// label.
void SleepTimerVC::logSleeptimerSettingsWithFirebase() {
    bool podcast = Player::isPlayingPodcast();
    auto& player = Player::sharedInstance();
    auto streamId = podcast ? player.currentEpisodeId() : player.currentStationSubdomain();
    long long streamType = podcast ? 3 : 1;
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    bool on = timerSwitch_->isOn();
    hub.logSettingForStreamId(streamId, streamType, "timer_active", on ? "on" : "off");
    if (on) hub.logSettingForStreamId(streamId, streamType, "sleep_time", userTimeLabel_->text());
}

}  // namespace tunora
