#pragma once
// The location permission page: a headline and a description; the container's buttons ask.
#include <memory>

#include "onboarding/OnboardingScreen.h"
#include "ui/ViewController.h"

namespace ui {
class Label;
}

namespace tunora {

class OnboardingLocation : public ui::ViewController, public OnboardingScreen {
public:
    const char* className() const override { return "OnboardingLocation"; }
    OnboardingScreenType onboardingScreenType() const override {
        return OnboardingScreenType::location;
    }
    const char* restorationIdentifier() const override { return "OnboardingLocation"; }

    std::weak_ptr<ui::Label> headlineLabel;
    std::weak_ptr<ui::Label> descriptionLabel;

protected:
    void viewDidLoad() override;
};

}  // namespace tunora
