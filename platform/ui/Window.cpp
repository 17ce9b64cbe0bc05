#include "ui/Window.h"

#include <algorithm>

#include "foundation/RunLoop.h"
#include "ui/GestureRecognizer.h"
#include "ui/OnScreen.h"
#include "ui/PresentationController.h"
#include "ui/Screen.h"
#include "ui/TransitionCoordinator.h"
#include "ui/ViewController.h"
#include "ui/internal/LayoutEngine.h"
#include "ui/internal/TextLayout.h"

namespace ui {

namespace {
Window* gKeyWindow = nullptr;
std::function<void(Window&)>& madeKeyAndVisibleHandler() {
    static std::function<void(Window&)> handler;
    return handler;
}
std::vector<Window*>& windowList() {
    static std::vector<Window*> windows;
    return windows;
}
}  // namespace

Window::Window(const Rect& frame) : View(frame) {
    // Made with the first window, so that its first frame does not start fontconfig.
    prepareFonts();
    windowList().push_back(this);
    traits_.displayScale = Screen::mainScreen().scale();
    traits_.userInterfaceIdiom = Screen::mainScreen().idiom();
    if (traits_.userInterfaceIdiom == UserInterfaceIdiom::Pad)
        traits_.horizontalSizeClass = UserInterfaceSizeClass::Regular;
}

Window::~Window() {
    *alive_ = false;
    if (gKeyWindow == this) gKeyWindow = nullptr;
    std::erase(windowList(), this);
}

void Window::makeKeyAndVisible() {
    gKeyWindow = this;
    setHidden(false);
    scheduleUpdatePass();
    if (auto handler = madeKeyAndVisibleHandler()) handler(*this);
}

void Window::setMadeKeyAndVisibleHandler(std::function<void(Window&)> handler) {
    madeKeyAndVisibleHandler() = std::move(handler);
}

bool Window::isKeyWindow() const { return gKeyWindow == this; }
Window* Window::keyWindow() { return gKeyWindow; }
const std::vector<Window*>& Window::allWindows() { return windowList(); }

void Window::setSafeAreaInsets(const EdgeInsets& insets) {
    if (insets == safeArea_) return;
    safeArea_ = insets;
    std::function<void(View*)> notify = [&](View* v) {
        v->safeAreaInsetsDidChange();
        for (auto& s : v->subviews()) notify(s.get());
    };
    notify(this);
    invalidateLayoutEngine();
}

namespace {
void tellVisibility(View& view) {
    view.windowVisibilityDidChange();
    // A copy: a view may change its subviews when it hears of the change.
    auto subviews = view.subviews();
    for (auto& sub : subviews)
        if (sub->superview() == &view) tellVisibility(*sub);
}
}  // namespace

void Window::setOutOfSight(bool outOfSight) {
    if (outOfSight_ == outOfSight) return;
    outOfSight_ = outOfSight;
    tellVisibility(*this);
    OnScreenWatch::checkAll();
}

void Window::setTraitCollection(const TraitCollection& traits) {
    TraitCollection previous = traitCollection();
    traits_ = traits;
    if (!(previous == traitCollection())) {
        notifyTraitChange(previous);
        if (auto root = rootVC_) root->notifyTraitCollectionChange(previous);
    }
    scheduleUpdatePass();
}

void Window::transitionToSize(Size size, double duration) {
    auto coordinator = std::make_shared<TransitionCoordinator>(duration > 0, duration);
    auto hold = weak_from_this().lock();
    if (auto root = rootVC_) root->notifyWillTransitionToSize(size, *coordinator);
    // The size classes follow the new size; a change is announced once.
    const Screen& screen = Screen::mainScreen();
    TraitCollection traits = traits_;
    traits.horizontalSizeClass = size.width >= screen.regularWidthFrom()
                                     ? UserInterfaceSizeClass::Regular
                                     : UserInterfaceSizeClass::Compact;
    traits.verticalSizeClass = size.height < screen.compactHeightBelow()
                                   ? UserInterfaceSizeClass::Compact
                                   : UserInterfaceSizeClass::Regular;
    if (!(traits == traits_)) setTraitCollection(traits);
    Rect f = frame();
    auto resize = [this, f, size, coordinator] {
        setFrame({f.origin.x, f.origin.y, size.width, size.height});
        layoutIfNeeded();
        coordinator->runAnimations();
    };
    if (duration > 0)
        View::animate(duration, resize, [coordinator](bool) { coordinator->runCompletions(); });
    else {
        resize();
        coordinator->runCompletions();
    }
}

void Window::sendTouch(int id, TouchPhase phase, Point location, double timestamp) {
    Touch* touch = nullptr;
    if (phase == TouchPhase::Began) {
        // A touch that comes in the same batch as the event that changed the screen (a tab
        // switched, a page pushed) finds the views where they will be drawn, not where the
        // last frame left them.
        layoutIfNeeded();
        View* hit = hitTest(location);
        if (!hit) return;
        Touch t;
        t.identifier = id;
        t.phase = phase;
        t.locationInWindow = t.previousLocationInWindow = location;
        t.timestamp = timestamp;
        t.view = hit;
        t.window = this;
        touches_[id] = t;
        hitAlive_[id] = hit->aliveToken();
        hitRef_[id] = hit->weak_from_this();
        touch = &touches_[id];
        // Recognizers of the hit view and its ancestors, nearest first.
        std::vector<std::shared_ptr<GestureRecognizer>> list;
        for (View* v = hit; v; v = v->superview())
            for (auto& g : v->gestureRecognizers())
                if (g->isEnabled()) list.push_back(g);
        // Which of them wait for which, for this gesture: asked before any of them moves.
        for (auto& g : list)
            for (auto& other : list)
                if (other != g && g->requiresFailureOf(*other))
                    g->requireFailureForThisGesture(other);
        gestures_[id] = std::move(list);
        viewTouchCancelled_[id] = false;
    } else {
        auto it = touches_.find(id);
        if (it == touches_.end()) return;
        touch = &it->second;
        touch->previousLocationInWindow = touch->locationInWindow;
        touch->locationInWindow = location;
        touch->phase = phase;
        touch->timestamp = timestamp;
    }
    Event e{timestamp, {touch}};
    std::vector<Touch*> ts{touch};
    auto recognizers = gestures_[id];
    // Nearest first: a recognizer that has begun or recognized excludes the ones not yet
    // decided, unless they may run together, and may take the touch away from the view.
    auto isActive = [phase](const GestureRecognizer& g) {
        auto st = g.state();
        return st == GestureRecognizerState::Began || st == GestureRecognizerState::Changed ||
               (st == GestureRecognizerState::Ended && phase != TouchPhase::Cancelled);
    };
    bool cancelView = false;
    for (auto& g : recognizers) {
        // One whose view went during the gesture follows it no further: its delegate may
        // have gone with the view.
        if (!g->view()) continue;
        switch (phase) {
            case TouchPhase::Began:
                g->handleTouchesBegan(ts, e);
                break;
            case TouchPhase::Moved:
                g->handleTouchesMoved(ts, e);
                break;
            case TouchPhase::Ended:
                g->handleTouchesEnded(ts, e);
                break;
            case TouchPhase::Cancelled:
                g->handleTouchesCancelled(ts, e);
                break;
            case TouchPhase::Stationary:
                break;
        }
        // A recognizer may also have begun now because one it waited for failed.
        for (auto& active : recognizers) {
            if (!isActive(*active)) continue;
            for (auto& other : recognizers)
                if (other != active && other->state() == GestureRecognizerState::Possible &&
                    !active->canRecognizeSimultaneously(*other))
                    other->preventedByOther();
            if (active->cancelsTouchesInView()) cancelView = true;
        }
    }
    View* target = hitAlive_[id].expired() ? nullptr : touch->view;
    // The view is held for its whole dispatch: its action may close the screen that alone
    // owns it (a button dismissing its controller), and it must finish the touch unharmed.
    std::shared_ptr<Responder> targetHold = hitRef_[id].lock();
    auto windowHold = weak_from_this().lock();
    if (target && !viewTouchCancelled_[id]) {
        if (cancelView && phase != TouchPhase::Began) {
            viewTouchCancelled_[id] = true;
            TouchPhase real = touch->phase;
            touch->phase = TouchPhase::Cancelled;
            target->touchesCancelled(ts, e);
            touch->phase = real;
        } else if (cancelView) {
            viewTouchCancelled_[id] = true;
        } else if (phase == TouchPhase::Began) {
            target->touchesBegan(ts, e);
        } else if (phase == TouchPhase::Moved) {
            target->touchesMoved(ts, e);
        } else if (phase == TouchPhase::Ended) {
            target->touchesEnded(ts, e);
        } else if (phase == TouchPhase::Cancelled) {
            target->touchesCancelled(ts, e);
        }
    }
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        for (auto& g : recognizers) g->resetIfFinished();
        touches_.erase(id);
        hitAlive_.erase(id);
        hitRef_.erase(id);
        gestures_.erase(id);
        viewTouchCancelled_.erase(id);
    }
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == rootVC_) return;
    auto old = rootVC_;
    if (old && old->isViewLoaded()) {
        old->beginAppearanceTransition(false, false);
        old->view()->removeFromSuperview();
        old->endAppearanceTransition();
    }
    rootVC_ = std::move(controller);
    if (!rootVC_) return;
    View::Ptr v = rootVC_->view();
    v->setFrame(bounds());
    v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    rootVC_->beginAppearanceTransition(true, false);
    addSubview(v);
    rootVC_->endAppearanceTransition();
}

void Window::sendScroll(Point location, double dx, double dy) {
    View* hit = hitTest(location);
    (hit ? hit : this)->scrollWheel(dx, dy);
}

namespace {
Responder* motionTarget(Window& window) {
    if (Responder* r = Responder::firstResponder()) return r;
    if (auto root = window.rootViewController(); root && root->isViewLoaded())
        return root->viewIfLoaded().get();
    return &window;
}
}  // namespace

void Window::sendShake() {
    Responder* target = motionTarget(*this);
    target->motionBegan(EventSubtype::MotionShake);
    motionTarget(*this)->motionEnded(EventSubtype::MotionShake);
}

bool Window::sendMagicTap() { return motionTarget(*this)->accessibilityPerformMagicTap(); }

void Window::sendText(std::string_view text) {
    if (Responder* r = Responder::firstResponder()) r->insertText(text);
}

bool Window::sendKey(const KeyPress& press) {
    auto hold = weak_from_this().lock();
    for (Responder* r = Responder::firstResponder(); r; r = r->nextResponder())
        if (r->keyPressed(press)) return true;
    if (keyHandler_ && keyHandler_(press)) return true;
    // Editing keys a text input understands without handling key presses itself.
    if (Responder* r = Responder::firstResponder()) {
        if (press.key == Key::Backspace) {
            r->deleteBackward();
            return true;
        }
        if (press.key == Key::Return) {
            r->insertText("\n");
            return true;
        }
    }
    // Escape closes what is presented on top, as a tap outside or a swipe down would (a
    // screen that refuses those keeps refusing).
    if (press.key == Key::Escape && rootViewController()) {
        ViewController* top = rootViewController()->presentedViewController();
        while (top && top->presentedViewController()) top = top->presentedViewController();
        if (top && top->presentationController())
            return top->presentationController()->dismissInteractively();
    }
    return false;
}

void Window::sendDeleteBackward() {
    if (Responder* r = Responder::firstResponder()) r->deleteBackward();
}

void Window::updateIfNeeded() {
    updateScheduled_ = false;
    LayoutEngine::layoutWindowIfNeeded(*this);
    OnScreenWatch::checkAll();
    needsDisplay_ = true;
    if (displayCallback_) displayCallback_();
}

void Window::setNeedsDisplayInWindow() {
    needsDisplay_ = true;
    scheduleUpdatePass();
}

void Window::scheduleUpdatePass() {
    if (updateScheduled_) return;
    updateScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    foundation::RunLoop::main().asyncWhenIdle([this, alive] {
        auto a = alive.lock();
        if (a && *a) updateIfNeeded();
    });
}

}  // namespace ui
