#pragma once
// The sleep-timer screen: edits the length of the shared sleep timer, starts and stops it
// and mirrors its countdown. The root of the scene "SleepTimerNavVC".
#include <memory>
#include <string>

#include "foundation/NotificationCenter.h"
#include "ui/TableViewController.h"

namespace foundation {
class Timer;
}
namespace ui {
class Label;
class ImageView;
class Slider;
class Switch;
}  // namespace ui

namespace tunora {

class SleepTimerVC : public ui::TableViewController {
public:
    static constexpr const char* kStoryboard = "Radio";
    static constexpr const char* kNavScene = "SleepTimerNavVC";
    // Read as an object; absent counts as NO. Only the registered defaults give it a value.
    static constexpr const char* kShortSleepTimerKey = "enable_short_sleep_timer";
    // How long the slider's analytics wait for the listener to stop moving it.
    static constexpr double kSliderEventDelay = 1.0;

    SleepTimerVC();
    ~SleepTimerVC() override;
    const char* className() const override { return "SleepTimerVC"; }
    std::string analyticsScreenName() const { return "sleeptimer"; }

    ui::Label& currentTimeLabel() { return *currentTimeLabel_; }
    ui::Label& timerIsActiveLabel() { return *timerIsActiveLabel_; }
    ui::ImageView& timerIsActiveIcon() { return *timerIsActiveIcon_; }
    ui::Label& userTimeLabel() { return *userTimeLabel_; }
    ui::Switch& timerSwitch() { return *timerSwitch_; }
    ui::Slider& timerSlider() { return *timerSlider_; }

    void updateCurrentTime();
    void updateCurrentTimeStyle();
    void updateUserTime();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void timerSwitchValueChanged();
    void sliderValueChanged();
    void trackSliderChanged();
    void deboundedTrackSliderChanged();
    void logSleeptimerSettingsWithFirebase();
    void handleClose();

    std::shared_ptr<ui::Label> currentTimeLabel_, timerIsActiveLabel_, activateTimerLabel_,
        timeOverLabel_, userTimeLabel_;
    std::shared_ptr<ui::ImageView> timerIsActiveIcon_;
    std::shared_ptr<ui::Switch> timerSwitch_;
    std::shared_ptr<ui::Slider> timerSlider_;
    foundation::NotificationCenter::ObserverToken sleepTimerObserver_;
    bool observing_ = false;
    std::shared_ptr<foundation::Timer> sliderEventTimer_;
    std::string coveredScreenName_, coveredModuleName_;
};

}  // namespace tunora
