/*
 * Presents view controllers modally in each of several styles and checks callbacks, geometry and
 * dismissal on a virtual clock. A scene holds a root controller A and a controller B to present,
 * both writing to one log, so the order between presenter and presented can be compared.
 * Presenting starts a transition whose first callbacks come at once and whose last ones come when
 * the clock passes its duration. Later tests replace the presentation controller through a
 * factory, drag sheets by touch and attach animations to the transition coordinator that both
 * sides share.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Layer.h"
#include "ui/PopoverPresentationController.h"
#include "ui/ScrollView.h"
#include "ui/SheetPresentationController.h"
#include "ui/TransitionCoordinator.h"
#include "ui/View.h"
#include "ui/Window.h"

#include "TouchDrag.h"

using namespace ui;
using foundation::RunLoop;

namespace {
using Log = std::vector<std::string>;

// Records appearance, trait and size callbacks under its name in a log owned by the test, which
// must outlive it.
class PresentationControllerScreen : public ViewController {
public:
    PresentationControllerScreen(std::string name, Log* log) : name_(std::move(name)), log_(log) {}
    void traitCollectionDidChange(const TraitCollection&) override { add("traits"); }
    void viewWillTransitionToSize(Size size, TransitionCoordinator& c) override {
        // The width is cut to a whole number to keep the entry readable: a change to 844 by 390 is
        // logged as "willTransitionTo844".
        add("willTransitionTo" + std::to_string(int(size.width)));
        // The animation block is left empty because only the completion matters: it shows when the
        // size transition ends. It captures this, so the screen has to stay alive until then.
        c.animateAlongsideTransition({}, [this] { add("transitionDone"); });
    }

protected:
    void viewDidLoad() override { add("viewDidLoad"); }
    void viewWillAppear(bool) override { add("viewWillAppear"); }
    void viewDidAppear(bool) override { add("viewDidAppear"); }
    void viewWillDisappear(bool) override { add("viewWillDisappear"); }
    void viewDidDisappear(bool) override { add("viewDidDisappear"); }

private:
    void add(const std::string& what) { log_->push_back(name_ + "." + what); }
    std::string name_;
    Log* log_;
};

// B is created but its view is not loaded, which is why the first presentation in a test logs
// "B.viewDidLoad". Clearing the log removes what A recorded while becoming the root.
struct PresentationControllerScene {
    foundation::ScopedVirtualClock clock;
    Log log;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    std::shared_ptr<PresentationControllerScreen> a =
        std::make_shared<PresentationControllerScreen>("A", &log);
    std::shared_ptr<PresentationControllerScreen> b =
        std::make_shared<PresentationControllerScreen>("B", &log);
    PresentationControllerScene() {
        window->setSafeAreaInsets({47, 0, 34, 0});
        window->setRootViewController(a);
        log.clear();
    }
    // Steps just past the end of a transition, so that its completions have run. It does no layout
    // of its own; tests that need a pass ask for it.
    void finish() { RunLoop::main().advance(PresentationController::kTransitionDuration + 0.01); }
};

class PresentationControllerRecordingDelegate : public PresentationControllerDelegate {
public:
    // What the delegate answers when asked whether a dismissal may go ahead. A test can change it
    // between attempts.
    bool allow = true;
    ModalPresentationStyle adapt = ModalPresentationStyle::Automatic;
    Log calls;
    ModalPresentationStyle adaptivePresentationStyle(PresentationController&,
                                                     const TraitCollection&) override {
        return adapt;
    }
    // Questions are answered without being recorded, so calls holds notifications alone.
    bool presentationControllerShouldDismiss(PresentationController&) override { return allow; }
    void presentationControllerDidAttemptToDismiss(PresentationController&) override {
        calls.push_back("didAttempt");
    }
    void presentationControllerWillDismiss(PresentationController&) override {
        calls.push_back("willDismiss");
    }
    void presentationControllerDidDismiss(PresentationController&) override {
        calls.push_back("didDismiss");
    }
};
}  // namespace

TEST(Presentation, FullScreenAppearanceOrderAcrossPresentAndDismiss) {
    PresentationControllerScene s;
    s.b->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    bool presented = false;
    s.a->presentViewController(s.b, true, [&] {
        presented = true;
        s.log.push_back("completion");
    });
    // The view is loaded first, and the presenter is told it will disappear before the new screen
    // is told it will appear. Nothing here has waited for the clock.
    EXPECT_EQ(s.log, (Log{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear"}));
    EXPECT_TRUE(s.b->isBeingPresented());
    EXPECT_EQ(s.a->presentedViewController(), s.b.get());
    EXPECT_EQ(s.b->presentingViewController(), s.a.get());
    EXPECT_EQ(s.b->view()->window(), s.window.get());
    // Half way it is still sliding up.
    RunLoop::main().advance(PresentationController::kTransitionDuration / 2);
    EXPECT_FALSE(presented);
    // Reads the layer's presentation value, which is where the view appears on screen during the
    // animation; the view's own frame does not tell how far the slide has come.
    EXPECT_GT(s.b->view()->layer()->presentation().frame().origin.y, 0);
    s.finish();
    EXPECT_TRUE(presented);
    // At the end the order turns round: the presented screen has appeared before the presenter has
    // disappeared, and the caller's completion comes last.
    EXPECT_EQ(s.log, (Log{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear",
                          "B.viewDidAppear", "A.viewDidDisappear", "completion"}));
    EXPECT_EQ(s.b->view()->frame(), s.window->bounds());
    // A full-screen presentation hides the covered presenter's view, and the dismissal below has
    // to show it again.
    EXPECT_TRUE(s.a->view()->isHidden());

    s.log.clear();
    // Dismissing from the presented controller goes to its presenter.
    s.b->dismissViewControllerAnimated(true, [&] { s.log.push_back("completion"); });
    EXPECT_EQ(s.log, (Log{"B.viewWillDisappear", "A.viewWillAppear"}));
    s.finish();
    EXPECT_EQ(s.log, (Log{"B.viewWillDisappear", "A.viewWillAppear", "B.viewDidDisappear",
                          "A.viewDidAppear", "completion"}));
    // Both ends of the link are cleared, so either controller is free for another presentation.
    EXPECT_EQ(s.a->presentedViewController(), nullptr);
    EXPECT_EQ(s.b->presentingViewController(), nullptr);
    EXPECT_EQ(s.b->view()->superview(), nullptr);
    EXPECT_FALSE(s.a->view()->isHidden());
    // The container left the window.
    EXPECT_EQ(s.window->subviews().size(), 1u);
}

TEST(Presentation, SheetsAndOverFullScreenLeaveThePresenterAppeared) {
    // All four styles run at the scene's compact width, where the presenter stays visible or is
    // treated as such.
    for (auto style : {ModalPresentationStyle::PageSheet, ModalPresentationStyle::OverFullScreen,
                       ModalPresentationStyle::Automatic, ModalPresentationStyle::FormSheet}) {
        PresentationControllerScene s;
        s.b->setModalPresentationStyle(style);
        s.a->presentViewController(s.b, false);
        s.b->dismissViewControllerAnimated(false);
        // No entry of A may appear in between: its appearance is untouched by these styles, unlike
        // in the full-screen case.
        EXPECT_EQ(s.log, (Log{"B.viewDidLoad", "B.viewWillAppear", "B.viewDidAppear",
                              "B.viewWillDisappear", "B.viewDidDisappear"}))
            << int(style);
        EXPECT_EQ(s.a->appearanceState(), AppearanceState::Appeared);
    }
}

TEST(Presentation, RefusedWhenAlreadyPresentingOrOffScreen) {
    PresentationControllerScene s;
    auto c = std::make_shared<PresentationControllerScreen>("C", &s.log);
    s.a->presentViewController(s.b, false);
    // A already presents B, so this request is dropped, leaving no link on either side.
    s.a->presentViewController(c, false);
    EXPECT_EQ(s.a->presentedViewController(), s.b.get());
    EXPECT_EQ(c->presentingViewController(), nullptr);
    // The presented controller can present in turn; dismissing the bottom of the chain
    // takes down everything above it.
    s.b->presentViewController(c, false);
    EXPECT_EQ(c->presentingViewController(), s.b.get());
    // The chain is now A, B, C. Dismissing from A removes B and C together, not just the topmost
    // one.
    s.a->dismissViewControllerAnimated(false);
    EXPECT_EQ(s.a->presentedViewController(), nullptr);
    EXPECT_EQ(s.b->presentedViewController(), nullptr);
    EXPECT_EQ(c->appearanceState(), AppearanceState::Disappeared);

    // L has its own log and no window, so it has nowhere to present from.
    Log log;
    auto loose = std::make_shared<PresentationControllerScreen>("L", &log);
    bool called = false;
    loose->presentViewController(std::make_shared<PresentationControllerScreen>("M", &log), false,
                                 [&] { called = true; });
    // A refused presentation does not run its completion, so a caller cannot rely on it to learn
    // of the refusal.
    EXPECT_FALSE(called);
    EXPECT_EQ(loose->presentedViewController(), nullptr);
}

TEST(Presentation, ChildrenSeeThePresentationOfTheirChain) {
    PresentationControllerScene s;
    auto child = std::make_shared<PresentationControllerScreen>("C", &s.log);
    // The child is attached in the usual order: added as a child, its view inserted, then told
    // that the move is complete.
    s.a->addChildViewController(child);
    s.a->view()->addSubview(child->view());
    child->didMoveToParentViewController(s.a.get());
    // A child presents from the top of its chain.
    child->presentViewController(s.b, false);
    // The link is made with A, not with the child that asked. The child still finds B through its
    // parent and can dismiss it.
    EXPECT_EQ(s.b->presentingViewController(), s.a.get());
    EXPECT_EQ(child->presentedViewController(), s.b.get());
    child->dismissViewControllerAnimated(false);
    EXPECT_EQ(s.a->presentedViewController(), nullptr);
}

TEST(Presentation, PageSheetDetentsSetTheHeight) {
    PresentationControllerScene s;
    s.b->setModalPresentationStyle(ModalPresentationStyle::PageSheet);
    // The sheet controller is available before anything is presented, so its detents can be set up
    // in advance.
    auto* sheet = s.b->sheetPresentationController();
    ASSERT_NE(sheet, nullptr);
    using Detent = SheetPresentationController::Detent;
    sheet->setDetents({Detent::medium(), Detent::large(), Detent::custom("mini", 200)});
    sheet->setPrefersGrabberVisible(true);
    s.a->presentViewController(s.b, false);
    s.window->layoutIfNeeded();
    // The tallest sheet stops below the top safe area and a further gap: 844 - 47 = 797, less
    // kTopGap.
    double maximum = 844 - 47 - SheetPresentationController::kTopGap;
    EXPECT_DOUBLE_EQ(sheet->maximumDetentHeight(), maximum);
    // The smallest detent when none is selected.
    EXPECT_EQ(s.b->view()->frame(), (Rect{0, 844 - 200, 390, 200}));
    // Medium is half of the largest sheet height, not half of the window. The custom detent keeps
    // its fixed 200 points.
    struct Case {
        const char* id;
        double height;
    } cases[] = {{"medium", maximum / 2}, {"large", maximum}, {"mini", 200}};
    for (auto& c : cases) {
        // The frame is compared without advancing the clock: the view takes its new frame at once,
        // even inside animateChanges.
        sheet->animateChanges([&] { sheet->setSelectedDetentIdentifier(std::string(c.id)); });
        EXPECT_EQ(s.b->view()->frame(), (Rect{0, 844 - c.height, 390, c.height})) << c.id;
    }
    // Undimmed up to medium: the large detent dims.
    sheet->setLargestUndimmedDetentIdentifier(std::string("medium"));
    // Large is above the limit just set, so the presenter dims; at the limit itself it does not.
    sheet->setSelectedDetentIdentifier(std::string("large"));
    EXPECT_TRUE(sheet->dimsPresenter());
    sheet->setSelectedDetentIdentifier(std::string("medium"));
    EXPECT_FALSE(sheet->dimsPresenter());
}

TEST(Presentation, FormSheetIsCentredInRegularWidthAndASheetInCompact) {
    PresentationControllerScene s;
    s.b->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    s.a->presentViewController(s.b, false);
    s.window->layoutIfNeeded();
    // In compact width the style in effect differs from the one asked for: the form sheet is shown
    // as a page sheet.
    EXPECT_EQ(s.b->presentationController()->presentationStyle(),
              ModalPresentationStyle::PageSheet);
    s.b->dismissViewControllerAnimated(false);

    // Traits and frame are set separately, as the size class comes from the traits given to the
    // window here.
    TraitCollection regular = s.window->windowTraitCollection();
    regular.horizontalSizeClass = UserInterfaceSizeClass::Regular;
    s.window->setTraitCollection(regular);
    s.window->setFrame({0, 0, 1024, 768});
    s.b->setPreferredContentSize({500, 400});
    s.a->presentViewController(s.b, false);
    s.window->layoutIfNeeded();
    EXPECT_EQ(s.b->presentationController()->presentationStyle(),
              ModalPresentationStyle::FormSheet);
    // Centred in 1024 by 768: (1024 - 500) / 2 = 262 and (768 - 400) / 2 = 184.
    EXPECT_EQ(s.b->view()->frame(), (Rect{262, 184, 500, 400}));
}

TEST(Presentation, PopoverPointsAtItsSourceOrAdaptsInCompactWidth) {
    PresentationControllerScene s;
    // Only the size class becomes regular. The window stays 390 wide, which makes the popover run
    // into the right edge.
    TraitCollection regular = s.window->windowTraitCollection();
    regular.horizontalSizeClass = UserInterfaceSizeClass::Regular;
    s.window->setTraitCollection(regular);
    auto button = View::create({300, 100, 40, 30});
    s.a->view()->addSubview(button);
    s.b->setModalPresentationStyle(ModalPresentationStyle::Popover);
    s.b->setPreferredContentSize({200, 300});
    auto* popover = s.b->popoverPresentationController();
    ASSERT_NE(popover, nullptr);
    popover->setSourceView(button);
    s.a->presentViewController(s.b, false);
    s.window->layoutIfNeeded();
    // Below the button, pulled in from the right edge.
    EXPECT_EQ(popover->arrowDirection(), PopoverArrowDirectionUp);
    // Centred on the button at x 320, a popover 200 wide would reach 420. It is moved left to end
    // 10 points before the edge, so it starts at 180. The button's bottom is at 100 + 30 = 130.
    EXPECT_EQ(s.b->view()->frame(),
              (Rect{390 - 10 - 200, 130 + PopoverPresentationController::kArrowHeight, 200, 300}));
    // A source rect near the bottom puts it above.
    popover->setSourceRect(Rect{0, 600, 40, 30});
    // The source rect is changed while the popover is up, so both the window and the popover's
    // container are marked for a new pass before the result is read.
    s.window->setNeedsLayout();
    popover->containerView()->setNeedsLayout();
    s.window->layoutIfNeeded();
    EXPECT_EQ(popover->arrowDirection(), PopoverArrowDirectionDown);
    // The source rect is in the button's coordinates: 600 there is 700 in the window. Below it,
    // from 730 on, 300 points do not fit into 844, so the popover ends above 700 instead.
    EXPECT_DOUBLE_EQ(s.b->view()->frame().maxY(),
                     700 - PopoverPresentationController::kArrowHeight);
    s.b->dismissViewControllerAnimated(false);

    // Compact width: a page sheet over the dimmed presenter, which a tap outside closes,
    // unless the delegate keeps the popover.
    TraitCollection compact = regular;
    compact.horizontalSizeClass = UserInterfaceSizeClass::Compact;
    s.window->setTraitCollection(compact);
    s.a->presentViewController(s.b, false);
    s.window->layoutIfNeeded();
    // The same popover controller serves all presentations of B; what changes is the style it
    // reports.
    EXPECT_EQ(popover->presentationStyle(), ModalPresentationStyle::PageSheet);
    EXPECT_NE(s.a->appearanceState(), AppearanceState::Disappeared);
    const Rect sheet = s.b->view()->frame();
    EXPECT_GT(sheet.minY(), 0);
    EXPECT_EQ(sheet.maxY(), s.window->bounds().maxY());
    // Half the distance from the window's top to the sheet's top, so the tap is outside the card
    // whatever its height.
    const Point outside{sheet.midX(), sheet.minY() / 2};
    s.window->sendTouch(1, TouchPhase::Began, outside);
    s.window->sendTouch(1, TouchPhase::Ended, outside);
    // Queued work runs first, then a second of virtual time for the closing transition, then
    // whatever that left in the queue.
    foundation::RunLoop::main().runUntilIdle();
    foundation::RunLoop::main().advance(1);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(s.a->presentedViewController(), nullptr);
    PresentationControllerRecordingDelegate keep;
    // None asks for no adaptation, so the popover remains a popover even in compact width.
    keep.adapt = ModalPresentationStyle::None;
    popover->setDelegate(&keep);
    s.a->presentViewController(s.b, false);
    EXPECT_EQ(popover->presentationStyle(), ModalPresentationStyle::Popover);
    s.b->dismissViewControllerAnimated(false);
}

TEST(Presentation, InteractiveDismissalAsksTheDelegateAndRespectsModalInPresentation) {
    PresentationControllerScene s;
    PresentationControllerRecordingDelegate delegate;
    // Set before presenting. The controller asked for here is the one that later handles the
    // dismissal.
    s.b->presentationController()->setDelegate(&delegate);
    s.a->presentViewController(s.b, false);
    auto* pc = s.b->presentationController();

    // The delegate would allow the dismissal at this point, so the refusal comes from the modal
    // flag alone. The next attempt swaps the two conditions.
    s.b->setModalInPresentation(true);
    EXPECT_FALSE(pc->dismissInteractively());
    delegate.allow = false;
    s.b->setModalInPresentation(false);
    EXPECT_FALSE(pc->dismissInteractively());
    // Both kinds of refusal are reported in the same way, and neither sends willDismiss.
    EXPECT_EQ(delegate.calls, (Log{"didAttempt", "didAttempt"}));
    EXPECT_EQ(s.a->presentedViewController(), s.b.get());

    delegate.allow = true;
    // The answer is true as soon as the dismissal is accepted; the presenter's link is checked
    // after the transition has finished.
    EXPECT_TRUE(pc->dismissInteractively());
    s.finish();
    EXPECT_EQ(delegate.calls, (Log{"didAttempt", "didAttempt", "willDismiss", "didDismiss"}));
    EXPECT_EQ(s.a->presentedViewController(), nullptr);
}

namespace {
// Shows the points where a custom presentation can step in. The hooks use log without a check, so
// the factory has to set it before the presentation begins.
class CardPresentation : public PresentationController {
public:
    using PresentationController::PresentationController;
    Log* log = nullptr;
    Rect frameOfPresentedViewInContainerView() const override {
        // Derived from the container's current bounds, so it follows a size change. Insetting 390
        // by 844 by 20 and 100 on both sides gives 350 by 644.
        return containerView()->bounds().insetBy(20, 100);
    }
    void presentationTransitionWillBegin() override { log->push_back("willBegin"); }
    void presentationTransitionDidEnd(bool done) override {
        log->push_back(done ? "didEnd" : "didEnd(cancelled)");
    }
    void dismissalTransitionWillBegin() override { log->push_back("dismissalWillBegin"); }
    void dismissalTransitionDidEnd(bool) override { log->push_back("dismissalDidEnd"); }
    void containerViewWillLayoutSubviews() override {
        log->push_back("containerWillLayout");
        // The base version is still called, so that the override adds a record without taking away
        // the layout work done there.
        PresentationController::containerViewWillLayoutSubviews();
    }
};
}  // namespace

TEST(Presentation, CustomPresentationControllerPlacesTheViewAndGetsItsHooks) {
    PresentationControllerScene s;
    Log hooks;
    s.b->setModalPresentationStyle(ModalPresentationStyle::Custom);
    // The factory hands over the controller for B; hooks is captured by reference and outlives the
    // presentation.
    s.b->setPresentationControllerFactory([&](ViewController& presented, ViewController* from) {
        auto pc = std::make_shared<CardPresentation>(presented, from);
        pc->log = &hooks;
        return pc;
    });
    s.a->presentViewController(s.b, true);
    // The container gets its first layout inside the presenting call, after willBegin and before
    // any time has passed.
    EXPECT_EQ(hooks, (Log{"willBegin", "containerWillLayout"}));
    s.finish();
    // Only the last entry is compared, since further layout passes may come in during the
    // transition.
    EXPECT_EQ(hooks.back(), "didEnd");
    EXPECT_EQ(s.b->view()->frame(), (Rect{20, 100, 350, 644}));
    EXPECT_EQ(s.a->appearanceState(), AppearanceState::Appeared);
    hooks.clear();
    s.window->transitionToSize({844, 390});
    // The frame is worked out again for the new size: 844 - 40 = 804 and 390 - 200 = 190.
    EXPECT_EQ(s.b->view()->frame(), (Rect{20, 100, 804, 190}));
    // One layout is enough; how many passes the size change takes is left open.
    EXPECT_NE(std::find(hooks.begin(), hooks.end(), "containerWillLayout"), hooks.end());
    hooks.clear();
    s.a->dismissViewControllerAnimated(true);
    s.finish();
    EXPECT_EQ(hooks, (Log{"dismissalWillBegin", "dismissalDidEnd"}));
}

TEST(Presentation, TraitAndSizeChangesReachPresentedControllers) {
    PresentationControllerScene s;
    s.a->presentViewController(s.b, false);
    s.log.clear();
    TraitCollection dark = s.window->windowTraitCollection();
    dark.userInterfaceStyle = UserInterfaceStyle::Dark;
    s.window->setTraitCollection(dark);
    // The change reaches the presenter first, then the controller it presents.
    EXPECT_EQ(s.log, (Log{"A.traits", "B.traits"}));
    EXPECT_TRUE(s.b->traitCollection().isDark());
    // Setting traits equal to the current ones is not a change, so the log keeps its two entries.
    s.window->setTraitCollection(dark);
    EXPECT_EQ(s.log.size(), 2u);

    s.log.clear();
    s.window->transitionToSize({844, 390}, 0.3);
    // Landscape changes the size classes: the traits follow the size change's announcement.
    EXPECT_EQ(s.log,
              (Log{"A.willTransitionTo844", "B.willTransitionTo844", "A.traits", "B.traits"}));
    // The window has its new size at once; the 0.3 seconds concern the animation and its
    // completions.
    EXPECT_EQ(s.window->bounds().size, (Size{844, 390}));
    RunLoop::main().advance(0.31);
    EXPECT_EQ(s.log, (Log{"A.willTransitionTo844", "B.willTransitionTo844", "A.traits", "B.traits",
                          "A.transitionDone", "B.transitionDone"}));
}

TEST(Presentation, DraggingASheetChangesItsDetentAndPullingItDownDismisses) {
    PresentationControllerScene s;
    s.b->setModalPresentationStyle(ModalPresentationStyle::PageSheet);
    auto* sheet = s.b->sheetPresentationController();
    using Detent = SheetPresentationController::Detent;
    sheet->setDetents({Detent::medium(), Detent::large()});
    s.a->presentViewController(s.b, false);
    s.window->layoutIfNeeded();
    double maximum = sheet->maximumDetentHeight();
    // Tops are measured from the window's upper edge, so the taller detent has the smaller value.
    // With none selected, the sheet opens at medium, the smaller of the two.
    double mediumTop = 844 - maximum / 2, largeTop = 844 - maximum;
    ASSERT_DOUBLE_EQ(s.b->view()->frame().minY(), mediumTop);

    // The card follows the finger up, and settles on the large detent.
    s.window->sendTouch(1, TouchPhase::Began, {200, mediumTop + 20});
    // The finger starts 20 points below the card's top and rises 300 in ten moves, one per
    // sixtieth of a second.
    for (int i = 1; i <= 10; ++i) {
        RunLoop::main().advance(1.0 / 60);
        s.window->sendTouch(1, TouchPhase::Moved, {200, mediumTop + 20 - 30.0 * i});
    }
    EXPECT_NEAR(s.b->view()->frame().minY(), mediumTop - 300, 1);
    // Holding still before the release takes the speed out of the drag, so the position decides.
    // The two detents are half of the maximum apart, less than 400 points, which makes 300 up
    // closer to large.
    RunLoop::main().advance(0.2);
    s.window->sendTouch(1, TouchPhase::Ended, {200, mediumTop + 20 - 300});
    s.finish();
    EXPECT_EQ(sheet->selectedDetentIdentifier(), std::string("large"));
    EXPECT_DOUBLE_EQ(s.b->view()->frame().minY(), largeTop);

    // Pulled above the tallest detent it resists, and springs back.
    tests::dragTouch(*s.window, {200, largeTop + 20}, {200, largeTop - 180}, 10, 0);
    // Checked before the spring has run: overshooting leaves the selection as it was.
    EXPECT_EQ(sheet->selectedDetentIdentifier(), std::string("large"));
    s.finish();
    EXPECT_DOUBLE_EQ(s.b->view()->frame().minY(), largeTop);

    // A downward flick from large lands on medium (not dismissed: the projection stays
    // above half of medium).
    tests::dragTouch(*s.window, {200, largeTop + 20}, {200, largeTop + 120}, 4, 0);
    s.finish();
    // The flick goes 100 points down from large and selects the next detent, leaving the sheet
    // presented.
    EXPECT_EQ(sheet->selectedDetentIdentifier(), std::string("medium"));
    EXPECT_EQ(s.a->presentedViewController(), s.b.get());

    // A sheet that must stay resists being pulled down and comes back.
    s.b->setModalInPresentation(true);
    tests::dragTouch(*s.window, {200, mediumTop + 20}, {200, 800}, 10, 0.2);
    // The same drag dismisses the sheet further down, so what holds it here is the modal flag.
    s.finish();
    EXPECT_EQ(s.a->presentedViewController(), s.b.get());
    EXPECT_DOUBLE_EQ(s.b->view()->frame().minY(), mediumTop);

    // Pulled down past half of its smallest detent, the sheet goes.
    s.b->setModalInPresentation(false);
    s.log.clear();
    // From mediumTop + 20 to 800 is over 300 points, while half of the medium height is less than
    // 200.
    tests::dragTouch(*s.window, {200, mediumTop + 20}, {200, 800}, 10, 0.2);
    s.finish();
    EXPECT_EQ(s.a->presentedViewController(), nullptr);
    // A logs nothing, as it never stopped being visible under the sheet.
    EXPECT_EQ(s.log, (Log{"B.viewWillDisappear", "B.viewDidDisappear"}));
}

// A drag that starts in a scroll view inside the sheet: downward at the content's top it
// moves the card; elsewhere (or upward) it scrolls the content and the card stays.
TEST(Presentation, ASheetDragStartingInAScrollViewTakesOverAtTheTop) {
    PresentationControllerScene s;
    s.b->setModalPresentationStyle(ModalPresentationStyle::PageSheet);
    auto* sheet = s.b->sheetPresentationController();
    // With medium as the only detent, the card has no other height to settle on; it returns there
    // or goes away.
    sheet->setDetents({SheetPresentationController::Detent::medium()});
    s.a->presentViewController(s.b, false);
    s.window->layoutIfNeeded();
    double mediumTop = 844 - sheet->maximumDetentHeight() / 2;
    auto scroll = ScrollView::create({0, 0, 390, 300});
    scroll->setContentSize({390, 3000});
    s.b->view()->addSubview(scroll);
    s.window->layoutIfNeeded();
    // The resting offset is asked for rather than taken as zero, and the later expectations are
    // all relative to it.
    double top = scroll->minimumContentOffset().y;
    scroll->setContentOffset({0, top});
    Point start{200, mediumTop + 150};

    // At the top, a downward drag moves the card, not the content.
    s.window->sendTouch(1, TouchPhase::Began, start);
    for (int i = 1; i <= 10; ++i) {
        RunLoop::main().advance(1.0 / 60);
        s.window->sendTouch(1, TouchPhase::Moved, {200, start.y + 10.0 * i});
    }
    EXPECT_NEAR(s.b->view()->frame().minY(), mediumTop + 100, 1);
    // The finger moved 100 points and the card took all of them, so the content must not have
    // scrolled too.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, top);
    RunLoop::main().advance(0.2);
    s.window->sendTouch(1, TouchPhase::Ended, {200, start.y + 100});
    // 100 points down is less than half of the card's height, so after the pause it goes back up
    // instead of closing.
    s.finish();
    EXPECT_DOUBLE_EQ(s.b->view()->frame().minY(), mediumTop);
    EXPECT_EQ(s.a->presentedViewController(), s.b.get());

    // Scrolled down, the same drag scrolls the content back and the card stays.
    scroll->setContentOffset({0, top + 300});
    tests::dragTouch(*s.window, start, {200, start.y + 100}, 10, 0.2);
    EXPECT_DOUBLE_EQ(s.b->view()->frame().minY(), mediumTop);
    // Pulling down by 100 reduces the offset from top + 300 to about top + 200. The check allows
    // 15 points either way, as the content need not match the finger exactly.
    EXPECT_NEAR(scroll->contentOffset().y, top + 200, 15);

    // At the top, an upward drag scrolls the content.
    scroll->setContentOffset({0, top});
    tests::dragTouch(*s.window, start, {200, start.y - 100}, 10, 0.2);
    EXPECT_DOUBLE_EQ(s.b->view()->frame().minY(), mediumTop);
    // Upward the offset grows, by about the 100 points dragged.
    EXPECT_NEAR(scroll->contentOffset().y, top + 100, 15);
}

namespace {
// A backdrop that fades in and out with the presented card, alongside the transition.
class BackdropPresentation : public PresentationController {
public:
    using PresentationController::PresentationController;
    View::Ptr backdrop = View::create();
    Log* log = nullptr;
    void presentationTransitionWillBegin() override {
        // The backdrop starts clear and goes in at index 0, behind the card. Setting alpha before
        // the fade gives the animation its starting value.
        backdrop->setAlpha(0);
        containerView()->insertSubview(backdrop, 0);
        fade(1, "presented");
    }
    void dismissalTransitionWillBegin() override { fade(0, "dismissed"); }

private:
    void fade(double alpha, std::string what) {
        // The coordinator exists only during a transition. Without one the end value is set
        // directly and nothing is logged.
        TransitionCoordinator* c = presentedViewController()->transitionCoordinator();
        if (!c) {
            backdrop->setAlpha(alpha);
            return;
        }
        // The blocks run after this method has returned, so alpha and what are captured by value.
        // They also use this, which must live until the transition ends.
        c->animateAlongsideTransition([this, alpha] { backdrop->setAlpha(alpha); },
                                      [this, what] { log->push_back("alongside " + what); });
    }
};
}  // namespace

TEST(Presentation, TransitionCoordinatorRunsAnimationsAlongsidePresentAndDismiss) {
    PresentationControllerScene s;
    Log hooks;
    // Kept outside the factory so that the test can look at the backdrop, and still can after the
    // dismissal.
    std::shared_ptr<BackdropPresentation> pc;
    s.b->setModalPresentationStyle(ModalPresentationStyle::Custom);
    s.b->setPresentationControllerFactory([&](ViewController& presented, ViewController* from) {
        pc = std::make_shared<BackdropPresentation>(presented, from);
        pc->log = &hooks;
        return pc;
    });
    EXPECT_EQ(s.a->transitionCoordinator(), nullptr);
    s.a->presentViewController(s.b, true, [&] { hooks.push_back("completion"); });
    // Both sides of the transition, and children of either, see the same coordinator.
    ASSERT_NE(s.b->transitionCoordinator(), nullptr);
    EXPECT_EQ(s.a->transitionCoordinator(), s.b->transitionCoordinator());
    EXPECT_TRUE(s.b->transitionCoordinator()->isAnimated());
    EXPECT_DOUBLE_EQ(pc->backdrop->alpha(), 1);  // the model value at once
    RunLoop::main().advance(PresentationController::kTransitionDuration / 2);
    // The view's alpha is already 1, so the fade in progress can be seen only in the layer's
    // presentation value.
    double mid = pc->backdrop->layer()->presentation().opacity;
    EXPECT_GT(mid, 0.05);
    EXPECT_LT(mid, 0.95);
    EXPECT_TRUE(hooks.empty());
    s.finish();
    // Completions given to the coordinator run before the one passed to the presenting call.
    EXPECT_EQ(hooks, (Log{"alongside presented", "completion"}));
    EXPECT_EQ(s.b->transitionCoordinator(), nullptr);
    EXPECT_EQ(s.a->transitionCoordinator(), nullptr);

    // Without animation the alongside block and its completion run at once.
    hooks.clear();
    s.b->dismissViewControllerAnimated(false, [&] { hooks.push_back("completion"); });
    EXPECT_DOUBLE_EQ(pc->backdrop->alpha(), 0);
    // The "alongside dismissed" entry shows that a transition without animation has a coordinator
    // too; otherwise fade would have returned without logging.
    EXPECT_EQ(hooks, (Log{"alongside dismissed", "completion"}));
    EXPECT_EQ(s.a->transitionCoordinator(), nullptr);
}

TEST(Presentation, ATransitionCoordinatorRefusesAnimationsAfterItsOwnRan) {
    // Used by itself, with no controllers, so the test decides when the two phases run.
    TransitionCoordinator c(true, 0.3);
    Log log;
    EXPECT_TRUE(c.animateAlongsideTransition([&] { log.push_back("a"); }));
    c.runAnimations();
    // The late animation block is refused and never runs, but the completion passed with it is
    // kept and runs with the others.
    EXPECT_FALSE(c.animateAlongsideTransition([&] { log.push_back("late"); },
                                              [&] { log.push_back("late done"); }));
    c.runAnimations();
    c.runCompletions();
    // Repeating either phase does nothing more, so "a" and "late done" stand in the log once.
    c.runCompletions();
    EXPECT_EQ(log, (Log{"a", "late done"}));
}
