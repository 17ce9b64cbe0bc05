/*
 * Gives a presented view its fixed frame, its rounded corners and a backdrop picture. The backdrop
 * is created on first request and shared by both transitions: the presentation puts it at the
 * bottom of the container and fades it in, and the dismissal fades the same view out. Each layout
 * pass of the container computes the frame again from the container's current bounds, so the sheet
 * stays centred when they change.
 */
#include "onboarding/CustomPresentationController.h"

#include "toolkit/UIViewRadio.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Layer.h"
#include "ui/LayoutConstraint.h"
#include "ui/TransitionCoordinator.h"
#include "ui/View.h"

namespace tunora {

CustomPresentationController::CustomPresentationController(ui::ViewController& presented,
                                                           ui::ViewController* presenting)
    : ui::PresentationController(presented, presenting) {}

CustomPresentationController::~CustomPresentationController() = default;

const std::shared_ptr<ui::ImageView>& CustomPresentationController::dimmingView() {
    if (!dimmingView_) {
        dimmingView_ = std::make_shared<ui::ImageView>();
        dimmingView_->setImage(ui::Image::named("Onboarding_bg"));
        dimmingView_->setContentMode(ui::ContentMode::ScaleAspectFill);
        dimmingView_->setClipsToBounds(true);
        dimmingView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    return dimmingView_;
}

ui::Rect CustomPresentationController::frameOfPresentedViewInContainerView() const {
    const ui::View* container = containerView().get();
    // A 1024 x 1366 container gives x = 512 - 187.5 = 324.5 and y = 683 - 406 = 277. One lower
    // than 812 gives a negative y, so the sheet overhangs equally at top and bottom.
    const ui::Size size = container ? container->bounds().size : ui::Size{};
    // Centred with the sheet's own size: before the first layout the presented view has
    // no width yet.
    return {size.width / 2 - kWidth / 2, size.height / 2 - kHeight / 2, kWidth, kHeight};
}

ui::Size CustomPresentationController::sizeForChildContentContainer(ui::Size) const {
    return {kWidth, kHeight};
}

void CustomPresentationController::presentationTransitionWillBegin() {
    auto& container = containerView();
    if (!container) return;
    auto backdrop = dimmingView();
    backdrop->setAlpha(0);
    // Index 0 keeps the backdrop beneath the presented view. The insertion must come before the
    // constraints, which need both views in one hierarchy.
    container->insertSubview(backdrop, 0);
    ui::LayoutConstraint::activateConstraints({
        backdrop->topAnchor().constraintEqualToAnchor(container->topAnchor()),
        backdrop->leadingAnchor().constraintEqualToAnchor(container->leadingAnchor()),
        backdrop->trailingAnchor().constraintEqualToAnchor(container->trailingAnchor()),
        backdrop->bottomAnchor().constraintEqualToAnchor(container->bottomAnchor()),
    });
    auto* coordinator = presentedViewController()->transitionCoordinator();
    // Without a coordinator, or when it refuses the animation, the alpha is set at once; otherwise
    // the backdrop would stay at 0 and never show.
    if (!coordinator ||
        !coordinator->animateAlongsideTransition([backdrop] { backdrop->setAlpha(1); }))
        backdrop->setAlpha(1);
}

void CustomPresentationController::dismissalTransitionWillBegin() {
    auto backdrop = dimmingView();
    auto* coordinator = presentedViewController()->transitionCoordinator();
    if (!coordinator ||
        !coordinator->animateAlongsideTransition([backdrop] { backdrop->setAlpha(0); }))
        backdrop->setAlpha(0);
}

void CustomPresentationController::containerViewWillLayoutSubviews() {
    ui::View* view = presentedView();
    if (!view) return;
    view->setFrame(frameOfPresentedViewInContainerView());
    UIViewRadio::roundCorners(
        *view, ui::MinXMinYCorner | ui::MaxXMinYCorner | ui::MinXMaxYCorner | ui::MaxXMaxYCorner,
        kCornerRadius);
}

}  // namespace tunora
