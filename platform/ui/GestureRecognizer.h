#pragma once
// A state machine fed with a view's touches before the view sees them. Subclasses
// (tap, long press, pan, swipe) decide when the gesture begins or is recognized; the
// window arbitrates between the recognizers a touch reaches.
#include <functional>
#include <memory>
#include <vector>

#include "ui/Geometry.h"

namespace ui {

class View;
struct Touch;
struct Event;
class GestureRecognizer;

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };
// A discrete gesture's "recognized" is the platform's Ended.
constexpr GestureRecognizerState GestureRecognizerStateRecognized = GestureRecognizerState::Ended;

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) {
        return true;
    }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&,
                                                                GestureRecognizer&) {
        return false;
    }
    // Asked for each other recognizer a new touch reaches: whether the first must wait
    // until `other` fails before it may begin (for this gesture only).
    virtual bool gestureRecognizerShouldRequireFailureOfGestureRecognizer(
        GestureRecognizer&, GestureRecognizer& /*other*/) {
        return false;
    }
    // The same question from the other side: whether `other` must wait for the first.
    virtual bool gestureRecognizerShouldBeRequiredToFailByGestureRecognizer(
        GestureRecognizer&, GestureRecognizer& /*other*/) {
        return false;
    }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Ptr = std::shared_ptr<GestureRecognizer>;
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer();
    virtual const char* className() const { return "GestureRecognizer"; }

    void addAction(Action action) { actions_.push_back(std::move(action)); }
    GestureRecognizerState state() const { return state_; }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Whether the view gets touchesCancelled once the gesture is recognized.
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool v) { cancelsTouchesInView_ = v; }
    GestureRecognizerDelegate* delegate() const { return delegate_; }
    void setDelegate(GestureRecognizerDelegate* delegate) { delegate_ = delegate; }
    // This recognizer waits until `other` fails and fails itself if `other` recognizes.
    // A required recognizer that is not following any touch counts as failed.
    void requireGestureRecognizerToFail(const Ptr& other);

    // The centroid of the current touches in a view's coordinates (window when null).
    Point locationInView(const View* view) const;
    std::size_t numberOfTouches() const { return touches_.size(); }

    // --- fed by the window ---
    void handleTouchesBegan(const std::vector<Touch*>& touches, const Event& event);
    void handleTouchesMoved(const std::vector<Touch*>& touches, const Event& event);
    void handleTouchesEnded(const std::vector<Touch*>& touches, const Event& event);
    void handleTouchesCancelled(const std::vector<Touch*>& touches, const Event& event);
    // Back to Possible once a gesture has finished (the window calls it when the
    // touches are gone and the state is final).
    void resetIfFinished();
    // Whether the window should stop giving this recognizer touches.
    bool isFinished() const;
    // Another recognizer took the touches: a recognizer that has begun is cancelled,
    // one that has not fails.
    void preventedByOther();
    // Whether this recognizer may run together with `other` (delegates of either agree).
    bool canRecognizeSimultaneously(GestureRecognizer& other);
    bool isWaitingForRequiredFailure() const {
        return waitingState_ != GestureRecognizerState::Possible;
    }
    // Called when a required recognizer changed state.
    void requiredRecognizerChanged();
    // Whether this recognizer must wait for `other` on the gesture that is starting: a
    // standing requirement or either delegate's answer.
    bool requiresFailureOf(GestureRecognizer& other);
    // The window adds the delegates' answers for the gesture that starts; they are
    // dropped when this recognizer resets.
    void requireFailureForThisGesture(const Ptr& other);

protected:
    // Subclasses move the state; actions run on Began, Changed, Ended and Cancelled.
    void setState(GestureRecognizerState state);
    virtual void touchesBegan(const std::vector<Touch*>&, const Event&) {}
    virtual void touchesMoved(const std::vector<Touch*>&, const Event&) {}
    virtual void touchesEnded(const std::vector<Touch*>&, const Event&) {}
    virtual void touchesCancelled(const std::vector<Touch*>&, const Event&);
    virtual void reset() {}
    // Seconds on the run loop's clock (virtual in tests).
    static double now();

private:
    friend class View;
    void sendActions();
    // Drops the gesture in progress without actions: disabled, or taken off its view (the
    // window no longer feeds it, so nothing else would bring it back to Possible).
    void abandonGesture();
    bool requirementsPending() const;
    bool requirementRecognized() const;
    // The standing requirements and this gesture's, still alive.
    std::vector<Ptr> requiredNow() const;

    View* view_ = nullptr;
    GestureRecognizerState state_ = GestureRecognizerState::Possible;
    GestureRecognizerState waitingState_ = GestureRecognizerState::Possible;
    std::vector<Action> actions_;
    std::vector<Touch*> touches_;
    std::vector<std::weak_ptr<GestureRecognizer>> required_;
    std::vector<std::weak_ptr<GestureRecognizer>> gestureRequired_;
    std::vector<std::weak_ptr<GestureRecognizer>> dependents_;
    GestureRecognizerDelegate* delegate_ = nullptr;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    // Has received touches since it last reset (so its decision is still to come).
    bool tracking_ = false;
};

}  // namespace ui
