#pragma once
// Shows several pages side by side in a horizontally paging scroll view under a segment
// bar; tells the pages when they become and stop being current, hides the navigation bar
// while a page's content scrolls down, and scrolls the current page to its top when the
// selected tab is tapped again.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/ScrollView.h"
#include "ui/ViewController.h"

namespace tunora {

class StripeSegmentedControl;

class PagingSegmentedVC : public ui::ViewController, public ui::ScrollViewDelegate {
public:
    using Ptr = std::shared_ptr<PagingSegmentedVC>;
    PagingSegmentedVC();
    ~PagingSegmentedVC() override;
    const char* className() const override { return "PagingSegmentedVC"; }

    // Outlets; the scene may set them, otherwise the view builds them.
    const std::shared_ptr<StripeSegmentedControl>& segmentedControl() const {
        return segmentedControl_;
    }
    void setSegmentedControl(std::shared_ptr<StripeSegmentedControl> control);
    const std::shared_ptr<ui::ScrollView>& pagingScrollView() const { return pagingScrollView_; }
    void setPagingScrollView(std::shared_ptr<ui::ScrollView> view);
    const std::shared_ptr<ui::View>& scrollContent() const { return scrollContent_; }
    void setScrollContent(std::shared_ptr<ui::View> view);

    const std::vector<std::string>& sectionTitles() const { return sectionTitles_; }
    void setSectionTitles(std::vector<std::string> titles) { sectionTitles_ = std::move(titles); }
    const std::vector<ui::ViewController::Ptr>& pagingViewControllers() const { return pages_; }
    void setPagingViewControllers(std::vector<ui::ViewController::Ptr> pages) {
        pages_ = std::move(pages);
    }
    bool keepNavBarVisibleOnScroll() const { return keepNavBarVisibleOnScroll_; }
    void setKeepNavBarVisibleOnScroll(bool keep) { keepNavBarVisibleOnScroll_ = keep; }
    bool segmentsAreSearchResults() const { return segmentsAreSearchResults_; }
    void setSegmentsAreSearchResults(bool search) { segmentsAreSearchResults_ = search; }

    std::int64_t latestSelectedIndex() const { return latestSelectedIndex_; }
    bool userIsDragging() const { return userIsDragging_; }
    bool scrollToTopForTabTap() const { return scrollToTopForTabTap_; }
    // Told when the listener starts dragging a list inside a page (the search screen ends
    // editing then).
    void setListWillBeginDragging(std::function<void()> block) {
        listWillBeginDragging_ = std::move(block);
    }

    void jumpToIndex(unsigned long index, bool animated);
    // Answers whether it scrolled (NO when off screen or already at the top).
    bool scrollToTop();
    bool isSearch() const;
    // The page that is current: the selected segment for search results, else by offset.
    long currentPageIndex() const;
    bool shouldHideNavbarOnScrolling(const ui::ScrollView& view) const;

    // ScrollViewDelegate.
    void scrollViewDidScroll(ui::ScrollView& view) override;
    void scrollViewWillBeginDragging(ui::ScrollView& view) override;
    void scrollViewDidEndDragging(ui::ScrollView& view, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& view) override;

    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

    static constexpr double kNavBarToggleDistance = 40;
    static constexpr double kSegmentBarHeight = 44;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void setupPages();
    void updateScrollInsetsForScrollingSubviewsOf(ui::ViewController& page);
    void updateScrollView(ui::ScrollView& view, double topInset);
    void followNestedLists(ui::ViewController& page);
    void updateScrollPositionToSegmentedIndex(double width, bool animated);
    void handleSegmentAppearance();
    void setNavigationBarHidden(bool hidden);
    bool isNavigationBarVisible() const;

    std::shared_ptr<StripeSegmentedControl> segmentedControl_;
    std::shared_ptr<ui::ScrollView> pagingScrollView_;
    std::shared_ptr<ui::View> scrollContent_;
    std::vector<std::string> sectionTitles_;
    std::vector<ui::ViewController::Ptr> pages_;
    bool keepNavBarVisibleOnScroll_ = false;
    bool segmentsAreSearchResults_ = false;
    std::int64_t latestSelectedIndex_ = -1;
    std::weak_ptr<ui::Responder> latestScrollingScrollView_;
    double startContentOffsetY_ = 0;
    double latestContentOffsetY_ = 0;
    bool userIsDragging_ = false;
    bool scrollToTopForTabTap_ = false;
    std::function<void()> listWillBeginDragging_;
    std::vector<std::weak_ptr<ui::ScrollView>> nestedLists_;
    const ui::ScrollView* draggedList_ = nullptr;
};

}  // namespace tunora
