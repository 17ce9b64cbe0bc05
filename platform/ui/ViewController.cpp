/*
 * Loads a controller's view on demand and drives its appearance, containment, modal presentation
 * and segues. Appearance changes run as a begin/end pair and are forwarded to children, while
 * traits, size changes and memory warnings go to children and then to the presented controller.
 * Presenting and dismissing share one scheme: set up the state, store the closing work in the
 * presenter's pendingPresentation_, and let finishPresentationTransition run it, at once or when
 * the animation ends. Parents own children and presenters own what they present through shared
 * pointers, with raw pointers leading back.
 */
#include "ui/ViewController.h"

#include <algorithm>

#include "foundation/Log.h"
#include "ui/NavigationController.h"
#include "ui/PopoverPresentationController.h"
#include "ui/Screen.h"
#include "ui/SheetPresentationController.h"
#include "ui/Storyboard.h"
#include "ui/StoryboardSegue.h"
#include "ui/TabBarController.h"
#include "ui/TransitionCoordinator.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ui {

namespace {
// A function-local static is built on first use, so logging does not depend on the initialization
// order of other globals.
const foundation::Logger& viewControllerLog() {
    static foundation::Logger logger("ui", "ViewController");
    return logger;
}
}  // namespace

ViewController::ViewController() = default;

// The view is shared and may outlive its controller. Its responder override and layout observer
// hold a raw pointer to this object, so both are cleared here, as are the parent_ pointers of
// children that others still own.
ViewController::~ViewController() {
    if (view_) {
        view_->setNextResponderOverride(nullptr);
        view_->setLayoutObserver({});
    }
    for (auto& c : children_) c->parent_ = nullptr;
}

// Loads on first use through viewBuilder_ if one is set, otherwise through loadView, with a
// screen-sized view as fallback if neither assigns one. While view_ is null a nested call would
// start loading again, so builders and loadView overrides must assign the view before asking for
// it here.
const std::shared_ptr<View>& ViewController::view() {
    if (!view_) {
        if (viewBuilder_)
            viewBuilder_(*this);
        else
            loadView();
        if (!view_) view_ = View::create(Screen::mainScreen().bounds());
        // From here on view_ is set, so embed segues and viewDidLoad may call view() freely. Embed
        // segues run first, which lets viewDidLoad work with their results.
        attachView();
        runEmbedSegues();
        viewDidLoad();
    }
    return view_;
}

// Detaches the old view before taking the new one, so a replaced view stops reporting layout here.
// Passing null makes the next view() load again, including viewDidLoad. Assigning a view from
// outside before the first load means view() finds it and skips both the embed segues and
// viewDidLoad.
void ViewController::setView(std::shared_ptr<View> view) {
    if (view_) {
        view_->setNextResponderOverride(nullptr);
        view_->setLayoutObserver({});
    }
    view_ = std::move(view);
    if (view_) attachView();
}

void ViewController::attachView() {
    view_->setNextResponderOverride(this);
    // The observer captures this without owning it, which is why the destructor and setView must
    // remove it. Its flag is true after a layout pass and false before one.
    view_->setLayoutObserver([this](bool did) {
        if (did)
            viewDidLayoutSubviews();
        else
            viewWillLayoutSubviews();
    });
}

void ViewController::loadView() { view_ = View::create(Screen::mainScreen().bounds()); }

void ViewController::setTitle(std::string title) {
    title_ = std::move(title);
    navigationItem_.setTitle(title_);
    // The title fills in the tab item only while that has none. After setTitle("A") and a first
    // tabBarItem(), a later setTitle("B") changes the navigation item but leaves the tab at "A".
    if (tabBarItem_ && !tabBarItem_->title()) tabBarItem_->setTitle(title_);
}

// Created on first request, picking up a title that was set earlier, since setTitle skips an item
// that does not exist yet.
TabBarItem& ViewController::tabBarItem() {
    if (!tabBarItem_) {
        tabBarItem_ = std::make_unique<TabBarItem>();
        if (!title_.empty()) tabBarItem_->setTitle(title_);
    }
    return *tabBarItem_;
}

// --- appearance ---

namespace {
// Accepts null on either side and answers false, so callers can pass views that are not loaded
// without forcing them to load.
bool viewInside(const std::shared_ptr<View>& child, const std::shared_ptr<View>& parent) {
    return child && parent && child->isDescendantOfView(parent.get());
}
}  // namespace

// The parent does the arranging, so its view is marked for layout, not this one. An unchanged
// value returns early to avoid a needless pass, and a parent whose view is not loaded is left
// unloaded. The two setters below follow the same pattern.
void ViewController::setPreferredContentSize(Size size) {
    if (size == preferredContentSize_) return;
    preferredContentSize_ = size;
    if (parent_ && parent_->isViewLoaded()) parent_->viewIfLoaded()->setNeedsLayout();
}

void ViewController::setEdgesForExtendedLayout(unsigned edges) {
    if (edges == extendedEdges_) return;
    extendedEdges_ = edges;
    if (parent_ && parent_->isViewLoaded()) parent_->viewIfLoaded()->setNeedsLayout();
}

void ViewController::setExtendedLayoutIncludesOpaqueBars(bool includes) {
    if (includes == includesOpaqueBars_) return;
    includesOpaqueBars_ = includes;
    if (parent_ && parent_->isViewLoaded()) parent_->viewIfLoaded()->setNeedsLayout();
}

// Starts an appearance change that endAppearanceTransition later completes. Requests for the
// direction already taken are dropped, but a reversal is accepted: begin(true), begin(false) and
// one end give viewWillAppear, viewWillDisappear and viewDidDisappear, with no viewDidAppear.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing && isAppearedOrAppearing()) return;
    if (!appearing && !isAppearedOrAppearing()) return;
    // An appearing controller needs its view before viewWillAppear runs, and the children's views
    // are tested against it below.
    if (appearing) view();
    appearance_ = appearing ? AppearanceState::Appearing : AppearanceState::Disappearing;
    transitionAnimated_ = animated;
    if (appearing) {
        viewWillAppear(animated);
        viewIsAppearing(animated);
    } else {
        viewWillDisappear(animated);
    }
    if (shouldAutomaticallyForwardAppearanceMethods()) {
        // Iterates over a copy because the callbacks may add or remove children. Children whose
        // views are not loaded or lie outside this view are passed over, as they do not appear
        // with it.
        auto children = children_;
        for (auto& c : children)
            if (viewInside(c->viewIfLoaded(), view_))
                c->beginAppearanceTransition(appearing, animated);
    }
}

void ViewController::endAppearanceTransition() {
    // Read before the callbacks, since one of them could begin another transition and overwrite
    // the flag.
    bool animated = transitionAnimated_;
    if (appearance_ == AppearanceState::Appearing) {
        appearance_ = AppearanceState::Appeared;
        viewDidAppear(animated);
    } else if (appearance_ == AppearanceState::Disappearing) {
        appearance_ = AppearanceState::Disappeared;
        viewDidDisappear(animated);
    } else {
        return;
    }
    if (shouldAutomaticallyForwardAppearanceMethods()) {
        auto children = children_;
        // No view test is needed here: a child that is not in a transition returns from its own
        // call without a callback.
        for (auto& c : children) c->endAppearanceTransition();
    }
}

// --- containment ---

void ViewController::addChildViewController(const Ptr& child) {
    // Null, the controller itself and an existing child are ignored. A child of another parent is
    // taken out of it first, so it never sits in two lists. This method does not call
    // didMoveToParentViewController; the caller does so once the child's view is in place, because
    // that call brings the child's appearance in step with the parent's.
    if (!child || child.get() == this || child->parent_ == this) return;
    if (child->parent_) {
        child->willMoveToParentViewController(nullptr);
        child->removeFromParentViewController();
    }
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = this;
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = parent_;
    if (!parent) return;
    // Erasing the entry from the parent's list may drop the last other reference, so this one
    // keeps the object alive to the end of the method.
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    // The disappearance callbacks run while parent_ is still set, so they can still reach the
    // containers above.
    if (isAppearedOrAppearing() && parent->shouldAutomaticallyForwardAppearanceMethods()) {
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
    auto& siblings = parent->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

void ViewController::willMoveToParentViewController(ViewController*) {}

void ViewController::didMoveToParentViewController(ViewController* parent) {
    // Catches up a child added to a parent that is already on screen. If the parent has fully
    // appeared, the child completes at once; if the parent is still appearing, the child stays in
    // Appearing until the parent's endAppearanceTransition reaches it.
    if (parent && parent->shouldAutomaticallyForwardAppearanceMethods() &&
        parent->isAppearedOrAppearing() && !isAppearedOrAppearing() &&
        viewInside(view_, parent->view_)) {
        beginAppearanceTransition(true, false);
        if (parent->appearance_ == AppearanceState::Appeared) endAppearanceTransition();
    }
}

// The search starts at the parent, so a navigation controller asked for its own gets an enclosing
// one or null, not itself.
NavigationController* ViewController::navigationController() const {
    for (const ViewController* vc = parent_; vc; vc = vc->parent_)
        if (auto* nav = dynamic_cast<const NavigationController*>(vc))
            return const_cast<NavigationController*>(nav);
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (const ViewController* vc = parent_; vc; vc = vc->parent_)
        if (auto* tabs = dynamic_cast<const TabBarController*>(vc))
            return const_cast<TabBarController*>(tabs);
    return nullptr;
}

// --- presentation ---

void ViewController::setModalPresentationStyle(ModalPresentationStyle style) {
    if (style == modalStyle_) return;
    modalStyle_ = style;
    // A new style gets its own kind of presentation controller, unless one is in use.
    if (!presenting_) presentationController_.reset();
}

// A cached presentation controller may come from the previous factory, so it is dropped, unless
// this controller is being presented with it.
void ViewController::setPresentationControllerFactory(PresentationControllerFactory factory) {
    presentationFactory_ = std::move(factory);
    if (!presenting_) presentationController_.reset();
}

// Creates the presentation controller on first request and keeps it, so settings made before
// presenting apply to the same object later used. At that early stage presenting_ may be null; the
// presenter is handed over in prepare. A Custom style without a factory, or with one that returns
// null, falls back to the plain kind.
PresentationController* ViewController::presentationController() {
    if (!presentationController_) {
        switch (modalStyle_) {
            case ModalPresentationStyle::PageSheet:
            case ModalPresentationStyle::FormSheet:
            case ModalPresentationStyle::Automatic:
                presentationController_ =
                    std::make_shared<SheetPresentationController>(*this, presenting_);
                break;
            case ModalPresentationStyle::Popover:
                presentationController_ =
                    std::make_shared<PopoverPresentationController>(*this, presenting_);
                break;
            case ModalPresentationStyle::Custom:
                if (presentationFactory_)
                    presentationController_ = presentationFactory_(*this, presenting_);
                break;
            default:
                break;
        }
        if (!presentationController_)
            presentationController_ = std::make_shared<PresentationController>(*this, presenting_);
    }
    return presentationController_.get();
}

// Gives null when the style leads to another kind, but still creates and caches the presentation
// controller as a side effect.
SheetPresentationController* ViewController::sheetPresentationController() {
    return dynamic_cast<SheetPresentationController*>(presentationController());
}

PopoverPresentationController* ViewController::popoverPresentationController() {
    return dynamic_cast<PopoverPresentationController*>(presentationController());
}

// Starts at this controller and climbs, so a child also reports what one of its ancestors
// presents.
ViewController* ViewController::presentedViewController() const {
    for (const ViewController* vc = this; vc; vc = vc->parent_)
        if (vc->presented_) return vc->presented_.get();
    return nullptr;
}

ViewController* ViewController::presentingViewController() const {
    for (const ViewController* vc = this; vc; vc = vc->parent_)
        if (vc->presenting_) return vc->presenting_;
    return nullptr;
}

ViewController* ViewController::presentationRoot() {
    ViewController* vc = this;
    while (vc->parent_) vc = vc->parent_;
    return vc;
}

// Stops at the nearest controller that defines a context, this one included, or at the root if
// none does. With tabs > nav > page and the flag set on nav alone, a call on page yields nav.
ViewController* ViewController::presentationContext() {
    ViewController* vc = this;
    while (vc->parent_ && !vc->definesContext_) vc = vc->parent_;
    return vc;
}

// Runs the closing work of the transition under way, if there is one. The member is emptied before
// the call, so a stored block runs once and a completion that starts another transition can store
// its own block.
void ViewController::finishPresentationTransition() {
    if (!pendingPresentation_) return;
    auto done = std::move(pendingPresentation_);
    pendingPresentation_ = nullptr;
    done();
}

TransitionCoordinator* ViewController::transitionCoordinator() const {
    for (const ViewController* vc = this; vc; vc = vc->parent_)
        if (vc->coordinator_) return vc->coordinator_.get();
    return nullptr;
}

void ViewController::presentViewController(const Ptr& controller, bool animated,
                                           std::function<void()> completion) {
    // The root presents unless the incoming controller asks for a context, whichever descendant
    // received the call.
    ViewController* presenter =
        controller && controller->presentsInContext() ? presentationContext() : presentationRoot();
    // Settles a running transition first: a dismissal in progress clears presented_ here, so the
    // check below does not reject the new controller. The rejections that follow return without
    // calling completion.
    presenter->finishPresentationTransition();
    if (!controller || controller.get() == presenter || controller->presenting_ ||
        controller->parent_) {
        viewControllerLog().error("present: the controller is already in a hierarchy");
        return;
    }
    if (presenter->presented_) {
        viewControllerLog().error(std::string("present: ") + presenter->className() +
                                  " is already presenting " + presenter->presented_->className());
        return;
    }
    Window* window = presenter->isViewLoaded() ? presenter->viewIfLoaded()->window() : nullptr;
    if (!window) {
        viewControllerLog().error(std::string("present: the view of ") + presenter->className() +
                                  " is not in a window");
        return;
    }
    PresentationController* pc = controller->presentationController();
    pc->prepare(presenter, window->traitCollection());
    // The presenter owns the presented controller, which points back unowned. Both links are set
    // before controller->view(), so a view loaded there can already find its presenter in
    // viewDidLoad.
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    controller->beingPresented_ = true;

    pc->installContainer(*window);
    View& container = *pc->containerView();
    View::Ptr presentedView = controller->view();
    container.addSubview(presentedView);
    presentedView->setAutoresizingMask(0);
    bool removesPresenter = pc->shouldRemovePresentersView();
    auto coordinator = std::make_shared<TransitionCoordinator>(
        animated, animated ? PresentationController::kTransitionDuration : 0);
    // Both sides share one coordinator, set before the appearance callbacks so that viewWillAppear
    // and viewWillDisappear can find it through transitionCoordinator().
    controller->coordinator_ = presenter->coordinator_ = coordinator;
    if (removesPresenter) presenter->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    pc->presentationTransitionWillBegin();
    container.setNeedsLayout();
    // Layout is forced now because the slide distance below is computed from the presented view's
    // frame.
    container.layoutIfNeeded();

    // The block holds strong references so everything lives until the transition ends. It is
    // stored in the presenter and also holds it, a cycle that finishPresentationTransition breaks
    // by moving the block out.
    auto pcHold = pc->shared_from_this();
    auto presenterHold = std::static_pointer_cast<ViewController>(presenter->shared_from_this());
    presenter->pendingPresentation_ = [pcHold, presenterHold, controller, removesPresenter,
                                       completion, coordinator] {
        if (controller->isViewLoaded()) controller->viewIfLoaded()->setTransform({});
        if (removesPresenter && presenterHold->isViewLoaded())
            presenterHold->viewIfLoaded()->setHidden(true);
        coordinator->runCompletions();
        // Compared before clearing, because a completion handler may have begun another transition
        // with its own coordinator, which must stay.
        if (controller->coordinator_ == coordinator) controller->coordinator_.reset();
        if (presenterHold->coordinator_ == coordinator) presenterHold->coordinator_.reset();
        pcHold->presentationTransitionDidEnd(true);
        controller->beingPresented_ = false;
        controller->endAppearanceTransition();
        if (removesPresenter) presenterHold->endAppearanceTransition();
        // Runs last, when links, flags and appearance are settled, so it may present or dismiss
        // again.
        if (completion) completion();
    };
    if (!animated) {
        presenter->finishPresentationTransition();
        return;
    }
    // Slides up from the bottom edge (popovers and alerts fade in).
    bool fades = pc->presentationStyle() == ModalPresentationStyle::Popover ||
                 pc->presentationStyle() == ModalPresentationStyle::Custom ||
                 controller->modalTransition_ == ModalTransitionStyle::CrossDissolve;
    // Distance that puts the view's top edge on the container's bottom edge. With a container
    // ending at 800 and a view starting at 50, dy is 750 and the view starts at 800.
    double dy = container.bounds().maxY() - presentedView->frame().minY();
    if (fades)
        presentedView->setAlpha(0);
    else
        presentedView->setTransform(AffineTransform::translation(0, dy));
    std::weak_ptr<ViewController> weakPresenter = presenterHold;
    // The animation block captures locals by reference, so it relies on View::animate running it
    // before returning. The completion callback runs later and therefore captures by value.
    View::animate(
        PresentationController::kTransitionDuration, 0, AnimationOptionCurveEaseInOut,
        [&] {
            presentedView->setAlpha(1);
            presentedView->setTransform({});
            coordinator->runAnimations();
        },
        [weakPresenter](bool) {
            if (auto p = weakPresenter.lock()) p->finishPresentationTransition();
        });
}

void ViewController::dismissViewControllerAnimated(bool animated,
                                                   std::function<void()> completion) {
    // The nearest presenter up the chain: the root, or a controller defining a context.
    ViewController* presenter = this;
    while (!presenter->presented_ && presenter->parent_) presenter = presenter->parent_;
    // Nothing is presented from here up to the root, so this controller is inside a presented one,
    // and its presenter is asked instead. If A presents B, a call on B is passed to A; if B also
    // presents C, the same call dismisses C and B stays. With no presenter the call ends without
    // completion.
    if (!presenter->presented_) {
        ViewController* presenting = presentingViewController();
        if (presenting) presenting->dismissViewControllerAnimated(animated, std::move(completion));
        return;
    }
    presenter->finishPresentationTransition();
    // Finishing a dismissal still under way may have left nothing to dismiss.
    Ptr controller = presenter->presented_;
    if (!controller) {
        // The dismissal that was running has just been finished, so the caller's goal is met and
        // completion is still called.
        if (completion) completion();
        return;
    }
    // Stops a callback of this same dismissal, such as viewWillDisappear, from starting it a
    // second time. The nested call's completion is not run.
    if (controller->beingDismissed_) return;
    // What the presented controller presents goes first, without animation.
    if (controller->presented_) controller->dismissViewControllerAnimated(false);
    // A shared copy keeps the presentation controller alive for the block: once presenting_ is
    // cleared there, a style change may reset the member before dismissalTransitionDidEnd is
    // called.
    auto pc = controller->presentationController_;
    bool removesPresenter = pc->shouldRemovePresentersView();
    controller->beingDismissed_ = true;
    auto coordinator = std::make_shared<TransitionCoordinator>(
        animated, animated ? PresentationController::kTransitionDuration : 0);
    controller->coordinator_ = presenter->coordinator_ = coordinator;
    controller->beginAppearanceTransition(false, animated);
    if (removesPresenter) {
        // The presenter's view was hidden when the presentation ended, so it is shown before the
        // animation starts to uncover it.
        if (presenter->isViewLoaded()) presenter->viewIfLoaded()->setHidden(false);
        presenter->beginAppearanceTransition(true, animated);
    }
    pc->dismissalTransitionWillBegin();

    auto presenterHold = std::static_pointer_cast<ViewController>(presenter->shared_from_this());
    presenter->pendingPresentation_ = [pc, presenterHold, controller, removesPresenter, completion,
                                       coordinator] {
        coordinator->runCompletions();
        if (controller->coordinator_ == coordinator) controller->coordinator_.reset();
        if (presenterHold->coordinator_ == coordinator) presenterHold->coordinator_.reset();
        // Transform and alpha go back to their defaults because the animation leaves the view
        // shifted or transparent, and the same controller may be presented again.
        if (controller->isViewLoaded()) {
            controller->viewIfLoaded()->removeFromSuperview();
            controller->viewIfLoaded()->setTransform({});
            controller->viewIfLoaded()->setAlpha(1);
        }
        pc->removeContainer();
        // This may release the presenter's last hold on the controller, which the block's own
        // reference keeps alive. Both links are cleared before the final callbacks, so completion
        // can present something new from this presenter.
        presenterHold->presented_.reset();
        controller->presenting_ = nullptr;
        controller->beingDismissed_ = false;
        pc->dismissalTransitionDidEnd(true);
        controller->endAppearanceTransition();
        if (removesPresenter) presenterHold->endAppearanceTransition();
        if (completion) completion();
    };
    View* presentedView = controller->viewIfLoaded().get();
    // Without a view or container there is nothing to animate, so the closing work runs now
    // instead of waiting for an animation callback.
    if (!animated || !presentedView || !pc->containerView()) {
        presenter->finishPresentationTransition();
        return;
    }
    bool fades = pc->presentationStyle() == ModalPresentationStyle::Popover ||
                 pc->presentationStyle() == ModalPresentationStyle::Custom ||
                 controller->modalTransition_ == ModalTransitionStyle::CrossDissolve;
    // Same distance as on arrival, now used as the end point: the view slides down until its top
    // edge meets the container's bottom.
    double dy = pc->containerView()->bounds().maxY() - presentedView->frame().minY();
    std::weak_ptr<ViewController> weakPresenter = presenterHold;
    View::animate(
        PresentationController::kTransitionDuration, 0, AnimationOptionCurveEaseInOut,
        [&] {
            if (fades)
                presentedView->setAlpha(0);
            else
                presentedView->setTransform(AffineTransform::translation(0, dy));
            coordinator->runAnimations();
        },
        [weakPresenter](bool) {
            if (auto p = weakPresenter.lock()) p->finishPresentationTransition();
        });
}

// --- traits and size ---

TraitCollection ViewController::traitCollection() const {
    // Sources are tried from most to least specific: a view in a window, the parent, the
    // presenter, the key window, then a view outside any window. The last resort is a default
    // collection with just the main screen's scale filled in.
    if (view_ && view_->window()) return view_->traitCollection();
    if (parent_) return parent_->traitCollection();
    if (presenting_) return presenting_->traitCollection();
    if (Window* w = Window::keyWindow()) return w->traitCollection();
    if (view_) return view_->traitCollection();
    TraitCollection traits;
    traits.displayScale = Screen::mainScreen().scale();
    return traits;
}

void ViewController::notifyTraitCollectionChange(const TraitCollection& previous) {
    // Holds this controller, since a callback may release its other owners. The child list is
    // copied after the own callback, so children added or removed there are taken into account.
    auto self = shared_from_this();
    traitCollectionDidChange(previous);
    auto children = children_;
    for (auto& c : children) c->notifyTraitCollectionChange(previous);
    if (auto presented = presented_) presented->notifyTraitCollectionChange(previous);
}

void ViewController::notifyWillTransitionToSize(Size size, TransitionCoordinator& coordinator) {
    auto self = shared_from_this();
    viewWillTransitionToSize(size, coordinator);
    auto children = children_;
    for (auto& c : children) c->notifyWillTransitionToSize(size, coordinator);
    // The presented controller is copied to a local first, so it survives if its own callback
    // leads to its dismissal.
    if (auto presented = presented_) presented->notifyWillTransitionToSize(size, coordinator);
}

// --- storyboards ---

void ViewController::addSegue(const SegueTemplate& segue) {
    // Stores a copy, so later changes to the caller's template have no effect. Shared ownership
    // lets runEmbedSegues copy the list without copying the templates.
    segues_.push_back(std::make_shared<const SegueTemplate>(segue));
}

bool ViewController::triggerSegueWithIdentifier(const std::string& identifier, std::any sender) {
    // Asks for permission before moving the sender on. Calling performSegueWithIdentifier directly
    // skips this question.
    if (!shouldPerformSegueWithIdentifier(identifier, sender)) return false;
    return performSegueWithIdentifier(identifier, std::move(sender));
}

void ViewController::notifyMemoryWarning() {
    didReceiveMemoryWarning();
    auto children = children_;
    for (auto& c : children) c->notifyMemoryWarning();
    if (presented_) presented_->notifyMemoryWarning();
}

// Performs the first non-embed segue with this identifier, so a later duplicate is not reached. It
// returns false with a log entry if none matches, and false without one if the segue cannot be
// made.
bool ViewController::performSegueWithIdentifier(const std::string& identifier, std::any sender) {
    for (auto& t : segues_) {
        if (t->identifier != identifier || t->kind == SegueKind::Embed) continue;
        auto segue = StoryboardSegue::make(*t, *this);
        if (!segue) return false;
        // Preparation comes before perform, so overrides can configure the segue's destination
        // before the segue takes effect.
        prepareForSegue(*segue, sender);
        segue->perform();
        return true;
    }
    viewControllerLog().error(std::string(className()) + " has no segue with identifier '" +
                              identifier + "'");
    return false;
}

void ViewController::runEmbedSegues() {
    // Works on a copy because prepareForSegue or perform may add segues to this controller during
    // the loop.
    auto templates = segues_;
    for (auto& t : templates) {
        if (t->kind != SegueKind::Embed) continue;
        auto segue = StoryboardSegue::make(*t, *this);
        if (!segue) continue;
        prepareForSegue(*segue, {});
        segue->perform();
    }
}

// The view's override leads to this controller, and this method leads on to the superview, so the
// chain runs view, controller, superview. Without a superview it continues at the parent, or ends
// with null.
Responder* ViewController::nextResponder() const {
    if (view_ && view_->superview()) return view_->superview();
    return parent_;
}

}  // namespace ui
