// Smaller members the screens use: stroked parts of shapes, cross-dissolves, motion and
// magic-tap events, the appearance and memory hooks, segue vetoes, symbols and digits.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Animation.h"
#include "ui/Application.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/NavigationController.h"
#include "ui/ShapeLayer.h"
#include "ui/StoryboardSegue.h"
#include "ui/Window.h"
#include "SnapshotCheck.h"

using namespace ui;
using foundation::RunLoop;

namespace {
// A progress ring as the download button draws it.
struct Ring {
    // Both layers trace the same circle around (30, 30) with radius 24. With a line width of 5 the
    // stroke covers radii 21.5 to 26.5, so it stays inside the 60-point view and a sample at
    // radius 24 falls in the middle of the band.
    View::Ptr view = View::create({0, 0, 60, 60});
    std::shared_ptr<ShapeLayer> track = ShapeLayer::create(), progress = ShapeLayer::create();
    Ring() {
        BezierPath circle;
        // The arc starts at -M_PI / 2, the top, and makes one full clockwise turn. Stroke
        // fractions therefore read like a clock: 0.25 is the right, 0.5 the bottom and 0.75 the
        // left.
        circle.addArc({30, 30}, 24, -M_PI / 2, 3 * M_PI / 2, true);
        // The track is added first so that the progress stroke draws over it. With no fill colour
        // the middle of the ring stays empty.
        for (auto* l : {track.get(), progress.get()}) {
            l->setFrame({0, 0, 60, 60});
            l->setPath(circle);
            l->setFillColor(std::nullopt);
            l->setLineWidth(5);
            view->layer()->addSublayer(l->shared_from_this());
        }
        track->setStrokeColor(Color::white(0.85));
        progress->setStrokeColor(Color::rgb255(67, 198, 30));
        progress->setLineCap(LineCap::Round);
    }
};

// Each hook appends its name and event to one log, so a test can compare the order of calls across
// several controllers. The log belongs to the test and is held by raw pointer, so it has to be
// declared before the controllers and outlive them.
class ViewMembersScreen : public ViewController {
public:
    std::vector<std::string>* log;
    std::string name;
    bool veto = false, magic = false;
    ViewMembersScreen(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    void viewWillAppear(bool) override { log->push_back(name + ".willAppear"); }
    void viewIsAppearing(bool) override { log->push_back(name + ".isAppearing"); }
    void viewDidAppear(bool) override { log->push_back(name + ".didAppear"); }
    void didReceiveMemoryWarning() override { log->push_back(name + ".memoryWarning"); }
    // The question is logged before the answer is given, so a vetoed segue leaves an entry too.
    bool shouldPerformSegueWithIdentifier(const std::string& id, const std::any&) override {
        log->push_back(name + ".should " + id);
        return !veto;
    }
    void motionEnded(EventSubtype subtype) override {
        if (subtype == EventSubtype::MotionShake) log->push_back(name + ".shake");
    }
    // The return value tells the sender whether the tap was handled; `magic` lets a test choose
    // either answer.
    bool accessibilityPerformMagicTap() override {
        log->push_back(name + ".magicTap");
        return magic;
    }
};
}  // namespace

TEST(ShapeLayer, StrokesThePartBetweenStartAndEndAndAnimatesIt) {
    foundation::ScopedVirtualClock clock;
    Ring ring;
    // Even with round caps, an end of 0 must leave no dot at the top.
    ring.progress->setStrokeEnd(0);
    // True where the progress colour shows: its green is 198/255, about 0.78, and its red 67/255,
    // about 0.26. The grey track has 0.85 in red and fails the second test. Points are doubled
    // because the snapshot is taken at scale 2.
    auto dark = [&](Point p) {
        auto img = Renderer::snapshot(*ring.view, 2);
        return img->pixelColor(int(p.x * 2), int(p.y * 2)).g > 0.6 &&
               img->pixelColor(int(p.x * 2), int(p.y * 2)).r < 0.5;
    };
    Point top{30, 6}, right{54, 30}, bottom{30, 54}, left{6, 30};
    EXPECT_FALSE(dark(top));
    // A quarter: from the top clockwise to the right.
    ring.progress->setStrokeEnd(0.26);
    // The right point lies at 0.25 of the path, so an end of 0.26 just covers it, while the bottom
    // at 0.5 is still far off.
    EXPECT_TRUE(dark(right));
    EXPECT_FALSE(dark(bottom));
    // Animated to three quarters: halfway there at half time.
    BasicAnimation grow("strokeEnd");
    grow.fromValue = AnimationValue::of(0.26);
    grow.toValue = AnimationValue::of(0.76);
    grow.duration = 1;
    ring.progress->addAnimation(grow, "grow");
    // The layer's own value is set as well, because the animation only changes what is presented.
    // Without this the ring would fall back to 0.26 once the animation ends.
    ring.progress->setStrokeEnd(0.76);
    RunLoop::main().advance(0.5);
    // Half of the way from 0.26 to 0.76 is 0.51, just past the bottom at 0.5 and well short of the
    // left at 0.75.
    EXPECT_NEAR(ring.progress->presentation().customValue("strokeEnd"), 0.51, 0.01);
    EXPECT_TRUE(dark(bottom));
    EXPECT_FALSE(dark(left));
    // This makes 1.1 seconds in all, past the duration of 1, so the stroke now comes from the
    // value set on the layer: 0.76 covers the left point.
    RunLoop::main().advance(0.6);
    EXPECT_TRUE(dark(left));
    // A start past the end strokes nothing.
    ring.progress->setStrokeStart(0.8);
    // The start of 0.8 lies beyond the end of 0.76. The part must come out empty instead of
    // wrapping round or being drawn backwards.
    EXPECT_FALSE(dark(left));
}

TEST(ShapeLayer, SnapshotOfAProgressRing) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 80, 80});
    window->setBackgroundColor(Color::white());
    Ring ring;
    ring.view->setFrame({10, 10, 60, 60});
    // The stroke ends between the bottom (0.5) and the left (0.75), so the reference image shows
    // both round caps and a stretch of bare track.
    ring.progress->setStrokeEnd(0.65);
    window->addSubview(ring.view);
    ui::tests::checkAgainstReference(*window, "progress_ring");
}

TEST(View, TransitionWithCrossDissolveFadesTheOldLookOut) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 100, 100});
    auto view = View::create({0, 0, 100, 100});
    view->setBackgroundColor(Color::rgb255(255, 0, 0));
    window->addSubview(view);
    bool done = false;
    View::transitionWithView(*view, 0.4, AnimationOptionTransitionCrossDissolve,
                             [&] { view->setBackgroundColor(Color::rgb255(0, 0, 255)); },
                             [&](bool finished) { done = finished; });
    // The new value at once; the old look on top, fading.
    EXPECT_EQ(view->backgroundColor()->b, 1);
    // While the dissolve runs, the old look is held as a temporary subview of the view itself, so
    // code that walks the subviews meets one more than it added.
    ASSERT_EQ(view->subviews().size(), 1u);
    RunLoop::main().advance(0.2);
    auto mid = Renderer::snapshot(*window, 1)->pixelColor(50, 50);
    // Half of the 0.4 seconds has passed, so red from the old look and blue from the new one must
    // both show in the same pixel.
    EXPECT_GT(mid.r, 0.2);
    EXPECT_GT(mid.b, 0.2);
    RunLoop::main().advance(0.3);
    EXPECT_TRUE(done);
    // At 0.5 seconds the dissolve is over; the completion has run and the temporary subview is
    // gone.
    EXPECT_TRUE(view->subviews().empty());
    // Without the option the change is simply made.
    View::transitionWithView(*view, 0.4, AnimationOptionTransitionNone,
                             [&] { view->setBackgroundColor(Color::white()); });
    EXPECT_TRUE(view->subviews().empty());
}

TEST(ViewController, IsAppearingFollowsWillAppearAndMemoryWarningsReachChildren) {
    foundation::ScopedVirtualClock clock;
    std::vector<std::string> log;
    auto window = Window::create({0, 0, 390, 844});
    auto root = std::make_shared<ViewMembersScreen>(&log, "root");
    auto nav = NavigationController::create(root);
    window->setRootViewController(nav);
    window->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"root.willAppear", "root.isAppearing",
                                             "root.didAppear"}));
    log.clear();
    auto modal = std::make_shared<ViewMembersScreen>(&log, "modal");
    nav->presentViewController(modal, false);
    // Presenting the modal can log appearance calls of its own. They are cleared so that the next
    // comparison sees the memory warnings alone.
    log.clear();
    nav->notifyMemoryWarning();
    // The warning sent to the navigation controller reaches its child first and then the
    // controller it presents.
    EXPECT_EQ(log, (std::vector<std::string>{"root.memoryWarning", "modal.memoryWarning"}));
}

TEST(ViewController, ATriggeredSegueCanBeVetoed) {
    foundation::ScopedVirtualClock clock;
    std::vector<std::string> log;
    auto window = Window::create({0, 0, 390, 844});
    auto root = std::make_shared<ViewMembersScreen>(&log, "root");
    auto nav = NavigationController::create(root);
    window->setRootViewController(nav);
    SegueTemplate t;
    t.identifier = "details";
    t.kind = SegueKind::Show;
    t.makeDestination = [] { return std::make_shared<ViewController>(); };
    root->addSegue(t);
    root->veto = true;
    // A veto makes the trigger return false and leaves the stack at the root alone. The same
    // trigger without it pushes the destination, giving two controllers.
    EXPECT_FALSE(root->triggerSegueWithIdentifier("details"));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    root->veto = false;
    EXPECT_TRUE(root->triggerSegueWithIdentifier("details"));
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    // The log is searched, not compared whole, because appearance calls are recorded in it as
    // well.
    EXPECT_NE(std::find(log.begin(), log.end(), "root.should details"), log.end());
}

TEST(Window, ShakeAndMagicTapGoUpTheChainToTheController) {
    foundation::ScopedVirtualClock clock;
    std::vector<std::string> log;
    auto window = Window::create({0, 0, 390, 844});
    auto root = std::make_shared<ViewMembersScreen>(&log, "root");
    window->setRootViewController(root);
    window->layoutIfNeeded();
    log.clear();
    window->sendShake();
    EXPECT_EQ(log, (std::vector<std::string>{"root.shake"}));
    // The controller is asked but answers false, so the window reports the tap as unhandled. Once
    // `magic` is true, that answer comes back through the window unchanged.
    EXPECT_FALSE(window->sendMagicTap());
    root->magic = true;
    EXPECT_TRUE(window->sendMagicTap());
}

TEST(ViewController, CrossDissolvePresentationFadesIn) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->layoutIfNeeded();
    auto modal = std::make_shared<ViewController>();
    modal->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    modal->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    root->presentViewController(modal, true);
    EXPECT_TRUE(modal->view()->transform().isIdentity()) << "no slide";
    // The fade starts from a presented opacity near 0, with the view already in its final place; a
    // sliding presentation would show up as a transform.
    EXPECT_LT(modal->view()->layer()->presentation().opacity, 0.01);
    RunLoop::main().advance(1);
    EXPECT_DOUBLE_EQ(modal->view()->alpha(), 1);
}

TEST(Image, SymbolsAtAPointSizeAndCircledSymbols) {
    for (const char* name :
         {"eraser.line.dashed", "repeat.circle.fill", "repeat.1.circle.fill", "forward.fill"}) {
        auto image = Image::systemImageNamed(name, 30);
        ASSERT_NE(image, nullptr) << name;
        EXPECT_DOUBLE_EQ(image->size().width, 30) << name;
        EXPECT_EQ(image->renderingMode(), ImageRenderingMode::AlwaysTemplate);
    }
    // The circle is filled except where the glyph is cut out of it.
    auto circled = Image::systemImageNamed("repeat.circle.fill", 30);
    EXPECT_GT(circled->pixelColor(30, 6).a, 0.9);  // the ring near the top
    EXPECT_LT(circled->pixelColor(1, 1).a, 0.1);   // outside the circle
    EXPECT_EQ(Image::systemImageNamed("no.such.symbol", 30), nullptr);
}

// The digit 1 is narrow and 8 is wide in a proportional font. Both strings have four digits and a
// colon, so equal widths mean that each digit takes the same room and a running time does not
// shift its neighbours.
TEST(Font, MonospacedDigitsShareOneWidth) {
    auto a = std::make_shared<Label>(), b = std::make_shared<Label>();
    for (auto& l : {a, b}) l->setFont(Font::monospacedDigitSystemFontOfSize(13));
    a->setText("11:11");
    b->setText("88:88");
    EXPECT_DOUBLE_EQ(a->intrinsicContentSize().width, b->intrinsicContentSize().width);
}
