/*
 * Builds small view trees and checks that geometry, subview order, hit testing, layout, traits and
 * redraw bookkeeping stay in step between views and their layers. Geometry and hit-test cases work
 * on trees without a window, while safe areas, inherited traits and run-loop layout need one,
 * since the values or the passes come from it. The redraw cases note a layer's `version` or
 * `contentVersion` after setting things up and compare it later: an equal number means nothing
 * asked to draw again, a greater one means a change was recorded. That makes the place where the
 * number is read part of each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/ScrollView.h"
#include "ui/View.h"
#include "ui/Window.h"

using namespace ui;

namespace {

// Counts finished layout passes, so a test can tell a skipped or merged pass from one that ran.
class CountingView : public View {
public:
    using View::View;
    int layouts = 0;
    void layoutSubviews() override {
        View::layoutSubviews();
        ++layouts;
    }
};

}  // namespace

// The frame follows from centre, bounds and transform. The first centre is (10 + 50, 20 + 25) =
// (60, 45); moving it to (100, 100) puts the origin at (100 - 50, 100 - 25) = (50, 75).
TEST(View, FrameBoundsCenterStayConsistent) {
    auto v = View::create({10, 20, 100, 50});
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
    EXPECT_EQ(v->center(), (Point{60, 45}));
    v->setCenter({100, 100});
    EXPECT_EQ(v->frame(), Rect(50, 75, 100, 50));
    v->setBounds({0, 0, 40, 40});
    // New bounds resize the view around its centre, not its top left corner: 100 - 40 / 2 gives an
    // origin of 80.
    EXPECT_EQ(v->frame(), Rect(80, 80, 40, 40));
    // A transform changes the frame (bounding box) but not bounds or centre.
    v->setTransform(AffineTransform::scale(2, 2));
    // Scaling also works around the centre. The 40-point side covers 80, so the origin moves to
    // 100 - 40 = 60.
    EXPECT_EQ(v->frame(), Rect(60, 60, 80, 80));
    EXPECT_EQ(v->bounds().size, (Size{40, 40}));
}

TEST(View, SubviewOrderFollowsInsertAndBringToFront) {
    auto root = View::create({0, 0, 100, 100});
    auto a = View::create(), b = View::create(), c = View::create(), d = View::create();
    root->addSubview(a);
    root->addSubview(b);
    // Index 0 is the back. The list goes from a, b to c, a, b, and then d placed directly above a
    // makes it c, a, d, b.
    root->insertSubview(c, 0);
    root->insertSubviewAbove(d, a.get());
    ASSERT_EQ(root->subviews().size(), 4u);
    EXPECT_EQ(root->subviews()[0], c);
    EXPECT_EQ(root->subviews()[1], a);
    EXPECT_EQ(root->subviews()[2], d);
    EXPECT_EQ(root->subviews()[3], b);
    // Bringing c forward gives a, d, b, c, and sending b to the back gives b, a, d, c.
    root->bringSubviewToFront(c.get());
    root->sendSubviewToBack(b.get());
    std::vector<View*> order;
    for (auto& s : root->subviews()) order.push_back(s.get());
    EXPECT_EQ(order, (std::vector<View*>{b.get(), a.get(), d.get(), c.get()}));
    // Layers follow the same order.
    const auto& layers = root->layer()->sublayers();
    ASSERT_EQ(layers.size(), 4u);
    // Drawing follows the layers and hit testing the subviews, so the two lists have to agree
    // index by index; otherwise touches would go to a view other than the one seen on top.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(layers[i], order[i]->layer());
    d->removeFromSuperview();
    EXPECT_EQ(d->superview(), nullptr);
    EXPECT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(root->layer()->sublayers().size(), 3u);
    // A subview passed as an element of the subview list itself moves, once.
    root->addSubview(root->subviews().front());
    order.clear();
    for (auto& s : root->subviews()) order.push_back(s.get());
    EXPECT_EQ(order, (std::vector<View*>{a.get(), c.get(), b.get()}));
    // Moving to another parent detaches from the first.
    auto other = View::create();
    // A view has one parent at a time, so adding it elsewhere must shorten the first parent's list
    // without an explicit removal.
    other->addSubview(a);
    EXPECT_EQ(a->superview(), other.get());
    EXPECT_EQ(root->subviews().size(), 2u);
}

TEST(View, PointConversionThroughBoundsOriginAndTransform) {
    auto root = View::create({0, 0, 400, 400});
    auto scroller = View::create({0, 100, 400, 300});
    scroller->setBounds({0, 50, 400, 300});  // content shifted up by 50
    auto child = View::create({10, 60, 100, 100});
    root->addSubview(scroller);
    scroller->addSubview(child);
    // Going up a level subtracts the parent's bounds origin and adds its frame origin: 60 - 50 +
    // 100 = 110. The conversion back down must undo exactly that.
    EXPECT_EQ(child->convertPointToView({0, 0}, root.get()), (Point{10, 110}));
    EXPECT_EQ(root->convertPointToView({10, 110}, child.get()), (Point{0, 0}));
    child->setTransform(AffineTransform::rotation(M_PI / 2));
    Point p = child->convertPointToView({50, 50}, root.get());  // the centre stays put
    // The child's centre is (60, 110) in the scroller and so (60, 160) in the root. A tolerance is
    // needed because the sine and cosine of M_PI / 2 are not exact in floating point.
    EXPECT_NEAR(p.x, 60, 1e-9);
    EXPECT_NEAR(p.y, 160, 1e-9);
    Point q = child->convertPointToView({100, 50}, root.get());  // right middle turns down
    // The point lies 50 to the right of the centre. With y growing downwards, a positive quarter
    // turn carries it to 50 below, which is 160 + 50 = 210.
    EXPECT_NEAR(q.x, 60, 1e-9);
    EXPECT_NEAR(q.y, 210, 1e-9);
}

TEST(View, HitTestingSkipsHiddenTransparentAndDisabledAndPrefersLaterSubviews) {
    auto root = View::create({0, 0, 200, 200});
    auto below = View::create({0, 0, 100, 100});
    auto above = View::create({50, 50, 100, 100});
    root->addSubview(below);
    root->addSubview(above);
    // The point (60, 60) lies in both subviews and goes to the one added later. A point in neither
    // falls to the root, and one outside the root hits nothing.
    EXPECT_EQ(root->hitTest({60, 60}), above.get());
    EXPECT_EQ(root->hitTest({10, 10}), below.get());
    EXPECT_EQ(root->hitTest({190, 190}), root.get());
    EXPECT_EQ(root->hitTest({-1, 10}), nullptr);
    // Each case makes one change and undoes it, so that no case depends on the one before. The
    // name goes into the failure message to tell which one broke.
    struct Case {
        const char* name;
        std::function<void()> change, undo;
    };
    std::vector<Case> cases = {
        {"hidden", [&] { above->setHidden(true); }, [&] { above->setHidden(false); }},
        {"alpha", [&] { above->setAlpha(0.005); }, [&] { above->setAlpha(1); }},
        {"disabled", [&] { above->setUserInteractionEnabled(false); },
         [&] { above->setUserInteractionEnabled(true); }},
    };
    for (auto& c : cases) {
        c.change();
        EXPECT_EQ(root->hitTest({60, 60}), below.get()) << c.name;
        c.undo();
    }
    // Together with the 0.005 case this brackets the cut-off: a view this faint can still be
    // touched, while one at 0.005 lets the touch through to what is below.
    above->setAlpha(0.02);
    EXPECT_EQ(root->hitTest({60, 60}), above.get());
}

TEST(View, HitTestingFollowsTransformsAndBounds) {
    auto root = View::create({0, 0, 300, 300});
    auto box = View::create({100, 100, 100, 20});
    root->addSubview(box);
    box->setTransform(AffineTransform::rotation(M_PI / 2));  // now 20 wide, 100 tall
    // The box turns around its centre (150, 110) and then covers x 140 to 160 and y 60 to 160.
    // This point is on its top edge, far outside the frame it had before.
    EXPECT_EQ(root->hitTest({150, 60}), box.get());
    // This point lies inside the unrotated frame but left of 140, so testing against the old frame
    // would wrongly find the box.
    EXPECT_EQ(root->hitTest({120, 110}), root.get());
    // A subview outside its parent's bounds is not hit, clipping or not.
    auto parent = View::create({0, 0, 50, 50});
    auto outside = View::create({60, 0, 20, 20});
    root->addSubview(parent);
    parent->addSubview(outside);
    // The search does not go into a parent whose own bounds miss the point. The subview at x 60 to
    // 80 therefore cannot be reached through a parent that ends at 50.
    EXPECT_EQ(root->hitTest({65, 5}), root.get());
    parent->setClipsToBounds(true);
    EXPECT_EQ(root->hitTest({65, 5}), root.get());
    EXPECT_EQ(root->hitTest({5, 5}), parent.get());
}

TEST(View, AutoresizingMaskDistributesSizeChanges) {
    auto parent = View::create({0, 0, 100, 100});
    auto flexWidth = View::create({10, 10, 80, 20});
    flexWidth->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
    auto pinnedRight = View::create({70, 40, 20, 20});
    pinnedRight->setAutoresizingMask(ViewAutoresizingFlexibleLeftMargin |
                                     ViewAutoresizingFlexibleBottomMargin);
    auto fixed = View::create({5, 5, 10, 10});
    parent->addSubview(flexWidth);
    parent->addSubview(pinnedRight);
    parent->addSubview(fixed);
    parent->setFrame({0, 0, 200, 150});
    // The parent grows by 100 across and 50 down. The flexible width takes all of the 100, 80 +
    // 100 = 180, and the height is left alone because its mask does not name it.
    EXPECT_EQ(flexWidth->frame(), Rect(10, 10, 180, 20));
    // Here the left margin takes the 100, moving x from 70 to 170 with the right margin still 10.
    // The bottom margin takes the 50, so y stays at 40.
    EXPECT_EQ(pinnedRight->frame(), Rect(170, 40, 20, 20));
    // With no mask set, position and size stay as they were, measured from the top left.
    EXPECT_EQ(fixed->frame(), Rect(5, 5, 10, 10));
}

TEST(View, LayoutIfNeededRunsLayoutSubviewsOnlyWhenNeeded) {
    auto v = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    v->layoutIfNeeded();
    // A new view starts out needing layout, so the first call runs a pass without being asked. The
    // second finds nothing to do.
    EXPECT_EQ(v->layouts, 1);
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 1);
    v->setFrame({0, 0, 20, 10});  // a size change asks for layout
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 2);
    v->setCenter({50, 50});  // a move does not
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 2);
    v->setNeedsLayout();
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 3);
}

TEST(View, WindowRunsOneLayoutPassPerTurnOfTheRunLoop) {
    auto window = Window::create({0, 0, 390, 844});
    auto v = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    window->addSubview(v);
    window->makeKeyAndVisible();
    foundation::RunLoop::main().runUntilIdle();
    // How many passes the first showing takes is left open; only the passes after this point are
    // counted exactly.
    int after = v->layouts;
    EXPECT_GE(after, 1);
    v->setNeedsLayout();
    v->setNeedsLayout();
    // Asking for layout only marks the view. Nothing runs until the run loop turns, and the two
    // requests then share one pass.
    EXPECT_EQ(v->layouts, after);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(v->layouts, after + 1);
}

TEST(View, SafeAreaInsetsAreClippedToTheView) {
    auto window = Window::create({0, 0, 390, 844});
    window->setSafeAreaInsets({47, 0, 34, 0});
    auto full = View::create({0, 0, 390, 844});
    auto middle = View::create({0, 100, 390, 500});
    auto top = View::create({0, 20, 390, 100});
    window->addSubview(full);
    window->addSubview(middle);
    window->addSubview(top);
    EXPECT_EQ(full->safeAreaInsets(), (EdgeInsets{47, 0, 34, 0}));
    // The view spans y 100 to 600, clear of the top strip, which ends at 47, and of the bottom
    // one, which starts at 844 - 34 = 810.
    EXPECT_EQ(middle->safeAreaInsets(), (EdgeInsets{}));
    // The view starts at y 20, so only 47 - 20 = 27 of the top strip covers it.
    EXPECT_EQ(top->safeAreaInsets(), (EdgeInsets{27, 0, 0, 0}));
    auto detached = View::create({0, 0, 10, 10});
    // Outside a window there is no screen to take strips from, so the insets are zero.
    EXPECT_EQ(detached->safeAreaInsets(), (EdgeInsets{}));
}

TEST(View, TraitsComeFromTheWindowAndOverrides) {
    // Counts the change notices. The base method is called first so that the view's own handling
    // of the change still takes place.
    struct TraitView : View {
        using View::View;
        int changes = 0;
        void traitCollectionDidChange(const TraitCollection& previous) override {
            View::traitCollectionDidChange(previous);
            ++changes;
        }
    };
    auto window = Window::create({0, 0, 390, 844});
    auto v = std::make_shared<TraitView>(Rect{});
    auto pinned = std::make_shared<TraitView>(Rect{});
    pinned->setOverrideUserInterfaceStyle(UserInterfaceStyle::Light);
    window->addSubview(v);
    window->addSubview(pinned);
    v->setBackgroundColor(Color::withDark(Color::white(), Color::black()));
    // The view keeps the light and dark pair, but its layer holds one resolved colour. That colour
    // has to be worked out again when the traits change, as the later check for black shows.
    EXPECT_EQ(v->layer()->backgroundColor(), Color::white());
    TraitCollection dark;
    dark.userInterfaceStyle = UserInterfaceStyle::Dark;
    window->setTraitCollection(dark);
    EXPECT_TRUE(v->traitCollection().isDark());
    EXPECT_EQ(v->changes, 1);
    EXPECT_EQ(v->layer()->backgroundColor(), Color::black());
    EXPECT_FALSE(pinned->traitCollection().isDark());
    // The override keeps the style Light whatever the window says, so this view sees no change and
    // must get no notice.
    EXPECT_EQ(pinned->changes, 0);
}

TEST(View, TagLookupAndTintInheritance) {
    auto root = View::create();
    auto a = View::create();
    auto b = View::create();
    b->setTag(7);
    root->addSubview(a);
    a->addSubview(b);
    // The lookup goes down through all levels: b is a child of a, not of the root. A tag nobody
    // carries gives null.
    EXPECT_EQ(root->viewWithTag(7), b.get());
    EXPECT_EQ(root->viewWithTag(8), nullptr);
    root->setTintColor(Color(1, 0, 0));
    // A view without a tint of its own takes the nearest one above it. That is the root's red at
    // first, and a's green once a has one.
    EXPECT_EQ(b->tintColor(), Color(1, 0, 0));
    a->setTintColor(Color(0, 1, 0));
    EXPECT_EQ(b->tintColor(), Color(0, 1, 0));
}

// Filling a row again with what it shows (the same tint, the same image) asks nothing in it
// to draw again; a change still reaches every view below.
TEST(View, TheSameImageAgainAsksNothingToDrawAgain) {
    auto square = [](const char* fill) {
        return Image::fromSVG(std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" )"
                                          R"(height="8"><rect width="8" height="8" fill=")") +
                              fill + R"("/></svg>)")
            .value();
    };
    auto icon = std::make_shared<ImageView>(Rect{100, 0, 20, 20});
    auto logo = square("red");
    icon->setImage(logo);
    const auto drawn = icon->layer()->contentVersion();
    // The very same image object is passed again, so this settles nothing about a separate image
    // that merely looks alike.
    icon->setImage(logo);
    EXPECT_EQ(icon->layer()->contentVersion(), drawn);
    icon->setImage(square("blue"));
    EXPECT_GT(icon->layer()->contentVersion(), drawn);
}

// A row refilled with no animation running (its frames cleared, told to stop) keeps what it
// drew; frames given and started still draw, and stopping them draws the image again.
TEST(ImageView, StoppingWhatDoesNotAnimateAsksNothingToDrawAgain) {
    foundation::ScopedVirtualClock clock;
    auto dot = [](const char* fill) {
        return Image::fromSVG(std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" )"
                                          R"(height="8"><rect width="8" height="8" fill=")") +
                              fill + R"("/></svg>)")
            .value();
    };
    auto window = Window::create({0, 0, 390, 844});
    auto icon = std::make_shared<ImageView>(Rect{100, 0, 20, 20});
    window->addSubview(icon);
    icon->setImage(dot("red"));
    // Read after the image is in place, so that only the stop and the clearing of frames that
    // follow could raise it.
    auto drawn = icon->layer()->contentVersion();
    icon->stopAnimating();
    icon->setAnimationImages({});
    EXPECT_EQ(icon->layer()->contentVersion(), drawn);
    const std::vector<Image::Ptr> frames{dot("green"), dot("blue")};
    icon->setAnimationImages(frames);
    EXPECT_EQ(icon->layer()->contentVersion(), drawn) << "frames not started show nothing";
    icon->startAnimating();
    EXPECT_TRUE(icon->isAnimating());
    EXPECT_GT(icon->layer()->contentVersion(), drawn);
    // Starting has already raised the version, so a new starting point is needed before giving the
    // same frames again.
    drawn = icon->layer()->contentVersion();
    icon->setAnimationImages(frames);
    EXPECT_EQ(icon->layer()->contentVersion(), drawn) << "the same frames again";
    icon->stopAnimating();
    EXPECT_FALSE(icon->isAnimating());
    EXPECT_GT(icon->layer()->contentVersion(), drawn) << "back to the image";
}

// Bringing the front subview to the front leaves the tree as it was: nothing above it
// needs drawing again (a pinned table header is brought forward on every layout).
TEST(View, BringingTheFrontSubviewForwardChangesNothing) {
    auto root = View::create({0, 0, 100, 100});
    auto back = View::create({0, 0, 10, 10});
    auto front = View::create({0, 0, 10, 10});
    root->addSubview(back);
    root->addSubview(front);
    const auto version = root->layer()->version();
    root->bringSubviewToFront(front.get());
    EXPECT_EQ(root->layer()->version(), version);
    // The order really changes here, from back, front to front, back, so the version must rise.
    // This keeps the check above from passing merely because the version never moves.
    root->bringSubviewToFront(back.get());
    EXPECT_GT(root->layer()->version(), version);
    ASSERT_EQ(root->subviews().back(), back);
    EXPECT_EQ(root->layer()->sublayers().back(), back->layer());
}

// A row's parts given the clipping and corners they have (as each reuse does) change nothing.
TEST(Layer, TheSameClippingAndCornersChangeNothing) {
    auto bar = View::create({0, 0, 120, 3});
    bar->setClipsToBounds(true);
    bar->layer()->setMaskedCorners(1);
    // Taken after the first round of settings, which may count as changes themselves; only the
    // repeated ones must leave it alone.
    const auto version = bar->layer()->version();
    bar->setClipsToBounds(true);
    bar->layer()->setMaskedCorners(1);
    EXPECT_EQ(bar->layer()->version(), version);
    bar->setClipsToBounds(false);
    EXPECT_GT(bar->layer()->version(), version);
    EXPECT_FALSE(bar->layer()->masksToBounds());
}

// Safe-area insets come from the screen's unsafe strips: a view beside the screen (a page
// scrolled away) is not inset along an edge that has none, and a scroll view there keeps
// its content where it was.
TEST(ViewSafeArea, AViewBesideTheScreenIsInsetOnlyWhereTheScreenHasStrips) {
    auto window = Window::create({0, 0, 390, 844});
    window->setSafeAreaInsets({47, 0, 34, 0});
    // The strip of pages starts at -390, so its first page covers x -390 to 0 in the window,
    // wholly to the left of the screen.
    auto pages = View::create({-390, 0, 780, 844});
    window->addSubview(pages);
    auto page = View::create({0, 0, 390, 844});
    pages->addSubview(page);
    const EdgeInsets insets = page->safeAreaInsets();
    // Measuring from the page's left edge to the start of the safe area would give 0 - (-390) =
    // 390. The window has no strip on that side, so the inset must be 0.
    EXPECT_EQ(insets.left, 0);
    EXPECT_EQ(insets.right, 0);
    EXPECT_EQ(insets.top, 47);
    EXPECT_EQ(insets.bottom, 34);
    auto scroll = ScrollView::create({0, 0, 390, 844});
    scroll->setContentSize({390, 2000});
    scroll->setContentInsetAdjustmentBehavior(ScrollViewContentInsetAdjustmentBehavior::Always);
    page->addSubview(scroll);
    // With the behaviour set to Always, a false left inset of 390 would push the content sideways,
    // which would show up as an offset other than 0.
    EXPECT_EQ(scroll->contentOffset().x, 0);
}
