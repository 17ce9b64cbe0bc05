#include "lists/ContainerHeight.h"

#include "ui/LayoutConstraint.h"
#include "ui/View.h"

namespace tunora {

void holdContainerHeight(ui::View* container, double height,
                         std::shared_ptr<ui::LayoutConstraint>& constraint,
                         ui::View*& constrained) {
    if (!container) return;
    // Placed by frames in its page already. (A container not yet in a page is held: it may
    // be on its way into a stack.)
    if (container->translatesAutoresizingMaskIntoConstraints() && container->superview()) {
        if (constraint && constrained == container) {
            constraint->setActive(false);
            constraint.reset();
            constrained = nullptr;
        }
        return;
    }
    if (!constraint || constrained != container) {
        constraint = ui::LayoutConstraint::constraintWithItem(
            container, ui::LayoutAttribute::Height, ui::LayoutRelation::Equal, nullptr,
            ui::LayoutAttribute::NotAnAttribute, 1, height);
        constraint->setActive(true);
        constrained = container;
    } else {
        constraint->setConstant(height);
    }
}

}  // namespace tunora
