#include "ui/ViewController.h"

#include <algorithm>

#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/View.h"

namespace ui {

ViewController::ViewController() = default;

ViewController::~ViewController() {
    if (view_) {
        view_->setNextResponderOverride(nullptr);
        view_->setLayoutObserver({});
    }
    for (auto& c : children_) c->parent_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) view_ = View::create(Screen::mainScreen().bounds());
        attachView();
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_) {
        view_->setNextResponderOverride(nullptr);
        view_->setLayoutObserver({});
    }
    view_ = std::move(view);
    if (view_) attachView();
}

void ViewController::attachView() {
    view_->setNextResponderOverride(this);
    view_->setLayoutObserver([this](bool did) {
        if (did)
            viewDidLayoutSubviews();
        else
            viewWillLayoutSubviews();
    });
}

void ViewController::loadView() { view_ = View::create(Screen::mainScreen().bounds()); }

void ViewController::setTitle(std::string title) {
    title_ = std::move(title);
    navigationItem_.setTitle(title_);
}

// --- appearance ---

namespace {
bool viewInside(const std::shared_ptr<View>& child, const std::shared_ptr<View>& parent) {
    return child && parent && child->isDescendantOfView(parent.get());
}
}  // namespace

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing && isAppearedOrAppearing()) return;
    if (!appearing && !isAppearedOrAppearing()) return;
    if (appearing) view();
    appearance_ = appearing ? AppearanceState::Appearing : AppearanceState::Disappearing;
    transitionAnimated_ = animated;
    if (appearing)
        viewWillAppear(animated);
    else
        viewWillDisappear(animated);
    if (shouldAutomaticallyForwardAppearanceMethods()) {
        auto children = children_;
        for (auto& c : children)
            if (viewInside(c->viewIfLoaded(), view_))
                c->beginAppearanceTransition(appearing, animated);
    }
}

void ViewController::endAppearanceTransition() {
    bool animated = transitionAnimated_;
    if (appearance_ == AppearanceState::Appearing) {
        appearance_ = AppearanceState::Appeared;
        viewDidAppear(animated);
    } else if (appearance_ == AppearanceState::Disappearing) {
        appearance_ = AppearanceState::Disappeared;
        viewDidDisappear(animated);
    } else {
        return;
    }
    if (shouldAutomaticallyForwardAppearanceMethods()) {
        auto children = children_;
        for (auto& c : children) c->endAppearanceTransition();
    }
}

// --- containment ---

void ViewController::addChildViewController(const Ptr& child) {
    if (!child || child.get() == this || child->parent_ == this) return;
    if (child->parent_) {
        child->willMoveToParentViewController(nullptr);
        child->removeFromParentViewController();
    }
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = this;
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = parent_;
    if (!parent) return;
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    if (isAppearedOrAppearing() && parent->shouldAutomaticallyForwardAppearanceMethods()) {
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
    auto& siblings = parent->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

void ViewController::willMoveToParentViewController(ViewController*) {}

void ViewController::didMoveToParentViewController(ViewController* parent) {
    if (parent && parent->shouldAutomaticallyForwardAppearanceMethods() &&
        parent->isAppearedOrAppearing() && !isAppearedOrAppearing() &&
        viewInside(view_, parent->view_)) {
        beginAppearanceTransition(true, false);
        if (parent->appearance_ == AppearanceState::Appeared) endAppearanceTransition();
    }
}

NavigationController* ViewController::navigationController() const {
    for (const ViewController* vc = parent_; vc; vc = vc->parent_)
        if (auto* nav = dynamic_cast<const NavigationController*>(vc))
            return const_cast<NavigationController*>(nav);
    return nullptr;
}

Responder* ViewController::nextResponder() const {
    if (view_ && view_->superview()) return view_->superview();
    return parent_;
}

}  // namespace ui
