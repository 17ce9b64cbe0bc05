/*
 * Runs the slide timer from just before the page appears until it has disappeared; without slides,
 * nothing happens.
 */
#include "onboarding/OnboardingValues.h"

#include "onboarding/OnboardingValueDetails.h"

namespace tunora {

void OnboardingValues::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (auto d = details()) d->start();
}

void OnboardingValues::viewDidDisappear(bool animated) {
    if (auto d = details()) d->stop();
    ui::ViewController::viewDidDisappear(animated);
}

}  // namespace tunora
