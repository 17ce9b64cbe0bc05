/*
 * Carries the view side of a modal presentation: it settles the style, lays a container over the
 * window, keeps the presented view placed in it and handles dismissals started by touch. prepare()
 * has to run before installContainer(), because the style it stores decides whether a dimming view
 * is made. After that, every layout pass of the container calls back into the controller, which
 * places the dimming view and then the presented view. A tap on the dimming view goes to
 * dismissInteractively(), which consults the delegate and leaves the dismissal itself to the
 * presenting controller.
 */
#include "ui/PresentationController.h"

#include "ui/TapGestureRecognizer.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ui {

namespace {
// Fills the window and reports its layout to the presentation controller.
class ContainerView : public View {
public:
    // The controller holds this view by shared pointer, so the way back is weak; a strong one
    // would keep both alive for good.
    ContainerView(const Rect& frame, std::weak_ptr<PresentationController> owner)
        : View(frame), owner_(std::move(owner)) {}
    const char* className() const override { return "TransitionView"; }
    void layoutSubviews() override {
        // The locked pointer keeps the controller alive across both hooks, even if layout drops
        // its last other owner.
        auto pc = owner_.lock();
        if (pc) pc->containerViewWillLayoutSubviews();
        View::layoutSubviews();
        if (pc) pc->containerViewDidLayoutSubviews();
    }
    // Where neither the presented view nor a dimming view lies (the search bar above
    // search results), touches reach what is under the presentation.
    View* hitTest(Point point, const Event* event) override {
        View* hit = View::hitTest(point, event);
        return hit == this ? nullptr : hit;
    }

private:
    std::weak_ptr<PresentationController> owner_;
};
}  // namespace

PresentationController::PresentationController(ViewController& presented,
                                               ViewController* presenting)
    : presented_(&presented), presenting_(presenting) {}

// The container belongs to the window by now, which may already be gone.
PresentationController::~PresentationController() = default;

// Can be null, so layout tests the result before placing it.
View* PresentationController::presentedView() const { return presented_->viewIfLoaded().get(); }

TraitCollection PresentationController::traitCollection() const {
    // The container's traits win once it exists; before that the presenter's are used, or the
    // presented controller's own when there is no presenter.
    if (container_) return container_->traitCollection();
    return presenting_ ? presenting_->traitCollection() : presented_->traitCollection();
}

Rect PresentationController::frameOfPresentedViewInContainerView() const {
    return container_ ? container_->bounds() : Rect{};
}

void PresentationController::containerViewWillLayoutSubviews() {
    // A style that neither dims nor is a popover, such as Custom by default, keeps its dimming
    // view at alpha 0 and without interaction, so taps there do not dismiss.
    if (dimmingView_) {
        dimmingView_->setFrame(container_->bounds());
        // Popovers keep a clear one that still takes the tap outside.
        bool dims = dimsPresenter() || style_ == ModalPresentationStyle::Popover;
        dimmingView_->setAlpha(dims ? 1 : 0);
        dimmingView_->setUserInteractionEnabled(dims);
    }
    // The frame comes from a virtual method on each pass, so a subclass places the view by
    // overriding that alone and is asked again after a resize.
    if (View* v = presentedView()) v->setFrame(frameOfPresentedViewInContainerView());
}

bool PresentationController::shouldRemovePresentersView() const {
    return style_ == ModalPresentationStyle::FullScreen;
}

bool PresentationController::dimsPresenter() const {
    return style_ == ModalPresentationStyle::PageSheet ||
           style_ == ModalPresentationStyle::FormSheet;
}

Rect PresentationController::safeContainerBounds() const {
    if (!container_) return {};
    return container_->bounds().inset(container_->safeAreaInsets());
}

ModalPresentationStyle PresentationController::defaultAdaptiveStyle(
    ModalPresentationStyle style, const TraitCollection& traits) const {
    // Automatic is resolved first, so it never leaves this method.
    if (style == ModalPresentationStyle::Automatic) style = ModalPresentationStyle::PageSheet;
    // A form sheet in compact width looks like a page sheet.
    if (style == ModalPresentationStyle::FormSheet &&
        traits.horizontalSizeClass == UserInterfaceSizeClass::Compact)
        return ModalPresentationStyle::PageSheet;
    return style;
}

// Takes the default adaptation, then lets the delegate overrule it. For a requested FormSheet in
// compact width the default is PageSheet; a delegate answer of None brings back FormSheet,
// Automatic keeps PageSheet, and FullScreen is used as given, without a second adaptation.
void PresentationController::prepare(ViewController* presenting, const TraitCollection& traits) {
    presenting_ = presenting;
    ModalPresentationStyle requested = presented_->modalPresentationStyle();
    ModalPresentationStyle adapted = defaultAdaptiveStyle(requested, traits);
    if (delegate_) {
        ModalPresentationStyle wanted = delegate_->adaptivePresentationStyle(*this, traits);
        if (wanted == ModalPresentationStyle::None)
            adapted = requested == ModalPresentationStyle::Automatic
                          ? ModalPresentationStyle::PageSheet
                          : requested;
        else if (wanted != ModalPresentationStyle::Automatic)
            adapted = wanted;
    }
    style_ = adapted;
}

void PresentationController::installContainer(View& window) {
    container_ = std::make_shared<ContainerView>(window.bounds(), weak_from_this());
    container_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    if (style_ != ModalPresentationStyle::FullScreen &&
        style_ != ModalPresentationStyle::OverFullScreen) {
        dimmingView_ = View::create(container_->bounds());
        dimmingView_->setBackgroundColor(
            style_ == ModalPresentationStyle::Popover ? Color::clear() : Color::white(0, 0.4));
        // Weak again, because the controller owns the dimming view that the recognizer is attached
        // to.
        std::weak_ptr<PresentationController> weak = weak_from_this();
        auto tap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
            if (auto pc = weak.lock()) pc->dismissInteractively();
        });
        dimmingView_->addGestureRecognizer(tap);
        container_->addSubview(dimmingView_);
    }
    window.addSubview(container_);
}

void PresentationController::removeContainer() {
    if (!container_) return;
    container_->removeFromSuperview();
    container_.reset();
    dimmingView_.reset();
}

// True means that a dismissal has begun, not that it is over. A controller that is modal in
// presentation is refused before the delegate's should-dismiss question is put, but the delegate
// hears of the attempt in both cases of refusal.
bool PresentationController::dismissInteractively() {
    if (!presented_->presenting_ || presented_->isBeingDismissed()) return false;
    if (presented_->isModalInPresentation() ||
        (delegate_ && !delegate_->presentationControllerShouldDismiss(*this))) {
        if (delegate_) delegate_->presentationControllerDidAttemptToDismiss(*this);
        return false;
    }
    if (delegate_) delegate_->presentationControllerWillDismiss(*this);
    // The completion holds this strong reference, so the controller can still report the end after
    // its other owners have let go.
    auto self = shared_from_this();
    presenting_->dismissViewControllerAnimated(true, [self] {
        if (self->delegate_) self->delegate_->presentationControllerDidDismiss(*self);
    });
    return true;
}

}  // namespace ui
