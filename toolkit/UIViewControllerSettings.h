#pragma once
// The settings button at the left of a tab root's navigation bar and, on debug runs and
// test devices, the diagnostics button beside it with the count of new entries as badge.
namespace ui {
class ViewController;
}

namespace tunora::UIViewControllerSettings {

// Nothing when the navigation item already has a left item; otherwise the settings button
// (opening the settings screen), then the diagnostics button where it applies.
void configureNavBarSettingsButton(ui::ViewController& screen);
// The diagnostics screen as a popover under the diagnostics button.
void showDebugView(ui::ViewController& screen);

}  // namespace tunora::UIViewControllerSettings
