#pragma once
// The cast button at the right of a screen's navigation bar, hidden while the application
// is inactive so that it does not show in the system's snapshot of the application.
#include <functional>

namespace ui {
class ViewController;
}

namespace tunora::UIViewControllerChromeCast {

// Nothing when the navigation item already has right items; otherwise the cast button
// becomes its only right item, and the first set-up of a screen registers the observers
// that remove it while inactive and put it back on activation.
void setupChromeCast(ui::ViewController& screen);
void hideCastIconDuringScreenshot(ui::ViewController& screen);

// What a tap on the button reports; the application installs the cast manager's and the
// measurement hub's tap reports at launch.
void setCastButtonTapReporter(std::function<void()> reporter);

// What a debug run or test device adds beside the cast button (the onboarding's reopen
// button); the onboarding installs it when its scenes are registered.
void setTesterNavBarItems(std::function<void(ui::ViewController&)> add);

}  // namespace tunora::UIViewControllerChromeCast
