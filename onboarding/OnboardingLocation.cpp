/*
 * Fills the headline and description of the location page from the shared configuration, with a
 * default text given for each.
 */
#include "onboarding/OnboardingLocation.h"

#include "onboarding/OnboardingText.h"
#include "ui/Label.h"

namespace tunora {

void OnboardingLocation::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    const auto& c = OnboardingConfig::shared();
    // A label that no longer exists is skipped; the other is still set.
    if (auto l = headlineLabel.lock())
        l->setText(
            onboarding_text::configuredOr(c.locationScreenHeadline, "Listen to locale radios"));
    if (auto l = descriptionLabel.lock())
        l->setText(onboarding_text::configuredOr(
            c.locationScreenDescription,
            "Share your location and hear music, news, weather and traffic from your region."));
}

}  // namespace tunora
