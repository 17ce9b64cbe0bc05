/*
 * Keeps a stack of controllers, shows the top one's view and lays the navigation bar over it.
 * Pushes, pops and replacements edit `stack_` first and then go through `transition`, which swaps
 * the views, starts the callbacks and leaves the closing steps in `pendingCompletion_`.
 * `finishTransition` runs those steps when the slide ends, or early when another change comes in.
 * A drag from the edge takes its own path through `popFrom_` and `popTo_`, and `stack_` stays as
 * it was until `endInteractivePop` accepts the pop. `updateBar` brings the bar's items, its frame,
 * the observed content and the children's insets back in line after each of these.
 */
#include "ui/NavigationController.h"

#include <algorithm>
#include <cmath>

#include "ui/NavigationBar.h"
#include "ui/NavigationItem.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/ScrollView.h"
#include "ui/View.h"
#include "ui/internal/GestureGate.h"

namespace ui {

NavigationController::NavigationController(ViewController::Ptr root) {
    bar_ = std::make_shared<NavigationBar>();
    bar_->setBackAction([this] { popViewController(true); });
    if (root) {
        addChildViewController(root);
        stack_.push_back(root);
        root->didMoveToParentViewController(this);
    }
}

// The content and the recognizer can outlive this object. The scroll observer is keyed by `this`,
// and the recognizer's delegate is the gate owned here, so both links are cut.
NavigationController::~NavigationController() {
    if (auto old = observed_.lock()) old->removeScrollObservers(this);
    if (edgePan_) edgePan_->setDelegate(nullptr);
}

void NavigationController::observeContent() {
    // The content is the shown controller's view when it scrolls, else its first scrolling
    // subview.
    std::shared_ptr<ScrollView> content;
    if (shown_ && shown_->isViewLoaded()) {
        const View::Ptr& v = shown_->viewIfLoaded();
        content = std::dynamic_pointer_cast<ScrollView>(v);
        for (auto& sub : v->subviews()) {
            if (content) break;
            content = std::dynamic_pointer_cast<ScrollView>(sub);
        }
    }
    // `updateBar` calls this on every pass, so unchanged content returns early. That also ends the
    // recursion from `contentDidScroll` below, which calls `updateBar` again once `observed_` is
    // set.
    auto old = observed_.lock();
    if (old == content) return;
    if (old) old->removeScrollObservers(this);
    observed_ = content;
    bar_->setSearchBarCollapsed(false);
    if (!content) return;
    // A drag from the edge pops rather than scrolls.
    if (edgePan_) content->panGestureRecognizer().requireGestureRecognizerToFail(edgePan_);
    // A weak reference, so that the observer stored with the content does not keep this controller
    // alive.
    std::weak_ptr<Responder> weak = weak_from_this();
    content->addScrollObserver(this, [weak](ScrollView& sv) {
        if (auto self = weak.lock())
            static_cast<NavigationController*>(self.get())->contentDidScroll(sv);
    });
    // Applies the new content's offset at once, since it may already be scrolled when its page
    // comes back.
    contentDidScroll(*content);
}

void NavigationController::contentDidScroll(ScrollView& content) {
    // The bar collapses point for point with the scrolling past the top.
    double past = std::max(0.0, content.contentOffset().y - content.minimumContentOffset().y);
    // Stops the loop of bar layout, content layout and scroll report once the offset has settled.
    // Example: a minimum offset of -100 and a current one of -60 give 40; pulled down to -130 it
    // gives 0, not -30.
    if (past == bar_->collapseOffset()) return;
    bar_->setCollapseOffset(past);
    updateBar();
}

ViewController* NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back().get();
}

NavigationBar& NavigationController::navigationBar() { return *bar_; }

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    if (barHidden_ == hidden) return;
    barHidden_ = hidden;
    // A bar fading in must be unhidden before the animation, while one fading out is hidden in the
    // completion, or there would be nothing to see fade.
    if (animated && !hidden) bar_->setHidden(false);
    auto bar = bar_;
    auto apply = [bar, hidden] { bar->setAlpha(hidden ? 0 : 1); };
    if (animated)
        View::animate(kTransitionDuration / 2, apply, [bar, hidden](bool) {
            if (hidden) bar->setHidden(true);
        });
    else {
        apply();
        bar_->setHidden(hidden);
    }
}

// A hidden bar takes no room, so the child gets the whole container. Otherwise the child must
// extend to the top edge, and under an opaque bar it must also have asked for that.
bool NavigationController::runsUnderBar(const ViewController& child) const {
    if (bar_->isHidden()) return true;
    return (child.edgesForExtendedLayout() & RectEdgeTop) &&
           (bar_->isTranslucent() || child.extendedLayoutIncludesOpaqueBars());
}

void NavigationController::layoutChildView(ViewController& child) const {
    if (!isViewLoaded()) return;
    View& view = *child.view();
    Rect frame = viewIfLoaded()->bounds();
    if (!runsUnderBar(child)) {
        // The bar's bottom edge as it is now (it follows a collapsing large title).
        double below = viewIfLoaded()->safeAreaInsets().top + bar_->barHeight();
        // Example: a top inset of 47 and a bar of 44 move an 800 point high view to y 91 with
        // height 709. The clamp keeps the height from going negative in a very short container.
        frame = {frame.minX(), frame.minY() + below, frame.width(),
                 std::max(0.0, frame.height() - below)};
    }
    view.setFrame(frame);
    view.setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
}

// The order matters: the items and the observed content can change the bar's height, so both are
// settled before its frame is set, and the children are laid out against the result. Before the
// view is loaded only the items are updated.
void NavigationController::updateBar() {
    std::vector<NavigationItem*> items;
    // During an interactive pop the bar already shows the controller below.
    for (auto& vc : stack_)
        if (vc != popFrom_) items.push_back(&vc->navigationItem());
    bar_->setItems(std::move(items));
    if (!isViewLoaded()) return;
    observeContent();
    View& v = *viewIfLoaded();
    double top = v.safeAreaInsets().top;
    bar_->setFrame({0, 0, v.bounds().width(), top + bar_->barHeight()});
    // Content under the bar has its safe area end below the expanded bar (as the bar
    // collapses the content scrolls up under it, so its insets stay put); content below
    // an opaque bar needs none.
    for (auto* child : {shown_.get(), popTo_.get()}) {
        if (!child || !child->isViewLoaded()) continue;
        layoutChildView(*child);
        // `runsUnderBar` is also true for a hidden bar, hence the second test: a hidden bar adds
        // no inset. A child laid out below the bar gets 0 too, because its frame already starts
        // lower.
        bool under = runsUnderBar(*child) && !bar_->isHidden();
        child->view()->setContainerSafeAreaInsets({under ? bar_->expandedBarHeight() : 0, 0, 0, 0});
    }
    // Child views are added to the same container and could otherwise cover the bar.
    v.bringSubviewToFront(bar_.get());
}

void NavigationController::viewDidLoad() {
    ViewController::viewDidLoad();
    View& v = *viewIfLoaded();
    if (!stack_.empty()) {
        shown_ = stack_.back();
        layoutChildView(*shown_);
        v.addSubview(shown_->view());
    }
    v.addSubview(bar_);
    bar_->setHidden(barHidden_);
    std::weak_ptr<Responder> weak = weak_from_this();
    edgePan_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer&) {
        if (auto self = weak.lock())
            static_cast<NavigationController*>(self.get())->handleEdgePan();
    });
    edgeGate_ = std::make_unique<GestureGate>();
    edgeGate_->shouldBegin = [this](GestureRecognizer&) { return edgePanCanBegin(); };
    edgePan_->setDelegate(edgeGate_.get());
    v.addGestureRecognizer(edgePan_);
    // Comes last because `observeContent` makes the content's pan wait for `edgePan_` only when
    // the content changes. Run before the recognizer existed, it would record the content without
    // that rule and return early on later calls.
    updateBar();
}

// Refused with only the root left, during a slide, and while an earlier drag is still settling
// (`popFrom_` stays set until then).
bool NavigationController::edgePanCanBegin() {
    if (stack_.size() < 2 || isTransitioning() || popFrom_ || !isViewLoaded()) return false;
    View* v = viewIfLoaded().get();
    Point t = edgePan_->translationInView(v);
    Point at = edgePan_->locationInView(v);
    // Location minus translation is where the finger went down. A finger at x 45 that moved 30
    // right started at 15, inside the 20 point edge; had it also moved 40 down, the drag would
    // count as vertical and be refused.
    return at.x - t.x <= kEdgeSwipeWidth && t.x > std::fabs(t.y);
}

// Needs `popFrom_` and `popTo_` set with their views loaded. In a 400 point container, progress
// 0.25 puts the top page at x 100 and the one below at -90; at 1 they stand at 400 and 0. A drag
// back past the start clamps to 0.
void NavigationController::setPopProgress(double progress) {
    double w = viewIfLoaded()->bounds().width();
    progress = std::clamp(progress, 0.0, 1.0);
    popFrom_->viewIfLoaded()->setTransform(AffineTransform::translation(w * progress, 0));
    popTo_->viewIfLoaded()->setTransform(
        AffineTransform::translation(-w * 0.3 * (1 - progress), 0));
    bar_->setCrossFadeProgress(progress);
}

void NavigationController::handleEdgePan() {
    View* v = viewIfLoaded().get();
    if (!v) return;
    double w = std::max(1.0, v->bounds().width());
    switch (edgePan_->state()) {
        case GestureRecognizerState::Began: {
            finishTransition();
            popFrom_ = stack_.back();
            popTo_ = stack_[stack_.size() - 2];
            View::Ptr toView = popTo_->view();
            layoutChildView(*popTo_);
            v->insertSubviewBelow(toView, popFrom_->view().get());
            // Remembered for `endInteractivePop`, so that the begin calls made here get their
            // matching end calls even if the container's own state changes meanwhile.
            popOnScreen_ = isAppearedOrAppearing();
            std::vector<NavigationItem*> items;
            // `stack_` still holds the page being dragged away, so it is left out of the bar's
            // items by hand, as `updateBar` does.
            for (auto& vc : stack_)
                if (vc != popFrom_) items.push_back(&vc->navigationItem());
            bar_->beginInteractiveCrossFade(std::move(items));
            if (popOnScreen_) {
                popFrom_->beginAppearanceTransition(false, true);
                popTo_->beginAppearanceTransition(true, true);
            }
            setPopProgress(edgePan_->translationInView(v).x / w);
            break;
        }
        case GestureRecognizerState::Changed:
            if (popFrom_) setPopProgress(edgePan_->translationInView(v).x / w);
            break;
        case GestureRecognizerState::Ended:
        case GestureRecognizerState::Cancelled: {
            if (!popFrom_) return;
            double progress = edgePan_->translationInView(v).x / w;
            double velocity = edgePan_->velocityInView(v).x;
            // A flick to the right faster than 500 pops from any distance. Slower drags pop past
            // the halfway point, unless the finger was moving left at 500 or more. A cancelled
            // gesture goes back.
            bool complete = edgePan_->state() == GestureRecognizerState::Ended &&
                            (velocity > 500 || (velocity > -500 && progress > 0.5));
            // The settling time follows the distance left: released at 0.7 and completing, 0.3
            // remains, so it takes 0.35 * 0.3 = 0.105 seconds. The lower clamp of 0.2 keeps it
            // from going under 0.07.
            double rest = complete ? 1 - progress : progress;
            auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
            View::animate(
                kTransitionDuration * std::clamp(rest, 0.2, 1.0), 0, AnimationOptionCurveEaseOut,
                [&] { setPopProgress(complete ? 1 : 0); },
                [self, complete](bool) { self->endInteractivePop(complete); });
            break;
        }
        default:
            break;
    }
}

void NavigationController::endInteractivePop(bool complete) {
    // Moving both out first clears the members, so a second call returns at once, `updateBar`
    // lists the full stack again after a pop that was given up, and a new edge drag may begin.
    auto from = std::move(popFrom_), to = std::move(popTo_);
    if (!from || !to) return;
    from->viewIfLoaded()->setTransform({});
    to->viewIfLoaded()->setTransform({});
    bar_->finishCrossFade(complete);
    if (!complete) {
        updateBar();
        // Back as it was: the top controller appears again, the one below goes.
        to->viewIfLoaded()->removeFromSuperview();
        // The drag had announced the opposite change, so both pages are turned round with new
        // begin calls before the end calls are made.
        if (popOnScreen_) {
            from->beginAppearanceTransition(true, true);
            to->beginAppearanceTransition(false, true);
            to->endAppearanceTransition();
            from->endAppearanceTransition();
        }
        return;
    }
    // The delegate hears of an interactive pop only once it is accepted, so a drag that was given
    // up makes no delegate calls.
    if (delegate_) delegate_->navigationControllerWillShow(*this, *to, true);
    from->willMoveToParentViewController(nullptr);
    from->movingFromParent_ = true;
    stack_.erase(std::find(stack_.begin(), stack_.end(), from));
    from->viewIfLoaded()->removeFromSuperview();
    // Set before `updateBar`, which looks up the scrolling content and lays out the child through
    // `shown_`.
    shown_ = to;
    updateBar();
    if (popOnScreen_) {
        from->endAppearanceTransition();
        to->endAppearanceTransition();
    }
    // Detached after the did-disappear callback, so during that callback the page still has its
    // parent and `movingFromParent_` is still true.
    from->removeFromParentViewController();
    from->movingFromParent_ = false;
    if (delegate_) delegate_->navigationControllerDidShow(*this, *to, true);
}

void NavigationController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    updateBar();
}

// `shouldAutomaticallyForwardAppearanceMethods` returns false, so these four methods pass the
// container's own appearance on by hand, to the shown child alone.
void NavigationController::viewWillAppear(bool animated) {
    if (shown_) shown_->beginAppearanceTransition(true, animated);
}
void NavigationController::viewDidAppear(bool) {
    // The bar may have been laid out before the view reached its window, without the
    // window's safe area; nothing else relays it out when the frames stay the same.
    updateBar();
    if (shown_) shown_->endAppearanceTransition();
}
void NavigationController::viewWillDisappear(bool animated) {
    if (shown_) shown_->beginAppearanceTransition(false, animated);
}
void NavigationController::viewDidDisappear(bool) {
    if (shown_) shown_->endAppearanceTransition();
}

void NavigationController::finishTransition() {
    if (!pendingCompletion_) return;
    // Moved out and cleared before it runs, because the callbacks may push or pop again: they find
    // no transition under way, and a new completion they store is not overwritten. Resetting the
    // token tells the animation's own completion that it came too late.
    auto done = std::move(pendingCompletion_);
    pendingCompletion_ = nullptr;
    transitionToken_.reset();
    done();
}

void NavigationController::pushViewController(const ViewController::Ptr& controller,
                                              bool animated) {
    // A controller can stand in the stack once; null or a repeated one is ignored.
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
    finishTransition();
    ViewController::Ptr from = stack_.empty() ? nullptr : stack_.back();
    addChildViewController(controller);
    stack_.push_back(controller);
    controller->movingToParent_ = true;
    transition(from, controller, animated, true, {});
}

ViewController::Ptr NavigationController::popViewController(bool animated) {
    // Finished before the size is checked, since the completion's callbacks may themselves change
    // the stack.
    finishTransition();
    if (stack_.size() < 2) return nullptr;
    auto popped = popToViewController(stack_[stack_.size() - 2].get(), animated);
    return popped.empty() ? nullptr : popped.front();
}

// Returns an empty list when the controller is not in the stack or is already on top. With A, B,
// C, D and a pop to B, D slides away over B, C goes without being shown, and the result is D, C.
std::vector<ViewController::Ptr> NavigationController::popToViewController(
    const ViewController* controller, bool animated) {
    finishTransition();
    auto it = std::find_if(stack_.begin(), stack_.end(),
                           [&](auto& vc) { return vc.get() == controller; });
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<ViewController::Ptr> removed(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    ViewController::Ptr from = removed.back();
    for (auto& vc : removed) {
        vc->willMoveToParentViewController(nullptr);
        vc->movingFromParent_ = true;
    }
    transition(from, stack_.back(), animated, false, removed);
    // The topmost popped controller first, as the platform returns them.
    std::reverse(removed.begin(), removed.end());
    return removed;
}

std::vector<ViewController::Ptr> NavigationController::popToRootViewController(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<ViewController::Ptr> controllers,
                                              bool animated) {
    finishTransition();
    ViewController::Ptr from = shown_ ? shown_ : (stack_.empty() ? nullptr : stack_.back());
    std::vector<ViewController::Ptr> removed;
    for (auto& vc : stack_)
        if (std::find(controllers.begin(), controllers.end(), vc) == controllers.end()) {
            vc->willMoveToParentViewController(nullptr);
            removed.push_back(vc);
        }
    bool forward = true;
    for (auto& vc : controllers)
        if (vc->parentViewController() != this) addChildViewController(vc);
    // Compared with the old stack, so it must come before `stack_` is replaced. From A, B, C,
    // setting A, B moves as a pop because B was already there; setting A, D moves as a push.
    if (!controllers.empty() && from &&
        std::find(stack_.begin(), stack_.end(), controllers.back()) != stack_.end())
        forward = false;
    stack_ = std::move(controllers);
    // With nothing to show there is no transition: the removed controllers are detached and the
    // old view goes at once.
    if (stack_.empty()) {
        for (auto& vc : removed) vc->removeFromParentViewController();
        if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
        shown_ = nullptr;
        updateBar();
        return;
    }
    transition(from, stack_.back(), animated, forward, removed);
}

void NavigationController::transition(const ViewController::Ptr& from,
                                      const ViewController::Ptr& to, bool animated, bool forward,
                                      std::vector<ViewController::Ptr> removed) {
    auto finishParents = [this, to, forward, removed] {
        for (auto& vc : removed) {
            vc->removeFromParentViewController();
            vc->movingFromParent_ = false;
        }
        if (forward && to->movingToParent_) {
            to->didMoveToParentViewController(this);
            to->movingToParent_ = false;
        }
    };
    // Without a loaded view, or with the same controller on top, only the parent links and the bar
    // need updating. `shown_` stays null while unloaded, and `viewDidLoad` later picks the top of
    // the stack.
    if (!isViewLoaded() || from == to) {
        shown_ = isViewLoaded() ? to : nullptr;
        finishParents();
        updateBar();
        return;
    }
    bool onScreen = isAppearedOrAppearing();
    animated = animated && onScreen && from;
    if (delegate_) delegate_->navigationControllerWillShow(*this, *to, animated);

    View& container = *viewIfLoaded();
    View::Ptr toView = to->view();
    layoutChildView(*to);
    // An arriving page goes over the old one on a push and under it on a pop, where the old page
    // slides off to uncover it.
    if (from && from->isViewLoaded() && from->viewIfLoaded()->superview() == &container) {
        if (forward)
            container.insertSubviewAbove(toView, from->viewIfLoaded().get());
        else
            container.insertSubviewBelow(toView, from->viewIfLoaded().get());
    } else {
        container.addSubview(toView);
    }
    shown_ = to;
    // Must precede `updateBar`, which sets the same items without a fade; the cross-fade has to
    // start while the bar still shows the old ones.
    if (animated) {
        std::vector<NavigationItem*> items;
        for (auto& vc : stack_) items.push_back(&vc->navigationItem());
        bar_->crossFadeToItems(std::move(items), kTransitionDuration);
    }
    updateBar();
    if (onScreen) {
        if (from) from->beginAppearanceTransition(false, animated);
        to->beginAppearanceTransition(true, animated);
    }

    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    // The captured `self` keeps the controller alive until the transition ends; running the
    // completion releases it. Changes without animation take the same route through
    // `finishTransition` just below, so the callbacks keep one order.
    pendingCompletion_ = [self, from, to, animated, onScreen, finishParents] {
        if (from && from != self->shown_ && from->isViewLoaded()) {
            from->viewIfLoaded()->removeFromSuperview();
            from->viewIfLoaded()->setTransform({});
        }
        // A slide cut short by another change can leave an offset on the views, so the transforms
        // are cleared here as well.
        to->viewIfLoaded()->setTransform({});
        if (onScreen) {
            if (from) from->endAppearanceTransition();
            to->endAppearanceTransition();
        }
        finishParents();
        if (self->delegate_) self->delegate_->navigationControllerDidShow(*self, *to, animated);
    };
    if (!animated) {
        finishTransition();
        return;
    }
    // The arriving view slides in from the right on push; the leaving one slides out
    // to the right on pop.
    double w = container.bounds().width();
    View::Ptr fromView = from->viewIfLoaded();
    auto token = std::make_shared<int>(0);
    transitionToken_ = token;
    if (forward) {
        toView->setTransform(AffineTransform::translation(w, 0));
        fromView->setTransform({});
    } else {
        // In a 400 point container the arriving page starts at -120 on a pop while the old one
        // leaves to 400. On a push the new page comes from 400 and the old one drifts to -120.
        toView->setTransform(AffineTransform::translation(-w * 0.3, 0));
    }
    std::weak_ptr<int> weakToken = token;
    View::animate(
        kTransitionDuration, 0, AnimationOptionCurveEaseInOut,
        [&] {
            toView->setTransform({});
            fromView->setTransform(forward ? AffineTransform::translation(-w * 0.3, 0)
                                           : AffineTransform::translation(w, 0));
        },
        [self, weakToken](bool) {
            // `transitionToken_` is the token's sole owner once this method returns. If the
            // transition was finished early the token is gone, and this late completion must not
            // end a newer transition.
            if (!weakToken.expired()) self->finishTransition();
        });
}

}  // namespace ui
