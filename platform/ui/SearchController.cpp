/*
 * Ties a search bar's editing, change and cancel callbacks to a controller that presents itself
 * below that bar. The callbacks from the bar and calls from code both end in setActive, which
 * flips one flag, finds a host controller through the bar's responder chain and presents or
 * dismisses there. Text and scope changes reach the updater through update, which that same flag
 * gates. The presentation class asks the controller for the bar's bottom edge to place the
 * results.
 */
#include "ui/SearchController.h"

#include "ui/NavigationController.h"
#include "ui/PresentationController.h"
#include "ui/SearchBar.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ui {

namespace {
// Covers the screen below the search bar, so the bar stays usable above the results.
class SearchPresentation : public PresentationController {
public:
    using PresentationController::PresentationController;
    bool shouldRemovePresentersView() const override { return false; }
    // The top is clamped to the container: a bar ending at 100 in a container 800 high gives a
    // frame 700 high, and one ending past 800 gives height 0, not a negative one.
    Rect frameOfPresentedViewInContainerView() const override {
        Rect b = containerView()->bounds();
        // The cast holds because only the factory set in SearchController's constructor creates
        // this class, for that controller.
        auto* search = static_cast<SearchController*>(presentedViewController());
        double top = std::min(std::max(0.0, search->resultsTopInWindow()), b.height());
        return {b.minX(), b.minY() + top, b.width(), b.height() - top};
    }
};
}  // namespace

SearchController::SearchController(ViewController::Ptr resultsController)
    : searchBar_(SearchBar::create({0, 0, 390, SearchBar::kBarHeight})),
      results_(std::move(resultsController)) {
    setModalPresentationStyle(ModalPresentationStyle::Custom);
    setPresentationControllerFactory([](ViewController& presented, ViewController* from) {
        return std::make_shared<SearchPresentation>(presented, from);
    });
    searchBar_->setChangeObserver([this] { update(); });
    searchBar_->setBeginEditingObserver([this] { setActive(true); });
    // The text is cleared while active_ is still true, so the updater gets a last call with the
    // empty text before setActive(false) shuts update off.
    searchBar_->setCancelObserver([this] {
        searchBar_->setText("");
        searchBar_->resignFirstResponder();
        setActive(false);
    });
}

// The bar is shared and can outlive this controller, while its observers hold a raw this, so they
// are emptied here.
SearchController::~SearchController() {
    searchBar_->setChangeObserver({});
    searchBar_->setBeginEditingObserver({});
    searchBar_->setCancelObserver({});
}

double SearchController::resultsTopInWindow() const {
    if (!searchBar_->window()) return 0;
    return searchBar_->convertRectToView(searchBar_->bounds(), nullptr).maxY();
}

ViewController* SearchController::hostViewController() const {
    // The nearest controller of the bar's views; in a navigation bar that is the navigation
    // controller, and the bar belongs to its top controller's item.
    ViewController* vc = nullptr;
    // Stops at the first view controller above the bar; a bar with none above it leaves the result
    // null.
    for (Responder* r = searchBar_->nextResponder(); r && !vc; r = r->nextResponder())
        vc = dynamic_cast<ViewController*>(r);
    if (auto* nav = dynamic_cast<NavigationController*>(vc)) {
        ViewController* top = nav->topViewController();
        if (top && top->navigationItem().searchController().get() == this) return top;
    }
    return vc;
}

// Needs the controller to be owned by a shared_ptr, since shared_from_this throws otherwise. The
// done callbacks hold self, which keeps the controller alive until they have run.
void SearchController::setActive(bool active) {
    if (active == active_) return;
    auto self = std::static_pointer_cast<SearchController>(shared_from_this());
    // Set before the delegate is called, so a nested setActive with the same value returns at once
    // and update below passes its check.
    active_ = active;
    if (autoCancel_) searchBar_->setShowsCancelButton(active, true);
    if (active) {
        if (delegate_) delegate_->willPresentSearchController(*this);
        ViewController* host = hostViewController();
        auto done = [self] {
            if (self->delegate_) self->delegate_->didPresentSearchController(*self);
        };
        // A host outside a window, or one already presenting something, is not asked to present;
        // done then runs directly, so the delegate still gets its did call after the will call.
        if (host && host->view()->window() && !host->presentedViewController())
            host->presentViewController(self, true, done);
        else
            done();
        update();
    } else {
        if (delegate_) delegate_->willDismissSearchController(*this);
        auto done = [self] {
            if (self->delegate_) self->delegate_->didDismissSearchController(*self);
        };
        if (presentingViewController())
            dismissViewControllerAnimated(true, done);
        else
            done();
    }
}

void SearchController::update() {
    if (active_ && updater_) updater_->updateSearchResultsForSearchController(*this);
}

namespace {
// Without a results view and without dimming the search shows nothing of its own over the
// screen: touches reach the content under it (the screen's own results, say).
class PassThroughView : public View {
public:
    using View::View;
    View* hitTest(Point point, const Event* event) override {
        View* hit = View::hitTest(point, event);
        return hit == this ? nullptr : hit;
    }
};
}  // namespace

void SearchController::loadView() {
    auto root = std::make_shared<PassThroughView>(Rect{0, 0, 390, 600});
    root->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    if (results_) {
        // The child is added before its view goes into the root and told of the move afterwards,
        // the order that containment expects.
        addChildViewController(results_);
        auto& v = results_->view();
        v->setFrame(root->bounds());
        v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
        v->setHidden(!showsResults_);
        root->addSubview(v);
        results_->didMoveToParentViewController(this);
    } else if (obscures_) {
        dimming_ = View::create(root->bounds());
        dimming_->setBackgroundColor(Color::black().withAlpha(0.3));
        dimming_->setAutoresizingMask(ViewAutoresizingFlexibleWidth |
                                      ViewAutoresizingFlexibleHeight);
        root->addSubview(dimming_);
    }
    setView(root);
}

void SearchController::viewDidLayoutSubviews() {
    // setShowsSearchResultsController only stores its flag, so a later change reaches the view
    // here, at a layout pass. The isViewLoaded check avoids loading the view just to hide it.
    if (results_ && results_->isViewLoaded()) results_->view()->setHidden(!showsResults_);
}

}  // namespace ui
