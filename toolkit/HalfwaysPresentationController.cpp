/*
 * Presents a controller over a blurred backdrop, either as a sheet or in the lower half of the
 * container. The presented view is placed inside the backdrop's content view, so both fade
 * together. Whether the controller is a DismissControllerResponder decides between sheet and half
 * screen, and the width class decides between a bottom sheet and a centred card. A tap on the
 * backdrop is passed to the presented controller, while touches on the sheet itself are filtered
 * out. Frames and corners are set again at layout, so they follow changes of the container.
 */
#include "toolkit/HalfwaysPresentationController.h"

#include <algorithm>
#include <cstring>

#include "toolkit/UIViewRadio.h"
#include "ui/Layer.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/Touch.h"
#include "ui/VisualEffectView.h"

namespace tunora {

HalfwaysPresentationController::HalfwaysPresentationController(ui::ViewController& presented,
                                                               ui::ViewController* presenting)
    : ui::PresentationController(presented, presenting),
      dimmingView_(ui::VisualEffectView::create(
          ui::BlurEffect(ui::BlurEffectStyle::SystemUltraThinMaterial))) {
    // Takes the frame only from a view that exists already, so that creating this object does not
    // load it.
    if (presented.isViewLoaded()) dimmingView_->setFrame(presented.viewIfLoaded()->frame());
    dimmingView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                      ui::ViewAutoresizingFlexibleHeight);
    dimmingView_->setUserInteractionEnabled(true);
    // The presented controller is the target; it outlives its presentation controller.
    ui::ViewController* target = &presented;
    std::shared_ptr<ui::GestureRecognizer> tap;
    // The order matters for a controller that implements both interfaces: it gets
    // closeSearchFilterVC. One with neither gets no recognizer, and a tap on the backdrop does
    // nothing.
    if (dynamic_cast<CloseSearchFilterResponder*>(target)) {
        tap = ui::TapGestureRecognizer::create([target](ui::GestureRecognizer& r) {
            dynamic_cast<CloseSearchFilterResponder*>(target)->closeSearchFilterVC(&r);
        });
    } else if (dynamic_cast<DismissControllerResponder*>(target)) {
        tap = ui::TapGestureRecognizer::create([target](ui::GestureRecognizer& r) {
            dynamic_cast<DismissControllerResponder*>(target)->dismissController(&r);
        });
    }
    if (tap) {
        tap->setDelegate(this);
        dimmingView_->addGestureRecognizer(tap);
    }
}

HalfwaysPresentationController::~HalfwaysPresentationController() {
    // The running animations also hold the backdrop, so it can outlive this object. Clearing the
    // delegate keeps its recognizers from calling a destroyed one.
    for (const auto& r : dimmingView_->gestureRecognizers()) r->setDelegate(nullptr);
}

bool HalfwaysPresentationController::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&,
                                                                         const ui::Touch& touch) {
    const ui::View* sheet = presentedView();
    // The sheet lies inside the backdrop, so touches on it would reach the tap recognizer too.
    // Walking up from the touched view finds the sheet and refuses them; a touch that never meets
    // it is accepted.
    for (const ui::View* v = touch.view; v; v = v->superview())
        if (v == sheet) return false;
    return true;
}

ui::ViewController::PresentationControllerFactory HalfwaysPresentationController::factory() {
    return [](ui::ViewController& presented, ui::ViewController* presenting) {
        return std::make_shared<HalfwaysPresentationController>(presented, presenting);
    };
}

bool HalfwaysPresentationController::isSheet() const {
    return dynamic_cast<DismissControllerResponder*>(presentedViewController()) != nullptr;
}

bool HalfwaysPresentationController::isRegularWidth() const {
    ui::ViewController* presenting = presentingViewController();
    // The presenting controller's traits are preferred; without one this controller's own are
    // used.
    const ui::TraitCollection traits =
        presenting ? presenting->traitCollection() : traitCollection();
    return traits.horizontalSizeClass == ui::UserInterfaceSizeClass::Regular;
}

ui::Rect HalfwaysPresentationController::frameOfPresentedViewInContainerView() const {
    const ui::Size size = containerView() ? containerView()->bounds().size : ui::Size{};
    const double W = size.width, H = size.height;
    // In a container 800 points high this gives the lower half, from 400 to 800.
    if (!isSheet()) return {0, H / 2, W, H / 2};
    double h = kSheetHeight;
    ui::ViewController* presented = presentedViewController();
    // Having a preferred height is not enough: a provider of another class keeps kSheetHeight.
    if (auto* provider = dynamic_cast<PreferredHeightProvider*>(presented);
        provider && std::strcmp(presented->className(), "AlternativeStationsVC") == 0)
        h = provider->preferredHeight();
    if (!isRegularWidth()) return {0, H - h, W, h};
    // A container narrower than the card gets a card of its full width, and the maximum below
    // keeps x at 0 instead of negative.
    const double width = W < kCardWidth ? W : kCardWidth;
    const double x = std::max(double(float(W - kCardWidth) / 2.0f), 0.0);
    return {x, (H - h) / 2, width, h};
}

void HalfwaysPresentationController::presentationTransitionWillBegin() {
    if (!containerView()) return;
    dimmingView_->setFrame(containerView()->bounds());
    containerView()->insertSubview(dimmingView_, 0);
    // Moves the presented view into the backdrop, so the alpha animated below applies to both.
    if (auto view = presentedViewController()->viewIfLoaded())
        dimmingView_->contentView()->addSubview(view);
    dimmingView_->setAlpha(0);
    ui::View::animate(kTransitionDuration, [d = dimmingView_] { d->setAlpha(1); });
}

void HalfwaysPresentationController::presentationTransitionDidEnd(bool completed) {
    // A presentation that was called off takes its backdrop away again; a completed one keeps it
    // on screen.
    if (!completed) dimmingView_->removeFromSuperview();
}

void HalfwaysPresentationController::dismissalTransitionWillBegin() {
    // Only fades; the backdrop is not removed from the container here.
    ui::View::animate(kTransitionDuration, [d = dimmingView_] { d->setAlpha(0); });
}

void HalfwaysPresentationController::containerViewWillLayoutSubviews() {
    // The platform's own dimming view stays clear and lets taps through to the backdrop.
    ui::PresentationController::containerViewWillLayoutSubviews();
    roundPresentedViewCorners();
}

void HalfwaysPresentationController::containerViewDidLayoutSubviews() {
    // Computes the frame again from the current container size and width class, so the sheet moves
    // to its new place after a rotation.
    if (ui::View* view = presentedView()) view->setFrame(frameOfPresentedViewInContainerView());
    if (containerView()) dimmingView_->setFrame(containerView()->bounds());
    roundPresentedViewCorners();
}

void HalfwaysPresentationController::roundPresentedViewCorners() {
    if (!isSheet()) return;
    ui::View* view = presentedView();
    if (!view) return;
    // The centred card shows all four corners. The bottom sheet ends at the container's lower
    // edge, so only its two upper corners are rounded.
    const unsigned corners =
        isRegularWidth() ? ui::AllCorners : (ui::MinXMinYCorner | ui::MaxXMinYCorner);
    UIViewRadio::roundCorners(*view, corners, kCornerRadius);
}

}  // namespace tunora
