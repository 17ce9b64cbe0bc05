#pragma once
// A stack of controllers: push, pop, pop to a controller or the root, with the slide
// transition on the run loop's clock and the appearance callbacks in the platform's
// order (the leaving controller's will-disappear, the arriving one's will-appear, then
// did-disappear and did-appear when the transition ends).
#include <functional>
#include <memory>
#include <vector>

#include "ui/DelegateRef.h"
#include "ui/ViewController.h"

namespace ui {

class NavigationBar;
class ScrollView;
class PanGestureRecognizer;
class GestureGate;
class NavigationController;

class NavigationControllerDelegate : public DelegateBase {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationControllerWillShow(NavigationController&, ViewController&,
                                              bool /*animated*/) {}
    virtual void navigationControllerDidShow(NavigationController&, ViewController&,
                                             bool /*animated*/) {}
};

class NavigationController : public ViewController {
public:
    using Ptr = std::shared_ptr<NavigationController>;
    static Ptr create(ViewController::Ptr root = nullptr) {
        return std::make_shared<NavigationController>(std::move(root));
    }
    explicit NavigationController(ViewController::Ptr root = nullptr);
    ~NavigationController() override;
    const char* className() const override { return "NavigationController"; }

    const std::vector<ViewController::Ptr>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<ViewController::Ptr> controllers, bool animated);
    ViewController* topViewController() const;
    // The top controller (a presented controller would come first once presentations exist).
    ViewController* visibleViewController() const { return topViewController(); }

    void pushViewController(const ViewController::Ptr& controller, bool animated);
    // Returns the popped controller (null when only the root is left).
    ViewController::Ptr popViewController(bool animated);
    std::vector<ViewController::Ptr> popToViewController(const ViewController* controller,
                                                         bool animated);
    std::vector<ViewController::Ptr> popToRootViewController(bool animated);

    NavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);

    NavigationControllerDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(NavigationControllerDelegate* delegate) { delegate_ = delegate; }

    bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }
    // Completes a running transition at once (its callbacks run now).
    void finishTransition();
    bool isTransitioning() const { return static_cast<bool>(pendingCompletion_); }

    // Seconds of the push and pop slide.
    static constexpr double kTransitionDuration = 0.35;
    // A rightward drag that starts this close to the leading edge pops interactively.
    static constexpr double kEdgeSwipeWidth = 20;
    PanGestureRecognizer* interactivePopGestureRecognizer() const { return edgePan_.get(); }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    // Moves from the shown controller to the new top of the stack.
    void transition(const ViewController::Ptr& from, const ViewController::Ptr& to, bool animated,
                    bool forward, std::vector<ViewController::Ptr> removed);
    // A child's view fills the container, or the part below the bar when it does not run
    // under it.
    void layoutChildView(ViewController& child) const;
    bool runsUnderBar(const ViewController& child) const;
    void updateBar();
    // Follows the shown controller's scrolling content, for the search bar.
    void observeContent();
    void contentDidScroll(ScrollView& content);

    std::vector<ViewController::Ptr> stack_;
    ViewController::Ptr shown_;
    std::shared_ptr<NavigationBar> bar_;
    std::weak_ptr<ScrollView> observed_;
    bool barHidden_ = false;
    DelegateRef<NavigationControllerDelegate> delegate_;
    std::function<void()> pendingCompletion_;
    std::shared_ptr<int> transitionToken_;

    // The interactive pop: the top view follows the finger over the one below it.
    std::shared_ptr<PanGestureRecognizer> edgePan_;
    std::unique_ptr<GestureGate> edgeGate_;
    ViewController::Ptr popFrom_, popTo_;
    bool popOnScreen_ = false;
    bool edgePanCanBegin();
    void handleEdgePan();
    void setPopProgress(double progress);
    void endInteractivePop(bool complete);
};

}  // namespace ui
