#pragma once
// The onboarding sheet on tablets: 375 x 812 points, centred, corners rounded by 18, over
// a backdrop picture that fades in and out with the transitions.
#include <memory>

#include "ui/PresentationController.h"

namespace ui {
class ImageView;
}

namespace tunora {

class CustomPresentationController : public ui::PresentationController {
public:
    static constexpr double kWidth = 375;
    static constexpr double kHeight = 812;
    static constexpr double kCornerRadius = 18;

    CustomPresentationController(ui::ViewController& presented, ui::ViewController* presenting);
    ~CustomPresentationController() override;

    // The backdrop, made on first use.
    const std::shared_ptr<ui::ImageView>& dimmingView();

    ui::Rect frameOfPresentedViewInContainerView() const override;
    void presentationTransitionWillBegin() override;
    void dismissalTransitionWillBegin() override;
    void containerViewWillLayoutSubviews() override;
    ui::Size sizeForChildContentContainer(ui::Size parentSize) const;
    bool dimsPresenter() const override { return false; }

private:
    std::shared_ptr<ui::ImageView> dimmingView_;
};

}  // namespace tunora
