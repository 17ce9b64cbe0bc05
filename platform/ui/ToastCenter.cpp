/*
 * Presents toast views over a host view, fades them in and out, and queues those that must wait. A
 * request goes through showToast, which either presents the toast or queues it; a timer, a tap or
 * a hide call then leads to dismiss, whose fade-out ends by calling the completion and presenting
 * the next in line. All of this shares one state record per host, kept in a static map keyed by
 * the host's address.
 */
#include "ui/ToastCenter.h"

#include <algorithm>
#include <deque>
#include <map>

#include "foundation/RunLoop.h"
#include "ui/Control.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/ToastView.h"
#include "ui/Touch.h"
#include "ui/View.h"

namespace ui {

namespace {

// A toast on screen that has not begun to leave. Moving it out of the active list is what starts
// its dismissal.
struct Active {
    std::shared_ptr<View> toast;
    ToastCenter::Completion completion;
    std::shared_ptr<foundation::Timer> timer;
};

struct Pending {
    std::shared_ptr<View> toast;
    double duration;
    ToastPlacement placement;
    ToastCenter::Completion completion;
};

struct HostState {
    std::weak_ptr<Responder> host;
    // Hosts not held by a shared pointer cannot be watched; they must outlive their toasts.
    bool owned = false;
    std::vector<Active> active;
    std::deque<Pending> queue;
    // Toasts fading out: the queue waits for them.
    int leaving = 0;
};

// A toast's tap leaves the touches of its controls (a close button) to them.
class ToastTapDelegate : public GestureRecognizerDelegate {
public:
    // Walks from the touched view up through its superviews, so a touch on a label inside a button
    // also counts as the button's.
    bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch& touch) override {
        for (View* v = touch.view; v; v = v->superview())
            if (dynamic_cast<Control*>(v)) return false;
        return true;
    }
};

ToastTapDelegate& tapDelegate() {
    static ToastTapDelegate delegate;
    return delegate;
}

bool gQueueEnabled = true;
bool gTapToDismiss = true;

// Map nodes stay put when other hosts are added, so a HostState reference remains valid until its
// own entry is erased.
std::map<const View*, HostState>& toastHosts() {
    static std::map<const View*, HostState> m;
    return m;
}

HostState& stateFor(View& host) {
    auto& m = toastHosts();
    auto it = m.find(&host);
    // A host that went away may have left its address to this one.
    if (it != m.end() && it->second.host.expired() && !host.weak_from_this().expired())
        m.erase(it), it = m.end();
    if (it == m.end()) {
        it = m.emplace(&host, HostState{}).first;
        it->second.host = host.weak_from_this();
        // An empty weak pointer here means no shared pointer owns the host, so later expiry checks
        // must be skipped for it.
        it->second.owned = !it->second.host.expired();
    }
    return it->second;
}

// Unlike stateFor, never creates an entry, so queries and hide calls on a host without toasts
// leave the map alone.
HostState* findState(const View& host) {
    auto it = toastHosts().find(&host);
    return it == toastHosts().end() ? nullptr : &it->second;
}

void present(View& host, Pending p);

// Does nothing until the active list is empty and every fade-out has ended, so it may be called
// after each one.
void showNextQueued(View& host) {
    HostState* state = findState(host);
    if (!state || !state->active.empty() || state->leaving > 0 || state->queue.empty()) return;
    Pending next = std::move(state->queue.front());
    state->queue.pop_front();
    present(host, std::move(next));
}

// Safe to reach twice for one toast: the first call takes it off the active list, so a later tap
// or timer finds nothing and the completion runs once.
void dismiss(View& host, const View* toast, bool tapped) {
    HostState* state = findState(host);
    if (!state) return;
    auto it = std::find_if(state->active.begin(), state->active.end(),
                           [&](const Active& a) { return a.toast.get() == toast; });
    if (it == state->active.end()) return;
    // Moved out before the erase destroys the element. The finish callback copies it, which keeps
    // the toast alive through the fade.
    Active a = std::move(*it);
    state->active.erase(it);
    if (a.timer) a.timer->invalidate();
    ++state->leaving;
    View* hostPtr = &host;
    std::weak_ptr<Responder> weakHost = state->host;
    const bool owned = state->owned;
    const double fade = ToastCenter::defaultStyle().fadeDuration;
    // The host may be destroyed during the fade, so an owned host's raw pointer is used only after
    // the weak pointer shows it is alive. The toast is removed and its completion called either
    // way.
    auto finish = [hostPtr, weakHost, owned, a, tapped](bool) {
        a.toast->removeFromSuperview();
        const bool hostAlive = !owned || !weakHost.expired();
        if (HostState* s = hostAlive ? findState(*hostPtr) : nullptr) --s->leaving;
        // Called before the next queued toast is presented, so a toast shown from the completion
        // joins the end of a non-empty queue.
        if (a.completion) a.completion(tapped);
        if (hostAlive && findState(*hostPtr)) showNextQueued(*hostPtr);
    };
    View::animate(
        fade, 0, AnimationOptionCurveEaseIn | AnimationOptionBeginFromCurrentState,
        [t = a.toast] { t->setAlpha(0); }, finish);
}

void present(View& host, Pending p) {
    HostState& state = stateFor(host);
    auto toast = p.toast;
    // Placement uses the toast's current bounds, so a view passed to showToast must already have
    // its size.
    toast->setCenter(ToastCenter::centerFor(host, toast->bounds().size, p.placement));
    toast->setAlpha(0);
    host.addSubview(toast);
    View* hostPtr = &host;
    // The callbacks hold the toast weakly; a strong pointer in the recognizer, which the toast
    // itself holds, would form a cycle.
    std::weak_ptr<View> weakToast = toast;
    if (gTapToDismiss) {
        toast->setUserInteractionEnabled(true);
        auto tap = TapGestureRecognizer::create([hostPtr, weakToast](GestureRecognizer&) {
            if (auto t = weakToast.lock()) dismiss(*hostPtr, t.get(), true);
        });
        tap->setDelegate(&tapDelegate());
        toast->addGestureRecognizer(tap);
    }
    Active a{toast, std::move(p.completion), nullptr};
    // The duration counts from the end of the fade-in: with a 0.2 second fade and a duration of 3,
    // the timer fires at 3.2. Negative durations count as 0.
    a.timer = foundation::Timer::scheduledTimer(
        ToastCenter::defaultStyle().fadeDuration + std::max(0.0, p.duration), false,
        [hostPtr, weakToast](foundation::Timer&) {
            if (auto t = weakToast.lock()) dismiss(*hostPtr, t.get(), false);
        });
    state.active.push_back(std::move(a));
    View::animate(ToastCenter::defaultStyle().fadeDuration, 0,
                  AnimationOptionCurveEaseOut | AnimationOptionAllowUserInteraction,
                  [toast] { toast->setAlpha(1); });
}

}  // namespace

// Returned by mutable reference and read at each use, so a changed fade or padding applies to
// later toasts whatever style they were made with.
ToastStyle& ToastCenter::defaultStyle() {
    static ToastStyle style;
    return style;
}

bool ToastCenter::isQueueEnabled() { return gQueueEnabled; }
// Turning this off does not flush toasts already waiting; they still appear in turn.
void ToastCenter::setQueueEnabled(bool enabled) { gQueueEnabled = enabled; }
bool ToastCenter::isTapToDismissEnabled() { return gTapToDismiss; }
// Read when a toast is presented, so toasts already on screen keep their behaviour.
void ToastCenter::setTapToDismissEnabled(bool enabled) { gTapToDismiss = enabled; }

Point ToastCenter::centerFor(const View& host, Size size, const ToastPlacement& placement) {
    // An explicit point is the toast's centre and skips the safe area and padding.
    if (placement.point) return *placement.point;
    const Rect b = host.bounds();
    const EdgeInsets safe = host.safeAreaInsets();
    const double pad = defaultStyle().verticalPadding;
    switch (placement.position) {
        case ToastPosition::Top:
            // With a top of 0, safe inset 20, padding 10 and height 40, the centre is at 50 and
            // the toast's upper edge at 30.
            return {b.midX(), b.minY() + safe.top + pad + size.height / 2};
        case ToastPosition::Center:
            return {b.midX(), b.midY()};
        case ToastPosition::Bottom:
            return {b.midX(), b.maxY() - safe.bottom - pad - size.height / 2};
    }
    return {b.midX(), b.midY()};
}

void ToastCenter::makeToast(View& host, std::optional<std::string> message, double duration,
                            ToastPlacement placement, std::optional<std::string> title,
                            Image::Ptr image, const ToastStyle& style, Completion completion) {
    auto toast = ToastView::make(std::move(message), std::move(title), std::move(image), style,
                                 host.bounds().size);
    // Nothing was built, so nothing is shown and the completion is not called.
    if (!toast) return;
    showToast(host, toast, duration, placement, std::move(completion));
}

void ToastCenter::showToast(View& host, std::shared_ptr<View> toast, double duration,
                            ToastPlacement placement, Completion completion) {
    if (!toast) return;
    HostState& state = stateFor(host);
    Pending p{std::move(toast), duration, placement, std::move(completion)};
    // The queue is checked as well because the active list is already empty while a toast fades
    // out; a new toast must not overtake those waiting.
    if (gQueueEnabled && (!state.active.empty() || !state.queue.empty())) {
        state.queue.push_back(std::move(p));
        return;
    }
    present(host, std::move(p));
}

void ToastCenter::hideToast(View& host) {
    HostState* state = findState(host);
    if (!state || state->active.empty()) return;
    // New toasts are appended, so the front is the one shown longest.
    dismiss(host, state->active.front().toast.get(), false);
}

void ToastCenter::hideToast(View& host, const View& toast) { dismiss(host, &toast, false); }

// Without clearQueue, waiting toasts start to appear once the visible ones have faded.
void ToastCenter::hideAllToasts(View& host, bool clearQueue) {
    HostState* state = findState(host);
    if (!state) return;
    // Dropped toasts were never shown, and their completions are not called.
    if (clearQueue) state->queue.clear();
    // Collected first because dismiss erases from the active list, which would break a loop over
    // it.
    std::vector<const View*> visible;
    for (const auto& a : state->active) visible.push_back(a.toast.get());
    for (const View* t : visible) dismiss(host, t, false);
}

void ToastCenter::clearToastQueue(View& host) {
    if (HostState* state = findState(host)) state->queue.clear();
}

// Toasts already fading out are not included.
std::vector<std::shared_ptr<View>> ToastCenter::activeToasts(const View& host) {
    std::vector<std::shared_ptr<View>> out;
    if (const HostState* state = findState(host))
        for (const auto& a : state->active) out.push_back(a.toast);
    return out;
}

std::size_t ToastCenter::queuedToastCount(const View& host) {
    const HostState* state = findState(host);
    return state ? state->queue.size() : 0;
}

}  // namespace ui
