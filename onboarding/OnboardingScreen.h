#pragma once
// What every page of the onboarding flow tells the container: its type and its scene's
// identifier (the restoration identifier).
#include "onboarding/OnboardingConfig.h"

namespace tunora {

class OnboardingScreen {
public:
    virtual ~OnboardingScreen() = default;
    virtual OnboardingScreenType onboardingScreenType() const = 0;
    virtual const char* restorationIdentifier() const = 0;
};

// The paging controller's reports, on the main thread.
class OnboardingPagesDelegate {
public:
    virtual ~OnboardingPagesDelegate() = default;
    virtual void pagesDidLoad(long count) = 0;
    virtual void willLeavePage(long index) = 0;
    virtual void didShowPage(long index) = 0;
};

// Set once; never reset.
class Once {
public:
    bool already = false;
};

}  // namespace tunora
