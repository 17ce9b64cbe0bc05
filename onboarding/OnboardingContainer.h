#pragma once
// The onboarding sheet: the embedded pages, their dots, the call-to-action (next) and skip
// buttons whose titles and meaning follow the visible page, the answers kept in user
// defaults and the analytics of each page and tap. In-app messages wait while it shows.
#include <memory>
#include <string>

#include "foundation/NotificationCenter.h"
#include "onboarding/OnboardingConfig.h"
#include "onboarding/OnboardingScreen.h"
#include "services/RegistrationDelegate.h"
#include "ui/Geometry.h"
#include "ui/ViewController.h"

namespace foundation {
class Timer;
}
namespace ui {
class Button;
class PageControl;
class View;
}  // namespace ui

namespace tunora {

class OnboardingPages;

class OnboardingContainer : public ui::ViewController,
                            public OnboardingPagesDelegate,
                            public services::RegistrationDelegate {
public:
    using Ptr = std::shared_ptr<OnboardingContainer>;
    static constexpr const char* kProgressNotification = "TNRInterestProgressUpdateNotification";
    static constexpr const char* kInterestStepKey = "InterestStep";
    static constexpr const char* kDoneKey = "TNROnboardingDone";
    // Without a registration callback the notifications page moves on this long after the
    // person answered the prompt.
    static constexpr double kRegistrationFallbackSeconds = 10;
    static constexpr unsigned kPushOptions = 7;  // alert, badge and sound

    OnboardingContainer();
    ~OnboardingContainer() override;
    const char* className() const override { return "OnboardingContainer"; }

    // Outlets.
    std::weak_ptr<ui::PageControl> pageControl;
    std::weak_ptr<ui::View> containerView;
    std::weak_ptr<ui::Button> nextButton;
    std::weak_ptr<ui::Button> skipButton;

    const std::string& trackingName() const { return trackingName_; }
    long interestSelectionStep() const { return interestSelectionStep_; }
    OnboardingScreenType screenType() const { return screenType_; }
    const Once& once() const { return once_; }
    // Whether the fallback after the notification answer is waiting (tests).
    bool registrationFallbackPending() const { return registrationFallback_ != nullptr; }
    const std::shared_ptr<OnboardingPages>& tutorialPageViewController() const { return pages_; }

    void didTapNextButton();
    void didTapSkipbutton();

    // OnboardingPagesDelegate.
    void pagesDidLoad(long count) override;
    void willLeavePage(long index) override;
    void didShowPage(long index) override;

    // Registration callbacks: each ends the push registration (once).
    void notificationRegistrationFinished(unsigned, const std::vector<services::PushCategory>&,
                                          services::PushAuthorizationStatus) override;
    void notificationAuthorizedSettingsDidChange(unsigned) override;
    void apnsRegistrationSucceeded(const foundation::Data&) override;
    void apnsRegistrationFailed(const foundation::Error&) override;

    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewDidDisappear(bool animated) override;
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;

private:
    void configurePageControl();
    void configureButtons(OnboardingScreenType type);
    void setNextButtonEnabled(bool enabled);
    void trackScreen();
    void handleSkip();
    void handleCallToAction();
    void requestLocation();
    void registerForPush();
    void registrationDidFinish();
    long offset() const;

    std::string trackingName_;
    long interestSelectionStep_ = 0;
    OnboardingScreenType screenType_ = OnboardingScreenType::interests;
    Once once_;
    std::shared_ptr<OnboardingPages> pages_;
    foundation::NotificationCenter::ObserverToken progressObserver_;
    foundation::NotificationCenter::ObserverToken locationObserver_;
    std::shared_ptr<foundation::Timer> registrationFallback_;
    // Between a page change's start and its report the buttons would answer for the page
    // being left: taps then are dropped.
    bool pageShown_ = false;
    bool nextEnabledDrawn_ = false;
    ui::Size nextSizeDrawn_{};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tunora
