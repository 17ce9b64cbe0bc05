#pragma once
// Page and form sheets: a card from the bottom edge whose height is one of its detents
// (medium, large or custom heights), with an optional grabber and a dimmed presenter.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/PresentationController.h"

namespace ui {

class PanGestureRecognizer;
class GestureGate;

class SheetPresentationController : public PresentationController {
public:
    class Detent {
    public:
        // Resolves the height from the largest height a sheet may have.
        using Resolver = std::function<double(double maximumHeight)>;
        Detent(std::string identifier, Resolver resolver)
            : identifier_(std::move(identifier)), resolver_(std::move(resolver)) {}
        static Detent medium();
        static Detent large();
        static Detent custom(std::string identifier, double height);
        static Detent custom(std::string identifier, Resolver resolver);
        const std::string& identifier() const { return identifier_; }
        double resolvedHeight(double maximumHeight) const;

    private:
        std::string identifier_;
        Resolver resolver_;
    };
    static constexpr const char* kMedium = "medium";
    static constexpr const char* kLarge = "large";

    using PresentationController::PresentationController;
    ~SheetPresentationController() override;

    const std::vector<Detent>& detents() const { return detents_; }
    void setDetents(std::vector<Detent> detents);
    // The detent shown; the smallest when unset or unknown.
    const std::optional<std::string>& selectedDetentIdentifier() const { return selected_; }
    void setSelectedDetentIdentifier(std::optional<std::string> identifier);
    // Changes inside `changes` (detent, selection) animate the sheet to its new height.
    void animateChanges(const std::function<void()>& changes);
    const Detent* currentDetent() const;
    // Detents up to this one leave the presenter undimmed.
    const std::optional<std::string>& largestUndimmedDetentIdentifier() const {
        return largestUndimmed_;
    }
    void setLargestUndimmedDetentIdentifier(std::optional<std::string> id) {
        largestUndimmed_ = std::move(id);
    }
    bool prefersGrabberVisible() const { return grabberVisible_; }
    void setPrefersGrabberVisible(bool visible);
    double preferredCornerRadius() const { return cornerRadius_; }
    void setPreferredCornerRadius(double radius);

    Rect frameOfPresentedViewInContainerView() const override;
    void presentationTransitionWillBegin() override;
    void containerViewWillLayoutSubviews() override;
    bool dimsPresenter() const override;
    // The tallest a sheet may be in the container.
    double maximumDetentHeight() const;

    static constexpr double kTopGap = 10;
    // A vertical drag on the sheet moves it; let go, it settles on the nearest detent, or
    // goes when pulled (or flicked) below its smallest one.
    PanGestureRecognizer* dragGestureRecognizer() const { return drag_.get(); }
    // Form sheets in regular width.
    static constexpr Size kFormSheetSize{540, 620};

private:
    std::vector<Detent> detents_{Detent::large()};
    std::optional<std::string> selected_;
    std::optional<std::string> largestUndimmed_;
    bool grabberVisible_ = false;
    double cornerRadius_ = 10;
    std::shared_ptr<View> grabber_;
    std::shared_ptr<PanGestureRecognizer> drag_;
    std::shared_ptr<GestureGate> dragGate_;  // shared: the constructors are inherited inline
    std::optional<double> dragHeight_;  // the height while dragged
    double dragStart_ = 0;
    void handleDrag();
};

}  // namespace ui
