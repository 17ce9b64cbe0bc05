#include "lists/ContainerHeight.h"

#include <cmath>

#include "ui/LayoutConstraint.h"
#include "ui/View.h"

namespace tunora {

namespace {

// The root view of the view controller whose view holds `container`: the page.
ui::View* pageViewOf(ui::View& container) {
    for (ui::View* v = container.superview(); v; v = v->superview())
        if (v->nextResponder() != v->superview()) return v;
    return nullptr;
}

}  // namespace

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
        // The page reads its modules' heights in its own layout pass, which nothing else
        // brings about when only a list's rows changed (new episodes): ask for it, or the
        // container keeps the old height and cuts the list off.
        if (!container->isHidden() && std::fabs(container->frame().height() - height) > 1e-6)
            if (ui::View* page = pageViewOf(*container)) page->setNeedsLayout();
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
