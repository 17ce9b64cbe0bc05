/*
 * Scrolls by moving the bounds origin. Drags, wheel steps, timer ticks and direct calls change the
 * offset through setContentOffset and setBounds, and didScroll then tells the refresh control, the
 * delegate and the observers. When a drag ends, handlePan picks a resting place and starts either
 * an eased approach or a free deceleration; tick advances it and finishMotion ends it and reports.
 * The motion state outlives its timer, so a hidden view can pause and resume. The offset range
 * comes from the adjusted insets, so inset changes can move resting content too.
 */
#include "ui/ScrollView.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Layer.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/RefreshControl.h"
#include "ui/internal/GestureGate.h"
#include "ui/internal/ScrollMotion.h"

namespace ui {

namespace {
constexpr double kScrollViewFrameInterval = 1.0 / 60;
// Below this speed (points per second) deceleration stops.
constexpr double kMinimumVelocity = 10;
// Scroll views whose motion timer runs: a page still gliding is not at rest for whoever
// waits on the program to be idle.
std::atomic<int>& timersRunning() {
    static std::atomic<int> count{0};
    return count;
}

// Does nothing without a timer, so the count drops once for each timer that startTimer counted.
void stopTimer(std::shared_ptr<foundation::Timer>& timer) {
    if (!timer) return;
    timer->invalidate();
    timer.reset();
    --timersRunning();
}

double scrollClockNow() { return foundation::Clock::current().monotonic(); }
// Cubic ease: fast at first, slow at the end. Halfway through the time (0.5) the content has
// covered 0.875 of the way.
double easeOut(double t) { return 1 - (1 - t) * (1 - t) * (1 - t); }

// How far content follows a drag beyond an edge: less and less, never past `dimension`.
double rubber(double excess, double dimension) {
    if (dimension <= 0) return 0;
    double sign = excess < 0 ? -1 : 1;
    double x = std::fabs(excess);
    // The result nears `dimension` but never reaches it: 100 points past the edge with a dimension
    // of 844 give about 52.
    return sign * (1 - 1 / (x * 0.55 / dimension + 1)) * dimension;
}
}  // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer&) { handlePan(); });
    panGate_ = std::make_unique<GestureGate>();
    // Decides whether the pan may begin. An exactly diagonal drag counts as vertical, because
    // sideways needs the larger x.
    panGate_->shouldBegin = [this](GestureRecognizer&) {
        Point t = pan_->translationInView(this);
        // A drag mostly along an axis this view cannot scroll is left to the views around
        // it (a vertical list inside a horizontal pager).
        bool sideways = std::fabs(t.x) > std::fabs(t.y);
        if (sideways ? !scrollsHorizontally() : !scrollsVertically()) return false;
        return dragShouldScroll(t) && !handsDragOver(t);
    };
    // Forwards to the virtual method, so a subclass's override takes effect without touching the
    // gate.
    panGate_->requireFailureOf = [this](GestureRecognizer& g, GestureRecognizer& other) {
        return gestureRecognizerShouldRequireFailureOfGestureRecognizer(g, other);
    };
    pan_->setDelegate(panGate_.get());
    addGestureRecognizer(pan_);
}

// Stopping the timer keeps the program-wide count right. The recognizer is shared and may outlive
// this view, while its gate dies here, so the delegate pointer is cleared first.
ScrollView::~ScrollView() {
    stopTimer(timer_);
    pan_->setDelegate(nullptr);
}

bool ScrollView::handsDragOver(Point t) const {
    // A downward drag at the top goes to an enclosing card's drag (a sheet moves instead of
    // the content bouncing); anywhere else the content scrolls.
    if (t.y <= 0 || std::fabs(t.y) <= std::fabs(t.x)) return false;
    // Half a point of slack lets an offset that was rounded to a pixel still count as being at the
    // top.
    if (contentOffset().y > minimumContentOffset().y + 0.5) return false;
    for (View* v = superview(); v; v = v->superview())
        for (auto& g : v->gestureRecognizers()) {
            // The cast gives null for delegates of another type, so those recognizers are passed
            // over and the walk goes on outwards.
            auto* gate = dynamic_cast<GestureGate*>(g->delegate());
            if (g->isEnabled() && gate && gate->takesOverScrollAtTop) return true;
        }
    return false;
}

bool ScrollView::isTracking() const { return pan_->numberOfTouches() > 0 && dragging_; }

// Places a bar for each axis that overflows, then lets a one-shot timer fade both. Bars are made
// on first use and kept. They are subviews, so their frames are in content coordinates and start
// from the bounds origin.
void ScrollView::flashScrollIndicators() {
    constexpr double kThickness = 2.5, kInset = 3, kMinLength = 36;
    const Rect b = bounds();
    const EdgeInsets e = adjustedContentInset();
    const unsigned generation = ++flashGeneration_;
    for (int axis = 0; axis < 2; ++axis) {
        const bool vertical = axis == 1;
        const bool shown = vertical ? showsVertical_ : showsHorizontal_;
        const double visible =
            vertical ? b.height() - e.top - e.bottom : b.width() - e.left - e.right;
        const double content = vertical ? contentSize_.height : contentSize_.width;
        // Beyond skipping axes with nothing to scroll, this keeps `content - visible` above zero
        // for the division below.
        if (!shown || content <= visible || visible <= 0) continue;
        auto& bar = indicators_[axis];
        if (!bar) {
            bar = View::create();
            bar->setUserInteractionEnabled(false);
            bar->setBackgroundColor(Color::withDark(Color::black(), Color::white()));
            bar->layer()->setCornerRadius(kThickness / 2);
        }
        // Its length is the visible share of the content; its place follows the offset.
        const double track = visible - 2 * kInset;
        // With 800 points visible of 2000 and no insets, the track is 794 and the bar 317.6 long.
        // At offset 600 of 1200 it sits halfway along the remaining 476.4, at 238.2. The clamp
        // keeps it on the track while the content is rubber-banding.
        const double length = std::max(kMinLength, track * visible / content);
        const double offset = vertical ? contentOffset().y + e.top : contentOffset().x + e.left;
        const double along = std::clamp(offset / (content - visible), 0.0, 1.0) * (track - length);
        // Keeps a flash made inside a caller's animation block from sliding the bar in from its
        // old place.
        View::performWithoutAnimation([&] {
            bar->setFrame(vertical ? Rect{b.maxX() - kInset - kThickness,
                                          b.minY() + e.top + kInset + along, kThickness, length}
                                   : Rect{b.minX() + e.left + kInset + along,
                                          b.maxY() - kInset - kThickness, length, kThickness});
            bar->setAlpha(0.35);
        });
        if (bar->superview() != this)
            addSubview(bar);
        else
            bringSubviewToFront(bar.get());
    }
    std::weak_ptr<Responder> weak = weak_from_this();
    // The weak pointer lets the view go away before the timer fires. The generation check lets
    // only the latest flash fade the bars, so a second flash gets its full time.
    foundation::Timer::scheduledTimer(kIndicatorFlashSeconds, false, [weak, generation](auto&) {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self || self->flashGeneration_ != generation) return;
        View::animate(0.3, [&] {
            for (auto& bar : self->indicators_)
                if (bar) bar->setAlpha(0);
        });
    });
}

// Stops drags through the recognizer and wheel steps through the flag. setContentOffset does not
// look at the flag, so code can still move the content.
void ScrollView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    pan_->setEnabled(enabled);
}

void ScrollView::setContentSize(Size size) {
    if (contentSize_ == size) return;
    contentSize_ = size;
    setNeedsLayout();
}

void ScrollView::setContentInset(const EdgeInsets& insets) {
    if (contentInset_ == insets) return;
    contentInset_ = insets;
    adjustedContentInsetDidChange();
}

void ScrollView::setContentInsetAdjustmentBehavior(ScrollViewContentInsetAdjustmentBehavior b) {
    adjustment_ = b;
    adjustedContentInsetDidChange();
}

// The refresh inset counts under every behaviour, even Never. Automatic adds the safe area
// vertically whether or not the content scrolls, but horizontally only if it does. With a top
// inset of 10, a refresh inset of 60 and a safe top of 47, Automatic gives 117 and Never 70.
EdgeInsets ScrollView::adjustedContentInset() const {
    EdgeInsets e = contentInset_;
    e.top += refreshInset_;
    using B = ScrollViewContentInsetAdjustmentBehavior;
    if (adjustment_ == B::Never) return e;
    EdgeInsets safe = safeAreaInsets();
    bool vertical = adjustment_ == B::Always || adjustment_ == B::Automatic || scrollsVertically();
    bool horizontal = adjustment_ == B::Always || scrollsHorizontally();
    if (vertical) e.top += safe.top, e.bottom += safe.bottom;
    if (horizontal) e.left += safe.left, e.right += safe.right;
    return e;
}

void ScrollView::safeAreaInsetsDidChange() { adjustedContentInsetDidChange(); }

void ScrollView::adjustedContentInsetDidChange() {
    EdgeInsets now = adjustedContentInset();
    // Compares with the last value handled, so callers may call this whenever an input might have
    // changed; the delegate hears only of real differences.
    if (now == lastAdjusted_) return;
    EdgeInsets before = lastAdjusted_;
    // Stored before the offset moves, so that a nested call from a scroll callback compares with
    // the new insets.
    lastAdjusted_ = now;
    // Content resting at its top (or leading) edge stays there when the inset changes, so a
    // list under a bar starts with its first row below the bar.
    if (!dragging_ && !decelerating_) {
        // Only an offset exactly at the old edge is moved: when the top inset goes from 0 to 47,
        // an offset of 0 becomes -47, while an offset of 1 stays.
        Point off = contentOffset();
        Point pinned = off;
        if (off.y == -before.top) pinned.y = -now.top;
        if (off.x == -before.left) pinned.x = -now.left;
        if (pinned != off) setContentOffset(pinned);
    }
    if (delegate_) delegate_->scrollViewDidChangeAdjustedContentInset(*this);
}

Point ScrollView::minimumContentOffset() const {
    EdgeInsets e = adjustedContentInset();
    return {-e.left, -e.top};
}

// Content of 2000 with a bottom inset of 34 in a view 844 high gives 1190. For content shorter
// than the view the maximum falls back to the minimum, which also keeps the bounds in order for
// std::clamp.
Point ScrollView::maximumContentOffset() const {
    EdgeInsets e = adjustedContentInset();
    Size b = bounds().size;
    Point mn = minimumContentOffset();
    return {std::max(mn.x, contentSize_.width + e.right - b.width),
            std::max(mn.y, contentSize_.height + e.bottom - b.height)};
}

// Uses the plain content inset on purpose: adjustedContentInset asks this method, so calling it
// here would recurse without end. The same holds for scrollsVertically.
bool ScrollView::scrollsHorizontally() const {
    EdgeInsets e = contentInset_;
    return alwaysBounceHorizontal_ || contentSize_.width + e.left + e.right > bounds().size.width;
}

bool ScrollView::scrollsVertically() const {
    EdgeInsets e = contentInset_;
    return alwaysBounceVertical_ || contentSize_.height + e.top + e.bottom > bounds().size.height;
}

Point ScrollView::clamp(Point p) const {
    Point mn = minimumContentOffset(), mx = maximumContentOffset();
    return {std::clamp(p.x, mn.x, mx.x), std::clamp(p.y, mn.y, mx.y)};
}

// Only the part outside the range is damped; inside it the content follows the finger one to one.
Point ScrollView::rubberBand(Point raw) const {
    Point c = clamp(raw);
    if (!bounces_) return c;
    Size b = bounds().size;
    return {c.x + rubber(raw.x - c.x, b.width), c.y + rubber(raw.y - c.y, b.height)};
}

// Offset changes are noticed here, so setting the bounds directly reports a scroll just as
// setContentOffset does. A change of size alone reports nothing.
void ScrollView::setBounds(const Rect& b) {
    Point previous = contentOffset();
    View::setBounds(b);
    if (contentOffset() != previous) didScroll(previous);
}

// The owner is only a key that is compared, never dereferenced. One owner may add several
// observers, and removal drops all of them.
void ScrollView::addScrollObserver(const void* owner, std::function<void(ScrollView&)> observer) {
    observers_.emplace_back(owner, std::move(observer));
}

void ScrollView::removeScrollObservers(const void* owner) {
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [owner](auto& o) { return o.first == owner; }),
                     observers_.end());
}

// The refresh control hears first, then the delegate, then the observers. Since the loop runs over
// a copy, an observer removed during it is still called in that pass.
void ScrollView::didScroll(Point) {
    setNeedsLayout();
    if (refreshControl_) refreshControl_->scrollViewDidScroll(*this);
    if (delegate_) delegate_->scrollViewDidScroll(*this);
    // A copy: an observer may remove itself.
    auto observers = observers_;
    for (auto& [owner, observer] : observers) observer(*this);
}

// Accepts offsets outside the range, which rubber-banding depends on. The immediate form leaves a
// running motion alone because tick itself moves the content through it; the animated form
// replaces that motion.
void ScrollView::setContentOffset(Point offset, bool animated) {
    if (animated) {
        stopMotion();
        animateTo(offset, kScrollAnimationDuration, true);
        return;
    }
    Rect b = bounds();
    if (b.origin == offset) return;
    b.origin = offset;
    setBounds(b);
}

// --- dragging ---

void ScrollView::handlePan() {
    switch (pan_->state()) {
        case GestureRecognizerState::Began: {
            // Catches content that is still gliding, so the drag starts from where it is now. An
            // interrupted motion sends no end callback.
            stopMotion();
            dragging_ = true;
            // The translation counts from touch-down, so the content follows the finger
            // exactly once the pan begins.
            dragStartOffset_ = contentOffset();
            if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
            break;
        }
        case GestureRecognizerState::Changed: {
            Point t = pan_->translationInView(this);
            Point raw = dragStartOffset_;
            // The offset moves against the finger: from 200, a drag of 50 points upwards (t.y =
            // -50) gives 250. The sum always starts from the drag's first offset, so damping does
            // not build up from one event to the next.
            if (scrollsHorizontally()) raw.x -= t.x;
            if (scrollsVertically()) raw.y -= t.y;
            setContentOffset(rubberBand(raw));
            break;
        }
        case GestureRecognizerState::Ended:
        case GestureRecognizerState::Cancelled: {
            // A refresh that started during the drag takes its inset before the content
            // settles, so the content comes to rest below the control.
            if (refreshControl_) refreshControl_->scrollViewWillEndDragging(*this);
            Point v = pan_->velocityInView(this);
            // Turns the finger's velocity into the offset's, hence the sign. An axis that does not
            // scroll gets zero, and a cancelled pan loses its speed so that it cannot fling the
            // content.
            velocity_ = {scrollsHorizontally() ? -v.x : 0, scrollsVertically() ? -v.y : 0};
            if (pan_->state() == GestureRecognizerState::Cancelled) velocity_ = {};
            // Where deceleration would come to rest.
            double r = decelerationRate_;
            // Sums the shrinking per-millisecond steps, r + r² + … = r / (1 - r), and turns points
            // per second into points per millisecond. At 0.998 this is 0.499, so 1000 points per
            // second travel about 499 points; at 0.99 they travel 99.
            double k = r / (1 - r) / 1000;
            Point off = contentOffset();
            Point target = clamp({off.x + velocity_.x * k, off.y + velocity_.y * k});
            if (pagingEnabled_) {
                Size page = bounds().size;
                // Moves at most one page from where the drag began. With pages of 390 and a start
                // at 390, a slow release at 500 returns to 390, one at 600 (more than 195 past)
                // goes on to 780, and anything faster than 50 points per second turns the page
                // regardless of distance.
                auto snap = [](double start, double offset, double v, double size) {
                    if (size <= 0) return offset;
                    double p = std::round(start / size);
                    if (v > kMinimumVelocity * 5 || offset - p * size > size / 2)
                        p += 1;
                    else if (v < -kMinimumVelocity * 5 || p * size - offset > size / 2)
                        p -= 1;
                    return p * size;
                };
                target = clamp({snap(dragStartOffset_.x, off.x, velocity_.x, page.width),
                                snap(dragStartOffset_.y, off.y, velocity_.y, page.height)});
            }
            // Remembered so that a change by the subclass or the delegate can be told from the
            // natural resting place. The subclass's answer is clamped; the delegate's is used as
            // it stands.
            Point proposed = target;
            target = clamp(
                targetContentOffsetForDragEnd(target, {velocity_.x / 1000, velocity_.y / 1000}));
            if (delegate_)
                delegate_->scrollViewWillEndDragging(
                    *this, {velocity_.x / 1000, velocity_.y / 1000}, &target);
            // Cleared only now, so the refresh control and the delegate's will-end callback still
            // find the view dragging. While it is set, setRefreshInset starts no animation of its
            // own.
            dragging_ = false;
            Point clamped = clamp(off);
            bool outside = clamped != off;
            bool fast = std::hypot(velocity_.x, velocity_.y) > kMinimumVelocity;
            bool retargeted = pagingEnabled_ || target != proposed;
            // A chosen target needs motion only if it differs from the offset, and an unchanged
            // one only if the release was fast. Content beyond an edge must always move back. A
            // release at 8 points per second inside the range just stops.
            bool willDecelerate = outside || (retargeted ? target != off : fast);
            // Settles before the callback, so the delegate reads the final offset.
            if (!willDecelerate) settleOnPixels();
            if (delegate_) delegate_->scrollViewDidEndDragging(*this, willDecelerate);
            if (!willDecelerate) break;
            decelerating_ = true;
            if (delegate_) delegate_->scrollViewWillBeginDecelerating(*this);
            // A chosen target is approached directly, and a slow release beyond an edge springs
            // back. All else glides freely; if it is already past an edge, the first tick turns
            // that into a spring back.
            if (retargeted)
                animateTo(target, kScrollAnimationDuration, false);
            else if (outside && !fast)
                animateTo(clamped, kScrollAnimationDuration, false);
            else {
                motion_ = Motion::Decelerate;
                // Makes the first tick measure from the release instead of from an earlier motion.
                lastTick_ = scrollClockNow();
                startTimer();
            }
            break;
        }
        default:
            break;
    }
}

// --- refresh control ---

void ScrollView::setRefreshControl(std::shared_ptr<RefreshControl> control) {
    if (refreshControl_ == control) return;
    if (refreshControl_) {
        refreshControl_->removeFromSuperview();
        // Removes the old control's inset while that control is still set, so the new one starts
        // from a clean top edge.
        setRefreshInset(0);
    }
    refreshControl_ = std::move(control);
    if (!refreshControl_) return;
    insertSubview(refreshControl_, 0);
    refreshControl_->scrollViewDidScroll(*this);
    // A control that is already refreshing gets its end-of-drag call now, since no drag is about
    // to end and bring it.
    if (refreshControl_->isRefreshing()) refreshControl_->scrollViewWillEndDragging(*this);
}

void ScrollView::setRefreshInset(double top) {
    if (refreshInset_ == top) return;
    refreshInset_ = top;
    adjustedContentInsetDidChange();
    if (refreshControl_) refreshControl_->scrollViewDidScroll(*this);
    // A drag or a running motion decides the offset itself and must not be replaced.
    if (dragging_ || motion_ != Motion::None) return;
    // Content left above the top edge when the inset shrinks goes back into place.
    Point off = contentOffset(), clamped = clamp(off);
    // Content resting exactly at the old top was already moved by adjustedContentInsetDidChange.
    // This handles positions in between: at -30, when the inset drops from 60 to 0, the content
    // glides to 0.
    if (clamped.y > off.y) animateTo(clamped, kScrollAnimationDuration, false);
}

// --- motion on the run loop's clock ---

void ScrollView::startTimer() {
    // A second call keeps the running timer. Out of sight no timer starts, but motion_ stays set,
    // and windowVisibilityDidChange starts it later.
    if (timer_ || isWindowOutOfSight()) return;
    // The repeating timer holds only a weak pointer, so it does not keep the view alive.
    std::weak_ptr<Responder> weak = weak_from_this();
    timer_ = foundation::Timer::scheduledTimer(kScrollViewFrameInterval, true, [weak](auto&) {
        if (auto self = weak.lock()) static_cast<ScrollView*>(self.get())->tick();
    });
    ++timersRunning();
}

void ScrollView::didMoveToWindow() {
    View::didMoveToWindow();
    windowVisibilityDidChange();
}

// A motion stops while nothing of it can be seen and goes on from where it was on show.
void ScrollView::windowVisibilityDidChange() {
    if (isWindowOutOfSight()) {
        stopTimer(timer_);
        // Keeps the first moment of hiding if this is called again while still hidden.
        if (hiddenAt_ < 0) hiddenAt_ = scrollClockNow();
        return;
    }
    if (hiddenAt_ >= 0) {
        const double t = scrollClockNow();
        // Shifts the timestamps by the hidden time. An approach begun at 10 s, hidden at 10.1 and
        // shown at 15 now starts at 14.9, so 0.1 s has still passed. For a motion begun while
        // hidden, max picks its own start, and it runs in full from now.
        startTime_ += t - std::max(hiddenAt_, startTime_);
        lastTick_ += t - std::max(hiddenAt_, lastTick_);
        hiddenAt_ = -1;
    }
    if (motion_ != Motion::None) startTimer();
}

// Ends a motion silently; callbacks are left to finishMotion.
void ScrollView::stopMotion() {
    stopTimer(timer_);
    motion_ = Motion::None;
    decelerating_ = false;
    userAnimation_ = false;
}

// Leaves decelerating_ as it is, so a spring back after a flick still ends as a deceleration. The
// current offset becomes the start, so callers must place the content first.
void ScrollView::animateTo(Point target, double duration, bool userAnimation) {
    motion_ = Motion::Approach;
    userAnimation_ = userAnimation;
    from_ = contentOffset();
    to_ = target;
    startTime_ = scrollClockNow();
    duration_ = duration;
    startTimer();
}

void ScrollView::tick() {
    double t = scrollClockNow();
    if (motion_ == Motion::Approach) {
        // A zero duration finishes on the first tick. Capping at 1 makes a late tick land on the
        // target rather than beyond it.
        double f = duration_ > 0 ? std::min(1.0, (t - startTime_) / duration_) : 1;
        double e = easeOut(f);
        setContentOffset({from_.x + (to_.x - from_.x) * e, from_.y + (to_.y - from_.y) * e});
        if (f >= 1) finishMotion();
        return;
    }
    if (motion_ != Motion::Decelerate) return;
    double dt = t - lastTick_;
    lastTick_ = t;
    // The decay follows elapsed time, not the number of ticks. Over 1/60 s at 0.998 the speed
    // keeps about 96.7%, so 1000 points per second become 967 and move the content about 16
    // points.
    double decay = std::pow(decelerationRate_, dt * 1000);
    velocity_ = {velocity_.x * decay, velocity_.y * decay};
    Point off = contentOffset();
    Point next{off.x + velocity_.x * dt, off.y + velocity_.y * dt};
    Point clamped = clamp(next);
    if (clamped != next) {
        if (!bounces_) {
            setContentOffset(clamped);
            finishMotion();
            return;
        }
        // Past an edge: the content travels a little further, then springs back.
        Size b = bounds().size;
        // A tenth of the view's size limits the overshoot: in a view 844 high it stays under 84.4
        // points, however fast the flick.
        Point over{clamped.x + rubber((next.x - clamped.x), b.width * 0.1),
                   clamped.y + rubber((next.y - clamped.y), b.height * 0.1)};
        setContentOffset(over);
        animateTo(clamped, kScrollAnimationDuration, false);
        return;
    }
    setContentOffset(next);
    if (std::hypot(velocity_.x, velocity_.y) < kMinimumVelocity) finishMotion();
}

void ScrollView::finishMotion() {
    // Both flags are read before stopMotion clears them. Motion has ended and the offset has
    // settled before the delegate is called, so it may start a new motion from its callback. A
    // refresh-inset correction at rest sets neither flag and ends without one.
    bool user = userAnimation_;
    bool wasDecelerating = decelerating_;
    stopMotion();
    settleOnPixels();
    if (!delegate_) return;
    if (user)
        delegate_->scrollViewDidEndScrollingAnimation(*this);
    else if (wasDecelerating)
        delegate_->scrollViewDidEndDecelerating(*this);
}

// --- other ways to scroll ---

void ScrollView::scrollWheel(double dx, double dy) {
    if (!scrollEnabled_ || (!scrollsHorizontally() && !scrollsVertically())) {
        View::scrollWheel(dx, dy);
        return;
    }
    // The way along an axis this view does not scroll goes on to the views around it: a
    // wheel over a carousel scrolls the page.
    const double passX = scrollsHorizontally() ? 0 : dx;
    const double passY = scrollsVertically() ? 0 : dy;
    if (passX != dx || passY != dy) {
        stopMotion();
        Point off = contentOffset();
        // Clamped rather than rubber-banded: a wheel has no release that would spring the content
        // back.
        setContentOffset(clamp({off.x + (dx - passX), off.y + (dy - passY)}));
        settleOnPixels();
    }
    if (passX != 0 || passY != 0) View::scrollWheel(passX, passY);
}

void ScrollView::settleOnPixels() {
    double scale = traitCollection().displayScale;
    if (scale <= 0) scale = 2;
    Point mn = minimumContentOffset(), mx = maximumContentOffset();
    auto axis = [scale](double v, double lo, double hi) {
        // At scale 3, 100.4 becomes 301 / 3, about 100.33. If rounding leaves the range, the pixel
        // on the other side is tried. With both limits at 100.25 and scale 2, 100.5 and 100 both
        // fall outside, so 100.25 stays. The 1e-9 absorbs floating-point noise.
        double r = std::round(v * scale) / scale;
        if (r > hi + 1e-9) r = std::floor(v * scale) / scale;
        if (r < lo - 1e-9) r = std::ceil(v * scale) / scale;
        // An edge that is not on a pixel itself keeps the edge.
        return r < lo - 1e-9 || r > hi + 1e-9 ? v : r;
    };
    Point off = contentOffset();
    setContentOffset(
        {axis(off.x, mn.x, std::max(mn.x, mx.x)), axis(off.y, mn.y, std::max(mn.y, mx.y))});
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    EdgeInsets e = adjustedContentInset();
    Rect visible = bounds().inset(e);
    Point off = contentOffset();
    auto axis = [](double offset, double vmin, double vmax, double rmin, double rmax) {
        // A rect that starts before the visible part, or is too long for it, is aligned at its
        // start. With 100 to 500 visible, a rect from 50 to 90 moves the offset by -50 and one
        // from 450 to 550 by +50.
        if (rmax - rmin > vmax - vmin || rmin < vmin) return offset - (vmin - rmin);
        if (rmax > vmax) return offset + (rmax - vmax);
        return offset;
    };
    Point target = clamp({axis(off.x, visible.minX(), visible.maxX(), rect.minX(), rect.maxX()),
                          axis(off.y, visible.minY(), visible.maxY(), rect.minY(), rect.maxY())});
    // When nothing has to move, no animation starts, so no end callback follows either.
    if (target != off) setContentOffset(target, animated);
}

// A motion paused out of sight has no timer and does not count.
bool scrollViewsInMotion() { return timersRunning() > 0; }

}  // namespace ui
