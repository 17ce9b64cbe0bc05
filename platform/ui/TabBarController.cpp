/*
 * Shows one child controller at a time and keeps the bar, the selection and the visible view in
 * step. Taps arrive in userSelected(), which consults the delegate, while code calls
 * setSelectedIndex(); a change of tab ends in show(), which swaps the views. selected_ is the
 * wanted tab and shown_ the controller whose view is installed, and the two can differ until the
 * view loads. Appearance calls are forwarded by hand, so each begin needs its matching end.
 */
#include "ui/TabBarController.h"

#include <algorithm>

#include "ui/NavigationController.h"
#include "ui/PopupBarController.h"
#include "ui/TabBar.h"
#include "ui/View.h"

namespace ui {

TabBarController::TabBarController() {
    bar_ = std::make_shared<TabBar>();
    bar_->setSelectionHandler([this](std::size_t i) { userSelected(i); });
}

TabBarController::~TabBarController() {
    // The bar may outlive this controller in a view tree someone still holds; it must not
    // keep the children's items (freed with them) or a handler that reaches back here.
    bar_->detachItems();
    bar_->setSelectionHandler({});
}

TabBar& TabBarController::tabBar() { return *bar_; }

PopupBarController& TabBarController::popupBarController() {
    if (!popup_) {
        popup_ = std::make_shared<PopupBarController>(*this);
        popup_->setBottomBar(bar_.get());
        // The popup is placed from layoutBar(), so a view that is already loaded needs another
        // layout pass.
        if (isViewLoaded()) viewIfLoaded()->setNeedsLayout();
    }
    return *popup_;
}

ViewController* TabBarController::selectedViewController() const {
    return selected_ < controllers_.size() ? controllers_[selected_].get() : nullptr;
}

void TabBarController::setViewControllers(std::vector<ViewController::Ptr> controllers) {
    // Taken before the loop below can clear shown_, and used afterwards to find the controller's
    // new position.
    ViewController::Ptr keep = shown_;
    for (auto& vc : controllers_)
        if (std::find(controllers.begin(), controllers.end(), vc) == controllers.end()) {
            if (vc == shown_) {
                // A removed child that is on screen gets its whole disappearance here, around the
                // removal of its view; show() then finds shown_ null and has nothing left to take
                // down.
                bool onScreen = vc->isAppearedOrAppearing();
                if (onScreen) vc->beginAppearanceTransition(false, false);
                if (vc->isViewLoaded()) vc->viewIfLoaded()->removeFromSuperview();
                if (onScreen) vc->endAppearanceTransition();
                shown_ = nullptr;
            }
            vc->willMoveToParentViewController(nullptr);
            vc->removeFromParentViewController();
        }
    for (auto& vc : controllers)
        if (vc->parentViewController() != this) {
            addChildViewController(vc);
            vc->didMoveToParentViewController(this);
        }
    controllers_ = std::move(controllers);
    std::vector<TabBarItem*> items;
    for (auto& vc : controllers_) items.push_back(&vc->tabBarItem());
    bar_->setItems(std::move(items));
    // The shown controller stays selected when it is still there.
    auto it = std::find(controllers_.begin(), controllers_.end(), keep);
    // With B shown, the new list C, B gives index 1. If B is gone, or nothing has been shown yet
    // because the view isn't loaded, the first tab is selected.
    std::size_t index = it != controllers_.end() ? std::size_t(it - controllers_.begin()) : 0;
    selected_ = controllers_.empty() ? 0 : index;
    show(selected_);
}

void TabBarController::setSelectedIndex(std::size_t index) {
    if (index >= controllers_.size()) return;
    selected_ = index;
    show(index);
}

void TabBarController::setSelectedViewController(const ViewController* controller) {
    for (std::size_t i = 0; i < controllers_.size(); ++i)
        if (controllers_[i].get() == controller) setSelectedIndex(i);
}

void TabBarController::userSelected(std::size_t index) {
    if (index >= controllers_.size()) return;
    // Holds its own reference, so the controller survives if the delegate or the hook below
    // replaces the list.
    ViewController::Ptr vc = controllers_[index];
    // Asked before anything changes, so a refusal leaves the bar, the selection and the content as
    // they were.
    if (delegate_ && !delegate_->tabBarControllerShouldSelect(*this, *vc)) return;
    if (index < bar_->items().size() && bar_->items()[index])
        tabBarDidSelectItem(*bar_, *bar_->items()[index]);
    if (index == selected_) {
        if (auto* nav = dynamic_cast<NavigationController*>(vc.get()))
            nav->popToRootViewController(true);
    } else {
        setSelectedIndex(index);
    }
    if (delegate_) delegate_->tabBarControllerDidSelect(*this, *vc);
}

void TabBarController::show(std::size_t index) {
    // Done ahead of the view check, so the bar carries the right selection even before this
    // controller's view exists.
    bar_->setSelectedIndex(controllers_.empty() ? std::nullopt : std::optional<std::size_t>(index));
    if (!isViewLoaded()) return;
    ViewController::Ptr to = index < controllers_.size() ? controllers_[index] : nullptr;
    if (to == shown_) return;
    ViewController::Ptr from = shown_;
    // Read once, so the begin and end calls stay paired whatever happens during the swap.
    bool onScreen = isAppearedOrAppearing();
    if (onScreen) {
        if (from) from->beginAppearanceTransition(false, false);
        if (to) to->beginAppearanceTransition(true, false);
    }
    View& container = *viewIfLoaded();
    if (from && from->isViewLoaded()) {
        from->viewIfLoaded()->removeFromSuperview();
        // The inset made room for this bar, and the leaving view may be shown somewhere without
        // one.
        from->viewIfLoaded()->setContainerSafeAreaInsets({});
    }
    if (to) {
        View::Ptr v = to->view();
        v->setFrame(container.bounds());
        v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
        // Under everything else: what the shell placed between content and bar (a mini
        // player) stays above the content.
        container.insertSubview(v, 0);
        // The content runs under the bar; its safe area ends above it.
        v->setContainerSafeAreaInsets({0, 0, TabBar::kHeight, 0});
    }
    shown_ = to;
    if (onScreen) {
        if (from) from->endAppearanceTransition();
        if (to) to->endAppearanceTransition();
    }
}

void TabBarController::layoutBar() {
    if (!isViewLoaded()) return;
    View& v = *viewIfLoaded();
    // The window's bottom inset (home indicator), not what the shell adds to this view's
    // safe area for its own bars above the tab bar.
    double bottom = v.safeAreaInsets().bottom - v.additionalSafeAreaInsets().bottom -
                    v.containerSafeAreaInsets().bottom;
    Rect b = v.bounds();
    // The bar grows by the inset: in a view 800 high with 34 at the bottom it starts at 800 - 49 -
    // 34 = 717 and is 83 high.
    bar_->setFrame({0, b.height() - TabBar::kHeight - bottom, b.width(), TabBar::kHeight + bottom});
    // Repeated at each layout, so the bar also rises above subviews added since the last one.
    v.bringSubviewToFront(bar_.get());
    if (popup_) popup_->layout();
}

void TabBarController::viewDidLoad() {
    ViewController::viewDidLoad();
    viewIfLoaded()->addSubview(bar_);
    // Earlier calls to show() stopped short for want of a view, so the tab selected by now is
    // installed here.
    show(selected_);
    layoutBar();
}

void TabBarController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    layoutBar();
}

void TabBarController::viewWillAppear(bool animated) {
    // Automatic forwarding is off, so the shown child and the popup are told from here. The begin
    // calls in the two will- methods are closed by the end calls in their did- counterparts.
    if (shown_) shown_->beginAppearanceTransition(true, animated);
    if (popup_) popup_->containerBeginAppearance(true, animated);
}
void TabBarController::viewDidAppear(bool) {
    if (shown_) shown_->endAppearanceTransition();
    if (popup_) popup_->containerEndAppearance();
}
void TabBarController::viewWillDisappear(bool animated) {
    if (shown_) shown_->beginAppearanceTransition(false, animated);
    if (popup_) popup_->containerBeginAppearance(false, animated);
}
void TabBarController::viewDidDisappear(bool) {
    if (shown_) shown_->endAppearanceTransition();
    if (popup_) popup_->containerEndAppearance();
}

}  // namespace ui
