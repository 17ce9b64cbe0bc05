/*
 * Checks that constraints, stack views and layout guides turn into the right frames, and that a
 * layout pass does no more work than it must. The tests build a small tree, activate constraints
 * made from anchors, run layoutIfNeeded and compare frames, which are relative to each view's
 * parent. Changes made between passes show up in frames after the next pass, so each change is
 * followed by one before its frames are read. The later tests watch the solver itself: whether a
 * list's pass re-enters itself, and whether adding a view marks the window's engine dirty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ui/LayoutGuide.h"
#include "ui/StackView.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "ui/internal/LayoutEngine.h"

using namespace ui;

namespace {

// A view whose natural size the test chooses. Without arguments it has none, and its size must
// come from constraints alone.
class Box : public View {
public:
    explicit Box(Size intrinsic = {ViewNoIntrinsicMetric, ViewNoIntrinsicMetric})
        : View(Rect{}), intrinsic_(intrinsic) {
        // Otherwise its frame would be turned into constraints, which would compete with those of
        // the test.
        setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    Size intrinsicContentSize() const override { return intrinsic_; }
    void setIntrinsic(Size s) {
        intrinsic_ = s;
        // The solver has to be told that the size changed, or it could go on with the one it read
        // before.
        invalidateIntrinsicContentSize();
    }

private:
    Size intrinsic_;
};

std::shared_ptr<Box> box(double w = ViewNoIntrinsicMetric, double h = ViewNoIntrinsicMetric) {
    return std::make_shared<Box>(Size{w, h});
}

void expectRect(Rect f, Rect expected, const std::string& what = {}) {
    // The solver works in floating point, so frames are compared within a millionth of a point.
    EXPECT_NEAR(f.origin.x, expected.origin.x, 1e-6) << what;
    EXPECT_NEAR(f.origin.y, expected.origin.y, 1e-6) << what;
    EXPECT_NEAR(f.size.width, expected.size.width, 1e-6) << what;
    EXPECT_NEAR(f.size.height, expected.size.height, 1e-6) << what;
}

void expectFrame(const View& v, Rect expected, const std::string& what) {
    expectRect(v.frame(), expected, what);
}

// A row's label, 8 points in from its sides and 4 from its top and bottom.
void pinInside(View& label, View& row) {
    // Offsets count to the right and down, so the trailing and bottom ones are negative to move
    // inwards. In a row of 300 x 50 the label gets {8, 4, 284, 42}.
    LayoutConstraint::activateConstraints(
        {label.leadingAnchor().constraintEqualToAnchor(row.leadingAnchor(), 8),
         label.trailingAnchor().constraintEqualToAnchor(row.trailingAnchor(), -8),
         label.topAnchor().constraintEqualToAnchor(row.topAnchor(), 4),
         label.bottomAnchor().constraintEqualToAnchor(row.bottomAnchor(), -4)});
}

}  // namespace

// Each case gets a fresh 300 x 200 root with a and b already inside, so its constraints have a
// common ancestor when they are activated.
TEST(Layout, ConstraintSets) {
    struct Case {
        const char* name;
        // Builds constraints for child a (and b) inside a 300 x 200 root; returns them.
        std::function<std::vector<LayoutConstraintPtr>(View&, Box&, Box&)> build;
        // Frames in the parent's coordinates. A b left as {} has no width and is not checked.
        Rect a, b;
    };
    std::vector<Case> cases = {
        {"pinned edges with insets",
         [](View& r, Box& a, Box&) {
             // The width is 300 - 10 - 20 = 270 and the height 200 - 5 - 5 = 190.
             return std::vector<LayoutConstraintPtr>{
                 a.leadingAnchor().constraintEqualToAnchor(r.leadingAnchor(), 10),
                 a.trailingAnchor().constraintEqualToAnchor(r.trailingAnchor(), -20),
                 a.topAnchor().constraintEqualToAnchor(r.topAnchor(), 5),
                 a.bottomAnchor().constraintEqualToAnchor(r.bottomAnchor(), -5)};
         },
         {10, 5, 270, 190},
         {}},
        {"centred with multiplier width",
         [](View& r, Box& a, Box&) {
             // Half of 300 is 150, which centred starts at 75. The centre in y is 100 + 10 = 110,
             // so a height of 40 starts at 90.
             return std::vector<LayoutConstraintPtr>{
                 a.centerXAnchor().constraintEqualToAnchor(r.centerXAnchor()),
                 a.centerYAnchor().constraintEqualToAnchor(r.centerYAnchor(), 10),
                 a.widthAnchor().constraintEqualToAnchor(r.widthAnchor(), 0.5, 0),
                 a.heightAnchor().constraintEqualToConstant(40)};
         },
         {75, 90, 150, 40},
         {}},
        {"chain of two with spacing, b hugs, a fills",
         [](View& r, Box& a, Box& b) {
             // b keeps its natural 60 x 30, and a, which has no natural width, takes what is left:
             // 300 - 60 - 8 = 232. b then starts at 240.
             b.setIntrinsic({60, 30});
             b.setContentHuggingPriority(251, LayoutConstraintAxis::Horizontal);
             return std::vector<LayoutConstraintPtr>{
                 a.leadingAnchor().constraintEqualToAnchor(r.leadingAnchor()),
                 b.leadingAnchor().constraintEqualToAnchor(a.trailingAnchor(), 8),
                 b.trailingAnchor().constraintEqualToAnchor(r.trailingAnchor()),
                 a.topAnchor().constraintEqualToAnchor(r.topAnchor()),
                 b.topAnchor().constraintEqualToAnchor(r.topAnchor()),
                 a.heightAnchor().constraintEqualToConstant(10)};
         },
         {0, 0, 232, 10},
         {240, 0, 60, 30}},
        {"greater-or-equal holds a minimum, lower priority yields",
         [](View& r, Box& a, Box&) {
             // Both wishes of 50 lie outside the required limits. A wish that cannot be met is
             // still approached: the width stops at its minimum of 120 and the height at its
             // maximum of 30.
             auto wish = a.widthAnchor().constraintEqualToConstant(50);
             wish->setPriority(LayoutPriorityDefaultLow);
             auto tall = a.heightAnchor().constraintEqualToConstant(50);
             tall->setPriority(LayoutPriorityDefaultLow);
             return std::vector<LayoutConstraintPtr>{
                 a.widthAnchor().constraintGreaterThanOrEqualToConstant(120),
                 wish,
                 a.leadingAnchor().constraintEqualToAnchor(r.leadingAnchor()),
                 a.topAnchor().constraintEqualToAnchor(r.topAnchor()),
                 a.heightAnchor().constraintLessThanOrEqualToConstant(30),
                 tall};
         },
         {0, 0, 120, 30},
         {}},
        {"higher priority wins a conflict",
         [](View& r, Box& a, Box&) {
             // One step of priority decides outright: the width is 200, with no blend of the two.
             auto low = a.widthAnchor().constraintEqualToConstant(100);
             low->setPriority(749);
             auto high = a.widthAnchor().constraintEqualToConstant(200);
             high->setPriority(750);
             return std::vector<LayoutConstraintPtr>{
                 low, high, a.leadingAnchor().constraintEqualToAnchor(r.leadingAnchor()),
                 a.topAnchor().constraintEqualToAnchor(r.topAnchor()),
                 a.heightAnchor().constraintEqualToConstant(1)};
         },
         {0, 0, 200, 1},
         {}},
        {"compression resistance beats a weak width",
         [](View& r, Box& a, Box&) {
             // The width of 40 at priority 500 loses to the box's default resistance to being
             // compressed, so the natural 80 stands.
             a.setIntrinsic({80, 20});
             auto squeeze = a.widthAnchor().constraintEqualToConstant(40);
             squeeze->setPriority(500);
             return std::vector<LayoutConstraintPtr>{
                 squeeze, a.leadingAnchor().constraintEqualToAnchor(r.leadingAnchor()),
                 a.topAnchor().constraintEqualToAnchor(r.topAnchor())};
         },
         {0, 0, 80, 20},
         {}},
        {"required squeeze beats compression resistance",
         [](View& r, Box& a, Box&) {
             // The same box under a required width: now 40 wins, while the height, which nothing
             // constrains, is still the natural 20.
             a.setIntrinsic({80, 20});
             return std::vector<LayoutConstraintPtr>{
                 a.widthAnchor().constraintEqualToConstant(40),
                 a.leadingAnchor().constraintEqualToAnchor(r.leadingAnchor()),
                 a.topAnchor().constraintEqualToAnchor(r.topAnchor())};
         },
         {0, 0, 40, 20},
         {}},
        {"nested views relate across parents",
         [](View& r, Box& a, Box& b) {
             // b sits inside a; b's left aligns with the root's centre.
             a.addSubview(std::static_pointer_cast<View>(b.shared_from_this()));
             // Adding b to a takes it out of the root, where the loop had put it. The root's
             // centre is at x = 150 and a starts at 50, so in a's coordinates b starts at 100.
             return std::vector<LayoutConstraintPtr>{
                 a.leadingAnchor().constraintEqualToAnchor(r.leadingAnchor(), 50),
                 a.topAnchor().constraintEqualToAnchor(r.topAnchor(), 20),
                 a.widthAnchor().constraintEqualToConstant(200),
                 a.heightAnchor().constraintEqualToConstant(100),
                 b.leadingAnchor().constraintEqualToAnchor(r.centerXAnchor()),
                 b.topAnchor().constraintEqualToAnchor(a.topAnchor(), 10),
                 b.widthAnchor().constraintEqualToConstant(30),
                 b.heightAnchor().constraintEqualToConstant(30)};
         },
         {50, 20, 200, 100},
         {100, 10, 30, 30}},
    };
    for (auto& c : cases) {
        auto root = View::create({0, 0, 300, 200});
        auto a = box(), b = box();
        root->addSubview(a);
        root->addSubview(b);
        // The builder also sets priorities and natural sizes and may move b, so it runs after both
        // boxes are in the root and before the pass.
        LayoutConstraint::activateConstraints(c.build(*root, *a, *b));
        root->layoutIfNeeded();
        expectFrame(*a, c.a, std::string(c.name) + " a");
        if (c.b.size.width > 0) expectFrame(*b, c.b, std::string(c.name) + " b");
    }
}

TEST(Layout, ConstantChangesAndDeactivationTakeEffectOnTheNextPass) {
    auto root = View::create({0, 0, 300, 200});
    auto a = box();
    root->addSubview(a);
    auto left = a->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 10);
    auto width = a->widthAnchor().constraintEqualToConstant(100);
    LayoutConstraint::activateConstraints(
        {left, width, a->topAnchor().constraintEqualToAnchor(root->topAnchor()),
         a->heightAnchor().constraintEqualToConstant(10)});
    root->layoutIfNeeded();
    expectFrame(*a, {10, 0, 100, 10}, "initial");
    // Constants may change while the constraints are active; the next pass picks them up without
    // activating anything again.
    left->setConstant(40);
    width->setConstant(60);
    root->layoutIfNeeded();
    expectFrame(*a, {40, 0, 60, 10}, "constants");
    // The old width goes off before the new one comes on: two required widths at once would
    // conflict, and one of them would be dropped.
    width->setActive(false);
    auto wide = a->widthAnchor().constraintEqualToConstant(250);
    wide->setActive(true);
    root->layoutIfNeeded();
    expectFrame(*a, {40, 0, 250, 10}, "replaced");
    EXPECT_FALSE(width->isActive());
    // The root resizing moves constrained children.
    auto right = box();
    root->addSubview(right);
    LayoutConstraint::activateConstraints(
        {right->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
         right->widthAnchor().constraintEqualToConstant(20),
         right->topAnchor().constraintEqualToAnchor(root->topAnchor()),
         right->heightAnchor().constraintEqualToConstant(20)});
    root->layoutIfNeeded();
    expectFrame(*right, {280, 0, 20, 20}, "right");
    // The trailing edge follows the root: 500 - 20 = 480.
    root->setFrame({0, 0, 500, 200});
    root->layoutIfNeeded();
    expectFrame(*right, {480, 0, 20, 20}, "after resize");
    // Removing a view drops the constraints that reach it.
    right->removeFromSuperview();
    EXPECT_FALSE(right->constraints().empty() && root->constraints().size() > 4);
}

TEST(Layout, UnsatisfiableRequiredConstraintIsSkipped) {
    auto root = View::create({0, 0, 300, 200});
    auto a = box();
    root->addSubview(a);
    // Both widths are required and cannot hold together. The solver has to drop one and meet the
    // other exactly, not settle between them at 125; which one survives is left open.
    LayoutConstraint::activateConstraints(
        {a->widthAnchor().constraintEqualToConstant(100),
         a->widthAnchor().constraintEqualToConstant(150),
         a->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
         a->topAnchor().constraintEqualToAnchor(root->topAnchor()),
         a->heightAnchor().constraintEqualToConstant(5)});
    root->layoutIfNeeded();
    double w = a->frame().size.width;
    EXPECT_TRUE(w == 100 || w == 150) << w;
}

TEST(Layout, VisualFormat) {
    // Across: 12 for the metric, 100 for a and the standard gap of 8 put b at 120. The gap after b
    // is at least 0 and by preference 16, so b ends at 320 - 16 = 304 and is 184 wide.
    auto root = View::create({0, 0, 320, 100});
    auto a = box(), b = box();
    root->addSubview(a);
    root->addSubview(b);
    std::map<std::string, View*> views{{"a", a.get()}, {"b", b.get()}};
    std::map<std::string, double> metrics{{"pad", 12}};
    // The option ties the tops of a and b together. The vertical strings give b a height but no
    // position, so without it b's y would be open.
    auto h = LayoutConstraint::constraintsWithVisualFormat(
        "H:|-pad-[a(==100)]-[b]-(>=0,==16@750)-|", LayoutFormatAlignAllTop, metrics, views);
    auto v = LayoutConstraint::constraintsWithVisualFormat("V:|[a(40)]", 0, metrics, views);
    // In a vertical string "==a" compares heights, so b becomes 40 high like a.
    auto v2 = LayoutConstraint::constraintsWithVisualFormat("V:[b(==a)]", 0, metrics, views);
    ASSERT_FALSE(h.empty());
    ASSERT_FALSE(v.empty());
    ASSERT_FALSE(v2.empty());
    LayoutConstraint::activateConstraints(h);
    LayoutConstraint::activateConstraints(v);
    LayoutConstraint::activateConstraints(v2);
    root->layoutIfNeeded();
    expectFrame(*a, {12, 0, 100, 40}, "a");
    expectFrame(*b, {120, 0, 184, 40}, "b");
    // An unknown view name or an unfinished string gives an empty list, not the part that could be
    // read.
    EXPECT_TRUE(
        LayoutConstraint::constraintsWithVisualFormat("H:|[missing]|", 0, {}, views).empty());
    EXPECT_TRUE(LayoutConstraint::constraintsWithVisualFormat("H:|[a", 0, {}, views).empty());
}

TEST(Layout, SafeAreaGuide) {
    auto window = Window::create({0, 0, 390, 844});
    // The insets run top, left, bottom, right, so the guide starts at y = 47 and is 844 - 47 - 34
    // = 763 high.
    window->setSafeAreaInsets({47, 0, 34, 0});
    auto content = box();
    window->addSubview(content);
    LayoutGuide* safe = window->safeAreaLayoutGuide();
    LayoutConstraint::activateConstraints(
        {content->topAnchor().constraintEqualToAnchor(safe->topAnchor()),
         content->bottomAnchor().constraintEqualToAnchor(safe->bottomAnchor()),
         content->leadingAnchor().constraintEqualToAnchor(safe->leadingAnchor()),
         content->trailingAnchor().constraintEqualToAnchor(safe->trailingAnchor())});
    window->layoutIfNeeded();
    expectFrame(*content, {0, 47, 390, 763}, "content");
    EXPECT_EQ(safe->layoutFrame(), Rect(0, 47, 390, 763));
}

TEST(Layout, SystemLayoutSizeFitting) {
    auto cell = View::create({0, 0, 10, 10});
    auto a = box(100, 30), b = box(50, 20);
    cell->addSubview(a);
    cell->addSubview(b);
    // The chain from the top edge to the bottom edge fixes the height: 5 + 30 + 4 + 20 + 5 = 64.
    // Across, the trailing edge is a lower limit: the width is at least 10 + 100 + 10 = 120 and
    // may be more.
    LayoutConstraint::activateConstraints(
        {a->leadingAnchor().constraintEqualToAnchor(cell->leadingAnchor(), 10),
         a->topAnchor().constraintEqualToAnchor(cell->topAnchor(), 5),
         b->topAnchor().constraintEqualToAnchor(a->bottomAnchor(), 4),
         b->leadingAnchor().constraintEqualToAnchor(a->leadingAnchor()),
         cell->bottomAnchor().constraintEqualToAnchor(b->bottomAnchor(), 5),
         cell->trailingAnchor().constraintGreaterThanOrEqualToAnchor(a->trailingAnchor(), 10)});
    // A target of zero asks for the smallest size that satisfies the constraints, whatever the
    // cell's present 10 x 10 frame.
    Size s = cell->systemLayoutSizeFittingSize({0, 0});
    EXPECT_NEAR(s.width, 120, 1e-6);
    EXPECT_NEAR(s.height, 64, 1e-6);
    // The width is required, so it is 300 and not the least possible 120, which the "greater or
    // equal" trailing constraint permits. The height stays a weak wish for 0 and ends at 64.
    Size fixedWidth = cell->systemLayoutSizeFittingSize({300, 0}, LayoutPriorityRequired,
                                                        LayoutPriorityFittingSizeLevel);
    EXPECT_NEAR(fixedWidth.width, 300, 1e-6);
    EXPECT_NEAR(fixedWidth.height, 64, 1e-6);
    // Measuring must leave the view's own frame as it was.
    EXPECT_EQ(cell->frame(), Rect(0, 0, 10, 10));
}

namespace {
// One arrangement of the three boxes. When the middle one is hidden, its expected frame is there
// to keep the places in the list and is not compared as a whole.
struct StackCase {
    const char* name;
    StackViewAxis axis;
    StackViewDistribution distribution;
    StackViewAlignment alignment;
    double spacing;
    bool hideMiddle;
    std::vector<Rect> expected;  // frames of the three arranged views
};
}  // namespace

// Fill gives the first view what the others leave: 300 - 60 - 20 - 2 * 10 = 200. With the middle
// one hidden its gap goes too: 300 - 20 - 10 = 270. Down the vertical stack it is 300 - 30 - 10 -
// 2 * 5 = 250. FillEqually shares (300 - 2 * 15) / 3 = 90 to each.
TEST(Layout, StackViews) {
    using D = StackViewDistribution;
    using A = StackViewAlignment;
    // FillProportionally scales the natural widths, 120 in all, by 300 / 120 = 2.5 to 100, 150 and
    // 50. EqualSpacing splits the spare 180 into two gaps of 90, so the second view starts at 40 +
    // 90 = 130. EqualCentering puts the middle view's centre halfway between the outer centres 10
    // and 295, at 152.5, so it starts at 137.5.
    const auto H = StackViewAxis::Horizontal, V = StackViewAxis::Vertical;
    // Views have intrinsic sizes 40x20, 60x30, 20x10; the stack is pinned to 300 x 100
    // (horizontal) or 100 x 300 (vertical). The first view hugs least, so it stretches.
    std::vector<StackCase> cases = {
        {"fill/fill",
         H,
         D::Fill,
         A::Fill,
         10,
         false,
         {{0, 0, 200, 100}, {210, 0, 60, 100}, {280, 0, 20, 100}}},
        {"fill, hidden middle collapses",
         H,
         D::Fill,
         A::Fill,
         10,
         true,
         {{0, 0, 270, 100}, {0, 0, 0, 100}, {280, 0, 20, 100}}},
        {"fillEqually/top",
         H,
         D::FillEqually,
         A::Leading,
         15,
         false,
         {{0, 0, 90, 20}, {105, 0, 90, 30}, {210, 0, 90, 10}}},
        {"fillProportionally/center",
         H,
         D::FillProportionally,
         A::Center,
         0,
         false,
         {{0, 40, 100, 20}, {100, 35, 150, 30}, {250, 45, 50, 10}}},
        {"equalSpacing/bottom",
         H,
         D::EqualSpacing,
         A::Trailing,
         0,
         false,
         {{0, 80, 40, 20}, {130, 70, 60, 30}, {280, 90, 20, 10}}},
        {"equalSpacing, hidden middle",
         H,
         D::EqualSpacing,
         A::Trailing,
         0,
         true,
         {{0, 80, 40, 20}, {0, 100, 0, 0}, {280, 90, 20, 10}}},
        {"vertical fill/leading",
         V,
         D::Fill,
         A::Leading,
         5,
         false,
         {{0, 0, 40, 250}, {0, 255, 60, 30}, {0, 290, 20, 10}}},
        {"vertical equalCentering/center",
         V,
         D::EqualCentering,
         A::Center,
         0,
         false,
         {{30, 0, 40, 20}, {20, 137.5, 60, 30}, {40, 290, 20, 10}}},
    };
    for (auto& c : cases) {
        auto root = View::create({0, 0, 400, 400});
        auto v1 = box(40, 20), v2 = box(60, 30), v3 = box(20, 10);
        // The first box keeps the default hugging, lower than these, so it is the one that
        // stretches. The values for the second and third differ so that no tie is left to the
        // solver, and both axes are set because the same boxes serve horizontal and vertical
        // cases.
        v2->setContentHuggingPriority(260, LayoutConstraintAxis::Horizontal);
        v3->setContentHuggingPriority(270, LayoutConstraintAxis::Horizontal);
        v2->setContentHuggingPriority(260, LayoutConstraintAxis::Vertical);
        v3->setContentHuggingPriority(270, LayoutConstraintAxis::Vertical);
        auto stack = std::make_shared<StackView>(std::vector<View::Ptr>{v1, v2, v3});
        stack->setTranslatesAutoresizingMaskIntoConstraints(false);
        stack->setAxis(c.axis);
        stack->setDistribution(c.distribution);
        stack->setAlignment(c.alignment);
        stack->setSpacing(c.spacing);
        root->addSubview(stack);
        bool h = c.axis == H;
        // A fixed size along the axis is what leaves spare room for the distribution to share out;
        // left to itself the stack would fit its content.
        LayoutConstraint::activateConstraints(
            {stack->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
             stack->topAnchor().constraintEqualToAnchor(root->topAnchor()),
             stack->widthAnchor().constraintEqualToConstant(h ? 300 : 100),
             stack->heightAnchor().constraintEqualToConstant(h ? 100 : 300)});
        // Hidden after it was arranged, so the stack has to notice the change on a view that it
        // already holds.
        if (c.hideMiddle) v2->setHidden(true);
        root->layoutIfNeeded();
        View* views[3] = {v1.get(), v2.get(), v3.get()};
        for (int i = 0; i < 3; ++i) {
            // For the hidden view just its length along the axis is checked: it must take no room.
            // Its place and its other side do not matter to what is seen.
            if (c.hideMiddle && i == 1) {
                Rect f = views[i]->frame();
                EXPECT_NEAR(h ? f.size.width : f.size.height, 0, 1e-6) << c.name;
                continue;
            }
            expectFrame(*views[i], c.expected[std::size_t(i)],
                        std::string(c.name) + " view " + std::to_string(i + 1));
        }
    }
}

// The stack is given a corner but no size. It has to find its size from the boxes, and find it
// again after each change.
TEST(Layout, StackViewSizesItselfFromItsContentAndFollowsChanges) {
    auto root = View::create({0, 0, 400, 400});
    auto v1 = box(40, 20), v2 = box(60, 30);
    auto stack = std::make_shared<StackView>(std::vector<View::Ptr>{v1, v2});
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    stack->setSpacing(8);
    stack->setAlignment(StackViewAlignment::Center);
    root->addSubview(stack);
    LayoutConstraint::activateConstraints(
        {stack->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 5),
         stack->topAnchor().constraintEqualToAnchor(root->topAnchor(), 5)});
    root->layoutIfNeeded();
    // The width is 40 + 8 + 60 = 108 and the height that of the taller box, 30. The shorter one is
    // centred at (30 - 20) / 2 = 5.
    expectFrame(*stack, {5, 5, 108, 30}, "stack");
    expectFrame(*v1, {0, 5, 40, 20}, "v1");
    v1->setHidden(true);
    root->layoutIfNeeded();
    // A hidden box takes its gap with it, so 60 remains and not 68.
    expectFrame(*stack, {5, 5, 60, 30}, "stack after hide");
    auto v3 = box(10, 50);
    stack->addArrangedSubview(v3);
    // The custom gap follows v2 and replaces the general 8 there: 60 + 2 + 10 = 72, with v3 at 62.
    stack->setCustomSpacing(2, v2.get());
    root->layoutIfNeeded();
    expectFrame(*stack, {5, 5, 72, 50}, "stack after add");
    expectFrame(*v3, {62, 0, 10, 50}, "v3");
    v2->removeFromSuperview();
    // Leaving the superview also ends the arrangement. The hidden v1 still counts, so v1 and v3
    // remain.
    EXPECT_EQ(stack->arrangedSubviews().size(), 2u);
}

// A stack makes its constraints at the next solve, once for many changes: whatever reads
// its layout (a pass, a measure) sees every change made before it.
TEST(Layout, StackViewChangesBetweenPassesAllTakeEffect) {
    auto root = View::create({0, 0, 400, 400});
    auto stack = std::make_shared<StackView>();
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    stack->setAxis(StackViewAxis::Vertical);
    stack->setAlignment(StackViewAlignment::Leading);
    root->addSubview(stack);
    LayoutConstraint::activateConstraints(
        {stack->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 5),
         stack->topAnchor().constraintEqualToAnchor(root->topAnchor(), 5)});
    auto a = box(40, 20), b = box(60, 30);
    stack->addArrangedSubview(a);
    stack->addArrangedSubview(b);
    root->layoutIfNeeded();
    expectFrame(*b, {0, 20, 60, 30}, "b");

    // Rebuilt as a group: all out, then in again in another order with one more.
    auto c = box(10, 10);
    // The two boxes leave in different ways: a also leaves its superview, while b is just taken
    // out of the arrangement and stays a subview.
    stack->removeArrangedSubview(a.get());
    a->removeFromSuperview();
    stack->removeArrangedSubview(b.get());
    stack->insertArrangedSubview(c, 0);
    stack->addArrangedSubview(a);
    stack->setSpacing(4);
    // The three are b, still a subview, and c and a, which were arranged just now.
    EXPECT_EQ(stack->subviews().size(), 3u) << "arranged views are subviews at once";
    // The measure has to bring the constraints up to date by itself, as no pass has run since the
    // changes. It counts c, the gap and a: 10 + 4 + 20 = 34, and leaves out b, which is no longer
    // arranged.
    EXPECT_EQ(stack->systemLayoutSizeFittingSize({0, 0}).height, 34) << "measured before a pass";
    root->layoutIfNeeded();
    expectFrame(*stack, {5, 5, 40, 34}, "stack");
    expectFrame(*c, {0, 0, 10, 10}, "c");
    expectFrame(*a, {0, 14, 40, 20}, "a");
    c->setHidden(true);
    root->layoutIfNeeded();
    // With c hidden its height of 10 and the gap of 4 both go, and a moves from 14 to the top.
    expectFrame(*a, {0, 0, 40, 20}, "a after hide");
}

// A stack filled away from the tree, put into a tree that is already laid out and holds
// constraints of its own, is laid out by the next pass there.
TEST(Layout, StackViewFilledOffTheTreeIsLaidOutWhereItIsPut) {
    auto window = View::create({0, 0, 400, 400});
    auto anchor = box(10, 10);
    window->addSubview(anchor);
    pinInside(*anchor, *window);
    // This first pass matters: the tree must already have been solved before the stack arrives, so
    // that the stack's constraints come as an addition.
    window->layoutIfNeeded();
    auto holder = View::create({0, 0, 200, 100});
    auto stack = std::make_shared<StackView>(std::vector<View::Ptr>{box(30, 20), box(50, 20)});
    // The stack is placed by frame, and 30 + 10 + 50 = 90 fits its width exactly, so neither box
    // has to stretch.
    stack->setFrame({0, 0, 90, 20});
    stack->setSpacing(10);
    holder->addSubview(stack);
    // The stack arrives inside a plain holder, so what it brings has to be found below the view
    // that is added, not just on it.
    window->addSubview(holder);
    window->layoutIfNeeded();
    expectFrame(*stack->arrangedSubviews()[0], {0, 0, 30, 20}, "first");
    expectFrame(*stack->arrangedSubviews()[1], {40, 0, 50, 20}, "second");
}

namespace {

// A list in miniature: its pass places rows by frame and lays each one out at once; a row
// holds a label pinned by constraints inside it.
class RowList : public View {
public:
    RowList() : View(Rect{0, 0, 300, 400}) {}
    // The depth rises on entry and falls on exit, so a deepest value above 1 means that a pass was
    // started inside another.
    int passes = 0, deepest = 0, depth = 0;
    std::vector<Rect> labelFramesWhenPlaced;
    std::vector<std::shared_ptr<View>> labels;
    int rowsWanted = 3;

    void layoutSubviews() override {
        ++passes;
        deepest = std::max(deepest, ++depth);
        View::layoutSubviews();
        // Rows are added until the wanted number is there, so a later pass makes just the missing
        // ones and keeps the others.
        while (static_cast<int>(subviews().size()) < rowsWanted) {
            // Rows are 50 high and stacked by count: the third, added when two exist, starts at
            // 100.
            const double y = 50.0 * static_cast<double>(subviews().size());
            auto row = View::create({0, y, bounds().width(), 50});
            auto label = box();
            labels.push_back(label);
            row->addSubview(label);
            pinInside(*label, *row);
            addSubview(row);
            // The label has no frame until its constraints are solved, so this comes before the
            // frame is recorded. The call must stay within the row: if it climbed to the list,
            // layoutSubviews would be entered again.
            row->layoutIfNeeded();
            labelFramesWhenPlaced.push_back(label->frame());
        }
        --depth;
    }
};

}  // namespace

// Each row the list places by frame in its pass is laid out on the spot (its label placed
// before the next row), without laying the list out again inside its own pass.
TEST(Layout, ARowPlacedInItsListsPassLaysOutOnlyItsOwnSubtree) {
    // The second round ties a badge to the list's bottom edge, so that the list itself takes part
    // in the window's constraints while its rows are being laid out.
    for (bool constrainedSibling : {false, true}) {
        SCOPED_TRACE(constrainedSibling ? "beside a constrained view" : "alone");
        auto window = Window::create({0, 0, 390, 844});
        auto list = std::make_shared<RowList>();
        window->addSubview(list);
        if (constrainedSibling) {
            auto badge = box(20, 20);
            window->addSubview(badge);
            LayoutConstraint::activateConstraints(
                {badge->topAnchor().constraintEqualToAnchor(list->bottomAnchor(), 10),
                 badge->leadingAnchor().constraintEqualToAnchor(window->leadingAnchor())});
        }
        window->layoutIfNeeded();
        EXPECT_EQ(list->deepest, 1);
        ASSERT_EQ(list->labelFramesWhenPlaced.size(), 3u);
        // Recorded during the pass, so this shows that each label was placed at once: 300 - 2 * 8
        // = 284 wide and 50 - 2 * 4 = 42 high.
        for (const auto& f : list->labelFramesWhenPlaced) expectRect(f, {8, 4, 284, 42});
        // A later pass that adds a row lays it out the same way.
        list->rowsWanted = 4;
        list->setNeedsLayout();
        window->layoutIfNeeded();
        EXPECT_EQ(list->deepest, 1);
        ASSERT_EQ(list->labelFramesWhenPlaced.size(), 4u);
        expectRect(list->labelFramesWhenPlaced.back(), {8, 4, 284, 42});
        // The labels from the first pass must still be in place after the second.
        for (const auto& label : list->labels) expectFrame(*label, {8, 4, 284, 42}, "label");
    }
}

// A row placed by frame that holds no constraints gives the solver nothing new: putting it
// in (or reordering rows) leaves the window's solver as it is, so a list realizing many rows
// does not solve the whole window once per row. A row with constraints, or one a constraint
// of the tree is waiting for, still makes the solver look again.
TEST(Layout, UnconstrainedRowsLeaveTheWindowsSolverAsItIs) {
    auto window = Window::create({0, 0, 390, 844});
    auto header = box(100, 30);
    window->addSubview(header);
    LayoutConstraint::activateConstraints(
        {header->topAnchor().constraintEqualToAnchor(window->topAnchor(), 20),
         header->leadingAnchor().constraintEqualToAnchor(window->leadingAnchor(), 10)});
    // The list is placed by constraints; its rows by frame.
    auto list = box();
    window->addSubview(list);
    LayoutConstraint::activateConstraints(
        {list->topAnchor().constraintEqualToAnchor(header->bottomAnchor(), 50),
         list->leadingAnchor().constraintEqualToAnchor(window->leadingAnchor()),
         list->trailingAnchor().constraintEqualToAnchor(window->trailingAnchor()),
         list->heightAnchor().constraintEqualToConstant(600)});
    window->layoutIfNeeded();
    // The header ends at 20 + 30 = 50 and the list starts 50 below it, at 100.
    expectFrame(*list, {0, 100, 390, 600}, "list");
    LayoutEngine* engine = window->layoutEngine();
    // The engine must be settled before rows go in; otherwise the checks below could not tell what
    // dirtied it.
    ASSERT_FALSE(engine->isDirty());

    // Rows of plain views, one inside the other.
    for (int i = 0; i < 3; ++i) {
        auto row = View::create({0, 50.0 * i, 390, 50});
        // The row has a child of its own, so the check covers a subtree and not just a single
        // view.
        row->addSubview(View::create({8, 4, 100, 42}));
        list->addSubview(row);
        EXPECT_FALSE(engine->isDirty()) << "row " << i;
    }
    const auto first = list->subviews().front();
    // Adding a view that is already a child moves it to the end of the order.
    list->addSubview(first);  // to the end
    EXPECT_FALSE(engine->isDirty()) << "a reorder";
    window->layoutIfNeeded();
    expectFrame(*header, {10, 20, 100, 30}, "header after the rows");
    expectFrame(*list, {0, 100, 390, 600}, "list after the rows");
    ASSERT_EQ(list->subviews().back(), first);
    // The row was placed by frame, so its new place in the order does not move it on the screen.
    expectFrame(*first, {0, 0, 390, 50}, "the row moved to the end");

    // A row whose label is placed by constraints.
    auto row = View::create({0, 150, 390, 50});
    auto label = box();
    row->addSubview(label);
    // Pinned before the row joins the list, so the constraints come in together with the row and
    // adding it has to dirty the engine.
    pinInside(*label, *row);
    list->addSubview(row);
    EXPECT_TRUE(engine->isDirty());
    window->layoutIfNeeded();
    // The row is 390 wide here, which leaves 390 - 2 * 8 = 374 for the label.
    expectFrame(*label, {8, 4, 374, 42}, "label of a constrained row");

    // A constraint the tree holds for a view not yet in it takes effect when the view comes,
    // though the view itself holds none.
    auto badge = box(20, 20);
    // The window holds these constraints while the badge is still outside its tree, so for now
    // they have nothing to place.
    window->addConstraint(badge->topAnchor().constraintEqualToAnchor(header->bottomAnchor(), 5));
    window->addConstraint(
        badge->leadingAnchor().constraintEqualToAnchor(header->leadingAnchor()));
    window->layoutIfNeeded();
    // The pass has settled the engine with the constraints waiting, so the dirty mark checked next
    // can come from addSubview alone.
    ASSERT_FALSE(engine->isDirty());
    window->addSubview(badge);
    EXPECT_TRUE(engine->isDirty());
    window->layoutIfNeeded();
    // The badge lines up with the header's left edge at 10 and sits 5 below its bottom: 20 + 30 +
    // 5 = 55.
    expectFrame(*badge, {10, 55, 20, 20}, "badge placed by constraints held before it came");
}
