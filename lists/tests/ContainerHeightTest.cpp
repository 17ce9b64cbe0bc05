// A list module holds its container at its content's height only where the container is laid
// out by constraints; a page that places its modules by frames keeps the frames it gives, and
// lays them out again when a list's height moved.
#include <gtest/gtest.h>

#include "lists/ContainerHeight.h"
#include "testsupport/LogCapture.h"
#include "ui/LayoutConstraint.h"
#include "ui/StackView.h"
#include "ui/View.h"
#include "ui/ViewController.h"

namespace {

using tunora::holdContainerHeight;

TEST(ContainerHeightTest, AContainerPlacedByFramesKeepsTheHeightItsPageGives) {
    testsupport::LogCapture log;
    auto page = ui::View::create({0, 0, 390, 800});
    // The page placed the module at the height its list had when the list last told it.
    auto container = ui::View::create({0, 300, 390, 117});
    page->addSubview(container);
    std::shared_ptr<ui::LayoutConstraint> constraint;
    ui::View* constrained = nullptr;
    holdContainerHeight(container.get(), 117, constraint, constrained);
    page->layoutIfNeeded();

    // The list shrank: the page places the module at its new height.
    container->setFrame({0, 300, 390, 40});
    holdContainerHeight(container.get(), 40, constraint, constrained);
    page->layoutIfNeeded();
    container->setFrame({0, 300, 390, 64});
    page->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(container->frame().height(), 64);
    // No constraint to fight the frame, and so no conflict reported.
    EXPECT_FALSE(constraint);
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
}

// A page that places its module in a column by frames, at the height its list last had.
class FramedPage : public ui::ViewController {
public:
    void viewDidLayoutSubviews() override {
        ++layouts;
        container->setFrame({0, 300, 390, listHeight});
    }
    std::shared_ptr<ui::View> container = ui::View::create();
    double listHeight = 117;
    int layouts = 0;
};

TEST(ContainerHeightTest, AContainerPlacedByFramesHasItsPageLaidOutWhenItsListsHeightMoves) {
    auto page = std::make_shared<FramedPage>();
    page->view()->setFrame({0, 0, 390, 800});
    auto column = ui::View::create({0, 0, 390, 2000});
    page->view()->addSubview(column);
    column->addSubview(page->container);
    page->view()->layoutIfNeeded();
    std::shared_ptr<ui::LayoutConstraint> constraint;
    ui::View* constrained = nullptr;
    const int first = page->layouts;

    // The list's height is the container's: nothing to do.
    holdContainerHeight(page->container.get(), 117, constraint, constrained);
    page->view()->layoutIfNeeded();
    EXPECT_EQ(page->layouts, first);
    // New rows: the page lays its modules out again and the container takes the new height.
    page->listHeight = 385;
    holdContainerHeight(page->container.get(), 385, constraint, constrained);
    page->view()->layoutIfNeeded();
    EXPECT_EQ(page->layouts, first + 1);
    EXPECT_DOUBLE_EQ(page->container->frame().height(), 385);
    // A hidden module takes no room: its page is not laid out for it.
    page->container->setHidden(true);
    holdContainerHeight(page->container.get(), 40, constraint, constrained);
    page->view()->layoutIfNeeded();
    EXPECT_EQ(page->layouts, first + 1);
    EXPECT_FALSE(constraint);
}

TEST(ContainerHeightTest, AContainerInAStackFollowsItsListsHeight) {
    auto page = ui::View::create({0, 0, 390, 800});
    auto stack = std::make_shared<ui::StackView>();
    stack->setAxis(ui::StackViewAxis::Vertical);
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    page->addSubview(stack);
    ui::LayoutConstraint::activateConstraints(
        {stack->topAnchor().constraintEqualToAnchor(page->topAnchor()),
         stack->leadingAnchor().constraintEqualToAnchor(page->leadingAnchor()),
         stack->trailingAnchor().constraintEqualToAnchor(page->trailingAnchor())});
    auto container = ui::View::create();
    stack->addArrangedSubview(container);
    std::shared_ptr<ui::LayoutConstraint> constraint;
    ui::View* constrained = nullptr;

    holdContainerHeight(container.get(), 117, constraint, constrained);
    page->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(container->frame().height(), 117);
    holdContainerHeight(container.get(), 40, constraint, constrained);
    page->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(container->frame().height(), 40);
    EXPECT_TRUE(constraint && constraint->isActive());
}

}  // namespace
