#pragma once
// The interests page: headline, description, a progress picture that follows the number
// of chosen topics, and three chip groups (music, entertainment and culture, knowledge and
// more), each an embedded suggestion-chip screen. Each change of the choice rebuilds the
// discover lists and is announced to the sheet.
#include <memory>
#include <set>
#include <string>

#include "onboarding/OnboardingScreen.h"
#include "screens/browse/InterestSelectionDelegate.h"
#include "ui/ViewController.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

namespace tunora {

class OnboaringInterests : public ui::ViewController,
                           public OnboardingScreen,
                           public InterestSelectionDelegate {
public:
    static constexpr const char* kSeguePrefix = "onboarding-interests";
    OnboaringInterests();
    ~OnboaringInterests() override;
    const char* className() const override { return "OnboaringInterests"; }
    OnboardingScreenType onboardingScreenType() const override {
        return OnboardingScreenType::interests;
    }
    const char* restorationIdentifier() const override { return "OnboardingInterests"; }

    std::weak_ptr<ui::Label> headlineLabel;
    std::weak_ptr<ui::Label> descriptionLabel;
    std::weak_ptr<ui::ImageView> progressImageView;

    const std::set<long long>& selectedTagRows() const { return selectedTagRows_; }

    // The cluster a segue identifier's ending selects.
    static OnboardingInterestsCluster clusterForSegue(const std::string& identifier);
    // The row each tag of the cluster stands for: the first tag with an equal (non-empty) id;
    // a tag without id keeps its own position.
    static std::vector<long> rowsForCluster(OnboardingInterestsCluster cluster);

    void updateProgress(long count);

    // InterestSelectionDelegate.
    void selectedInterestAtRow(long row) override;
    void unselectedInterestAtRow(long row) override;
    bool shouldSelectItemAtRow(long row) override;

    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

protected:
    void viewDidLoad() override;

private:
    void changed();
    std::set<long long> selectedTagRows_;
};

}  // namespace tunora
