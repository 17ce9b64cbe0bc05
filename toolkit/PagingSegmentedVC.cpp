/*
 * Lays pages side by side in a horizontal paging view and keeps it in step with a segmented
 * control. viewDidLoad prepares the views, then setupPages embeds the pages and wires the
 * callbacks. A segment change moves the content offset, and a finished swipe writes its index back
 * to the control. Page changes end in handleSegmentAppearance, which compares with
 * latestSelectedIndex_ and notifies the pages. Vertical scrolling of the pages' lists arrives at
 * the same delegate methods and hides or shows the navigation bar.
 */
#include "toolkit/PagingSegmentedVC.h"

#include <cmath>

#include "foundation/Log.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "toolkit/PagingScrollView.h"
#include "toolkit/PagingSegmentedDelegate.h"
#include "toolkit/StripeSegmentedControl.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "toolkit/UIViewRadio.h"
#include "ui/LayoutAnchor.h"
#include "ui/LayoutGuide.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/TransitionCoordinator.h"
#include "ui/Window.h"

namespace tunora {

namespace {
const foundation::Logger& topNavLog() {
    static const foundation::Logger log("de.tunora.tunora", "Top Nav");
    return log;
}
}  // namespace

PagingSegmentedVC::PagingSegmentedVC() = default;
PagingSegmentedVC::~PagingSegmentedVC() {
    // The paging view and the lists are shared and can outlive this object, so the raw delegate
    // pointer and the observers that capture this are taken back here.
    if (pagingScrollView_) pagingScrollView_->setDelegate(nullptr);
    for (const auto& weak : nestedLists_)
        if (auto list = weak.lock()) list->removeScrollObservers(this);
}

// Views set before viewDidLoad are used as they are: it creates only the missing ones, and neither
// adds nor constrains those it was given.
void PagingSegmentedVC::setSegmentedControl(std::shared_ptr<StripeSegmentedControl> control) {
    segmentedControl_ = std::move(control);
}
void PagingSegmentedVC::setPagingScrollView(std::shared_ptr<ui::ScrollView> view) {
    pagingScrollView_ = std::move(view);
}
void PagingSegmentedVC::setScrollContent(std::shared_ptr<ui::View> view) {
    scrollContent_ = std::move(view);
}

bool PagingSegmentedVC::isSearch() const {
    if (segmentsAreSearchResults_) return true;
    auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
    return tabs && tabs->isSearchTabActive();
}

// In search the control decides, with -1 when there is none. Otherwise the scroll position does,
// and it tells only two states apart: offset 0 is page 0, anything else is page 1.
long PagingSegmentedVC::currentPageIndex() const {
    if (isSearch()) return segmentedControl_ ? segmentedControl_->selectedSegmentIndex() : -1;
    return pagingScrollView_ && pagingScrollView_->contentOffset().x == 0 ? 0 : 1;
}

void PagingSegmentedVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    ui::View& root = *view();
    // The scene's layout: the segment bar at the top of the safe area, the paging view
    // from there to the bottom (its pages scroll under the bar, past their top inset).
    ui::LayoutGuide* safe = root.safeAreaLayoutGuide();
    // Added before the bar, so that the bar lies on top of the pages scrolling under it.
    if (!pagingScrollView_) {
        pagingScrollView_ = std::make_shared<PagingScrollView>(root.bounds());
        pagingScrollView_->setPagingEnabled(true);
        pagingScrollView_->setShowsHorizontalScrollIndicator(false);
        pagingScrollView_->setContentInsetAdjustmentBehavior(
            ui::ScrollViewContentInsetAdjustmentBehavior::Never);
        root.addSubview(pagingScrollView_);
        pagingScrollView_->setTranslatesAutoresizingMaskIntoConstraints(false);
        root.addConstraints({
            pagingScrollView_->topAnchor().constraintEqualToAnchor(safe->topAnchor()),
            pagingScrollView_->bottomAnchor().constraintEqualToAnchor(root.bottomAnchor()),
            pagingScrollView_->leftAnchor().constraintEqualToAnchor(root.leftAnchor()),
            pagingScrollView_->rightAnchor().constraintEqualToAnchor(root.rightAnchor()),
        });
    }
    if (!segmentedControl_) {
        segmentedControl_ = std::make_shared<StripeSegmentedControl>();
        root.addSubview(segmentedControl_);
        segmentedControl_->setTranslatesAutoresizingMaskIntoConstraints(false);
        root.addConstraints({
            segmentedControl_->topAnchor().constraintEqualToAnchor(safe->topAnchor()),
            segmentedControl_->leftAnchor().constraintEqualToAnchor(root.leftAnchor()),
            segmentedControl_->rightAnchor().constraintEqualToAnchor(root.rightAnchor()),
            segmentedControl_->heightAnchor().constraintEqualToConstant(kSegmentBarHeight),
        });
    }
    if (!scrollContent_) {
        scrollContent_ = ui::View::create();
        pagingScrollView_->addSubview(scrollContent_);
    }

    if (auto* nav = navigationController())
        nav->navigationBar().setBackgroundColor(UIColorRadio::grey100FixColor());
    segmentedControl_->setSectionTitles(sectionTitles_);
    segmentedControl_->setSelectedSegmentIndex(0);
    // -1 means that no page has been told it appeared, so the next handleSegmentAppearance cannot
    // take the current page for already handled.
    latestSelectedIndex_ = -1;
    const ui::Font font = UIFontRadio::tnr_offcBoldFont().fontWithSize(13);
    ui::TextAttributes normal;
    normal.font = font;
    normal.foregroundColor = ui::Color::white();
    ui::TextAttributes selected = normal;
    selected.foregroundColor = UIColorRadio::radioGreenColor();
    segmentedControl_->setTitleTextAttributes(normal, ui::ControlStateNormal);
    segmentedControl_->setTitleTextAttributes(selected, ui::ControlStateSelected);
    segmentedControl_->setStripeColor(UIColorRadio::radioGreenColor());
    segmentedControl_->setStripeHeight(4);
    segmentedControl_->setBackgroundColor(UIColorRadio::grey100FixColor());
    setupPages();
}

void PagingSegmentedVC::setupPages() {
    pagingScrollView_->setDelegate(this);
    ui::View* previous = nullptr;
    for (const auto& page : pages_) {
        auto pageView = page->view();
        scrollContent_->addSubview(pageView);
        addChildViewController(page);
        page->didMoveToParentViewController(this);
        updateScrollInsetsForScrollingSubviewsOf(*page);
        followNestedLists(*page);
        pageView->setTranslatesAutoresizingMaskIntoConstraints(false);
        view()->addConstraints({
            // Each page is as large as the paging view and hangs on the right edge of the one
            // before, so the order of pages_ is the order on screen.
            pageView->widthAnchor().constraintEqualToAnchor(pagingScrollView_->widthAnchor()),
            pageView->heightAnchor().constraintEqualToAnchor(pagingScrollView_->heightAnchor()),
            pageView->topAnchor().constraintEqualToAnchor(scrollContent_->topAnchor()),
            previous ? pageView->leftAnchor().constraintEqualToAnchor(previous->rightAnchor())
                     : pageView->leftAnchor().constraintEqualToAnchor(scrollContent_->leftAnchor()),
        });
        previous = pageView.get();
    }
    if (previous) {
        // The content's frame is set after each layout pass (viewDidLayoutSubviews): while the
        // pages' width changes, it lags one pass behind, so the last page's right edge is only
        // wished for, not required.
        auto last = previous->rightAnchor().constraintEqualToAnchor(scrollContent_->rightAnchor());
        last->setPriority(999);
        view()->addConstraint(last);
    }
    segmentedControl_->addTarget(
        this, ui::ControlEventValueChanged, [this](ui::Control&, unsigned) {
            updateScrollPositionToSegmentedIndex(pagingScrollView_->bounds().width(), true);
        });
}

// Looks at the page view's direct subviews only. The layout pass comes first because the bar's
// frame gets its height from constraints, and that height becomes the lists' top inset.
void PagingSegmentedVC::updateScrollInsetsForScrollingSubviewsOf(ui::ViewController& page) {
    view()->layoutIfNeeded();
    const double h = segmentedControl_->frame().height();
    for (const auto& sub : page.view()->subviews())
        if (auto* scroll = dynamic_cast<ui::ScrollView*>(sub.get())) updateScrollView(*scroll, h);
}

void PagingSegmentedVC::followNestedLists(ui::ViewController& page) {
    // A page's embedded list keeps its own delegate: its drags are followed by observing it.
    for (const auto& child : page.childViewControllers()) {
        // To be followed, a child must have its view loaded by the time setupPages runs.
        if (!child->isViewLoaded()) continue;
        auto list = std::dynamic_pointer_cast<ui::ScrollView>(child->view());
        if (!list) continue;
        nestedLists_.push_back(list);
        list->addScrollObserver(this, [this](ui::ScrollView& scroll) {
            // This runs on each scroll event, so draggedList_ remembers the list whose drag was
            // already reported. The callback fires on the first event of a drag, and an event
            // outside a drag clears the mark.
            if (!scroll.isDragging()) {
                if (draggedList_ == &scroll) draggedList_ = nullptr;
                return;
            }
            if (draggedList_ == &scroll) return;
            draggedList_ = &scroll;
            if (listWillBeginDragging_) listWillBeginDragging_();
        });
    }
}

// Replaces only the top inset and keeps the other three. It also takes over the list's delegate,
// which is how vertical scrolling reaches the navigation bar logic in scrollViewDidScroll.
void PagingSegmentedVC::updateScrollView(ui::ScrollView& view, double topInset) {
    ui::EdgeInsets inset = view.contentInset();
    inset.top = topInset;
    view.setContentInset(inset);
    view.setScrollIndicatorInsets(inset);
    view.setContentInsetAdjustmentBehavior(ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    view.setContentInsetAdjustmentBehavior(ui::ScrollViewContentInsetAdjustmentBehavior::Always);
    view.setDelegate(this);
    view.scrollRectToVisible({0, 0, 10, 10}, false);
}

void PagingSegmentedVC::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    // The content is as wide as all pages together.
    const ui::Size page = pagingScrollView_->bounds().size;
    const ui::Size content{page.width * double(pages_.size()), page.height};
    scrollContent_->setFrame({{0, 0}, content});
    if (pagingScrollView_->contentSize() != content) pagingScrollView_->setContentSize(content);
}

// Needs the control that viewDidLoad sets up. The index is multiplied by the width without a range
// check, so it has to name an existing page. The control is set first because the scroll position
// is read back from it.
void PagingSegmentedVC::jumpToIndex(unsigned long index, bool animated) {
    segmentedControl_->setSelectedSegmentIndex(long(index), false);
    updateScrollPositionToSegmentedIndex(view()->bounds().width(), animated);
}

// The caller passes the width because a rotation needs the coming one. Segment 2 at a width of 390
// gives an offset of 780; no selection (-1) counts as segment 0.
void PagingSegmentedVC::updateScrollPositionToSegmentedIndex(double width, bool animated) {
    const long selected = std::max(0L, segmentedControl_->selectedSegmentIndex());
    const ui::Point target{double(selected) * width, 0};
    const bool unchanged = pagingScrollView_->contentOffset() == target;
    pagingScrollView_->setContentOffset(target, animated);
    // Setting the offset is a scroll event even when it stays where it is.
    if (unchanged) scrollViewDidScroll(*pagingScrollView_);
    // scrollViewDidScroll ignores the paging view in search, so the change is reported here,
    // already at the start of an animated scroll.
    if (isSearch()) handleSegmentAppearance();
}

// The old page is told to disappear before the new one is told to appear, and an unchanged index
// notifies nobody. Pages without the PagingSegmentedDelegate interface are skipped, but their
// index is still recorded.
void PagingSegmentedVC::handleSegmentAppearance() {
    const long i = currentPageIndex();
    if (i == latestSelectedIndex_) return;
    const long count = long(pages_.size());
    // From -1 the first page stands in as the previous one: a move to page 1 tells page 0 to
    // disappear, and a move to page 0 sends page 0 a disappear and then an appear.
    const long previous = latestSelectedIndex_ >= 0 && latestSelectedIndex_ < count
                              ? latestSelectedIndex_
                          : latestSelectedIndex_ == -1 && count > 0 ? 0
                                                                    : -1;
    if (previous >= 0)
        if (auto* page =
                dynamic_cast<PagingSegmentedDelegate*>(pages_[std::size_t(previous)].get())) {
            topNavLog().debug("VC " + page->analyticsScreenName() + " disappering");
            page->segmentDidDisAppear();
        }
    if (i >= 0 && i < count)
        if (auto* page = dynamic_cast<PagingSegmentedDelegate*>(pages_[std::size_t(i)].get())) {
            topNavLog().debug("VC " + page->analyticsScreenName() + " appearing");
            page->segmentDidAppear();
        }
    latestSelectedIndex_ = i;
}

// Page lists share this delegate, hence the check of the sender. The offset divided by the width
// is cut to a whole number, so 780 / 390 selects segment 2.
void PagingSegmentedVC::scrollViewDidEndDecelerating(ui::ScrollView& scroll) {
    if (&scroll != pagingScrollView_.get()) return;
    const double width = scroll.bounds().width();
    if (width > 0)
        segmentedControl_->setSelectedSegmentIndex(long(scroll.contentOffset().x / width), true);
    if (isSearch()) handleSegmentAppearance();
}

// Runs for page lists and the paging view alike, but only a list's drag is passed on. The offset
// kept here is the base for the distance test in scrollViewDidScroll.
void PagingSegmentedVC::scrollViewWillBeginDragging(ui::ScrollView& scroll) {
    userIsDragging_ = true;
    startContentOffsetY_ = scroll.contentOffset().y;
    if (&scroll != pagingScrollView_.get() && listWillBeginDragging_) listWillBeginDragging_();
}

void PagingSegmentedVC::scrollViewDidEndDragging(ui::ScrollView&, bool) { userIsDragging_ = false; }

void PagingSegmentedVC::scrollViewDidScroll(ui::ScrollView& scroll) {
    if (&scroll == pagingScrollView_.get()) {
        if (isSearch()) return;
        // A page counts as reached at either end of the content: with two pages of 390, at x = 0
        // and at x = 390, where 780 - 390 - 390 leaves 0. Offsets in between notify nobody.
        const double x = scroll.contentOffset().x;
        const double rest = scroll.contentSize().width - x - view()->bounds().width();
        if (x == 0 || rest == 0) handleSegmentAppearance();
        return;
    }
    // The first event from another list only records where it stands, since comparing it with the
    // previous list's offset would give a false direction.
    if (latestScrollingScrollView_.lock().get() != &scroll) {
        latestScrollingScrollView_ = scroll.weak_from_this();
        latestContentOffsetY_ = scroll.contentOffset().y;
        return;
    }
    const double y = scroll.contentOffset().y;
    // The bar reacts once a drag is more than kNavBarToggleDistance away from its start: a growing
    // offset hides it, otherwise it is shown. Clearing userIsDragging_ limits this to one change
    // per drag.
    if (userIsDragging_ && std::fabs(y - startContentOffsetY_) > kNavBarToggleDistance) {
        if (y > latestContentOffsetY_) {
            if (isNavigationBarVisible() && shouldHideNavbarOnScrolling(scroll)) {
                userIsDragging_ = false;
                setNavigationBarHidden(true);
            }
        } else if (!isNavigationBarVisible()) {
            userIsDragging_ = false;
            setNavigationBarHidden(false);
        }
    }
    latestContentOffsetY_ = y;
}

// True when the list can scroll further than the bar is high. With a bar of 44 and a frame of 700,
// content of 900 plus insets of 82 leaves 282 and passes; 650 plus 82 leaves 32 and does not.
bool PagingSegmentedVC::shouldHideNavbarOnScrolling(const ui::ScrollView& scroll) const {
    if (keepNavBarVisibleOnScroll_) return false;
    auto* nav = const_cast<PagingSegmentedVC*>(this)->navigationController();
    const double barHeight = nav ? nav->navigationBar().frame().height() : 0;
    const ui::EdgeInsets inset = scroll.adjustedContentInset();
    return scroll.contentSize().height + inset.top + inset.bottom - scroll.frame().height() >
           barHeight;
}

bool PagingSegmentedVC::isNavigationBarVisible() const {
    auto* nav = const_cast<PagingSegmentedVC*>(this)->navigationController();
    return nav && !nav->isNavigationBarHidden();
}

void PagingSegmentedVC::setNavigationBarHidden(bool hidden) {
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(hidden, true);
}

// Returns true only when it started a scroll. It works between viewDidAppear and viewDidDisappear,
// and asks for the navigation bar even if the page has no list to scroll.
bool PagingSegmentedVC::scrollToTop() {
    if (!scrollToTopForTabTap_) return false;
    setNavigationBarHidden(false);
    const long i = currentPageIndex();
    if (i < 0 || i >= long(pages_.size())) return false;
    auto* scroll = UIViewRadio::subviewOfClass<ui::ScrollView>(*pages_[std::size_t(i)]->view());
    if (!scroll) return false;
    // A list under a top inset rests at a negative offset such as -48, so anything up to 0 counts
    // as the top.
    if (isNavigationBarVisible() && scroll->contentOffset().y <= 0) return false;
    scroll->setContentOffset({scroll->contentOffset().x, -scroll->adjustedContentInset().top},
                             true);
    return true;
}

void PagingSegmentedVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    view()->layoutIfNeeded();
}

void PagingSegmentedVC::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    ui::Window* key = ui::Window::keyWindow();
    // Even when the offset stays the same, this call goes on to the appearance handling, which is
    // how the page hears of the return to the screen.
    updateScrollPositionToSegmentedIndex(key ? key->bounds().width() : view()->bounds().width(),
                                         false);
    scrollToTopForTabTap_ = true;
}

void PagingSegmentedVC::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    scrollToTopForTabTap_ = false;
    if (latestSelectedIndex_ >= 0 && latestSelectedIndex_ < std::int64_t(pages_.size())) {
        if (auto* page = dynamic_cast<PagingSegmentedDelegate*>(
                pages_[std::size_t(latestSelectedIndex_)].get()))
            page->segmentDidDisAppear();
        // Back to -1, so that the next appearance notifies the page although its index has not
        // changed.
        latestSelectedIndex_ = -1;
    }
}

void PagingSegmentedVC::viewWillTransitionToSize(ui::Size size,
                                                 ui::TransitionCoordinator& coordinator) {
    ui::ViewController::viewWillTransitionToSize(size, coordinator);
    // The offset is a multiple of the page width and has to follow it: page 1 moves from 390 to
    // 844 when the width does.
    coordinator.animateAlongsideTransition([this, width = size.width] {
        updateScrollPositionToSegmentedIndex(width, true);
        setNavigationBarHidden(false);
    });
}

}  // namespace tunora
