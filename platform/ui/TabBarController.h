#pragma once
// Tabs of controllers: one shown at a time above the tab bar. A tap asks the delegate,
// selects and tells it; switching calls the leaving controller's will-disappear, the
// arriving one's will-appear, then did-disappear and did-appear. Tapping the selected tab
// of a navigation controller pops it to its root.
#include <memory>
#include <vector>

#include "ui/DelegateRef.h"
#include "ui/ViewController.h"

namespace ui {

class TabBar;
class TabBarController;
class PopupBarController;

class TabBarControllerDelegate : public DelegateBase {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool tabBarControllerShouldSelect(TabBarController&, ViewController&) { return true; }
    virtual void tabBarControllerDidSelect(TabBarController&, ViewController&) {}
};

class TabBarController : public ViewController {
public:
    using Ptr = std::shared_ptr<TabBarController>;
    static Ptr create() { return std::make_shared<TabBarController>(); }
    TabBarController();
    ~TabBarController() override;
    const char* className() const override { return "TabBarController"; }

    const std::vector<ViewController::Ptr>& viewControllers() const { return controllers_; }
    void setViewControllers(std::vector<ViewController::Ptr> controllers);
    // Selecting in code does not ask the delegate.
    std::size_t selectedIndex() const { return selected_; }
    void setSelectedIndex(std::size_t index);
    ViewController* selectedViewController() const;
    void setSelectedViewController(const ViewController* controller);

    TabBar& tabBar();
    TabBarControllerDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(TabBarControllerDelegate* delegate) { delegate_ = delegate; }

    bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }

    // The bar over the tab bar and the content it opens (created on first use).
    PopupBarController& popupBarController();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    // The person tapped an item the delegate let through (also the selected one), before
    // the switch and the delegate's did-select.
    virtual void tabBarDidSelectItem(TabBar&, TabBarItem&) {}

private:
    void show(std::size_t index);
    void userSelected(std::size_t index);
    void layoutBar();

    std::vector<ViewController::Ptr> controllers_;
    std::size_t selected_ = 0;
    ViewController::Ptr shown_;
    std::shared_ptr<TabBar> bar_;
    DelegateRef<TabBarControllerDelegate> delegate_;
    std::shared_ptr<PopupBarController> popup_;
};

}  // namespace ui
