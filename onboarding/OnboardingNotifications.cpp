/*
 * Puts the configured headline and description, each with a default text, on the page that
 * explains notifications.
 */
#include "onboarding/OnboardingNotifications.h"

#include "onboarding/OnboardingText.h"
#include "ui/Label.h"

namespace tunora {

void OnboardingNotifications::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    const auto& c = OnboardingConfig::shared();
    // The outlets are weak, so each label is locked and tested separately.
    if (auto l = headlineLabel.lock())
        l->setText(onboarding_text::configuredOr(c.notificationsScreenHeadline, "Stay up to date"));
    if (auto l = descriptionLabel.lock())
        l->setText(onboarding_text::configuredOr(
            c.notificationsScreenDescription,
            "Allow us to send you notifications to let you know about recommendations, news and "
            "offers."));
}

}  // namespace tunora
