// A list module holds its container at its content's height only where the container is laid
// out by constraints; a page that places its modules by frames keeps the frames it gives.
#include <gtest/gtest.h>

#include "lists/ContainerHeight.h"
#include "testsupport/LogCapture.h"
#include "ui/LayoutConstraint.h"
#include "ui/StackView.h"
#include "ui/View.h"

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
