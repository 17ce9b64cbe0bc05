/*
 * Runs the state machine shared by the gesture recognizers. Touches pass the delegate's filter,
 * are remembered in touches_ and go to the subclass hooks, which answer by calling setState. That
 * method is the gate: it may turn a start into a failure, or park it in waitingState_ until
 * required recognizers have decided. Recognizers link to each other through weak pointers, and a
 * change in one calls requiredRecognizerChanged on those waiting for it. A finished recognizer
 * ignores new touches until its old ones are gone and resetIfFinished returns it to Possible.
 */
#include "ui/GestureRecognizer.h"

#include <algorithm>

#include "foundation/Clock.h"
#include "ui/Touch.h"
#include "ui/View.h"

namespace ui {

using S = GestureRecognizerState;

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

double GestureRecognizer::now() { return foundation::Clock::current().monotonic(); }

void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (!enabled) {
        // A gesture under way is cancelled first so that its actions still hear of the end;
        // abandonGesture alone would drop it silently.
        if (state_ == S::Began || state_ == S::Changed) setState(S::Cancelled);
        abandonGesture();
    }
}

void GestureRecognizer::abandonGesture() {
    // Must be read before the fields below are cleared, because afterwards the recognizer always
    // looks idle and its dependents would never be told.
    bool wasDeciding = tracking_ && state_ == S::Possible;
    touches_.clear();
    state_ = S::Possible;
    waitingState_ = S::Possible;
    tracking_ = false;
    gestureRequired_.clear();
    reset();
    // Whoever waited for this one no longer needs to.
    if (wasDeciding) {
        // Works on a copy, since a notified recognizer may run actions that change dependents_
        // during the loop.
        auto deps = dependents_;
        for (auto& w : deps)
            if (auto d = w.lock()) d->requiredRecognizerChanged();
    }
}

void GestureRecognizer::requireGestureRecognizerToFail(const Ptr& other) {
    if (!other || other.get() == this) return;
    for (auto& w : required_)
        if (w.lock() == other) return;
    // Held weakly, so two recognizers that name each other do not keep each other alive. The loop
    // above keeps duplicates out.
    required_.push_back(other);
}

void GestureRecognizer::requireFailureForThisGesture(const Ptr& other) {
    if (!other || other.get() == this) return;
    for (auto& w : gestureRequired_)
        if (w.lock() == other) return;
    gestureRequired_.push_back(other);
}

bool GestureRecognizer::requiresFailureOf(GestureRecognizer& other) {
    if (&other == this) return false;
    for (auto& w : required_)
        if (w.lock().get() == &other) return true;
    if (delegate_ &&
        delegate_->gestureRecognizerShouldRequireFailureOfGestureRecognizer(*this, other))
        return true;
    return other.delegate_ &&
           other.delegate_->gestureRecognizerShouldBeRequiredToFailByGestureRecognizer(other,
                                                                                       *this);
}

// Locks both lists into owning pointers, so the results stay alive while the caller uses them.
// Requirements that have been destroyed drop out and no longer block anything.
std::vector<GestureRecognizer::Ptr> GestureRecognizer::requiredNow() const {
    std::vector<Ptr> out;
    for (auto* list : {&required_, &gestureRequired_})
        for (auto& w : *list)
            if (auto r = w.lock()) out.push_back(std::move(r));
    return out;
}

Point GestureRecognizer::locationInView(const View* v) const {
    // Without touches the result is a default Point, which also avoids dividing by zero below.
    // Touches at (10, 20) and (30, 40) give (20, 30).
    if (touches_.empty()) return {};
    Point sum;
    for (Touch* t : touches_) {
        Point p = t->locationInView(v);
        sum.x += p.x;
        sum.y += p.y;
    }
    return {sum.x / touches_.size(), sum.y / touches_.size()};
}

bool GestureRecognizer::isFinished() const {
    return state_ == S::Ended || state_ == S::Cancelled || state_ == S::Failed;
}

void GestureRecognizer::handleTouchesBegan(const std::vector<Touch*>& touches, const Event& e) {
    if (!enabled_ || isFinished()) return;
    std::vector<Touch*> accepted;
    for (Touch* t : touches) {
        if (delegate_ && !delegate_->gestureRecognizerShouldReceiveTouch(*this, *t)) continue;
        accepted.push_back(t);
        // Recorded before touchesBegan runs, so the subclass already sees the new touches in
        // numberOfTouches and locationInView.
        touches_.push_back(t);
    }
    if (accepted.empty()) return;
    tracking_ = true;
    touchesBegan(accepted, e);
}

namespace {
// Keeps only the touches this recognizer accepted at their start; those its delegate refused stay
// invisible to it for the whole gesture.
std::vector<Touch*> ours(const std::vector<Touch*>& mine, const std::vector<Touch*>& touches) {
    std::vector<Touch*> out;
    for (Touch* t : touches)
        if (std::find(mine.begin(), mine.end(), t) != mine.end()) out.push_back(t);
    return out;
}
}  // namespace

void GestureRecognizer::handleTouchesMoved(const std::vector<Touch*>& touches, const Event& e) {
    if (!enabled_ || isFinished()) return;
    auto mine = ours(touches_, touches);
    if (!mine.empty()) touchesMoved(mine, e);
}

void GestureRecognizer::handleTouchesEnded(const std::vector<Touch*>& touches, const Event& e) {
    auto mine = ours(touches_, touches);
    if (mine.empty()) return;
    // The subclass runs before the touches are removed, so the centroid still includes the lifted
    // fingers. Removal below also happens when disabled or finished, because resetIfFinished needs
    // an empty list.
    if (enabled_ && !isFinished()) touchesEnded(mine, e);
    // Its own actions may have taken it off its view, which already dropped the touches.
    for (Touch* t : mine)
        if (auto it = std::find(touches_.begin(), touches_.end(), t); it != touches_.end())
            touches_.erase(it);
}

void GestureRecognizer::handleTouchesCancelled(const std::vector<Touch*>& touches, const Event& e) {
    auto mine = ours(touches_, touches);
    if (mine.empty()) return;
    if (enabled_ && !isFinished()) touchesCancelled(mine, e);
    // Its own actions may have taken it off its view, which already dropped the touches.
    for (Touch* t : mine)
        if (auto it = std::find(touches_.begin(), touches_.end(), t); it != touches_.end())
            touches_.erase(it);
}

void GestureRecognizer::touchesCancelled(const std::vector<Touch*>&, const Event&) {
    // Cancelled is for gestures whose actions have already run; one that never began fails without
    // running any.
    setState(state_ == S::Possible ? S::Failed : S::Cancelled);
}

void GestureRecognizer::resetIfFinished() {
    // Resetting while fingers are still down would let the rest of the same touch sequence start a
    // second gesture.
    if (!isFinished() || !touches_.empty()) return;
    state_ = S::Possible;
    waitingState_ = S::Possible;
    tracking_ = false;
    gestureRequired_.clear();
    reset();
}

void GestureRecognizer::preventedByOther() {
    if (state_ == S::Began || state_ == S::Changed)
        setState(S::Cancelled);
    else if (state_ == S::Possible)
        setState(S::Failed);
}

bool GestureRecognizer::canRecognizeSimultaneously(GestureRecognizer& other) {
    if (delegate_ && delegate_->gestureRecognizerShouldRecognizeSimultaneously(*this, other))
        return true;
    // One consenting delegate is enough, so the other side is asked with the arguments swapped.
    return other.delegate_ &&
           other.delegate_->gestureRecognizerShouldRecognizeSimultaneously(other, *this);
}

bool GestureRecognizer::requirementsPending() const {
    // A recognizer that follows no touch will not decide anything: it counts as failed.
    for (auto& r : requiredNow())
        if (r->view_ && r->enabled_ && r->tracking_ && !r->isFinished()) return true;
    return false;
}

bool GestureRecognizer::requirementRecognized() const {
    for (auto& r : requiredNow())
        if (r->state_ == S::Began || r->state_ == S::Changed || r->state_ == S::Ended) return true;
    return false;
}

// Only a step from Possible to Began or Ended passes the checks; other changes apply at once. The
// order matters: the delegate can veto, then a requirement that has already recognized forces
// failure, and only then does a pending one cause a wait. While waiting, state_ stays Possible and
// no action runs.
void GestureRecognizer::setState(S state) {
    if (state_ == S::Possible && (state == S::Began || state == S::Ended)) {
        if (delegate_ && !delegate_->gestureRecognizerShouldBegin(*this)) state = S::Failed;
        if (state != S::Failed && requirementRecognized()) state = S::Failed;
        if (state != S::Failed && requirementsPending()) {
            // Wait for the required recognizers to fail first.
            waitingState_ = state;
            for (auto& r : requiredNow()) {
                auto& deps = r->dependents_;
                // Entries in dependents_ outlive a single gesture, so without this test each new
                // wait would add another and cause repeated notifications.
                bool known = std::any_of(deps.begin(), deps.end(),
                                         [&](auto& d) { return d.lock().get() == this; });
                if (!known) deps.push_back(weak_from_this());
            }
            return;
        }
    }
    state_ = state;
    if (state != S::Possible) waitingState_ = S::Possible;
    if (state == S::Began || state == S::Changed || state == S::Ended || state == S::Cancelled)
        sendActions();
    // Began is announced as well as the final states, because a waiting recognizer has to fail as
    // soon as its requirement starts, not when it ends.
    if (state == S::Failed || state == S::Ended || state == S::Began) {
        auto deps = dependents_;
        for (auto& w : deps)
            if (auto d = w.lock()) d->requiredRecognizerChanged();
    }
    if (isFinished() && touches_.empty()) {
        // Discrete gestures that finish between touches (a tap timing out) reset here.
        resetIfFinished();
    }
}

void GestureRecognizer::requiredRecognizerChanged() {
    // Dependents stay registered after their wait is over, so calls that arrive when nothing is
    // parked are ignored.
    if (waitingState_ == S::Possible || state_ != S::Possible) return;
    if (requirementRecognized()) {
        waitingState_ = S::Possible;
        setState(S::Failed);
    } else if (!requirementsPending()) {
        S target = waitingState_;
        waitingState_ = S::Possible;
        // The parked state goes through setState again, so the delegate is asked a second time
        // whether the gesture should begin.
        setState(target);
    }
}

void GestureRecognizer::sendActions() {
    // The actions belong to the view: once it is gone (a page rebuilt under the finger, the
    // touch still held by the window, or a hold's timer still running) they have no one to
    // act for, and their captures point at freed memory.
    if (!view_) return;
    // An action may release the last outside reference to this recognizer or add further actions.
    // The extra owner and the copied list keep both valid until the loop ends. shared_from_this
    // requires that the recognizer is owned by a shared_ptr.
    auto self = shared_from_this();
    auto actions = actions_;
    for (auto& a : actions) a(*this);
}

}  // namespace ui
