/*
 * Checks how a navigation controller changes screens: the stack, the order of appearance
 * callbacks, the interactive edge swipe, the bar's cross-fade and where content lies relative to
 * the bar. Screens write their callbacks into one shared log, which tests clear before the step
 * they care about and then compare as a whole, so a missing, extra or misplaced call fails. Time
 * comes from a virtual clock: transitions and swipes advance when a test moves it, and can be
 * inspected half way. Layout checks rest on a 47-point inset and a 44-point bar.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Renderer.h"
#include "ui/Window.h"

#include "SnapshotCheck.h"
#include "TouchDrag.h"

using namespace ui;
using foundation::RunLoop;

namespace {
using Log = std::vector<std::string>;

// A screen that appends "name.callback" to a log it shares with other screens, so that the order
// between screens can be checked as well as the order within one. The animated flag is not
// recorded.
class NavigationControllerScreen : public ViewController {
public:
    NavigationControllerScreen(std::string name, Log* log) : name_(std::move(name)), log_(log) {
        // Reads the member, because the parameter has already been moved from.
        setTitle(name_);
    }

protected:
    void viewDidLoad() override { add("viewDidLoad"); }
    void viewWillAppear(bool) override { add("viewWillAppear"); }
    void viewDidAppear(bool) override { add("viewDidAppear"); }
    void viewWillDisappear(bool) override { add("viewWillDisappear"); }
    void viewDidDisappear(bool) override { add("viewDidDisappear"); }

private:
    void add(const char* what) { log_->push_back(name_ + "." + what); }
    std::string name_;
    // Not owned. The log must outlive the screen, since callbacks write to it without a check.
    Log* log_;
};

// Three logging screens with A as the root of a window. The log is declared before the screens
// because they keep its address; being destroyed after them, it can still take callbacks during
// teardown.
struct NavigationControllerScene {
    foundation::ScopedVirtualClock clock;
    Log log;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    std::shared_ptr<NavigationControllerScreen> a =
        std::make_shared<NavigationControllerScreen>("A", &log);
    std::shared_ptr<NavigationControllerScreen> b =
        std::make_shared<NavigationControllerScreen>("B", &log);
    std::shared_ptr<NavigationControllerScreen> c =
        std::make_shared<NavigationControllerScreen>("C", &log);
    NavigationController::Ptr nav = NavigationController::create(a);
    NavigationControllerScene() {
        window->setSafeAreaInsets({47, 0, 34, 0});
        window->setRootViewController(nav);
        // Showing the root has already logged A's load and appearance. Dropping those lets a test
        // compare the log with its own steps alone.
        log.clear();
    }
};

// The overlay of a bar holding a label that reads `text` (not the current title): what a
// cross-fade fades out.
View* fadingOverlay(NavigationBar& bar, const std::string& text) {
    // Looks exactly one level below the bar's subviews and returns the holder, whose alpha is what
    // fades, not the label. The pointer is borrowed, so look it up again after advancing time.
    for (auto& v : bar.subviews())
        for (auto& sub : v->subviews())
            if (auto* l = dynamic_cast<Label*>(sub.get());
                l && l != bar.titleLabel().get() && l->text() == text)
                return v.get();
    // Null means that no old title with this text is fading, which the tests use to check that a
    // fade has cleaned up.
    return nullptr;
}
}  // namespace

TEST(NavigationController, RootAppearsWithTheNavigationController) {
    Log log;
    auto a = std::make_shared<NavigationControllerScreen>("A", &log);
    auto nav = NavigationController::create(a);
    // Creating the controller must not load the root's view; that waits until a window shows it.
    EXPECT_TRUE(log.empty());
    auto window = Window::create({0, 0, 390, 844});
    window->setRootViewController(nav);
    // The whole sequence has run by the time setRootViewController() returns, so no clock is
    // needed here.
    EXPECT_EQ(log, (Log{"A.viewDidLoad", "A.viewWillAppear", "A.viewDidAppear"}));
    EXPECT_EQ(a->navigationController(), nav.get());
    EXPECT_EQ(a->parentViewController(), nav.get());
    EXPECT_EQ(a->view()->superview(), nav->view().get());
}

TEST(NavigationController, AnimatedPushAndPopCallAppearanceInOrder) {
    NavigationControllerScene s;
    s.nav->pushViewController(s.b, true);
    // The "will" calls come inside pushViewController() itself, and the "did" calls wait for the
    // end of the animation. The stack, in contrast, already has B on top.
    EXPECT_EQ(s.log, (Log{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear"}));
    EXPECT_EQ(s.nav->topViewController(), s.b.get());
    EXPECT_TRUE(s.nav->isTransitioning());
    // Half way, the new view is sliding in from the right.
    RunLoop::main().advance(NavigationController::kTransitionDuration / 2);
    // The slide shows in the presentation layer, so this reads its frame and not the view's own.
    double x = s.b->view()->layer()->presentation().frame().origin.x;
    EXPECT_GT(x, 0);
    EXPECT_LT(x, 390);
    // The extra 0.01 carries the clock just past the end, so that the completion has run whatever
    // the rounding.
    RunLoop::main().advance(NavigationController::kTransitionDuration / 2 + 0.01);
    EXPECT_EQ(s.log, (Log{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear",
                          "A.viewDidDisappear", "B.viewDidAppear"}));
    EXPECT_FALSE(s.nav->isTransitioning());
    // The covered screen's view leaves the hierarchy once the push is done.
    EXPECT_EQ(s.a->view()->superview(), nullptr);
    EXPECT_EQ(s.nav->navigationBar().topItem(), &s.b->navigationItem());
    EXPECT_EQ(s.nav->navigationBar().backItem(), &s.a->navigationItem());
    EXPECT_EQ(s.nav->navigationBar().frame(), Rect(0, 0, 390, 47 + NavigationBar::kHeight));

    s.log.clear();
    auto popped = s.nav->popViewController(true);
    // The popped controller is handed back to the caller, although its "did" calls and its removal
    // from the parent are still to come.
    EXPECT_EQ(popped, s.b);
    EXPECT_EQ(s.log, (Log{"B.viewWillDisappear", "A.viewWillAppear"}));
    RunLoop::main().advance(1);
    EXPECT_EQ(s.log, (Log{"B.viewWillDisappear", "A.viewWillAppear", "B.viewDidDisappear",
                          "A.viewDidAppear"}));
    EXPECT_EQ(s.b->parentViewController(), nullptr);
    EXPECT_EQ(s.b->view()->superview(), nullptr);
    EXPECT_EQ(s.nav->viewControllers().size(), 1u);
    // The root cannot be popped: the call returns null and the stack keeps its one controller.
    EXPECT_EQ(s.nav->popViewController(false), nullptr);
}

TEST(NavigationController, PopToRootSkipsTheMiddleAndAPushFinishesARunningTransition) {
    NavigationControllerScene s;
    s.nav->pushViewController(s.b, true);
    s.nav->pushViewController(s.c, false);  // completes the first push at once
    // No time has passed, yet the first push is complete: its two "did" calls come before C even
    // loads. Every "will" thus gets its "did" before the next transition starts.
    EXPECT_EQ(s.log,
              (Log{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear", "A.viewDidDisappear",
                   "B.viewDidAppear", "C.viewDidLoad", "B.viewWillDisappear", "C.viewWillAppear",
                   "B.viewDidDisappear", "C.viewDidAppear"}));
    EXPECT_EQ(s.nav->viewControllers().size(), 3u);

    s.log.clear();
    auto popped = s.nav->popToRootViewController(false);
    // The popped controllers come back from the top down, C before B.
    ASSERT_EQ(popped.size(), 2u);
    EXPECT_EQ(popped[0], s.c);
    EXPECT_EQ(popped[1], s.b);
    // B, in the middle, gets no callbacks.
    EXPECT_EQ(s.log, (Log{"C.viewWillDisappear", "A.viewWillAppear", "C.viewDidDisappear",
                          "A.viewDidAppear"}));
    EXPECT_EQ(s.nav->topViewController(), s.a.get());
    EXPECT_EQ(s.b->parentViewController(), nullptr);
    // Moves past the moment the interrupted push would have ended, so that anything still
    // scheduled for it runs while the scene exists.
    RunLoop::main().advance(1);
}

TEST(NavigationController, OffScreenChangesMakeNoCallsAndDelegateHearsShows) {
    // Records the title of the controller in each call. It is declared before the navigation
    // controller, which is given its address, and so outlives it.
    struct Delegate : NavigationControllerDelegate {
        Log log;
        void navigationControllerWillShow(NavigationController&, ViewController& vc,
                                          bool) override {
            log.push_back("will " + vc.title());
        }
        void navigationControllerDidShow(NavigationController&, ViewController& vc, bool) override {
            log.push_back("did " + vc.title());
        }
    } delegate;
    Log log;
    auto a = std::make_shared<NavigationControllerScreen>("A", &log);
    auto b = std::make_shared<NavigationControllerScreen>("B", &log);
    auto nav = NavigationController::create(a);
    // Without a window even an animated push just changes the stack: no view is loaded and no
    // callback is made.
    nav->pushViewController(b, true);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    window->setRootViewController(nav);
    // When the stack comes on screen, only its top loads and appears. A stays unloaded, with no
    // entry of its own.
    EXPECT_EQ(log, (Log{"B.viewDidLoad", "B.viewWillAppear", "B.viewDidAppear"}));

    // Set after the first appearance, so the delegate's log holds nothing but the change below.
    nav->setDelegate(&delegate);
    // Replacing the stack removes B, and the delegate hears about A, the controller that is now on
    // top.
    nav->setViewControllers({a}, false);
    EXPECT_EQ(delegate.log, (Log{"will A", "did A"}));
    EXPECT_EQ(nav->topViewController(), a.get());
    EXPECT_EQ(b->parentViewController(), nullptr);
    nav->navigationBar().layoutIfNeeded();
    EXPECT_EQ(nav->navigationBar().titleLabel()->text(), "A");
}


TEST(NavigationController, AnEdgeSwipePopsInteractively) {
    NavigationControllerScene s;
    s.nav->pushViewController(s.b, false);
    s.log.clear();

    // Half way across, the top screen follows the finger over the one below.
    s.window->sendTouch(1, TouchPhase::Began, {5, 400});
    // Ten moves of 10 points, one per frame at 60 a second, take the finger from 5 to 105, so the
    // top view must sit at 100. Time advances with each move because the release is judged by
    // speed as well as distance.
    for (int i = 1; i <= 10; ++i) {
        RunLoop::main().advance(1.0 / 60);
        s.window->sendTouch(1, TouchPhase::Moved, {5 + 10.0 * i, 400});
    }
    EXPECT_EQ(s.log, (Log{"B.viewWillDisappear", "A.viewWillAppear"}));
    EXPECT_NEAR(s.b->view()->frame().minX(), 100, 1);
    EXPECT_EQ(s.a->view()->superview(), s.nav->view().get());
    // During the swipe the stack is unchanged although both views are in place; the pop takes
    // effect only if the release completes it.
    EXPECT_EQ(s.nav->topViewController(), s.b.get());
    // Let go a little way in and slowly: the pop is called off.
    RunLoop::main().advance(0.2);
    // 100 of 390 points is about 26 %, less than half, and the 0.2 seconds without a move have
    // brought the speed down.
    s.window->sendTouch(1, TouchPhase::Ended, {105, 400});
    RunLoop::main().advance(0.5);
    // Calling off runs the pair the other way round, so each screen gets a matching end to the
    // "will" call it had: A goes again and B appears again.
    EXPECT_EQ(s.log, (Log{"B.viewWillDisappear", "A.viewWillAppear", "B.viewWillAppear",
                          "A.viewWillDisappear", "A.viewDidDisappear", "B.viewDidAppear"}));
    EXPECT_EQ(s.nav->topViewController(), s.b.get());
    EXPECT_EQ(s.b->view()->frame().minX(), 0);
    EXPECT_EQ(s.a->view()->superview(), nullptr);

    // Past half way, it pops.
    s.log.clear();
    // 255 of 390 points is about 65 %, so distance alone decides. The 10 points of downward drift
    // must not stop the swipe.
    tests::dragTouch(*s.window, {5, 400}, {260, 410}, 10, 0.2);
    RunLoop::main().advance(0.5);
    EXPECT_EQ(s.log, (Log{"B.viewWillDisappear", "A.viewWillAppear", "B.viewDidDisappear",
                          "A.viewDidAppear"}));
    EXPECT_EQ(s.nav->viewControllers().size(), 1u);
    EXPECT_EQ(s.b->view()->superview(), nullptr);
    EXPECT_EQ(s.b->parentViewController(), nullptr);
    EXPECT_EQ(s.a->view()->frame().minX(), 0);
    EXPECT_EQ(s.nav->navigationBar().topItem(), &s.a->navigationItem());

    // A quick flick pops from a short way in; a drag away from the edge or on the root
    // does nothing.
    s.nav->pushViewController(s.b, false);
    // 75 points is about 19 %, less than the distance that was called off above; the speed makes
    // the difference.
    tests::dragTouch(*s.window, {5, 400}, {80, 400}, 3, 0);
    RunLoop::main().advance(0.5);
    EXPECT_EQ(s.nav->viewControllers().size(), 1u);
    s.nav->pushViewController(s.b, false);
    // This drag covers 260 points but starts at x = 100, too far from the edge. The next one
    // starts at the edge but goes 200 down and only 15 across. Neither may pop, so the count stays
    // at 2.
    tests::dragTouch(*s.window, {100, 400}, {360, 400}, 10, 0.2);
    tests::dragTouch(*s.window, {5, 400}, {20, 600}, 10, 0.2);
    RunLoop::main().advance(0.5);
    EXPECT_EQ(s.nav->viewControllers().size(), 2u);
    s.nav->popViewController(false);
    // With the root alone on the stack the same gesture from the edge has nothing to pop, and the
    // view must not move.
    tests::dragTouch(*s.window, {5, 400}, {360, 400}, 10, 0.2);
    RunLoop::main().advance(0.5);
    EXPECT_EQ(s.nav->viewControllers().size(), 1u);
    EXPECT_EQ(s.a->view()->frame().minX(), 0);
}

TEST(NavigationController, AnEdgeSwipeCrossFadesTheBarWithTheFinger) {
    NavigationControllerScene s;
    NavigationBar& bar = s.nav->navigationBar();
    s.nav->pushViewController(s.b, false);
    s.window->layoutIfNeeded();
    // Both helpers search anew on each call, because the bar replaces or removes its overlays as a
    // fade starts and ends.
    auto fading = [&](const std::string& text) { return fadingOverlay(bar, text); };
    auto holder = [&] { return bar.titleLabel()->superview(); };

    // 40 % across: the old title is 60 % there, the new one 40 %.
    s.window->sendTouch(1, TouchPhase::Began, {5, 400});
    // Twelve moves of 13 points make 156, and 156 / 390 = 0.4.
    for (int i = 1; i <= 12; ++i) {
        RunLoop::main().advance(1.0 / 60);
        s.window->sendTouch(1, TouchPhase::Moved, {5 + 13.0 * i, 400});
    }
    // The bar's title label already reads "A", the page being uncovered, and the old title lives
    // on in the overlay.
    EXPECT_EQ(bar.titleLabel()->text(), "A");
    View* old = fading("B");
    ASSERT_NE(old, nullptr);
    EXPECT_NEAR(old->alpha(), 0.6, 0.01);
    EXPECT_NEAR(holder()->alpha(), 0.4, 0.01);
    EXPECT_EQ(bar.backButton(), nullptr);  // the root has none
    // Written out in mid-swipe for a person to look at; no reference is compared.
    auto png = Renderer::snapshot(*s.window, 2)->pngData();
    ASSERT_TRUE(png.ok());
    std::ofstream(std::string(TEST_BINARY_DIR) + "/edge_pop_bar@2x_actual.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));

    // Let go slowly there: called off, the old bar is back whole.
    RunLoop::main().advance(0.2);
    // The last move also ended at 5 + 156 = 161, so the release adds no distance of its own.
    s.window->sendTouch(1, TouchPhase::Ended, {161, 400});
    RunLoop::main().advance(0.5);
    EXPECT_EQ(s.nav->topViewController(), s.b.get());
    EXPECT_EQ(bar.titleLabel()->text(), "B");
    EXPECT_EQ(fading("B"), nullptr);
    EXPECT_EQ(fading("A"), nullptr);
    EXPECT_EQ(holder()->alpha(), 1);
    ASSERT_NE(bar.backButton(), nullptr);
    EXPECT_EQ(bar.backButton()->alpha(), 1);
    // The button must be a direct child of the bar again and not left inside a view that was made
    // for the fade.
    EXPECT_EQ(bar.backButton()->superview(), &bar);

    // Past half way it pops, and the bar ends on the controller below.
    tests::dragTouch(*s.window, {5, 400}, {260, 400}, 10, 0.2);
    RunLoop::main().advance(0.5);
    EXPECT_EQ(s.nav->viewControllers().size(), 1u);
    EXPECT_EQ(bar.titleLabel()->text(), "A");
    EXPECT_EQ(fading("B"), nullptr);
    EXPECT_EQ(holder()->alpha(), 1);
    EXPECT_EQ(bar.backButton(), nullptr);
}

TEST(NavigationController, ThePushCrossFadesTheBar) {
    NavigationControllerScene s;
    NavigationBar& bar = s.nav->navigationBar();
    auto fading = [&](const std::string& text) { return fadingOverlay(bar, text); };
    // Lays the bar out with "A" first, so that there is an old title to fade from.
    s.window->layoutIfNeeded();
    s.nav->pushViewController(s.b, true);
    RunLoop::main().advance(NavigationController::kTransitionDuration / 2);
    EXPECT_EQ(bar.titleLabel()->text(), "B");
    // Half way, the old title fades out over the new one fading in.
    View* old = fading("A");
    ASSERT_NE(old, nullptr);
    // The push is a timed animation, so the opacities come from the presentation layers; in the
    // swipe test the finger sets the alphas directly.
    double outgoing = old->layer()->presentation().opacity;
    double incoming = bar.titleLabel()->superview()->layer()->presentation().opacity;
    // Wide limits on purpose: both titles must be partly visible half way, without tying the test
    // to a timing curve.
    EXPECT_GT(outgoing, 0.05);
    EXPECT_LT(outgoing, 0.95);
    EXPECT_GT(incoming, 0.05);
    EXPECT_LT(incoming, 0.95);
    RunLoop::main().advance(NavigationController::kTransitionDuration / 2 + 0.01);
    // The overlay is gone once the fade ends; a leftover would lie on top of the new title.
    EXPECT_EQ(fading("A"), nullptr);
    EXPECT_EQ(bar.titleLabel()->superview()->layer()->presentation().opacity, 1);
    ASSERT_NE(bar.backButton(), nullptr);
    EXPECT_EQ(bar.backButton()->alpha(), 1);
    // A pop without animation switches at once.
    s.nav->popViewController(false);
    s.window->layoutIfNeeded();
    EXPECT_EQ(fading("B"), nullptr);
    EXPECT_EQ(bar.titleLabel()->text(), "A");
}

TEST(NavigationController, AnOpaqueBarPutsTheViewBelowItUnlessItIncludesOpaqueBars) {
    // Status bar 47 + bar 44: content under the bar starts at 0 with 91 points of safe
    // area; content below it starts at 91 with none.
    struct Case {
        // Shown by SCOPED_TRACE, so that a failure names its case.
        const char* name;
        bool translucent;
        unsigned edges;
        bool includesOpaque;
        bool hidden;
        // The expected top of the view's frame and its top inset. Their sum is where unobstructed
        // content starts: 91 with the bar, 47 when it is hidden.
        double top, safeTop;
    };
    // The view runs under the bar when its edges include the top and the bar is translucent or the
    // screen includes opaque bars. So "translucent, bottom edge only" still starts at 91, because
    // its edges lack the top.
    const Case cases[] = {
        {"translucent", true, RectEdgeAll, false, false, 0, 91},
        {"opaque", false, RectEdgeAll, false, false, 91, 0},
        {"opaque, top edge only", false, RectEdgeTop, false, false, 91, 0},
        {"opaque, includes opaque bars", false, RectEdgeAll, true, false, 0, 91},
        {"translucent, no extended edges", true, RectEdgeNone, false, false, 91, 0},
        {"translucent, bottom edge only", true, RectEdgeBottom, true, false, 91, 0},
        {"opaque, bar hidden", false, RectEdgeAll, false, true, 0, 47},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case, so no setting carries over to the next.
        NavigationControllerScene s;
        s.nav->navigationBar().setTranslucent(c.translucent);
        s.a->setEdgesForExtendedLayout(c.edges);
        s.a->setExtendedLayoutIncludesOpaqueBars(c.includesOpaque);
        s.nav->setNavigationBarHidden(c.hidden, false);
        s.window->layoutIfNeeded();
        Rect frame = s.a->view()->frame();
        EXPECT_DOUBLE_EQ(frame.minY(), c.top);
        // The bottom never moves, whatever the edges say: there is no bar down there, and the
        // 34-point inset remains.
        EXPECT_DOUBLE_EQ(frame.maxY(), 844);
        EXPECT_DOUBLE_EQ(frame.width(), 390);
        EXPECT_DOUBLE_EQ(s.a->view()->safeAreaInsets().top, c.safeTop);
        EXPECT_DOUBLE_EQ(s.a->view()->safeAreaInsets().bottom, 34);
    }
}

TEST(NavigationController, TranslucencyFollowsTheScreenThatSetsIt) {
    // A detail page makes the bar translucent while it shows and opaque again as it goes:
    // it runs under the bar, the list under it is laid out below the bar again.
    class Detail : public ViewController {
    protected:
        // Both overrides use navigationController() unchecked, so it must still be set when the
        // disappearance starts, before the pop detaches the page.
        void viewWillAppear(bool) override { navigationController()->navigationBar().setTranslucent(true); }
        void viewWillDisappear(bool) override {
            navigationController()->navigationBar().setTranslucent(false);
        }
    };
    // Saved first, as the proxy is shared by the whole test program. It has to change before the
    // scene is built, since a bar takes its look over on creation.
    NavigationBar::Appearance saved = NavigationBar::appearance();
    NavigationBar::appearance().translucent = false;  // the application's bars are opaque
    {
        NavigationControllerScene s;
        EXPECT_FALSE(s.nav->navigationBar().isTranslucent());
        s.window->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(s.a->view()->frame().minY(), 91);
        auto detail = std::make_shared<Detail>();
        s.nav->pushViewController(detail, true);
        RunLoop::main().advance(NavigationController::kTransitionDuration + 0.01);
        s.window->layoutIfNeeded();
        EXPECT_TRUE(s.nav->navigationBar().isTranslucent());
        // The bar turned translucent in viewWillAppear, during the push, and the page's layout has
        // to take that into account: it starts at 0 with 91 as its inset.
        EXPECT_DOUBLE_EQ(detail->view()->frame().minY(), 0);
        EXPECT_DOUBLE_EQ(detail->view()->safeAreaInsets().top, 91);
        s.nav->popViewController(true);
        RunLoop::main().advance(NavigationController::kTransitionDuration + 0.01);
        s.window->layoutIfNeeded();
        EXPECT_FALSE(s.nav->navigationBar().isTranslucent());
        EXPECT_DOUBLE_EQ(s.a->view()->frame().minY(), 91);
        // The list is not just moved down but also shortened, to 844 - 91 = 753, so its bottom
        // stays at the window's edge.
        EXPECT_DOUBLE_EQ(s.a->view()->frame().height(), 844 - 91);
        // Copying the look keeps the translucency (the screens restyle the bar that way).
        auto look = s.nav->navigationBar().standardAppearance();
        look.backgroundColor = Color::clear();
        s.nav->navigationBar().setStandardAppearance(look);
        // Translucency is part of the appearance, so the copy brought the false along. The clear
        // background colour does not turn it on.
        EXPECT_FALSE(s.nav->navigationBar().isTranslucent());
    }
    // Runs after the scene's block has closed, so its bar is gone before the shared look changes
    // back.
    NavigationBar::appearance() = saved;
}

TEST(NavigationController, OpaqueAndTranslucentBarsSnapshot) {
    // Side by side: numbered stripes every 30 points under an opaque bar (the first stripe
    // right below it) and under a see-through translucent bar (the first three under it).
    foundation::ScopedVirtualClock clock;
    // Two controllers, each 300 wide, share this window, so one picture shows both kinds of bar.
    auto window = Window::create({0, 0, 600, 260});
    window->setSafeAreaInsets({47, 0, 0, 0});
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    auto stripes = [] {
        auto content = std::make_shared<ViewController>();
        auto& v = *content->view();
        v.setBackgroundColor(Color::white());
        // Nine stripes of 30 make 270, enough to fill the height of 260. Each is labelled with its
        // own y, so the picture shows how far the content was shifted.
        for (int i = 0; i < 9; ++i) {
            auto label = std::make_shared<Label>(Rect{0, 30.0 * i, 300, 30});
            label->setText(" " + std::to_string(30 * i));
            label->setBackgroundColor(i % 2 ? Color::rgb255(120, 190, 240)
                                            : Color::rgb255(250, 170, 60));
            v.addSubview(label);
        }
        return content;
    };
    // The flag says whether the bar is translucent; the text becomes its title.
    auto bars = std::vector<std::pair<bool, const char*>>{{false, "Opaque"},
                                                          {true, "Translucent"}};
    for (size_t i = 0; i < bars.size(); ++i) {
        auto content = stripes();
        content->setTitle(bars[i].second);
        auto nav = NavigationController::create(content);
        auto& bar = nav->navigationBar();
        auto look = bar.standardAppearance();
        // An alpha of 0.55 lets the stripes show through the translucent bar; the other colour is
        // solid.
        look.backgroundColor = bars[i].first ? Color::rgb255(30, 30, 35, 0.55)
                                             : Color::rgb255(30, 30, 35);
        look.titleColor = Color::white();
        bar.setStandardAppearance(look);
        // Comes after setStandardAppearance(), because the look copied above carries the bar's
        // earlier translucency and would overwrite the flag.
        bar.setTranslucent(bars[i].first);
        // The order of containment: add the child, give its view a frame, insert the view, and
        // finally tell the child that the move is complete.
        root->addChildViewController(nav);
        nav->view()->setFrame({300.0 * double(i), 0, 300, 260});
        root->view()->addSubview(nav->view());
        nav->didMoveToParentViewController(root.get());
    }
    window->layoutIfNeeded();
    // In the stored picture the opaque side has stripe 0 starting at 91, while on the translucent
    // side stripes 0, 30 and 60 lie under the bar and stripe 90 begins one point above its lower
    // edge.
    ui::tests::checkAgainstReference(*window, "opaque_translucent_bars");
}
