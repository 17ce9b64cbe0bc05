/*
 * Sizes and places a presented card, and lets a pan gesture move a page sheet between its detents.
 * Setters change fields and request a container layout; the frame is then computed from the
 * current detent, or from dragHeight_ while a drag is in progress. handleDrag() writes that height
 * on each move and, at the end, either dismisses the card or clears the height and animates to the
 * nearest detent. Heights are resolved against maximumDetentHeight(), so they follow the
 * container's size.
 */
#include "ui/SheetPresentationController.h"

#include <algorithm>
#include <cmath>

#include "ui/Layer.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/View.h"
#include "ui/internal/GestureGate.h"

namespace ui {

SheetPresentationController::Detent SheetPresentationController::Detent::medium() {
    return Detent(kMedium, [](double maximum) { return maximum / 2; });
}
SheetPresentationController::Detent SheetPresentationController::Detent::large() {
    return Detent(kLarge, [](double maximum) { return maximum; });
}
SheetPresentationController::Detent SheetPresentationController::Detent::custom(
    std::string identifier, double height) {
    return Detent(std::move(identifier), [height](double) { return height; });
}
SheetPresentationController::Detent SheetPresentationController::Detent::custom(
    std::string identifier, Resolver resolver) {
    return Detent(std::move(identifier), std::move(resolver));
}
double SheetPresentationController::Detent::resolvedHeight(double maximumHeight) const {
    // An empty resolver means full height. The result is held within the maximum: a custom height
    // of 900 in a sheet limited to 740 gives 740.
    double h = resolver_ ? resolver_(maximumHeight) : maximumHeight;
    return std::clamp(h, 0.0, maximumHeight);
}

SheetPresentationController::~SheetPresentationController() {
    // The view may keep the recognizer alive after this object is gone, while the delegate belongs
    // to dragGate_, so the link is cut first.
    if (drag_) drag_->setDelegate(nullptr);
    if (drag_ && drag_->view()) drag_->view()->removeGestureRecognizer(drag_.get());
}

void SheetPresentationController::setDetents(std::vector<Detent> detents) {
    // detents_ must never be empty, since currentDetent() takes its front element. Replacing the
    // list also invalidates pointers that currentDetent() returned earlier.
    detents_ = detents.empty() ? std::vector<Detent>{Detent::large()} : std::move(detents);
    if (containerView()) containerView()->setNeedsLayout();
}

void SheetPresentationController::setSelectedDetentIdentifier(std::optional<std::string> id) {
    selected_ = std::move(id);
    if (containerView()) containerView()->setNeedsLayout();
}

void SheetPresentationController::animateChanges(const std::function<void()>& changes) {
    // The changes run at once, even without a container. The setters merely request layout, so the
    // frame itself moves in the forced layout inside the animation block.
    changes();
    if (!containerView()) return;
    auto container = containerView();
    View::animate(kTransitionDuration, [container] {
        container->setNeedsLayout();
        container->layoutIfNeeded();
    });
}

const SheetPresentationController::Detent* SheetPresentationController::currentDetent() const {
    if (selected_)
        for (auto& d : detents_)
            if (d.identifier() == *selected_) return &d;
    // Without a usable selection the smallest resolved height wins, and the earlier detent on a
    // tie. With no container every height resolves to 0, so the first detent is returned.
    double maximum = maximumDetentHeight();
    const Detent* smallest = &detents_.front();
    for (auto& d : detents_)
        if (d.resolvedHeight(maximum) < smallest->resolvedHeight(maximum)) smallest = &d;
    return smallest;
}

void SheetPresentationController::setPrefersGrabberVisible(bool visible) {
    grabberVisible_ = visible;
    if (containerView()) containerView()->setNeedsLayout();
}

void SheetPresentationController::setPreferredCornerRadius(double radius) {
    cornerRadius_ = radius;
    if (View* v = presentedView()) v->layer()->setCornerRadius(radius);
}

double SheetPresentationController::maximumDetentHeight() const {
    if (!containerView()) return 0;
    Rect b = containerView()->bounds();
    // A container 800 high with a top inset of 50 allows 740; a very short one gives 0 rather than
    // a negative height.
    return std::max(0.0, b.height() - containerView()->safeAreaInsets().top - kTopGap);
}

Rect SheetPresentationController::frameOfPresentedViewInContainerView() const {
    if (!containerView()) return {};
    Rect b = containerView()->bounds();
    if (presentationStyle() == ModalPresentationStyle::FormSheet) {
        Size s = presentedViewController()->preferredContentSize();
        // The preferred size counts only when both sides are positive; otherwise the default is
        // used. Either is then cut to the container and centred.
        if (s.width <= 0 || s.height <= 0) s = kFormSheetSize;
        s.width = std::min(s.width, b.width());
        s.height = std::min(s.height, b.height());
        return {b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height};
    }
    if (presentationStyle() != ModalPresentationStyle::PageSheet)
        return PresentationController::frameOfPresentedViewInContainerView();
    double h = currentDetent()->resolvedHeight(maximumDetentHeight());
    if (dragHeight_) {
        // Below the detent the card slides down whole; above, it grows.
        double top = b.maxY() - *dragHeight_;
        // With a detent of 370 in a container 800 high, dragging to 200 puts the top at 600 and
        // keeps the height at 370, so the lower part hangs past the edge. Dragging to 450 makes
        // the card 450 high.
        return {b.minX(), top, b.width(), std::max(h, *dragHeight_)};
    }
    return {b.minX(), b.maxY() - h, b.width(), h};
}

void SheetPresentationController::presentationTransitionWillBegin() {
    if (View* v = presentedView()) {
        v->layer()->setCornerRadius(cornerRadius_);
        v->setClipsToBounds(true);
        // The drag_ check keeps a repeated call from adding a second recognizer.
        if (presentationStyle() == ModalPresentationStyle::PageSheet && !drag_) {
            // This object owns the recognizer, so a strong reference in its callback would form a
            // cycle and neither would be freed.
            std::weak_ptr<PresentationController> weak = weak_from_this();
            drag_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer&) {
                if (auto self = weak.lock())
                    static_cast<SheetPresentationController*>(self.get())->handleDrag();
            });
            dragGate_ = std::make_shared<GestureGate>();
            dragGate_->takesOverScrollAtTop = true;
            drag_->setDelegate(dragGate_.get());
            v->addGestureRecognizer(drag_);
        }
    }
}

void SheetPresentationController::handleDrag() {
    auto container = containerView();
    if (!container) return;
    double maximum = maximumDetentHeight();
    double smallest = maximum, largest = 0;
    for (auto& d : detents_) {
        smallest = std::min(smallest, d.resolvedHeight(maximum));
        largest = std::max(largest, d.resolvedHeight(maximum));
    }
    double dy = drag_->translationInView(container.get()).y;
    // Layout is forced immediately so the card follows the finger within the same callback.
    auto relayout = [&] {
        container->setNeedsLayout();
        container->layoutIfNeeded();
    };
    switch (drag_->state()) {
        case GestureRecognizerState::Began:
            dragStart_ = currentDetent()->resolvedHeight(maximum);
            [[fallthrough]];
        case GestureRecognizerState::Changed: {
            // Translation grows downwards, so it is subtracted: starting at 370, a pull of 100
            // down gives 270.
            double h = dragStart_ - dy;
            // Past the tallest detent (or below the smallest of a sheet that must stay) the
            // card resists.
            auto resist = [](double over) { return over / (1 + std::fabs(over) / 60); };
            if (h > largest) h = largest + resist(h - largest);
            if (h < smallest && presentedViewController()->isModalInPresentation())
                h = smallest + resist(h - smallest);
            dragHeight_ = std::max(0.0, h);
            relayout();
            break;
        }
        case GestureRecognizerState::Ended:
        case GestureRecognizerState::Cancelled: {
            if (!dragHeight_) return;
            double h = *dragHeight_;
            // Where the flick would carry it.
            double projected = h - drag_->velocityInView(container.get()).y * 0.15;
            // A cancelled drag ignores position and speed and aims for the height it started from.
            if (drag_->state() == GestureRecognizerState::Cancelled) projected = dragStart_;
            const Detent* nearest = nullptr;
            for (auto& d : detents_)
                if (!nearest || std::fabs(d.resolvedHeight(maximum) - projected) <
                                    std::fabs(nearest->resolvedHeight(maximum) - projected))
                    nearest = &d;
            // Going, the card leaves from where it was let go.
            if (projected < smallest / 2 && dismissInteractively()) return;
            // Cleared before the animated layout, or the frame would still be computed from the
            // drag.
            dragHeight_.reset();
            std::string id = nearest->identifier();
            animateChanges([&] { setSelectedDetentIdentifier(id); });
            break;
        }
        default:
            break;
    }
}

void SheetPresentationController::containerViewWillLayoutSubviews() {
    PresentationController::containerViewWillLayoutSubviews();
    View* v = presentedView();
    if (!grabberVisible_ || !v) {
        if (grabber_ && grabber_->superview()) grabber_->removeFromSuperview();
        return;
    }
    if (!grabber_) {
        grabber_ = View::create({0, 0, 36, 5});
        grabber_->setBackgroundColor(Color::white(0.75));
        grabber_->layer()->setCornerRadius(2.5);
    }
    Rect f = v->frame();
    // The grabber is a child of the container, not of the card, so it is placed from the card's
    // frame and must be moved at each layout.
    grabber_->setFrame({f.midX() - 18, f.minY() + 5, 36, 5});
    // Adding again would mark the container for layout once more.
    if (grabber_->superview() != containerView().get()) containerView()->addSubview(grabber_);
}

bool SheetPresentationController::dimsPresenter() const {
    if (!PresentationController::dimsPresenter()) return false;
    if (!largestUndimmed_) return true;
    double maximum = maximumDetentHeight();
    // An identifier matching no detent leaves -1, which any height exceeds, so the presenter is
    // dimmed. If the limit is a detent of 370, a sheet at 370 stays undimmed and one at 740 dims.
    double limit = -1;
    for (auto& d : detents_)
        if (d.identifier() == *largestUndimmed_) limit = d.resolvedHeight(maximum);
    return currentDetent()->resolvedHeight(maximum) > limit;
}

}  // namespace ui
