#pragma once
// Manages one screen's view: loads it on first use, gets the appearance callbacks in the
// platform's order (will appear, did appear, will disappear, did disappear), the layout
// callbacks of its view, and may contain child controllers.
#include <memory>
#include <string>
#include <vector>

#include "ui/Geometry.h"
#include "ui/NavigationItem.h"
#include "ui/Responder.h"

namespace ui {

class View;
class NavigationController;

enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

class ViewController : public Responder {
public:
    using Ptr = std::shared_ptr<ViewController>;
    ViewController();
    ~ViewController() override;
    virtual const char* className() const { return "ViewController"; }

    // --- the view ---
    // Loads the view first (loadView, then viewDidLoad).
    const std::shared_ptr<View>& view();
    const std::shared_ptr<View>& viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);
    void loadViewIfNeeded() { view(); }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    NavigationItem& navigationItem() { return navigationItem_; }
    Size preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(Size size) { preferredContentSize_ = size; }

    // --- appearance ---
    AppearanceState appearanceState() const { return appearance_; }
    bool isAppearedOrAppearing() const {
        return appearance_ == AppearanceState::Appeared ||
               appearance_ == AppearanceState::Appearing;
    }
    // Containers drive these; each runs the will/did callback once per transition.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // Whether appearance transitions pass on to the children whose views are inside
    // this controller's view (containers that manage their children say no).
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    bool isMovingToParentViewController() const { return movingToParent_; }
    bool isMovingFromParentViewController() const { return movingFromParent_; }

    // --- containment ---
    ViewController* parentViewController() const { return parent_; }
    const std::vector<Ptr>& childViewControllers() const { return children_; }
    // Calls willMoveToParentViewController(this) on the child; the caller adds the child's
    // view and then calls child->didMoveToParentViewController(this).
    void addChildViewController(const Ptr& child);
    // The caller calls willMoveToParentViewController(nullptr) first; this removes the
    // child, runs its disappearance if it was on screen and calls didMove(nullptr).
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent);
    // Subclasses that override call the base: a child added to a controller on screen
    // appears here.
    virtual void didMoveToParentViewController(ViewController* parent);
    // The nearest navigation controller among the ancestors.
    NavigationController* navigationController() const;

    Responder* nextResponder() const override;

protected:
    // --- overridable callbacks ---
    // Creates the view; the default is an empty view of the screen's size.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    friend class NavigationController;
    bool movingToParent_ = false, movingFromParent_ = false;

private:
    void attachView();
    std::shared_ptr<View> view_;
    std::string title_;
    NavigationItem navigationItem_;
    Size preferredContentSize_;
    AppearanceState appearance_ = AppearanceState::Disappeared;
    bool transitionAnimated_ = false;
    ViewController* parent_ = nullptr;
    std::vector<Ptr> children_;
};

}  // namespace ui
