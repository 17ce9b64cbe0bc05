#pragma once
// The entry to the onboarding sheet that every view controller has: presenting it over the
// root tab bar (on the first start and from the test-device button) and that button.
namespace ui {
class ViewController;
}

namespace tunora::UIViewControllerOnboarding {

inline constexpr const char* kStoryboard = "Onboarding";
inline constexpr const char* kContainerScene = "OnboardingContainer";

// Presents the sheet from `presenter` (in practice the root tab bar controller), or, on a
// test device while the onboarding is switched off, an alert from `receiver` saying so.
void showOnboardingLayerOnTabVC(ui::ViewController& receiver, ui::ViewController& presenter);
// Appends the reopen button to the receiver's right bar button items.
void addOnboardingIconToNavBar(ui::ViewController& receiver);
// The button's action: the sheet over the receiver's tab bar controller.
void showOnboardingLayerFromNavBar(ui::ViewController& receiver);

}  // namespace tunora::UIViewControllerOnboarding
