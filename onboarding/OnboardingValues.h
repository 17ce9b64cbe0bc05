#pragma once
// The values page: the slides of OnboardingValueDetails, no controls of its own.
#include <memory>

#include "onboarding/OnboardingScreen.h"
#include "ui/ViewController.h"

namespace tunora {

class OnboardingValueDetails;

class OnboardingValues : public ui::ViewController, public OnboardingScreen {
public:
    const char* className() const override { return "OnboardingValues"; }
    OnboardingScreenType onboardingScreenType() const override {
        return OnboardingScreenType::values;
    }
    const char* restorationIdentifier() const override { return "OnboardingValues"; }
    // The embedded slides (made with the view).
    std::shared_ptr<OnboardingValueDetails> details() const { return details_.lock(); }
    void setDetails(std::weak_ptr<OnboardingValueDetails> details) {
        details_ = std::move(details);
    }

protected:
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    std::weak_ptr<OnboardingValueDetails> details_;
};

}  // namespace tunora
