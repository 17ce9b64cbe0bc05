#pragma once
// Owns a modal presentation: the container view over the window, the frame of the presented
// view in it, the hooks around the transitions and dismissals the person starts. Subclass
// it for custom presentations (ModalPresentationStyle::Custom).
#include <memory>

#include "ui/Geometry.h"
#include "ui/TraitCollection.h"
#include "ui/ViewController.h"

namespace ui {

class PresentationController;

class PresentationControllerDelegate {
public:
    virtual ~PresentationControllerDelegate() = default;
    // The style to use in these traits; Automatic takes the default adaptation, None keeps
    // the style as it is.
    virtual ModalPresentationStyle adaptivePresentationStyle(PresentationController&,
                                                             const TraitCollection&) {
        return ModalPresentationStyle::Automatic;
    }
    virtual bool presentationControllerShouldDismiss(PresentationController&) { return true; }
    virtual void presentationControllerDidAttemptToDismiss(PresentationController&) {}
    virtual void presentationControllerWillDismiss(PresentationController&) {}
    virtual void presentationControllerDidDismiss(PresentationController&) {}
};

class PresentationController : public std::enable_shared_from_this<PresentationController> {
public:
    PresentationController(ViewController& presented, ViewController* presenting);
    virtual ~PresentationController();

    ViewController* presentedViewController() const { return presented_; }
    ViewController* presentingViewController() const { return presenting_; }
    // Exists while presenting; fills the window above what was there.
    const std::shared_ptr<View>& containerView() const { return container_; }
    virtual View* presentedView() const;
    // The style it presents with after adaptation to the container's traits.
    ModalPresentationStyle presentationStyle() const { return style_; }
    TraitCollection traitCollection() const;

    PresentationControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(PresentationControllerDelegate* delegate) { delegate_ = delegate; }

    virtual Rect frameOfPresentedViewInContainerView() const;
    virtual void presentationTransitionWillBegin() {}
    virtual void presentationTransitionDidEnd(bool /*completed*/) {}
    virtual void dismissalTransitionWillBegin() {}
    virtual void dismissalTransitionDidEnd(bool /*completed*/) {}
    // Around the container's layout; the default places the presented view.
    virtual void containerViewWillLayoutSubviews();
    virtual void containerViewDidLayoutSubviews() {}
    // Whether the presenter's view leaves the screen (and gets disappearance callbacks).
    virtual bool shouldRemovePresentersView() const;
    // Whether the presenter is dimmed behind the presented view (sheets, alerts).
    virtual bool dimsPresenter() const;

    // A dismissal the person started (a swipe down on a sheet, a tap outside): asks the
    // delegate and respects isModalInPresentation. Returns whether it dismisses.
    bool dismissInteractively();

    // Seconds of the present and dismiss transitions.
    static constexpr double kTransitionDuration = 0.3;

protected:
    // The style for these traits before the delegate is asked.
    virtual ModalPresentationStyle defaultAdaptiveStyle(ModalPresentationStyle style,
                                                        const TraitCollection& traits) const;
    // Bounds of the container inside its safe area.
    Rect safeContainerBounds() const;

private:
    friend class ViewController;
    // Called by ViewController::present before the transition.
    void prepare(ViewController* presenting, const TraitCollection& traits);
    void installContainer(View& window);
    void removeContainer();

    ViewController* presented_;
    ViewController* presenting_;
    ModalPresentationStyle style_ = ModalPresentationStyle::FullScreen;
    PresentationControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<View> container_;
    std::shared_ptr<View> dimmingView_;
};

}  // namespace ui
