#pragma once
// A view whose bounds origin (the content offset) moves over a larger content area:
// dragging with a pan recognizer, rubber-banding at the edges, deceleration and paging
// on the run loop's clock, wheel scrolling, and the delegate's callbacks.
#include <memory>

#include "ui/DelegateRef.h"
#include "ui/View.h"

namespace foundation {
class Timer;
}

namespace ui {

class PanGestureRecognizer;
class GestureGate;
class RefreshControl;
class ScrollView;

class ScrollViewDelegate : public DelegateBase {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    // `velocity` in points per millisecond (the platform's unit); the target may be changed.
    virtual void scrollViewWillEndDragging(ScrollView&, Point /*velocity*/,
                                           Point* /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual void scrollViewDidChangeAdjustedContentInset(ScrollView&) {}
};

enum class ScrollViewContentInsetAdjustmentBehavior { Automatic, ScrollableAxes, Never, Always };

// Per-millisecond velocity retention.
constexpr double ScrollViewDecelerationRateNormal = 0.998;
constexpr double ScrollViewDecelerationRateFast = 0.99;

class ScrollView : public View {
public:
    using Ptr = std::shared_ptr<ScrollView>;
    static Ptr create(const Rect& frame = {}) { return std::make_shared<ScrollView>(frame); }
    explicit ScrollView(const Rect& frame = {});
    ~ScrollView() override;
    const char* className() const override { return "ScrollView"; }

    ScrollViewDelegate* delegate() const { return delegate_.get(); }
    // Not owned; one that is gone is no longer called.
    void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }
    // Besides the delegate, containers hear of every offset change (a navigation bar that
    // hides its search bar once the content scrolls). Keyed by owner for removal.
    void addScrollObserver(const void* owner, std::function<void(ScrollView&)> observer);
    void removeScrollObservers(const void* owner);

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset) { setContentOffset(offset, false); }
    // Animated moves end with scrollViewDidEndScrollingAnimation.
    void setContentOffset(Point offset, bool animated);
    Size contentSize() const { return contentSize_; }
    virtual void setContentSize(Size size);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& insets);
    // The content inset plus the safe area, per the adjustment behaviour.
    EdgeInsets adjustedContentInset() const;
    ScrollViewContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const {
        return adjustment_;
    }
    void setContentInsetAdjustmentBehavior(ScrollViewContentInsetAdjustmentBehavior b);
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(const EdgeInsets& insets) { indicatorInsets_ = insets; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool v) { showsVertical_ = v; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool v) { showsHorizontal_ = v; }
    // Shows the indicators of the axes that scroll (where they are shown at all) for a
    // moment, then fades them out: a hint that there is more to see.
    void flashScrollIndicators();
    // The indicator bars while they show (null before the first flash).
    const std::shared_ptr<View>& verticalScrollIndicator() const { return indicators_[1]; }
    const std::shared_ptr<View>& horizontalScrollIndicator() const { return indicators_[0]; }
    static constexpr double kIndicatorFlashSeconds = 0.8;

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool v) { alwaysBounceVertical_ = v; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool v) { alwaysBounceHorizontal_ = v; }
    double decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(double rate) { decelerationRate_ = rate; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool v) { scrollsToTop_ = v; }

    bool isTracking() const;
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    PanGestureRecognizer& panGestureRecognizer() const { return *pan_; }

    // Moves the least needed to show `rect` (content coordinates).
    void scrollRectToVisible(const Rect& rect, bool animated);
    // The offset range the content allows (without rubber-banding).
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    // A pull-to-refresh control above the content (shown behind the other subviews).
    const std::shared_ptr<RefreshControl>& refreshControl() const { return refreshControl_; }
    void setRefreshControl(std::shared_ptr<RefreshControl> control);

    void scrollWheel(double dx, double dy) override;
    void safeAreaInsetsDidChange() override;

    // Seconds of an animated setContentOffset or a snap back from beyond an edge.
    static constexpr double kScrollAnimationDuration = 0.3;

    void setBounds(const Rect& bounds) override;
    void didMoveToWindow() override;
    void windowVisibilityDidChange() override;

protected:
    virtual void adjustedContentInsetDidChange();
    // Where a flick comes to rest, before the delegate sees it (collection layouts snap).
    virtual Point targetContentOffsetForDragEnd(Point proposed, Point /*velocity*/) {
        return proposed;
    }
    // Whether a drag that has moved by `translation` scrolls (a subclass may leave some
    // drags to its own recognizers).
    virtual bool dragShouldScroll(Point /*translation*/) { return true; }

public:
    // The scroll view answers for its own pan recognizer: whether it must wait until
    // `other` fails before it scrolls (a pager waits for the lists on its pages).
    virtual bool gestureRecognizerShouldRequireFailureOfGestureRecognizer(
        GestureRecognizer& /*pan*/, GestureRecognizer& /*other*/) {
        return false;
    }

private:
    bool handsDragOver(Point translation) const;
    friend class RefreshControl;
    // The extra top inset that keeps a refreshing control in view.
    void setRefreshInset(double top);
    void handlePan();
    void didScroll(Point previous);
    bool scrollsHorizontally() const;
    bool scrollsVertically() const;
    Point clamp(Point p) const;
    Point rubberBand(Point raw) const;
    void startTimer();
    void stopMotion();
    void tick();
    void animateTo(Point target, double duration, bool userAnimation);
    void finishMotion();
    // Puts the content at rest on whole device pixels, so that its text stays sharp.
    void settleOnPixels();

    DelegateRef<ScrollViewDelegate> delegate_;
    std::vector<std::pair<const void*, std::function<void(ScrollView&)>>> observers_;
    Size contentSize_;
    EdgeInsets contentInset_, indicatorInsets_, lastAdjusted_;
    ScrollViewContentInsetAdjustmentBehavior adjustment_ =
        ScrollViewContentInsetAdjustmentBehavior::Automatic;
    bool showsVertical_ = true, showsHorizontal_ = true;
    bool scrollEnabled_ = true, pagingEnabled_ = false, bounces_ = true;
    bool alwaysBounceVertical_ = false, alwaysBounceHorizontal_ = false;
    bool scrollsToTop_ = true;
    double decelerationRate_ = ScrollViewDecelerationRateNormal;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::unique_ptr<GestureGate> panGate_;
    bool dragging_ = false, decelerating_ = false;
    Point dragStartOffset_;
    std::shared_ptr<RefreshControl> refreshControl_;
    std::shared_ptr<View> indicators_[2];
    unsigned flashGeneration_ = 0;
    double refreshInset_ = 0;

    // Motion after the finger lifts, or an animated offset change.
    enum class Motion { None, Decelerate, Approach };
    Motion motion_ = Motion::None;
    bool userAnimation_ = false;
    Point velocity_;
    Point from_, to_;
    double startTime_ = 0, duration_ = 0, lastTick_ = 0;
    double hiddenAt_ = -1;  // when the window went out of sight; -1 while it is shown
    std::shared_ptr<foundation::Timer> timer_;
};

}  // namespace ui
