#pragma once
// Pages of controllers side by side in a paging scroll view: the person swipes to the
// page the data source names before or after the visible one, or code sets the page with
// a sliding transition. Only the visible page (and, during a transition, the incoming
// one) is a child; appearance follows the transitions, and the delegate hears of the
// swipes.
#include <functional>
#include <memory>
#include <vector>

#include "ui/DelegateRef.h"
#include "ui/ViewController.h"

namespace ui {

class PageViewController;
class ScrollView;

// Page curl is drawn as a slide.
enum class PageViewControllerTransitionStyle { Scroll, PageCurl };
enum class PageViewControllerNavigationOrientation { Horizontal, Vertical };
enum class PageViewControllerNavigationDirection { Forward, Reverse };

class PageViewControllerDataSource : public DelegateBase {
public:
    virtual ~PageViewControllerDataSource() = default;
    // Null when there is no page there.
    virtual ViewController::Ptr viewControllerBefore(PageViewController&, ViewController&) = 0;
    virtual ViewController::Ptr viewControllerAfter(PageViewController&, ViewController&) = 0;
};

class PageViewControllerDelegate : public DelegateBase {
public:
    virtual ~PageViewControllerDelegate() = default;
    // Swipes only.
    virtual void willTransitionTo(PageViewController&,
                                  const std::vector<ViewController::Ptr>& /*pending*/) {}
    virtual void didFinishAnimating(PageViewController&, bool /*finished*/,
                                    const std::vector<ViewController::Ptr>& /*previous*/,
                                    bool /*completed*/) {}
};

class PageViewController : public ViewController {
public:
    using Ptr = std::shared_ptr<PageViewController>;
    explicit PageViewController(
        PageViewControllerTransitionStyle style = PageViewControllerTransitionStyle::Scroll,
        PageViewControllerNavigationOrientation orientation =
            PageViewControllerNavigationOrientation::Horizontal);
    ~PageViewController() override;
    const char* className() const override { return "PageViewController"; }

    PageViewControllerTransitionStyle transitionStyle() const { return style_; }
    PageViewControllerNavigationOrientation navigationOrientation() const { return orientation_; }
    PageViewControllerDataSource* dataSource() const { return dataSource_.get(); }
    void setDataSource(PageViewControllerDataSource* dataSource);
    PageViewControllerDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(PageViewControllerDelegate* delegate) { delegate_ = delegate; }

    // The visible page (one; the first of the list is shown).
    std::vector<ViewController::Ptr> viewControllers() const;
    void setViewControllers(std::vector<ViewController::Ptr> controllers,
                            PageViewControllerNavigationDirection direction, bool animated,
                            std::function<void(bool finished)> completion = {});
    // The paging scroll view (a direct subview of the view).
    ScrollView& scrollView();

    bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    class Pager;
    friend class Pager;
    double extent() const;
    double along(Point p) const;
    Point at(double v) const;
    void arrange();
    void adopt(const ViewController::Ptr& page);
    void release(const ViewController::Ptr& page);
    void place(const ViewController::Ptr& page, double slot);
    void scrolled();
    void settle();
    void beginTransition(const ViewController::Ptr& pending, bool fromSwipe, bool animated);

    PageViewControllerTransitionStyle style_;
    PageViewControllerNavigationOrientation orientation_;
    DelegateRef<PageViewControllerDataSource> dataSource_;
    DelegateRef<PageViewControllerDelegate> delegate_;
    std::unique_ptr<Pager> pager_;
    std::shared_ptr<ScrollView> scroll_;
    ViewController::Ptr current_, before_, after_, pending_;
    double currentSlot_ = 0, pendingSlot_ = 0;
    bool swipe_ = false;
    bool arranging_ = false;
    std::function<void(bool)> completion_;
};

}  // namespace ui
