#pragma once
// Manages one screen's view: loads it on first use, gets the appearance callbacks in the
// platform's order (will appear, did appear, will disappear, did disappear), the layout
// callbacks of its view, and may contain child controllers. It presents other controllers
// modally through a presentation controller chosen by the presented controller's style.
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Geometry.h"
#include "ui/NavigationItem.h"
#include "ui/Responder.h"
#include "ui/TabBarItem.h"
#include "ui/TraitCollection.h"

namespace ui {

class View;
class NavigationController;
class TabBarController;
class PresentationController;
class SheetPresentationController;
class PopoverPresentationController;
class TransitionCoordinator;
class Storyboard;
class StoryboardSegue;
struct SegueTemplate;
enum class StatusBarStyle;  // Application.h

enum class ModalPresentationStyle {
    FullScreen,
    PageSheet,
    FormSheet,
    Custom,
    OverFullScreen,
    Popover,
    // From an adaptive-style delegate: keep the style as it is.
    None,
    // A page sheet (the platform's default).
    Automatic,
};

enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

// Edges of a controller's view, as flags.
enum RectEdge : unsigned {
    RectEdgeNone = 0,
    RectEdgeTop = 1 << 0,
    RectEdgeLeft = 1 << 1,
    RectEdgeBottom = 1 << 2,
    RectEdgeRight = 1 << 3,
    RectEdgeAll = RectEdgeTop | RectEdgeLeft | RectEdgeBottom | RectEdgeRight,
};

// How a presented controller comes on screen (page sheets and full screen; popovers and
// custom presentations always fade).
enum class ModalTransitionStyle { CoverVertical, CrossDissolve };

class ViewController : public Responder {
public:
    using Ptr = std::shared_ptr<ViewController>;
    ViewController();
    ~ViewController() override;
    virtual const char* className() const { return "ViewController"; }

    // --- the view ---
    // Loads the view first (loadView, then viewDidLoad).
    const std::shared_ptr<View>& view();
    const std::shared_ptr<View>& viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);
    void loadViewIfNeeded() { view(); }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    NavigationItem& navigationItem() { return navigationItem_; }
    Size preferredContentSize() const { return preferredContentSize_; }
    // A container lays out again when a child's preferred size changes.
    void setPreferredContentSize(Size size);
    // The edges along which the view runs under its container's bars (all by default), with
    // the bars' height as safe area. An opaque bar is left out unless the view includes
    // opaque bars: the view is then laid out beside it. Only the navigation bar (top)
    // reads these; the view always runs under the tab bar.
    unsigned edgesForExtendedLayout() const { return extendedEdges_; }
    void setEdgesForExtendedLayout(unsigned edges);
    bool extendedLayoutIncludesOpaqueBars() const { return includesOpaqueBars_; }
    void setExtendedLayoutIncludesOpaqueBars(bool includes);

    // --- appearance ---
    AppearanceState appearanceState() const { return appearance_; }
    bool isAppearedOrAppearing() const {
        return appearance_ == AppearanceState::Appeared ||
               appearance_ == AppearanceState::Appearing;
    }
    // Containers drive these; each runs the will/did callback once per transition.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // Whether appearance transitions pass on to the children whose views are inside
    // this controller's view (containers that manage their children say no).
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    bool isMovingToParentViewController() const { return movingToParent_; }
    bool isMovingFromParentViewController() const { return movingFromParent_; }

    // --- containment ---
    ViewController* parentViewController() const { return parent_; }
    const std::vector<Ptr>& childViewControllers() const { return children_; }
    // Calls willMoveToParentViewController(this) on the child; the caller adds the child's
    // view and then calls child->didMoveToParentViewController(this).
    void addChildViewController(const Ptr& child);
    // The caller calls willMoveToParentViewController(nullptr) first; this removes the
    // child, runs its disappearance if it was on screen and calls didMove(nullptr).
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent);
    // Subclasses that override call the base: a child added to a controller on screen
    // appears here.
    virtual void didMoveToParentViewController(ViewController* parent);
    // The nearest navigation controller among the ancestors.
    NavigationController* navigationController() const;
    // The nearest tab bar controller among the ancestors.
    TabBarController* tabBarController() const;
    // Created on first use; its title follows the controller's until set.
    TabBarItem& tabBarItem();

    // --- presentation ---
    // Presents from the top of this controller's parent chain, which must be in a window
    // and not already presenting. Appearance order: the presenter's will-disappear (full
    // screen only), the presented will-appear; when the transition ends the presented
    // did-appear, the presenter's did-disappear, then `completion`.
    void presentViewController(const Ptr& controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller (or its chain) presents, or, when it presents nothing,
    // the presentation it is part of. Order: the presented will-disappear, the presenter's
    // will-appear (full screen only), then did-disappear, did-appear and `completion`.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const;
    // A controller that defines a presentation context presents what its descendants
    // present in context (a search controller's results) instead of the root doing it.
    bool definesPresentationContext() const { return definesContext_; }
    void setDefinesPresentationContext(bool defines) { definesContext_ = defines; }
    ViewController* presentingViewController() const;
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    // While a presentation or dismissal runs: the coordinator of that transition, for the
    // presented and the presenting controller and their children (null otherwise).
    TransitionCoordinator* transitionCoordinator() const;
    ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style);
    ModalTransitionStyle modalTransitionStyle() const { return modalTransition_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { modalTransition_ = style; }
    // A presentation the person cannot dismiss by swiping or tapping outside.
    bool isModalInPresentation() const { return modalInPresentation_; }
    void setModalInPresentation(bool modal) { modalInPresentation_ = modal; }
    // The presentation controller for the current style, created on first use so that it
    // can be configured before presenting.
    PresentationController* presentationController();
    // Non-null when the style is a page or form sheet (or a popover, for its delegate).
    SheetPresentationController* sheetPresentationController();
    PopoverPresentationController* popoverPresentationController();
    // Builds the presentation controller of the Custom style.
    using PresentationControllerFactory = std::function<std::shared_ptr<PresentationController>(
        ViewController& presented, ViewController* presenting)>;
    void setPresentationControllerFactory(PresentationControllerFactory factory);

    // --- traits and size ---
    TraitCollection traitCollection() const;
    virtual void traitCollectionDidChange(const TraitCollection& /*previous*/) {}
    // Before the window changes size; `coordinator` runs animations alongside.
    virtual void viewWillTransitionToSize(Size /*size*/, TransitionCoordinator& /*coordinator*/) {}
    // Drivers: call the hooks here, then on the children and the presented controller.
    void notifyTraitCollectionChange(const TraitCollection& previous);
    void notifyWillTransitionToSize(Size size, TransitionCoordinator& coordinator);

    // --- storyboards ---
    // The storyboard this controller was instantiated from (null when built in code).
    const std::shared_ptr<Storyboard>& storyboard() const { return storyboard_; }
    // Builds the view tree and sets the outlets in place of loadView (set by scene factories).
    void setViewBuilder(std::function<void(ViewController&)> builder) {
        viewBuilder_ = std::move(builder);
    }
    void addSegue(const SegueTemplate& segue);
    // Builds the destination, calls prepareForSegue on this controller, then performs the
    // segue; false (and nothing happens) for an unknown identifier.
    bool performSegueWithIdentifier(const std::string& identifier, std::any sender = {});
    virtual void prepareForSegue(StoryboardSegue& /*segue*/, const std::any& /*sender*/) {}
    // Asked before a segue that a control of the scene triggers; false vetoes it.
    virtual bool shouldPerformSegueWithIdentifier(const std::string& /*identifier*/,
                                                  const std::any& /*sender*/) {
        return true;
    }
    // What a control wired to a segue calls: asks shouldPerform..., then performs it.
    bool triggerSegueWithIdentifier(const std::string& identifier, std::any sender = {});

    // The system is short of memory: drop what can be built again. Delivered to the
    // children and the presented controller too.
    virtual void didReceiveMemoryWarning() {}
    void notifyMemoryWarning();
    // The status bar's look while this controller is the one on top.
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle{}; }

    Responder* nextResponder() const override;

protected:
    // --- overridable callbacks ---
    // Creates the view; the default is an empty view of the screen's size.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    // Right after viewWillAppear, each time the view is about to appear.
    virtual void viewIsAppearing(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    // Presented controllers of this kind present over the context, not from the root.
    virtual bool presentsInContext() const { return false; }

    friend class NavigationController;
    friend class PresentationController;
    friend class Storyboard;
    bool movingToParent_ = false, movingFromParent_ = false;

private:
    void attachView();
    void runEmbedSegues();
    ViewController* presentationRoot();
    // The nearest controller up the parent chain (this one included) that defines a
    // presentation context, else the root.
    ViewController* presentationContext();
    void finishPresentationTransition();
    std::shared_ptr<View> view_;
    std::string title_;
    NavigationItem navigationItem_;
    Size preferredContentSize_;
    unsigned extendedEdges_ = RectEdgeAll;
    bool includesOpaqueBars_ = false;
    AppearanceState appearance_ = AppearanceState::Disappeared;
    bool transitionAnimated_ = false;
    ViewController* parent_ = nullptr;
    std::vector<Ptr> children_;
    std::unique_ptr<TabBarItem> tabBarItem_;

    Ptr presented_;
    ViewController* presenting_ = nullptr;
    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::Automatic;
    ModalTransitionStyle modalTransition_ = ModalTransitionStyle::CoverVertical;
    bool modalInPresentation_ = false;
    bool definesContext_ = false;
    bool beingPresented_ = false, beingDismissed_ = false;
    std::shared_ptr<PresentationController> presentationController_;
    PresentationControllerFactory presentationFactory_;
    std::function<void()> pendingPresentation_;
    std::shared_ptr<TransitionCoordinator> coordinator_;

    std::shared_ptr<Storyboard> storyboard_;
    std::function<void(ViewController&)> viewBuilder_;
    std::vector<std::shared_ptr<const SegueTemplate>> segues_;
};

}  // namespace ui
