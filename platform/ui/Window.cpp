#include "ui/Window.h"

#include "foundation/RunLoop.h"
#include "ui/Screen.h"

namespace ui {

namespace {
Window* gKeyWindow = nullptr;
}

Window::Window(const Rect& frame) : View(frame) {
    traits_.displayScale = Screen::mainScreen().scale();
    traits_.userInterfaceIdiom = Screen::mainScreen().idiom();
    if (traits_.userInterfaceIdiom == UserInterfaceIdiom::Pad)
        traits_.horizontalSizeClass = UserInterfaceSizeClass::Regular;
}

Window::~Window() {
    *alive_ = false;
    if (gKeyWindow == this) gKeyWindow = nullptr;
}

void Window::makeKeyAndVisible() {
    gKeyWindow = this;
    setHidden(false);
    scheduleUpdatePass();
}

bool Window::isKeyWindow() const { return gKeyWindow == this; }
Window* Window::keyWindow() { return gKeyWindow; }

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

void Window::setTraitCollection(const TraitCollection& traits) {
    TraitCollection previous = traitCollection();
    traits_ = traits;
    if (!(previous == traitCollection())) notifyTraitChange(previous);
    scheduleUpdatePass();
}

void Window::sendTouch(int id, TouchPhase phase, Point location, double timestamp) {
    if (phase == TouchPhase::Began) {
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
        Event e{timestamp, {&touches_[id]}};
        hit->touchesBegan({&touches_[id]}, e);
        return;
    }
    auto it = touches_.find(id);
    if (it == touches_.end()) return;
    Touch& t = it->second;
    t.previousLocationInWindow = t.locationInWindow;
    t.locationInWindow = location;
    t.phase = phase;
    t.timestamp = timestamp;
    View* target = hitAlive_[id].expired() ? nullptr : t.view;
    if (target) {
        Event e{timestamp, {&t}};
        if (phase == TouchPhase::Moved)
            target->touchesMoved({&t}, e);
        else if (phase == TouchPhase::Ended)
            target->touchesEnded({&t}, e);
        else if (phase == TouchPhase::Cancelled)
            target->touchesCancelled({&t}, e);
    }
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        touches_.erase(id);
        hitAlive_.erase(id);
    }
}

void Window::sendScroll(Point location, double dx, double dy) {
    View* hit = hitTest(location);
    (hit ? hit : this)->scrollWheel(dx, dy);
}

void Window::sendText(std::string_view text) {
    if (Responder* r = Responder::firstResponder()) r->insertText(text);
}

void Window::sendDeleteBackward() {
    if (Responder* r = Responder::firstResponder()) r->deleteBackward();
}

void Window::updateIfNeeded() {
    updateScheduled_ = false;
    layoutIfNeeded();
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
