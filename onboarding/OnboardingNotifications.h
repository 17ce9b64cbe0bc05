#pragma once
// The notifications permission page: a headline and a description; the container's buttons ask.
#include <memory>

#include "onboarding/OnboardingScreen.h"
#include "ui/ViewController.h"

namespace ui {
class Label;
}

namespace tunora {

class OnboardingNotifications : public ui::ViewController, public OnboardingScreen {
public:
    const char* className() const override { return "OnboardingNotifications"; }
    OnboardingScreenType onboardingScreenType() const override {
        return OnboardingScreenType::notifications;
    }
    const char* restorationIdentifier() const override { return "OnboardingNotifications"; }

    std::weak_ptr<ui::Label> headlineLabel;
    std::weak_ptr<ui::Label> descriptionLabel;

protected:
    void viewDidLoad() override;
};

}  // namespace tunora
