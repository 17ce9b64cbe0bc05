/*
 * Checks the order in which view controllers get their callbacks, by comparing a log of strings
 * with the expected sequence. LoggingController appends a line for each callback it overrides, and
 * parent and child write to one shared log, so their relative order can be compared too. The tests
 * go from lazy view loading through a window's root controller and bare appearance transitions to
 * adding and removing a child. They clear the log between phases, so each comparison covers just
 * the calls since the last clear.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

using namespace ui;

namespace {
// Records its callbacks into a shared log as "<name>.<callback>".
class LoggingController : public ViewController {
public:
    LoggingController(std::string name, std::vector<std::string>* log)
        : name_(std::move(name)), log_(log) {}
    // Created together with the controller, ahead of loadView, so a test can check that view()
    // hands out this very object.
    std::shared_ptr<View> loadedView = View::create({0, 0, 100, 100});

protected:
    void loadView() override {
        add("loadView");
        setView(loadedView);
    }
    void viewDidLoad() override { add("viewDidLoad"); }
    void viewWillAppear(bool) override { add("viewWillAppear"); }
    void viewDidAppear(bool) override { add("viewDidAppear"); }
    void viewWillDisappear(bool) override { add("viewWillDisappear"); }
    void viewDidDisappear(bool) override { add("viewDidDisappear"); }
    void viewWillLayoutSubviews() override { add("viewWillLayoutSubviews"); }
    void viewDidLayoutSubviews() override { add("viewDidLayoutSubviews"); }

public:
    void willMoveToParentViewController(ViewController* p) override {
        add(p ? "willMoveToParent" : "willMoveToParent(nil)");
    }
    // Logs before calling the base class, because the base call is what makes a child appear under
    // a visible parent; the other way round, viewWillAppear would come first in the log.
    void didMoveToParentViewController(ViewController* p) override {
        add(p ? "didMoveToParent" : "didMoveToParent(nil)");
        ViewController::didMoveToParentViewController(p);
    }

protected:
    void add(const char* what) { log_->push_back(name_ + "." + what); }
    std::string name_;
    // Not owned. The tests declare the log before the controllers, so it is still there if a
    // callback runs during their destruction.
    std::vector<std::string>* log_;
};
using Log = std::vector<std::string>;
}  // namespace

TEST(ViewController, LoadsItsViewOnceOnFirstUse) {
    Log log;
    auto vc = std::make_shared<LoggingController>("A", &log);
    EXPECT_FALSE(vc->isViewLoaded());
    // Asking through viewIfLoaded must not load the view, or the log below would start too early.
    EXPECT_EQ(vc->viewIfLoaded(), nullptr);
    View* v = vc->view().get();
    // The second call finds the view loaded and adds nothing to the log.
    vc->view();
    EXPECT_EQ(v, vc->loadedView.get());
    EXPECT_EQ(log, (Log{"A.loadView", "A.viewDidLoad"}));
    // The controller sits in the responder chain after its view.
    EXPECT_EQ(v->nextResponder(), vc.get());
}

TEST(ViewController, WindowRootAppearsAndLayoutCallbacksWrapLayout) {
    foundation::ScopedVirtualClock clock;
    Log log;
    auto window = Window::create({0, 0, 390, 844});
    auto vc = std::make_shared<LoggingController>("A", &log);
    // Becoming the root loads the view, stretches it from 100 by 100 to the window's bounds and
    // runs the appearance callbacks.
    window->setRootViewController(vc);
    EXPECT_EQ(vc->view()->frame(), window->bounds());
    EXPECT_EQ(vc->appearanceState(), AppearanceState::Appeared);
    // Layout may run at several points while the root is installed, so its entries are taken out;
    // the order of the others is kept.
    log.erase(std::remove_if(log.begin(), log.end(),
                             [](auto& s) { return s.find("Layout") != std::string::npos; }),
              log.end());
    EXPECT_EQ(log, (Log{"A.loadView", "A.viewDidLoad", "A.viewWillAppear", "A.viewDidAppear"}));

    log.clear();
    vc->view()->setNeedsLayout();
    vc->view()->layoutIfNeeded();
    EXPECT_EQ(log, (Log{"A.viewWillLayoutSubviews", "A.viewDidLayoutSubviews"}));

    log.clear();
    window->setRootViewController(nullptr);
    EXPECT_EQ(log, (Log{"A.viewWillDisappear", "A.viewDidDisappear"}));
    EXPECT_EQ(vc->view()->superview(), nullptr);
}

TEST(ViewController, TransitionsRunEachCallbackOnce) {
    Log log;
    auto vc = std::make_shared<LoggingController>("A", &log);
    vc->view();
    log.clear();
    vc->beginAppearanceTransition(true, false);
    // A second begin in the same direction, and a second end with nothing open, add no entries:
    // six calls give four callbacks.
    vc->beginAppearanceTransition(true, false);
    vc->endAppearanceTransition();
    vc->endAppearanceTransition();
    vc->beginAppearanceTransition(false, true);
    vc->endAppearanceTransition();
    EXPECT_EQ(log, (Log{"A.viewWillAppear", "A.viewDidAppear", "A.viewWillDisappear",
                        "A.viewDidDisappear"}));
}

TEST(ViewController, ChildContainmentForwardsAppearance) {
    Log log;
    auto parent = std::make_shared<LoggingController>("P", &log);
    auto child = std::make_shared<LoggingController>("C", &log);
    parent->view();
    parent->beginAppearanceTransition(true, false);
    parent->endAppearanceTransition();
    log.clear();

    // Added while the parent is on screen: the child appears.
    parent->addChildViewController(child);
    parent->view()->addSubview(child->view());
    child->didMoveToParentViewController(parent.get());
    EXPECT_EQ(child->parentViewController(), parent.get());
    EXPECT_EQ(parent->childViewControllers().size(), 1u);
    EXPECT_EQ(log, (Log{"C.willMoveToParent", "C.loadView", "C.viewDidLoad", "C.didMoveToParent",
                        "C.viewWillAppear", "C.viewDidAppear"}));

    // The parent's transitions reach the child, parent first.
    log.clear();
    // Both steps interleave: the parent's "will" is followed by the child's before either gets its
    // "did".
    parent->beginAppearanceTransition(false, false);
    parent->endAppearanceTransition();
    EXPECT_EQ(log, (Log{"P.viewWillDisappear", "C.viewWillDisappear", "P.viewDidDisappear",
                        "C.viewDidDisappear"}));
    // Puts parent and child back on screen, so that the removal below has a visible child to make
    // disappear.
    parent->beginAppearanceTransition(true, false);
    parent->endAppearanceTransition();

    log.clear();
    // Removal mirrors adding: here the caller announces the move with null, and
    // removeFromParentViewController sends the closing didMoveToParent(nil).
    child->willMoveToParentViewController(nullptr);
    child->view()->removeFromSuperview();
    child->removeFromParentViewController();
    EXPECT_EQ(child->parentViewController(), nullptr);
    EXPECT_TRUE(parent->childViewControllers().empty());
    EXPECT_EQ(log, (Log{"C.willMoveToParent(nil)", "C.viewWillDisappear", "C.viewDidDisappear",
                        "C.didMoveToParent(nil)"}));
}
