#pragma once
// The pages of the onboarding flow in their fixed order (values, interests, location,
// notifications), those that the remote switches and the device's permissions leave in.
// Pages change only from code, forward; leaving the last page ends the flow.
#include <memory>
#include <vector>

#include "ui/PageViewController.h"

namespace tunora {

class OnboardingPagesDelegate;

class OnboardingPages : public ui::PageViewController,
                        public ui::PageViewControllerDataSource,
                        public ui::PageViewControllerDelegate {
public:
    using Ptr = std::shared_ptr<OnboardingPages>;
    OnboardingPages();
    ~OnboardingPages() override;
    const char* className() const override { return "OnboardingPages"; }

    void setOnboardingPagesDelegate(OnboardingPagesDelegate* delegate) { delegate_ = delegate; }
    const std::vector<ui::ViewController::Ptr>& orderedViewControllers() const { return pages_; }
    // Whether the page list has been built (after the notification-settings answer).
    bool pagesBuilt() const { return built_; }

    void showNextPage();
    void setPage(const ui::ViewController::Ptr& page,
                 ui::PageViewControllerNavigationDirection direction);
    void reportVisiblePage();
    void reportLeavingPage();

    // Data source and delegate.
    ui::ViewController::Ptr viewControllerBefore(ui::PageViewController&,
                                                 ui::ViewController&) override;
    ui::ViewController::Ptr viewControllerAfter(ui::PageViewController&,
                                                ui::ViewController&) override;
    void willTransitionTo(ui::PageViewController&,
                          const std::vector<ui::ViewController::Ptr>&) override;
    void didFinishAnimating(ui::PageViewController&, bool,
                            const std::vector<ui::ViewController::Ptr>&, bool) override;

protected:
    void viewDidLoad() override;

private:
    void finishBuilding(std::vector<ui::ViewController::Ptr> pages);
    long indexOf(const ui::ViewController* page) const;
    ui::ViewController::Ptr visiblePage() const;
    void endFlow();

    OnboardingPagesDelegate* delegate_ = nullptr;
    std::vector<ui::ViewController::Ptr> pages_;
    bool built_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tunora
