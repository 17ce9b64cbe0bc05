#pragma once
// Presents a controller as a sheet over part of the screen on a blurred backdrop that
// closes it when tapped. The presented controller opts in by implementing the small
// interfaces below: a sheet (DismissControllerResponder) is a bottom sheet in compact
// width and a centred card in regular width, with rounded corners; any other controller
// gets the lower half of the container.
#include <any>
#include <memory>

#include "ui/GestureRecognizer.h"
#include "ui/PresentationController.h"
#include "ui/ViewController.h"

namespace ui {
class VisualEffectView;
}

namespace tunora {

// Answers a tap on the backdrop when the controller has no search-filter close.
class DismissControllerResponder {
public:
    virtual ~DismissControllerResponder() = default;
    virtual void dismissController(const std::any& sender) = 0;
};

// The preferred target of a tap on the backdrop.
class CloseSearchFilterResponder {
public:
    virtual ~CloseSearchFilterResponder() = default;
    virtual void closeSearchFilterVC(const std::any& sender) = 0;
};

// The sheet height of the alternative-stations sheet.
class PreferredHeightProvider {
public:
    virtual ~PreferredHeightProvider() = default;
    virtual double preferredHeight() const = 0;
};

class HalfwaysPresentationController : public ui::PresentationController,
                                       private ui::GestureRecognizerDelegate {
public:
    HalfwaysPresentationController(ui::ViewController& presented, ui::ViewController* presenting);
    ~HalfwaysPresentationController() override;

    // For ViewController::setPresentationControllerFactory (with the Custom style).
    static ui::ViewController::PresentationControllerFactory factory();

    const std::shared_ptr<ui::VisualEffectView>& dimmingView() const { return dimmingView_; }

    ui::Rect frameOfPresentedViewInContainerView() const override;
    void presentationTransitionWillBegin() override;
    void presentationTransitionDidEnd(bool completed) override;
    void dismissalTransitionWillBegin() override;
    void containerViewWillLayoutSubviews() override;
    void containerViewDidLayoutSubviews() override;
    bool shouldRemovePresentersView() const override { return false; }
    bool dimsPresenter() const override { return false; }

    static constexpr double kSheetHeight = 440;
    static constexpr double kCardWidth = 520;
    static constexpr double kCornerRadius = 18;

private:
    bool isSheet() const;
    bool isRegularWidth() const;
    void roundPresentedViewCorners();
    // The backdrop's tap is a tap outside the sheet: touches on the sheet are its own.
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch&) override;
    std::shared_ptr<ui::VisualEffectView> dimmingView_;
};

}  // namespace tunora
