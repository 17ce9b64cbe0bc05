/*
 * Shows one page controller at a time in a paging scroll view and moves to another by swipe or
 * from code. At rest, arrange lays out slots for the current page and the neighbours the data
 * source names. A transition sets pending_, begun by scrolled for a swipe or by setViewControllers
 * for code; settle ends it, keeps one page, releases the other and arranges again. While pending_
 * is set, arrange and scrolled return early, and arranging_ keeps offset changes made during
 * layout from being taken for swipes.
 */
#include "ui/PageViewController.h"

#include <cmath>

#include "ui/ScrollView.h"
#include "ui/View.h"

namespace ui {

class PageViewController::Pager : public ScrollViewDelegate {
public:
    explicit Pager(PageViewController& owner) : owner_(owner) {}
    void scrollViewDidScroll(ScrollView&) override { owner_.scrolled(); }
    void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) override {
        // A drag that ends without decelerating has no later deceleration callback to wait for, so
        // it settles here.
        if (!willDecelerate) owner_.settle();
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { owner_.settle(); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { owner_.settle(); }

private:
    // The owner holds the Pager in a unique_ptr, so the reference stays valid for the Pager's
    // lifetime.
    PageViewController& owner_;
};

PageViewController::PageViewController(PageViewControllerTransitionStyle style,
                                       PageViewControllerNavigationOrientation orientation)
    : style_(style), orientation_(orientation), pager_(std::make_unique<Pager>(*this)) {}

PageViewController::~PageViewController() {
    // The scroll view is shared and may outlive this controller, but its delegate, the Pager, does
    // not.
    if (scroll_) scroll_->setDelegate(nullptr);
}

void PageViewController::loadView() {
    ViewController::loadView();
    View& v = *viewIfLoaded();
    scroll_ = ScrollView::create(v.bounds());
    scroll_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    scroll_->setPagingEnabled(true);
    scroll_->setShowsHorizontalScrollIndicator(false);
    scroll_->setShowsVerticalScrollIndicator(false);
    scroll_->setContentInsetAdjustmentBehavior(ScrollViewContentInsetAdjustmentBehavior::Never);
    scroll_->setDelegate(pager_.get());
    v.addSubview(scroll_);
    // A page set before the view was loaded was only stored; it becomes a child here.
    if (current_) adopt(current_);
    arrange();
}

ScrollView& PageViewController::scrollView() {
    loadViewIfNeeded();
    return *scroll_;
}

void PageViewController::setDataSource(PageViewControllerDataSource* dataSource) {
    dataSource_ = dataSource;
    if (isViewLoaded()) arrange();
}

std::vector<ViewController::Ptr> PageViewController::viewControllers() const {
    if (!current_) return {};
    return {current_};
}

static bool horizontal(PageViewControllerNavigationOrientation o) {
    return o == PageViewControllerNavigationOrientation::Horizontal;
}

double PageViewController::extent() const {
    Rect b = scroll_->bounds();
    return horizontal(orientation_) ? b.width() : b.height();
}

double PageViewController::along(Point p) const { return horizontal(orientation_) ? p.x : p.y; }

// Puts a distance on the scrolling axis and 0 on the other; along does the reverse.
Point PageViewController::at(double v) const {
    return horizontal(orientation_) ? Point{v, 0} : Point{0, v};
}

// Can be called again for the same page: one that is already a child only gets its view put back
// if it sits elsewhere. For a new child, didMoveToParentViewController comes after its view is in
// place.
void PageViewController::adopt(const ViewController::Ptr& page) {
    if (page->parentViewController() != this) {
        addChildViewController(page);
        scroll_->addSubview(page->view());
        page->didMoveToParentViewController(this);
    } else if (page->view()->superview() != scroll_.get()) {
        scroll_->addSubview(page->view());
    }
}

void PageViewController::release(const ViewController::Ptr& page) {
    // A page that was set and replaced before the view loaded was never adopted, so there is
    // nothing to undo.
    if (!page || page->parentViewController() != this) return;
    page->willMoveToParentViewController(nullptr);
    if (page->isViewLoaded()) page->viewIfLoaded()->removeFromSuperview();
    page->removeFromParentViewController();
}

void PageViewController::place(const ViewController::Ptr& page, double slot) {
    Rect b = scroll_->bounds();
    Point o = at(slot * extent());
    page->view()->setFrame({o.x, o.y, b.width(), b.height()});
}

// At rest: the visible page, with room before and after it for the pages the data source
// names (their views are added when a swipe starts moving).
void PageViewController::arrange() {
    if (!scroll_ || pending_) return;
    arranging_ = true;
    auto* ds = dataSource_.get();
    before_ = current_ && ds ? ds->viewControllerBefore(*this, *current_) : nullptr;
    after_ = current_ && ds ? ds->viewControllerAfter(*this, *current_) : nullptr;
    Rect b = scroll_->bounds();
    // The current page moves to slot 1 only when there is a page before it. With an extent of 300
    // and both neighbours, the content is 900 long and rests at offset 300.
    currentSlot_ = before_ ? 1 : 0;
    double pages = 1 + (before_ ? 1 : 0) + (after_ ? 1 : 0);
    scroll_->setContentSize(horizontal(orientation_) ? Size{b.width() * pages, b.height()}
                                                     : Size{b.width(), b.height() * pages});
    if (current_) place(current_, currentSlot_);
    scroll_->setContentOffset(at(currentSlot_ * extent()));
    arranging_ = false;
}

void PageViewController::beginTransition(const ViewController::Ptr& pending, bool fromSwipe,
                                         bool animated) {
    // Set before the delegate and adopt run, so an arrange or scroll callback they cause returns
    // early.
    pending_ = pending;
    swipe_ = fromSwipe;
    if (fromSwipe)
        if (auto* d = delegate_.get()) d->willTransitionTo(*this, {pending});
    adopt(pending);
    bool onScreen = isAppearedOrAppearing();
    // The matching end calls are in settle.
    if (onScreen && current_) current_->beginAppearanceTransition(false, animated);
    if (onScreen) pending->beginAppearanceTransition(true, animated);
}

void PageViewController::scrolled() {
    if (arranging_ || pending_ || !current_) return;
    double offset = along(scroll_->contentOffset());
    double rest = currentSlot_ * extent();
    // Offsets within half a point of rest do not count as a swipe. With an extent of 300 and rest
    // at 300, an offset of 290 starts a move back to slot 0.
    if (std::abs(offset - rest) < 0.5) return;
    bool back = offset < rest;
    ViewController::Ptr next = back ? before_ : after_;
    if (!next) return;
    pendingSlot_ = back ? currentSlot_ - 1 : currentSlot_ + 1;
    beginTransition(next, true, true);
    place(next, pendingSlot_);
}

void PageViewController::settle() {
    if (!pending_) return;
    double offset = along(scroll_->contentOffset());
    // The pending page wins when the offset is less than half an extent from its slot. With that
    // slot at 600 and an extent of 300, 460 completes the transition and 440 turns it back.
    bool completed = std::abs(offset - pendingSlot_ * extent()) < extent() / 2;
    // These copies keep both controllers alive through the release and the delegate call below,
    // after the members have changed.
    ViewController::Ptr previous = current_, pending = pending_;
    bool onScreen = isAppearedOrAppearing();
    if (!completed && onScreen) {
        // Turned back: the visible page stays.
        if (previous) previous->beginAppearanceTransition(true, true);
        // Reverses the direction begun in beginTransition, so the end calls below finish with the
        // old page appearing and the pending one disappearing.
        pending->beginAppearanceTransition(false, true);
    }
    if (previous) previous->endAppearanceTransition();
    pending->endAppearanceTransition();
    if (completed) {
        current_ = pending;
        release(previous);
    } else {
        release(pending);
    }
    // Has to be cleared before arrange, which does nothing while a transition is pending.
    pending_ = nullptr;
    bool swipe = swipe_;
    swipe_ = false;
    arrange();
    if (swipe)
        if (auto* d = delegate_.get())
            d->didFinishAnimating(
                *this, true, previous ? std::vector{previous} : std::vector<ViewController::Ptr>{},
                completed);
    if (auto done = std::move(completion_)) {
        // A moved-from std::function has an unspecified state, so it is emptied explicitly. This
        // happens before the call because the callback may start another transition with its own
        // completion.
        completion_ = nullptr;
        done(true);
    }
}

// Takes one of three paths: a direct swap when there is nothing to slide from or to, a transition
// settled at once when not animated, or a slide that settle finishes later.
void PageViewController::setViewControllers(std::vector<ViewController::Ptr> controllers,
                                            PageViewControllerNavigationDirection direction,
                                            bool animated, std::function<void(bool)> completion) {
    ViewController::Ptr next = controllers.empty() ? nullptr : controllers.front();
    if (!isViewLoaded() || !next || next == current_ || !current_) {
        // Before the view exists (or for the first page) the page is simply taken.
        if (pending_) settle();
        // Read after settle, which may have made the pending page current; asking for the earlier
        // page then still swaps it back.
        ViewController::Ptr previous = current_;
        bool onScreen = isViewLoaded() && isAppearedOrAppearing();
        if (previous != next) {
            if (onScreen && previous) previous->beginAppearanceTransition(false, false);
            if (onScreen && next) {
                adopt(next);
                next->beginAppearanceTransition(true, false);
            }
            current_ = next;
            if (previous) {
                if (onScreen) previous->endAppearanceTransition();
                release(previous);
            }
            // Covers the case where the controller is not on screen; after the adopt above this
            // changes nothing.
            if (next && isViewLoaded()) adopt(next);
            if (onScreen && next) next->endAppearanceTransition();
        }
        arrange();
        if (completion) completion(true);
        return;
    }
    if (pending_) settle();
    bool forward = direction == PageViewControllerNavigationDirection::Forward;
    if (!animated) {
        beginTransition(next, false, false);
        // Both pages share one slot, so settle measures a distance of 0 from the pending page.
        pendingSlot_ = currentSlot_;
        completion_ = std::move(completion);
        // Settles on the new page at once.
        place(next, currentSlot_);
        scroll_->setContentOffset(at(currentSlot_ * extent()));
        settle();
        return;
    }
    // Slides in from the side the direction names.
    arranging_ = true;
    Rect b = scroll_->bounds();
    scroll_->setContentSize(horizontal(orientation_) ? Size{b.width() * 2, b.height()}
                                                     : Size{b.width(), b.height() * 2});
    // Only two slots are used here, without the data source's neighbours. With an extent of 300,
    // forward scrolls from 0 to 300, while reverse puts the new page in slot 0 and scrolls from
    // 300 to 0.
    currentSlot_ = forward ? 0 : 1;
    pendingSlot_ = forward ? 1 : 0;
    place(current_, currentSlot_);
    scroll_->setContentOffset(at(currentSlot_ * extent()));
    arranging_ = false;
    beginTransition(next, false, true);
    place(next, pendingSlot_);
    // Stored before the animated scroll starts, because settle takes it from here when the
    // animation ends.
    completion_ = std::move(completion);
    scroll_->setContentOffset(at(pendingSlot_ * extent()), true);
}

void PageViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    // Arranging only on a size change keeps other layout passes from asking the data source again
    // and resetting the offset.
    if (!pending_ && scroll_ && current_ &&
        !(current_->view()->frame().size == scroll_->bounds().size))
        arrange();
}

void PageViewController::viewWillAppear(bool animated) {
    // Passed on by hand, since shouldAutomaticallyForwardAppearanceMethods returns false;
    // viewDidAppear makes the matching end call.
    if (current_) current_->beginAppearanceTransition(true, animated);
}
void PageViewController::viewDidAppear(bool) {
    if (current_) current_->endAppearanceTransition();
}
void PageViewController::viewWillDisappear(bool animated) {
    if (current_) current_->beginAppearanceTransition(false, animated);
}
void PageViewController::viewDidDisappear(bool) {
    if (current_) current_->endAppearanceTransition();
}

}  // namespace ui
